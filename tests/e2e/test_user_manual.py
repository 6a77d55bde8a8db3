"""The user's manual that ships (tools/user_manual.py over README.md).

For each platform the shipped text is the README's user's manual with the
common paragraphs and that platform's own: none of the developers' part,
none of the other platform's paragraphs nor of those kept for the source
tree, no marker left. The Linux text is Markdown, every line of it (below
the title) a line of the README. The Windows text is plain text with CR LF
line ends throughout: no Markdown heading, backtick or table row, every
line of at most 79 columns. A README whose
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
COMMON = ["What progonka does", "Starting it", "The keys", "The result file", "Exit codes",
          "Run-time errors", "Runtime error 003", "Licence", "MIT licence"]
# What each platform's text must hold, and what it must not (the other
# platform's paragraphs, the source tree's, the developers' part).
DEVELOPERS = ["make test", "make run", "For developers", "build/release", "runProgram"]
PLATFORMS = {
    "linux": {"crlf": False, "text": False,
              "has": ["## What progonka does", "| 255 |", "/usr/share/doc/progonka/copyright","The user's manual for Linux", "apt-get install ./progonka_9.8_amd64.deb",
                      "$?", "PROGONKA_DRIVE_D=$HOME/results", "setsid -w progonka", "mkdir -p ~/results"],
              "lacks": ["progonka.exe", "%ERRORLEVEL%", "Command Prompt"] + DEVELOPERS},
    "windows": {"crlf": True, "text": True,
                "has": ["What progonka does\n------------------", "LICENSE.txt","The user's manual for Windows", "progonka-9.8-win64.zip", "%ERRORLEVEL%",
                        "set PROGONKA_DRIVE_D=C:\\Work", "Without drive D:", "exit code 3",
                        "  255       Ctrl-C or Ctrl-Break"],
                "lacks": ["apt-get", "/dev/tty", "$HOME", "<version>", "SIGINT", "terminal arrives",
                          "##", "`", "\n|"] + DEVELOPERS},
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


def make(platform, readme, output, crlf, text=False):
    command = [sys.executable, TOOL, platform, "--version", VERSION, readme, output]
    command += (["--crlf"] if crlf else []) + (["--text"] if text else [])
    return subprocess.run(command, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=False, timeout=60)


def shipped(s):
    workdir = s.workdir
    with open(README, encoding="utf-8") as source:
        readme_lines = set(source.read().split("\n"))
    for platform, wanted in PLATFORMS.items():
        output = os.path.join(workdir, "manual-" + platform)
        made = make(platform, README, output, wanted["crlf"], wanted["text"])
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
        if wanted["text"]:
            long_lines = [line for line in lines if len(line) > 79]
            equal(long_lines, [], "%s: every line fits 79 columns" % platform)
        else:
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
