#!/usr/bin/env python3
"""Runs one benchmark as a smoke test: on a tiny input, with
SORVENIX_BENCH_SMOKE=1 (which cuts each benchmark's own work to seconds, see
bench/Timing.hpp), to see that it starts, measures and prints its figures.

    run.py PROGRAM [ARGUMENT...]

In the arguments, {list} stands for paths.txt beside this script (a couple of
hundred real-world relative paths, as make-tree.py --list-only prints them),
{tree} for a folder made of that list (empty files) and {folder} for an empty
folder; all of them are removed afterwards. Passes when the program ends with
status 0 and printed at least one figure, a line "name: number"; the figures
themselves are not judged.
"""
import os, re, shutil, subprocess, sys, tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
LIST = os.path.join(HERE, "paths.txt")
# Well above what a smoke run takes in a sanitizer build on a busy machine,
# well below the test's own time-out, so that a hang shows its output.
LIMIT_SECONDS = 240
FIGURE = re.compile(rb"^[^:\n]+: -?[0-9][0-9.e+-]*\b", re.MULTILINE)


def make_tree(into):
    """Folders and empty files of the list below `into`; a path that another
    one goes through is a folder."""
    with open(LIST, "rb") as f:
        paths = [line for line in f.read().split(b"\n") if line]
    folders = {p.rsplit(b"/", 1)[0] for p in paths if b"/" in p}
    parents = set()
    for folder in folders:
        parts = folder.split(b"/")
        parents.update(b"/".join(parts[: k + 1]) for k in range(len(parts)))
    base = os.fsencode(into)
    for folder in sorted(parents):
        os.makedirs(os.path.join(base, folder), exist_ok=True)
    for path in paths:
        if path not in parents:
            open(os.path.join(base, path), "wb").close()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    work = tempfile.mkdtemp(prefix="bench-smoke-")
    try:
        tree = os.path.join(work, "tree")
        folder = os.path.join(work, "folder")
        os.mkdir(folder)
        make_tree(tree)
        places = {"{list}": LIST, "{tree}": tree, "{folder}": folder}
        command = [sys.argv[1]] + [places.get(a, a) for a in sys.argv[2:]]
        environment = dict(os.environ, SORVENIX_BENCH_SMOKE="1")
        try:
            run = subprocess.run(command, env=environment, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=LIMIT_SECONDS)
        except subprocess.TimeoutExpired as expired:
            sys.stdout.buffer.write(expired.stdout or b"")
            sys.stderr.buffer.write(expired.stderr or b"")
            sys.exit(f"run.py: {command[0]} did not end within {LIMIT_SECONDS} s")
        sys.stdout.buffer.write(run.stdout)
        sys.stderr.buffer.write(run.stderr)
        if run.returncode != 0:
            sys.exit(f"run.py: {command[0]} ended with status {run.returncode}")
        if not FIGURE.search(run.stdout):
            sys.exit(f"run.py: {command[0]} printed no figure")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
