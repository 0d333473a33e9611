#!/usr/bin/python3
"""The window's verdict and the converter's, for every file of a folder and
for mutations of each: whether the picture shows (the window, through
kamojira-replay) and whether the converter takes it, from the file and from
standard input. Prints each disagreement and the figures.

Usage: compare_verdicts.py BUILD_FOLDER SEED_FOLDER [MUTATIONS_PER_SEED [SEED]]

The mutations are made with a seeded generator (the same files for the same
seed): bytes overwritten with noise, single bits flipped, a stretch repeated
or taken out, the file cut short. They are written to a temporary folder,
which is removed at the end. The converter runs under --max-memory 1G, the
memory the replay lets a picture take.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

REFUSALS = ("damaged picture", "not a picture", "picture too large", "too large for the memory available",
            "cannot read", "no such file", "is a folder", "more than a picture could hold")


def mutate(data, rng):
    data = bytearray(data)
    kind = rng.randrange(5)
    if not data:
        return bytes(data)
    if kind == 0:  # noise over a few bytes
        for _ in range(rng.randint(1, 8)):
            data[rng.randrange(len(data))] = rng.randrange(256)
    elif kind == 1:  # bits flipped
        for _ in range(rng.randint(1, 4)):
            i = rng.randrange(len(data))
            data[i] ^= 1 << rng.randrange(8)
    elif kind == 2:  # a stretch repeated
        a = rng.randrange(len(data))
        b = min(len(data), a + rng.randint(1, 64))
        data[b:b] = data[a:b]
    elif kind == 3:  # a stretch taken out
        a = rng.randrange(len(data))
        del data[a:a + rng.randint(1, 64)]
    else:  # cut short
        del data[rng.randrange(len(data)):]
    return bytes(data)


def window_verdicts(replay, files):
    """{file: True when the window shows a picture}; files the replay stopped on: None."""
    verdicts = {}
    left = list(files)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    while left:
        run = subprocess.run([replay] + left, capture_output=True, text=True, errors="replace", env=env)
        current = None
        for line in run.stdout.splitlines():
            if not line.startswith("  ") and line.endswith(" bytes)"):
                current = line[:line.rindex(" (")]
            elif line.startswith("  ") and current is not None:
                verdicts[current] = not line.startswith("  no picture")
                current = None
        done = [f for f in left if f in verdicts]
        if run.returncode == 0 or not done and current is None:
            for f in left:
                verdicts.setdefault(f, None)
            break
        stopped = current if current is not None else left[len(done)]
        verdicts[stopped] = None  # the replay's own comparison stopped it
        left = left[left.index(stopped) + 1:]
    return verdicts


def converter_verdict(convert, path, scratch, from_input):
    page = os.path.join(scratch, "page.html")
    args = [convert, "-q", "--max-memory", "1G", "-w", "8", "-o", page]
    if from_input:
        with open(path, "rb") as f:
            run = subprocess.run(args + ["-"], stdin=f, capture_output=True, timeout=60)
    else:
        run = subprocess.run(args + [path], capture_output=True, timeout=60)
    if os.path.exists(page):
        os.remove(page)
    said = run.stderr.decode(errors="replace").strip()
    return not any(r in said for r in REFUSALS), said


def main():
    build, seeds = sys.argv[1], sys.argv[2]
    per_seed = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    replay = os.path.join(build, "kamojira-replay")
    convert = os.path.join(build, "kamojira-convert")
    work = tempfile.mkdtemp(prefix="kamojira-verdicts-")
    try:
        files = []
        for name in sorted(os.listdir(seeds)):
            path = os.path.join(seeds, name)
            if not os.path.isfile(path):
                continue
            files.append(path)
            with open(path, "rb") as f:
                data = f.read()
            for k in range(per_seed):
                mutated = os.path.join(work, "%s.%03d" % (name, k))
                with open(mutated, "wb") as f:
                    f.write(mutate(data, rng))
                files.append(mutated)
        window = window_verdicts(replay, files)
        disagree = stopped = shown = 0
        for path in files:
            if window[path] is None:
                stopped += 1
                print("the replay's own comparison stopped on", path)
                continue
            shown += window[path]
            for from_input in (False, True):
                taken, said = converter_verdict(convert, path, work, from_input)
                if taken != window[path]:
                    disagree += 1
                    print("%s (%s): the window %s, the converter: %s" % (
                        path, "standard input" if from_input else "file",
                        "shows it" if window[path] else "refuses it", said or "a page"))
        print("%d files (%d seeds, %d mutations each): %d shown by the window, %d refused; "
              "%d disagreements of the converter (file and standard input), %d stops of the replay" % (
                  len(files), len(files) // (per_seed + 1), per_seed, shown, len(files) - shown - stopped,
                  disagree, stopped))
        return 1 if disagree or stopped else 0
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
