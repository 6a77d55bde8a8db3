"""The Windows zip as its users get it: one folder, progonka-<version>/,
with exactly the program, the user's manual for Windows as plain text, the
manual page as text for Windows and the licence, each text with CR LF.
    python3 tests/package/check_zip.py ZIP"""

import os
import re
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
import tmux_console as tc  # noqa: E402
from runner import CHECKS, check  # noqa: E402

TEXTS = ["LICENSE.txt", "README.txt", "progonka.txt"]


def check_readme(readme):
    check("The user's manual for Windows" in readme and "%ERRORLEVEL%" in readme,
          "README.txt is the user's manual for Windows")
    check("make test" not in readme and "apt-get" not in readme,
          "README.txt has none of the developer's text")
    markup = [line for line in readme.split("\n")
              if line.startswith(("#", "|")) or "`" in line or "<!--" in line]
    CHECKS.equal(markup, [], "README.txt: no Markdown markup")


def check_manual(manual):
    check(manual.lstrip("\n").startswith("PROGONKA(1)") and "D:\\result.txt" in manual,
          "progonka.txt is the manual page")
    check("\b" not in manual and "\x1b" not in manual, "progonka.txt: no overstrike or SGR")
    for linux in ("TERMINFO", "LC_CTYPE", "/dev/tty", "ulimit", "setsid", "$PROGONKA_DRIVE_D",
                  "/usr/"):
        check(linux not in manual, "progonka.txt: no Linux paragraph (%r)" % linux)
    for windows in ("progonka.exe <NUL", "set PROGONKA_DRIVE_D=C:\\Work", "README.txt"):
        check(windows in manual, "progonka.txt: the Windows text (%r)" % windows)
    # Neither hyphenated at a line end nor justified: within the text of a
    # paragraph (indented; a tag such as an exit code and its gap left out)
    # no word is followed by two spaces, except after a sentence's end.
    lines = manual.split("\n")
    check(not any(re.search(r"[a-z]-$", line) for line in lines),
          "progonka.txt: no word hyphenated at a line end")
    body = [re.sub(r"^\S+ {2,}", "", line.strip()) for line in lines if line.startswith(" " * 7)]
    spread = [line for line in body if re.search(r"[^.:!?)\s]  +\S", line)]
    CHECKS.equal(spread, [], "progonka.txt: not justified (no spaces widened)")


def main():
    (path,) = sys.argv[1:]
    archive = zipfile.ZipFile(path)
    names = sorted(archive.namelist())
    folder = re.sub(r"-win64\.zip$", "", os.path.basename(path))
    CHECKS.equal(names, sorted("%s/%s" % (folder, name) for name in TEXTS + ["progonka.exe"]),
                 "the zip's members, all in the one folder %s/" % folder)
    texts = {}
    for name in TEXTS:
        member = "%s/%s" % (folder, name)
        if member in names:
            data = archive.read(member)
            check(b"\n" not in data.replace(b"\r\n", b""), name + ": CR LF throughout")
            texts[name] = data.decode("utf-8").replace("\r\n", "\n")
    if "README.txt" in texts:
        check_readme(texts["README.txt"])
    if "progonka.txt" in texts:
        check_manual(texts["progonka.txt"])
    if "LICENSE.txt" in texts:
        with open(os.path.join(tc.SOURCE_DIR, "LICENSE"), encoding="utf-8") as licence:
            CHECKS.equal(texts["LICENSE.txt"], licence.read(), "LICENSE.txt is LICENSE")
    exe = "%s/progonka.exe" % folder
    if exe in names:
        check(archive.read(exe)[:2] == b"MZ", "progonka.exe is a Windows program")
    return CHECKS.summary()


if __name__ == "__main__":
    sys.exit(main())
