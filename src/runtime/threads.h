// Threads for one call: started and joined inside it, nothing kept after.
// Code of no particular instruction set, so that code compiled once per
// target (runtime/target.h) reaches std::thread and the synchronisation
// only through the functions declared here.
#ifndef TAVRIK_RUNTIME_THREADS_H
#define TAVRIK_RUNTIME_THREADS_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace tavrik {

// Work handed out one ticket at a time, in a fixed sequence of phases; a
// ticket is taken up only when every ticket before its phase is done, so a
// thread that the system leaves waiting holds back no more than the ticket
// it holds. Waiters spin briefly, then sleep, so that on a busy machine the
// threads that hold tickets get the cores.
class Tickets {
public:
    Tickets();
    ~Tickets();
    Tickets(const Tickets &) = delete;
    Tickets &operator=(const Tickets &) = delete;

    std::size_t take();
    void done();
    // Returns once `count` tickets are done; their writes are then visible.
    void wait_for(std::size_t count);

private:
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> done_{0};
    std::atomic<unsigned> sleepers_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
};

// One call's work for a team of threads: prepare(context, threads) learns how
// many will run, then run(context, tickets) runs once on each of them.
struct Team {
    void *context;
    void (*prepare)(void *context, unsigned threads);
    void (*run)(void *context, Tickets &tickets);
};

// Runs the team on up to `threads` threads, the calling one included. A
// thread that cannot be started (no resources for it, or no memory for its
// state) is left out, and errno is as it was before.
void run_team(unsigned threads, const Team &team);

}  // namespace tavrik

#endif
