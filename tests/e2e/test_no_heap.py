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

import tmux_console as tc

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURE = os.path.join(SOURCE_DIR, "tests", "data", "result.txt")
SKIPPED = 77

CHECKS = tc.Checks()
check = CHECKS.check


def environment(drive, report, probe=False):
    env = dict(os.environ, LANG="C.UTF-8", PROGONKA_DRIVE_D=drive, PROGONKA_HEAP_REPORT=report)
    env.pop("PROGONKA_HEAP_PROBE", None)
    if probe:
        env["PROGONKA_HEAP_PROBE"] = "1"
    env.pop("LC_ALL", None)
    env.pop("LC_CTYPE", None)
    return env


def explain(args, helper, lines):
    """The report's lines with their program frames resolved to source lines
    (helper: the program file)."""
    shown = []
    for line in lines[:3]:
        shown.append(line)
        offsets = [word for word in line.split() if word.startswith("0x")]
        if offsets and shutil.which(args.addr2line):
            run = subprocess.run([args.addr2line, "-fCpe", helper] + offsets, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, check=False)
            shown.extend("    at " + frame for frame in run.stdout.decode().splitlines())
    if len(lines) > 3:
        shown.append("... %d allocations in all" % len(lines))
    return "\n".join(shown)


read = tc.read_bytes


def check_result_file(drive, label):
    path = os.path.join(drive, "result.txt")
    data = read(path) if os.path.exists(path) else b""
    if os.path.exists(FIXTURE):
        check(data == read(FIXTURE), label + ": the result file is the expected one")
    else:
        check(len(data) == 750, label + ": the result file has 750 bytes")


def run_without_terminal(helper, workdir, probe=False):
    """Runs (helper: a command line) in a new session (no controlling
    terminal), input at end of file; with the helper's probe allocations
    when `probe`."""
    drive = tempfile.mkdtemp(dir=workdir)
    report = os.path.join(drive, "heap-report")
    with open(os.path.join(drive, "screen"), "wb") as screen:
        run = subprocess.run(["setsid"] + helper, stdin=subprocess.DEVNULL, stdout=screen,
                             stderr=subprocess.PIPE, env=environment(drive, report, probe),
                             timeout=120, check=False)
    lines = read(report).decode().splitlines() if os.path.exists(report) else []
    return run.returncode, lines, drive, run.stderr.decode(errors="replace")


def run_in_terminal(helper, workdir):
    """Runs in a pseudo-terminal of 80 x 25 and answers Enter and eight keys."""
    drive = tempfile.mkdtemp(dir=workdir)
    report = os.path.join(drive, "heap-report")
    env = dict(environment(drive, report), TERM="xterm")
    child = pexpect.spawn(helper[0], helper[1:], env=env, dimensions=(25, 80), timeout=60)
    status = tc.answer_whole_run(child)
    lines = read(report).decode().splitlines() if os.path.exists(report) else []
    return status, lines, drive


def main():
    args = tc.script_options().parse_args()
    path = os.path.join(args.bindir, "helpers", "heap_counting_run")
    helper = tc.program_command(args, path)

    with tempfile.TemporaryDirectory(prefix="progonka-heap-") as workdir:
        code, lines, drive, stderr = run_without_terminal(helper, workdir)
        if code == SKIPPED:
            print("skip: " + stderr.strip())
            return 0
        check(code == 0, "run without a terminal ends with exit code 0 (got %s)" % code)
        check(lines == [], "run without a terminal allocates nothing")
        if lines:
            print(explain(args, path, lines))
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
            print(explain(args, path, lines))
        check_result_file(drive, "run in a terminal")

    return CHECKS.summary()


if __name__ == "__main__":
    sys.exit(main())
