#!/usr/bin/env bash
# The command-line converter as a whole process (start, decode, convert,
# write), side by side with jp2a in one run, and its batches.
#
#   bash bench/cli_bench.sh [RUNS]
#
# Prints, for a 4000 x 3000 JPEG at 4000 columns in colour: the median wall
# time of RUNS interleaved runs of each program (default 5) and their ratio,
# and kamojira-convert's peak resident memory against the decoded picture;
# then the throughput of 64 pictures of 1000 x 800 with -j 1, 2, 4 and the
# number of cores. Installs jp2a and GNU time when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
bash scripts/setup.sh jp2a time
bash scripts/build.sh >/dev/null
convert=$PWD/build/kamojira-convert
bench=$PWD/build/kamojira-bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
"$bench" --write-picture 4000 3000 "$work/picture.jpg"

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# Wall seconds and peak KiB of one run of a command, its output to $work/out.
timed() { /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/out" 2>/dev/null; cat "$work/time"; }

: >"$work/ours"
: >"$work/jp2a"
# Each program writes a new file (the last run's page is removed first, outside
# the timing): replacing a page of 180 MB also costs freeing the old one.
for ((k = 0; k < runs; k++)); do
  rm -f "$work/ours.html" "$work/out"
  timed "$convert" -q -m color -w 4000 -o "$work/ours.html" "$work/picture.jpg" >>"$work/ours"
  rm -f "$work/out"
  timed jp2a --width=4000 --colors --htmlls "$work/picture.jpg" >>"$work/jp2a"
done
: >"$work/replacing"
for ((k = 0; k < runs; k++)); do
  timed "$convert" -q -m color -w 4000 -o "$work/ours.html" "$work/picture.jpg" >>"$work/replacing"
done
ours=$(cut -d' ' -f1 "$work/ours" | median)
theirs=$(cut -d' ' -f1 "$work/jp2a" | median)
peak=$(cut -d' ' -f2 "$work/ours" | median)
bytes=$(stat -c %s "$work/ours.html")
echo "4000 x 3000 JPEG, 4000 columns, colour ($bytes bytes), median of $runs interleaved runs:"
echo "  kamojira-convert $ours s, jp2a $theirs s: $(awk -v a="$ours" -v b="$theirs" 'BEGIN {printf "%.3f", a / b}') of jp2a's time"
echo "  kamojira-convert replacing its last page: $(cut -d' ' -f1 "$work/replacing" | median) s"
echo "  kamojira-convert's peak resident memory $(awk -v p="$peak" 'BEGIN {printf "%.1f", p / 1024}') MiB;" \
     "the decoded picture is $(awk 'BEGIN {printf "%.1f", 4000 * 3000 * 4 / 1048576}') MiB"

mkdir -p "$work/batch"
for ((k = 0; k < 64; k++)); do "$bench" --write-picture 1000 800 "$work/batch/p$k.jpg"; done
cores=$(nproc)
# Seconds for the batch with -j N, into a new folder each time.
batch() {
  local start end
  rm -rf "$work/pages" && mkdir "$work/pages"
  start=$(date +%s.%N)
  "$convert" -q -j "$1" -m color --output-dir "$work/pages" "$work/batch"/*.jpg
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN {print e - s}'
}
echo "64 pictures of 1000 x 800, colour, 50 columns, median of 3:"
one=$(for ((k = 0; k < 3; k++)); do batch 1; done | median)
echo "  -j 1: $one s ($(awk -v t="$one" 'BEGIN {printf "%.1f", 64 / t}') pictures/s)"
for jobs in $( (echo 2; echo 4; echo "$cores") | sort -nu); do
  ((jobs <= cores)) || continue
  t=$(for ((k = 0; k < 3; k++)); do batch "$jobs"; done | median)
  echo "  -j $jobs: $t s ($(awk -v t="$t" 'BEGIN {printf "%.1f", 64 / t}') pictures/s), speed-up" \
       "$(awk -v a="$one" -v b="$t" 'BEGIN {printf "%.2f", a / b}') = $(awk -v a="$one" -v b="$t" -v c="$jobs" 'BEGIN {printf "%.2f", a / b / c}') x jobs"
done
echo "  ($cores cores)"
