#!/usr/bin/env python3
"""The windows of the result file's durability, as the README gives them.

On 8 MB images of ext4 (mkfs.ext4, a loop mount) and of FAT, exFAT and NTFS
(made and mounted by their FUSE drivers as tests/e2e/test_dos_drives.py
does), 90 runs each of:
- rename: a create with O_EXCL, a write of 750 bytes, fsync, close and
  rename, timed with time.perf_counter() (what a rename-over would leave);
- cut and fsync: the program over a 2000-byte old result.txt, under
  strace -f -T, the time of its close's ftruncate and of its fsync;
- make to write (drives without unnamed files): the program with no
  result.txt, under strace -f -ttt -T, from the start of the close's openat2
  with O_CREAT to the end of its last pwrite64.
Prints the median (min-max) in ms of each. As root, in a mount namespace of
its own:  unshare --mount --propagation private tools/durability_windows.py
build/release/app/progonka"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from test_dos_drives import Drive, run, IMAGE_BYTES  # noqa: E402

RUNS = 90
OLD_TEXT = b"x" * 1998 + b"\r\n"


class Ext4:
    """An ext4 image on a loop device, mounted on a directory of its own."""

    kind = "ext4"

    def __init__(self, workdir):
        self.path = tempfile.mkdtemp(dir=workdir)
        self.image = self.path + ".img"
        with open(self.image, "wb") as f:
            f.truncate(IMAGE_BYTES)
        run(["mkfs.ext4", "-q", "-F", self.image])
        mounted = run(["mount", "-o", "loop", self.image, self.path])
        if mounted.returncode != 0:
            raise RuntimeError(mounted.stderr.decode(errors="replace"))

    def remove(self):
        run(["umount", self.path])
        os.unlink(self.image)
        os.rmdir(self.path)


def rename_times(drive):
    """A rename-over's create, write, sync, close and rename, timed."""
    times = []
    made = os.path.join(drive.path, "r.tmp")
    target = os.path.join(drive.path, "r.txt")
    for _ in range(RUNS):
        start = time.perf_counter()
        fd = os.open(made, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        os.write(fd, b"1" * 750)
        os.fsync(fd)
        os.close(fd)
        os.rename(made, target)
        times.append(time.perf_counter() - start)
        os.unlink(target)
    return times


def traced_run(program, drive, old, log):
    """The lines of strace for one run of the program over `old` (None: no file)."""
    result = os.path.join(drive.path, "result.txt")
    if os.path.exists(result):
        os.unlink(result)  # fusefat refuses to cut a file to write it again
    if old is not None:
        with open(result, "wb") as f:
            f.write(old)
    environment = dict(os.environ, PROGONKA_DRIVE_D=drive.path)
    with open(os.devnull, "rb") as null_in, open(os.devnull, "wb") as null_out:
        subprocess.run(["strace", "-f", "-ttt", "-T", "-o", log, "setsid", "-w", program],
                       stdin=null_in, stdout=null_out, env=environment, check=True)
    with open(log) as f:
        return f.read().splitlines()


def took(line):
    """A call's time, from strace -T."""
    return float(re.search(r"<([\d.]+)>\s*$", line).group(1))


def last_call(lines, name):
    return [line for line in lines if re.search(r"\b%s\(" % name, line)][-1]


def spread(times):
    return "%.2f (%.2f-%.2f)" % (statistics.median(times) * 1e3, min(times) * 1e3,
                                 max(times) * 1e3)


def measure(program, drive, log):
    cuts, syncs, makes = [], [], []
    for _ in range(RUNS):
        lines = traced_run(program, drive, OLD_TEXT, log)
        cuts.append(took(last_call(lines, "ftruncate")))
        syncs.append(took(last_call(lines, "fsync")))
    if drive.kind != "ext4":
        for _ in range(RUNS):
            lines = traced_run(program, drive, None, log)
            made = [line for line in lines
                    if "openat2(" in line and "O_CREAT" in line and "result.txt" in line][-1]
            written = last_call(lines, "pwrite64")
            makes.append(float(written.split()[1]) + took(written) - float(made.split()[1]))
    text = "%-5s rename %s  cut %s  fsync %s" % (drive.kind, spread(rename_times(drive)),
                                                 spread(cuts), spread(syncs))
    return text + ("  make-to-write %s" % spread(makes) if makes else "")


def main():
    program = os.path.abspath(sys.argv[1])
    workdir = tempfile.mkdtemp(prefix="durability-")
    try:
        for kind in ("ext4", "FAT", "exFAT", "NTFS"):
            drive = Ext4(workdir) if kind == "ext4" else Drive(kind, workdir)
            try:
                print(measure(program, drive, os.path.join(workdir, "strace.txt")), flush=True)
            finally:
                drive.remove()
    finally:
        shutil.rmtree(workdir)


if __name__ == "__main__":
    main()
