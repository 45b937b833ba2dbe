/*
 * Shares a job between the calling thread and helpers, which draw tickets from one atomic counter
 * and count completions in another. Helpers spin until prepare has returned; the caller then works
 * too and joins them before returning.
 */
#include "runtime/threads.h"

#include <new>
#include <thread>

#include "runtime/scratch.h"

namespace tavrik {

Tickets::Tickets() = default;
Tickets::~Tickets() = default;

std::size_t Tickets::take() { return next_.fetch_add(1, std::memory_order_relaxed); }

void Tickets::done() {
    // Pairs with wait_for, which raises sleepers_ before rereading done_: under sequential
    // consistency, either this thread sees the sleeper or the sleeper sees the new count.
    done_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) {
        // Holding the mutex keeps the notification from falling between a sleeper's check and its
        // wait.
        const std::lock_guard<std::mutex> lock(mutex_);
        wake_.notify_all();
    }
}

void Tickets::wait_for(std::size_t count) {
    for (unsigned spins = 0; spins < 4096; ++spins) {
        if (done_.load(std::memory_order_acquire) >= count) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    std::unique_lock<std::mutex> lock(mutex_);
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    while (done_.load(std::memory_order_seq_cst) < count) wake_.wait(lock);
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
}

void run_team(unsigned threads, const Team &team) {
    Tickets tickets;
    std::atomic<bool> go{false};
    const unsigned helpers = threads > 1 ? threads - 1 : 0;
    ScratchArray<unsigned char> handles(sizeof(std::thread) * helpers);
    std::thread *const pool = reinterpret_cast<std::thread *>(handles.get());
    unsigned started = 0;
    for (; handles && started < helpers; ++started) {
        try {
            new (pool + started) std::thread([&] {
                while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
                team.run(team.context, tickets);
            });
        } catch (...) {  // std::system_error, or std::bad_alloc for the thread's state
            break;
        }
    }
    // A failed start only shrinks the team: with threads = 4 and two helpers started, prepare
    // receives 3.
    team.prepare(team.context, started + 1);
    go.store(true, std::memory_order_release);
    team.run(team.context, tickets);
    for (unsigned i = 0; i < started; ++i) {
        pool[i].join();
        pool[i].~thread();
    }
}

}  // namespace tavrik
