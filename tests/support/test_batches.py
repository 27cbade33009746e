#!/usr/bin/env python3
"""Runs a GoogleTest program's cases in batches, one process per test file, for CTest.

Starting a sanitized test program costs most of a second of processor time, more than most of
its cases, so a case does not get a process of its own. CTest still sees every case:

  discover  lists a program's cases and writes the CTest file that declares, for each test file
            of the program, a batch test ("PROGRAM:FILE", or "PROGRAM:FILE#N" for the parts of
            one whose recorded time is long) that runs the file's cases in one process, and for
            each case a test named as gtest_discover_tests names it, which reports that case's
            outcome from the batch. The batch is the case tests' fixture, so selecting a case
            (ctest -R) runs its batch first. The batch list names the cases that keep a process
            of their own, as every case once had, and the files that run in several parts.
  run       runs one batch: each case has its time limit; a case that crashes or overruns it is
            reported as such and the rest of the batch goes on in a new process; a process that
            ends with a fault found after its cases (a leak) has its cases rerun one by one to
            name the culprit. A failed case fails its own test, not the batch: the batch fails
            only when a fault can be given to no case.
"""
import argparse
import json
import math
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

# GoogleTest's lines that open and close a case. A case's own output without a final newline runs
# into them, so they are looked for at the end of a line.
RUN_LINE = re.compile(r"\[ RUN      \] (\S+)$")
END_LINE = re.compile(r"\[ {7}OK \] (\S+) \(\d+ ms\)$|\[  FAILED  \] (\S+?)(?:, where .*)? \(\d+ ms\)$"
                      r"|\[  SKIPPED \] (\S+) \(\d+ ms\)$")
# What a sanitizer prints when it finds a fault: it may stop the program, or only make its exit
# status non-zero (a leak, a data race).
SANITIZER_REPORT = re.compile(r"(ERROR|WARNING): (Address|Leak|UndefinedBehavior|Thread)Sanitizer|runtime error:")

# The first line of a case's result: the case tests pass or skip on it alone.
PASSED, SKIPPED = "passed", "skipped"
# What GoogleTest prints for a skipped case, as a CTest regular expression.
GTEST_SKIPPED = r"\[  SKIPPED \]"

# A batch may take the time of all its cases, within this bound.
MOST_BATCH_SECONDS = 1800


def quoted(text):
    """A CMake bracket argument holding `text` unchanged."""
    equals = "="
    while f"]{equals}]" in text:
        equals += "="
    return f"[{equals}[{text}]{equals}]"


def pretty_name(suite, case):
    """The CTest name of a case: value and type parameters written out as GoogleTest prints them."""
    name = case["name"]
    # A parameter GoogleTest cannot print comes as a dump of its bytes, pointers included: such a
    # name would change from build to build, so the case keeps its number.
    if "value_param" in case and not re.match(r"[0-9]+-byte object <", case["value_param"]):
        name = re.sub(r"/[0-9]+$", "/" + case["value_param"], name)
    if "type_param" in case:
        suite = suite.split("/")[0]
        name = f"{name}<{case['type_param']}>"
    return f"{re.sub('^DISABLED_', '', suite)}.{re.sub('^DISABLED_', '', name)}"


