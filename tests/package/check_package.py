"""The Debian package, installed as a user installs it (run as root).

Checks the package's name, fields and files, and the hardening of its
program (hardening-check: PIE, stack protector, read-only relocations,
immediate binding); installs it and its -dbgsym package (beside it) with
apt-get; runs the installed progonka found on PATH without a terminal (its
result file must be the 750-byte fixture), with a missing drive (the
report's place resolves with addr2line through the -dbgsym package's
debugging file) and with --version; checks that its README is the user's
manual for Linux, compressed; renders `man progonka` without a warning;
removes both packages and checks that none of their files is left. A
package of either name installed before is removed first."""

import gzip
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
DEBUG_NAME = "progonka-dbgsym"
FILES = [
    "./usr/bin/progonka",
    "./usr/share/doc/progonka/README.md.gz",
    "./usr/share/doc/progonka/changelog.gz",
    "./usr/share/doc/progonka/copyright",
    "./usr/share/lintian/overrides/progonka",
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


def installed(name=NAME):
    status = run(["dpkg-query", "-W", "-f", "${db:Status-Status}", name])
    return status.returncode == 0 and status.stdout == b"installed"


def check_hardening(deb):
    """hardening-check on the packaged program: the four that every release's
    dpkg-buildflags gives with hardening=+all, each read from its line. Its
    exit code is not taken: it also fails on what a release's flags do not
    give or the program cannot show (no call of the program needs a checked
    C library call, so the fortify line says "no"; stack clash and
    control-flow protection come only with later releases' flags, and
    unstable's hardening-check also asks for arm64's branch protection on
    amd64)."""
    with tempfile.TemporaryDirectory(prefix="progonka-hardening-") as unpacked:
        run(["dpkg-deb", "-x", deb, unpacked])
        program = os.path.join(unpacked, "usr", "bin", NAME)
        report = run(["hardening-check", program]).stdout.decode(errors="replace")
        for feature in ("Position Independent Executable", "Stack protected",
                        "Read-only relocations", "Immediate binding"):
            found = re.search(r"^ %s: yes$" % feature, report, re.M) is not None
            check(found, "hardening-check: %s: yes%s" % (feature, "" if found else ": %r" % report))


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


def check_debug_package(deb, dbgsym):
    """The -dbgsym package holds the program's debugging file under its build ID."""
    check(os.path.isfile(dbgsym), "the -dbgsym package is beside the package: %s" % dbgsym)
    if not os.path.isfile(dbgsym):
        return
    with tempfile.TemporaryDirectory(prefix="progonka-build-id-") as unpacked:
        run(["dpkg-deb", "-x", deb, unpacked])
        notes = run(["readelf", "-n", os.path.join(unpacked, "usr", "bin", NAME)]).stdout.decode()
    build_id = re.search(r"Build ID: ([0-9a-f]+)", notes)
    check(build_id is not None, "the program has a build ID")
    listing = run(["dpkg-deb", "-c", dbgsym]).stdout.decode()
    if build_id:
        path = "./usr/lib/debug/.build-id/%s/%s.debug" % (build_id.group(1)[:2],
                                                          build_id.group(1)[2:])
        check(path in listing, "the -dbgsym package holds %s" % path)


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
        env["PROGONKA_DRIVE_D"] = os.path.join(work, "missing")
        failed = run(["setsid", "-w", NAME], stdin=subprocess.DEVNULL, env=env, cwd=work)
        equal(failed.returncode, 3, "a missing drive directory: exit code 3")
        report = tc.REPORT.search(failed.stdout.decode("utf-8", "replace"))
        check(report is not None, "a missing drive directory: the run-time error report")
        if report:
            place = int(report.group(2) + report.group(3), 16) - 1
            lookup = run(["addr2line", "-fCie", "/usr/bin/progonka", "%#x" % place])
            lines = lookup.stdout.decode().split("\n")
            check(lines[0] == "progonka::checkAndReport()" and
                  re.search(r"solver/report\.cpp:[0-9]+$", lines[1]) is not None,
                  "addr2line on the installed program with its -dbgsym package names the"
                  " failed check: %r" % lines)
    changes = run(["gzip", "-dc", "/usr/share/doc/progonka/changelog.gz"]).stdout.decode()
    check(changes.startswith("progonka (%s) " % version),
          "the change log's last entry is of the package's version")
    answered = run([NAME, "--version"], stdin=subprocess.DEVNULL)
    equal(answered.stdout.decode().split("\n")[0], "progonka %s" % version,
          "progonka --version names the package's version")
    check(b"License: MIT" in answered.stdout, "progonka --version names the licence")


def check_documentation(version):
    """The package's README is the user's manual for Linux, not the source tree's."""
    with gzip.open("/usr/share/doc/progonka/README.md.gz", "rt", encoding="utf-8") as readme:
        text = readme.read()
    check(text.startswith("# progonka %s\n" % version) and "The user's manual for Linux" in text,
          "the package's README is the user's manual for Linux of its version")
    for needle in ("make test", "For developers", "progonka.exe"):
        check(needle not in text, "the package's README does not hold %r" % needle)
    with open("/usr/share/doc/progonka/copyright", encoding="utf-8") as copyright_file:
        copyright_text = copyright_file.read()
    with open(os.path.join(tc.SOURCE_DIR, "LICENSE"), encoding="utf-8") as licence:
        holders = re.search(r"^Copyright \(c\) (.+)$", licence.read(), re.M)
    check(holders is not None and
          re.search(r"^Copyright: %s$" % re.escape(holders.group(1)), copyright_text, re.M),
          "the copyright file names LICENSE's years and holders")
    check(re.search(r"^License: Expat$", copyright_text, re.M) is not None and
          "Permission is hereby granted" in copyright_text,
          "the copyright file gives the Expat licence and its text")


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
    dbgsym = os.path.join(os.path.dirname(deb), os.path.basename(deb).replace(
        NAME + "_", DEBUG_NAME + "_", 1))
    check_hardening(deb)
    check_debug_package(deb, dbgsym)
    for name in (DEBUG_NAME, NAME):
        if installed(name):
            run(APT_GET + ["remove", "--purge", "-y", name], env=APT_ENV)

    added = run(APT_GET + ["install", "-y", "--no-install-recommends", deb] +
                ([dbgsym] if os.path.isfile(dbgsym) else []), env=APT_ENV)
    check(added.returncode == 0 and installed() and installed(DEBUG_NAME),
          "apt-get install ./<package> ./<-dbgsym package> installs them")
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

    owned += [path for path in run(["dpkg-query", "-L", DEBUG_NAME]).stdout.decode().splitlines()
              if path not in ("", "/.")]
    removed = run(APT_GET + ["remove", "--purge", "-y", NAME, DEBUG_NAME], env=APT_ENV)
    check(removed.returncode == 0 and not installed() and not installed(DEBUG_NAME),
          "apt-get remove --purge removes both")
    left = [path for path in owned if os.path.lexists(path) and not os.path.isdir(path)]
    equal(left, [], "no file of the package is left")
    check(not os.path.exists("/usr/share/doc/progonka"),
          "the package's documentation directory is gone")
    check(shutil.which(NAME) is None, "progonka is no longer on PATH")
    return CHECKS.summary()


if __name__ == "__main__":
    sys.exit(main())
