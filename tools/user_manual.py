#!/usr/bin/env python3
"""The user's manual that ships with the program, made from README.md.

The README's user's manual lies between the lines "<!-- user's manual:
start -->" and "<!-- user's manual: end -->". Inside it a paragraph for one
platform only stands between "<!-- only on linux -->" (or "windows") and
"<!-- end of only -->", one for the source tree's README only between
"<!-- only in the source tree -->" and the same end. The shipped text for a
platform keeps the common paragraphs and its own, under a title naming the
version (which also stands for "<version>" in the text), with blank lines
between blocks as in the README. With --text the manual is plain text
rather than Markdown, for a reader who opens it in a text editor: headings
underlined, no backticks, each table row as an indented entry.

    user_manual.py linux|windows --version 1.0 [--text] [--crlf] README.md OUTPUT
"""

import argparse
import re
import sys
import textwrap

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


TEXT_WIDTH = 76


def table_text(rows):
    """A Markdown table as plain text: each row an entry, its first cell at
    the margin and the others below it, indented, each named by its column
    when the table has more than two."""
    cells = [[cell.strip() for cell in row.strip().strip("|").split("|")] for row in rows]
    header, body = cells[0], [row for row in cells[2:]]
    out = []
    width = max(len(row[0]) for row in body)
    for row in body:
        if len(header) == 2 and width <= 12:
            out += textwrap.wrap(row[1], TEXT_WIDTH, initial_indent="  %-*s  " % (width, row[0]),
                                 subsequent_indent=" " * (width + 4))
        else:
            out += textwrap.wrap(row[0], TEXT_WIDTH, initial_indent="  ", subsequent_indent="  ")
            for name, cell in zip(header[1:], row[1:]):
                label = "%s: " % name if len(header) > 2 else ""
                out += textwrap.wrap(label + cell, TEXT_WIDTH, initial_indent="      ",
                                     subsequent_indent="      ")
    return out


def plain_text(markdown):
    """The Markdown of the manual as plain text."""
    out = []
    lines = markdown.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        heading = re.match(r"^(#+) (.*)$", line)
        if line.startswith("|"):
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                rows.append(lines[i].replace("`", ""))
                i += 1
            out += table_text(rows)
            continue
        if heading:
            title = heading.group(2).replace("`", "")
            out += [title, ("=" if len(heading.group(1)) == 1 else "-") * len(title)]
        elif line.startswith("    "):
            out.append(line)  # a command or a screen, as it is typed or shown
        else:
            out.append(line.replace("`", ""))
        i += 1
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("platform", choices=sorted(PLATFORM_NAMES))
    parser.add_argument("--version", required=True)
    parser.add_argument("--crlf", action="store_true", help="end every line with CR LF")
    parser.add_argument("--text", action="store_true", help="plain text, not Markdown")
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
    if args.text:
        text = plain_text(text)
    if args.crlf:
        text = text.replace("\n", "\r\n")
    with open(args.output, "w", encoding="utf-8", newline="") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
