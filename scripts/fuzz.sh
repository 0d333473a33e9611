#!/usr/bin/env bash
# Fuzzes the window with libFuzzer for SECONDS (default 300):
#
#   bash scripts/fuzz.sh [SECONDS]        KAMOJIRA_FUZZ_JOBS=N for N processes at once
#
# SECONDS 0 builds the target and runs each seed once, without fuzzing (CI).
#
# Builds build-fuzz/kamojira-fuzz with Clang (-fsanitize=fuzzer,address,
# undefined). The committed seed corpus fuzz/corpus/ is read, never written:
# new inputs go to build-fuzz/corpus/, which grows from run to run. Crashes,
# leaks, timeouts and out-of-memory inputs are saved as crash-*, leak-*,
# timeout-*, oom-* in fuzz/findings/ (git-ignored); rerun one with
#   build-fuzz/kamojira-fuzz fuzz/findings/crash-...
# or, without libFuzzer, with build*/kamojira-replay FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
seconds="${1:-300}"
jobs="${KAMOJIRA_FUZZ_JOBS:-1}"
bash scripts/setup.sh clang libclang-rt-14-dev

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKAMOJIRA_SANITIZERS=address,undefined -DKAMOJIRA_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"${KAMOJIRA_JOBS:-$(nproc)}" --target kamojira-fuzz

mkdir -p build-fuzz/corpus fuzz/findings
source scripts/sanitizer-env.sh
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
# The target's scratch folders, which an input that ends a process (a
# finding, or a job stopped at the time limit) leaves behind, stay in the
# build tree and go at the next run.
export TMPDIR="$root/build-fuzz/tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

# The fuzz target lets a picture take 1 GiB at most (the loader refuses what
# would take more before decoding it), so an allocation of more than 2 GiB is
# a finding: the loader's estimate of what decoding takes fell short. The
# process as a whole may use 4 GiB. -max_len lets inputs grow past the
# largest seed. The target is built with Qt's assertions on.
if ((seconds == 0)); then
  exec build-fuzz/kamojira-fuzz -runs=0 -malloc_limit_mb=2048 -rss_limit_mb=4096 fuzz/corpus
fi
options=(
  -max_total_time="$seconds"
  -timeout=20
  -malloc_limit_mb=2048
  -rss_limit_mb=4096
  -max_len=16384
  -print_final_stats=1
  -artifact_prefix="$root/fuzz/findings/"
)
# Fork mode: the jobs run in child processes, and a crash, timeout or
# out-of-memory input is saved and the run goes on, so that a known fault
# does not end it.
exec build-fuzz/kamojira-fuzz "${options[@]}" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  build-fuzz/corpus fuzz/corpus
