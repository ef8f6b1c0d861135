#!/usr/bin/env python3
"""The guide's code blocks are the project's own code: each block of six lines or more must
stand, line for line and in order, in one file of the repository (a block may leave lines
out, as an excerpt does, marked or not with a line "// ..." of its own, but may not add or
change one). Fails, naming the block, when the
example or the files it shows have changed and the guide has not."""
import pathlib
import subprocess
import sys

MIN_LINES = 6
root = pathlib.Path(__file__).resolve().parents[2]
guide = root / "docs" / "writing-a-plug-in.md"

def blocks(text):
    lines = text.splitlines()
    block, start = None, 0
    for number, line in enumerate(lines, 1):
        if line.startswith("```"):
            if block is None:
                block, start = [], number + 1
            else:
                yield start, block
                block = None
        elif block is not None:
            block.append(line)

def stands_in(block, file_lines):
    at = 0
    for line in block:
        while at < len(file_lines) and file_lines[at] != line:
            at += 1
        if at == len(file_lines):
            return False
        at += 1
    return True

tracked = subprocess.run(["git", "-C", str(root), "ls-files"], capture_output=True, text=True,
                         check=True).stdout.split()
sources = {}
for name in tracked:
    path = root / name
    if path.suffix in {".cpp", ".h", ".c", ".txt", ".cmake", ".sh", ".in"} and path.is_file():
        sources[name] = path.read_text(errors="replace").splitlines()

failures = 0
checked = 0
for start, block in blocks(guide.read_text()):
    code = [line for line in block if line.strip() and not line.strip().startswith("// ...")]
    if len(code) < MIN_LINES:
        continue
    checked += 1
    if not any(stands_in(code, lines) for lines in sources.values()):
        failures += 1
        print(f"{guide.relative_to(root)}:{start}: this block stands in no file of the repository")
print(f"{checked} code blocks checked, {failures} out of step")
sys.exit(1 if failures else 0)
