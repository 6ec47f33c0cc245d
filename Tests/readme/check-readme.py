#!/usr/bin/env python3
"""Runs the README's command blocks against a build, in README order, on a
fresh home folder, and compares what they print with what the README shows.

Every command block of the README carries a marker comment on the line
before it (blank lines may come between):

    <!-- readme-check: run -->                 the block is run
    <!-- readme-check: run, needs Landlock --> run where the kernel has it
    <!-- readme-check: skip: <why> -->         left out, with the reason

A block without a marker fails the check, so a new block is never left out
unnoticed. A table may carry a marker too:

    <!-- readme-check: queries -->             each row is a query of index mode

Its rows hold the query as code in their first cell and, in their last, the
entries it finds in the home folder, as code relative to it (folders end in
"/"), separated by commas, or "nothing"; "\|" in a cell stands for "|". The
check types every query into one index-mode session on the home folder (the
index the README's first block saved) and compares the entries each one
finds with its row, in any order.

A block that is run is a transcript: "$ " lines are commands (a line ending
in a backslash continues on the next line), and the lines after a command
are what it shows. All commands of a block run in one shell, so variables
and functions carry from one command to the next; each command's standard
input is what the transcript shows typed:
  - a line that begins with "> " (index mode's prompt) is typed after it;
  - a line with "[y/N] " has the answer typed after it.
The check passes when every command ends with status 0 and shows the lines
of the transcript in their order; lines the README leaves out may come
between them ("..." marks such places for the reader). Before comparing,
durations become <duration>, process ids <pid>, and the home folder the
README's /home/ana; in commands, /home/ana becomes the home folder.

The block runs in a scratch folder holding `build`, a link to the build
under test, and `scripts/run`, which starts that build's sorvenix-cli (the
real script installs packages and builds, which the suite has done).
"""

import argparse
import ctypes
import datetime
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

README_HOME = "/home/ana"

MARKER = re.compile(r"^<!--\s*readme-check:\s*(.*?)\s*-->\s*$")
DURATION = re.compile(r"\b\d+(?:\.\d+)? (?:ms|s)\b")
PID = re.compile(r"\bpid \d+\b")
ESCAPE = re.compile(r"\x1b\[[0-9;]*m")
ANSWER_PROMPT = "[y/N] "


class Block:
    def __init__(self, line, section, lines, marker):
        self.line = line          # 1-based line of the block's first line
        self.section = section    # the heading above it
        self.lines = lines        # the block's lines, indentation removed (a table's rows)
        self.marker = marker      # the marker's text, or None


def blocks_of(readme_lines):
    """The code blocks of the README (indented and fenced), with the marker
    and the section each one has."""
    found = []
    section = ""
    marker = None
    i = 0
    previous_blank = True
    while i < len(readme_lines):
        line = readme_lines[i]
        if line.startswith("#"):
            section = line.lstrip("#").strip()
            marker = None
        elif MARKER.match(line):
            marker = MARKER.match(line).group(1)
            previous_blank = True  # a block may follow it at once
            i += 1
            continue
        elif line.startswith("|") and marker is not None:
            start = i
            while i < len(readme_lines) and readme_lines[i].startswith("|"):
                i += 1
            found.append(Block(start + 1, section, readme_lines[start:i], marker))
            marker = None
            previous_blank = False
            continue
        elif line.startswith("```"):
            start = i + 1
            i += 1
            while i < len(readme_lines) and not readme_lines[i].startswith("```"):
                i += 1
            found.append(Block(start + 1, section, readme_lines[start:i], marker))
            marker = None
        elif line.startswith("    ") and previous_blank:
            start = i
            while i < len(readme_lines) and (readme_lines[i].startswith("    ") or not readme_lines[i].strip()):
                i += 1
            while not readme_lines[i - 1].strip():
                i -= 1
            found.append(Block(start + 1, section, [l[4:] for l in readme_lines[start:i]], marker))
            marker = None
            previous_blank = False
            continue
        elif line.strip():
            marker = None  # a marker belongs to the block right below it
        previous_blank = not line.strip()
        i += 1
    return found


class Command:
    def __init__(self, text):
        self.text = text      # the command as bash reads it
        self.typed = []       # lines written to its standard input
        self.shown = []       # the lines it must show, in order


def commands_of(block):
    """The commands of a transcript block, with their input and output."""
    commands = []
    lines = list(block.lines)
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("$ "):
            text = line[2:]
            while text.endswith("\\") and i + 1 < len(lines):
                i += 1
                text += "\n" + lines[i]
            commands.append(Command(text))
        elif not commands:
            raise ValueError("a transcript starts with a \"$ \" command")
        elif line.startswith("> "):
            commands[-1].typed.append(line[2:])
        elif ANSWER_PROMPT in line:
            at = line.index(ANSWER_PROMPT) + len(ANSWER_PROMPT)
            commands[-1].typed.append(line[at:])
            commands[-1].shown.append(line[:at])
        elif line.strip() and line.strip() != "...":
            commands[-1].shown.append(line)
        i += 1
    return commands


