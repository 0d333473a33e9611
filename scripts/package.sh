#!/usr/bin/env bash
# Set-up, build, and the Debian package: build/kamojira_VERSION_ARCH.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
KAMOJIRA_WITH_PACKAGING_TOOLS=1 bash scripts/setup.sh
bash scripts/build.sh
cd build
rm -f kamojira_*.deb
cpack -G DEB
ls kamojira_*.deb
