"""The Windows build at a console, under wine, in a tmux pane of 80 x 25.

wine's console shows the program's screen buffer in the terminal through
sequences of its own, so the screen is compared as tmux shows it (captures),
not byte for byte. Each scenario runs progonka.exe as a user would:
  - a whole run: the screen at the Enter pause, the listing up to line 23,
    F1, Up and Left each satisfying two key waits, a letter and Enter the
    last two; exit code 0; the result file, written through the real path D:\\result.txt
    (the prefix's drive D:, its drive_d directory), byte-identical to
    tests/data/result.txt;
  - Ctrl-C at the Enter pause and at the first listing wait: "^C" on the
    screen, exit code 255, the older result file intact and no temporary file
    left;
  - SIGKILL to the process at a listing wait: the older result file intact
    (untouched meanwhile); without one, the file the create made (marked for
    deletion) gone with the process;
  - a drive whose directory is missing (PROGONKA_DRIVE_D still honoured):
    the report of run-time error 003 and exit code 3, at once after Enter,
    its place (an offset from the image's start) resolved by the build's
    addr2line to the check after the create;
  - a directory in the way of the result file: 005 and exit code 5;
  - a drive that the prefix does not have: 003 and exit code 3, as for a
    missing directory (never 002, the code of a wrong argument);
  - no console, keys through a pipe: escape sequences decoded, each key
    meeting two waits, a lone Esc taken after the short wait for the rest of
    a sequence."""

import os
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import time

import runner
import tmux_console as tc
from runner import check, equal


def wine_prefix(s):
    for word in shlex.split(s.args.emulator):
        if word.startswith("WINEPREFIX="):
            return word[len("WINEPREFIX="):]
    return os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))


def wrapper(s, workdir, pid_file=None):
    """A script that runs the build's program under the emulator, for the pane;
    with pid_file, it writes there the process id that the program keeps
    (wine and the program replace the script in the same process)."""
    path = os.path.join(workdir, "progonka-under-wine" + ("-pid" if pid_file else ""))
    with open(path, "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\n")
        if pid_file:
            f.write("echo $$ >%s\n" % shlex.quote(pid_file))
        f.write("exec %s\n" % " ".join(
            shlex.quote(word) for word in s.command(s.args.program)))
    os.chmod(path, 0o755)
    return path


class DriveD:
    """The prefix's drive D:, a directory emptied for each scenario. The link
    dosdevices/d: is made once (tools/wine_prefix.sh makes it with the
    prefix) and never changed while tests run: wine programs starting side
    by side read the prefix's drives."""

    def __init__(self, prefix, workdir):
        link = os.path.join(prefix, "dosdevices", "d:")
        if not os.path.islink(link):
            os.makedirs(os.path.join(prefix, "drive_d"), exist_ok=True)
            os.symlink("../drive_d", link)
        self.path = os.path.realpath(link)
        self.clear()

    def clear(self):
        for name in os.listdir(self.path):
            full = os.path.join(self.path, name)
            if os.path.isdir(full) and not os.path.islink(full):
                shutil.rmtree(full)
            else:
                os.remove(full)


def image_base(program):
    """The preferred load address in the program's PE header (PE32+)."""
    with open(program, "rb") as f:
        data = f.read(4096)
    header = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<Q", data, header + 24 + 24)[0]


def resolve(s, address):
    """The routine and the file:line of a code address, by the build's addr2line."""
    out = subprocess.run([s.args.addr2line, "-fCie", s.args.program, "%#x" % address],
                         capture_output=True, text=True, check=False).stdout.split("\n")
    return (out + ["", ""])[:2]


def entries(directory):
    return sorted(os.listdir(directory))


def reach_pause(run, label):
    return check(run.wait_for_rows(tc.PAUSE_SCREEN, timeout=30),
                 label + ": the screen at the Enter pause")


