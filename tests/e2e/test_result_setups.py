"""The result file in the set-ups users and their systems make, on real file
systems: the program itself runs without a terminal (setsid, input from
/dev/null, so it runs to the end), as root or through setpriv as an
unprivileged user, in each set-up of SETUPS. Each must end either with the
complete new result in the file the set-up says, exit code 0, or with a
refusal at once: the run-time error report right after "Вывод:", before any
listing line, with its exit code and the old text intact. Either way no
temporary file stays, beside the target or in $TMPDIR, and what the set-up
must keep (the link, the mode and owner, the hard link, the mount) is kept.

Then every signal whose default action ends the process, sent at the first
listing wait of a run in a pseudo-terminal: the program must end by that
signal with the previous result intact, nothing left behind and the
terminal's modes as they were before it started (SIGKILL, which cannot be
caught, must still leave the file and the directory as they were).

The drives include FUSE mounts made with bindfs, one for each step it can
refuse (chmod, chown, extended attributes, deleting, renaming), which have
no unnamed files; directories with the append-only or immutable attribute
on an ext4 image mounted through a loop device; and limits on the number of
open files. A set-up that needs root (another user's files, mounts, chattr,
the protected-links setting), /dev/fuse, bindfs or a loop device says so and
is skipped without it; those that need root are the part "privileged",
which a run without root reports skipped as a whole. As root the script runs
itself in a mount namespace of its own, so its mounts vanish with it.

Parts: plain privileged
"""

import fcntl
import os
import re
import shlex
import signal
import stat
import subprocess
import sys
import tempfile
import time

import pexpect

import runner
import tmux_console as tc
from runner import Skip, check, equal

NOBODY = 65534
OTHER = 1234  # a second user, by number only
PREVIOUS = b"previous good result\r\n"
HEADING = tc.OUTPUT_HEADING.encode("utf-8") + b"\r\n"
REPORT = re.compile(rb"Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n")
INNER = "PROGONKA_RESULT_SETUPS_INNER"



# The set-up whose run is being judged, named in the checks its set-up adds.
JUDGED = [""]


def expect(condition, what):
    return check(condition, "%s: %s" % (JUDGED[0], what))


def expect_equal(got, expected, what):
    return equal(got, expected, "%s: %s" % (JUDGED[0], what))


def is_root():
    return os.geteuid() == 0


# Whether the set-up being prepared needs root, which makes it one of the
# part "privileged".
NEEDS_ROOT = [False]


def need_root():
    NEEDS_ROOT[0] = True
    if not is_root():
        raise Skip("needs root")


def write(path, data=PREVIOUS, mode=None):
    with open(path, "wb") as f:
        f.write(data)
    if mode is not None:
        os.chmod(path, mode)


def run(cmd, **kwargs):
    """Runs a system tool; one that is not installed fails as a refusal would."""
    try:
        return subprocess.run(cmd, capture_output=True, check=False, **kwargs)
    except FileNotFoundError as missing:
        return subprocess.CompletedProcess(cmd, 127, b"", str(missing).encode())


def mount(*arguments):
    need_root()
    if os.environ.get(INNER) != "1":
        raise Skip("no mount namespace of its own")
    result = run(["mount"] + list(arguments))
    if result.returncode != 0:
        raise Skip("cannot mount here: %s" % result.stderr.decode(errors="replace").strip())


class Setup:
    """One set-up: the drive directory, the file the result should reach, and
    what the run must end in (None: the complete result, else the DOS code
    of the refusal)."""

    def __init__(self, drive, tmpdir):
        self.drive = drive
        self.tmpdir = tmpdir
        self.result = os.path.join(drive, "result.txt")  # where the new text must be
        self.previous = {}  # path -> bytes that must stay (on a refusal: the old text)
        self.refusal = None
        self.user = None  # run as this uid (setpriv) instead of as is
        self.stdio = ""  # shell redirections of the program's standard descriptors
        self.limits = ""  # shell commands run before it (ulimit)
        self.after = []  # checks after the run: callables(setup)
        self.cleanup = []

    def keep(self, path):
        with open(path, "rb") as f:
            self.previous[path] = f.read()


# ---------------------------------------------------------------------------
# The set-ups


def closed_standard_output(s):
    write(s.result)
    s.stdio = ">&-"


def closed_standard_descriptors(s):
    write(s.result)
    s.stdio = "<&- >&- 2>&-"


