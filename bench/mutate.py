#!/usr/bin/python3
"""A mutation sample that nobody chose: faults made mechanically.

Every source file of the core, the window and the converter (core/, app/
and cli/) is parsed with libclang, and
every place where a realistic fault can go becomes a site:

  comparison   a comparison flipped (< into >=, == into !=) or made strict
               or loose (< into <=, >= into >), built-in or overloaded
  condition    the condition of an if, a while, a do or a ?: negated
  logic        && into || and back
  statement    an expression statement (a call, an assignment, ++), a break
               or a continue dropped
  constant     a number literal one more or one less
  return       an early return (return; or return {};) put before a
               statement of a function's own body (not of a block in it)

The sites are sorted, shuffled with the seed (printed; --seed to give one)
and taken in that order: each fault is put in a copy of the committed tree,
built, and the whole suite run (ctest, a short --timeout, TMPDIR on a tmpfs
of its own in a mount namespace of its own when run as root, else a folder
of its own); a table says which tests caught it. Faults that do not build
are counted apart and replaced by the next site. Surviving faults that no
test could catch (equivalent) are named in bench/mutants-equivalent.tsv,
found there by their file, the line before and the line after.

  bench/mutate.py [--seed N] [--count 60] [--jobs 6] [--timeout 60] [--list]
  bench/mutate.py --report TABLE | --replay TABLE

--list prints the draw without building anything; --report prints a draw's
summary again (with the faults judged equivalent since); --replay puts the
faults a draw missed in today's tree, found by their line, and runs them again. Needs python3-clang-14
(/usr/bin/python3) and what the build needs. Works in
KAMOJIRA_MUTANTS_DIR (default /var/tmp/kamojira-mutants-SEED): the tree
from `git archive HEAD`, its build, a log a fault in results/.
"""
import argparse
import json
import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ProcessPoolExecutor

ROOTS = ("app", "cli", "core")
COMPARISONS = {"<", "<=", ">", ">=", "==", "!="}
NEGATED = {"<": ">=", "<=": ">", ">": "<=", ">=": "<", "==": "!=", "!=": "=="}
STRICTNESS = {"<": "<=", "<=": "<", ">": ">=", ">=": ">"}
NUMBER = re.compile(rb"^(0[xX][0-9a-fA-F']+|0[bB][01']+|[0-9][0-9']*)([uUlL]*)$")
FLOAT = re.compile(rb"^([0-9]*\.[0-9]+|[0-9]+\.[0-9]*)([eE][-+]?[0-9]+)?([fFlL]?)$")
HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)


def log(*parts):
    print(*parts, flush=True)


# ---------------------------------------------------------------- the sites

def compile_arguments(entry):
    """The compiler's arguments for libclang: no compiler, -o, -c or file."""
    args = shlex.split(entry["command"])[1:]
    out, i = [], 0
    while i < len(args):
        if args[i] == "-o":
            i += 2
            continue
        if args[i] != "-c" and args[i] != entry["file"]:
            out.append(args[i])
        i += 1
    return out


