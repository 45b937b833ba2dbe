"""The installed package's version."""

from importlib.metadata import PackageNotFoundError, version

try:
    __version__ = version("tavrik")
except PackageNotFoundError:  # running from a source tree that was never installed
    __version__ = "0.0.0+unknown"
