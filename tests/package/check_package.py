"""The Debian package, installed as a user installs it (run as root).

Checks the package's name, fields and files; installs it with apt-get; runs
the installed progonka found on PATH without a terminal (its result file
must be the 750-byte fixture) and with --version; checks that its README is
the user's manual for Linux; renders `man progonka`
without a warning; removes the package and checks that none of its files is
left. A package of that name installed before is removed first."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
import runner  # noqa: E402
import tmux_console as tc  # noqa: E402
from runner import CHECKS, check, equal  # noqa: E402


NAME = "progonka"
FILES = [
    "./usr/bin/progonka",
    "./usr/share/doc/progonka/README.md",
    "./usr/share/doc/progonka/changelog.gz",
    "./usr/share/doc/progonka/copyright",
    "./usr/share/man/man1/progonka.1.gz",
]
APT_ENV = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
# apt-get waits for a package manager that another install is running.
APT_GET = ["apt-get", "-o", "DPkg::Lock::Timeout=240"]


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False,
                          timeout=300, **kwargs)


def field(deb, name):
    return run(["dpkg-deb", "-f", deb, name]).stdout.decode().strip()


def installed():
    status = run(["dpkg-query", "-W", "-f", "${db:Status-Status}", NAME])
    return status.returncode == 0 and status.stdout == b"installed"


def check_package_file(deb):
    version, architecture = field(deb, "Version"), field(deb, "Architecture")
    equal(field(deb, "Package"), NAME, "the package is named progonka")
    equal(os.path.basename(deb), "%s_%s_%s.deb" % (NAME, version, architecture),
          "the file is named progonka_<version>_<architecture>.deb")
    depends = field(deb, "Depends")
    check(re.search(r"\blibc6 \(>= [0-9.]+\)", depends) is not None,
          "the dependencies come from dpkg-shlibdeps (libc6 with its version): %r" % depends)
    listing = run(["dpkg-deb", "-c", deb]).stdout.decode().splitlines()
    files = sorted(line.split()[-1] for line in listing if not line.startswith("d"))
    equal(files, FILES, "the package's files")
    return version


def check_installed_run(version):
    program = shutil.which(NAME)
    equal(program, "/usr/bin/progonka", "progonka on PATH is the installed one")
    with tempfile.TemporaryDirectory(prefix="progonka-package-") as work:
        drive = os.path.join(work, "drive")
        os.mkdir(drive)
        env = runner.environment(drive)
        env.pop("LC_ALL", None)
        ran = run(["setsid", "-w", NAME], stdin=subprocess.DEVNULL, env=env, cwd=work)
        equal(ran.returncode, 0, "the installed program, without a terminal: exit code 0")
        equal(ran.stderr, b"", "the installed program: nothing on standard error")
        result = os.path.join(drive, "result.txt")
        equal(tc.read_bytes(result) if os.path.exists(result) else None, tc.fixture_bytes(),
              "the installed program: the result file is the 750-byte table")
        equal(sorted(os.listdir(work)), ["drive"], "the installed program: nothing else written")
    changes = run(["gzip", "-dc", "/usr/share/doc/progonka/changelog.gz"]).stdout.decode()
    check(changes.startswith("progonka (%s) " % version),
          "the change log's last entry is of the package's version")
    answered = run([NAME, "--version"], stdin=subprocess.DEVNULL)
    equal(answered.stdout, ("progonka %s\n" % version).encode(),
          "progonka --version names the package's version")


def check_documentation(version):
    """The package's README is the user's manual for Linux, not the source tree's."""
    with open("/usr/share/doc/progonka/README.md", encoding="utf-8") as readme:
        text = readme.read()
    check(text.startswith("# progonka %s\n" % version) and "The user's manual for Linux" in text,
          "the package's README is the user's manual for Linux of its version")
    for needle in ("make test", "For developers", "progonka.exe"):
        check(needle not in text, "the package's README does not hold %r" % needle)


def check_manual_page():
    env = runner.environment(MANWIDTH="80")
    shown = run(["man", "--warnings=w", NAME], env=env, stdin=subprocess.DEVNULL)
    equal(shown.returncode, 0, "man progonka: exit code 0")
    equal(shown.stderr.decode(), "", "man progonka: no warning")
    text = shown.stdout.decode("utf-8", "replace")
    check(text.startswith("PROGONKA(1)") and "--version" in text,
          "man progonka shows the installed page")


def main():
    if len(sys.argv) != 2:
        print("usage: check_package.py progonka_<version>_<architecture>.deb")
        return 2
    deb = os.path.abspath(sys.argv[1])
    version = check_package_file(deb)
    if installed():
        run(APT_GET + ["remove", "--purge", "-y", NAME], env=APT_ENV)

    added = run(APT_GET + ["install", "-y", "--no-install-recommends", deb], env=APT_ENV)
    check(added.returncode == 0 and installed(), "apt-get install ./<package> installs it")
    if added.returncode != 0:
        print(added.stdout.decode(errors="replace") + added.stderr.decode(errors="replace"))
        return CHECKS.summary()
    owned = [path for path in run(["dpkg-query", "-L", NAME]).stdout.decode().splitlines()
             if path not in ("", "/.")]
    for path in FILES:
        check(os.path.isfile(path[1:]), "installed: %s" % path[1:])

    check_installed_run(version)
    check_documentation(version)
    check_manual_page()

    removed = run(APT_GET + ["remove", "--purge", "-y", NAME], env=APT_ENV)
    check(removed.returncode == 0 and not installed(), "apt-get remove --purge removes it")
    left = [path for path in owned if os.path.lexists(path) and not os.path.isdir(path)]
    equal(left, [], "no file of the package is left")
    check(not os.path.exists("/usr/share/doc/progonka"),
          "the package's documentation directory is gone")
    check(shutil.which(NAME) is None, "progonka is no longer on PATH")
    return CHECKS.summary()


if __name__ == "__main__":
    sys.exit(main())
