#!/usr/bin/env bash
# A mutation sample nobody chose (bench/mutate.py): faults drawn at random
# with a printed seed over the core, the window and the converter, each built
# in a copy of the committed tree and run through the whole suite; a table
# says which tests caught each, and the share caught area by area. Never part
# of CI (about half a minute a fault).
#
#   bash bench/mutants.sh [--seed N] [--count 60] [--timeout 60] [--list]
#
# KAMOJIRA_JOBS sets the build's and ctest's jobs (default 6). As root the
# tests' TMPDIR is a tmpfs of their own in a mount namespace of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh python3-clang-14  # libclang finds the sites
exec /usr/bin/python3 bench/mutate.py --jobs "${KAMOJIRA_JOBS:-6}" "$@"
