#!/usr/bin/env python3
"""The guide's code blocks are the project's own code, each held to the one file it shows.

The last line before a block (a sentence's last line, or a <details> summary) names that
file: its first `name` (or <code>name</code>) is the file's path from the repository root.
- "`path`, whole": the block is that whole file and must equal it, line for line, blank
  lines and indentation included.
- any other block is a part of the file: its lines must stand in the file exactly, next to
  one another and in order. A part may leave lines out only where it says so, with a line
  of its own starting "// ..." (or "# ..." in CMake); the lines between two such markers
  stand together, and each run after the one before.
Blocks of commands to type (```sh) show no file and are not held. Files are read from the
work tree, tracked by git or not yet. Short blocks are held like
long ones. Fails, naming the block, when a block names no file of the repository or has
parted ways with the one it names."""
import pathlib
import re
import sys

# The repository, or the copy of one named on the command line (the tests of these tests).
root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else __file__).resolve()
if len(sys.argv) <= 1:
    root = root.parents[2]
guide = root / "docs" / "writing-a-plug-in.md"
COMMANDS = {"sh"}
NAME = re.compile(r"`([^`]+)`|<code>([^<]+)</code>")
WHOLE = re.compile(r"^,?\s*whole\b")
OMISSION = re.compile(r"^\s*(//|#) \.\.\.")


def blocks(lines):
    """(line number of the block's first line, its language, its lines, the naming line)."""
    at = 0
    while at < len(lines):
        if not lines[at].startswith("```"):
            at += 1
            continue
        language = lines[at][3:].strip()
        before = next((line for line in reversed(lines[:at]) if line.strip()), "")
        start = at + 1
        at = start
        while at < len(lines) and not lines[at].startswith("```"):
            at += 1
        yield start + 1, language, lines[start:at], before
        at += 1


def named_file(line):
    """The path the line names first and whether it calls the block the whole file."""
    found = NAME.search(line)
    if not found:
        return None, False
    return found.group(1) or found.group(2), bool(WHOLE.match(line[found.end():]))


def runs(block):
    """The block's lines between the markers that say lines are left out."""
    run = []
    for line in block:
        if OMISSION.match(line):
            if run:
                yield run
            run = []
        else:
            run.append(line)
    if run:
        yield run


def stands_in(block, file_lines):
    at = 0
    for run in runs(block):
        while at + len(run) <= len(file_lines) and file_lines[at:at + len(run)] != run:
            at += 1
        if at + len(run) > len(file_lines):
            return False
        at += len(run)
    return True


failures = 0
checked = 0
commands = 0
for start, language, block, before in blocks(guide.read_text().splitlines()):
    where = f"{guide.relative_to(root)}:{start}"
    if language in COMMANDS:
        commands += 1
        continue
    checked += 1
    path, whole = named_file(before)
    if path is None or not (root / path).is_file():
        failures += 1
        print(f"{where}: the line before this block names no file of the repository "
              f"({path or 'no `path` in it'}): {before.strip()}")
        continue
    file_lines = (root / path).read_text(errors="replace").splitlines()
    if whole and block != file_lines:
        failures += 1
        differs = next((i for i, pair in enumerate(zip(block, file_lines)) if pair[0] != pair[1]),
                       min(len(block), len(file_lines)))
        print(f"{where}: this block of the guide, called the whole of {path}, differs from it "
              f"at its line {differs + 1} (the block has {len(block)} lines, the file "
              f"{len(file_lines)}): change the guide's copy, or the file, until they agree")
    elif not whole and not (block and stands_in(block, file_lines)):
        failures += 1
        print(f"{where}: this block of the guide does not stand, line for line, in {path}: "
              f"change the guide's copy, or the file, until they agree")
print(f"{checked} code blocks checked against the files they name, {commands} blocks of "
      f"commands left alone, {failures} out of step")
sys.exit(1 if failures else 0)
