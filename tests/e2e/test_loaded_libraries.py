"""The program loads only the C library: nothing of the C++ run-time
(libstdc++, libgcc_s), no libm and no terminal library (the terminal's
terminfo entry is read by the program itself), neither named in the
executable nor loaded while it runs.

The libraries the executable names (its ELF dynamic section, read with
readelf), and those mapped into the running program while it waits for
Enter (/proc/<pid>/maps), without a terminal and in a pseudo-terminal. A
sanitizer build loads the sanitizers' run-time, which needs the C++ one:
there the script only says so. The Windows program, which ships alone in
its zip, imports from the system's DLLs only (KERNEL32 and the C library
msvcrt), no DLL of the compiler's run-time (read with the build's objdump)."""

import os
import re
import subprocess
import sys
import tempfile

import pexpect

import runner
import tmux_console as tc
from runner import check

# Base names of the libraries allowed, by their stems (libc.so.6 -> "libc").
ALLOWED = {"ld-linux-x86-64", "ld-linux-aarch64", "ld64", "ld-linux", "libc"}


def stem(name):
    return re.sub(r"\.so(\..*)?$", "", os.path.basename(name))


WINDOWS_ALLOWED = {"kernel32.dll", "msvcrt.dll"}


def imported_dlls(objdump, program):
    run = subprocess.run([objdump, "-p", program], stdout=subprocess.PIPE, check=True)
    return sorted(re.findall(r"DLL Name: (\S+)", run.stdout.decode()))


def check_windows(objdump, program):
    names = imported_dlls(objdump, program)
    check([name for name in names if name.lower() not in WINDOWS_ALLOWED] == [],
          "the Windows program imports from the system's DLLs only (%s)" % ", ".join(names))
    check("kernel32.dll" in [name.lower() for name in names], "KERNEL32 is among them")


def named_libraries(program):
    run = subprocess.run(["readelf", "-d", program], stdout=subprocess.PIPE, check=True)
    return sorted(re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", run.stdout.decode()))


def mapped_libraries(pid):
    names = set()
    with open("/proc/%d/maps" % pid) as maps:
        for line in maps:
            fields = line.split()
            if len(fields) >= 6 and re.search(r"\.so(\.|$)", fields[5]):
                names.add(os.path.basename(fields[5]))
    return sorted(names)


def check_allowed(names, label):
    unexpected = [name for name in names if stem(name) not in ALLOWED]
    check(unexpected == [], "%s: only the C library (%s)"
          % (label, ", ".join(names)))
    check(any(stem(name) == "libc" for name in names), label + ": the C library is among them")


def without_terminal(program, drive):
    """The libraries mapped while the program waits for Enter on a pipe."""
    child = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             env=runner.environment(drive), start_new_session=True)
    seen = b""
    while seen.count(b"E+0009\r\n") < 2:
        block = child.stdout.read1(4096)
        if not block:
            break
        seen += block
    names = mapped_libraries(child.pid)
    child.stdin.close()
    child.stdout.read()
    return child.wait(timeout=60), names


def in_terminal(program, drive):
    child = pexpect.spawn(program, env=runner.environment(drive, TERM="xterm"), dimensions=(25, 80), timeout=60)
    names = []
    status = tc.answer_whole_run(child, lambda: names.extend(mapped_libraries(child.pid)))
    return status, names


def options(parser):
    parser.add_argument("--sanitized", action="store_true",
                        help="the build loads the sanitizers' run-time")
    parser.add_argument("--objdump", default="objdump", help="objdump for the build's files")


def loaded_libraries(s):
    program = os.path.abspath(s.args.program)
    if program.endswith(".exe"):
        check_windows(s.args.objdump, program)
        return
    if s.args.sanitized:
        raise runner.Skip("a sanitizer build loads the sanitizers' run-time and the C++ one")
    check_allowed(named_libraries(program), "named by the executable")
    with tempfile.TemporaryDirectory(prefix="progonka-libraries-") as drive:
        code, names = without_terminal(program, drive)
        check(code == 0, "without a terminal the run ends with exit code 0 (got %s)" % code)
        check_allowed(names, "loaded without a terminal")
        code, names = in_terminal(program, drive)
        check(code == 0, "in a terminal the run ends with exit code 0 (got %s)" % code)
        check_allowed(names, "loaded in a terminal")


if __name__ == "__main__":
    sys.exit(runner.main([loaded_libraries], options))
