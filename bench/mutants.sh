#!/usr/bin/env bash
# A mutation sample: each fault of bench/mutants.tsv is put in a copy of the
# committed tree, built, run through ctest and taken out again, and a table
# says which tests caught it. Never part of CI (it takes tens of minutes).
#
#   sudo bash bench/mutants.sh [FAULTS.tsv] [JOBS]      (default bench/mutants.tsv, 6 jobs)
#
# Works in a folder of its own under /var/tmp (KAMOJIRA_MUTANTS_DIR to choose):
# the tree from `git archive HEAD`, its build, and a 64 MB tmpfs as TMPDIR for
# the tests, so that a fault cannot fill a real disk. Root mounts that tmpfs;
# anyone else gives a small TMPDIR of their own in KAMOJIRA_MUTANTS_TMPDIR.
set -euo pipefail
cd "$(dirname "$0")/.."
faults="$(realpath "${1:-bench/mutants.tsv}")"
jobs="${2:-6}"
work="${KAMOJIRA_MUTANTS_DIR:-/var/tmp/kamojira-mutants}"

rm -rf "$work/src" "$work/results"
mkdir -p "$work/src" "$work/build" "$work/tmp" "$work/results"
git archive HEAD | tar -x -C "$work/src"
if [[ -n "${KAMOJIRA_MUTANTS_TMPDIR:-}" ]]; then
  tmp="$KAMOJIRA_MUTANTS_TMPDIR"
else
  tmp="$work/tmp"
  if ! mountpoint -q "$tmp"; then mount -t tmpfs -o size=64m,mode=1777 tmpfs "$tmp"; fi
  trap 'umount "$tmp" 2>/dev/null || true' EXIT
fi

build() { cmake --build "$work/build" -j"$jobs" >"$work/results/build.log" 2>&1; }
run_tests() {  # the log in $1; true when every test passed
  (cd "$work/build" && TMPDIR="$tmp" QT_QPA_PLATFORM=offscreen ctest -j"$jobs" --timeout 150 --output-on-failure) >"$1" 2>&1
}

cmake -S "$work/src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
build || { echo "mutants: the unchanged tree does not build (see $work/results/build.log)"; exit 1; }
if ! run_tests "$work/results/unchanged.log"; then
  echo "mutants: the unchanged tree fails its tests (see $work/results/unchanged.log)"
  exit 1
fi

printf '| fault | where | outcome |\n|---|---|---|\n'
caught=0 missed=0 n=0
while IFS=$'\t' read -r name file from to; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  n=$((n + 1))
  target="$work/src/$file"
  cp "$target" "$work/results/original"
  # Puts the fault in; prints the line it is on, or nothing when the text is not found once.
  line="$(python3 - "$target" "$from" "$to" <<'PY'
import sys
path, old, new = sys.argv[1], sys.argv[2].replace("\\n", "\n"), sys.argv[3].replace("\\n", "\n")
text = open(path).read()
if text.count(old) != 1:
    sys.exit(0)
print(text[: text.index(old)].count("\n") + 1)
open(path, "w").write(text.replace(old, new))
PY
)"
  if [[ -z "$line" ]]; then
    outcome="not applied (the text is not in the file once)"
  elif ! build; then
    outcome="does not build"
  elif run_tests "$work/results/$n.log"; then
    outcome="**missed**"
    missed=$((missed + 1))
  else
    failed="$(grep -o 'FAIL!  : [A-Za-z]*::[A-Za-z_]*([^)]*)' "$work/results/$n.log" | sed 's/FAIL!  : //' | sort -u | head -3 | paste -sd ';' - | sed 's/;/; /g')"
    [[ -z "$failed" ]] && failed="$(grep -Eo '[0-9]+ - [a-z_]+ \([A-Za-z]+\)' "$work/results/$n.log" | paste -sd ',' -)"
    outcome="caught: $failed"
    caught=$((caught + 1))
  fi
  printf '| %s | %s:%s | %s |\n' "$name" "$file" "${line:-?}" "$outcome"
  cp "$work/results/original" "$target"
  touch "$target"
done <"$faults"
build
printf '\n%d faults: %d caught, %d missed (logs in %s)\n' "$n" "$caught" "$missed" "$work/results"
