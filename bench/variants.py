"""Variants of the default pipeline that the accuracy benchmarks compare.

Label -> options of :func:`tavrik.pipeline.detect`; the first is the default.
"""

VARIANTS = {
    "default": {},
    "levels only": {"representation": "levels"},
    "trends only": {"representation": "trends"},
    "differences only": {"representation": "differences"},
    "linear kernel (levels)": {"kernel": "linear"},
}
