"""Variants of the default pipeline that the accuracy benchmarks compare.

Label -> options of :func:`tavrik.detect`; the first is the default.
"""

VARIANTS = {
    "default": {},
    "levels only": {"representation": "levels"},
    "trends only": {"representation": "trends"},
    "differences only": {"representation": "differences"},
    "linear kernel (levels)": {"kernel": "linear"},
    "exact route": {"route": "exact"},
}
