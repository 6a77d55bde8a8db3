"""A whole run allocates nothing from the heap, from the loading of the
process's libraries to its exit.

Runs the program through tests/helpers/heap_counting_run (the program, linked
as it is, with a C allocator that reports every allocation of the process,
the libraries' set-up before the program's start included):
without a terminal and in a pseudo-terminal, answering every pause. A probe
run with one allocation of the helper's own shows that the counting works.
At a terminal the console's start reads the terminal's terminfo entry into
a buffer of its own: there too any allocation fails the test."""

import os
import shutil
import subprocess
import sys
import tempfile

import pexpect

import runner
import tmux_console as tc
from runner import check


def explain(s, helper, lines):
    """The report's lines with their program frames resolved to source lines
    (helper: the program file)."""
    shown = []
    for line in lines[:3]:
        shown.append(line)
        offsets = [word for word in line.split() if word.startswith("0x")]
        if offsets and shutil.which(s.args.addr2line):
            run = subprocess.run([s.args.addr2line, "-fCpe", helper] + offsets, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, check=False)
            shown.extend("    at " + frame for frame in run.stdout.decode().splitlines())
    if len(lines) > 3:
        shown.append("... %d allocations in all" % len(lines))
    return "\n".join(shown)


read = tc.read_bytes


def check_result_file(drive, label):
    path = os.path.join(drive, "result.txt")
    data = read(path) if os.path.exists(path) else b""
    check(data == tc.fixture_bytes(), label + ": the result file is the expected one")


def run_without_terminal(helper, workdir, probe=False):
    """Runs (helper: a command line) in a new session (no controlling
    terminal), input at end of file; with the helper's probe allocations
    when `probe`."""
    drive = tempfile.mkdtemp(dir=workdir)
    report = os.path.join(drive, "heap-report")
    env = runner.environment(drive, PROGONKA_HEAP_REPORT=report,
                             PROGONKA_HEAP_PROBE="1" if probe else None)
    with open(os.path.join(drive, "screen"), "wb") as screen:
        run = subprocess.run(["setsid"] + helper, stdin=subprocess.DEVNULL, stdout=screen,
                             stderr=subprocess.PIPE, env=env, timeout=120, check=False)
    lines = read(report).decode().splitlines() if os.path.exists(report) else []
    return run.returncode, lines, drive, run.stderr.decode(errors="replace")


def run_in_terminal(helper, workdir):
    """Runs in a pseudo-terminal of 80 x 25 and answers Enter and eight keys."""
    drive = tempfile.mkdtemp(dir=workdir)
    report = os.path.join(drive, "heap-report")
    env = runner.environment(drive, PROGONKA_HEAP_REPORT=report, TERM="xterm")
    child = pexpect.spawn(helper[0], helper[1:], env=env, dimensions=(25, 80), timeout=60)
    status = tc.answer_whole_run(child)
    lines = read(report).decode().splitlines() if os.path.exists(report) else []
    return status, lines, drive


def no_allocation(s):
    path = s.helper_path("heap_counting_run")
    helper = s.command(path)
    workdir = s.workdir
    code, lines, drive, stderr = run_without_terminal(helper, workdir)
    if code == runner.SKIPPED:
        raise runner.Skip(stderr.strip())
    check(code == 0, "run without a terminal ends with exit code 0 (got %s)" % code)
    check(lines == [], "run without a terminal allocates nothing")
    if lines:
        print(explain(s, path, lines))
    check_result_file(drive, "run without a terminal")

    code, probe, _, _ = run_without_terminal(helper, workdir, probe=True)
    check(code == 0, "probe run ends with exit code 0 (got %s)" % code)
    check(probe[:2] == ["heap: malloc 16 bytes, before the program's start"] + probe[1:2] and
          probe[1].startswith("heap: malloc 24 bytes, called from 0x") and
          len(probe) == len(lines) + 2,
          "the probe's allocations before the start and in main are reported, and only"
          " they are added")

    code, lines, drive = run_in_terminal(helper, workdir)
    check(code == 0, "run in a terminal ends with exit code 0 (got %s)" % code)
    check(lines == [], "run in a terminal allocates nothing, its terminfo entry read")
    if lines:
        print(explain(s, path, lines))
    check_result_file(drive, "run in a terminal")


if __name__ == "__main__":
    sys.exit(runner.main([no_allocation]))
