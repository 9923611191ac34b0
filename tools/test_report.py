#!/usr/bin/env python3
"""Reads the record a pytest run wrote to QW_TEST_LOG (tests/python/conftest.py) and prints what the run did:
the count of each outcome, every skip reason with its count, and the slowest tests. Exits 1 when a test skipped
for want of an outside judge that tools/build.sh installs (a tool, a font or a Python module): after that script
such a skip means the install is broken and the check silently did not run.

    tools/test_report.py LOG [--slowest N] [--brief]

--brief prints only the counts line, the judge skips and the slowest tests (for the end of .ci/run).
"""

import argparse
import json
import re
import sys
from collections import Counter, defaultdict
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]

# Skip reasons that say a tool, font or package is absent. The tests word them so (conftest.require_tool,
# test_render_compare.require, reference_render.run_reference, pytest.importorskip).
ABSENT = re.compile(r"not installed|missing tools?:|is missing|could not import", re.I)
IMPORT = re.compile(r"could not import '([\w.]+)'")


def installed_modules():
    """The Python modules tools/build.sh installs (its pip_needs lists: module:package)."""
    text = (ROOT / "tools" / "build.sh").read_text()
    modules = set()
    for block in re.findall(r"pip_needs\+?=\(([^)]*)\)", text):
        modules.update(word.split(":", 1)[0] for word in block.split() if ":" in word)
    return modules


def judge_skip(reason, modules):
    """True when `reason` says something that tools/build.sh installs is absent."""
    if not ABSENT.search(reason):
        return False
    wanted = IMPORT.search(reason)
    # An import that fails for a module the script does not install (one this interpreter lacks) is a real skip.
    return wanted.group(1).split(".")[0] in modules if wanted else True


def summarise(log):
    tests = {}
    durations = defaultdict(float)
    for line in log.read_text(encoding="utf-8").splitlines():
        entry = json.loads(line)
        node = entry["nodeid"]
        durations[node] += entry["duration"]
        state = tests.setdefault(node, {"outcome": "passed", "reason": None})
        if entry["outcome"] == "failed":
            # A failure in teardown after a pass is still a failure.
            if state["outcome"] != "failed":
                state["outcome"] = "failed" if entry["when"] == "call" else "error"
        elif entry.get("xfail"):
            state["outcome"] = "xfailed" if entry["outcome"] == "skipped" else "xpassed"
        elif entry["outcome"] == "skipped" and state["outcome"] == "passed":
            state["outcome"], state["reason"] = "skipped", entry.get("reason", "")
    return tests, durations


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("log", type=Path)
    parser.add_argument("--slowest", type=int, default=10)
    parser.add_argument("--brief", action="store_true")
    args = parser.parse_args()
    if not args.log.is_file():
        print(f"test report: no record at {args.log}")
        return 1
    tests, durations = summarise(args.log)
    outcomes = Counter(t["outcome"] for t in tests.values())
    print("== test report (tools/test_report.py)")
    extra = "".join(f", {outcomes[k]} {k}" for k in ("error", "xfailed", "xpassed") if outcomes[k])
    print(f"pytest: {outcomes['passed']} passed, {outcomes['failed']} failed, {outcomes['skipped']} skipped{extra}")

    modules = installed_modules()
    reasons = Counter(t["reason"] for t in tests.values() if t["outcome"] == "skipped")
    judges = {r: n for r, n in reasons.items() if judge_skip(r, modules)}
    if not args.brief:
        for reason, count in reasons.most_common():
            print(f"   skipped {count:4d}: {reason}{'   <- judge not installed' if reason in judges else ''}")
    if judges:
        print(f"FAILED: {sum(judges.values())} tests skipped for a judge that tools/build.sh installs:")
        for reason, count in sorted(judges.items()):
            print(f"   {count:4d}  {reason}")
        for node, state in sorted(tests.items()):
            if state["outcome"] == "skipped" and state["reason"] in judges:
                print(f"         {node}")

    if args.slowest:
        print(f"== the {args.slowest} slowest tests (setup, call and teardown)")
        for node, seconds in sorted(durations.items(), key=lambda item: -item[1])[:args.slowest]:
            print(f"   {seconds:8.2f} s  {node if len(node) <= 150 else node[:147] + '...'}")
    return 1 if judges else 0


if __name__ == "__main__":
    sys.exit(main())
