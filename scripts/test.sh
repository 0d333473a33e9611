#!/usr/bin/env bash
# Set-up, build, and run every test headless (Qt's offscreen platform).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"${KAMOJIRA_JOBS:-$(nproc)}" --timeout 300