def dangling_link(s):
    os.mkdir(os.path.join(s.drive, "real"))
    real = os.path.join(s.drive, "real", "named.txt")
    os.symlink("real/named.txt", s.result)
    link = s.result
    s.result = real
    s.after.append(lambda s: expect(os.path.islink(link) and os.readlink(link) == "real/named.txt",
                                   "the link is kept as it was"))


def link_to_a_file(s):
    real = os.path.join(s.drive, "real.txt")
    write(real)
    os.symlink(real, s.result)
    link = s.result
    s.result = real
    s.after.append(lambda s: expect(os.path.islink(link), "the link is kept"))


def expect_same_file(path, before, what):
    now = os.stat(path)
    expect_equal((now.st_mode, now.st_uid, now.st_gid),
                 (before.st_mode, before.st_uid, before.st_gid), what + ": mode, owner and group kept")


def mode_and_owner(s):
    need_root()
    write(s.result, mode=0o604)
    os.chown(s.result, OTHER, OTHER)
    before = os.stat(s.result)
    s.after.append(lambda s: expect_same_file(s.result, before, "another user's file"))


def own_private_file(s):
    write(s.result, mode=0o600)
    if is_root():  # as an unprivileged user in a directory of its own
        os.chown(s.drive, NOBODY, NOBODY)
        os.chown(s.result, NOBODY, NOBODY)
        s.user = NOBODY
    before = os.stat(s.result)
    s.after.append(lambda s: expect_same_file(s.result, before, "a private file"))


def hard_link(s):
    write(s.result)
    other = os.path.join(s.drive, "other.txt")
    os.link(s.result, other)
    inode = os.stat(s.result).st_ino

    def after(s):
        expect(os.stat(s.result).st_ino == inode and os.stat(other).st_nlink == 2,
              "both names are still one file")
        expect_equal(tc.read_bytes(other), tc.fixture_bytes(), "the other name shows the new text")
    s.after.append(after)


def as_nobody(s):
    need_root()
    s.user = NOBODY


def unprivileged(s):
    """As nobody when run as root, else as the user running the script, whom
    the directory's permissions bind as well."""
    if is_root():
        s.user = NOBODY


def read_only_directory_writable_file(s):
    unprivileged(s)
    write(s.result, mode=0o666)
    os.chmod(s.drive, 0o555)
    inode = os.stat(s.result).st_ino
    s.after.append(lambda s: expect(os.stat(s.result).st_ino == inode,
                                   "rewritten in place: the same file"))


def read_only_directory_no_file(s):
    unprivileged(s)
    os.chmod(s.drive, 0o555)
    s.refusal = 5


def sticky_directory_foreign_file(s):
    as_nobody(s)
    os.chmod(s.drive, 0o1777)
    write(s.result, mode=0o666)
    os.chown(s.result, OTHER, OTHER)
    before = os.stat(s.result)

    def after(s):
        expect_same_file(s.result, before, "another user's file in a sticky directory")
        expect(os.stat(s.result).st_ino == before.st_ino, "rewritten in place: the same file")
    s.after.append(after)


def sticky_directory_foreign_read_only_file(s):
    as_nobody(s)
    os.chmod(s.drive, 0o1777)
    write(s.result, mode=0o644)
    os.chown(s.result, OTHER, OTHER)
    s.keep(s.result)
    s.refusal = 5


def protected_planted_link(s):
    need_root()
    # The setting is the machine's: runs of this script side by side (CI's
    # chroots share its kernel) take turns, each setting it and putting it
    # back under the lock, in /dev/shm, which the chroots share too.
    shared = "/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir()
    lock = open(os.path.join(shared, "progonka-protected-symlinks.lock"), "a")
    fcntl.flock(lock, fcntl.LOCK_EX)
    s.cleanup.append(lock.close)  # the last step: after the setting is put back
    setting = "/proc/sys/fs/protected_symlinks"
    try:
        with open(setting) as f:
            old = f.read().strip()
        with open(setting, "w") as f:
            f.write("1")
    except OSError as error:
        lock.close()
        raise Skip("cannot set fs.protected_symlinks: %s" % error)

    def restore():
        with open(setting, "w") as f:
            f.write(old)
    s.cleanup.append(restore)
    os.chmod(s.drive, 0o1777)
    secret = os.path.join(os.path.dirname(s.drive), "secret-" + os.path.basename(s.drive))
    write(secret, b"root's own\n", mode=0o600)
    s.cleanup.append(lambda: os.unlink(secret))
    os.symlink(secret, s.result)
    os.lchown(s.result, OTHER, OTHER)  # planted by another user
    s.keep(secret)
    s.refusal = 5
    s.after.append(lambda s: expect(os.path.islink(s.result) and os.readlink(s.result) == secret,
                                   "the planted link is left as it was"))


