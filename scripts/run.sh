#!/usr/bin/env bash
# Set-up, build, and open the window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
exec ./build/kamojira
