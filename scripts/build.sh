#!/usr/bin/env bash
# Configures and builds into build/: every target, or only the targets named
# (bash scripts/build.sh kamojira). The window program is build/kamojira.
# KAMOJIRA_JOBS sets how many compilers run at once (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-Release}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build -j"${KAMOJIRA_JOBS:-$(nproc)}" "${targets[@]}"