def mounted_on(path):
    with open("/proc/self/mountinfo") as f:
        return any(line.split()[4] == path for line in f)


def bind_mounted_file(s):
    need_root()
    source = os.path.join(os.path.dirname(s.drive), "bound-" + os.path.basename(s.drive))
    write(source)
    write(s.result, b"")
    mount("--bind", source, s.result)
    s.cleanup.append(lambda: (run(["umount", s.result]), os.unlink(source)))

    def after(s):
        expect(mounted_on(s.result), "the file is still mounted")
        expect_equal(tc.read_bytes(source), tc.fixture_bytes(), "the mounted file has the new text")
    s.after.append(after)


def append_only_file(s):
    need_root()
    write(s.result)
    if run(["chattr", "+a", s.result]).returncode != 0:
        raise Skip("chattr +a is not supported here")
    s.cleanup.append(lambda: run(["chattr", "-a", s.result]))
    s.keep(s.result)
    s.refusal = 5


def read_only_file_system(s):
    mount("-t", "tmpfs", "-o", "size=64k", "none", s.drive)
    write(s.result)
    mount("-o", "remount,ro", s.drive)
    s.cleanup.append(lambda: run(["umount", s.drive]))
    s.keep(s.result)
    s.refusal = 150


def tmpfs_drive(s):
    mount("-t", "tmpfs", "-o", "size=64k", "none", s.drive)
    s.cleanup.append(lambda: run(["umount", s.drive]))
    write(s.result)


def path_near_path_max(s):
    # The whole name of the target 4,075 bytes, directories of 200 bytes.
    wanted = 4075 - len(s.drive) - len("/result.txt")
    parts = []
    while wanted > 0:
        size = min(200, wanted - 1) if wanted > 1 else 1
        parts.append("d" * size)
        wanted -= size + 1
    drive = os.path.join(s.drive, *parts)
    os.makedirs(drive)
    s.drive = drive
    s.result = os.path.join(drive, "result.txt")
    s.after.append(lambda s: expect(len(s.result) == 4075, "the target's name is that long"))
    write(s.result)


def link_loop(s):
    os.symlink("result.txt", s.result)
    s.refusal = 3


def pipe_in_the_way(s):
    os.mkfifo(s.result)
    s.refusal = 5


def no_previous_file(s):
    pass


def fuse_drive(s, *options):
    """Mounts the drive again through bindfs with `options`, its files kept
    in a directory beside it."""
    need_root()
    if not os.path.exists("/dev/fuse"):
        raise Skip("no /dev/fuse here")
    if os.environ.get(INNER) != "1":
        raise Skip("no mount namespace of its own")
    source = s.drive + "-source"
    os.mkdir(source)
    result = run(["bindfs"] + list(options) + [source, s.drive])
    if result.returncode != 0:
        os.rmdir(source)
        raise Skip("cannot mount bindfs here: %s" % result.stderr.decode(errors="replace").strip())
    s.cleanup.append(lambda: (run(["umount", s.drive]), run(["rm", "-rf", source])))


def fuse_setup(*options, previous=True):
    def prepare(s):
        fuse_drive(s, *options)
        if previous:
            write(s.result)
    return prepare


def ext4_drive(s):
    """The drive on an ext4 file system of its own, in an image file mounted
    through a loop device."""
    need_root()
    if not os.path.exists("/dev/loop-control"):
        raise Skip("no loop devices here")
    image = s.drive + ".img"
    with open(image, "wb") as f:
        f.truncate(8 << 20)
    made = run(["mkfs.ext4", "-q", "-F", image])
    if made.returncode != 0:
        os.unlink(image)
        raise Skip("cannot make an ext4 image: %s" % made.stderr.decode(errors="replace").strip())
    s.cleanup.append(lambda: os.unlink(image))
    mount("-o", "loop", image, s.drive)
    s.cleanup.append(lambda: run(["umount", s.drive]))
    os.rmdir(os.path.join(s.drive, "lost+found"))


