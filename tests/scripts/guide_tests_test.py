#!/usr/bin/env python3
"""The guide's two checks (guide_code_test.py, guide_memory_test.py) on a scratch copy of
the repository's sources, changed as a modder adding a plug-in changes them:
- the copy as it is passes both;
- step 2 done (a folder added to the loop of plug-in folders): the code check fails and says
  which two sides disagree and to change one of them;
- a new plug-in's host description, never added to git, names an address in a free block:
  the memory check sees it and says to move the block into the taken table;
- a made-up address in a taken row, a page above one the code names: the memory check
  refuses it.
  guide_tests_test.py SCRATCH_PARENT   (the copy is made inside it and removed at the end)"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

here = pathlib.Path(__file__).resolve().parent
root = here.parents[1]
COPIED = ("CMakeLists.txt", "docs/writing-a-plug-in.md", "host", "gaitwise", "speedometer",
          "rainquench", "vehiclefire", "examples", "tests")
LOOP = "foreach(folder gaitwise speedometer rainquench vehiclefire examples/hourchime)"
failures = []


def check(script, copy):
    result = subprocess.run([sys.executable, str(here / script), str(copy)],
                            capture_output=True, text=True)
    return result.returncode, result.stdout


def expect(what, outcome, code, words):
    returned, output = outcome
    if returned != code or any(word not in output for word in words):
        failures.append(what)
        print(f"FAILED: {what}: exit code {returned} (expected {code}), expected the words "
              f"{words} in:\n{output}")
    else:
        print(f"ok: {what}")


def replace_in(path, old, new):
    text = path.read_text()
    if old not in text:
        sys.exit(f"{path}: '{old}' is not there any more; change this test with it")
    path.write_text(text.replace(old, new, 1))


with tempfile.TemporaryDirectory(prefix="guide-checks-", dir=sys.argv[1]) as scratch:
    copy = pathlib.Path(scratch) / "repository"
    for name in COPIED:
        source, target = root / name, copy / name
        target.parent.mkdir(parents=True, exist_ok=True)
        if source.is_dir():
            shutil.copytree(source, target, ignore=shutil.ignore_patterns("installcheck", "*.png"))
        else:
            shutil.copy2(source, target)
    guide = copy / "docs" / "writing-a-plug-in.md"
    pristine = guide.read_text()

    expect("the copy as it is: code blocks", check("guide_code_test.py", copy), 0,
           ["0 out of step"])
    expect("the copy as it is: memory tables", check("guide_memory_test.py", copy), 0,
           ["0 problems"])

    replace_in(copy / "CMakeLists.txt", LOOP, LOOP.replace(")", " examples/sixth)"))
    expect("a folder added to the loop of plug-in folders", check("guide_code_test.py", copy),
           1, ["does not stand", "in CMakeLists.txt", "change the guide's copy, or the file"])
    shutil.copy2(root / "CMakeLists.txt", copy / "CMakeLists.txt")

    sixth = copy / "tests" / "sixth"
    sixth.mkdir()
    (sixth / "sixth_host.h").write_text(
        "#pragma once\n#include <cstdint>\nconstexpr std::uintptr_t kSite = 0x6B0000;\n")
    expect("a new host description that git does not know yet",
           check("guide_memory_test.py", copy), 1,
           ["0x6B0000, named or made at tests/sixth/sixth_host.h:3, lies in the free block",
            "move its block into the taken table"])
    shutil.rmtree(sixth)

    replace_in(guide, "its benchmark copies 0x5C5000, 0x5C6000",
               "its benchmark copies 0x5C5000, 0x5C6000, 0x5C7000")
    expect("a made-up address a page above the benchmark's copies",
           check("guide_memory_test.py", copy), 1, ["names 0x5C7000, which the code neither"])
    guide.write_text(pristine)

    replace_in(guide, "(0x54C077 in the rebased host)", "(0x54C078 in the rebased host)")
    expect("a rebased address that is not 0x10000 above the one the code names",
           check("guide_memory_test.py", copy), 1, ["names 0x54C078"])

print(f"{len(failures)} of the checks' cases failed")
sys.exit(1 if failures else 0)
