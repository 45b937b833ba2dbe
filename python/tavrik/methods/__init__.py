"""The segmentation methods, one module each, and their registry.

:mod:`.registry` holds a record per method and :mod:`.kernels` a record per
kernel; everything above this package (estimators, batch runs, the command
line, the choice of the number of change points) reads them.
"""

from .kernels import KERNELS, Kernel, get_kernel
from .registry import METHODS, Method, checked_options, get_method, next_table_size, penalised, run

__all__ = [
    "KERNELS",
    "Kernel",
    "get_kernel",
    "METHODS",
    "Method",
    "checked_options",
    "get_method",
    "next_table_size",
    "penalised",
    "run",
]
