"""The library's declared interface, read from it: the codes of the kernels,
of the noise estimates and of the residuals they are measured on, the options of ``Call_Detect`` with their defaults and the names of their codes,
the fields of its answer, and the defaults and limits of the pipeline.

The library states each of these once (include/tavrik.h) and writes them out
through ``Call_Interface``; this module reads that text, once per loaded
library, so that no host restates a code or a default.
"""

import ctypes
import dataclasses
import functools

from . import native


@dataclasses.dataclass(frozen=True)
class Option:
    """One cell of Call_Detect's options array."""

    position: int
    default: int
    #: The names of its codes from 0 up; empty for a count or a flag.
    codes: tuple[str, ...]

    def code(self, name: str) -> int:
        return self.codes.index(name)


@dataclasses.dataclass(frozen=True)
class Interface:
    #: kernel name -> its code in every entry point that takes one.
    kernels: dict[str, int]
    #: noise estimate name -> its code (``estimate`` of Call_NoiseVariance, Call_SchwarzChoice).
    estimates: dict[str, int]
    #: residuals name -> its code (``around`` of the noise entry points).
    arounds: dict[str, int]
    #: option name -> Option, in the order of the options array.
    options: dict[str, Option]
    #: The fields of Call_Detect's chosen array, in its order.
    chosen: tuple[str, ...]
    #: The models of Call_Detect's models array, in its order.
    models: tuple[str, ...]
    #: name -> value of the library's defaults and limits (TAVRIK_<NAME> in lower case).
    constants: dict[str, float]


def interface() -> Interface:
    """The interface of the library in use (see :func:`tavrik.load_library`)."""
    return _read(native.load_library())


@functools.lru_cache(maxsize=4)
def _read(library: native.Library) -> Interface:
    fn = library.function("Call_Interface")
    needed = ctypes.c_int(0)
    native.invoke(fn, "Call_Interface", native.int_ref(0), ctypes.byref(needed), None)
    text = ctypes.create_string_buffer(needed.value)
    native.invoke(fn, "Call_Interface", native.int_ref(needed.value), ctypes.byref(needed), text)
    kernels: dict[str, int] = {}
    estimates: dict[str, int] = {}
    arounds: dict[str, int] = {}
    options: dict[str, Option] = {}
    chosen: list[str] = []
    models: list[str] = []
    constants: dict[str, float] = {}
    try:
        for line in text.value.decode("ascii").splitlines():
            kind, name, *rest = line.split()
            if kind == "kernel":
                kernels[name] = int(rest[0])
            elif kind == "estimate":
                estimates[name] = int(rest[0])
            elif kind == "around":
                arounds[name] = int(rest[0])
            elif kind == "option":
                options[name] = Option(len(options), int(rest[0]), tuple(rest[1:]))
            elif kind == "chosen":
                chosen.append(name)
            elif kind == "model":
                models.append(name)
            elif kind == "constant":
                constants[name] = float(rest[0])
    except (IndexError, ValueError):
        kernels.clear()
    if not (kernels and estimates and arounds and options and chosen and models and constants):
        raise ImportError(
            f"{library.path} declares its interface in an older form than this "
            f"tavrik package reads; rebuild it"
        )
    return Interface(kernels, estimates, arounds, options, tuple(chosen), tuple(models), constants)


def constant(name: str) -> float:
    """One of the library's defaults and limits by name, e.g. "long_candidates"."""
    return interface().constants[name]


def whole_constant(name: str) -> int:
    """:func:`constant` for a count."""
    return int(constant(name))


def codes(option: str) -> tuple[str, ...]:
    """The names of the codes of one option of Call_Detect, code 0 first."""
    return interface().options[option].codes
