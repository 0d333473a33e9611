#!/usr/bin/env bash
# The command-line converter as a whole process (start, decode, convert,
# write), side by side with jp2a in one run, and its batches.
#
#   bash bench/cli_bench.sh [RUNS]          KAMOJIRA_CONVERT=PROGRAM for another converter
#
# Prints, each beside jp2a on the same file in the same run (RUNS interleaved
# runs of each, default 5, medians) and beside the decoders' floor
# (build/kamojira-decoder-floor: libjpeg-turbo reading only the rows the page
# samples, or ISA-L inflating a PNG's data, with nothing around them):
# generated 4000 x 3000 pictures (JPEG, baseline, and PNG) to colour pages at
# 100, 400 and 4000 columns, an 8000 x 6000 PNG at 200 columns, a generated
# 5000 x 3000 progressive JPEG and two photos of Debian's mate-backgrounds
# (fetched with apt-get download when apt can), TwoWings.jpg (2560 x 1600,
# baseline) and Elephants_5640x3172.jpg (progressive), at 100 and 400
# columns, with the ratio to jp2a's time and to the floor and each program's
# peak resident memory; the start-up (--version) beside jp2a's; the peak
# memory at 200 columns as the picture grows to 8000 x 6000, and how far it
# lies above jp2a's; then 64 pictures of 1000 x 800
# with -j N against N converters side by side (xargs -P N) on the same files,
# for N = 2, 4 and the number of cores. Installs jp2a and GNU time when they
# are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
bash scripts/setup.sh jp2a time
bash scripts/build.sh >/dev/null
# KAMOJIRA_CONVERT names another build's converter to measure (an older
# one, say), in place of this tree's.
convert=${KAMOJIRA_CONVERT:-$PWD/build/kamojira-convert}
bench=$PWD/build/kamojira-bench
floor=$PWD/build/kamojira-decoder-floor

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
for size in "2000 1500" "4000 3000" "8000 6000"; do
  read -r w h <<<"$size"
  "$bench" --write-picture "$w" "$h" "$work/p$w.jpg" 2>/dev/null
  "$bench" --write-picture "$w" "$h" "$work/p$w.png" 2>/dev/null
done
"$bench" --write-picture 5000 3000 "$work/progressive5000.jpg" progressive 2>/dev/null
elephants="" photo=""
if (cd "$work" && apt-get download mate-backgrounds >/dev/null 2>&1 && dpkg-deb -x mate-backgrounds_*.deb mate); then
  elephants=$(find "$work/mate" -name Elephants_5640x3172.jpg | head -1)
  photo=$(find "$work/mate" -name TwoWings.jpg | head -1)
fi

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
# The least and the most of a column of figures: "min-max".
spread() { sort -g | awk 'NR == 1 {a = $1} {b = $1} END {print a "-" b}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
# Wall seconds (to the microsecond, from the shell's clock) and peak KiB of
# one run of a command, its output to $work/out.
timed() {
  local start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$work/time" "$@" >"$work/out" 2>/dev/null
  local end=$EPOCHREALTIME
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.4f", e - s}') $(cat "$work/time")"
}

# One picture at one width, the converter, jp2a and the floor in turn RUNS
# times; each writes a new file (the last run's page is removed first, outside
# the timing): replacing a large page also costs freeing the old one.
side_by_side() {
  local picture=$1 columns=$2 label=$3
  : >"$work/ours"
  : >"$work/jp2a"
  : >"$work/floor"
  for ((k = 0; k < runs; k++)); do
    rm -f "$work/ours.html" "$work/out"
    timed "$convert" -q -m color -w "$columns" -o "$work/ours.html" "$picture" >>"$work/ours"
    rm -f "$work/out"
    timed jp2a --width="$columns" --colors --htmlls "$picture" >>"$work/jp2a"
    timed "$floor" "$picture" "$columns" >>"$work/floor"
  done
  local ours theirs least
  ours=$(cut -d' ' -f1 "$work/ours" | median)
  theirs=$(cut -d' ' -f1 "$work/jp2a" | median)
  least=$(cut -d' ' -f1 "$work/floor" | median)
  echo "  $label, $columns columns: kamojira-convert $ours s, jp2a $theirs s: $(ratio "$ours" "$theirs") of jp2a's time;" \
       "floor $least s: $(ratio "$ours" "$least") of it;" \
       "peak $(mib "$(cut -d' ' -f2 "$work/ours" | median)") MiB, jp2a $(mib "$(cut -d' ' -f2 "$work/jp2a" | median)") MiB"
}

echo "Colour pages, median of $runs interleaved runs each:"
side_by_side "$work/p4000.jpg" 100 "4000 x 3000 JPEG"
side_by_side "$work/p4000.jpg" 400 "4000 x 3000 JPEG"
if [[ -n "$photo" ]]; then
  side_by_side "$photo" 100 "TwoWings.jpg (a 2560 x 1600 photo, baseline)"
  side_by_side "$photo" 400 "TwoWings.jpg (a 2560 x 1600 photo, baseline)"
fi
side_by_side "$work/p4000.png" 100 "4000 x 3000 PNG"
side_by_side "$work/p8000.png" 200 "8000 x 6000 PNG"
side_by_side "$work/progressive5000.jpg" 100 "5000 x 3000 progressive JPEG"
side_by_side "$work/progressive5000.jpg" 400 "5000 x 3000 progressive JPEG"
if [[ -n "$elephants" ]]; then
  side_by_side "$elephants" 100 "Elephants_5640x3172.jpg (progressive)"
  side_by_side "$elephants" 400 "Elephants_5640x3172.jpg (progressive)"
else
  echo "  (mate-backgrounds could not be fetched: its Elephants_5640x3172.jpg is left out)"
fi
side_by_side "$work/p4000.jpg" 4000 "4000 x 3000 JPEG"
echo "  (the 4000-column page is $(stat -c %s "$work/ours.html") bytes)"

# The start: what loading the programs and their libraries costs, and the
# memory that takes, with nothing converted (kamojira-convert maps Qt Core
# alone for every run but of the PNG format).
: >"$work/ours"
: >"$work/jp2a"
# The time of a run without GNU time around it (its own start would be half
# of what is measured), the peak from a run with it.
bare() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN {printf "%.5f", e - s}'
}
for ((k = 0; k < 4 * runs; k++)); do
  echo "$(bare "$convert" --version) $(timed "$convert" --version | cut -d' ' -f2)" >>"$work/ours"
  echo "$(bare jp2a --version) $(timed jp2a --version | cut -d' ' -f2)" >>"$work/jp2a"
