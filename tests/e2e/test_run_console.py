"""A whole run on a pseudo-terminal, as a user sees it.

Up to the Enter wait the screen must show exactly: the title line, the
screen clearing, the three messages of the fill, "Completed.." after
equation 20, "Target D O N E !", the check heading and the two check lines
(equal: the left side of equation 1 with the solution is rhs[1] in every
bit). The terminal runs in UTF-8, so the Cyrillic texts, sent as code page
866 bytes, are checked here in the letters they are meant to be. Then Enter,
the clearing, "Вывод:", the listing with a wait for a key after each line
from the 23rd on, and exit code 0 after the eighth key, with the 30 numbers
of the listing in the result file."""

import io
import os
import re
import sys
import tempfile

import pexpect

import runner
import tmux_console as tc
from runner import check


def line(text):
    return text.encode("utf-8") + b"\r\n"


# Control sequences of the terminal (ECMA-48 CSI), e.g. the screen clearing.
CSI = rb"(?:\x1b\[[0-9;?]*[@-~])"
CLEAR = rb"\x1b\[[0-9;]*J"


def first_part_pattern():
    return (rb"\A" + CSI + rb"*" + re.escape(line("Метод прогонки (Korvalen)")) + CSI + rb"*" +
            CLEAR + CSI + rb"*" + b"".join(re.escape(line(m)) for m in tc.PAUSE_SCREEN) + rb"\Z")


def still_waiting(child, seconds=0.3):
    """True when the program shows nothing more and stays alive meanwhile."""
    try:
        child.expect(rb".+", timeout=seconds)
        print("  unexpected output: %r" % child.after)
        return False
    except pexpect.TIMEOUT:
        return child.isalive()


def padded_terminal(s):
    """TERM=vt100, whose entry pads its controls (its clear is
    "\\E[H\\E[J$<50>"): each control is sent without its padding."""
    if not any(os.path.exists(os.path.join(tree, "v", "vt100"))
               for tree in ("/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo")):
        raise runner.Skip("no vt100 entry on this machine")
    program = s.program
    with tempfile.TemporaryDirectory(prefix="progonka-run-") as drive:
        env = runner.environment(drive, TERM="vt100", TERMINFO=None, TERMINFO_DIRS=None)
        child = pexpect.spawn(program[0], program[1:], env=env, dimensions=(25, 80), timeout=60)
        shown = io.BytesIO()
        child.logfile_read = shown
        status = tc.answer_whole_run(child)
        check(status == 0, "vt100: the run ends with exit code 0 (got %r)" % status)
        check(shown.getvalue().count(b"\x1b[H\x1b[J") == 2 and b"$<" not in shown.getvalue(),
              "vt100: both clearings sent as \\E[H\\E[J, no padding written as text")


def whole_run(s):
    program = s.program
    with tempfile.TemporaryDirectory(prefix="progonka-run-") as drive:
        env = runner.environment(drive, TERM="xterm")
        child = pexpect.spawn(program[0], program[1:], env=env, dimensions=(25, 80), timeout=60)
        try:
            end_of_check = line(tc.CHECK_VALUE) + line(tc.CHECK_VALUE)
            child.expect_exact(end_of_check)
            shown = child.before + child.after
            check(re.match(first_part_pattern(), shown, re.S) is not None,
                  "title, clearing, the fill's three messages, Completed.., Target D O N E !, "
                  "the check heading and two equal check lines, nothing else")
            if re.match(first_part_pattern(), shown, re.S) is None:
                print("  shown: %r" % shown)
            check(still_waiting(child), "the program waits for Enter after the check")

            child.send(b"\r")
            child.expect_exact(line("Вывод:"))
            check(re.search(CLEAR, child.before) is not None,
                  "the screen is cleared before \"Вывод:\"")

            listing = []
            for i in range(1, 31):
                child.expect(rb"x%d->([ -]\d\.\d{14}E[+-]\d{4})\r\n" % i)
                listing.append(child.match.group(1))
                if i >= 23:
                    check(still_waiting(child), "a wait for a key after line %d" % i)
                    child.send(b"k")
            child.expect(pexpect.EOF)
            child.close()
            check(child.exitstatus == 0, "exit code 0 after the eighth key (got %r)" %
                  child.exitstatus)
            check(listing[0] == b" 5.35883977484233E+0007" and
                  listing[29] == b" 3.30145577765221E+0005",
                  "first and last listing values")
        except (pexpect.TIMEOUT, pexpect.EOF) as error:
            check(False, "the run goes on as expected (%s); last output %r" %
                  (type(error).__name__, child.before[-300:]))
            child.close(force=True)
            return

        result = os.path.join(drive, "result.txt")
        data = open(result, "rb").read() if os.path.exists(result) else b""
        check(data == b"".join(v + b"\r\n" for v in listing),
              "the result file holds the listing's 30 numbers, each with CR LF")
        check(len(data) == 750, "the result file has 750 bytes (got %d)" % len(data))


if __name__ == "__main__":
    sys.exit(runner.main([whole_run, padded_terminal]))
