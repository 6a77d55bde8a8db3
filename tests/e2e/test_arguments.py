"""The command line, as GNU programs take it.

--help and -h print the usage on standard output (ending in the manual's
name on the program's platform), --version prints "progonka <version>" (the
version the build and the manual page give) and the copyright line of
LICENSE, the licence and the lack of warranty, as GNU programs do, both
with exit code 0; any other argument gives one line on standard error that
names --help, and exit code 2. Options act in their order wherever they stand;
a word that is not an option is refused only when no option has answered;
"--" alone is no argument. None of these answers starts the console or
touches a file: run without a terminal they leave the result file and the
working directory as they were, and in a pseudo-terminal they show their
text alone (no control sequence, no wait) and leave the terminal's modes as
they were. Standard output that cannot be written gives exit code 1."""

import os
import re
import subprocess
import sys
import tempfile
import termios

import pexpect

import runner
import tmux_console as tc
from runner import check, equal

PREVIOUS = b"an older result\r\n"


def build_version():
    with open(os.path.join(tc.SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"project\(progonka VERSION ([0-9.]+)", f.read())
    return found.group(1) if found else None


def license_copyright():
    """The years and holders of LICENSE's copyright line."""
    with open(os.path.join(tc.SOURCE_DIR, "LICENSE"), encoding="utf-8") as f:
        found = re.search(r"^Copyright \(c\) (.+)$", f.read(), re.M)
    return found.group(1) if found else None


def manual_version():
    with open(os.path.join(tc.SOURCE_DIR, "man", "progonka.1"), encoding="utf-8") as f:
        found = re.search(r'^\.TH PROGONKA 1 \S+ "progonka ([0-9.]+)"', f.read(), re.M)
    return found.group(1) if found else None


USAGE = "usage"
VERSION = "version"

# arguments, what answers: USAGE, VERSION, or the word the line on standard
# error quotes (exit code 2).
CASES = [
    (["--help"], USAGE),
    (["-h"], USAGE),
    (["--version"], VERSION),
    (["--version", "--help"], VERSION),
    (["--help", "--version"], USAGE),
    (["x", "--help"], USAGE),
    (["--help", "--no-such"], USAGE),
    (["--no-such", "--help"], "--no-such"),
    (["--no-such"], "--no-such"),
    (["-x"], "-x"),
    (["-hx"], "-hx"),
    (["--HELP"], "--HELP"),
    (["--vers"], "--vers"),
    (["--help=yes"], "--help=yes"),
    (["-"], "-"),
    (["x"], "x"),
    ([""], ""),
    (["x", "y"], "x"),
    (["--", "--help"], "--help"),
    (["line\nbreak\x1b[2J"], "line?break?[2J"),
]


def run_detached(command, drive, cwd, stdout=subprocess.PIPE):
    env = runner.environment(drive)
    return subprocess.run(["setsid", "-w"] + command, stdin=subprocess.DEVNULL, stdout=stdout,
                          stderr=subprocess.PIPE, env=env, cwd=cwd, timeout=60, check=False)


def fresh_directories(workdir):
    """A drive with a result file of an earlier run, and an empty working
    directory."""
    drive = tempfile.mkdtemp(prefix="drive-", dir=workdir)
    with open(os.path.join(drive, "result.txt"), "wb") as f:
        f.write(PREVIOUS)
    return drive, tempfile.mkdtemp(prefix="cwd-", dir=workdir)


def check_untouched(drive, cwd, label):
    equal(sorted(os.listdir(drive)), ["result.txt"], label + ": nothing new beside the result file")
    equal(tc.read_bytes(os.path.join(drive, "result.txt")), PREVIOUS,
          label + ": the earlier result file is untouched")
    equal(os.listdir(cwd), [], label + ": nothing in the working directory")


def check_version_text(text, version):
    lines = text.decode("utf-8", "replace").split("\n")
    equal(lines[0], "progonka %s" % version, "--version: the first line names the version")
    equal(lines[1:2], ["Copyright (C) %s." % license_copyright()],
          "--version: the second line is LICENSE's copyright")
    check(any(line.startswith("License: MIT") and "<https://spdx.org/licenses/MIT.html>" in line
              for line in lines), "--version: a line names the MIT licence and its text")
    check(text.endswith(b"There is NO WARRANTY, to the extent permitted by law.\n"),
          "--version: ends with the lack of warranty")
    check(all(len(line) <= 79 for line in lines), "--version: the lines fit 79 columns")


def check_usage(s, usage):
    lines = usage.decode("ascii", "replace").split("\n")
    check(lines[0] == "Usage: progonka [OPTION]", "the usage begins 'Usage: progonka [OPTION]'")
    for option in ("-h, --help", "--version"):
        check(any(line.lstrip().startswith(option) for line in lines),
              "the usage has a line for %s" % option)
    check(usage.endswith(b"\n") and not usage.endswith(b"\n\n"), "the usage ends with one newline")
    check(all(len(line) <= 79 for line in lines), "the usage's lines fit 79 columns")
    manual = "progonka.txt" if s.under_wine else "progonka(1)"
    check(len(lines) > 1 and manual in lines[-2],
          "the usage's last line names the manual %s: %r" % (manual, lines[-2:]))


def expected_output(answer, usage, version_text):
    """(exit code, standard output, standard error pattern) for an answer."""
    if answer == USAGE:
        return 0, usage, None
    if answer == VERSION:
        return 0, version_text, None
    quoted = re.escape(("'%s'" % answer).encode())
    return 2, b"", re.compile(rb"progonka: [^\n']+ " + quoted + rb"[^\n]*'progonka --help'[^\n]*\n")


def check_detached(s, workdir, usage, version_text):
    for arguments, answer in CASES:
        label = "%r" % arguments
        drive, cwd = fresh_directories(workdir)
        run = run_detached(s.command(s.args.program, *arguments), drive, cwd)
        code, out, err = expected_output(answer, usage, version_text)
        equal(run.returncode, code, label + ": exit code %d" % code)
        equal(run.stdout, out, label + ": standard output")
        if err is None:
            equal(run.stderr, b"", label + ": nothing on standard error")
        else:
            check(err.fullmatch(run.stderr) is not None,
                  "%s: one line on standard error quoting the argument and naming --help,"
                  " got %r" % (label, run.stderr))
        check_untouched(drive, cwd, label)


def check_in_terminal(s, workdir, usage, version_text):
    """In a pseudo-terminal the console would clear the screen and wait."""
    for arguments, answer in [(["--help"], USAGE), (["--version"], VERSION),
                              (["--no-such"], "--no-such")]:
        label = "at a terminal, %r" % arguments
        drive, cwd = fresh_directories(workdir)
        command = s.command(s.args.program, *arguments)
        env = runner.environment(drive)
        child = pexpect.spawn(command[0], command[1:], env=env, cwd=cwd, timeout=30)
        modes_before = termios.tcgetattr(child.child_fd)
        try:
            child.expect(pexpect.EOF)
            ended = True
        except pexpect.TIMEOUT:
            ended = False
        shown = child.before or b""
        try:
            modes_after = termios.tcgetattr(child.child_fd)
        except termios.error:
            modes_after = None
        child.close(force=True)
        check(ended, label + ": ends without waiting for a key")
        code, out, err = expected_output(answer, usage, version_text)
        equal(child.exitstatus, code, label + ": exit code %d" % code)
        text = shown.replace(b"\r\n", b"\n")
        if s.under_wine:
            pass  # wine's console adds its own sequences around the text
        elif err is None:
            equal(text, out, label + ": the terminal shows the text alone")
        else:
            check(err.fullmatch(text) is not None, label + ": the terminal shows the one line,"
                  " got %r" % shown)
        if not s.under_wine:
            check(b"\x1b" not in shown, label + ": no control sequence")
        if modes_after is not None:
            equal(modes_after, modes_before, label + ": the terminal's modes are as before")
        check_untouched(drive, cwd, label)


def check_write_error(s, workdir):
    drive, cwd = fresh_directories(workdir)
    with open("/dev/full", "wb") as full:
        run = run_detached(s.command(s.args.program, "--help"), drive, cwd,
                           stdout=full)
    equal(run.returncode, 1, "--help into a full device: exit code 1")
    check(re.fullmatch(rb"progonka: [^\n]*\n", run.stderr) is not None,
          "--help into a full device: one line on standard error, got %r" % run.stderr)


def check_runs(s, workdir):
    """No argument, or only "--": the whole run, its result file replacing the
    earlier one."""
    for arguments in ([], ["--"]):
        label = "%r" % arguments
        drive, cwd = fresh_directories(workdir)
        run = run_detached(s.command(s.args.program, *arguments), drive, cwd)
        equal(run.returncode, 0, label + ": the run completes with exit code 0")
        equal(run.stderr, b"", label + ": nothing on standard error")
        check(run.stdout.startswith("Метод прогонки (Korvalen)\r\n".encode()),
              label + ": the console text begins with the title")
        equal(tc.read_bytes(os.path.join(drive, "result.txt")), tc.fixture_bytes(),
              label + ": the result file is the 750-byte table")


def every_answer(s):
    version = build_version()
    check(version is not None, "the build names its version")
    equal(manual_version(), version, "the manual page names the build's version")
    drive, cwd = fresh_directories(s.workdir)
    run = run_detached(s.command(s.args.program, "--help"), drive, cwd)
    usage = run.stdout
    check_usage(s, usage)
    run = run_detached(s.command(s.args.program, "--version"), drive, cwd)
    version_text = run.stdout
    check_version_text(version_text, version)
    check_detached(s, s.workdir, usage, version_text)
    check_in_terminal(s, s.workdir, usage, version_text)
    check_write_error(s, s.workdir)
    check_runs(s, s.workdir)


if __name__ == "__main__":
    sys.exit(runner.main([every_answer]))
