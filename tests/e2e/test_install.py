"""`cmake --install` into a fresh prefix: the program in bin/, the manual page
in share/man/man1/, and the page renders without a warning."""

import filecmp
import os
import shutil
import subprocess
import sys

import runner
import tmux_console as tc
from runner import check


def render_warnings(page):
    """Warnings of the formatters that are installed (man -l, else groff)."""
    env = runner.environment(MANWIDTH="80")
    if shutil.which("man"):
        run = subprocess.run(["man", "--warnings=w", "-l", page], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        return "man", run.returncode, run.stdout.decode("utf-8", "replace"), run.stderr.decode()
    if shutil.which("groff"):
        run = subprocess.run(["groff", "-k", "-man", "-Tutf8", "-ww", page], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        return "groff", run.returncode, run.stdout.decode("utf-8", "replace"), run.stderr.decode()
    return None, 0, "", ""


def install(s):
    args = s.args
    prefix = s.workdir
    run = subprocess.run(["cmake", "--install", args.bindir, "--prefix", prefix],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
    check(run.returncode == 0, "cmake --install succeeds")
    if run.returncode != 0:
        print(run.stdout.decode(errors="replace"))

    program = os.path.join(prefix, "bin", "progonka")
    check(os.path.isfile(program) and os.access(program, os.X_OK),
          "bin/progonka is an executable file")
    check(os.path.isfile(program) and filecmp.cmp(program, args.program, shallow=False),
          "bin/progonka is the program that was built")

    page = os.path.join(prefix, "share", "man", "man1", "progonka.1")
    check(os.path.isfile(page), "share/man/man1/progonka.1 is installed")
    check(os.path.isfile(page) and
          filecmp.cmp(page, os.path.join(tc.SOURCE_DIR, "man", "progonka.1"), shallow=False),
          "the installed page is the committed one")

    installed = sorted(os.path.relpath(os.path.join(d, f), prefix)
                       for d, _, files in os.walk(prefix) for f in files)
    check(installed == ["bin/progonka", "share/man/man1/progonka.1"],
          "nothing else is installed: %s" % installed)

    if os.path.isfile(page):
        tool, code, text, warnings = render_warnings(page)
        if tool is None:
            runner.skip("rendering the page", "neither man nor groff is installed")
        else:
            check(code == 0 and warnings.strip() == "",
                  "%s renders the page without warnings%s" %
                  (tool, "" if not warnings.strip() else ": " + warnings.strip()))
            for needle in ("PROGONKA_DRIVE_X", "EXIT STATUS", "Runtime error NNN at SSSS:OOOO.",
                           "addr2line", "255", "207", "No-terminal mode", "result.txt",
                           "-h, --help", "--version", "A wrong argument"):
                check(needle in text, "the rendered page mentions %r" % needle)


if __name__ == "__main__":
    sys.exit(runner.main([install]))
