#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Tq4715 authors
# SPDX-License-Identifier: MIT
"""msf-conform against a host: the rows it must fail, and every other row it runs passes.

  conform_test.py grade MSF-CONFORM --read T [--write T] [--fails ROW | --all-pass N]
                  [MSF-CONFORM OPTIONS]
  conform_test.py reports MSF-CONFORM SCHEMA --read T --write T

grade runs the kit once; with --fails the host must fail (or time out on) exactly that row,
with evidence, and pass, warn or skip every other; with --all-pass the report must hold N rows,
every one a pass. reports checks the JSON report against
its schema and the JUnit report's shape, that --rerun-failed runs exactly the failed rows,
and that one seed gives the same rows.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

try:
    import jsonschema
except ImportError:  # python3-jsonschema: the reports test is skipped without it
    jsonschema = None

FAILED = ("fail", "timeout")


def run(conform, args, folder):
    report = os.path.join(folder, "report-%d.json" % len(os.listdir(folder)))
    done = subprocess.run([conform, *args, "--json", report], capture_output=True, text=True,
                          check=False)
    if not os.path.exists(report):
        sys.exit("no report: exit %d\n%s%s" % (done.returncode, done.stdout, done.stderr))
    with open(report, encoding="utf-8") as file:
        return done, json.load(file), report


def take(args, name):
    """The value of --name in args, removed from them; None when absent."""
    if name not in args:
        return None
    at = args.index(name)
    value = args[at + 1]
    del args[at:at + 2]
    return value


def grade(conform, args):
    if not os.path.exists(conform):
        print("%s has not been built" % conform)
        sys.exit(77)
    fails = take(args, "--fails")
    all_pass = take(args, "--all-pass")
    with tempfile.TemporaryDirectory() as folder:
        done, report, _ = run(conform, args, folder)
    problems = []
    for row in report["rows"]:
        if row["id"] == fails:
            if row["verdict"] not in FAILED or not row["evidence"]:
                problems.append("%s: %s, want fail with evidence" % (row["id"], row["verdict"]))
        elif row["verdict"] in FAILED:
            problems.append("%s: %s: %s" % (row["id"], row["verdict"], row["evidence"]))
    if all_pass is not None:
        passed = [row["id"] for row in report["rows"] if row["verdict"] == "pass"]
        if len(passed) != int(all_pass) or len(report["rows"]) != int(all_pass):
            others = ["%s %s" % (row["id"], row["verdict"]) for row in report["rows"]
                      if row["verdict"] != "pass"]
            problems.append("%d of %d rows passed, want %s of %s%s" % (
                len(passed), len(report["rows"]), all_pass, all_pass,
                ": " + ", ".join(others) if others else ""))
    if fails and fails not in [row["id"] for row in report["rows"]]:
        problems.append("%s: not in the report" % fails)
    want = 1 if fails else 0
    if done.returncode != want:
        problems.append("exit %d, want %d" % (done.returncode, want))
    if problems:
        sys.exit("\n".join(problems) + "\n" + done.stdout)


def junit_problems(path, report):
    suite = ElementTree.parse(path).getroot().find("testsuite")
    if suite is None:
        return ["JUnit: no testsuite"]
    cases = suite.findall("testcase")
    problems = []
    if [case.get("name") for case in cases] != [row["id"] for row in report["rows"]]:
        problems.append("JUnit: the test cases are not the rows")
    failures = sum(1 for case in cases if case.find("failure") is not None)
    if int(suite.get("tests")) != len(cases) or int(suite.get("failures")) != failures:
        problems.append("JUnit: the counts do not match the cases")
    if failures != report["counts"]["fail"]:
        problems.append("JUnit: %d failures, the JSON %d" % (failures, report["counts"]["fail"]))
    return problems


def reports(conform, schema_path, args):
    if jsonschema is None:
        print("python3-jsonschema is not installed")
        sys.exit(77)
    with open(schema_path, encoding="utf-8") as file:
        schema = json.load(file)
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        junit = os.path.join(folder, "report.xml")
        # A row that fails (its template cannot purge) and some that pass.
        first_args = args + ["--only", "purge,release,hang-up", "--seed", "41", "--junit", junit,
                             "--evidence", os.path.join(folder, "evidence")]
        _, first, path = run(conform, first_args, folder)
        try:
            jsonschema.validate(first, schema)
        except jsonschema.ValidationError as error:
            problems.append("JSON: %s" % error.message)
        problems += junit_problems(junit, first)
        failed = [row["id"] for row in first["rows"] if row["verdict"] in FAILED]
        if not failed:
            problems.append("the first run failed no row")
        for row in first["rows"]:
            if row["verdict"] in FAILED and not os.path.exists(row.get("capture", "")):
                problems.append("%s: no evidence capture" % row["id"])
        _, again, _ = run(conform, args + ["--rerun-failed", path], folder)
        baseline = ("read", "write")
        rerun = [row["id"] for row in again["rows"] if row["id"] not in baseline]
        if rerun != [row for row in failed if row not in baseline] or again["seed"] != 41:
            problems.append("--rerun-failed ran %s with seed %s, want %s with 41" %
                            (rerun, again["seed"], failed))
        _, same, _ = run(conform, first_args, folder)

        # The evidence with its durations left out: how long a host took is the machine's.
        def rows(report):
            return [(row["id"], row["verdict"], re.sub(r"\d+(\.\d+)? s\b", "N s", row["evidence"]))
                    for row in report["rows"]]

        if rows(same) != rows(first):
            problems.append("the same seed gave other rows:\n%s\n%s" % (rows(first), rows(same)))
    if problems:
        sys.exit("\n".join(problems))


def main():
    mode, conform, *args = sys.argv[1:]
    if mode == "grade":
        grade(conform, args)
    else:
        reports(conform, args[0], args[1:])


if __name__ == "__main__":
    main()
