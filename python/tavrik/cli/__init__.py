"""The ``tavrik`` command: segmenting files, one or many, and the demonstration."""

from .command import main

__all__ = ["main"]