def sites_of_unit(job):
    """Every site found while parsing one translation unit, in files under src."""
    import clang.cindex as ci

    src, entry = job
    K = ci.CursorKind
    tu = ci.Index.create().parse(entry["file"], args=compile_arguments(entry))
    texts = {}
    sites = []

    def text_of(name):
        if name not in texts:
            with open(name, "rb") as f:
                texts[name] = f.read()
        return texts[name]

    def ours(cursor):
        f = cursor.location.file
        if f is None:
            return None
        rel = os.path.relpath(f.name, src)
        return rel if rel.split(os.sep)[0] in ROOTS else None

    def span(cursor):
        e = cursor.extent
        if e.start.file is None or e.end.file is None or e.start.file.name != e.end.file.name:
            return None
        return e.start.offset, e.end.offset

    def add(rel, kind, start, end, choices):
        sites.append({"file": rel, "kind": kind, "start": start, "end": end, "choices": choices})

    def operator_between(text, left, right):
        a, b = span(left), span(right)
        if not a or not b or a[1] > b[0]:
            return None
        return a[1], b[0], text[a[1]:b[0]].strip().decode("latin-1")

    def comparison_site(rel, text, cursor, left, right):
        found = operator_between(text, left, right)
        if not found:
            return
        lo, hi, op = found
        raw = text[lo:hi]
        at = lo + raw.index(op.encode())
        if op in COMPARISONS:
            choices = [NEGATED[op]] + ([STRICTNESS[op]] if op in STRICTNESS else [])
            add(rel, "comparison", at, at + len(op), choices)
        elif op in ("&&", "||"):
            add(rel, "logic", at, at + 2, ["||" if op == "&&" else "&&"])

    def function_of(stack):
        for c in reversed(stack):
            if c.kind == K.LAMBDA_EXPR:
                return None
            if c.kind in (K.FUNCTION_DECL, K.CXX_METHOD, K.CONSTRUCTOR, K.DESTRUCTOR, K.FUNCTION_TEMPLATE,
                          K.CONVERSION_FUNCTION):
                return c
        return None

    def early_return(function):
        if function.kind in (K.CONSTRUCTOR, K.DESTRUCTOR):
            return "return; "
        t = function.result_type
        if t.kind == ci.TypeKind.VOID:
            return "return; "
        if t.kind in (ci.TypeKind.LVALUEREFERENCE, ci.TypeKind.RVALUEREFERENCE, ci.TypeKind.AUTO):
            return None
        if "auto" in t.spelling or "&" in t.spelling:
            return None
        return "return {}; "

    def statement_end(text, end):
        """The offset after the ';' that ends an expression at end, or None."""
        i = end
        while i < len(text) and text[i:i + 1] in b" \t\n":
            i += 1
        return i + 1 if text[i:i + 1] == b";" else None

    def visit(cursor, stack):
        rel = ours(cursor)
        if rel is None and cursor.kind != K.TRANSLATION_UNIT:
            return
        if rel is not None:
            text = text_of(cursor.location.file.name)
            s = span(cursor)
            parent = stack[-1] if stack else None
            children = list(cursor.get_children())
            k = cursor.kind
            if s and k == K.BINARY_OPERATOR and len(children) == 2:
                comparison_site(rel, text, cursor, children[0], children[1])
            elif s and k == K.CALL_EXPR and cursor.spelling.startswith("operator") and len(children) == 3:
                op = cursor.spelling[len("operator"):].strip()
                if op in COMPARISONS or op in ("&&", "||"):
                    comparison_site(rel, text, cursor, children[0], children[2])
            elif s and k in (K.INTEGER_LITERAL, K.FLOATING_LITERAL):
                literal = text[s[0]:s[1]]
                if NUMBER.match(literal) or FLOAT.match(literal):
                    add(rel, "constant", s[0], s[1], ["+1", "-1"])
            if s and k in (K.IF_STMT, K.WHILE_STMT, K.CONDITIONAL_OPERATOR, K.DO_STMT) and children:
                if not any(c.kind in (K.VAR_DECL, K.DECL_STMT) for c in children):
                    condition = children[1] if k == K.DO_STMT and len(children) > 1 else children[0]
                    c = span(condition)
                    before = text[s[0]:c[0]] if c else b""
                    shape = {K.IF_STMT: rb"^if\s*(constexpr\s*)?\(\s*$", K.WHILE_STMT: rb"^while\s*\(\s*$",
                             K.DO_STMT: rb"while\s*\(\s*$", K.CONDITIONAL_OPERATOR: rb"^\(?\s*$"}[k]
                    if c and condition.kind.is_expression() and re.search(shape, before):
                        add(rel, "condition", c[0], c[1], ["!()"])
            in_body = parent is not None and parent.kind in (K.COMPOUND_STMT, K.IF_STMT, K.WHILE_STMT, K.FOR_STMT,
                                                            K.CXX_FOR_RANGE_STMT, K.DO_STMT, K.CASE_STMT,
                                                            K.DEFAULT_STMT)
            if s and in_body and (k.is_expression() or k in (K.BREAK_STMT, K.CONTINUE_STMT)):
                # Only a branch or a body, never the condition of its parent.
                siblings = list(parent.get_children())
                is_condition = parent.kind != K.COMPOUND_STMT and siblings and (
                    siblings[0] == cursor and parent.kind in (K.IF_STMT, K.WHILE_STMT, K.CASE_STMT)
                    or parent.kind == K.DO_STMT and len(siblings) > 1 and siblings[1] == cursor
                    or parent.kind in (K.FOR_STMT, K.CXX_FOR_RANGE_STMT) and cursor != siblings[-1])
                end = statement_end(text, s[1])
                if not is_condition and end and s[1] > s[0]:
                    add(rel, "statement", s[0], end, [";"])
            if s and parent is not None and parent.kind == K.COMPOUND_STMT and k not in (K.CASE_STMT, K.DEFAULT_STMT):
                # Before a statement of the function's own body, not of a block inside it.
                function = function_of(stack)
                top = function is not None and len(stack) >= 2 and stack[-2] == function
                statement = early_return(function) if top else None
                if statement and not (k == K.RETURN_STMT):
                    add(rel, "return", s[0], s[0], [statement])
        stack.append(cursor)
        for child in cursor.get_children():
            visit(child, stack)
        stack.pop()

    visit(tu.cursor, [])
    return sites


