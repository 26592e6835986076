# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
"""Checks scripts/install-deps.sh's table against the CMake files, so that a fresh machine's
set holds what its build needs:

- every name the CMake files find (find_package, find_program, tq_header_only) or build with
  (the compilers the toolchains and presets name) is a row's name;
- every find that the default preset's configure runs as REQUIRED (the demo's build, and the
  style check's compile commands), and each header-only library it takes, is found by a
  package of the demo set.

Usage: check_deps.py SOURCE_DIR CMAKE [--table-only]
"""
import json
import os
import re
import subprocess
import sys
import tempfile

FIND = re.compile(r"\b(find_package|find_program|tq_header_only)\s*\(\s*([^)\s]+)(?:\s+([^)\s]+))?",
                  re.IGNORECASE)
COMPILER = re.compile(r"\bset\s*\(\s*CMAKE_(?:C|CXX|RC)_COMPILER\s+([^)\s]+)")
SET = re.compile(r"\bset\s*\(\s*(\w+)\s+([\w.+-]+)\s*\)")
VARIABLE = re.compile(r"\$\{(\w+)\}")


def read_table(source):
    """The table's rows as {name: (package, set)}, and the sets in order."""
    script = ('source scripts/install-deps.sh; printf "%s\\n" "${deps_order[*]}"; '
              'printf "%s\\n" "${deps_built_here[@]/#/- built }"; printf "%s\\n" "${deps_table[@]}"')
    out = subprocess.run(["bash", "-c", script], cwd=source, check=True, capture_output=True,
                         text=True).stdout.splitlines()
    order = out[0].split()
    names = {}
    for row in out[1:]:
        package, set_name, found = row.split()
        for name in found.split(","):
            if name != "-":
                names[name] = (package, set_name)
    return names, order


def cmake_files(source):
    listed = subprocess.run(["git", "ls-files", "-co", "--exclude-standard", "CMakeLists.txt",
                             "*/CMakeLists.txt", "*.cmake"], cwd=source, capture_output=True,
                            text=True)
    if listed.returncode == 0 and listed.stdout.strip():
        return sorted(set(listed.stdout.split()))
    found = []
    for folder, subfolders, files in os.walk(source):
        subfolders[:] = [s for s in subfolders if s not in ("build", ".git")]
        found += [os.path.relpath(os.path.join(folder, f), source) for f in files
                  if f == "CMakeLists.txt" or f.endswith(".cmake")]
    return sorted(found)


def expansions(name, values):
    """Every spelling of name with its variables replaced by the values set() gives them; none
    when a variable is given no value anywhere (a function's parameter, whose callers name it)."""
    match = VARIABLE.search(name)
    if not match:
        return [name]
    spelt = []
    for value in values.get(match.group(1), []):
        spelt += expansions(name[:match.start()] + value + name[match.end():], values)
    return spelt


def named_in_tree(source):
    """(file, line, call, name) of each name the CMake files and presets find or compile with."""
    texts = {}
    for path in cmake_files(source):
        with open(os.path.join(source, path), encoding="utf-8") as file:
            texts[path] = re.sub(r"#.*", "", file.read())
    values = {}
    for text in texts.values():
        for variable, value in SET.findall(text):
            values.setdefault(variable, []).append(value)
    calls = []
    for path, text in texts.items():
        for match in FIND.finditer(text):
            command, first, second = match.group(1).lower(), match.group(2), match.group(3)
            name = second if command == "find_program" else first
            if name is None or name in ("NAMES",):
                continue
            line = text.count("\n", 0, match.start()) + 1
            for spelt in expansions(name, values):
                calls.append((path, line, command, spelt))
        for match in COMPILER.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            for spelt in expansions(match.group(1), values):
                calls.append((path, line, "compiler", spelt))
    with open(os.path.join(source, "CMakePresets.json"), encoding="utf-8") as file:
        presets = json.load(file)
    for preset in presets.get("configurePresets", []):
        for key, value in preset.get("cacheVariables", {}).items():
            if re.fullmatch(r"CMAKE_(C|CXX)_COMPILER", key):
                calls.append(("CMakePresets.json", preset["name"], "compiler", value))
    return calls


def required_by_default(source, cmake):
    """The names the default preset's configure finds with REQUIRED, from its trace."""
    with tempfile.TemporaryDirectory() as build:
        trace = os.path.join(build, "trace.json")
        configured = subprocess.run(
            [cmake, "--preset", "default", "-B", os.path.join(build, "tree"),
             "--trace-expand", "--trace-format=json-v1", "--trace-redirect=" + trace],
            cwd=source, capture_output=True, text=True)
        if configured.returncode != 0:
            sys.exit("the default preset does not configure:\n" + configured.stdout +
                     configured.stderr)
        required = []
        with open(trace, encoding="utf-8") as lines:
            for line in lines:
                event = json.loads(line)
                command = event.get("cmd", "").lower()
                args = event.get("args", [])
                # tq_header_only insists on its package in a native build, but asks for it
                # REQUIRED only where a QUIET look found none: a machine that has it would
                # never show it.
                if command == "tq_header_only":
                    args = args + ["REQUIRED"]
                if command not in ("find_package", "find_program", "tq_header_only") or \
                        "REQUIRED" not in args:
                    continue
                if not os.path.realpath(event.get("file", "")).startswith(
                        os.path.realpath(source) + os.sep):
                    continue  # CMake's own modules
                name = args[1] if command == "find_program" else args[0]
                where = os.path.relpath(event["file"], source) + ":" + str(event.get("line"))
                required.append((where, name))
        return required


def main():
    source, cmake = sys.argv[1], sys.argv[2]
    names, order = read_table(source)
    faults = []
    for path, line, command, name in named_in_tree(source):
        if name not in names:
            faults.append(f"{path}:{line}: {command} {name}: no row of scripts/install-deps.sh's "
                          "deps_table names it; add it to the package that brings it")
    if "--table-only" not in sys.argv:
        for where, name in required_by_default(source, cmake):
            package, set_name = names.get(name, ("", ""))
            if set_name not in ("demo", "built"):
                faults.append(
                    f"{where}: the default preset (the demo's build) requires {name}, but "
                    + (f"its package {package} is in the {set_name} set, not the demo set"
                       if package else "no row of scripts/install-deps.sh's deps_table names it"))
    for fault in faults:
        print(fault)
    if faults:
        sys.exit(1)
    print(f"deps table ok: the sets {', '.join(order)}; {len(names)} names")


if __name__ == "__main__":
    main()
