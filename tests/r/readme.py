"""The README's R quick start runs and finds what its comments say.

    R_LIBS=<library holding tavrik> python tests/r/readme.py
"""

import pathlib
import subprocess
import sys
import tempfile

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
# What the comments promise, checked after the quick start has run.
PROMISES = """
stopifnot(identical(change_points(result, 2), c(51L, 101L)))
stopifnot(max(abs(segment_table(result, 2)$mean_x - c(0, 4, 1))) < 0.1)
stopifnot(identical(change_points(binary_segmentation(x, 2), 2), c(51L, 101L)))
stopifnot(identical(change_points(penalised_kernel(x, pen = 5, kernel = "linear")), c(51L, 101L)))
stopifnot(identical(chosen$selection$change_points, c(51L, 101L)))
"""


def main():
    text = README.read_text(encoding="utf-8")
    section = text.split("<!-- r-start -->", 1)[1].split("<!-- r-end -->", 1)[0]
    code = section.split("```r", 1)[1].split("```", 1)[0]
    with tempfile.TemporaryDirectory() as scratch:  # the plot's Rplots.pdf lands there
        done = subprocess.run(["Rscript", "-e", code + PROMISES], cwd=scratch)
    print("README R quick start:", "ok" if done.returncode == 0 else "FAILED", flush=True)
    return done.returncode


if __name__ == "__main__":
    sys.exit(main())
