#!/usr/bin/env bash
# Start-up of the window: the time from starting a program until its window
# is mapped, median of RUNS (10) runs each, on a private Xvfb server, for an
# empty Qt window of the same size, the same with one text field, and the
# window program; each with its median over the empty window's. Installs
# what it needs and builds first.
#
#   bash bench/startup.sh [RUNS]
#
# The figures depend on the fonts installed: fontconfig reads its whole
# configuration and Qt lists every font before any text is laid out, so the
# programs with text start slower on a machine with more fonts (the number is
# printed). Only the X server and the launcher's library are installed here;
# ImageMagick, for one, would bring Ghostscript's hundred fonts with it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh xvfb libxcb1-dev fontconfig  # libxcb1-dev: the launcher; fontconfig: fc-list
bash scripts/build.sh >/dev/null

runs="${1:-10}"
# Xvfb picks a free display and writes its number to the file.
display_file=$(mktemp)
runtime_dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$display_file" "$runtime_dir"' EXIT
for _ in $(seq 100); do
  [[ -s "$display_file" ]] && break
  sleep 0.05
done

unset QT_QPA_PLATFORM
echo "fonts installed: $(fc-list | wc -l) (fc-list)"
DISPLAY=":$(head -n1 "$display_file")" XDG_RUNTIME_DIR="$runtime_dir" \
  build/kamojira-startup-bench "$runs" build/kamojira-minimal-window build/kamojira-one-field-window build/kamojira
