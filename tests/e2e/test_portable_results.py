"""The same bits on every machine: the 30 solution values and the result file.

Runs the program without a terminal (new session, input at end of file) and
compares its result file byte for byte with tests/data/result.txt, then runs
tests/helpers/solution_bits and compares the 30 values' bits with
tests/data/solution_bits.txt. The fixture of bits was made on x86-64; the
cross builds run this script with --emulator, so the same comparison shows
that an aarch64 build (whose long double is a 128-bit type) and an s390x
build (big-endian) agree in every bit."""

import os
import subprocess
import sys

import runner
import tmux_console as tc
from runner import check

DATA_DIR = os.path.join(tc.SOURCE_DIR, "tests", "data")


read = tc.read_bytes


def run_without_terminal(command, drive, screen_path):
    env = runner.environment(drive)
    with open(screen_path, "wb") as screen:
        return subprocess.run(["setsid"] + command, stdin=subprocess.DEVNULL, stdout=screen,
                              stderr=subprocess.PIPE, env=env, timeout=300, check=False)


def same_bits(s):
    drive = s.workdir
    run = run_without_terminal(s.program, drive,
                               os.path.join(drive, "screen"))
    check(run.returncode == 0, "the program ends with exit code 0 (got %d)" % run.returncode)
    result = os.path.join(drive, "result.txt")
    data = read(result) if os.path.exists(result) else b""
    expected = read(os.path.join(DATA_DIR, "result.txt"))
    check(data == expected, "the result file is byte-identical to tests/data/result.txt")
    if data != expected:
        print("got:\n" + data.decode(errors="replace"))

    bits = os.path.join(drive, "solution-bits")
    run = run_without_terminal(s.helper("solution_bits", bits), drive,
                               os.path.join(drive, "screen2"))
    check(run.returncode == 0, "solution_bits ends with exit code 0 (got %d)" % run.returncode)
    got = read(bits).decode().splitlines() if os.path.exists(bits) else []
    want = read(os.path.join(DATA_DIR, "solution_bits.txt")).decode().splitlines()
    check(len(got) == 30, "30 solution values are written")
    for want_line, got_line in zip(want, got):
        if want_line != got_line:
            check(False, "x(%s): want %s, got %s" % (want_line.split()[0], want_line, got_line))
    check(got == want, "every bit of the 30 solution values agrees with x86-64")


if __name__ == "__main__":
    sys.exit(runner.main([same_bits]))
