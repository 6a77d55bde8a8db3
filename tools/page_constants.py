#!/usr/bin/python3
"""Makes the script of the numbers the page shares with the module: each
integer constant (`inline constexpr <type> kName = <value>;`) of the headers
that own them, exported under the same name, so that each number is written
once. The headers: the DOS error numbers (dos/dos_error.h), the run-time
errors of the stop (base/host.h) and of the arithmetic (extended/fpenv.h),
the listing's pauses (solver/report.h, with the unknowns' count of
solver/equation_data.h it is made from) and the page's wait results
(console/wasm/page_calls.h). A value is a number or a sum, difference or
product of numbers and constants defined before it. The same bytes for the
same headers.

    page_constants.py [--pre-js] OUTPUT [DEPFILE]

Without --pre-js OUTPUT is an ES module (the page's host_constants.js);
with it, a script for emscripten's --pre-js that defines the object
`progonkaHostConstants` (the page of the programs under node). DEPFILE, if
given, names the headers read, for the build's dependencies.

Runs with Debian's python3.
"""
import ast
import os
import re
import sys

HEADERS = (
    "dos/dos_error.h",
    "base/host.h",
    "extended/fpenv.h",
    "solver/equation_data.h",
    "solver/report.h",
    "console/wasm/page_calls.h",
)

CONSTANT = re.compile(r"^inline constexpr [\w:]+ (k\w+) = ([^;]+);", re.MULTILINE)


def evaluate(text, known, where):
    def value(node):
        if isinstance(node, ast.Constant) and type(node.value) is int:
            return node.value
        if isinstance(node, ast.Name) and node.id in known:
            return known[node.id]
        if isinstance(node, ast.UnaryOp) and isinstance(node.op, ast.USub):
            return -value(node.operand)
        if isinstance(node, ast.BinOp) and type(node.op) in (ast.Add, ast.Sub, ast.Mult):
            left, right = value(node.left), value(node.right)
            if isinstance(node.op, ast.Add):
                return left + right
            if isinstance(node.op, ast.Sub):
                return left - right
            return left * right
        sys.exit(f"{where}: {text!r} is not a value of numbers and constants before it")

    try:
        tree = ast.parse(text.strip(), mode="eval")
    except SyntaxError:
        sys.exit(f"{where}: {text!r} is not a value of numbers and constants before it")
    return value(tree.body)


def main():
    arguments = sys.argv[1:]
    pre_js = arguments[:1] == ["--pre-js"]
    if pre_js:
        arguments = arguments[1:]
    if len(arguments) not in (1, 2):
        sys.exit(__doc__)
    output = arguments[0]
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    known = {}
    for header in HEADERS:
        found = CONSTANT.findall(open(os.path.join(root, header), encoding="utf-8").read())
        if not found:
            sys.exit(f"{header}: no constants")
        for name, text in found:
            if name in known:
                sys.exit(f"{header}: {name} twice")
            known[name] = evaluate(text, known, f"{header}: {name}")
    made = "Made by tools/page_constants.py from " + ", ".join(HEADERS) + "."
    if pre_js:
        lines = [f"// {made}", "var progonkaHostConstants = Object.freeze({"]
        lines += [f"  {name}: {value}," for name, value in known.items()]
        lines.append("});")
    else:
        lines = [f"// {made}"]
        lines += [f"export const {name} = {value};" for name, value in known.items()]
    with open(output, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    if len(arguments) == 2:
        with open(arguments[1], "w", encoding="utf-8") as out:
            paths = [os.path.normpath(os.path.join(root, h)) for h in HEADERS]
            out.write(output + ": " + " ".join(paths) + "\n")


if __name__ == "__main__":
    main()
