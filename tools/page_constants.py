#!/usr/bin/python3
"""Makes the page's script of constants: each integer constant that the
given headers define (`inline constexpr <type> kName = <number>;`, the DOS
error numbers of dos/dos_error.h and the page's wait results of
console/wasm/page_calls.h), exported under the same name, so that the page
and the module share each number from one place. The same bytes for the
same headers.

    page_constants.py OUTPUT.js HEADER...

Runs with Debian's python3.
"""
import re
import sys

CONSTANT = re.compile(r"^inline constexpr [\w:]+ (k\w+) = (-?\d+);", re.MULTILINE)


def main():
    output, headers = sys.argv[1], sys.argv[2:]
    lines = ["// Made by tools/page_constants.py from " + ", ".join(headers) + "."]
    names = set()
    for header in headers:
        found = CONSTANT.findall(open(header, encoding="utf-8").read())
        if not found:
            sys.exit(f"{header}: no constants")
        for name, value in found:
            if name in names:
                sys.exit(f"{header}: {name} twice")
            names.add(name)
            lines.append(f"export const {name} = {int(value)};")
    with open(output, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
