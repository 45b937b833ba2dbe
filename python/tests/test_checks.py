"""The signal checks' shortcuts (a pass decided from each column's least and
greatest value) against the checks computed in full, on seeded signals that
sit on either side of every limit: each check refuses exactly what the full
computation refuses, with the same message."""

import numpy as np
import pytest

from tavrik import TavrikError, checks

HUGE = float(np.finfo(np.float64).max)


def signal(rng, kind):
    n, d = int(rng.integers(1, 2000)), int(rng.integers(1, 4))
    x = rng.normal(size=(n, d))
    column = int(rng.integers(0, d))
    if kind == "tiny":  # deviations whose squares near the smallest normal double
        x[:, column] *= 10.0 ** rng.uniform(-170, -145)
    elif kind == "tiny on an offset":  # deviations near the offset's rounding, squares underflowing
        x[:, column] = 1e-150 * (1.0 + x[:, column] * 10.0 ** rng.uniform(-14, -2))
    elif kind == "constant":
        x[:, column] = rng.normal()
    elif kind == "huge":  # squared sums near overflow
        x[:, column] *= np.sqrt(HUGE) / n * 10.0 ** rng.uniform(-1.5, 1.5)
    elif kind == "special":
        x.flat[int(rng.integers(0, x.size))] = rng.choice([np.nan, np.inf, -np.inf])
    return x


def outcome(check, x):
    try:
        with np.errstate(all="ignore"):
            check(x, "signal")
    except TavrikError as error:
        return type(error), str(error)
    return None


@pytest.mark.parametrize("rows_at_a_time", [checks._ROWS_AT_A_TIME, 7])
@pytest.mark.parametrize(
    "kind", ["plain", "tiny", "tiny on an offset", "constant", "huge", "special"]
)
def test_shortcuts_refuse_what_the_full_checks_refuse(kind, rows_at_a_time, monkeypatch):
    rng = np.random.default_rng(29)
    cases = [signal(rng, kind) for _ in range(300)]
    full_checks = (checks.check_finite, checks.check_no_overflow, checks.check_not_too_small)
    # 7: the columns' ranges read in pieces
    monkeypatch.setattr(checks, "_ROWS_AT_A_TIME", rows_at_a_time)
    fast = [[outcome(check, x) for check in full_checks] for x in cases]
    with monkeypatch.context() as patch:
        patch.setattr(checks, "_surely_below", lambda shape, largest: False)
        patch.setattr(checks, "_surely_varied", lambda array: False)
        patch.setattr(checks, "_surely_finite", lambda array: False)
        full = [[outcome(check, x) for check in full_checks] for x in cases]
    assert fast == full
    if kind in ("tiny", "tiny on an offset", "huge"):  # the seeds reach both sides of the limits
        assert any(o is not None for row in full for o in row)
        assert any(all(o is None for o in row) for row in full)
