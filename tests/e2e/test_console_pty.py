"""The console on a terminal, driven through a pseudo-terminal with the
console_demo helper: glyphs, type-ahead, the line editor's echo, key codes,
Ctrl-Break, the terminal's modes restored, and the fallback without one.

Parts: utf8 c eight_bit multi_byte keys terminals type_ahead stop break
"""

import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile

import pexpect

import runner
from runner import check


# "A", the picture of byte 0x1C, "B", "Привет" and a box corner, as the
# helper writes them in code page 866, and how the terminal must get them.
GLYPH_LINE = "A\u221fB Привет \u2554\r\n".encode("utf-8")

# The helper's 128-byte rule on an 80-column xterm: after the last column the
# console takes the cursor to the next row at once (xterm would wait). And
# xterm's clearing. A build without terminfo writes no control sequence: the
# terminal wraps by itself, the clearing is a line end (set in main).
RULE_SHOWN = b"=" * 80 + b"\r\n" + b"=" * 48
CLEAR = b"\x1b[H\x1b[2J"

WRAPPER = 'stty -g >"$1"; after=$2; shift 2; "$@"; status=$?; stty -g >"$after"; exit $status'


class Run:
    """The helper (a command line) under bash in a fresh terminal, with
    `stty -g` taken before it starts and after it ends."""

    def __init__(self, helper, keys, locale="C.UTF-8", early=None, locale_path=None,
                 term="xterm"):
        self.dir = tempfile.mkdtemp(prefix="console_pty_")
        self.before = os.path.join(self.dir, "before")
        self.after = os.path.join(self.dir, "after")
        env = runner.environment(locale=locale, TERM=term, LOCPATH=locale_path)
        arguments = [str(keys)] + (["early"] if early is not None else [])
        self.child = pexpect.spawn("bash", ["-c", WRAPPER, "bash", self.before, self.after]
                                   + helper + arguments, env=env, timeout=10)
        if early is not None:
            self.child.expect_exact(b"starting")
            self.child.send(early)
        self.child.expect(rb"pid (\d+)\r\n")
        self.pid = int(self.child.match.group(1))

    def expect_exact(self, data, what):
        try:
            self.child.expect_exact(data)
            return True
        except (pexpect.TIMEOUT, pexpect.EOF):
            check(False, f"{what}: {data!r} shown (got {self.child.before!r})")
            return False

    def finish(self, name, status):
        """Checks the exit status and the modes; returns what was shown last."""
        try:
            self.child.expect(pexpect.EOF)
        except pexpect.TIMEOUT:
            check(False, f"{name}: the program ends")
            self.child.terminate(force=True)
            return b""
        rest = self.child.before
        self.child.close()
        check(self.child.exitstatus == status,
              f"{name}: exit status {status} (got {self.child.exitstatus})")
        with open(self.before) as before, open(self.after) as after:
            modes_before, modes_after = before.read(), after.read()
        check(modes_before != "" and modes_before == modes_after,
              f"{name}: terminal modes as found ({modes_before.strip()} / {modes_after.strip()})")
        return rest


def demo(s):
    """The command line of the console_demo helper."""
    path = s.helper_path("console_demo")
    check(os.path.exists(path), f"the helper {path} is built")
    return s.command(path)


def utf8(s):
    full_run(demo(s), "C.UTF-8")


def c_locale(s):
    full_run(demo(s), "C")


def full_run(helper, locale):
    name = f"full run ({locale})"
    run = Run(helper, 7, locale)
    child = run.child
    if not run.expect_exact(GLYPH_LINE, name + ": glyph line"):
        return
    # The full 128-byte buffer is shown at once, the rest only at the line
    # end, a second later.
    run.expect_exact(RULE_SHOWN, name + ": full buffer shown, wrapped at the last column")
    try:
        child.expect_exact(b"computing", timeout=0.3)
        check(False, f"{name}: text after a full buffer waits for the line end")
    except pexpect.TIMEOUT:
        pass
    # Typed while the program computes: no echo by the terminal, and the
    # later line wait takes them at once (Ctrl-S erases: no flow control).
    child.send(b"ab\x7fc\x13d\r")
    run.expect_exact(b"computing\r\n", name)
    if run.expect_exact(b"waiting for a line\r\n", name):
        check(child.before == b"", f"{name}: no echo before the line wait (got {child.before!r})")
    run.expect_exact(b"ab\b \bc\b \bd\r\nline done\r\n", name + ": type-ahead ends the line wait")
    # One function key satisfies two key waits.
    child.send(b"\x1b[15~")
    run.expect_exact(b"key 0\r\nkey 63\r\n", name + ": F5 gives 0 and 63")
    child.send(b"\x1b")
    run.expect_exact(b"key 27\r\n", name + ": lone Esc")
    child.send("ж".encode("utf-8"))
    run.expect_exact(b"key 166\r\n", name + ": UTF-8 letter as its code page 866 byte")
    # Ctrl-Z and Ctrl-\ are keys, not job control; Enter is CR.
    child.send(b"\x1a\x1c\r")
    run.expect_exact(b"key 26\r\nkey 28\r\nkey 13\r\n", name + ": Ctrl-Z, Ctrl-\\, Enter")
    run.expect_exact(CLEAR, name + ": screen cleared")
    run.expect_exact(b"bye\r\n", name)
    run.finish(name, 0)


