"""The R package's out-of-memory contract, with the library's scratch refused.

Compiles fail_allocations.cpp, preloads it into Rscript and runs
out_of_memory.R, which arms it around each method's call.

    R_LIBS=<library holding tavrik> python tests/r/out_of_memory.py
"""

import os
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent


def main():
    with tempfile.TemporaryDirectory() as scratch:
        shim = pathlib.Path(scratch) / "fail_allocations.so"
        subprocess.run(["c++", "-shared", "-fPIC", "-O2", "-o", str(shim),
                        str(HERE / "fail_allocations.cpp")], check=True)
        environment = dict(os.environ, LD_PRELOAD=str(shim))
        done = subprocess.run(["Rscript", str(HERE / "out_of_memory.R"), str(shim)],
                              env=environment)
    return done.returncode


if __name__ == "__main__":
    sys.exit(main())
