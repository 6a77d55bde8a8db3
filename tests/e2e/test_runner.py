"""The scripts' runner (runner.py) tells CTest the truth: a script whose
cases all skipped exits with 77, never 0; one with a failed check, a case
that breaks or no check at all exits with 1, and its other cases still run;
a part runs alone. And the one environment of the runs drops the caller's
locale and the program's own variables."""

import os
import subprocess
import sys
import textwrap

import runner
from runner import check, equal

HERE = os.path.dirname(os.path.abspath(__file__))

# A script on the runner: its cases, then the exit code its run must give
# and a line its output must hold.
SCRIPTS = [
    ("every case passes", "[passes, passes]", None, 0, "all checks passed"),
    ("one case skips, one passes", "[skips, passes]", None, 0, "(1 skipped)"),
    ("every case skips", "[skips, skips]", None, 77, "skip skips: not here"),
    ("a case skips one check and makes none", "[skips_a_check]", None, 77, "every case skipped"),
    ("a check fails", "[fails, passes]", None, 1, "1 check(s) failed"),
    ("a case breaks, the next still runs", "[breaks, passes]", None, 1, "ok   passed"),
    ("no check and no skip", "[does_nothing]", None, 1, "no check was made"),
    ("the part that skips", '{"a": [passes], "b": [skips]}', "b", 77, "skip skips"),
    ("the part that passes", '{"a": [passes], "b": [skips]}', "a", 0, "all checks passed"),
    ("a part that does not exist", '{"a": [passes]}', "c", 2, "invalid choice"),
]

BODY = """\
import sys
sys.path.insert(0, %r)
import runner

def passes(s):
    runner.check(True, "passed")

def skips(s):
    raise runner.Skip("not here")

def skips_a_check(s):
    runner.skip("a check", "not here")

def fails(s):
    runner.check(False, "failed")

def breaks(s):
    raise ValueError("broken")

def does_nothing(s):
    pass

sys.exit(runner.main(%s))
"""


def exit_codes(s):
    for name, cases, part, code, shown in SCRIPTS:
        path = os.path.join(s.workdir, "script.py")
        with open(path, "w", encoding="utf-8") as f:
            f.write(BODY % (HERE, cases))
        command = [sys.executable, path, "--program", s.args.program, "--bindir", s.args.bindir]
        run = subprocess.run(command + (["--part", part] if part else []),
                             capture_output=True, text=True, timeout=60, check=False)
        equal(run.returncode, code, "%s: exit code %d" % (name, code))
        check(shown in run.stdout + run.stderr,
              "%s: the output holds %r (got %r)" % (name, shown,
                                                    textwrap.shorten(run.stdout, 200)))


def one_environment(s):
    outer = {"LC_ALL": "ru_RU.KOI8-R", "LC_CTYPE": "ja_JP.EUC-JP", "LANGUAGE": "ru",
             "LANG": "ru_RU.KOI8-R", "PROGONKA_DRIVE_D": "/somewhere/else",
             "PROGONKA_HEAP_PROBE": "1", "KEPT_AS_IT_IS": "yes"}
    saved = dict(os.environ)
    os.environ.update(outer)
    try:
        env = runner.environment("/the/drive", TERM="xterm", KEPT_AS_IT_IS=None)
        plain = runner.environment(locale="C")
    finally:
        os.environ.clear()
        os.environ.update(saved)
    equal({name: env.get(name) for name in list(outer) + ["TERM"]},
          {"LC_ALL": "C.UTF-8", "LC_CTYPE": None, "LANGUAGE": None, "LANG": "C.UTF-8",
           "PROGONKA_DRIVE_D": "/the/drive", "PROGONKA_HEAP_PROBE": None,
           "KEPT_AS_IT_IS": None, "TERM": "xterm"},
          "the caller's locale and the program's variables dropped, the run's own set")
    equal((plain.get("LANG"), plain.get("LC_ALL"), "PROGONKA_DRIVE_D" in plain,
           plain.get("KEPT_AS_IT_IS")), ("C", "C", False, "yes"),
          "another locale, no drive, the rest of the caller's environment kept")


if __name__ == "__main__":
    sys.exit(runner.main([exit_codes, one_environment]))