def read_batch_list(paths):
    """The lines of the batch list: the names that keep a process of their own ("own NAME", or
    "own NAME SECONDS" with a time limit of their own, else None), the test files run in parts
    ("parts FILE COUNT"), and the resources the batches of a test file hold while they run
    ("lock FILE RESOURCE")."""
    own, parts, locks = {}, {}, {}
    for path in paths:
        for number, line in enumerate(Path(path).read_text().splitlines(), 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if words[0] == "own" and (len(words) == 2 or (len(words) == 3 and words[2].isdigit())):
                own[words[1]] = int(words[2]) if len(words) == 3 else None
            elif words[0] == "parts" and len(words) == 3 and words[2].isdigit():
                parts[words[1]] = int(words[2])
            elif words[0] == "lock" and len(words) == 3:
                locks.setdefault(words[1], []).append(words[2])
            else:
                raise SystemExit(f"{path}:{number}: neither 'own NAME [SECONDS]', 'parts FILE COUNT' nor "
                                 f"'lock FILE RESOURCE': {line}")
    return own, parts, locks


def split_batch(name, cases, count):
    """The batch `name` as `count` batches of consecutive cases, "NAME#1" and on."""
    if count <= 1 or len(cases) <= 1:
        return {name: cases}
    size = math.ceil(len(cases) / count)
    return {f"{name}#{part}": cases[start:start + size]
            for part, start in enumerate(range(0, len(cases), size), 1)}


def list_cases(program, workdir, timeout):
    """The program's cases as (gtest suite, case record with name/file/line/params)."""
    with tempfile.TemporaryDirectory() as scratch:
        listing = Path(scratch) / "cases.json"
        subprocess.run([program, "--gtest_list_tests", f"--gtest_output=json:{listing}"],
                       cwd=workdir, stdout=subprocess.DEVNULL, check=True, timeout=timeout)
        suites = json.loads(listing.read_text())["testsuites"]
    return [(suite["name"], case) for suite in suites for case in suite["testsuite"]]


def case_file_key(case, tests_dir):
    """The test file a case is defined in, under tests/. The compiler may have named it relative
    to the build directory (ccache's base directory), so it is found by its end."""
    parts = Path(case.get("file", "unknown")).parts
    for start in range(len(parts)):
        tail = Path(*parts[start:])
        if not tail.is_absolute() and ".." not in tail.parts and (tests_dir / tail).is_file():
            return str(tail)
    return str(Path(*parts))


def discover(args):
    program = str(Path(args.program).resolve())
    own_process, parts, locks = read_batch_list(args.batch_list)
    selected = re.compile(args.filter) if args.filter else None
    tests_dir = Path(args.tests_dir).resolve()
    results = Path(args.results_dir)
    environment = ";".join(args.environment)

    batches = {}  # test file -> cases, in the program's order
    files = {}  # batch name -> test file
    single = []
    for suite, case in list_cases(program, args.workdir, args.discovery_timeout):
        full = f"{suite}.{case['name']}"
        pretty = args.prefix + pretty_name(suite, case)
        if selected and not selected.search(pretty):
            continue
        record = {"gtest": full, "ctest": pretty, "disabled": "DISABLED_" in full}
        file = case_file_key(case, tests_dir)
        owner = next((name for name in (suite.split("/")[-1], pretty_name(suite, case), suite)
                      if name in own_process), None)
        if owner is not None:
            record["timeout"] = own_process[owner] or args.case_timeout
            record["file"] = file
            single.append(record)
        else:
            files[f"{args.target}:{file}"] = file
            batches.setdefault(f"{args.target}:{file}", []).append(record)

    lines = []
    program_properties = f"WORKING_DIRECTORY {quoted(args.workdir)}" + (
        f" ENVIRONMENT {quoted(environment)}" if environment else "")
    manifest = []
    split, batch_files = {}, {}
    for name, cases in batches.items():
        for part in split_batch(name, cases, parts.get(files[name], 1)).items():
            split[part[0]] = part[1]
            batch_files[part[0]] = files[name]

    def lock_property(file):
        """The RESOURCE_LOCK property of a test that runs cases of `file`, or nothing."""
        return f" RESOURCE_LOCK {quoted(';'.join(locks[file]))}" if file in locks else ""

    for number, (batch, cases) in enumerate(split.items()):
        batch_dir = results / str(number)
        runnable = [case for case in cases if not case["disabled"]]
        for index, case in enumerate(runnable):
            case["result"] = str(batch_dir / f"{index}.txt")
        manifest.append({"name": batch, "program": program, "results": str(batch_dir),
                         "case_timeout": args.case_timeout,
                         "cases": [{"gtest": c["gtest"], "result": c["result"]} for c in runnable]})
        if runnable:
            seconds = min(MOST_BATCH_SECONDS, 60 + args.case_timeout * len(runnable))
            lines.append(f"add_test({quoted(batch)} {quoted(args.python)} {quoted(str(Path(__file__).resolve()))} run "
                         f"{quoted(args.manifest)} {number})")
            lines.append(f"set_tests_properties({quoted(batch)} PROPERTIES {program_properties} "
                         f"TIMEOUT {seconds} FIXTURES_SETUP {quoted(batch)}{lock_property(batch_files[batch])})")
        for case in cases:
            name = quoted(case["ctest"])
            if case["disabled"]:
                lines.append(f"add_test({name} {quoted(program)} {quoted('--gtest_filter=' + case['gtest'])})")
                lines.append(f"set_tests_properties({name} PROPERTIES DISABLED TRUE)")
                continue
            # The case's result, written by its batch: its first line says how it went.
            lines.append(f"add_test({name} cat {quoted(case['result'])})")
            lines.append(f"set_tests_properties({name} PROPERTIES FIXTURES_REQUIRED {quoted(batch)} "
                         f"PASS_REGULAR_EXPRESSION {quoted('^' + PASSED + ':')} "
                         f"SKIP_REGULAR_EXPRESSION {quoted('^' + SKIPPED + ':')} TIMEOUT 30)")
    for case in single:
        name = quoted(case["ctest"])
        lines.append(f"add_test({name} {quoted(program)} {quoted('--gtest_filter=' + case['gtest'])} "
                     "--gtest_also_run_disabled_tests)")
        lines.append(f"set_tests_properties({name} PROPERTIES {program_properties} "
                     f"SKIP_REGULAR_EXPRESSION {quoted(GTEST_SKIPPED)} TIMEOUT {case['timeout']}"
                     + lock_property(case["file"]) + (" DISABLED TRUE" if case["disabled"] else "") + ")")

    write_replacing(Path(args.manifest), json.dumps(manifest, indent=1) + "\n")
    write_replacing(Path(args.ctest_file), "\n".join(lines) + "\n")


def write_replacing(path, text):
    """Writes `text` to `path` through a temporary file, so a reader sees the old or the new."""
    path.parent.mkdir(parents=True, exist_ok=True)
    temporary = path.with_name(path.name + ".new")
    temporary.write_text(text)
    temporary.replace(path)


class Case:
    def __init__(self, record):
        self.gtest = record["gtest"]
        self.result = Path(record["result"])
        self.outcome = None  # the result's first word once known, and what it means here
        self.detail = ""
        self.lines = []

    def end(self, outcome, detail):
        self.outcome, self.detail = outcome, detail


# The batch's running program, ended with its children when ctest ends the batch.
running = set()


def run_process(program, cases, case_timeout, log):
    """Runs `cases` in one process of `program`, recording each case that ends, crashes or overruns
    its time. Returns the exit status, the output outside the cases, and whether the process
    ended inside a case."""
    by_name = {case.gtest: case for case in cases}
    command = [program, "--gtest_color=no", "--gtest_also_run_disabled_tests",
               "--gtest_filter=" + ":".join(by_name)]
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, process_group=0)
    running.add(child)
    current, started, outside, pending = None, 0.0, [], b""

    def take(line):
        nonlocal current, started
        log(line)
        text = line.decode("utf-8", "replace").rstrip("\n")
        if current is None:
            match = RUN_LINE.search(text)
            if match and match.group(1) in by_name:
                current, started = by_name[match.group(1)], time.monotonic()
                current.lines = [text]
            else:
                outside.append(text)
            return
        current.lines.append(text)
        match = END_LINE.search(text)
        if match and current.gtest in match.groups():
            current.outcome = PASSED if match.group(1) else "failed" if match.group(2) else SKIPPED
            current = None

    def read_available(wait):
        """Takes the lines that arrive within `wait` seconds; False at the end of the output."""
        nonlocal pending
        ready, _, _ = select.select([child.stdout], [], [], wait)
        if not ready:
            return True
        chunk = os.read(child.stdout.fileno(), 65536)
        pending += chunk
        *complete, pending = pending.split(b"\n")
        for line in complete:
            take(line + b"\n")
        return bool(chunk)

    overran = False
    while True:
        left = None if current is None else started + case_timeout - time.monotonic()
        if left is not None and left <= 0:
            overran = True
            break
        if not read_available(1.0 if left is None else min(1.0, left)):
            break
        if child.poll() is not None:
            # A child of the program may hold the output open after the program ended.
            while read_available(0.2):
                pass
            break
    if pending:
        take(pending)
    kill_group(child)  # with whatever it left running
    status = child.wait()
    running.discard(child)
    if current is not None:
        if overran:
            current.end("timed out", f"still running after {case_timeout} s")
        else:
            current.end("crashed", f"the program ended ({describe(status)}) while this case ran")
    return status, outside, current is not None