def whole_run(s, program, workdir, prefix):
    label = "whole run"
    d = DriveD(prefix, workdir)
    drive = d.path
    run = tc.Run(program, workdir, None)
    try:
        if not reach_pause(run, label):
            print(run.screen())
            return
        run.keys("Enter")
        listing = tc.listing_lines()
        check(run.wait_for_rows([tc.OUTPUT_HEADING] + listing[:23]),
              label + ": the heading and lines 1 to 23, then a key wait")
        # One press of a function or cursor key satisfies two waits.
        for key, last in (("F1", 25), ("Up", 27), ("Left", 29)):
            run.keys(key)
            run.wait_for(lambda rows, line=listing[last - 1]: line in rows)
            rows = run.settled()
            check(listing[last - 1] in rows and listing[last] not in rows,
                  label + ": %s shows the lines up to %d and waits" % (key, last))
        run.keys("a")
        check(run.wait_for(lambda rows: listing[29] in rows) is not None,
              label + ": a letter shows line 30")
        check(run.wait_end(timeout=1) is None, label + ": then the last key wait")
        run.keys("Enter")
        equal(run.wait_end(timeout=30), 0, label + ": exit code 0")
        equal(tc.trimmed(run.screen()), listing[6:], label + ": the screen ends with lines 7 to 30")
        result = os.path.join(drive, "result.txt")
        equal(tc.read_bytes(result) if os.path.exists(result) else None, tc.fixture_bytes(),
              label + ": D:\\result.txt is byte-identical to tests/data/result.txt")
        equal(entries(drive), ["result.txt"], label + ": no temporary file left")
    finally:
        run.close()
        d.clear()


def ctrl_c(s, program, workdir, prefix, at_listing):
    """Ctrl-C at the Enter pause (a line wait) or at the first listing wait
    (a key wait, the new text then kept for the close)."""
    label = "Ctrl-C at " + ("the first listing wait" if at_listing else "the Enter pause")
    d = DriveD(prefix, workdir)
    drive = d.path
    older = b"an older result\r\n"
    with open(os.path.join(drive, "result.txt"), "wb") as f:
        f.write(older)
    run = tc.Run(program, workdir, None)
    try:
        if not reach_pause(run, label):
            return
        expected = tc.PAUSE_SCREEN + ["^C"]
        if at_listing:
            run.keys("Enter")
            shown = [tc.OUTPUT_HEADING] + tc.listing_lines()[:23]
            if not check(run.wait_for_rows(shown), label + ": the listing waits"):
                return
            expected = shown[1:] + ["^C"]  # the heading scrolls off the 25 rows
        run.keys("C-c")
        equal(run.wait_end(timeout=30), 255, label + ": exit code 255")
        equal(tc.trimmed(run.screen()), expected, label + ": \"^C\" under the screen")
        equal(tc.read_bytes(os.path.join(drive, "result.txt")), older,
              label + ": the older result file intact")
        equal(entries(drive), ["result.txt"], label + ": no temporary file left")
    finally:
        run.close()
        d.clear()


def killed_at_listing_wait(s, program, workdir, prefix, older):
    """Ended by SIGKILL (no handler of the program runs): an older file as it
    was; a file that the create made, marked for deletion, goes with the
    process."""
    label = "killed at a listing wait, " + ("an older file" if older else "no older file")
    d = DriveD(prefix, workdir)
    drive = d.path
    if older is not None:
        with open(os.path.join(drive, "result.txt"), "wb") as f:
            f.write(older)
    pid_file = os.path.join(workdir, "killed.pid")
    run = tc.Run(wrapper(s, workdir, pid_file), workdir, None)
    try:
        if not reach_pause(run, label):
            return
        run.keys("Enter")
        listing = tc.listing_lines()
        if not check(run.wait_for_rows([tc.OUTPUT_HEADING] + listing[:23]),
                     label + ": the listing waits after line 23"):
            return
        equal(entries(drive), ["result.txt"], label + ": no other file meanwhile")
        if older is not None:
            equal(tc.read_bytes(os.path.join(drive, "result.txt")), older,
                  label + ": the older text untouched meanwhile")
        with open(pid_file, encoding="ascii") as f:
            pid = int(f.read())
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            command = f.read().split(b"\0")[0].decode(errors="replace")
        if check(command.endswith("progonka.exe"),
                 label + ": the process is the program's, got %r" % command):
            os.kill(pid, signal.SIGKILL)
        run.wait_end(timeout=30)
        deadline = time.monotonic() + 10
        kept = ["result.txt"] if older is not None else []
        while entries(drive) != kept and time.monotonic() < deadline:
            time.sleep(0.05)
        if older is not None:
            equal(tc.read_bytes(os.path.join(drive, "result.txt")), older,
                  label + ": the older result file intact")
        equal(entries(drive), kept, label + ": nothing left")
    finally:
        run.close()
        d.clear()