def directory_attribute(attribute, previous):
    def prepare(s):
        ext4_drive(s)
        if previous:
            write(s.result)
        if not attribute:
            return
        if run(["chattr", "+" + attribute, s.drive]).returncode != 0:
            raise Skip("chattr +%s is not supported here" % attribute)
        s.cleanup.append(lambda: run(["chattr", "-" + attribute, s.drive]))
        if attribute == "i" and not previous:
            s.refusal = 5  # nothing may be made there
    return prepare


def few_descriptors(count, previous):
    """Room for the standard descriptors and one more (fewer, and the
    dynamic loader cannot start the program)."""
    def prepare(s):
        if previous:
            write(s.result)
        s.limits = "ulimit -n %d;" % count
    return prepare


SETUPS = [
    ("standard output closed", closed_standard_output),
    ("standard input, output and error closed", closed_standard_descriptors),
    ("no previous file", no_previous_file),
    ("a dangling link", dangling_link),
    ("a link to a file", link_to_a_file),
    ("another user's file with mode 0604 (root)", mode_and_owner),
    ("an own file with mode 0600", own_private_file),
    ("a file with a second hard link", hard_link),
    ("a read-only directory, a writable file (unprivileged)", read_only_directory_writable_file),
    ("a read-only directory, no file (unprivileged)", read_only_directory_no_file),
    ("a sticky directory, another user's world-writable file (nobody)",
     sticky_directory_foreign_file),
    ("a sticky directory, another user's read-only file (nobody)",
     sticky_directory_foreign_read_only_file),
    ("a link planted in a sticky directory, fs.protected_symlinks=1 (root)",
     protected_planted_link),
    ("a bind-mounted file (root)", bind_mounted_file),
    ("an append-only file (root)", append_only_file),
    ("a read-only file system (root)", read_only_file_system),
    ("a tmpfs drive (root)", tmpfs_drive),
    ("a path of 4,075 bytes", path_near_path_max),
    ("a link to itself", link_loop),
    ("a pipe in the way", pipe_in_the_way),
    ("a FUSE drive (bindfs), no previous file", fuse_setup(previous=False)),
    ("a FUSE drive (bindfs), a previous file", fuse_setup()),
    ("a FUSE drive that refuses chmod, no previous file", fuse_setup("--chmod-deny", previous=False)),
    ("a FUSE drive that refuses chmod, a previous file", fuse_setup("--chmod-deny")),
    ("a FUSE drive that ignores chmod, no previous file",
     fuse_setup("--chmod-ignore", previous=False)),
    ("a FUSE drive that refuses chown, a previous file", fuse_setup("--chown-deny", "--chgrp-deny")),
    ("a FUSE drive without extended attributes, a previous file", fuse_setup("--xattr-none")),
    ("a FUSE drive that refuses rename, no previous file",
     fuse_setup("--rename-deny", previous=False)),
    ("a FUSE drive that refuses rename, a previous file", fuse_setup("--rename-deny")),
    ("a FUSE drive that refuses delete, no previous file",
     fuse_setup("--delete-deny", previous=False)),
    ("a FUSE drive that refuses delete, a previous file", fuse_setup("--delete-deny")),
    ("a FUSE drive that hides hard links, a previous file", fuse_setup("--hide-hard-links")),
    ("an ext4 drive", directory_attribute("", previous=True)),
    ("an append-only directory (chattr +a), no previous file", directory_attribute("a", False)),
    ("an append-only directory (chattr +a), a previous file", directory_attribute("a", True)),
    ("an immutable directory (chattr +i), no previous file", directory_attribute("i", False)),
    ("an immutable directory (chattr +i), a previous file", directory_attribute("i", True)),
    ("open files limited to 4, no previous file", few_descriptors(4, False)),
    ("open files limited to 4, a previous file", few_descriptors(4, True)),
]


# ---------------------------------------------------------------------------
# Running and judging


def entries(path):
    try:
        return sorted(os.listdir(path))
    except OSError:
        return None


def make_drive(workdir):
    drive = tempfile.mkdtemp(dir=workdir)
    os.chmod(drive, 0o755)
    tmpdir = tempfile.mkdtemp(dir=workdir)
    os.chmod(tmpdir, 0o1777)
    return drive, tmpdir


