#!/usr/bin/env python3
"""The user's manual that ships with the program, made from README.md.

The README's user's manual lies between the lines "<!-- user's manual:
start -->" and "<!-- user's manual: end -->". Inside it a paragraph for one
platform only stands between "<!-- only on linux -->" (or "windows") and
"<!-- end of only -->", one for the source tree's README only between
"<!-- only in the source tree -->" and the same end. The shipped text for a
platform keeps the common paragraphs and its own, under a title naming the
version (which also stands for "<version>" in the text), with blank lines
between blocks as in the README.

    user_manual.py linux|windows --version 1.0 [--crlf] README.md OUTPUT
"""

import argparse
import re
import sys

START = "<!-- user's manual: start -->"
END = "<!-- user's manual: end -->"
ONLY = re.compile(r"^<!-- only (on linux|on windows|in the source tree) -->$")
END_OF_ONLY = "<!-- end of only -->"
PLATFORM_NAMES = {"linux": "Linux", "windows": "Windows"}
MANUAL_PAGES = {"linux": "man progonka", "windows": "progonka.txt"}


class ManualError(Exception):
    pass


def manual_lines(readme_lines):
    """The lines between the start and the end marker."""
    starts = [i for i, line in enumerate(readme_lines) if line == START]
    ends = [i for i, line in enumerate(readme_lines) if line == END]
    if len(starts) != 1 or len(ends) != 1 or ends[0] < starts[0]:
        raise ManualError("README.md must hold one %r and, after it, one %r" % (START, END))
    return readme_lines[starts[0] + 1:ends[0]]


def for_platform(lines, platform):
    """The lines of the common paragraphs and of `platform`'s own."""
    kept = []
    block = None
    for number, line in enumerate(lines, 1):
        opening = ONLY.match(line)
        if opening:
            if block is not None:
                raise ManualError("manual line %d: %r inside another block" % (number, line))
            block = opening.group(1)
        elif line == END_OF_ONLY:
            if block is None:
                raise ManualError("manual line %d: %r without its start" % (number, line))
            block = None
        elif line.startswith("<!--"):
            raise ManualError("manual line %d: unknown marker %r" % (number, line))
        elif block is None or block == "on " + platform:
            kept.append(line)
    if block is not None:
        raise ManualError("the manual ends inside the block %r" % block)
    return kept


def shipped_text(readme_text, platform, version):
    lines = for_platform(manual_lines(readme_text.split("\n")), platform)
    title = ["# progonka %s" % version, "",
             "The user's manual for %s. The manual page (%s) is the" %
             (PLATFORM_NAMES[platform], MANUAL_PAGES[platform]),
             "reference for the options, the environment, every exit status and the",
             "error report.", ""]
    text = "\n".join(title + lines).replace("<version>", version)
    text = re.sub(r"\n{3,}", "\n\n", text).strip("\n") + "\n"
    return text


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("platform", choices=sorted(PLATFORM_NAMES))
    parser.add_argument("--version", required=True)
    parser.add_argument("--crlf", action="store_true", help="end every line with CR LF")
    parser.add_argument("readme")
    parser.add_argument("output")
    args = parser.parse_args()
    with open(args.readme, encoding="utf-8") as source:
        readme = source.read()
    try:
        text = shipped_text(readme, args.platform, args.version)
    except ManualError as error:
        print("user_manual.py: %s" % error, file=sys.stderr)
        return 1
    if args.crlf:
        text = text.replace("\n", "\r\n")
    with open(args.output, "w", encoding="utf-8", newline="") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