def all_sites(src, build):
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    units = [e for e in entries if os.path.relpath(e["file"], src).split(os.sep)[0] in ROOTS]
    found = {}
    with ProcessPoolExecutor(max_workers=4) as pool:
        for sites in pool.map(sites_of_unit, [(src, e) for e in units]):
            for s in sites:
                found[(s["file"], s["start"], s["end"], s["kind"])] = s
    return [found[k] for k in sorted(found)]


# ---------------------------------------------------------------- a fault

def fault_of(site, text, rng):
    """The site's change: (new text, what was there, what replaces it)."""
    start, end = site["start"], site["end"]
    old = text[start:end]
    choice = rng.choice(site["choices"])
    if site["kind"] == "constant":
        m = NUMBER.match(old)
        delta = 1 if choice == "+1" else -1
        if m:
            digits, suffix = m.group(1).replace(b"'", b""), m.group(2)
            value = int(digits, 0)
            if value == 0:
                delta = 1
            new = (b"0x%X" % (value + delta) if digits[:2].lower() == b"0x" else b"%d" % (value + delta)) + suffix
        else:
            m = FLOAT.match(old)
            value = float(m.group(1) + (m.group(2) or b""))
            new = repr(value + delta).encode() + m.group(3)
    elif site["kind"] == "condition":
        new = b"!(" + old + b")"
    elif site["kind"] == "return":
        new = choice.encode()
    else:
        new = choice.encode()
    return text[:start] + new + text[end:], old, new


def line_of(text, offset):
    return text[:offset].count(b"\n") + 1


def line_text(text, offset):
    a = text.rfind(b"\n", 0, offset) + 1
    b = text.find(b"\n", offset)
    return text[a:b if b >= 0 else len(text)].decode("utf-8", "replace").strip()


# ---------------------------------------------------------------- building and testing

def run(command, logfile, cwd=None, env=None):
    with open(logfile, "w") as out:
        return subprocess.run(command, cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT).returncode


