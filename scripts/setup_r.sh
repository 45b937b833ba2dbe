#!/usr/bin/env bash
# Installs what building, checking and testing the R package needs on a
# fresh Debian machine: R with its headers and build tools, tinytest, and
# zoo and xts, which the package suggests (its tests of their series skip
# without them; R CMD check here insists on every suggested package).
# Extra Debian packages may be named as arguments (the benchmark's peers).
set -euo pipefail
source "$(dirname "$0")/apt_install.sh"
install_missing r-base-core r-base-dev r-cran-tinytest r-cran-zoo r-cran-xts "$@"
