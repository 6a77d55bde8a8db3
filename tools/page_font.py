#!/usr/bin/python3
"""Makes the page's font: the glyphs of code page 866 as the console's
glyph table has them (console/cp866_glyphs.h), and the page's own few
characters, cut from a font file and saved as WOFF2.

    page_font.py SOURCE_FONT GLYPH_TABLE_HEADER OUTPUT.woff2

Runs with Debian's python3 (python3-fonttools, python3-brotli).
"""
import re
import sys

from fontTools import subset

# The page's own texts beyond ASCII: the ellipsis of "Loading…".
PAGE_CHARACTERS = {0x2026}


def table_code_points(header):
    text = open(header, encoding="utf-8").read()
    start = text.index("kCp866Glyphs = {")
    body = text[start:text.index("};", start)]
    points = set()
    for found in re.finditer(r"u'(\\u([0-9A-Fa-f]{4})|\\\\|\\'|[^\\])'", body):
        literal, hex_digits = found.group(1), found.group(2)
        if hex_digits:
            points.add(int(hex_digits, 16))
        else:
            points.add(ord(literal[-1]))
    if len(points) < 250:
        sys.exit(f"{header}: only {len(points)} glyphs found")
    return points


def main():
    source, header, output = sys.argv[1:4]
    options = subset.Options()
    options.flavor = "woff2"
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.notdef_outline = True
    font = subset.load_font(source, options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=sorted(table_code_points(header) | PAGE_CHARACTERS))
    subsetter.subset(font)
    subset.save_font(font, output, options)


if __name__ == "__main__":
    main()
