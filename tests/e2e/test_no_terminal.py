"""progonka without a controlling terminal (setsid, standard input from
/dev/null), as from cron or a CI job.

The console falls back to standard output and input: the end of the input
satisfies both the Enter wait (echoing its line end) and every key wait, so
the run completes with exit code 0 and the full result file. Control
sequences (the screen clearing) are sent only when standard output is a
terminal: none into a file or a pipe, the clearing at its two places into a
terminal that is not the controlling one. The text is UTF-8 under a UTF-8
locale."""

import os
import re
import subprocess
import sys
import tty

import runner
import tmux_console as tc
from runner import check, equal

TITLE = "Метод прогонки (Korvalen)"
CSI = re.compile(rb"\x1b\[[0-9;?]*[@-~]")


def expected_parts():
    """The console text before the first clearing, between the two, after
    the second, each line ended by CR LF."""
    def lines(texts):
        return "".join(text + "\r\n" for text in texts).encode("utf-8")
    # The Enter wait at the end of the input echoes an empty line.
    return [lines([TITLE]), lines(tc.PAUSE_SCREEN + [""]),
            lines([tc.OUTPUT_HEADING] + tc.listing_lines())]


def run_detached(program, drive, stdout):
    # TERM names the terminal for the case of output into one.
    env = runner.environment(drive, TERM="xterm")
    return subprocess.Popen(["setsid", "-w"] + program, stdin=subprocess.DEVNULL, stdout=stdout,
                            stderr=subprocess.PIPE, env=env)


def read_all(fd):
    data = b""
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # EIO once the last writer has closed the terminal
            return data
        if not chunk:
            return data
        data += chunk


def captured(program, drive, kind, workdir):
    """Runs the program (a command line) with standard output into kind (file, pipe,
    terminal); returns (exit code, standard output, standard error)."""
    if kind == "pipe":
        child = run_detached(program, drive, subprocess.PIPE)
        out, err = child.communicate(timeout=60)
        return child.returncode, out, err
    if kind == "file":
        path = os.path.join(workdir, "stdout-" + os.path.basename(drive))
        with open(path, "wb") as f:
            child = run_detached(program, drive, f)
            _, err = child.communicate(timeout=60)
        return child.returncode, tc.read_bytes(path), err
    master, slave = os.openpty()
    tty.setraw(slave)  # the bytes as the program sent them, no CR added
    child = run_detached(program, drive, slave)
    os.close(slave)
    out = read_all(master)
    os.close(master)
    _, err = child.communicate(timeout=60)
    return child.returncode, out, err


def standard_output(s):
    program, workdir = s.program, s.workdir
    parts = expected_parts()
    for kind, previous in [("file", None), ("pipe", b"an older result\r\n"),
                           ("terminal", None)]:
        drive = os.path.join(workdir, "drive-" + kind)
        os.mkdir(drive)
        if previous is not None:
            with open(os.path.join(drive, "result.txt"), "wb") as f:
                f.write(previous)
        code, out, err = captured(program, drive, kind, workdir)
        equal(code, 0, "standard output a %s: exit code 0" % kind)
        equal(err, b"", "standard output a %s: nothing on standard error" % kind)
        result = os.path.join(drive, "result.txt")
        equal(tc.read_bytes(result) if os.path.exists(result) else None,
              tc.fixture_bytes(),
              "standard output a %s: the result file is the 750-byte table%s"
              % (kind, ", the older one replaced" if previous else ""))
        equal(os.listdir(drive), ["result.txt"],
              "standard output a %s: no temporary file left" % kind)
        if kind == "terminal" and s.under_wine:
            pass  # wine's console adds its own sequences; see test_wine_console
        elif kind == "terminal":
            pieces = CSI.split(out)
            sequences = CSI.findall(out)
            texts = [piece for piece in pieces if piece]
            equal(texts, parts,
                  "into a terminal: the console text, in three parts around the"
                  " two clearings")
            check(len(pieces) > 2 and pieces[0] == parts[0]
                  and b"\x1b[2J" in b"".join(sequences),
                  "into a terminal: the screen is erased (ED 2) after the title,"
                  " got %r" % sequences)
        else:
            equal(out, b"".join(parts),
                  "standard output a %s: the console text, with no control"
                  " sequences" % kind)


if __name__ == "__main__":
    sys.exit(runner.main([standard_output]))
