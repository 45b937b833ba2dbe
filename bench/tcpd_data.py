"""Reading the annotated real series of the Turing change-point dataset.

Each series is a JSON file (``series/<name>.json``) with one ``raw`` list of
values per dimension, JSON null for a missing value; ``annotations.json``
maps each series to its annotators' change points (first observations of new
segments, 0-based).  Published per-series scores of other methods sit under
``published/``.
"""

import json
import os
from dataclasses import dataclass

import numpy as np

#: The dataset's place in the shared folder kept beside the repository.
SHARED_PATH = os.path.join("shared", "datasets", "tcpd")


@dataclass(frozen=True)
class Series:
    name: str
    values: np.ndarray  # (n_samples, n_dims), NaN where the file has null
    annotations: dict  # annotator id -> list of change points

    @property
    def n_samples(self):
        return self.values.shape[0]


def _beside_repository():
    """The nearest shared/datasets/tcpd above this file (worktrees sit a level deeper)."""
    folder = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    while True:
        parent = os.path.dirname(folder)
        if parent == folder:
            return os.path.join(os.path.dirname(os.path.dirname(__file__)), os.pardir, SHARED_PATH)
        if os.path.isdir(os.path.join(parent, SHARED_PATH)):
            return os.path.join(parent, SHARED_PATH)
        folder = parent


def dataset_root(root=None):
    """The dataset folder: ``root``, else $TAVRIK_TCPD, else shared/ beside the repository."""
    root = os.path.abspath(root or os.environ.get("TAVRIK_TCPD") or _beside_repository())
    if not os.path.isfile(os.path.join(root, "annotations.json")):
        raise FileNotFoundError(
            f"no TCPD dataset at {root} (annotations.json missing); pass --root or set TAVRIK_TCPD"
        )
    return root


def read_values(path):
    """The series' values as float64 (n_samples, n_dims), NaN for null."""
    with open(path) as handle:
        document = json.load(handle)
    columns = [
        [np.nan if v is None else float(v) for v in column["raw"]] for column in document["series"]
    ]
    values = np.array(columns, dtype=np.float64).T
    if values.shape != (document["n_obs"], document["n_dim"]):
        raise ValueError(
            f"{path}: values of shape {values.shape} do not match n_obs "
            f"{document['n_obs']}, n_dim {document['n_dim']}"
        )
    return values


def load_series(root=None, names=None):
    """Every annotated series (or those named), sorted by name."""
    root = dataset_root(root)
    with open(os.path.join(root, "annotations.json")) as handle:
        annotations = json.load(handle)
    chosen = sorted(annotations) if names is None else list(names)
    unknown = [name for name in chosen if name not in annotations]
    if unknown:
        raise KeyError(f"no annotations for {', '.join(unknown)}")
    return [
        Series(name, read_values(os.path.join(root, "series", f"{name}.json")), annotations[name])
        for name in chosen
    ]


def published_scores(root=None, kind="default"):
    """{"f1": {series: {method: score or None}}, "cover": {...}} as published."""
    root = dataset_root(root)
    scores = {}
    for metric in ("f1", "cover"):
        with open(os.path.join(root, "published", f"{kind}_{metric}_scores.json")) as handle:
            scores[metric] = json.load(handle)
    return scores
