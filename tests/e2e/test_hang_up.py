"""The terminal hangs up under progonka: its pseudo-terminal's other side is
closed at the Enter pause and at the first key pause (the result file is
open then).

Whether SIGHUP reaches the program (started plainly), is ignored (under
nohup) or is kept from it by a parent that traps it, the run ends as SIGHUP
ends it: the process dies by SIGHUP, no result file is written, a previous
one is left as it was, and no temporary file stays. No wait is met by the
end of the input."""

import fcntl
import os
import select
import signal
import subprocess
import sys
import termios
import time

import runner
import tmux_console as tc
from runner import check, equal

PREVIOUS = b"an earlier result\r\n"

STARTS = [
    ("SIGHUP delivered", lambda program: [program]),
    ("under nohup", lambda program: ["nohup", program]),
    ("HUP trapped by the parent", lambda program: ["bash", "-c", "trap '' HUP; exec \"$0\"",
                                                   program]),
]


def become_controlled():
    # The new session's controlling terminal is the pseudo-terminal on fd 0.
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def read_until(master, marker, timeout=20.0):
    """What the terminal shows until `marker`. While no process holds the
    terminal open (nohup reopening its standard streams) a read fails: that
    is waited out."""
    shown = b""
    deadline = time.monotonic() + timeout
    while marker not in shown and time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                shown += os.read(master, 4096)
            except OSError:
                time.sleep(0.05)
    return shown


def hang_up(s):
    program, workdir = s.args.program, s.workdir
    for label, command in STARTS:
        for pause in ("Enter pause", "key pause"):
            name = "%s, at the %s" % (label, pause)
            drive = os.path.join(workdir, "%s-%s" % (label.replace(" ", "-"), pause[0]))
            os.mkdir(drive)
            with open(os.path.join(drive, "result.txt"), "wb") as f:
                f.write(PREVIOUS)
            master, slave = os.openpty()
            env = runner.environment(drive, TERM="xterm")
            child = subprocess.Popen(command(os.path.abspath(program)), stdin=slave, stdout=slave, stderr=slave,
                                     cwd=drive, env=env, start_new_session=True,
                                     preexec_fn=become_controlled)
            os.close(slave)
            shown = read_until(master, tc.CHECK_VALUE.encode() + b"\r\n" +
                               tc.CHECK_VALUE.encode())
            check(tc.CHECK_VALUE.encode() in shown,
                  name + ": the Enter pause is reached (got %r)" % shown[-80:])
            if pause == "key pause":
                os.write(master, b"\r")
                shown = read_until(master, b"x23->")
                check(b"x23->" in shown, name + ": the first key pause is reached")
            os.close(master)
            try:
                code = child.wait(timeout=20)
            except subprocess.TimeoutExpired:
                child.kill()
                code = child.wait()
                check(False, name + ": the program ends once the terminal is gone")
            equal(code, -signal.SIGHUP, name + ": the process ends by SIGHUP")
            entries = sorted(entry for entry in os.listdir(drive) if entry != "nohup.out")
            equal(entries, ["result.txt"], name + ": no temporary file left")
            equal(tc.read_bytes(os.path.join(drive, "result.txt")), PREVIOUS,
                  name + ": the previous result file is untouched")
            os.unlink(os.path.join(drive, "result.txt"))


if __name__ == "__main__":
    sys.exit(runner.main([hang_up]))
