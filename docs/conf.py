"""Sphinx configuration: Markdown pages (MyST) and an API reference from the docstrings."""

import os
import re
import subprocess
import sys
from pathlib import Path

from docutils import nodes
from sphinx.util import logging
from sphinx.util.docutils import SphinxDirective

import tavrik

project = "Tavrik"
author = "The Tavrik developers"
release = version = tavrik.__version__

extensions = ["myst_parser", "sphinx.ext.autodoc", "sphinx.ext.napoleon"]
source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
exclude_patterns = ["_build"]
myst_heading_anchors = 3
html_theme = "alabaster"
# A text column wide enough for the code blocks: at a window of 1280 px the
# page leaves the sidebar 220 px and the text 1020 px, which hold 117
# characters of code at 0.8 em (test_docs_examples checks the widest fits).
html_theme_options = {"page_width": "1240px", "sidebar_width": "220px", "font_size": "17px",
                      "code_font_size": "0.8em", "body_max_width": "none"}
html_static_path = ["_static"]
html_css_files = ["tavrik.css"]

# The docstrings are written in the Google style ("Args:", "Returns:").
napoleon_google_docstring = True
napoleon_numpy_docstring = False
autodoc_member_order = "bysource"
autodoc_typehints = "description"

API_PAGE = Path(__file__).with_name("api.rst")
logger = logging.getLogger(__name__)


def check_api_covers_public_names(app):
    """Warn (an error under -W) when tavrik.__all__ and the API page disagree."""
    text = API_PAGE.read_text(encoding="utf-8")
    documented = set(re.findall(r"^\.\. auto\w+:: tavrik\.(\w+)", text, re.MULTILINE))
    for name in sorted(set(tavrik.__all__) - documented):
        logger.warning("public name tavrik.%s is missing from %s", name, API_PAGE.name)
    for name in sorted(documented - set(tavrik.__all__)):
        logger.warning("%s documents tavrik.%s, which is not public", API_PAGE.name, name)


class CommandHelp(SphinxDirective):
    """The --help text of a `tavrik` subcommand, as the installed package prints it."""

    required_arguments = 1

    def run(self):
        env = dict(os.environ, COLUMNS="100")
        command = [sys.executable, "-m", "tavrik", self.arguments[0], "--help"]
        text = subprocess.run(command, capture_output=True, text=True, check=True, env=env).stdout
        block = nodes.literal_block(text, text, language="text")
        return [block]


def setup(app):
    app.add_directive("command-help", CommandHelp)
    app.connect("builder-inited", check_api_covers_public_names)
    return {"parallel_read_safe": True}
