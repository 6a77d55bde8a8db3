"""Ctrl-C while the program's output waits for a reader that never reads.

Standard output is a pipe that is already full and that nobody reads, so the
program's first write to it waits. Without a terminal (setsid, input from
/dev/null) the console writes there: SIGINT must end the run at once with
exit code 255, the previous result file as it was and nothing left beside
it. At a terminal (a pseudo-terminal) with the drive missing, the run-time
error report is what waits on that pipe: Ctrl-C typed then must end the run
with the report's exit code, 3, and the terminal's modes as they were."""

import fcntl
import os
import signal
import subprocess
import sys
import tempfile
import time

import pexpect

import runner
import tmux_console as tc
from runner import check, equal

PREVIOUS = b"previous good result\r\n"
F_SETPIPE_SZ = 1031



def fill(writing):
    """Fills the pipe (or FIFO) behind `writing`, cut to one page, to the brim."""
    fcntl.fcntl(writing, F_SETPIPE_SZ, 4096)
    os.set_blocking(writing, False)
    try:
        while True:
            os.write(writing, b"x" * 4096)
    except BlockingIOError:
        pass
    os.set_blocking(writing, True)


def full_pipe():
    """A pipe whose buffer is full: (read end, write end)."""
    reading, writing = os.pipe()
    fill(writing)
    return reading, writing


def waits_in_a_write(pid, timeout=10.0):
    """Whether the process sleeps for a while (in its write to the pipe)."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            with open("/proc/%d/wchan" % pid) as f:
                if "pipe" in f.read():
                    return True
        except OSError:
            return False
        time.sleep(0.05)
    return False


def without_terminal(s):
    program, workdir = s.program, s.workdir
    drive = tempfile.mkdtemp(dir=workdir)
    result = os.path.join(drive, "result.txt")
    with open(result, "wb") as f:
        f.write(PREVIOUS)
    reading, writing = full_pipe()
    child = subprocess.Popen(["setsid", "-w"] + program, stdin=subprocess.DEVNULL, stdout=writing,
                             stderr=subprocess.DEVNULL, env=runner.environment(drive))
    os.close(writing)
    try:
        time.sleep(0.2)
        # setsid forks only when it leads a process group; otherwise it is the program.
        children = open("/proc/%d/task/%d/children" % (child.pid, child.pid)).read().split()
        pid = int(children[0]) if children else child.pid
        check(waits_in_a_write(pid), "no terminal: the program waits in its write to the full pipe")
        os.kill(pid, signal.SIGINT)
        try:
            code = child.wait(timeout=5)
        except subprocess.TimeoutExpired:
            code = None
        check(code is not None, "no terminal: SIGINT ends the run while its write waits")
        equal(code, 255, "no terminal: exit code 255")
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        os.close(reading)
    equal(tc.read_bytes(result), PREVIOUS, "no terminal: the previous result file as it was")
    equal(sorted(os.listdir(drive)), ["result.txt"], "no terminal: nothing left beside it")


def report_at_terminal(s):
    program, workdir = s.program, s.workdir
    drive = os.path.join(tempfile.mkdtemp(dir=workdir), "missing")
    state = tempfile.mkdtemp(dir=workdir)
    fifo = os.path.join(state, "output")
    os.mkfifo(fifo)
    reading = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    writing = os.open(fifo, os.O_WRONLY)
    fill(writing)
    before, after, status = (os.path.join(state, n) for n in ("before", "after", "status"))
    # The shell ignores the Ctrl-C, which the program takes at its terminal all the same.
    script = 'trap "" INT; stty -g >"$2"; "$0" >"$1"; echo $? >"$4"; stty -g >"$3"'
    child = pexpect.spawn("sh", ["-c", script] + program + [fifo, before, after, status],
                          env=runner.environment(drive), timeout=30)
    try:
        child.send(b"\r")  # typed ahead: ends the pause after the check
        child.expect(tc.OUTPUT_HEADING.encode("utf-8"))
        time.sleep(0.2)
        children = open("/proc/%d/task/%d/children" % (child.pid, child.pid)).read().split()
        pid = int(children[0]) if children else None
        check(pid is not None and waits_in_a_write(pid),
              "at a terminal: the report waits in its write to the full pipe")
        child.sendintr()
        ended = child.expect([pexpect.EOF, pexpect.TIMEOUT], timeout=5) == 0
        check(ended, "at a terminal: Ctrl-C ends the run while the report waits")
    finally:
        child.close(force=True)
        os.close(writing)
        os.close(reading)
    code = tc.read_bytes(status).strip() if os.path.exists(status) else None
    equal(code, b"3", "at a terminal: the report's exit code, 3")
    equal(tc.read_bytes(after), tc.read_bytes(before), "at a terminal: the terminal's modes as found")


if __name__ == "__main__":
    sys.exit(runner.main([without_terminal, report_at_terminal]))
