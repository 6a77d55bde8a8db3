"""progonka under a small stack limit (ulimit -s), without a terminal and in
a pseudo-terminal.

Every run either completes (exit code 0, the 750-byte result file) or stops
with the stack overflow report "Runtime error 202 at SSSS:OOOO." CR LF on
standard output and exit code 202, never by a bare SIGSEGV. Either way no
temporary file is left beside the result file, a previous result file is
untouched unless the run completed, and in the pseudo-terminal the
terminal's modes are as found. The smallest limit must give the report:
the program's frames do not fit there, so the fault handler is proven to run
on its own stack."""

import os
import re
import resource
import subprocess
import sys
import tempfile

import pexpect

import tmux_console as tc

# At the terminal, with its modes restored, the terminal adds a CR to the LF.
REPORT = re.compile(rb"Runtime error 202 at [0-9A-F]{4}:[0-9A-F]{4}\.\r\r?\n")
PREVIOUS = b"an earlier result\r\n"
# KiB; the first is below what a run needs.
LIMITS = [16, 20, 24, 32, 64]
WRAPPER = 'stty -g >"$1"; ulimit -s "$2"; "$3"; status=$?; stty -g >"$4"; exit $status'


def sanitized(program):
    with open(program, "rb") as f:
        return b"__asan_init" in f.read()


def drive_with_previous(workdir, name):
    drive = os.path.join(workdir, name)
    os.mkdir(drive)
    with open(os.path.join(drive, "result.txt"), "wb") as f:
        f.write(PREVIOUS)
    return drive


def judge(checks, name, code, out, drive, last=True):
    """Returns "complete", "202" or None after checking the outcome."""
    result = tc.read_bytes(os.path.join(drive, "result.txt"))
    checks.equal(sorted(os.listdir(drive)), ["result.txt"], name + ": no temporary file left")
    if code == 0:
        checks.equal(result, tc.fixture_bytes(), name + ": complete run, the result file")
        return "complete"
    checks.check(code == 202, "%s: exit code 0 or 202 (got %r)" % (name, code))
    match = REPORT.search(out)
    checks.check(match is not None and (not last or match.end() == len(out)),
                 "%s: the report 202 %s (got %r)"
                 % (name, "ends standard output" if last else "shown", out[-80:]))
    checks.equal(result, PREVIOUS, name + ": the previous result file is untouched")
    return "202" if code == 202 else None


def without_terminal(checks, program, workdir):
    outcomes = {}
    for limit in LIMITS:
        name = "no terminal, stack %d KiB" % limit
        drive = drive_with_previous(workdir, "detached-%d" % limit)

        def small_stack(limit=limit):
            resource.setrlimit(resource.RLIMIT_STACK, (limit * 1024, limit * 1024))

        env = dict(os.environ, LANG=tc.LOCALE, LC_ALL=tc.LOCALE, PROGONKA_DRIVE_D=drive)
        run = subprocess.run([program], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=env, start_new_session=True,
                             preexec_fn=small_stack, timeout=60, check=False)
        outcomes[limit] = judge(checks, name, run.returncode, run.stdout, drive)
    checks.equal(outcomes[LIMITS[0]], "202",
                 "no terminal: the smallest stack gives the report 202")
    checks.equal(outcomes[LIMITS[-1]], "complete", "no terminal: a 64 KiB stack is enough")


def at_terminal(checks, program, workdir):
    for limit in LIMITS[:2]:
        name = "terminal, stack %d KiB" % limit
        drive = drive_with_previous(workdir, "terminal-%d" % limit)
        before = os.path.join(workdir, "before-%d" % limit)
        after = os.path.join(workdir, "after-%d" % limit)
        env = dict(os.environ, LANG=tc.LOCALE, LC_ALL=tc.LOCALE, PROGONKA_DRIVE_D=drive,
                   TERM="xterm")
        child = pexpect.spawn("bash", ["-c", WRAPPER, "bash", before, str(limit), program, after],
                              env=env, dimensions=(25, 80), timeout=20)
        out = b""
        try:
            # Enter at the pause and keys for the listing, if it gets there.
            index = child.expect([re.escape(tc.CHECK_VALUE.encode()) + rb"\r\n" +
                                  re.escape(tc.CHECK_VALUE.encode()), pexpect.EOF])
            out += child.before + (child.after if index == 0 else b"")
            if index == 0:
                child.send(b"\r" + b" " * 8)
                child.expect(pexpect.EOF)
                out += child.before
        except pexpect.TIMEOUT:
            checks.check(False, name + ": the run ends")
            child.terminate(force=True)
            continue
        child.close()
        # Keys sent for a pause that never came are echoed after the report.
        judge(checks, name, child.exitstatus, out, drive, last=False)
        checks.equal(tc.read_bytes(after), tc.read_bytes(before),
                     name + ": the terminal's modes as found")


def main():
    def scenario(checks, program, workdir):
        if sanitized(program):
            print("skip: the sanitizer's run-time needs a stack of its own size")
            return
        without_terminal(checks, program, workdir)
        at_terminal(checks, program, workdir)

    return tc.run_scenarios("small-stack", [scenario])


if __name__ == "__main__":
    sys.exit(main())
