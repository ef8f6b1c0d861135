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
- every address a taken row names lies in that row's blocks and comes from the code: a
  literal there, a constant the code computes from one (`kVehicle + 0x2000`, a benchmark's
  `site + bench::kCopyOffset`), an address written "0x... in the rebased host" that lies
  0x10000 above one of those, or the end of a range "0x... to 0x..." whose start does.
  Nothing is allowed for being merely near an address the code names.
An address is a hexadecimal literal from 0x400000 up to 0xCFC000 in the C, C++ and CMake
files of host/, the plug-in folders, examples/ and tests/, read from the work tree, so a new
plug-in's files count before they are added to git. Not searched: tests/installcheck/
(values in the header of a game executable that the check-up reads from a file, not places
in the host) and the assembler lines that reserve space (.space, .fill: sizes)."""
import os
import pathlib
import re
import sys

# The repository, or the copy of one named on the command line (the tests of these tests).
root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else __file__).resolve()
if len(sys.argv) <= 1:
    root = root.parents[2]
guide = root / "docs" / "writing-a-plug-in.md"
HOST_BEGIN, HOST_END = 0x400000, 0xCFC000
BLOCK = 0x10000
PAGE = 0x1000  # bench::kCopyOffset
REBASE_SHIFT = 0x10000
REBASED = re.compile(r"0x([0-9A-Fa-f]+) in the rebased host")
FOLDERS = ("host/", "gaitwise/", "speedometer/", "rainquench/", "vehiclefire/", "examples/",
           "tests/")
NOT_SEARCHED = ("tests/installcheck/",)
SIZE_LINE = re.compile(r"^\s*\"?\.(space|fill)\b")
COPY = re.compile(r"\b(\w+) \+ (2 \* )?bench::kCopyOffset")
OFFSET = re.compile(r"\b(k\w+) \+ 0[xX]([0-9A-Fa-f]+)\b")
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


def work_tree_files():
    """Every file of FOLDERS as it stands in the work tree, tracked by git or not yet."""
    for folder in FOLDERS:
        for directory, subfolders, names in os.walk(root / folder):
            subfolders[:] = sorted(d for d in subfolders if not d.startswith("."))
            for name in sorted(names):
                yield (pathlib.Path(directory) / name).relative_to(root).as_posix()


files = [name for name in work_tree_files()
         if name.endswith(SUFFIXES) and not name.startswith(NOT_SEARCHED)]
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


def constant(symbol, name):
    """The hexadecimal value `symbol` is defined as in the file `name` or in the headers it
    includes, or None."""
    text = texts[name]
    included = [other for header in INCLUDE.findall(text) for other in files
                if other.endswith("/" + header)]
    for source in [name, *included]:
        found = re.search(DEFINITION.format(symbol), texts[source])
        if found:
            return int(found.group(1), 16)
    return None


def computed_addresses():
    """Address -> where the code makes it from a constant: each `site + bench::kCopyOffset`
    (or twice the offset) of a benchmark, and each `kName + 0x...` in host range."""
    computed = {}
    for name in files:
        for number, line in enumerate(texts[name].splitlines(), 1):
            for copy in COPY.finditer(line):
                symbol, pages = copy.group(1), 2 if copy.group(2) else 1
                value = constant(symbol, name)
                if value is None:
                    fail(f"{name}:{number}: {symbol} is no hexadecimal constant of this file or "
                         f"of the headers it includes, so its copy cannot be placed")
                else:
                    computed.setdefault(value + pages * PAGE, f"{name}:{number}")
            for offset in OFFSET.finditer(line):
                value = constant(offset.group(1), name)
                if value is not None and HOST_BEGIN <= value + int(offset.group(2), 16) < HOST_END:
                    computed.setdefault(value + int(offset.group(2), 16), f"{name}:{number}")
    return computed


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
copies = computed_addresses()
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


def source(address, text):
    """Where the code gives an address a row names, or None: a literal, a constant computed
    from one, or, written "0x... in the rebased host", the rebased host's shift of either."""
    if address in named:
        return named[address]
    if address in copies:
        return copies[address]
    if address in rebased_in(text):
        return source(address - REBASE_SHIFT, "")
    return None


def rebased_in(text):
    return {int(v, 16) for v in REBASED.findall(text)}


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
    range_ends = {b for a, b in ranges if source(a, text)}
    for address in sorted(mentioned):
        if not first <= address <= last:
            fail(f"the taken row 0x{first:X} to 0x{last:X} names 0x{address:X}, outside its "
                 f"blocks")
        elif address not in range_ends and not source(address, text):
            fail(f"the taken row 0x{first:X} to 0x{last:X} names 0x{address:X}, which the "
                 f"code neither names nor computes from a constant (nor is it 0x10000 above "
                 f"one, written \"0x{address:X} in the rebased host\"): take it out, or name "
                 f"it in the code first")

print(f"{len(free)} free and {len(taken)} taken rows against {len(named)} host addresses "
      f"named in the code: {len(failures)} problems")
sys.exit(1 if failures else 0)
