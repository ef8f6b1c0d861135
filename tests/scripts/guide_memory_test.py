#!/usr/bin/env python3
"""The guide's tables of free and taken host memory against the addresses the code names.

The two tables under "Free host memory" in docs/writing-a-plug-in.md split the simulated
host's memory, 0x400000 to 0xCFBFFF, into 64 KB blocks. Held here:
- together they cover that range, each block once, and each free block's size is right;
- no address that the plug-ins, the example, the layer or the tests name lies in a free
  block, nor a benchmark's copy of a site one or two pages above it
  (`site + bench::kCopyOffset`, `site + 2 * bench::kCopyOffset`);
- every taken row holds an address that the code names (else it is free again), and names
  every such address in its blocks, as itself or inside a range "0x... to 0x..." of that row;
- every address a taken row names lies in that row's blocks and is named in the code, or
  is one or two pages or 0x10000 (the rebased host) above one that is, or ends a range.
An address is a hexadecimal literal from 0x400000 up to 0xCFC000 in the C, C++ and CMake
files of host/, the plug-in folders, examples/ and tests/. Not searched: tests/installcheck/
(values in the header of a game executable that the check-up reads from a file, not places
in the host) and the assembler lines that reserve space (.space, .fill: sizes)."""
import pathlib
import re
import subprocess
import sys

root = pathlib.Path(__file__).resolve().parents[2]
guide = root / "docs" / "writing-a-plug-in.md"
HOST_BEGIN, HOST_END = 0x400000, 0xCFC000
BLOCK = 0x10000
PAGE = 0x1000
REBASE_SHIFT = 0x10000
FOLDERS = ("host/", "gaitwise/", "speedometer/", "rainquench/", "vehiclefire/", "examples/",
           "tests/")
NOT_SEARCHED = ("tests/installcheck/",)
SIZE_LINE = re.compile(r"^\s*\"?\.(space|fill)\b")
COPY = re.compile(r"\b(\w+) \+ (2 \* )?bench::kCopyOffset")
DEFINITION = r"\b{} = 0x([0-9A-Fa-f]+)\b"
INCLUDE = re.compile(r'^#include "([^"]+)"', re.MULTILINE)
SUFFIXES = (".c", ".cpp", ".h", ".in", "CMakeLists.txt")
LITERAL = re.compile(r"\b0[xX]([0-9A-Fa-f]+)(?:[uU]?[lL]{0,2})\b")
RANGE = re.compile(r"0x([0-9A-Fa-f]+) to 0x([0-9A-Fa-f]+)")
ROW = re.compile(r"^\| (0x[0-9A-Fa-f]+ to 0x[0-9A-Fa-f]+) \| (.*) \|$")

failures = []


def fail(message):
    failures.append(message)
    print(message)


files = [name for name in subprocess.run(
    ["git", "-C", str(root), "ls-files", *FOLDERS], capture_output=True, text=True,
    check=True).stdout.split() if name.endswith(SUFFIXES) and not name.startswith(NOT_SEARCHED)]
texts = {name: (root / name).read_text(errors="replace") for name in files}


def named_addresses():
    """Address -> the first file:line that names it."""
    named = {}
    for name in files:
        for number, line in enumerate(texts[name].splitlines(), 1):
            if SIZE_LINE.match(line):
                continue
            for literal in LITERAL.finditer(line):
                value = int(literal.group(1), 16)
                if HOST_BEGIN <= value < HOST_END:
                    named.setdefault(value, f"{name}:{number}")
    return named


def copied_sites():
    """Copy address -> where the benchmark makes it, for each `site + bench::kCopyOffset`
    (or twice the offset); the site's name is looked up in the benchmark's file and then in
    the headers it includes."""
    copies = {}
    for name in files:
        if not name.startswith("tests/bench/"):
            continue
        text = texts[name]
        included = [other for header in INCLUDE.findall(text) for other in files
                    if other.endswith("/" + header)]
        for number, line in enumerate(text.splitlines(), 1):
            for copy in COPY.finditer(line):
                symbol, pages = copy.group(1), 2 if copy.group(2) else 1
                for source in [name, *included]:
                    found = re.search(DEFINITION.format(symbol), texts[source])
                    if found:
                        copies[int(found.group(1), 16) + pages * PAGE] = f"{name}:{number}"
                        break
                else:
                    fail(f"{name}:{number}: {symbol} is no hexadecimal constant of this file or "
                         f"of the headers it includes, so its copy cannot be placed")
    return copies


