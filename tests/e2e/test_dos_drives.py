"""The result file on the drives DOS knew, each an image file on a FUSE
driver (this kernel has none of them built in): FAT (fusefat), exFAT
(exfat-fuse, on a loop device) and NTFS (ntfs-3g).

On each, with no previous file, a previous file shorter than the result and
one longer, on a drive with room and on a full one, the program runs without
a terminal. A run must end either with exit code 0 and the complete result
or with its error (101 for a full disk, reported after the listing, at the
close) and the previous text whole; nothing else may be left in the
directory, and the same must be found after the drive is mounted again.
FAT and exFAT are made with 512-byte clusters, so that the result needs
more room than a short previous file holds; NTFS keeps a small file's text
in its file record, so there a full drive may still take it.

Then two runs at once on each drive: the first waits in its listing at a
pseudo-terminal while the second, without a terminal, completes; Ctrl-C then
ends the first (255), and the name must hold the second run's complete text.

Needs root, /dev/fuse and the drivers and their mkfs tools; without them the
script says why and exits with 77 (skipped). It runs itself in a mount
namespace of its own, so that its mounts vanish with it."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import pexpect

import runner
import tmux_console as tc
from runner import check, equal

INNER = "PROGONKA_DOS_DRIVES_INNER"
SHORT = b"previous good result\r\n"
LONG = b"".join(b"previous line %04d of a long old result\r\n" % i for i in range(48))  # 1,968 bytes
REPORT = re.compile(rb"Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n$")
IMAGE_BYTES = 8 << 20



def run(cmd):
    return subprocess.run(cmd, capture_output=True, check=False)


class Drive:
    """One image file of `kind`, made and mounted on a directory of its own."""

    TOOLS = {"FAT": ["mkfs.fat", "fusefat"], "exFAT": ["mkfs.exfat", "mount.exfat-fuse", "losetup"],
             "NTFS": ["mkntfs", "ntfs-3g"]}

    def __init__(self, kind, workdir):
        self.kind = kind
        self.path = tempfile.mkdtemp(dir=workdir)
        self.image = self.path + ".img"
        self.loop = None
        with open(self.image, "wb") as f:
            f.truncate(IMAGE_BYTES)
        made = {"FAT": ["mkfs.fat", "-s", "1", self.image],
                "exFAT": ["mkfs.exfat", "-c", "512", self.image],
                "NTFS": ["mkntfs", "-F", "-q", "-f", self.image]}[kind]
        result = run(made)
        if result.returncode != 0:
            raise RuntimeError("%s: %s" % (" ".join(made), result.stderr.decode(errors="replace")))
        if kind == "exFAT":
            self.loop = run(["losetup", "-f", "--show", self.image]).stdout.decode().strip()
        self.mount()

    def mount(self):
        command = {"FAT": ["fusefat", "-o", "rw+", self.image, self.path],
                   "exFAT": ["mount.exfat-fuse", self.loop or "", self.path],
                   "NTFS": ["ntfs-3g", self.image, self.path]}[self.kind]
        result = run(command)
        if result.returncode != 0:
            raise RuntimeError("%s: %s" % (" ".join(command), result.stderr.decode(errors="replace")))

    def unmount(self):
        run(["umount", self.path])

    def remove(self):
        self.unmount()
        if self.loop:
            run(["losetup", "-d", self.loop])
        os.unlink(self.image)
        os.rmdir(self.path)

    def fill(self):
        """Leaves no free byte: a filler file takes all the room there is."""
        with open(os.path.join(self.path, "filler"), "wb", buffering=0) as f:
            for size in (65536, 4096, 512, 1):
                try:
                    while True:
                        f.write(b"f" * size)
                except OSError:
                    pass

    def entries(self):
        return sorted(n for n in os.listdir(self.path) if n not in (".", ".."))


def run_detached(program, drive):
    result = subprocess.run(["setsid", "-w"] + program, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=runner.environment(drive), timeout=120, check=False)
    return result.returncode, result.stdout


def contents(path):
    return tc.read_bytes(path) if os.path.exists(path) else None


def drive_holding(kind, workdir, previous):
    """A new drive of `kind`, its result file holding `previous` (None: no file)."""
    drive = Drive(kind, workdir)
    result = os.path.join(drive.path, "result.txt")
    if previous is not None:
        try:
            with open(result, "wb") as f:
                f.write(previous)
        except BaseException:
            drive.remove()
            raise
    return drive, result


def check_drive(program, workdir, kind, full, previous):
    name = "%s, %s, %s" % (kind, "full" if full else "with room",
                           {None: "no previous file", SHORT: "a short previous file",
                            LONG: "a long previous file"}[previous])
    drive, result = drive_holding(kind, workdir, previous)
    try:
        if full:
            drive.fill()
        before = drive.entries()
        rc, out = run_detached(program, drive.path)
        complete = contents(result) == tc.fixture_bytes()
        if not full or previous == LONG:
            equal(rc, 0, name + ": exit code 0")
            check(complete, name + ": the complete result")
        elif kind == "NTFS" and rc == 0:
            check(complete, name + ": the complete result (kept in the file record)")
        else:
            equal(rc, 101, name + ": disk full, 101")
            report = REPORT.search(out)
            check(report is not None and out[:report.start()].endswith(
                b"x30->" + tc.fixture_values()[-1].encode() + b"\r\n"),
                name + ": reported after the listing, at the close, got %r" % out[-80:])
            equal(contents(result), previous, name + ": the previous text whole")
        found = contents(result)
        expected = sorted(set(before) | ({"result.txt"} if found is not None else set()))
        equal(drive.entries(), expected, name + ": nothing else in the directory")
        drive.unmount()
        drive.mount()
        equal(contents(result), found, name + ": the same text after the drive is mounted again")
        equal(drive.entries(), expected, name + ": the same names after the drive is mounted again")
    finally:
        drive.remove()


def check_two_runs(program, workdir, kind, previous):
    name = "%s, two runs at once, %s" % (kind, "a previous file" if previous else "no previous file")
    drive, result = drive_holding(kind, workdir, previous)
    try:
        first = pexpect.spawn(program[0], program[1:], env=runner.environment(drive.path), timeout=60)
        try:
            first.send(b"\r")  # typed ahead: ends the pause after the check
            for _ in range(23):
                first.expect(b"->")
            first.expect(b"\r\n")
            rc, _ = run_detached(program, drive.path)
            equal(rc, 0, name + ": the second run completes")
            equal(contents(result), tc.fixture_bytes(), name + ": the second run's text")
            first.sendintr()
            first.expect(pexpect.EOF)
        finally:
            first.close(force=True)
        equal(first.exitstatus, 255, name + ": Ctrl-C ends the first run with 255")
        equal(contents(result), tc.fixture_bytes(), name + ": the second run's text is kept")
        equal(drive.entries(), ["result.txt"], name + ": nothing else in the directory")
    finally:
        drive.remove()


def in_mount_namespace():
    """As root, the script again in a mount namespace of its own: its exit
    code; None where it cannot be (or inside it)."""
    if os.geteuid() != 0 or not os.path.exists("/dev/fuse") or os.environ.get(INNER) is not None:
        return None
    probe = run(["unshare", "--mount", "--propagation", "private", "true"])
    if probe.returncode != 0:
        runner.skip("the mount namespace", probe.stderr.decode(errors="replace"))
        return None
    env = dict(os.environ, **{INNER: "1"})
    return subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable]
                          + sys.argv, env=env, check=False).returncode


def drives(s):
    if os.geteuid() != 0:
        raise runner.Skip("needs root (loop devices and FUSE mounts)")
    if not os.path.exists("/dev/fuse"):
        raise runner.Skip("no /dev/fuse here")
    if os.environ.get(INNER) != "1":
        raise runner.Skip("no mount namespace of its own")
    kinds = [k for k, tools in Drive.TOOLS.items() if all(shutil.which(t) for t in tools)]
    for kind in sorted(set(Drive.TOOLS) - set(kinds)):
        runner.skip(kind, "needs %s" % ", ".join(Drive.TOOLS[kind]))
    for kind in kinds:
        for full in (False, True):
            for previous in (None, SHORT, LONG):
                check_drive(s.program, s.workdir, kind, full, previous)
        for previous in (None, SHORT):
            check_two_runs(s.program, s.workdir, kind, previous)


if __name__ == "__main__":
    code = in_mount_namespace()
    sys.exit(code if code is not None else runner.main([drives]))
