"""The public functions run on several threads at once with the results of serial runs.

ctypes releases the GIL for the length of each library call, so these calls
really overlap inside the library.
"""

from concurrent.futures import ThreadPoolExecutor

import numpy as np

import tavrik

from conftest import piecewise_signal

CALLS = [
    lambda x: tavrik.kernel_segmentation(x, 5, kernel="gaussian", min_size=2),
    lambda x: tavrik.kernel_segmentation(x, 4, kernel="energy"),
    lambda x: tavrik.binary_segmentation(x, len(x) - 1),
    lambda x: tavrik.restricted_segmentation(x, range(4, len(x), 5), 6),
    lambda x: tavrik.gaussian_block_sums(x[:24, 0], 2.0),
]


def _arrays(result):
    return [v for v in vars(result).values() if isinstance(v, np.ndarray)]


def test_threads_give_the_results_of_serial_runs():
    jobs = [(call, piecewise_signal(seed, [30, 70], 120, d=2)) for seed in range(12)
            for call in CALLS]
    serial = [call(x) for call, x in jobs]
    with ThreadPoolExecutor(max_workers=8) as pool:
        threaded = list(pool.map(lambda job: job[0](job[1]), jobs * 2))
    for k, result in enumerate(threaded):
        for a, b in zip(_arrays(serial[k % len(jobs)]), _arrays(result)):
            assert a.tobytes() == b.tobytes()
