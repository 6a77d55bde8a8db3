"""Runs progonka in a tmux pane of 80 x 25 cells with a UTF-8 locale, as a
user at a terminal would, and reads back what the pane shows.

Each Run has its own directory and its own tmux server, whose socket lies in
that directory. The program is started by a small shell wrapper inside the pane
that records the terminal modes before and after (stty -g) and the exit
code, so a test can check all three once the program has ended.

Also shared by the scripts: the expected texts, built from the result-file
fixture tests/data/result.txt, and the helpers that answer a run. The runner,
the checks and the environment are runner.py's."""

import os
import re
import shlex
import subprocess
import tempfile
import time

import runner

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURE = os.path.join(SOURCE_DIR, "tests", "data", "result.txt")
ROWS = 25
COLUMNS = 80
LOCALE = runner.LOCALE

# The screen at the Enter pause. The second message begins with the control
# byte 0x1C, which code page 866 shows as the right-angle glyph U+221F.
CHECK_VALUE = " 3.58491284613159E+0009"
PAUSE_SCREEN = [
    "Инициализация..",
    "\u221f> Подготовка мультииндексов ..",
    "Completed..",
    "Completed..",
    "Target D O N E !",
    "Проверка результатов по уравнениям!",
    CHECK_VALUE,
    CHECK_VALUE,
]
OUTPUT_HEADING = "Вывод:"
REPORT = re.compile(r"Runtime error (\d{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\.")


def fixture_bytes():
    with open(FIXTURE, "rb") as f:
        return f.read()


def fixture_values():
    """The 30 number texts of the result file, in order."""
    data = fixture_bytes()
    assert len(data) == 750 and data.endswith(b"\r\n"), "the fixture must be 750 bytes"
    return [line.decode("ascii") for line in data[:-2].split(b"\r\n")]


def listing_lines():
    """The 30 screen lines of the listing: x, the index, "->", the number."""
    return ["x%d->%s" % (i, value) for i, value in enumerate(fixture_values(), 1)]


def trimmed(rows):
    """The rows without the blank ones at the bottom."""
    rows = list(rows)
    while rows and rows[-1] == "":
        rows.pop()
    return rows