def big_endian(path):
    """Whether the ELF file at path is for a big-endian machine."""
    with open(path, "rb") as f:
        header = f.read(6)
    return header[:4] == b"\x7fELF" and header[5] == 2


def eight_bit_locale(s):
    """A KOI8-R locale, compiled for the test: the glyphs go out in KOI8-R
    ("?" for the one it lacks) and a KOI8-R letter typed is its code page
    866 key."""
    helper = demo(s)
    name = "KOI8-R locale"
    locales = tempfile.mkdtemp(prefix="console_locale_")
    # The locale's files are in the byte order of the C library that reads them.
    order = ["--big-endian"] if big_endian(helper[-1]) else []
    subprocess.run(["localedef", "-c", "-i", "ru_RU", "-f", "KOI8-R"] + order
                   + [os.path.join(locales, "ru_RU.KOI8-R")],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    if not os.path.isdir(os.path.join(locales, "ru_RU.KOI8-R")):
        check(False, f"{name}: localedef made the locale (needs the locales' sources)")
        return
    run = Run(helper, 1, "ru_RU.KOI8-R", locale_path=locales)
    run.expect_exact("A?B Привет ╔\r\n".encode("koi8_r"), name + ": glyph line in KOI8-R")
    run.expect_exact(b"waiting for a line\r\n", name)
    run.child.send("Ж\r".encode("koi8_r"))
    run.expect_exact("Ж\r\nline done\r\n".encode("koi8_r"), name + ": letter echoed in KOI8-R")
    run.child.send("ж".encode("koi8_r"))
    run.expect_exact(b"key 166\r\n", name + ": KOI8-R letter as its code page 866 byte")
    run.finish(name, 0)


def keys_before_the_console_starts(s):
    helper = demo(s)
    name = "keys typed before the console starts"
    run = Run(helper, 0, early=b"hi\r")
    run.expect_exact(b"waiting for a line\r\n", name)
    run.expect_exact(b"hi\r\nline done\r\n", name + ": kept and taken by the line wait")
    run.finish(name, 0)


def ctrl_c_at_line_wait(s):
    helper = demo(s)
    name = "Ctrl-C at the line wait"
    run = Run(helper, 1)
    run.expect_exact(b"waiting for a line\r\n", name)
    run.child.send(b"xy")
    run.expect_exact(b"xy", name + ": echo")
    run.child.send(b"\x03")
    if run.expect_exact(b"^C\r\n", name):
        check(run.child.before == b"", f"{name}: ^C right after the echo (got {run.child.before!r})")
    run.finish(name, 255)


def ctrl_c_while_computing(s):
    helper = demo(s)
    name = "Ctrl-C while computing"
    run = Run(helper, 1)
    run.expect_exact(RULE_SHOWN, name)
    run.child.send(b"zz\r\x03")
    # Acted on at the next output: that line is not shown, nor anything after.
    if run.expect_exact(b"^C\r\n", name):
        check(run.child.before == b"", f"{name}: nothing shown before ^C (got {run.child.before!r})")
    try:
        run.child.expect(pexpect.EOF)
    except pexpect.TIMEOUT:
        pass
    check(b"waiting" not in run.child.before and b"line done" not in run.child.before,
          f"{name}: nothing after ^C (got {run.child.before!r})")
    run.finish(name, 255)


def sigint_from_another_process(s):
    helper = demo(s)
    name = "SIGINT sent at a key wait"
    run = Run(helper, 2)
    run.expect_exact(b"waiting for a line\r\n", name)
    run.child.send(b"\r")
    run.expect_exact(b"line done\r\n", name)
    os.kill(run.pid, signal.SIGINT)
    run.expect_exact(b"^C\r\n", name)
    run.finish(name, 255)


def sigterm_at_wait(s):
    helper = demo(s)
    name = "SIGTERM at the line wait"
    run = Run(helper, 1)
    run.expect_exact(b"waiting for a line\r\n", name)
    os.kill(run.pid, signal.SIGTERM)
    run.finish(name, 128 + signal.SIGTERM)


def without_terminal(s):
    """No controlling terminal (a new session) and input from a file: the
    console uses standard input and output, writes no control sequences and
    the end of the input satisfies every wait."""
    helper = demo(s)
    cases = [
        ("input /dev/null", None, b"computing\r\nwaiting for a line\r\n\r\nline done\r\n"
         + b"key 26\r\n" * 3, 3),
        ("input from a file", b"hi\x7f\x7f\x7fok\n\x1b[A", b"computing\r\nwaiting for a line\r\nhi\b \b\b \bok\r\n"
         + b"line done\r\nkey 0\r\nkey 72\r\nkey 26\r\n", 3),
    ]
    for name, data, expected, keys in cases:
        name = "no terminal, " + name
        with tempfile.TemporaryFile() as stdin:
            if data is not None:
                stdin.write(data)
                stdin.seek(0)
            run = subprocess.run(helper + [str(keys)],
                                 stdin=stdin if data is not None else subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 start_new_session=True, timeout=20,
                                 env=runner.environment(locale="C"), check=False)
        out = run.stdout
        check(run.returncode == 0, f"{name}: exit status 0 (got {run.returncode})")
        check(GLYPH_LINE in out, f"{name}: glyph line in UTF-8 (got {out[:80]!r})")
        check(expected in out, f"{name}: line wait and key waits met (got {out!r})")
        check(b"\x1b" not in out, f"{name}: no control sequences")
        check(out.endswith(b"bye\r\n"), f"{name}: ends normally")


def key_lines(*codes):
    return b"".join(b"key %d\r\n" % code for code in codes)


UNKNOWN_CHARACTER = 0xFE
UNKNOWN_SEQUENCE = 0xFF

# Presses of keys the PC keyboard has no code for: each ends a key wait (it
# reads as 0 and its code, two waits), and none is lost.
NO_PC_CODE = [
    ("euro sign", "€".encode("utf-8"), (0, UNKNOWN_CHARACTER)),
    ("Ukrainian ghe", "ґ".encode("utf-8"), (0, UNKNOWN_CHARACTER)),
    ("Han character", "中".encode("utf-8"), (0, UNKNOWN_CHARACTER)),
    ("Menu key", b"\x1b[29~", (0, UNKNOWN_SEQUENCE)),
    ("a malformed UTF-8 byte", b"\xff", (0, UNKNOWN_SEQUENCE)),
    ("an unfinished sequence", b"\x1b[1;", (0, UNKNOWN_SEQUENCE)),
    ("a letter after them", b"q", (ord("q"),)),
    # Alt with a letter outside ASCII: one Alt key, that of the letter's key
    # on the Russian layout.
    ("Alt+ж", b"\x1b" + "ж".encode("utf-8"), (0, 0x27)),
    ("Alt+€", b"\x1b" + "€".encode("utf-8"), (0, UNKNOWN_SEQUENCE)),
    ("the house glyph", "⌂".encode("utf-8"), (127,)),
]


def keys_without_a_pc_code(s):
    helper = demo(s)
    name = "keys without a PC code"
    run = Run(helper, sum(len(codes) for _, _, codes in NO_PC_CODE))
    run.expect_exact(b"waiting for a line\r\n", name)
    # The line editor ignores them, Alt+ж too (it erases nothing); the
    # house glyph is byte 127, which it shows.
    run.child.send("a€\x1b[29~b\x1bж⌂\r".encode("utf-8"))
    run.expect_exact("ab⌂\r\nline done\r\n".encode("utf-8"), name + ": ignored by the line wait")
    for label, data, codes in NO_PC_CODE:
        run.child.send(data)
        run.expect_exact(key_lines(*codes), f"{name}: {label} gives {codes}")
    run.finish(name, 0)


def terminals_without_controls(s):
    """TERM dumb, unknown or unset: not one control sequence; the clearing
    writes a line end, and the terminal wraps by itself (dumb's auto margins,
    or nothing known)."""
    helper = demo(s)
    for term in ["dumb", "no-such-terminal", None]:
        name = f"TERM={term}"
        run = Run(helper, 1, term=term)
        shown = b""
        if run.expect_exact(b"waiting for a line\r\n", name):
            shown = run.child.before + run.child.after
        run.child.send(b"xy\x7f\r")
        run.child.send(b"k")
        shown += run.finish(name, 0)
        check(b"\x1b" not in shown, f"{name}: no control sequence (got {shown!r})")
        check(b"=" * 128 + b"computing\r\n" in shown, f"{name}: no wrap of the console's own")
        check(b"xy\b \b\r\nline done\r\nkey 107\r\n\r\nbye\r\n" in shown,
              f"{name}: backspace, and the clearing as a line end (got {shown[-60:]!r})")


def multi_byte_locale(s):
    """A GB18030 locale, compiled for the test: the glyphs go out in GB18030,
    a letter typed in it is its code page 866 key, a character code page 866
    lacks reads as 0 and the unknown character."""
    helper = demo(s)
    name = "GB18030 locale"
    locales = tempfile.mkdtemp(prefix="console_locale_")
    order = ["--big-endian"] if big_endian(helper[-1]) else []
    subprocess.run(["localedef", "-c", "-i", "zh_CN", "-f", "GB18030"] + order
                   + [os.path.join(locales, "zh_CN.GB18030")],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    if not os.path.isdir(os.path.join(locales, "zh_CN.GB18030")):
        check(False, f"{name}: localedef made the locale (needs the locales' sources)")
        return
    run = Run(helper, 3, "zh_CN.GB18030", locale_path=locales)
    run.expect_exact("A\u221fB Привет \u2554\r\n".encode("gb18030"), name + ": glyph line")
    run.expect_exact(b"waiting for a line\r\n", name)
    run.child.send("Жж\x7f\r".encode("gb18030"))
    run.expect_exact("Жж\b \b\r\nline done\r\n".encode("gb18030"),
                     name + ": letters echoed in GB18030")
    run.child.send("ж".encode("gb18030"))
    run.expect_exact(key_lines(166), name + ": a letter as its code page 866 key")
    run.child.send("中".encode("gb18030"))
    run.expect_exact(key_lines(0, UNKNOWN_CHARACTER), name + ": a Han character counts")
    run.finish(name, 0)


def stop_and_continue(s):
    """An interactive bash with job control runs the helper; it is stopped
    from outside (SIGTSTP, or SIGSTOP) and brought back with fg. While it is
    stopped the shell's modes are in force; after fg the raw mode is back:
    a key counts without Enter and is not echoed, Ctrl-Z is a key."""
    if s.under_emulator:
        raise runner.Skip("job control through the emulator")
    helper = demo(s)
    directory = tempfile.mkdtemp(prefix="console_jobs_")
    before = os.path.join(directory, "before")
    after = os.path.join(directory, "after")
    env = runner.environment(TERM="xterm", PS1="prompt$ ")
    shell = pexpect.spawn("bash", ["--norc", "--noprofile", "-i"], env=env, timeout=10,
                          dimensions=(25, 80))
    prompt = b"prompt$ "
    command = " ".join(shlex.quote(word) for word in helper) + " 2"
    try:
        shell.expect_exact(prompt)
        shell.sendline(f"stty -g >{before}")
        shell.expect_exact(prompt)
        for stop in (signal.SIGTSTP, signal.SIGSTOP):
            name = f"stopped by {stop.name}, continued by fg"
            shell.sendline(command)
            shell.expect(rb"pid (\d+)\r\n")
            pid = int(shell.match.group(1))
            shell.expect_exact(b"waiting for a line\r\n")
            os.kill(pid, stop)
            shell.expect(rb"Stopped")
            shell.expect_exact(prompt)
            shell.sendline("stty -a | tr -s ' ;' '\\n\\n' | grep -x -e icanon -e echo -e isig"
                           " | tr '\\n' ,")
            shell.expect_exact(b"isig,icanon,echo,")
            check(True, f"{name}: the shell's modes while stopped")
            shell.expect_exact(prompt)
            shell.sendline("fg")
            shell.expect_exact(command.encode())
            shell.send(b"ab\r")
            shell.expect_exact(b"ab\r\nline done\r\n")
            check(shell.before.strip(b"\r\n") == b"",
                  f"{name}: the line wait goes on, the terminal does not echo"
                  f" (got {shell.before!r})")
            shell.send(b"x")
            shell.expect_exact(key_lines(ord("x")), timeout=3)
            check(True, f"{name}: a key counts without Enter")
            shell.send(b"\x1a")
            shell.expect_exact(key_lines(26), timeout=3)
            check(True, f"{name}: Ctrl-Z typed is a key")
            shell.expect_exact(b"bye\r\n")
            shell.expect_exact(prompt)
        shell.sendline(f"stty -g >{after}")
        shell.expect_exact(prompt)
        shell.sendline("exit")
        shell.expect(pexpect.EOF)
    except (pexpect.TIMEOUT, pexpect.EOF):
        check(False, f"stop and continue: went as expected (got {shell.before!r})")
        shell.terminate(force=True)
        return
    with open(before) as f_before, open(after) as f_after:
        modes_before, modes_after = f_before.read(), f_after.read()
    check(modes_before != "" and modes_before == modes_after,
          "stop and continue: terminal modes as found afterwards")


if __name__ == "__main__":
    sys.exit(runner.main({
        "utf8": [utf8],
        "c": [c_locale],
        "eight_bit": [eight_bit_locale],
        "multi_byte": [multi_byte_locale],
        "keys": [keys_without_a_pc_code],
        "terminals": [terminals_without_controls],
        "type_ahead": [keys_before_the_console_starts, without_terminal],
        "stop": [stop_and_continue, sigterm_at_wait],
        "break": [ctrl_c_at_line_wait, ctrl_c_while_computing, sigint_from_another_process],
    }))