def run_detached(program, setup):
    command = list(program)
    if setup.user is not None:
        command = ["setpriv", "--reuid=%d" % setup.user, "--regid=%d" % setup.user,
                   "--clear-groups", "--"] + command
    shell = "%s exec setsid -w %s %s" % (setup.limits, " ".join(shlex.quote(a) for a in command),
                                         setup.stdio)
    result = subprocess.run(["sh", "-c", shell], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=runner.environment(setup.drive, TMPDIR=setup.tmpdir),
                            timeout=60, check=False)
    return result.returncode, result.stdout, result.stderr


def judge(name, setup, before_names, rc, out, err):
    closed = ">&-" in setup.stdio
    if setup.refusal is None:
        equal(rc, 0, "%s: exit code 0 (stderr %r)" % (name, err[-200:]))
        equal(tc.read_bytes(setup.result) if os.path.exists(setup.result) else None,
              tc.fixture_bytes(), "%s: the complete new result" % name)
        if not closed:
            check(out.endswith(b"x30->" + tc.fixture_values()[-1].encode() + b"\r\n"),
                  "%s: the whole listing was shown" % name)
    else:
        equal(rc, setup.refusal, "%s: exit code %d" % (name, setup.refusal))
        heading = out.rfind(HEADING)
        rest = out[heading + len(HEADING):] if heading >= 0 else b""
        check(heading >= 0 and REPORT.fullmatch(rest) is not None
              and int(REPORT.fullmatch(rest).group(1)) == setup.refusal,
              "%s: refused at once, the report right after the heading, got %r"
              % (name, out[-120:]))
        check(b"x1->" not in out, "%s: no listing line" % name)
    for path, data in setup.previous.items():
        equal(tc.read_bytes(path), data, "%s: %s intact" % (name, os.path.basename(path)))
    names = entries(setup.drive)
    expected = sorted(set(before_names) | ({"result.txt"} if setup.refusal is None else set()))
    equal(names, expected, "%s: nothing else in the directory" % name)
    equal(entries(setup.tmpdir), [], "%s: nothing left in $TMPDIR" % name)
    JUDGED[0] = name
    for after in setup.after:
        after(setup)


def check_setups(program, workdir, privileged):
    for name, prepare in SETUPS:
        drive, tmpdir = make_drive(workdir)
        setup = Setup(drive, tmpdir)
        NEEDS_ROOT[0] = False
        try:
            try:
                prepare(setup)
            except Skip as why:
                if NEEDS_ROOT[0] == privileged:
                    runner.skip(name, why)
                continue
            if NEEDS_ROOT[0] != privileged:
                continue  # the other part's
            names = entries(setup.drive)
            rc, out, err = run_detached(program, setup)
            judge(name, setup, names, rc, out, err)
        finally:
            for step in reversed(setup.cleanup):
                step()
            run(["chmod", "-R", "u+rwx", drive])


# ---------------------------------------------------------------------------
# Every ending signal at a listing wait


def ending_signals():
    names = ["SIGHUP", "SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT", "SIGBUS", "SIGFPE", "SIGUSR1",
             "SIGSEGV", "SIGUSR2", "SIGALRM", "SIGTERM", "SIGSTKFLT", "SIGXCPU",
             "SIGVTALRM", "SIGPROF", "SIGIO", "SIGPWR", "SIGSYS"]
    found = [getattr(signal, n) for n in names if hasattr(signal, n)]
    return found + list(range(signal.SIGRTMIN, signal.SIGRTMAX + 1))


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return "SIGRTMIN+%d" % (number - signal.SIGRTMIN)


def program_pid(shell_pid, timeout=10.0):
    path = "/proc/%d/task/%d/children" % (shell_pid, shell_pid)
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        with open(path) as f:
            children = f.read().split()
        if children:
            return int(children[0])
        time.sleep(0.01)
    return None


def default_signals():
    for number in (signal.SIGPIPE, signal.SIGXFSZ):
        signal.signal(number, signal.SIG_DFL)