class Run:
    """One run of the program in its own tmux server.

    drive: the directory that PROGONKA_DRIVE_D names (None: leave it unset).
    stdout_file: redirect the program's standard output to this file.
    fsize: file-size limit in bytes (RLIMIT_FSIZE) for the program.
    columns: the pane's width."""

    def __init__(self, program, workdir, drive, stdout_file=None, fsize=None, cwd=None,
                 columns=COLUMNS):
        self.dir = tempfile.mkdtemp(prefix="run-", dir=workdir)
        self.socket = os.path.join(self.dir, "tmux.socket")
        self.rc_path = os.path.join(self.dir, "rc")
        self.done_path = os.path.join(self.dir, "done")
        self.before_path = os.path.join(self.dir, "modes-before")
        self.after_path = os.path.join(self.dir, "modes-after")
        command = shlex.quote(program)
        if fsize is not None:
            command = "prlimit --fsize=%d:%d %s" % (fsize, fsize, command)
        if stdout_file is not None:
            command += " >" + shlex.quote(stdout_file)
        exports = "export LANG=%s LC_ALL=%s\n" % (LOCALE, LOCALE)
        if drive is None:
            exports += "unset PROGONKA_DRIVE_D\n"
        else:
            exports += "export PROGONKA_DRIVE_D=%s\n" % shlex.quote(drive)
        wrapper = os.path.join(self.dir, "wrapper.sh")
        with open(wrapper, "w", encoding="utf-8") as f:
            f.write(exports)
            f.write("cd %s\n" % shlex.quote(cwd or self.dir))
            # An interactive shell would keep Ctrl-C from itself by job
            # control; this one catches it (the program gets the default
            # action back at exec) so that it outlives the program.
            f.write("trap : INT\n")
            f.write("stty -g >%s\n" % shlex.quote(self.before_path))
            f.write("%s\n" % command)
            f.write("echo $? >%s\n" % shlex.quote(self.rc_path))
            f.write("stty -g >%s\n" % shlex.quote(self.after_path))
            f.write(": >%s\n" % shlex.quote(self.done_path))
            # The pane stays as the program left it until the server is killed.
            f.write("exec sleep 3600\n")
        env = runner.environment()
        env.setdefault("TERM", "xterm-256color")
        env.pop("TMUX", None)  # a server of its own even when run inside tmux
        self.env = env
        # The options are set before the session exists, so that the pane
        # has all 25 rows from the start.
        self.tmux("start-server", ";", "set-option", "-g", "status", "off", ";",
                  "set-option", "-g", "history-limit", "1000", ";",
                  "new-session", "-d", "-s", "run", "-x", str(columns), "-y", str(ROWS),
                  "bash " + shlex.quote(wrapper))

    def tmux(self, *arguments):
        result = subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null"] + list(arguments),
                                env=self.env, capture_output=True, timeout=30, check=False)
        if result.returncode != 0:
            raise RuntimeError("tmux %s failed: %s" % (arguments[0], result.stderr.decode()))
        return result.stdout.decode("utf-8", "replace")

    def screen(self):
        """The pane's 25 rows, trailing blanks removed."""
        rows = self.tmux("capture-pane", "-p", "-t", "run").split("\n")
        rows = [row.rstrip(" ") for row in rows[:ROWS]]
        return rows + [""] * (ROWS - len(rows))

    def history(self):
        """Every row shown since the last clearing, the scrolled-off ones too."""
        rows = self.tmux("capture-pane", "-p", "-S", "-", "-t", "run").split("\n")
        return trimmed(row.rstrip(" ") for row in rows)

    def cursor(self):
        x, y = self.tmux("display-message", "-p", "-t", "run", "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def keys(self, *names):
        """tmux key names: Enter, F1, BSpace, C-c ..."""
        self.tmux("send-keys", "-t", "run", *names)

    def type(self, text):
        self.tmux("send-keys", "-t", "run", "-l", text)

    def wait_for(self, condition, timeout=20.0):
        """Polls the screen until condition(rows) holds; returns the rows."""
        deadline = time.monotonic() + timeout
        while True:
            rows = self.screen()
            if condition(rows):
                return rows
            if time.monotonic() > deadline:
                return None
            time.sleep(0.05)

    def wait_for_rows(self, expected, timeout=20.0):
        """Waits until the screen shows exactly these rows and nothing below."""
        return self.wait_for(lambda rows: trimmed(rows) == expected, timeout) is not None

    def settled(self, seconds=0.4):
        """The screen after it has stayed unchanged for a while."""
        rows = self.screen()
        while True:
            time.sleep(seconds)
            now = self.screen()
            if now == rows:
                return rows
            rows = now

    def ended(self):
        return os.path.exists(self.done_path)

    def wait_end(self, timeout=20.0):
        """The program's exit code, or None if it has not ended in time."""
        deadline = time.monotonic() + timeout
        while not self.ended():
            if time.monotonic() > deadline:
                return None
            time.sleep(0.05)
        with open(self.rc_path, encoding="ascii") as f:
            return int(f.read())

    def modes(self):
        with open(self.before_path, encoding="ascii") as f:
            before = f.read().strip()
        with open(self.after_path, encoding="ascii") as f:
            after = f.read().strip()
        return before, after

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null", "kill-server"],
                       env=self.env, capture_output=True, timeout=30, check=False)










def answer_whole_run(child, at_pause=None):
    """Answers a run spawned with pexpect (child) as a user would: Enter once
    both check lines are shown, then a key after each of listing lines 23 to
    30, and waits for its end; calls at_pause() at the Enter pause first."""
    import pexpect  # only the scripts that spawn with pexpect need it
    try:
        child.expect(r"E\+0009")
        child.expect(r"E\+0009")
        if at_pause is not None:
            at_pause()
        child.send("\r")
        for index in range(23, 31):
            child.expect(r"x%d->" % index)
            child.send("k")
        child.expect(pexpect.EOF)
    finally:
        child.close(force=True)
    return child.exitstatus






def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def pause_reached(run, timeout=20.0):
    """Waits for the Enter pause: the eight lines and the cursor below them."""
    return run.wait_for_rows(PAUSE_SCREEN, timeout)