def keys_through_a_pipe(s, workdir):
    """No console (setsid), standard input a pipe: the bytes go through the key
    decoder, a cursor key's sequence is one press meeting two waits, and an
    Esc with nothing after it is Esc once the short wait for the rest of a
    sequence is over."""
    label = "keys through a pipe"
    drive = os.path.join(workdir, "drive-pipe")
    os.mkdir(drive)
    env = runner.environment(drive)
    screen_path = os.path.join(workdir, "pipe-screen")
    with open(screen_path, "wb") as screen:
        child = subprocess.Popen(["setsid"] + s.command(s.args.program),
                                 stdin=subprocess.PIPE, stdout=screen,
                                 stderr=subprocess.DEVNULL, env=env)
    try:
        def send(data):
            child.stdin.write(data)
            child.stdin.flush()

        def shown(text):
            """Waits until the program has written `text`."""
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                if text.encode() in tc.read_bytes(screen_path):
                    return True
                time.sleep(0.05)
            return False

        send(b"\r")
        for _ in range(3):
            send(b"\x1b[A")  # Up: two waits each
        check(shown("x29->") and b"x30->" not in tc.read_bytes(screen_path),
              label + ": three Up keys meet six waits")
        send(b"\x1b")  # a lone Esc: one wait, once the sequence wait is over
        check(shown("x30->"), label + ": a lone Esc meets the seventh")
        check(child.poll() is None, label + ": the last key wait still open")
        send(b"\x1bOP")  # F1 as SS3 P: the eighth wait (and one more code)
        try:
            code = child.wait(timeout=30)
        except subprocess.TimeoutExpired:
            code = None
        equal(code, 0, label + ": exit code 0 after F1 met the last")
        equal(tc.read_bytes(os.path.join(drive, "result.txt")), tc.fixture_bytes(),
              label + ": the result file is the 750-byte table")
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()


def refused(s, program, workdir, label, drive, code):
    run = tc.Run(program, workdir, drive)
    try:
        if not reach_pause(run, label):
            return
        run.keys("Enter")
        equal(run.wait_end(timeout=30), code, label + ": exit code %d" % code)
        rows = tc.trimmed(run.screen())
        reports = [m for m in (tc.REPORT.fullmatch(row) for row in rows) if m]
        check(len(reports) == 1 and reports[0].group(1) == "%03d" % code,
              label + ": the report of run-time error %03d, got %r" % (code, rows[-3:]))
        check(rows[:2] == [tc.OUTPUT_HEADING, reports[0].group(0) if reports else None],
              label + ": at once after the heading, before any listing line")
        if reports:
            place = int(reports[0].group(2) + reports[0].group(3), 16)
            where = resolve(s, image_base(s.args.program) + place - 1)
            check(where[0] == "progonka::checkAndReport()"
                  and where[1].split(":")[0].endswith("solver/report.cpp"),
                  label + ": the place resolves to the check after the create, got %r" % where)
    finally:
        run.close()


def wine_runs(s):
    workdir = s.workdir
    prefix = wine_prefix(s)
    program = wrapper(s, workdir)
    whole_run(s, program, workdir, prefix)
    ctrl_c(s, program, workdir, prefix, at_listing=False)
    ctrl_c(s, program, workdir, prefix, at_listing=True)
    killed_at_listing_wait(s, program, workdir, prefix, b"an older result\r\n")
    killed_at_listing_wait(s, program, workdir, prefix, None)
    keys_through_a_pipe(s, workdir)
    refused(s, program, workdir, "a missing directory",
            os.path.join(workdir, "no-such-directory"), 3)
    in_the_way = os.path.join(workdir, "drive-directory")
    os.makedirs(os.path.join(in_the_way, "result.txt"))
    refused(s, program, workdir, "a directory in the way", in_the_way, 5)
    equal(entries(os.path.join(in_the_way, "result.txt")), [],
          "a directory in the way: left as it was")
    # A drive the prefix does not have, as on a machine without D:: a
    # path not found (003), not a file not found (002).
    letters = set(os.listdir(os.path.join(prefix, "dosdevices")))
    missing = next((c for c in "qrstuvwxy" if c + ":" not in letters), None)
    if check(missing is not None, "a drive letter the prefix lacks"):
        refused(s, program, workdir, "a drive that does not exist",
                missing.upper() + ":\\", 3)


if __name__ == "__main__":
    sys.exit(runner.main([wine_runs]))
