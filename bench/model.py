"""The numpy model of the default pipeline, for experiments with its rules.

The library runs the pipeline (``Call_Detect``) with its constants fixed;
the tests hold the numpy pipeline it was moved from
(python/tests/reference/pipeline.py) to the same answers.  Benchmarks that
vary a rule -- the null factors (null.py calibrate, alternatives.py), the
slope price (tcpd.py) -- change that model's module constants and call its
``detect``; everything else calls :func:`tavrik.detect`.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python",
                                "tests"))

from reference import pipeline  # noqa: E402,F401
