#!/usr/bin/env bash
# Start-up of the window against an empty Qt window of the same size: time
# from the program's start until its window is mapped, median of 10 runs
# each, on a private Xvfb server. Installs what it needs, builds, then prints
# both medians and their ratio.
#
#   bash bench/startup.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
KAMOJIRA_WITH_DISPLAY_TOOLS=1 bash scripts/setup.sh
bash scripts/build.sh >/dev/null

runs="${1:-10}"
# Xvfb picks a free display and writes its number to the pipe.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$display_file" "${XDG_RUNTIME_DIR:-}"' EXIT
for _ in $(seq 100); do
  [[ -s "$display_file" ]] && break
  sleep 0.05
done
display=":$(head -n1 "$display_file")"

unset QT_QPA_PLATFORM
export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)
DISPLAY="$display" build/kamojira-startup-bench "$runs" build/kamojira-minimal-window build/kamojira
