#!/usr/bin/env python3
"""Runs the steps of CI side by side, as far as the machine's cores allow.

The steps come on standard input, one a line:
    NAME | STEPS IT WAITS FOR | COMMAND
(blank lines and lines that begin with # are left out). A step starts once every step
it waits for has passed, and in the order of the lines, at most AT_ONCE steps
at a time; a step whose wait failed does not start and counts as failed.
Each step runs with bash in the tree, JOBS in its environment, its output in
build/ci-logs/NAME.log; when it ends that output is printed whole, after a
line "=== NAME: passed|FAILED ...". The end is a table of the steps' times and
the line "steps: N passed, N failed"; the exit code is 1 if any failed.

AT_ONCE is CI_STEPS, by default one step for every 4 cores (at least one);
JOBS is CI_JOBS, by default the cores shared among them (at least 2). Each
step's builds and tests already keep JOBS cores busy (ninja, ctest -j); on 2
cores two steps side by side took 8 % longer than one after the other, on
15 cores three at once keep the cores busy through one step's
single-threaded ends.
    .ci/steps.py [--only NAME,NAME...] < table"""

import argparse
import os
import signal
import subprocess
import sys
import time

TREE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LOG_DIR = os.path.join(TREE, "build", "ci-logs")


class Step:
    def __init__(self, name, after, command):
        self.name = name
        self.after = after
        self.command = command
        self.process = None
        self.log = None
        self.started = None
        self.ended = None
        self.passed = None  # None: not ended


def parse(lines):
    steps = []
    for number, line in enumerate(lines, 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        fields = [field.strip() for field in line.split("|", 2)]
        if len(fields) != 3 or not fields[0] or not fields[2]:
            raise SystemExit("line %d: not NAME | WAITS FOR | COMMAND: %r" % (number, line))
        steps.append(Step(fields[0], fields[1].split(), fields[2]))
    names = [step.name for step in steps]
    for step in steps:
        if names.count(step.name) > 1:
            raise SystemExit("step %s is named twice" % step.name)
        for wait in step.after:
            if wait not in names[:names.index(step.name)]:
                raise SystemExit("step %s waits for %s, which is not a step above it"
                                 % (step.name, wait))
    return steps


def cores():
    return len(os.sched_getaffinity(0))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--only", help="these steps alone (and none they wait for)")
    args = parser.parse_args()
    steps = parse(sys.stdin.read().splitlines())
    if args.only:
        wanted = args.only.split(",")
        unknown = set(wanted) - {step.name for step in steps}
        if unknown:
            raise SystemExit("no such step: %s" % ", ".join(sorted(unknown)))
        steps = [step for step in steps if step.name in wanted]
        for step in steps:
            step.after = [wait for wait in step.after if wait in wanted]

    at_once = int(os.environ.get("CI_STEPS") or max(1, cores() // 4))
    jobs = int(os.environ.get("CI_JOBS") or max(2, -(-cores() // at_once)))
    env = dict(os.environ, JOBS=str(jobs))
    os.makedirs(LOG_DIR, exist_ok=True)
    print("=== %d steps, %d at once, JOBS=%d, on %d cores" % (len(steps), at_once, jobs, cores()),
          flush=True)

    start = time.monotonic()
    by_name = {step.name: step for step in steps}

    def start_step(step):
        step.log = open(os.path.join(LOG_DIR, step.name + ".log"), "w+b")
        step.started = time.monotonic()
        step.process = subprocess.Popen(["bash", "-c", "set -euo pipefail\n" + step.command],
                                        cwd=TREE, env=env, stdin=subprocess.DEVNULL,
                                        stdout=step.log, stderr=subprocess.STDOUT,
                                        start_new_session=True)

    def report(step, why=""):
        state = "passed" if step.passed else "FAILED"
        if step.started is None:
            print("=== %s: FAILED, not started: %s" % (step.name, why), flush=True)
            return
        print("=== %s: %s in %d s (at %d-%d s)"
              % (step.name, state, step.ended - step.started, step.started - start,
                 step.ended - start), flush=True)
        step.log.seek(0)
        sys.stdout.flush()
        sys.stdout.buffer.write(step.log.read())
        sys.stdout.buffer.flush()
        step.log.close()

    def stop_all(*_):
        for step in steps:
            if step.process is not None and step.passed is None:
                try:
                    os.killpg(step.process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        raise SystemExit(130)

    signal.signal(signal.SIGTERM, stop_all)
    signal.signal(signal.SIGINT, stop_all)

    while any(step.passed is None for step in steps):
        for step in steps:
            if step.passed is not None or step.process is not None:
                continue
            failed = [w for w in step.after if by_name[w].passed is False]
            if failed:
                step.passed = False
                report(step, "%s failed" % ", ".join(failed))
                continue
            running = sum(1 for s in steps if s.process is not None and s.passed is None)
            if running < at_once and all(by_name[w].passed for w in step.after):
                start_step(step)
        running = [s for s in steps if s.process is not None and s.passed is None]
        if not running:
            continue
        pid, status = os.wait()
        for step in running:
            if step.process.pid == pid:
                step.process.returncode = os.waitstatus_to_exitcode(status)
                step.ended = time.monotonic()
                step.passed = step.process.returncode == 0
                report(step)

    print("=== the steps' times (s): start, end, length")
    for step in sorted(steps, key=lambda s: (s.started is None, s.started or 0)):
        if step.started is None:
            print("    %-16s not started" % step.name)
        else:
            print("    %-16s %5d %5d %5d  %s" % (step.name, step.started - start,
                                                 step.ended - start, step.ended - step.started,
                                                 "passed" if step.passed else "FAILED"))
    passed = sum(1 for step in steps if step.passed)
    print("=== all steps: %d s" % (time.monotonic() - start))
    print("steps: %d passed, %d failed" % (passed, len(steps) - passed))
    return 0 if passed == len(steps) else 1


if __name__ == "__main__":
    sys.exit(main())
