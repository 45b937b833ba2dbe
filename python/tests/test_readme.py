"""The README's Python quick start runs and prints what its comments say."""

import contextlib
import io
import re
from pathlib import Path

import pytest

README = Path(__file__).resolve().parents[2] / "README.md"


def quick_start():
    text = README.read_text(encoding="utf-8")
    section = text.split("<!-- python-start -->")[1].split("<!-- python-end -->")[0]
    return re.search(r"```python\n(.*?)```", section, re.DOTALL).group(1)


def test_python_quick_start_prints_what_it_promises(tmp_path, monkeypatch):
    pytest.importorskip("matplotlib")
    monkeypatch.setenv("MPLBACKEND", "Agg")
    monkeypatch.chdir(tmp_path)
    code = quick_start()
    promised = re.findall(r"^print\(.*\)\s+#\s*(.+)$", code, re.MULTILINE)
    assert promised, "the quick start promises no printed value"
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        exec(compile(code, str(README), "exec"), {})
    assert out.getvalue().splitlines() == promised
    assert (tmp_path / "segments.png").stat().st_size > 0
