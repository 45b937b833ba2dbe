"""ruptures' own detection tests, run against tavrik's estimators.

The test module is read at test time from the shared peer tests beside the
repository (``shared/peer-tests/ruptures/test_detection.py`` in a parent
directory, or the file named by ``TAVRIK_RUPTURES_TESTS``), never kept here.
Only its import of the estimators and of the exception they raise for an
impossible segmentation changes: both then come from tavrik.  The signal
generator and the custom cost it uses stay ruptures' own.
"""

import os
import pathlib

import pytest

pytest.importorskip("ruptures")

PEER_TESTS = pathlib.Path("shared", "peer-tests", "ruptures", "test_detection.py")
#: Tests whose expectation tavrik does not share, and why: each must fail (strict xfail).
DIFFERENT_BY_DESIGN = {
    "test_kernelcpd_small_signal": "KernelCPD.predict(n_bkps=0) returns [n_samples], one "
    "segment, where ruptures raises AssertionError",
}
REPLACED_IMPORTS = {
    "from ruptures.detection import": "from tavrik import",
    "from ruptures.exceptions import": "from tavrik.errors import",
}


def _peer_tests():
    if os.environ.get("TAVRIK_RUPTURES_TESTS"):
        return pathlib.Path(os.environ["TAVRIK_RUPTURES_TESTS"])
    for parent in pathlib.Path(__file__).resolve().parents:
        if (parent / PEER_TESTS).is_file():
            return parent / PEER_TESTS
    return None


def _rewritten(source):
    lines = source.splitlines()
    for old, new in REPLACED_IMPORTS.items():
        matches = [i for i, line in enumerate(lines) if line.startswith(old)]
        assert len(matches) == 1, f"ruptures' tests no longer import with {old!r}"
        lines[matches[0]] = lines[matches[0]].replace(old, new)
    return "\n".join(lines) + "\n"


_PATH = _peer_tests()
if _PATH is None:
    pytest.skip(
        f"ruptures' detection tests not found: no {PEER_TESTS} in a parent directory "
        "and TAVRIK_RUPTURES_TESTS unset",
        allow_module_level=True,
    )
# The peer module's fixtures and tests become this module's, for pytest to collect.
exec(compile(_rewritten(_PATH.read_text()), str(_PATH), "exec"), globals())
for _name, _why in DIFFERENT_BY_DESIGN.items():
    globals()[_name] = pytest.mark.xfail(reason=_why, strict=True)(globals()[_name])