done
ours=$(cut -d' ' -f1 "$work/ours" | median)
theirs=$(cut -d' ' -f1 "$work/jp2a" | median)
echo "Start-up, --version, median (min-max) of $((4 * runs)) interleaved runs:" \
     "kamojira-convert $ours s ($(cut -d' ' -f1 "$work/ours" | spread)), jp2a $theirs s ($(cut -d' ' -f1 "$work/jp2a" | spread)):" \
     "$(ratio "$ours" "$theirs") of jp2a's time; peak $(mib "$(cut -d' ' -f2 "$work/ours" | median)") MiB," \
     "jp2a $(mib "$(cut -d' ' -f2 "$work/jp2a" | median)") MiB"

# What decoding alone costs: libjpeg-turbo's entropy decoding cannot skip a
# row, nor zlib a byte. A page of 2 x 2 cells reads 2 rows and skips the rest.
echo "The decoder's floor, 2 x 2 cells (all rows skipped but two), median of $runs:"
for f in jpg png; do
  : >"$work/floor"
  for ((k = 0; k < runs; k++)); do timed "$convert" -q -m color -w 2 -H 2 -o "$work/floor.html" "$work/p4000.$f" >>"$work/floor"; done
  echo "  4000 x 3000 $f: $(cut -d' ' -f1 "$work/floor" | median) s"
done

echo "Peak resident memory at 200 columns as the picture grows (median, min-max, of $runs interleaved runs):"
for f in jpg png; do
  for w in 2000 4000 8000; do
    : >"$work/ours"
    : >"$work/jp2a"
    for ((k = 0; k < runs; k++)); do
      timed "$convert" -q -m color -w 200 -o "$work/ours.html" "$work/p$w.$f" >>"$work/ours"
      timed jp2a --width=200 --colors --htmlls "$work/p$w.$f" >>"$work/jp2a"
    done
    h=$((w * 3 / 4))
    ours=$(cut -d' ' -f2 "$work/ours" | median)
    theirs=$(cut -d' ' -f2 "$work/jp2a" | median)
    echo "  $w x $h $f: kamojira-convert $(mib "$ours") MiB ($(cut -d' ' -f2 "$work/ours" | spread) KiB)," \
         "$(cut -d' ' -f1 "$work/ours" | median) s; jp2a $(mib "$theirs") MiB ($(cut -d' ' -f2 "$work/jp2a" | spread) KiB):" \
         "$(awk -v a="$ours" -v b="$theirs" 'BEGIN {printf "%+.2f", (a - b) / 1024}') MiB beside it;" \
         "the decoded picture is $(awk -v w="$w" -v h="$h" 'BEGIN {printf "%.1f", w * h * 4 / 1048576}') MiB"
  done
done

mkdir -p "$work/batch"
for ((k = 0; k < 64; k++)); do "$bench" --write-picture 1000 800 "$work/batch/p$k.jpg" 2>/dev/null; done
cores=$(nproc)
now() { date +%s.%N; }
# Seconds for the batch with -j N in one process, into a new folder each time.
batch() {
  local start
  rm -rf "$work/pages" && mkdir "$work/pages"
  start=$(now)
  "$convert" -q -j "$1" -m color --output-dir "$work/pages" "$work/batch"/*.jpg
  awk -v s="$start" -v e="$(now)" 'BEGIN {print e - s}'
}
# The same batch as N converters side by side, each given its share of the files.
side() {
  local start
  rm -rf "$work/pages" && mkdir "$work/pages"
  start=$(now)
  printf '%s\0' "$work/batch"/*.jpg | xargs -0 -P "$1" -n $(((64 + $1 - 1) / $1)) \
    "$convert" -q -j 1 -m color --output-dir "$work/pages"
  awk -v s="$start" -v e="$(now)" 'BEGIN {print e - s}'
}
echo "64 pictures of 1000 x 800, colour, 50 columns, median of 5 interleaved runs:"
: >"$work/one"
for ((k = 0; k < 5; k++)); do batch 1 >>"$work/one"; done
one=$(median <"$work/one")
echo "  -j 1: $one s ($(awk -v t="$one" 'BEGIN {printf "%.1f", 64 / t}') pictures/s)"
for jobs in $( (echo 2; echo 4; echo "$cores") | sort -nu); do
  ((jobs <= cores)) || continue
  : >"$work/j"
  : >"$work/x"
  for ((k = 0; k < 5; k++)); do
    batch "$jobs" >>"$work/j"
    side "$jobs" >>"$work/x"
  done
  t=$(median <"$work/j")
  x=$(median <"$work/x")
  echo "  -j $jobs: $t s ($(awk -v t="$t" 'BEGIN {printf "%.1f", 64 / t}') pictures/s);" \
       "$jobs converters side by side: $x s; -j $jobs has $(ratio "$x" "$t") x their throughput;" \
       "speed-up over -j 1 $(ratio "$one" "$t")"
done
echo "  ($cores cores)"