def check_signal(program, workdir, number, variant, privileged):
    if ("FUSE" in variant) != privileged:
        return  # the other part's: a FUSE drive needs root
    name = "%s at a listing wait, %s" % (signal_name(number), variant)
    drive, tmpdir = make_drive(workdir)
    if "FUSE" in variant:
        on_fuse = Setup(drive, tmpdir)
        try:
            fuse_drive(on_fuse)
        except Skip as why:
            runner.skip(name, why)
            return
        try:
            check_signal_on(program, workdir, number, variant, name, drive, tmpdir)
        finally:
            for step in reversed(on_fuse.cleanup):
                step()
        return
    check_signal_on(program, workdir, number, variant, name, drive, tmpdir)


def check_signal_on(program, workdir, number, variant, name, drive, tmpdir):
    result = os.path.join(drive, "result.txt")
    if not variant.startswith("no previous file"):
        write(result)
    if variant == "a hard-linked file":
        os.link(result, os.path.join(drive, "other.txt"))
    names = entries(drive)
    state = tempfile.mkdtemp(dir=workdir)
    before, after, status = (os.path.join(state, n) for n in ("before", "after", "status"))
    script = ('ulimit -c 0; stty -g >"$1"; "$0"; echo $? >"$3"; stty -g >"$2"')
    # Python ignores SIGPIPE and SIGXFSZ; the program must get them as a
    # shell would give them (an ignored signal stays ignored).
    child = pexpect.spawn("sh", ["-c", script] + list(program) + [before, after, status],
                          env=runner.environment(drive, TMPDIR=tmpdir), timeout=30,
                          preexec_fn=default_signals)
    child.send(b"\r")  # typed ahead: ends the pause after the check
    for _ in range(23):
        child.expect(b"->")
    child.expect(b"\r\n")
    pid = program_pid(child.pid)
    check(pid is not None, name + ": the program runs")
    if pid is None:
        child.close(force=True)
        return
    os.kill(pid, number)
    ended = child.expect([pexpect.EOF, pexpect.TIMEOUT], timeout=20) == 0
    child.close(force=True)
    if not check(ended, name + ": the program ended"):
        return
    code = int(tc.read_bytes(status).strip() or b"-1")
    equal(code, 128 + number, name + ": ended by the signal")
    equal(tc.read_bytes(result) if os.path.exists(result) else None,
          None if variant.startswith("no previous file") else PREVIOUS,
          name + ": the previous file as it was")
    equal(entries(drive), names, name + ": nothing left in the directory")
    equal(entries(tmpdir), [], name + ": nothing left in $TMPDIR")
    if number != signal.SIGKILL:
        equal(tc.read_bytes(after), tc.read_bytes(before), name + ": the terminal's modes as found")


def check_signals(program, workdir, privileged):
    variants = ["a previous file", "no previous file", "a hard-linked file"]
    numbers = ending_signals() + [signal.SIGKILL]
    for index, number in enumerate(numbers):
        check_signal(program, workdir, number, variants[index % len(variants)], privileged)
    # A drive without unnamed files, where nothing may be left either.
    for number in (signal.SIGKILL, signal.SIGTERM):
        for variant in ("a previous file on a FUSE drive", "no previous file on a FUSE drive"):
            check_signal(program, workdir, number, variant, privileged)


def reachable_workdir(s):
    os.chmod(s.workdir, 0o755)  # reachable by the unprivileged user
    return s.workdir


def in_part(privileged):
    """The set-ups and the signals of one part, as a case."""
    def part(s):
        try:
            check_setups(s.program, reachable_workdir(s), privileged)
            check_signals(s.program, s.workdir, privileged)
        finally:
            run(["chmod", "-R", "u+rwx", s.workdir])
    part.__name__ = "privileged" if privileged else "plain"
    return part


def in_mount_namespace():
    """As root, the script again in a mount namespace of its own: its exit
    code; None where there is none (or inside it)."""
    if not is_root() or os.environ.get(INNER) is not None:
        return None
    probe = run(["unshare", "--mount", "--propagation", "private", "true"])
    if probe.returncode == 0:
        env = dict(os.environ, **{INNER: "1"})
        return subprocess.run(["unshare", "--mount", "--propagation", "private",
                               sys.executable] + sys.argv, env=env, check=False).returncode
    runner.skip("the private mount namespace", probe.stderr.decode(errors="replace"))
    os.environ[INNER] = "0"
    return None


if __name__ == "__main__":
    code = in_mount_namespace()
    sys.exit(code if code is not None else runner.main({"plain": [in_part(False)],
                                                         "privileged": [in_part(True)]}))