def run_tests(build, logfile, jobs, timeout, scratch, only=None):
    """ctest over the whole suite, or the tests named in only; (passed, failing
    tests, failing functions, seconds, leftovers)."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    tmp = tempfile.mkdtemp(prefix="tmp-", dir=scratch)
    ctest = ["ctest", "-j", str(jobs), "--timeout", str(timeout), "--output-on-failure"]
    if only:
        ctest += ["-R", "^(" + "|".join(re.escape(t) for t in only) + ")$"]
    leftovers_file = tmp + ".left"
    # A tmpfs of the run's own, in a mount namespace that goes with the run.
    script = ('mount -t tmpfs -o size=256m,mode=1777 kamojira-mutants "$0" || exit 99; '
              'TMPDIR="$0" "$@"; rc=$?; ls -A "$0" >"$0.left"; exit $rc')
    if os.geteuid() == 0 and shutil.which("unshare"):
        command = ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, tmp] + ctest
    else:
        command = ["sh", "-c", 'TMPDIR="$0" "$@"; rc=$?; ls -A "$0" >"$0.left"; exit $rc', tmp] + ctest
    began = time.monotonic()
    rc = run(command, logfile, cwd=build, env=env)
    seconds = time.monotonic() - began
    leftovers = open(leftovers_file).read().split() if os.path.exists(leftovers_file) else []
    shutil.rmtree(tmp, ignore_errors=True)
    if os.path.exists(leftovers_file):
        os.unlink(leftovers_file)
    if rc == 99:
        sys.exit("mutate: cannot mount the tests' tmpfs")
    with open(logfile, errors="replace") as f:
        output = f.read()
    failed = re.findall(r"^\s*\d+ - (\S+) \(([^)]*)\)", output.split("The following tests FAILED:")[-1], re.M) \
        if "The following tests FAILED:" in output else []
    functions = sorted(set(re.findall(r"FAIL!  : \w+::(\w+)\(", output)))
    return rc == 0, failed, functions, seconds, leftovers


def area_of(rel):
    """The area: core/ and app/ by their rooms (core/decode, app/form ...), cli/ whole."""
    parts = rel.split("/")
    return "/".join(parts[:2]) if parts[0] in ("core", "app") and len(parts) > 2 else parts[0]


def equivalents():
    table = {}
    path = os.path.join(HERE, "mutants-equivalent.tsv")
    if os.path.exists(path):
        for line in open(path, encoding="utf-8"):
            if not line.strip() or line.startswith("#"):
                continue
            parts = line.rstrip("\n").split("\t")
            if len(parts) >= 4:
                table[(parts[0], parts[1], parts[2])] = parts[3]
    return table


def summary(draw):
    """The share caught area by area (the top folder), equivalent faults apart, and the faults missed."""
    table, seed, head = draw["faults"], draw["seed"], draw["head"]
    judged = equivalents()
    for r in table:  # judgements made after the draw count too
        reason = judged.get((r["file"], r["before"], r["after"]))
        if r["outcome"].startswith("MISSED") and reason:
            r["outcome"] = f"equivalent: {reason}"
    log("| # | where | fault | before | after | outcome |\n|---|---|---|---|---|---|")
    for r in table:
        cells = [str(r["n"]), f"{r['file']}:{r['line']}", r["kind"], f"`{r['before']}`", f"`{r['after']}`", r["outcome"]]
        log("| " + " | ".join(c.replace("|", "\\|") for c in cells) + " |")
    areas = {}
    for r in table:
        c = areas.setdefault(area_of(r["file"]), [0, 0, 0])
        if r["outcome"].startswith("equivalent"):
            c[2] += 1
        else:
            c[1] += 1
            c[0] += r["outcome"].startswith("caught")
    log(f"\nseed {seed}, tree {head}: {draw['sites']} sites, {len(table)} faults built and run, {draw['unbuilt']} did not build")
    log("| area | caught | real faults | equivalent |\n|---|---|---|---|")
    total = [0, 0, 0]
    for area, c in sorted(areas.items()):
        log(f"| {area} | {c[0]} | {c[1]} | {c[2]} |")
        total = [x + y for x, y in zip(total, c)]
    share = 100.0 * total[0] / total[1] if total[1] else 0
    log(f"| all | {total[0]} | {total[1]} | {total[2]} |\n\n{total[0]} of {total[1]} real faults caught ({share:.0f} %)")
    missed = [r for r in table if r["outcome"].startswith("MISSED")]
    if missed:
        log("\nmissed:")
        for r in missed:
            log(f"  {r['file']}:{r['line']} ({r['kind']}): {r['before']}  =>  {r['after']}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--count", type=int, default=60, help="faults built and run (default 60)")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("KAMOJIRA_JOBS", "6")))
    parser.add_argument("--timeout", type=int, default=60, help="ctest's --timeout (default 60 s)")
    parser.add_argument("--list", action="store_true", help="print the draw, build nothing")
    parser.add_argument("--report", metavar="TABLE", help="the summary of a draw's table.json again, with the "
                        "equivalent faults named since")
    parser.add_argument("--replay", metavar="TABLE", help="the faults a draw's table.json says were missed, put "
                        "in today's tree (found by their line's text) and run again")
    a = parser.parse_args()
    if a.report:
        with open(a.report) as f:
            summary(json.load(f))
        return
    replayed = None
    if a.replay:
        with open(a.replay) as f:
            replayed = json.load(f)
        seed = replayed["seed"]
        log(f"mutate: the missed faults of seed {seed}'s draw, again")
    else:
        seed = a.seed if a.seed is not None else int.from_bytes(os.urandom(4), "big")
        log(f"mutate: seed {seed}")
    work = os.environ.get("KAMOJIRA_MUTANTS_DIR", f"/var/tmp/kamojira-mutants-{seed}")
    src, build, results = (os.path.join(work, d) for d in ("src", "build", "results"))
    shutil.rmtree(src, ignore_errors=True)
    shutil.rmtree(results, ignore_errors=True)
    for d in (src, build, results):
        os.makedirs(d, exist_ok=True)
    head = subprocess.run(["git", "-C", REPO, "rev-parse", "--short", "HEAD"], capture_output=True, text=True).stdout.strip()
    archive = subprocess.Popen(["git", "-C", REPO, "archive", "HEAD"], stdout=subprocess.PIPE)
    subprocess.run(["tar", "-x", "-C", src], stdin=archive.stdout, check=True)
    archive.wait()
    log(f"mutate: the tree of {head} in {src}")
    if run(["cmake", "-S", src, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"],
           os.path.join(results, "configure.log")) != 0:
        sys.exit(f"mutate: cannot configure (see {results}/configure.log)")

    sites = all_sites(src, build) if replayed is None else []
    by_kind = {}
    for s in sites:
        by_kind[s["kind"]] = by_kind.get(s["kind"], 0) + 1
    per_area = {}
    for s in sites:
        per_area[area_of(s["file"])] = per_area.get(area_of(s["file"]), 0) + 1
    if replayed is None:
        log(f"mutate: {len(sites)} sites in {len({s['file'] for s in sites})} files: " +
            ", ".join(f"{n} {k}" for k, n in sorted(by_kind.items())))
        log("mutate: sites by area: " + ", ".join(f"{n} {k}" for k, n in sorted(per_area.items())))
    rng = random.Random(seed)
    order = list(range(len(sites)))
    rng.shuffle(order)
    texts = {}

    def text_of(rel):
        if rel not in texts:
            with open(os.path.join(src, rel), "rb") as f:
                texts[rel] = f.read()
        return texts[rel]

    if a.list:
        for n, i in enumerate(order[: a.count]):
            s = sites[i]
            _, old, new = fault_of(s, text_of(s["file"]), random.Random(f"{seed}:{i}"))
            log(f"{n + 1}\t{s['file']}:{line_of(text_of(s['file']), s['start'])}\t{s['kind']}\t{old!r} -> {new!r}")
        return

    build_log = os.path.join(results, "build.log")
    if run(["cmake", "--build", build, "-j", str(a.jobs)], build_log) != 0:
        sys.exit(f"mutate: the unchanged tree does not build (see {build_log})")
    ok, failed, _, seconds, leftovers = run_tests(build, os.path.join(results, "unchanged.log"), a.jobs, a.timeout, work)
    if not ok:
        sys.exit(f"mutate: the unchanged tree fails {failed} (see {results}/unchanged.log)")
    log(f"mutate: the unchanged suite passes in {seconds:.0f} s; left in its TMPDIR: {' '.join(leftovers) or 'nothing'}")

    def drawn():
        """(site, the tree's text, the fault's text, line, the line before, after), in the draw's order."""
        for i in order:
            s = sites[i]
            original = text_of(s["file"])
            mutated, _, _ = fault_of(s, original, random.Random(f"{seed}:{i}"))
            yield s, original, mutated, line_of(original, s["start"]), line_text(original, s["start"]), \
                line_text(mutated, s["start"])

    def again():
        """The missed faults of a table, each where its line is today (once in its file)."""
        for r in replayed["faults"]:
            if not r["outcome"].startswith("MISSED") or (r["file"], r["before"], r["after"]) in judged:
                continue
            original = text_of(r["file"])
            lines = original.split(b"\n")
            found = [k for k, l in enumerate(lines) if l.decode("utf-8", "replace").strip() == r["before"]]
            if len(found) != 1:
                log(f"  ({r['file']}:{r['line']}: the line is not in the file once today)")
                continue
            k = found[0]
            indent = lines[k][: len(lines[k]) - len(lines[k].lstrip())]
            lines[k] = indent + r["after"].encode()
            yield {"file": r["file"], "kind": r["kind"]}, original, b"\n".join(lines), k + 1, r["before"], r["after"]

    judged = equivalents()
    table = []
    unbuilt = 0
    taken = 0
    draw = {"seed": seed, "head": head, "sites": len(sites), "unbuilt": 0, "faults": table}
    for s, original, mutated, line, before, after in (drawn() if replayed is None else again()):
        if taken >= a.count and replayed is None:
            break
        path = os.path.join(src, s["file"])
        with open(path, "wb") as f:
            f.write(mutated)
        try:
            began = time.monotonic()
            built = run(["cmake", "--build", build, "-j", str(a.jobs)], build_log) == 0
            built_in = time.monotonic() - began
            if not built:
                unbuilt += 1
                log(f"  ({s['file']}:{line} {s['kind']} does not build: the next site instead)")
                continue
            taken += 1
            ok, failed, functions, seconds, leftovers = run_tests(
                build, os.path.join(results, f"{taken}.log"), a.jobs, a.timeout, work)
            # A failure must show again: a test that fails once in a while is not a catch.
            again = True
            if not ok:
                again = not run_tests(build, os.path.join(results, f"{taken}.again.log"), a.jobs, a.timeout, work,
                                      [t for t, _ in failed])[0]
        finally:
            with open(path, "wb") as f:
                f.write(original)
            os.utime(path)
        if ok or not again:
            reason = judged.get((s["file"], before, after))
            outcome = f"equivalent: {reason}" if reason else "MISSED"
            if not again:
                outcome += f" (failed {', '.join(t for t, _ in failed)} once, passed again)"
        else:
            timeouts = all(state == "Timeout" for _, state in failed)
            outcome = ("caught (timeout only): " if failed and timeouts else "caught: ") + \
                ", ".join(f"{t}{'' if state == 'Failed' else ' (' + state + ')'}" for t, state in failed)
            if functions:
                outcome += " [" + ", ".join(functions[:4]) + (" ..." if len(functions) > 4 else "") + "]"
        row = {"n": taken, "file": s["file"], "line": line, "kind": s["kind"], "before": before, "after": after,
               "outcome": outcome, "build_s": round(built_in), "test_s": round(seconds), "leftovers": leftovers}
        table.append(row)
        log(f"{taken}\t{s['file']}:{line}\t{s['kind']}\t{outcome}\t({built_in:.0f} s build, {seconds:.0f} s tests)")
        log(f"\t- {before}\n\t+ {after}")
        draw = {"seed": seed, "head": head, "sites": len(sites) if replayed is None else replayed["sites"],
                "unbuilt": unbuilt, "faults": table}
        with open(os.path.join(results, "table.json"), "w") as f:
            json.dump(draw, f, indent=1)
    run(["cmake", "--build", build, "-j", str(a.jobs)], build_log)
    summary(draw)
    log(f"\nlogs in {results}")


if __name__ == "__main__":
    main()