def normalized(line, home):
    line = ESCAPE.sub("", line)
    for folder in {home, os.path.realpath(home)}:
        line = line.replace(folder, README_HOME)
    line = DURATION.sub("<duration>", line)
    line = PID.sub("pid <pid>", line)
    return line.rstrip()


def missing_line(shown, output, home):
    """The first shown line that the output lacks in the transcript's order,
    or None."""
    actual = [normalized(l, home) for l in output.replace(ANSWER_PROMPT, ANSWER_PROMPT + "\n").splitlines()]
    at = 0
    for line in shown:
        want = normalized(line, home)
        while at < len(actual) and actual[at] != want:
            at += 1
        if at == len(actual):
            return want
        at += 1
    return None


def landlock_available():
    libc = ctypes.CDLL(None, use_errno=True)
    # landlock_create_ruleset(NULL, 0, LANDLOCK_CREATE_RULESET_VERSION)
    return libc.syscall(444, None, ctypes.c_size_t(0), ctypes.c_uint32(1)) >= 1


# ---- query tables ----

CELL_BORDER = re.compile(r"(?<!\\)\|")
CODE = re.compile(r"`([^`]*)`")
SUMMARY = re.compile(r"^(\d+) matches for ")
RESULT = re.compile(r"^  (?:\[[a-z ]+\] )?(.*)$")


def query_rows(block):
    """(query, entries) for each row of a query table, the entries as a
    sorted list of paths relative to the home folder."""
    rows = []
    for line in block.lines[2:]:  # below the header and its rule
        cells = [cell.strip().replace("\\|", "|") for cell in CELL_BORDER.split(line.strip())[1:-1]]
        query = CODE.fullmatch(cells[0]) if cells else None
        if query is None or len(cells) < 2:
            raise ValueError(f"a row without a query in code and its entries: {line}")
        entries = [] if cells[-1] == "nothing" else CODE.findall(cells[-1])
        if not entries and cells[-1] != "nothing":
            raise ValueError(f"a row without entries in code or \"nothing\": {line}")
        rows.append((query.group(1), sorted(entries)))
    return rows


def found_entries(output, home):
    """The entries each query of an index-mode session found, in query
    order, as sorted paths relative to the home folder."""
    found = []
    for line in output.splitlines():
        if SUMMARY.match(line):
            found.append([])
        elif found and RESULT.match(line):
            path = normalized(RESULT.match(line).group(1), home)
            found[-1].append(path[len(README_HOME) + 1:] if path.startswith(README_HOME + "/") else path)
    return [sorted(entries) for entries in found]


def run_queries(block, work, environment):
    """None when every query of the table finds the entries of its row,
    else what went wrong."""
    try:
        rows = query_rows(block)
    except ValueError as error:
        return str(error)
    typed = "".join(f"{query}\n" for query, _ in rows)
    session = subprocess.run(
        [str(work / "scripts/run"), "--root", environment["HOME"], "--no-watch", "--limit", "1000"],
        cwd=work, env=environment, input=typed, capture_output=True, text=True, timeout=600, check=False)
    if session.returncode != 0:
        return f"index mode ended with status {session.returncode}:\n{session.stderr}"
    found = found_entries(session.stdout, environment["HOME"])
    if len(found) != len(rows):
        return f"{len(rows)} queries gave {len(found)} answers:\n{session.stdout}"
    for (query, expected), entries in zip(rows, found):
        if entries != expected:
            return (f"the query {query} found {', '.join(entries) or 'nothing'}; "
                    f"the table shows {', '.join(expected) or 'nothing'}")
    return None


# ---- the home folder the README's examples use ----

def minimal_pdf(lines):
    """A one-page PDF with `lines` of text in a standard font."""
    content = "BT /F1 14 Tf 72 720 Td 18 TL " + " ".join(f"({l}) '" for l in lines) + " ET"
    objects = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        f"<< /Length {len(content)} >>\nstream\n{content}\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{number} 0 obj\n{body}\nendobj\n".encode()
    table = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    out += b"".join(f"{offset:010d} 00000 n \n".encode() for offset in offsets)
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{table}\n%%EOF\n".encode()
    return out


def lunch_next_week():
    """A vdir event a week from today: in "next week" whichever day the
    week starts on."""
    day = datetime.date.today() + datetime.timedelta(days=7)
    lines = [
        "BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//sorvenix//readme//EN",
        "BEGIN:VEVENT", "UID:lunch-1@example.org", "DTSTAMP:20240101T000000Z",
        f"DTSTART:{day:%Y%m%d}T120000", f"DTEND:{day:%Y%m%d}T130000",
        "SUMMARY:Lunch with Ana", "LOCATION:Café Central",
        "END:VEVENT", "END:VCALENDAR",
    ]
    return "\r\n".join(lines) + "\r\n"


