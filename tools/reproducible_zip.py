#!/usr/bin/env python3
"""Writes a zip archive that is the same bytes whenever and wherever the same
files are packed: the members in the order given (without MEMBERs, every
file of DIRECTORY in the order of their names), each dated SOURCE_DATE_EPOCH
(UTC), with the permissions rw-r--r-- (rwxr-xr-x where the file is
executable) and no owner, time zone or extra field of the packing machine.
    tools/reproducible_zip.py ARCHIVE DIRECTORY [MEMBER...]
Each MEMBER is a path below DIRECTORY and keeps that name in the archive."""

import os
import stat
import sys
import time
import zipfile

# The earliest date a zip member can carry.
ZIP_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC


def member_date():
    seconds = max(int(os.environ.get("SOURCE_DATE_EPOCH", ZIP_EPOCH)), ZIP_EPOCH)
    return time.gmtime(seconds)[:6]


def main(argv):
    if len(argv) < 3:
        sys.stderr.write("usage: reproducible_zip.py ARCHIVE DIRECTORY [MEMBER...]\n")
        return 2
    archive, directory, members = argv[1], argv[2], argv[3:]
    if not members:
        members = sorted(name for name in os.listdir(directory)
                         if os.path.isfile(os.path.join(directory, name)))
    date = member_date()
    partial = archive + ".partial"
    try:
        write(partial, directory, members, date)
    except BaseException:
        if os.path.exists(partial):
            os.remove(partial)
        raise
    os.replace(partial, archive)
    return 0


def write(archive, directory, members, date):
    with zipfile.ZipFile(archive, "w") as out:
        for name in members:
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                data = f.read()
            executable = os.stat(path).st_mode & stat.S_IXUSR
            info = zipfile.ZipInfo(name, date_time=date)
            info.create_system = 3  # Unix, so that the permissions below are read
            info.external_attr = (stat.S_IFREG | (0o755 if executable else 0o644)) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            out.writestr(info, data, compresslevel=9)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
