#!/usr/bin/env python3
"""Makes a zip whose bytes depend only on the files' names and contents:
the files in the order of their names, each dated SOURCE_DATE_EPOCH (UTC),
with plain permissions.

    reproducible_zip.py ARCHIVE DIRECTORY
"""
import os
import sys
import time
import zipfile


def main():
    archive, directory = sys.argv[1], sys.argv[2]
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))
    # A zip's dates start in 1980.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    names = sorted(os.listdir(directory))
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as out:
        for name in names:
            entry = zipfile.ZipInfo(name, date_time=stamp)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = 0o100644 << 16
            entry.create_system = 3  # Unix, for the permissions above
            with open(os.path.join(directory, name), "rb") as source:
                out.writestr(entry, source.read())


if __name__ == "__main__":
    main()