def make_home(home):
    # The calendar folder sits in the fake home's XDG data folder, where the
    # calendar plug-in looks by default.
    calendar = pathlib.Path(".local", "share", "calendars", "work")
    files = {
        "Documents/report.pdf": minimal_pdf(["Quarterly report", "Sales rose by a tenth; costs stayed flat."]),
        "Documents/report-2023.odt": b"",
        "Documents/old_report.docx": b"",
        "Documents/taxes/report.txt": b"Taxes 2023\n",
        "Documents/page.html": b"<html><head><title>Quarterly report</title></head><body><h1>Quarterly report</h1>"
                               b"<p>Sales rose by a tenth; costs stayed flat.</p></body></html>\n",
        "Documents/meeting notes.txt": b"Agenda\n",
        "Documents/taxes/Taxes-2023.csv": b"year,amount\n",
        "Music/reports.mp3": b"",
        ".cache/thumbs/report.png": b"",
        # An installed application, in the XDG application folder of the home.
        ".local/share/applications/gimp.desktop": b"[Desktop Entry]\nType=Application\nName=GIMP\nExec=gimp %U\n",
        str(calendar / "lunch.ics"): lunch_next_week().encode(),
        str(calendar / "displayname"): b"Work\n",
    }
    for name, data in files.items():
        path = home / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    (home / "Projects/report-tool").mkdir(parents=True)


# ---- running ----

def script_for(commands, scratch, home):
    """One bash script for a block's commands; command k reads in-k and
    writes out-k, and its status goes to status-k."""
    parts = []
    for k, command in enumerate(commands):
        (scratch / f"in-{k}").write_text("".join(line + "\n" for line in command.typed))
        parts.append(f"{{ {command.text.replace(README_HOME, home)}\n}} <{scratch}/in-{k} "
                     f">{scratch}/out-{k} 2>&1\necho $? >{scratch}/status-{k}\n")
    return "".join(parts)


def run_block(block, work, scratch, environment):
    """None when the block runs as shown, else what went wrong."""
    try:
        commands = commands_of(block)
    except ValueError as error:
        return str(error)
    script = script_for(commands, scratch, environment["HOME"])
    try:
        subprocess.run(["bash", "-c", script], cwd=work, env=environment, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600, check=False)
    except subprocess.TimeoutExpired:
        return "it did not end within 600 s"
    for k, command in enumerate(commands):
        output = (scratch / f"out-{k}").read_text(errors="replace")
        status_file = scratch / f"status-{k}"
        status = status_file.read_text().strip() if status_file.exists() else "none"
        where = f"$ {command.text}\n--- it printed:\n{output}---"
        if status != "0":
            return f"exit status {status} of\n{where}"
        lacking = missing_line(command.shown, output, environment["HOME"])
        if lacking is not None:
            return f"this line was not shown (in its order):\n  {lacking}\nby\n{where}"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True, help="the source tree (README.md)")
    parser.add_argument("--build", required=True, help="the build to run the commands against")
    options = parser.parse_args()
    source, build = pathlib.Path(options.source).resolve(), pathlib.Path(options.build).resolve()
    readme = (source / "README.md").read_text().splitlines()

    problems = []
    to_run = []
    for block in blocks_of(readme):
        if block.marker is None:
            problems.append(f"README.md:{block.line}: a command block without a marker "
                            "(<!-- readme-check: run --> or <!-- readme-check: skip: why -->)")
        elif block.marker.startswith("skip:"):
            continue
        elif block.marker in ("run", "run, needs Landlock", "queries"):
            to_run.append(block)
        else:
            problems.append(f"README.md:{block.line}: unknown marker \"{block.marker}\"")
    if problems:
        print("\n".join(problems))
        return 1

    scratch = pathlib.Path(tempfile.mkdtemp(prefix="sorvenix-readme-"))
    try:
        home, work, runtime = scratch / "home", scratch / "work", scratch / "runtime"
        make_home(home)
        (work / "scripts").mkdir(parents=True)
        (work / "build").symlink_to(build)
        (work / "scripts/run").write_text('#!/bin/sh\nexec "$(dirname "$0")/../build/bin/sorvenix-cli" "$@"\n')
        (work / "scripts/run").chmod(0o755)
        runtime.mkdir(mode=0o700)
        environment = {
            "HOME": str(home),
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "XDG_RUNTIME_DIR": str(runtime),
            # No session bus: "plugin install" tells no running application.
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/sorvenix-readme-bus",
            # The fonts the preview tests pin: the same card size everywhere.
            "FONTCONFIG_FILE": str(source / "Tests/SorvenixPreviewUI/fixtures/fonts.conf"),
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                environment[name] = os.environ[name]

        landlock = landlock_available()
        for number, block in enumerate(to_run):
            if block.marker.endswith("needs Landlock") and not landlock:
                print(f"README.md:{block.line} ({block.section}): not run, the kernel offers no Landlock")
                continue
            block_scratch = scratch / f"block-{number}"
            block_scratch.mkdir()
            if block.marker == "queries":
                problem = run_queries(block, work, environment)
            else:
                problem = run_block(block, work, block_scratch, environment)
            if problem:
                problems.append(f"README.md:{block.line} ({block.section}): {problem}")
                break  # the blocks after it build on it
            print(f"README.md:{block.line} ({block.section}): as shown")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if problems:
        print("\n".join(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
