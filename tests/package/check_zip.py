"""The Windows zip as its users get it: exactly the program, the user's
manual for Windows and the manual page as text, both texts with CR LF.
    python3 tests/package/check_zip.py ZIP"""

import os
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
import runner  # noqa: E402
from runner import CHECKS, check  # noqa: E402


def main():
    (path,) = sys.argv[1:]
    archive = zipfile.ZipFile(path)
    names = sorted(archive.namelist())
    CHECKS.equal(names, ["README.txt", "progonka.exe", "progonka.txt"], "the zip's members")
    for name in ("README.txt", "progonka.txt"):
        if name in names:
            text = archive.read(name)
            check(b"\n" not in text.replace(b"\r\n", b""), name + ": CR LF throughout")
    if "README.txt" in names:
        readme = archive.read("README.txt").decode("utf-8")
        check("The user's manual for Windows" in readme and "%ERRORLEVEL%" in readme,
              "README.txt is the user's manual for Windows")
        check("make test" not in readme and "apt-get" not in readme,
              "README.txt has none of the developer's text")
    if "progonka.exe" in names:
        check(archive.read("progonka.exe")[:2] == b"MZ", "progonka.exe is a Windows program")
    return CHECKS.summary()


if __name__ == "__main__":
    sys.exit(main())
