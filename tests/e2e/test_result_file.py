"""The result file and the run-time stop, seen from outside.

tests/helpers/result_create_check creates "D:\\result.txt" and checks the
create. With the drive mapped to a missing directory (or a directory in the
way) it must print exactly "Runtime error NNN at SSSS:OOOO." CR LF, end with
code NNN, give the same place on every run, and that place, less one, must
resolve with addr2line to the line of the failing check.

tests/helpers/result_interrupted writes part of the result file and waits for
a key in a pseudo-terminal. A key lets it finish; Ctrl-C (exit 255, "^C") or
SIGTERM at the wait must leave the previous file untouched and no temporary
file behind.

The program itself, in a pseudo-terminal: with the drive missing it stops at
the create with run-time error 3; Ctrl-C at the first listing pause leaves
the previous file untouched; a complete run replaces it with 750 bytes."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios

import pexpect

import runner
import tmux_console as tc
from runner import check

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PREVIOUS = b"previous good result\r\n"
REPORT = re.compile(rb"Runtime error (\d{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\.\r\n")



read = tc.read_bytes


def fresh_drive(workdir, previous=True):
    drive = tempfile.mkdtemp(dir=workdir)
    if previous:
        with open(os.path.join(drive, "result.txt"), "wb") as f:
            f.write(PREVIOUS)
    return drive


def run_plain(helper, drive):
    """Without a controlling terminal, no input (helper: a command line)."""
    run = subprocess.run(["setsid", "-w"] + helper, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         env=runner.environment(drive), timeout=60, check=False)
    return run.returncode, run.stdout


def line_of(path, marker):
    with open(path, encoding="utf-8") as f:
        for number, text in enumerate(f, 1):
            if marker in text:
                return number
    return None


def check_reports(s, helper, workdir):
    source = os.path.join(SOURCE_DIR, "tests", "helpers", "result_create_check.cpp")
    places = set()
    for label, code, prepare in [
        ("missing directory", 3, lambda d: os.path.join(d, "missing")),
        ("missing directory, again", 3, lambda d: os.path.join(d, "missing")),
        ("a directory in the way", 5, lambda d: os.mkdir(os.path.join(d, "result.txt")) or d),
    ]:
        base = fresh_drive(workdir, previous=False)
        drive = prepare(base)
        rc, out = run_plain(s.command(helper), drive)
        match = REPORT.fullmatch(out)
        check(match is not None, "%s: the report is exactly one line, got %r" % (label, out))
        check(rc == code, "%s: exit code %d, got %d" % (label, code, rc))
        if match is None:
            continue
        check(int(match.group(1)) == code, "%s: the report names error %03d" % (label, code))
        places.add(match.group(2) + match.group(3))
        check(os.listdir(base) == ([] if code == 3 else ["result.txt"]),
              "%s: nothing created, found %r" % (label, os.listdir(base)))
    check(len(places) == 1, "the same check reports the same place every run: %r" % places)

    # The place is read in the program file itself, not in whatever starts it.
    addr2line = shutil.which(s.args.addr2line)
    check(addr2line is not None, "%s is installed" % s.args.addr2line)
    if places and addr2line:
        place = int(places.pop(), 16)
        lookup = subprocess.run([addr2line, "-fCe", helper, "%#x" % (place - 1)],
                                capture_output=True, text=True, check=False).stdout.split("\n")
        expected_line = line_of(source, "the failing check")
        check(len(lookup) >= 2 and lookup[0] == "main", "addr2line names main, got %r" % lookup)
        check(len(lookup) >= 2 and lookup[1].endswith("result_create_check.cpp:%d" % expected_line),
              "addr2line on place-1 gives the line of the failing check (%d), got %r"
              % (expected_line, lookup))

    drive = fresh_drive(workdir)
    rc, out = run_plain(s.command(helper), drive)
    check(rc == 0 and out == b"", "a good create: exit 0 and no report, got %d %r" % (rc, out))
    check(read(os.path.join(drive, "result.txt")) == b"created\r\n", "the file was replaced")
    check(os.listdir(drive) == ["result.txt"], "no temporary file left: %r" % os.listdir(drive))


def spawn_waiting(helper, drive):
    child = pexpect.spawn(helper[0], helper[1:], env=runner.environment(drive), timeout=30)
    child.expect(b"waiting\r\n")
    return child


def check_untouched(drive, label):
    check(read(os.path.join(drive, "result.txt")) == PREVIOUS,
          label + ": the previous result file is untouched")
    names = os.listdir(drive)
    check(names == ["result.txt"], label + ": no temporary file left, found %r" % names)


def check_interruptions(s, helper, workdir):
    helper = s.command(helper)
    drive = fresh_drive(workdir)
    child = spawn_waiting(helper, drive)
    child.send(b" ")
    child.expect(b"closed\r\n")
    child.expect(pexpect.EOF)
    child.close()
    check(child.exitstatus == 0, "a key: exit 0, got %r" % child.exitstatus)
    expected = b"partial result line\r\n" * 20 + b"last line\r\n"
    check(read(os.path.join(drive, "result.txt")) == expected, "a key: the file is complete")
    check(os.listdir(drive) == ["result.txt"], "a key: no temporary file left")

    drive = fresh_drive(workdir)
    child = spawn_waiting(helper, drive)
    check(os.path.getsize(os.path.join(drive, "result.txt")) == len(PREVIOUS),
          "at the wait the previous file is still in place")
    child.sendintr()
    child.expect(pexpect.EOF)
    child.close()
    check(b"^C" in child.before, "Ctrl-C: ^C is shown, got %r" % child.before)
    check(child.exitstatus == 255, "Ctrl-C: exit 255, got %r" % child.exitstatus)
    check_untouched(drive, "Ctrl-C")

    drive = fresh_drive(workdir)
    child = spawn_waiting(helper, drive)
    modes_before = termios.tcgetattr(child.child_fd)
    child.kill(signal.SIGTERM)
    child.expect(pexpect.EOF)
    try:
        modes_after = termios.tcgetattr(child.child_fd)
    except termios.error:
        modes_after = None
    child.close()
    check(child.signalstatus == signal.SIGTERM,
          "SIGTERM: ended by the signal, got status %r/%r" % (child.exitstatus, child.signalstatus))
    check_untouched(drive, "SIGTERM")
    if modes_after is not None:
        lflag = modes_after[3]
        check(lflag & termios.ICANON and lflag & termios.ECHO,
              "SIGTERM: the terminal is back in line mode with echo")
        check(modes_before[3] != lflag, "SIGTERM: the wait itself was in raw mode")


def spawn_program(program, drive):
    child = pexpect.spawn(program[0], program[1:], env=runner.environment(drive), timeout=60)
    child.send(b"\r")  # typed ahead: ends the pause after the check
    return child


def check_program(s, workdir):
    program = s.command(s.args.program)
    drive = fresh_drive(workdir)
    child = spawn_program(program, os.path.join(drive, "missing"))
    child.expect(pexpect.EOF)
    child.close()
    check(REPORT.search(child.before.replace(b"\r\r\n", b"\r\n")) is not None
          and b"Runtime error 003 at " in child.before,
          "program, missing directory: the report of error 3")
    check(child.exitstatus == 3, "program, missing directory: exit 3, got %r" % child.exitstatus)

    drive = fresh_drive(workdir)
    child = spawn_program(program, drive)
    for _ in range(23):
        child.expect(b"->")
    child.expect(b"\r\n")
    child.sendintr()
    child.expect(pexpect.EOF)
    child.close()
    check(child.exitstatus == 255, "program, Ctrl-C in the listing: exit 255, got %r"
          % child.exitstatus)
    check_untouched(drive, "program, Ctrl-C in the listing")

    drive = fresh_drive(workdir)
    child = spawn_program(program, drive)
    child.send(b" " * 8)
    child.expect(pexpect.EOF)
    child.close()
    check(child.exitstatus == 0, "program, complete run: exit 0, got %r" % child.exitstatus)
    data = read(os.path.join(drive, "result.txt"))
    check(len(data) == 750 and data.count(b"\r\n") == 30,
          "program, complete run: the result file has 30 lines, 750 bytes")
    check(os.listdir(drive) == ["result.txt"], "program, complete run: no temporary file left")


def reports(s):
    check_reports(s, s.helper_path("result_create_check"), s.workdir)


def interruptions(s):
    check_interruptions(s, s.helper_path("result_interrupted"), s.workdir)


def program(s):
    check_program(s, s.workdir)


if __name__ == "__main__":
    sys.exit(runner.main([reports, interruptions, program]))
