"""The package's layers: every import runs down, never up or sideways into a later layer."""

import ast
from pathlib import Path

import pytest

PACKAGE = Path(__file__).resolve().parents[1] / "tavrik"

#: Layer of each top-level module or subpackage; a module may import only from
#: its own layer or lower ones.
LAYERS = {
    "errors": 0,
    "version": 0,
    "native": 1,
    "time_axis": 1,
    "checks": 2,
    "interface": 2,
    "results": 3,
    "metrics": 3,
    "datasets": 3,
    "methods": 4,
    "selection": 5,
    "estimators": 6,
    "batch": 6,
    "plots": 6,
    "cli": 7,
    "__init__": 8,
    "__main__": 8,
}


def _part(path):
    return path.relative_to(PACKAGE).parts[0].removesuffix(".py")


def _imported_parts(path):
    """Top-level parts of the package that a module imports, wherever the import stands."""
    tree = ast.parse(path.read_text())
    depth = len(path.relative_to(PACKAGE).parts) - 1
    for node in ast.walk(tree):
        if isinstance(node, ast.ImportFrom) and node.level:
            if node.level <= depth:  # within its own subpackage
                continue
            if node.module:
                yield node.module.split(".")[0]
            else:
                yield from (alias.name for alias in node.names)
        elif isinstance(node, (ast.Import, ast.ImportFrom)):
            names = (
                [node.module]
                if isinstance(node, ast.ImportFrom)
                else [alias.name for alias in node.names]
            )
            for name in names:
                if name and name.split(".")[0] == "tavrik" and "." in name:
                    yield name.split(".")[1]


MODULES = sorted(PACKAGE.rglob("*.py"))


def test_every_part_has_a_layer():
    assert {_part(path) for path in MODULES} == set(LAYERS)


@pytest.mark.parametrize("path", MODULES, ids=lambda p: str(p.relative_to(PACKAGE)))
def test_imports_run_down(path):
    own = LAYERS[_part(path)]
    upward = sorted(
        part for part in set(_imported_parts(path)) if part != _part(path) and LAYERS[part] >= own
    )
    assert not upward, f"{path.name} imports {upward}, not below layer {own}"
