"""Long work on the command line: a progress bar on stderr, and Ctrl-C that ends it at once.

The work runs on a worker thread, so the main thread stays free to draw the
bar and to take Ctrl-C: it raises the work's cancel cell (see
:class:`tavrik.Progress`), waits a moment for the worker to stop, and
lets the KeyboardInterrupt end the command (status 130).  The worker is a
daemon thread, so work that reads no cancel cell cannot hold the exit up.
"""

import sys
import threading
import time

from ..native import Progress

#: Work shorter than this shows no bar.
SHOW_AFTER = 2.0
#: How often the bar is redrawn and Ctrl-C looked for, in seconds.
POLL = 0.1
#: How long a cancelled worker is waited for before the command ends anyway.
CANCEL_WAIT = 0.5
#: Width of the bar, in characters.
WIDTH = 30
#: Without a terminal, a line per this share of the work instead of a bar.
LOG_STEP = 0.25


def watched(work, label, stream=None, show_after=SHOW_AFTER):
    """Return ``work(progress)``, run on a worker thread with a fresh Progress.

    A bar labelled ``label`` appears on ``stream`` (default stderr) once the
    work has taken ``show_after`` seconds: redrawn in place on a terminal,
    else a line at every quarter.  The work's exception, or Ctrl-C, is
    raised here.
    """
    stream = stream or sys.stderr
    progress = Progress()
    outcome = {}

    def run():
        try:
            outcome["value"] = work(progress)
        except BaseException as exc:  # handed to the main thread as it is
            outcome["error"] = exc

    worker = threading.Thread(target=run, name="tavrik-work", daemon=True)
    bar = _Bar(stream, label)
    start = time.monotonic()
    worker.start()
    try:
        while worker.is_alive():
            worker.join(POLL)
            elapsed = time.monotonic() - start
            if elapsed >= show_after and worker.is_alive():
                bar.draw(progress.fraction(), elapsed)
    except KeyboardInterrupt:
        progress.cancel()
        worker.join(CANCEL_WAIT)
        bar.close()
        raise
    bar.close(time.monotonic() - start)
    if "error" in outcome:
        raise outcome["error"]
    return outcome["value"]


class _Bar:
    def __init__(self, stream, label):
        self.stream = stream
        self.label = label
        self.terminal = bool(getattr(stream, "isatty", lambda: False)())
        self.shown = False
        self.logged = -1

    def draw(self, fraction, elapsed):
        if self.terminal:
            filled = int(round(WIDTH * fraction))
            self.stream.write(
                f"\rtavrik: {self.label} [{'#' * filled}{'.' * (WIDTH - filled)}]"
                f" {100 * fraction:3.0f}% {elapsed:.0f} s"
            )
        else:
            step = int(fraction / LOG_STEP)
            if step == self.logged:
                return
            self.logged = step
            self.stream.write(
                f"tavrik: {self.label}: {100 * fraction:.0f}% after {elapsed:.0f} s\n"
            )
        self.stream.flush()
        self.shown = True

    def close(self, elapsed=None):
        if not self.shown:
            return
        if self.terminal:
            self.stream.write("\r\033[K")
        if elapsed is not None:
            self.stream.write(f"tavrik: {self.label}: done in {elapsed:.1f} s\n")
        self.stream.flush()
