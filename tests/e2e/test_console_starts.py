"""How the program was started changes nothing of its run: the exit code is
the run's own when standard output is a pipe whose reader has gone (the
output is dropped), Ctrl-C at its own terminal is Ctrl-Break when the
program was started with SIGINT ignored, and under a memory limit too small
for the terminal's description the console runs on its plain fall-back
(as for TERM=dumb), never crashing and leaving the terminal's modes as
found.

Parts: pipes break memory
"""

import os
import resource
import signal
import subprocess
import sys
import tempfile

import pexpect

import runner
import tmux_console as tc
from runner import check

# Starts the rest of its command line with standard output a pipe whose
# reading end is closed, and SIGPIPE at its default, as a shell gives it.
BROKEN_STDOUT = [sys.executable, "-c",
                 "import os, signal, sys\n"
                 "signal.signal(signal.SIGPIPE, signal.SIG_DFL)\n"
                 "r, w = os.pipe()\n"
                 "os.close(r)\n"
                 "os.dup2(w, 1)\n"
                 "os.execv(sys.argv[1], sys.argv[1:])\n"]

# bash around the command: the terminal's modes before and after, and the
# command's status shown last. The setting given first (a trap) is the
# shell's own.
WRAPPER = ('{setup} stty -g >"$1"; after=$2; shift 2; "$@"; status=$?; '
           'stty -g >"$after"; echo "status $status"')

CHECK_END = "Проверка результатов по уравнениям!".encode("utf-8")
CLEAR = b"\x1b[H\x1b[2J"


def at_terminal(command, env, setup=""):
    """The command under bash in a fresh 80 x 25 xterm; gives the child and
    the two files of the modes."""
    state = tempfile.mkdtemp(prefix="console_starts_")
    before, after = os.path.join(state, "before"), os.path.join(state, "after")
    child = pexpect.spawn("bash", ["-c", WRAPPER.format(setup=setup), "bash", before, after]
                          + command, env=env, dimensions=(25, 80), timeout=20)
    return child, before, after


def finish(name, child, before, after, status):
    """Waits for the end; checks the status and the modes; gives the output."""
    try:
        child.expect(rb"status (\d+)\r\n")
        got = int(child.match.group(1))
        shown = child.before
        child.expect(pexpect.EOF)
    except (pexpect.TIMEOUT, pexpect.EOF):
        check(False, f"{name}: the run ends (got {child.before!r})")
        child.terminate(force=True)
        return b""
    child.close()
    check(got == status, f"{name}: exit status {status} (got {got})")
    with open(before) as f_before, open(after) as f_after:
        modes_before, modes_after = f_before.read(), f_after.read()
    check(modes_before != "" and modes_before == modes_after,
          f"{name}: terminal modes as found")
    return shown


def broken_pipe_at_terminal(s):
    program, workdir = s.program, s.workdir
    """The console is the terminal; the report goes to the broken pipe."""
    cases = [
        ("no drive D", os.path.join(workdir, "missing"), 3),
        ("a complete run", workdir, 0),
    ]
    for what, drive, status in cases:
        name = f"standard output a broken pipe at a terminal, {what}"
        child, before, after = at_terminal(BROKEN_STDOUT + program,
                                           runner.environment(drive, TERM="xterm"))
        child.send(b"\r" + b" " * 8)  # typed ahead: every wait
        finish(name, child, before, after, status)
    check(os.path.exists(os.path.join(workdir, "result.txt")),
          "broken pipe at a terminal: the complete run wrote its result file")


def broken_pipe_without_terminal(s):
    program, workdir = s.program, s.workdir
    """No terminal: the console itself writes to the broken pipe."""
    cases = [
        ("--help", ["--help"], workdir, 1),
        ("--version", ["--version"], workdir, 1),
        ("a run without drive D", [], os.path.join(workdir, "missing"), 3),
        ("a complete run", [], workdir, 0),
    ]
    for what, arguments, drive, status in cases:
        run = subprocess.run(BROKEN_STDOUT + program + arguments, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             start_new_session=True, env=runner.environment(drive, TERM="xterm"),
                             timeout=60, check=False)
        check(run.returncode == status,
              f"standard output a broken pipe, {what}: exit status {status} "
              f"(got {run.returncode}, {run.stderr[-200:]!r})")


def ctrl_c_with_sigint_ignored(s):
    program, workdir = s.program, s.workdir
    """Started with SIGINT ignored (trap '' INT, a script's background job):
    at its own terminal Ctrl-C is still Ctrl-Break."""
    waits = [
        ("at the Enter wait", b"", CHECK_END),
        ("at a key wait", b"\r", "x23->".encode()),
    ]
    for what, typed, shown in waits:
        name = f"Ctrl-C with SIGINT ignored, {what}"
        child, before, after = at_terminal(program, runner.environment(workdir, TERM="xterm"),
                                           setup="trap '' INT;")
        child.send(typed)
        try:
            child.expect_exact(shown)
            child.expect_exact(b"\r\n")
        except (pexpect.TIMEOUT, pexpect.EOF):
            check(False, f"{name}: the wait is reached (got {child.before!r})")
            child.terminate(force=True)
            continue
        child.send(b"ab\x03")
        output = finish(name, child, before, after, 255)
        check(output.endswith(b"^C\r\n"), f"{name}: ^C shown (got {output[-40:]!r})")


def limited_run(program, workdir, kib):
    """The program under an address-space limit of `kib` KiB, every wait met
    by keys typed ahead: (exit status, signal, output), None if it hangs."""
    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (kib * 1024, kib * 1024))
    child = pexpect.spawn(program[0], program[1:], env=runner.environment(workdir, TERM="xterm"),
                          dimensions=(25, 80), timeout=20, preexec_fn=limited)
    child.delaybeforesend = None  # many short runs: none of pexpect's pauses
    child.delayafterclose = 0
    child.send(b"\r" + b" " * 8)
    try:
        child.expect(pexpect.EOF)
    except pexpect.TIMEOUT:
        child.terminate(force=True)
        return None
    output = child.before
    child.close()
    return child.exitstatus, child.signalstatus, output


def memory_limits(s):
    with open(s.args.program, "rb") as f:
        if b"__asan_init" in f.read():
            raise runner.Skip("the sanitizer's run-time reserves its own")
    program, workdir = s.program, s.workdir
    """From the smallest address-space limit the program loads under, in
    small steps up to one where the terminal's description loads: every run
    ends normally, with control sequences or without any."""
    name = "under a memory limit"
    limit = 2048
    while limit < 64 * 1024:
        result = limited_run(program, workdir, limit)
        if result is None or result[0] != 127:  # 127: the loader gave up
            break
        limit += 256
    limit -= 256
    end = limit + 2048
    while limit < end:
        result = limited_run(program, workdir, limit)
        if not check(result is not None, f"{name} of {limit} KiB: the run ends"):
            return
        status, signal_number, output = result
        if not check(signal_number is None, f"{name} of {limit} KiB: not ended by a signal "
                     f"(got {signal_number})"):
            return
        if status == 0 and CLEAR in output:
            print(f"note: the terminal's description loads from {limit} KiB")
            return
        if status == 0:
            check(b"\x1b" not in output and b"x30->" in output,
                  f"{name} of {limit} KiB: the whole run without control sequences")
        limit += 16
    check(False, f"{name}: the terminal's description loads under some limit below {end} KiB")


if __name__ == "__main__":
    sys.exit(runner.main({
        "pipes": [broken_pipe_at_terminal, broken_pipe_without_terminal],
        "break": [ctrl_c_with_sigint_ignored],
        "memory": [memory_limits],
    }))
