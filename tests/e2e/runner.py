"""The runner of the end-to-end scripts: their command line, their checks,
the environment of the runs they make, and the exit code CTest reads.

A script hands its cases to main(): a list of functions, or, for a script
whose first lines name its parts ("Parts: a b c", one CTest test each), a
dict from each part's name to its list. Each case is called with the
Script: the command line's args, the program's command, a work directory of
the script's own, the build's helpers. A case that cannot run in this
set-up raises Skip (or calls skip() for one check it cannot make): the
reason is printed, and a run that skipped something and made no check exits
with SKIPPED, which CTest reports as a skip (SKIP_RETURN_CODE), never as a
pass. A failed check makes the exit code 1, and so does a run that made no
check and skipped nothing."""

import argparse
import atexit
import os
import shlex
import shutil
import sys
import tempfile
import traceback

# Every temporary directory a script makes (tempfile's, with no directory
# named) lies in one of the script's own, removed when the script ends,
# whatever its cases left there. Open to all, as the system's temporary
# directory is to them, for the cases run as another user.
TEMPORARY_ROOT = tempfile.mkdtemp(prefix="progonka-e2e-")
os.chmod(TEMPORARY_ROOT, 0o755)
tempfile.tempdir = TEMPORARY_ROOT
atexit.register(shutil.rmtree, TEMPORARY_ROOT, ignore_errors=True)

SKIPPED = 77
LOCALE = "C.UTF-8"


class Skip(Exception):
    """Raised by a case that cannot run here; the argument says why."""


class Checks:
    """Prints every check as it is made and remembers the failed ones and
    the skipped ones."""

    def __init__(self):
        self.failures = []
        self.passed = 0
        self.skipped = 0

    def check(self, condition, what):
        print(("ok   " if condition else "FAIL ") + what, flush=True)
        if condition:
            self.passed += 1
        else:
            self.failures.append(what)
        return condition

    def equal(self, got, expected, what):
        if got == expected:
            return self.check(True, what)
        return self.check(False, "%s\n       expected %r\n       got      %r" % (what, expected, got))

    def skip(self, what, why):
        print("skip %s: %s" % (what, why), flush=True)
        self.skipped += 1

    def summary(self):
        if self.failures:
            print("%d check(s) failed:" % len(self.failures))
            for what in self.failures:
                print("  " + what.split("\n")[0])
            return 1
        if self.passed == 0 and self.skipped > 0:
            print("every case skipped")
            return SKIPPED
        if self.passed == 0:
            print("FAIL no check was made")
            return 1
        print("all checks passed" + (" (%d skipped)" % self.skipped if self.skipped else ""))
        return 0


# The one set of checks of a script.
CHECKS = Checks()
check = CHECKS.check
equal = CHECKS.equal
skip = CHECKS.skip


def environment(drive=None, locale=LOCALE, **variables):
    """The environment of a run of the program or a helper: the script's own,
    without the locale variables and the program's own variables it brought
    (a PROGONKA_DRIVE_D of the user's shell must not move the result file),
    then the locale `locale` (LANG and LC_ALL), PROGONKA_DRIVE_D naming
    `drive` when given, and `variables` on top (None removes one)."""
    env = {name: value for name, value in os.environ.items()
           if not (name.startswith("LC_") or name in ("LANG", "LANGUAGE")
                   or name.startswith("PROGONKA_"))}
    env["LANG"] = env["LC_ALL"] = locale
    if drive is not None:
        env["PROGONKA_DRIVE_D"] = drive
    for name, value in variables.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def options():
    """The command line every end-to-end script takes: the program and the
    build directory; a cross build adds the emulator that runs the build's
    programs (the paths stay those of the real files) and the addr2line that
    reads them."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--bindir", required=True)
    parser.add_argument("--emulator", default="", help="command that runs the build's programs")
    parser.add_argument("--addr2line", default="addr2line", help="addr2line for the build's files")
    return parser


class Script:
    """What a case is given: the command line's `args`, the program's command
    (`program`, with the emulator in front in a cross build), and a work
    directory of the script's own (`workdir`)."""

    def __init__(self, args):
        self.args = args
        self.checks = CHECKS
        self.workdir = tempfile.mkdtemp(prefix="work-")
        self.program = self.command(args.program)

    def command(self, path, *arguments):
        """The command line that runs one of the build's programs."""
        return shlex.split(self.args.emulator) + [os.path.abspath(path)] + list(arguments)

    def helper_path(self, name):
        """The path of the build's helper program `name` (tests/helpers/)."""
        path = os.path.join(self.args.bindir, "helpers", name)
        if not os.path.exists(path) and os.path.exists(path + ".exe"):
            path += ".exe"  # a Windows build
        return path

    def helper(self, name, *arguments):
        return self.command(self.helper_path(name), *arguments)

    @property
    def under_emulator(self):
        return bool(self.args.emulator)

    @property
    def under_wine(self):
        """Whether the build's programs run under wine, whose console shows
        them in a terminal through sequences of its own (cursor hidden and
        shown around each character, lines erased): there the screen is
        compared by captures, not byte for byte."""
        return any(os.path.basename(word).startswith("wine")
                   for word in shlex.split(self.args.emulator))


def main(cases, add_options=None):
    """Runs a script's cases and returns its exit code (sys.exit(main(...))).
    `cases`: a list of functions case(script), or a dict from each part's
    name to such a list (--part chooses one; all when absent).
    `add_options(parser)` adds a script's own options."""
    parser = options()
    if isinstance(cases, dict):
        parser.add_argument("--part", choices=list(cases),
                            help="only this part; all when absent")
    if add_options is not None:
        add_options(parser)
    args = parser.parse_args()
    script = Script(args)
    if isinstance(cases, dict):
        chosen = [cases[args.part]] if args.part else list(cases.values())
        cases = [case for part in chosen for case in part]
    for case in cases:
        name = case.__name__.replace("_", " ")
        try:
            case(script)
        except Skip as why:
            skip(name, why)
        except Exception:  # a case that breaks fails, and the others still run
            traceback.print_exc()
            check(False, name + ": ran to its end")
    return CHECKS.summary()


if __name__ == "__main__":
    sys.exit("runner.py is the scripts' module, not a script")