def tables():
    """The rows of the free table and of the taken table: (first, last, rest of the row)."""
    text = guide.read_text()
    section = text[text.index("#### Free host memory"):]
    section = section[:section.index("\n### ")]
    free, taken, current = [], [], None
    for line in section.splitlines():
        if line.startswith("| Free block |"):
            current = free
        elif line.startswith("| Blocks |"):
            current = taken
        elif current is not None and line.startswith("| 0x"):
            row = ROW.match(line)
            first, last = (int(v, 16) for v in RANGE.match(row.group(1)).groups())
            current.append((first, last, row.group(2)))
        elif current is not None and not line.startswith("|"):
            current = None
    return free, taken


named = named_addresses()
copies = copied_sites()
free, taken = tables()
if not free or not taken:
    fail(f"{guide.relative_to(root)}: the free and the taken table were not found")

# Both tables tile the host's memory in whole blocks.
rows = sorted([(f, l, "free") for f, l, _ in free] + [(f, l, "taken") for f, l, _ in taken])
expected = HOST_BEGIN
for first, last, table in rows:
    if first != expected:
        fail(f"the tables {'overlap' if first < expected else 'leave a gap'} at 0x{expected:X}: "
             f"the next row ({table}) starts at 0x{first:X}")
    if first % BLOCK or ((last + 1) % BLOCK and last + 1 != HOST_END):
        fail(f"0x{first:X} to 0x{last:X} ({table}) is not made of whole 64 KB blocks")
    expected = max(expected, last + 1)
if expected != HOST_END:
    fail(f"the tables end at 0x{expected:X}, not at 0x{HOST_END:X}")
for first, last, size in free:
    if size != f"{(last + 1 - first) // 1024} KB":
        fail(f"the free block 0x{first:X} to 0x{last:X} is {(last + 1 - first) // 1024} KB, "
             f"not {size}")

# Nothing the code names or the benchmarks copy lies in a free block.
for address, where in sorted([*named.items(), *copies.items()]):
    for first, last, _ in free:
        if first <= address <= last:
            fail(f"0x{address:X}, named or made at {where}, lies in the free block "
                 f"0x{first:X} to 0x{last:X}: move its block into the taken table and say "
                 f"what takes it")


def derived(address):
    """Whether a row may name `address`: named in the code, a benchmark's copy, or a page or
    two (a host object's reach) or the rebased host's shift above a named address."""
    return address in copies or any(address - shift in named
                                    for shift in (0, PAGE, 2 * PAGE, REBASE_SHIFT))


# Each taken row is held to what the code names in its blocks.
for first, last, text in taken:
    inside = sorted(a for a in named if first <= a <= last)
    if not inside:
        fail(f"nothing in the code names an address in 0x{first:X} to 0x{last:X}: it is free "
             f"again; move it to the free table")
    ranges = [(int(a, 16), int(b, 16)) for a, b in RANGE.findall(text)]
    mentioned = {int(v, 16) for v in re.findall(r"0x([0-9A-Fa-f]+)", text)}
    for address in inside:
        if address not in mentioned and not any(a <= address <= b for a, b in ranges):
            fail(f"0x{address:X}, named at {named[address]}, is not in the taken row "
                 f"0x{first:X} to 0x{last:X}: add it there, with what takes it")
    range_ends = {b for _, b in ranges}
    for address in sorted(mentioned):
        if not first <= address <= last:
            fail(f"the taken row 0x{first:X} to 0x{last:X} names 0x{address:X}, outside its "
                 f"blocks")
        elif address not in range_ends and not derived(address):
            fail(f"the taken row 0x{first:X} to 0x{last:X} names 0x{address:X}, which nothing "
                 f"in the code names: take it out, or free the block")

print(f"{len(free)} free and {len(taken)} taken rows against {len(named)} host addresses "
      f"named in the code: {len(failures)} problems")
sys.exit(1 if failures else 0)
