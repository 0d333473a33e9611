#!/usr/bin/env bash
# Builds everything with Clang under AddressSanitizer and UndefinedBehavior-
# Sanitizer into build-asan/ and runs every test there, headless. The first
# undefined behaviour or memory error fails the test it happens in. A Debug
# build, so that Qt's inline range checks (Q_ASSERT in QList, QString) run in
# our code too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh clang libclang-rt-14-dev

CC=clang CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug \
  -DKAMOJIRA_SANITIZERS=address,undefined >/dev/null
cmake --build build-asan -j"${KAMOJIRA_JOBS:-$(nproc)}"

source scripts/sanitizer-env.sh
cd build-asan
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"${KAMOJIRA_JOBS:-$(nproc)}" --timeout 300