def kill_group(child):
    try:
        os.killpg(child.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def describe(status):
    return f"signal {-status}" if status < 0 else f"exit status {status}"


def write_result(case, batch):
    """The case's result file: how it went, in which batch, then its output."""
    header = f"{case.outcome}: {case.gtest} (batch {batch})" + (f": {case.detail}" if case.detail else "")
    case.result.parent.mkdir(parents=True, exist_ok=True)
    case.result.write_text("\n".join([header] + case.lines) + "\n")


def run(args):
    batch = json.loads(Path(args.manifest).read_text())[args.number]
    program, case_timeout = batch["program"], batch["case_timeout"]
    results = Path(batch["results"])
    results.mkdir(parents=True, exist_ok=True)
    for old in results.glob("*.txt"):
        old.unlink()
    cases = [Case(record) for record in batch["cases"]]

    def stop(signum, frame):
        for child in list(running):
            kill_group(child)
        sys.exit(128 + signum)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    def log(line):
        sys.stdout.buffer.write(line)
        sys.stdout.flush()

    unexplained = False  # a process ended with a fault that no case takes
    todo = cases
    while todo:
        status, outside, ended_in_case = run_process(program, todo, case_timeout, log)
        ran = [case for case in todo if case.outcome is not None]
        todo = [case for case in todo if case.outcome is None]
        if not ran:
            unexplained = True
            for case in todo:
                case.end("not run", f"the program ended ({describe(status)}) before this case")
            break
        failures = any(case.outcome == "failed" for case in ran)
        # A failed case makes the program's status 1; anything else after the cases is a fault
        # of the process as a whole, such as a leak report at its exit.
        if not ended_in_case and status != 0 and (
                status != 1 or not failures or any(SANITIZER_REPORT.search(line) for line in outside)):
            if not blame_alone(program, [c for c in ran if c.outcome == PASSED], case_timeout,
                               status, log):
                unexplained = True
        if todo and not ended_in_case:
            for case in todo:
                case.end("not run", "the program ended without running this case")
            break

    for case in cases:
        write_result(case, batch["name"])
    failed = [case.gtest for case in cases if case.outcome not in (PASSED, SKIPPED)]
    print(f"\nbatch {batch['name']}: {len(cases) - len(failed)} of {len(cases)} cases passed or skipped"
          + (f"; not passed: {', '.join(failed)}" if failed else ""))
    if unexplained:
        print(f"batch {batch['name']}: a process of the batch ended with a fault that no case shows "
              "alone (cases interfering?): see the output above", file=sys.stderr)
        return 1
    return 0


def blame_alone(program, passed, case_timeout, status, log):
    """After a process ended with a fault found after its cases (a leak report at its exit), runs
    each of its passed cases alone; a case whose own process fails takes the fault. Returns
    whether one did."""
    log(f"\n== the batch's process ended with {describe(status)} after its cases: "
        "running each case alone to find the one at fault\n".encode())
    blamed = False
    for case in passed:
        alone = Case({"gtest": case.gtest, "result": str(case.result)})
        alone_status, outside, _ = run_process(program, [alone], case_timeout, log)
        if alone_status != 0 or alone.outcome != PASSED:
            blamed = True
            if alone.outcome in (None, PASSED):
                alone.end("failed", f"passed, but its own process then ended with {describe(alone_status)}")
            case.end(alone.outcome, alone.detail)
            case.lines = alone.lines + outside
    return blamed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    finder = commands.add_parser("discover")
    finder.add_argument("--program", required=True)
    finder.add_argument("--target", required=True)
    finder.add_argument("--tests-dir", required=True)
    finder.add_argument("--workdir", required=True)
    finder.add_argument("--results-dir", required=True)
    finder.add_argument("--ctest-file", required=True)
    finder.add_argument("--manifest", required=True)
    finder.add_argument("--python", default=sys.executable)
    finder.add_argument("--prefix", default="")
    finder.add_argument("--filter", default="")
    finder.add_argument("--batch-list", action="append", default=[])
    finder.add_argument("--environment", action="append", default=[])
    finder.add_argument("--case-timeout", type=int, default=120)
    finder.add_argument("--discovery-timeout", type=int, default=60)
    runner = commands.add_parser("run")
    runner.add_argument("manifest")
    runner.add_argument("number", type=int)
    args = parser.parse_args()
    if args.command == "discover":
        discover(args)
        return 0
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
