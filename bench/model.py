"""The numpy model of the default pipeline, for experiments with its rules.

The library runs the pipeline (``Call_Detect``) with its constants fixed;
the tests hold the numpy pipeline it was moved from
(python/tests/reference/pipeline.py) to the same answers.  Benchmarks that
vary a rule -- the null factors (null.py calibrate, alternatives.py), the
slope price (tcpd.py) -- change that model's module constants and call its
``detect``; everything else calls :func:`tavrik.detect`.
"""

from reference import pipeline  # noqa: F401  (installed by `make setup`)
