"""Stack overflow.

progonka under a small stack limit (ulimit -s), without a terminal and in a
pseudo-terminal: every run either completes (exit code 0, the 750-byte
result file) or stops with the stack overflow report "Runtime error 202 at
SSSS:OOOO." CR LF on standard output and exit code 202, never by a bare
SIGSEGV. Either way no temporary file is left beside the result file, a
previous result file is untouched unless the run completed, and in the
pseudo-terminal the terminal's modes are as found. (Below 18 KiB the
system's own start-up, before the program's, may not fit.)

The stack_overflow helper, which recurses without end at a terminal, must
end with the report 202, its place in the recursing routine, and the
terminal's modes as found."""

import os
import re
import resource
import subprocess
import sys

import pexpect

import runner
import tmux_console as tc
from runner import check, equal

# At the terminal, with its modes restored, the terminal adds a CR to the LF.
REPORT = re.compile(rb"Runtime error 202 at [0-9A-F]{4}:[0-9A-F]{4}\.\r\r?\n")
PREVIOUS = b"an earlier result\r\n"
# KiB; the first is below what a run needs on most starts.
LIMITS = [18, 20, 24, 32, 64]
WRAPPER = 'stty -g >"$1"; ulimit -s "$2"; "$3"; status=$?; stty -g >"$4"; exit $status'


def unsanitized(s):
    """The program and the workdir, for a build without the sanitizers."""
    with open(s.args.program, "rb") as f:
        if b"__asan_init" in f.read():
            raise runner.Skip("the sanitizer's run-time needs a stack of its own size")
    return s.args.program, s.workdir


def drive_with_previous(workdir, name):
    drive = os.path.join(workdir, name)
    os.mkdir(drive)
    with open(os.path.join(drive, "result.txt"), "wb") as f:
        f.write(PREVIOUS)
    return drive


def judge(name, code, out, drive, last=True):
    """Returns "complete", "202" or None after checking the outcome."""
    result = tc.read_bytes(os.path.join(drive, "result.txt"))
    equal(sorted(os.listdir(drive)), ["result.txt"], name + ": no temporary file left")
    if code == 0:
        equal(result, tc.fixture_bytes(), name + ": complete run, the result file")
        return "complete"
    check(code == 202, "%s: exit code 0 or 202 (got %r)" % (name, code))
    match = REPORT.search(out)
    check(match is not None and (not last or match.end() == len(out)),
          "%s: the report 202 %s (got %r)"
          % (name, "ends standard output" if last else "shown", out[-80:]))
    equal(result, PREVIOUS, name + ": the previous result file is untouched")
    return "202" if code == 202 else None


def without_terminal(s):
    program, workdir = unsanitized(s)
    outcomes = {}
    for limit in LIMITS:
        name = "no terminal, stack %d KiB" % limit
        drive = drive_with_previous(workdir, "detached-%d" % limit)

        def small_stack(limit=limit):
            resource.setrlimit(resource.RLIMIT_STACK, (limit * 1024, limit * 1024))

        # A small environment: its strings are on the stack too.
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": runner.LOCALE,
               "LC_ALL": runner.LOCALE, "PROGONKA_DRIVE_D": drive}
        run = subprocess.run([program], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=env, start_new_session=True,
                             preexec_fn=small_stack, timeout=60, check=False)
        outcomes[limit] = judge(name, run.returncode, run.stdout, drive)
    equal(outcomes[LIMITS[-1]], "complete", "no terminal: a 64 KiB stack is enough")


def at_terminal(s):
    program, workdir = unsanitized(s)
    for limit in LIMITS[1:3]:
        name = "terminal, stack %d KiB" % limit
        drive = drive_with_previous(workdir, "terminal-%d" % limit)
        before = os.path.join(workdir, "before-%d" % limit)
        after = os.path.join(workdir, "after-%d" % limit)
        # A small environment, as above.
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": runner.LOCALE,
               "LC_ALL": runner.LOCALE, "PROGONKA_DRIVE_D": drive, "TERM": "xterm"}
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
            check(False, name + ": the run ends")
            child.terminate(force=True)
            continue
        child.close()
        # Keys sent for a pause that never came are echoed after the report.
        judge(name, child.exitstatus, out, drive, last=False)
        equal(tc.read_bytes(after), tc.read_bytes(before),
              name + ": the terminal's modes as found")


def endless_recursion(s):
    _, workdir = unsanitized(s)
    helper, addr2line = s.helper_path("stack_overflow"), s.args.addr2line
    name = "endless recursion at a terminal"
    before = os.path.join(workdir, "before-recursion")
    after = os.path.join(workdir, "after-recursion")
    env = runner.environment(TERM="xterm")
    child = pexpect.spawn("bash", ["-c", WRAPPER, "bash", before, "8192", helper, after],
                          env=env, dimensions=(25, 80), timeout=60)
    try:
        child.expect_exact(b"deep\r\n")
        child.expect(rb"Runtime error 202 at ([0-9A-F]{4}):([0-9A-F]{4})\.\r\r?\n")
        place = int(child.match.group(1) + child.match.group(2), 16)
        child.expect(pexpect.EOF)
    except (pexpect.TIMEOUT, pexpect.EOF):
        check(False, "%s: the report 202 (got %r)" % (name, child.before))
        child.close(force=True)
        return
    child.close()
    equal(child.exitstatus, 202, name + ": exit code 202")
    equal(tc.read_bytes(after), tc.read_bytes(before),
          name + ": the terminal's modes as found")
    lookup = subprocess.run([addr2line, "-fCe", helper, "%#x" % place], capture_output=True,
                            text=True, check=False).stdout
    check("recurse" in lookup,
          "%s: the place %08X is in the recursing routine (%r)" % (name, place, lookup))


if __name__ == "__main__":
    sys.exit(runner.main([without_terminal, at_terminal, endless_recursion]))
