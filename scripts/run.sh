#!/usr/bin/env bash
# Set-up, build the window program and the converter beside it (the tests
# are built by scripts/test.sh), and open the window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh kamojira kamojira-convert
exec ./build/kamojira
