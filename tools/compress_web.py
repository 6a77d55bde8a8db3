#!/usr/bin/python3
"""Puts a brotli (.br) and a gzip (.gz) copy beside each file of the page's
directory that the page loads and that they make smaller (its text and the
module; not the font, compressed already, nor the licences), for a server
that sends a file's compressed copy to a browser that takes it
(tools/serve_web.py, or a static host's precompressed files). The same
bytes for the same files.

    compress_web.py DIRECTORY

Runs with Debian's python3 (python3-brotli).
"""
import gzip
import os
import sys

import brotli

# A copy that saves less than this share of the file is not worth a request
# header's check.
WORTH = 0.9
LOADED = (".html", ".js", ".css", ".wasm", ".svg")


def main():
    directory = sys.argv[1]
    for name in sorted(os.listdir(directory)):
        if not name.endswith(LOADED):
            continue
        path = os.path.join(directory, name)
        data = open(path, "rb").read()
        copies = {
            ".br": brotli.compress(data, quality=11),
            # No name and no date in the header.
            ".gz": gzip.compress(data, compresslevel=9, mtime=0),
        }
        for suffix, packed in copies.items():
            if len(packed) < WORTH * len(data):
                with open(path + suffix, "wb") as out:
                    out.write(packed)


if __name__ == "__main__":
    main()
