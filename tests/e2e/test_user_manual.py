"""The user's manual that ships (tools/user_manual.py over README.md).

For each platform the shipped text is the README's user's manual with the
common paragraphs and that platform's own: none of the developers' part,
none of the other platform's paragraphs nor of those kept for the source
tree, no marker left, every line of it (below the title) a line of the
README. The Windows text has CR LF line ends throughout. A README whose
markers are broken is refused with a message and no text."""

import os
import subprocess
import sys

import runner
import tmux_console as tc
from runner import check, equal

TOOL = os.path.join(tc.SOURCE_DIR, "tools", "user_manual.py")
README = os.path.join(tc.SOURCE_DIR, "README.md")
VERSION = "9.8"

# Present in every shipped text: the sections a user needs.
COMMON = ["## What progonka does", "## Starting it", "## The keys", "## The result file",
          "## Exit codes", "| 255 |", "## Run-time errors", "Runtime error 003"]
# What each platform's text must hold, and what it must not (the other
# platform's paragraphs, the source tree's, the developers' part).
DEVELOPERS = ["make test", "make run", "For developers", "build/release", "runProgram"]
PLATFORMS = {
    "linux": {"crlf": False,
              "has": ["The user's manual for Linux", "apt-get install ./progonka_9.8_amd64.deb",
                      "$?", "PROGONKA_DRIVE_D=$HOME/results", "setsid progonka"],
              "lacks": ["progonka.exe", "%ERRORLEVEL%", "Command Prompt"] + DEVELOPERS},
    "windows": {"crlf": True,
                "has": ["The user's manual for Windows", "progonka-9.8-win64.zip", "%ERRORLEVEL%",
                        "set PROGONKA_DRIVE_D=C:\\Work", "Without drive D:", "exit code 3"],
                "lacks": ["apt-get", "/dev/tty", "$HOME", "<version>"] + DEVELOPERS},
}

MANUAL = "<!-- user's manual: start -->\n%s\n<!-- user's manual: end -->\n"
# Broken READMEs: each must be refused.
BROKEN = {
    "no start marker": "## A\ntext\n<!-- user's manual: end -->\n",
    "no end marker": "<!-- user's manual: start -->\n## A\n",
    "a block not ended": MANUAL % "<!-- only on linux -->\ntext",
    "an end without its block": MANUAL % "text\n<!-- end of only -->",
    "a block inside a block": MANUAL % ("<!-- only on linux -->\n<!-- only on windows -->\n"
                                        "<!-- end of only -->\n<!-- end of only -->"),
    "an unknown marker": MANUAL % "<!-- only on macos -->\ntext\n<!-- end of only -->",
}


def make(platform, readme, output, crlf):
    command = [sys.executable, TOOL, platform, "--version", VERSION, readme, output]
    return subprocess.run(command + (["--crlf"] if crlf else []), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=False, timeout=60)


def shipped(s):
    workdir = s.workdir
    with open(README, encoding="utf-8") as source:
        readme_lines = set(source.read().split("\n"))
    for platform, wanted in PLATFORMS.items():
        output = os.path.join(workdir, "manual-" + platform)
        made = make(platform, README, output, wanted["crlf"])
        equal((made.returncode, made.stderr), (0, b""), "%s: made" % platform)
        if made.returncode != 0:
            continue
        with open(output, "rb") as result:
            data = result.read()
        if wanted["crlf"]:
            check(data.endswith(b"\r\n") and b"\n" not in data.replace(b"\r\n", b""),
                  "%s: every line ends with CR LF" % platform)
            data = data.replace(b"\r\n", b"\n")
        else:
            check(b"\r" not in data, "%s: LF line ends" % platform)
        text = data.decode("utf-8")
        for needle in COMMON + wanted["has"]:
            check(needle in text, "%s: holds %r" % (platform, needle))
        for needle in wanted["lacks"] + ["<!--"]:
            check(needle not in text, "%s: does not hold %r" % (platform, needle))
        lines = text.split("\n")
        body = lines[lines.index("## What progonka does"):]
        foreign = [line for line in body
                   if line.replace(VERSION, "<version>") not in readme_lines and line]
        equal(foreign, [], "%s: every line below the title is the README's" % platform)
        check("\n\n\n" not in text, "%s: no run of blank lines" % platform)


def refused(s):
    workdir = s.workdir
    for name, content in BROKEN.items():
        readme = os.path.join(workdir, "broken.md")
        output = os.path.join(workdir, "broken-manual")
        with open(readme, "w", encoding="utf-8") as broken:
            broken.write(content)
        made = make("linux", readme, output, False)
        check(made.returncode == 1 and made.stderr.startswith(b"user_manual.py: "),
              "%s: refused with a message (exit %d, %r)"
              % (name, made.returncode, made.stderr))
        check(not os.path.exists(output), "%s: no text written" % name)


if __name__ == "__main__":
    sys.exit(runner.main([shipped, refused]))
