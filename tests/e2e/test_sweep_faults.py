"""A floating-point fault in the sweep stops the run with its run-time error.

Runs tests/helpers/sweep_fault, which fills the system as a run does and
then alters it so that one division of the sweep faults, without a terminal
(new session, no input). Each case must end with its exit code and the
report "Runtime error NNN at SSSS:OOOO." CR LF as the last thing on standard
output."""

import re
import subprocess
import sys

import runner
from runner import check

CASES = [
    # helper argument, run-time error code
    ("zero-pivot-first", 200),
    ("zero-pivot-later", 200),
    ("overflow", 205),
    ("invalid", 207),
]


def faults(s):
    for fault, code in CASES:
        run = subprocess.run(["setsid", "--wait"] + s.helper("sweep_fault", fault),
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=60, check=False,
                             env=runner.environment())
        check(run.returncode == code,
              "%s: exit code %d (got %d)" % (fault, code, run.returncode))
        report = re.search(rb"Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n\Z", run.stdout)
        check(report is not None and int(report.group(1)) == code,
              "%s: stdout ends with the report of error %d" % (fault, code))
        if report is None:
            print("  stdout: %r\n  stderr: %r" % (run.stdout[-200:], run.stderr[-200:]))
        # The fault is in equation 1 or 2: the run never reaches its end.
        check(b"Target D O N E !" not in run.stdout, "%s: the sweep does not finish" % fault)


if __name__ == "__main__":
    sys.exit(runner.main([faults]))
