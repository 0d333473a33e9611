#!/usr/bin/env bash
# Regenerates the generated part of the seed corpus in fuzz/corpus/: small
# real encodings of one 16 x 12 picture (fuzz/make_corpus.py), and copies of
# the bad pictures of tests/data/bad/. The tools are needed for generating
# only; the files themselves are committed.
#
# The repro-* files, reproductions of loader faults (see fuzz/README.md), are
# committed as they were received and left alone here.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh imagemagick libjpeg-turbo-progs python3-pil webp

# Debian's Python, where python3-pil lives, whatever python3 is first on PATH.
/usr/bin/python3 fuzz/make_corpus.py fuzz/corpus
for f in tests/data/bad/*; do
  cp "$f" "fuzz/corpus/bad-$(basename "$f")"
done
