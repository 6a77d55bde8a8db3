"""The ways a run at a terminal (tmux, 80 x 25, UTF-8) can end early.

Result file failures, with a previous result file where one can exist:
  - drive D's directory missing: "Вывод:", then the run-time error report
    003 on standard output (the terminal here) and no listing line;
  - a directory named result.txt in the way: 005, the report alone on the
    redirected standard output;
  - the file-size limit (RLIMIT_FSIZE) reached: 101, the listing stopped at
    the line whose 128-byte block could not be written in full, or after the
    whole listing when only the close's last block does not fit;
  in every case the previous result file is untouched and no temporary file
  is left, and the report's place, less one, is the failed check's line in
  the report code according to addr2line.
Ctrl-C at the Enter pause (after some typing) and at key pauses: "^C" where
the cursor was, exit code 255, no report, the previous result file untouched,
no temporary file, the terminal modes as before."""

import os
import re
import shutil
import subprocess
import sys

import runner
import tmux_console as tc
from runner import check, equal

PREVIOUS = b"the result of an earlier run\r\n"
REPORT_SOURCE = os.path.join(tc.SOURCE_DIR, "solver", "report.cpp")


def check_line_after(pattern):
    """The line number of the first checkIo() after the first line that
    matches pattern in the report code."""
    with open(REPORT_SOURCE, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for number, text in enumerate(lines, 1):
        if re.search(pattern, text):
            for later, after in enumerate(lines[number:], number + 1):
                if "checkIo()" in after:
                    return later
    return None


# Where each failure is reported: the check after the create, after a file
# line, after the close.
CREATE_CHECK = r"rewriteTextFile\("
LINE_CHECK = r"writeLineEnd\((?!consoleOutput)"
CLOSE_CHECK = r"closeTextFile\("


def lines_written_before_block_fails(limit):
    """The listing index at whose file line a block write stores fewer than
    128 bytes under a file-size limit of `limit` bytes, or None when every
    full block fits (then the close's last block is the one that fails)."""
    block = 1
    while 128 * block <= 750:
        if 128 * block > limit:
            return -(-128 * block // 25)  # the line whose bytes fill this block
        block += 1
    return None


class Scene:
    """A drive directory with a previous result file, and one run on it."""

    def __init__(self, program, workdir, name, previous=True, missing=False, **options):
        self.name = name
        self.base = os.path.join(workdir, name)
        os.mkdir(self.base)
        # A missing drive directory: the base exists, the drive in it does not.
        self.drive = os.path.join(self.base, "missing") if missing else self.base
        self.result = os.path.join(self.drive, "result.txt")
        self.previous = previous
        if previous:
            with open(self.result, "wb") as f:
                f.write(PREVIOUS)
        self.run = tc.Run(program, workdir, self.drive, **options)

    def pause(self):
        return check(tc.pause_reached(self.run), self.name + ": the Enter pause")

    def ended_with(self, code):
        got = self.run.wait_end()
        equal(got, code, "%s: exit code %d" % (self.name, code))
        return got == code

    def untouched(self):
        if self.previous:
            equal(tc.read_bytes(self.result), PREVIOUS,
                  self.name + ": the previous result file is untouched")
        equal(sorted(os.listdir(self.drive)), ["result.txt"] if self.previous else [],
              self.name + ": no temporary file left")

    def modes_kept(self):
        before, after = self.run.modes()
        equal(after, before, self.name + ": the terminal modes are as before")


def has_line_table(program):
    sections = subprocess.run(["readelf", "-S", "-W", program], capture_output=True, text=True,
                              check=False).stdout
    return ".debug_line" in sections


def resolve(program, place, pattern, what):
    """addr2line on place - 1 must name checkAndReport and the check's line."""
    addr2line = shutil.which("addr2line")
    if not check(addr2line is not None, "addr2line is installed"):
        return
    lookup = subprocess.run([addr2line, "-fCie", program, "%#x" % (place - 1)],
                            capture_output=True, text=True, check=False).stdout.split("\n")
    if lookup[0].startswith("??") and not has_line_table(program):
        # An installed, stripped program whose -dbgsym package is not there.
        print("skip %s: %s has no line table and no separate debugging file" % (what, program))
        return
    line = check_line_after(pattern)
    wanted = "report.cpp:%s" % line
    found = any(text.startswith("progonka::checkAndReport") for text in lookup) and any(
        text.split(" ")[0].endswith(wanted) for text in lookup)
    check(found, "%s: the place %08X less one is checkAndReport at %s, addr2line says %r"
          % (what, place, wanted, lookup))


def report_in(rows):
    """(code, place) of the one report row among rows, or None."""
    found = [tc.REPORT.fullmatch(row) for row in rows if tc.REPORT.fullmatch(row)]
    if len(found) != 1:
        return None
    match = found[0]
    return int(match.group(1)), int(match.group(2) + match.group(3), 16)


def create_failures(s):
    program, workdir = s.args.program, s.workdir
    places = {}
    # Missing directory, report on the terminal.
    scene = Scene(program, workdir, "missing-dir", previous=False, missing=True)
    try:
        if scene.pause():
            scene.run.keys("Enter")
            if scene.ended_with(3):
                rows = tc.trimmed(scene.run.screen())
                report = report_in(rows)
                check(report is not None and report[0] == 3 and len(rows) == 2
                      and rows[0] == tc.OUTPUT_HEADING,
                      "missing directory: \"Вывод:\" and the report 003, no listing line,"
                      " got %r" % rows)
                if report:
                    places["missing"] = report[1]
                equal(os.path.exists(scene.drive), False,
                      "missing directory: it is not created")
                equal(os.listdir(scene.base), [],
                      "missing directory: nothing created beside it")
                scene.modes_kept()
    finally:
        scene.run.close()

    # A directory in the way, standard output redirected.
    stdout_file = os.path.join(workdir, "stdout-dir-in-the-way")
    scene = Scene(program, workdir, "dir-in-the-way", previous=False,
                  stdout_file=stdout_file)
    os.mkdir(scene.result)
    try:
        if scene.pause():
            scene.run.keys("Enter")
            if scene.ended_with(5):
                equal(tc.trimmed(scene.run.screen()), [tc.OUTPUT_HEADING],
                      "directory in the way: the screen ends with \"Вывод:\"")
                out = tc.read_bytes(stdout_file)
                match = re.fullmatch(rb"Runtime error 005 at ([0-9A-F]{4}):([0-9A-F]{4})\.\r\n",
                                     out)
                check(match is not None,
                      "directory in the way: standard output holds exactly the report"
                      " 005 with CR LF, got %r" % out)
                if match:
                    places["in the way"] = int(match.group(1) + match.group(2), 16)
                check(os.path.isdir(scene.result) and os.listdir(scene.result) == [],
                      "directory in the way: the directory is left as it was")
                equal(os.listdir(scene.drive), ["result.txt"],
                      "directory in the way: no temporary file left")
    finally:
        scene.run.close()

    check(len(set(places.values())) == 1 and len(places) == 2,
          "both create failures report the same place: %r" % places)
    if places:
        resolve(program, min(places.values()), CREATE_CHECK, "create failure")


def size_limit_failures(s):
    program, workdir = s.args.program, s.workdir
    listing = tc.listing_lines()
    line_places = set()
    for limit in [0, 256, 300, 700]:
        stopped_at = lines_written_before_block_fails(limit)
        name = "size limit %d" % limit
        scene = Scene(program, workdir, "limit-%d" % limit, fsize=limit)
        try:
            if not scene.pause():
                continue
            scene.run.keys("Enter")
            if stopped_at is None:
                scene.run.wait_for(lambda rows: listing[22] in rows)
                scene.run.keys(*["Space"] * 8)
            if not scene.ended_with(101):
                continue
            last = 30 if stopped_at is None else stopped_at
            rows = tc.trimmed(scene.run.screen())
            report = report_in(rows[-1:])
            check(report is not None and report[0] == 101,
                  "%s: the report 101 on the last row, got %r" % (name, rows[-1:]))
            expected = ([tc.OUTPUT_HEADING] + listing[:last])[-(len(rows) - 1):]
            equal(rows[:-1], expected, "%s: the listing stops at x%d" % (name, last))
            scene.untouched()
            if report is None:
                continue
            if stopped_at is None:
                resolve(program, report[1], CLOSE_CHECK, name)
            else:
                line_places.add(report[1])
        finally:
            scene.run.close()
    check(len(line_places) == 1,
          "every failed block write reports the same place: %r" % line_places)
    if line_places:
        resolve(program, line_places.pop(), LINE_CHECK, "block write failure")


def interruptions(s):
    program, workdir = s.args.program, s.workdir
    listing = tc.listing_lines()
    # Ctrl-C while a line is typed at the Enter pause.
    scene = Scene(program, workdir, "ctrl-c-enter-pause")
    try:
        if scene.pause():
            scene.run.type("abc")
            scene.run.wait_for_rows(tc.PAUSE_SCREEN + ["abc"])
            scene.run.keys("C-c")
            if scene.ended_with(255):
                equal(tc.trimmed(scene.run.screen()), tc.PAUSE_SCREEN + ["abc^C"],
                      "Ctrl-C at the Enter pause: \"^C\" after the typed text, no report")
                scene.untouched()
                scene.modes_kept()
    finally:
        scene.run.close()

    # Ctrl-C at a key pause, after some keys of the listing.
    for keys, last in [([], 23), (["F1", "x"], 26)]:
        scene = Scene(program, workdir, "ctrl-c-after-x%d" % last)
        try:
            if not scene.pause():
                continue
            scene.run.keys("Enter", *keys)
            scene.run.wait_for(lambda rows, last=last: listing[last - 1] in rows)
            scene.run.settled()
            scene.run.keys("C-c")
            if scene.ended_with(255):
                expected = ([tc.OUTPUT_HEADING] + listing[:last] + ["^C"])[-24:]
                equal(tc.trimmed(scene.run.screen()), expected,
                      "Ctrl-C at the key pause after x%d: \"^C\" on the next line,"
                      " no report" % last)
                scene.untouched()
                scene.modes_kept()
        finally:
            scene.run.close()


if __name__ == "__main__":
    sys.exit(runner.main([create_failures, size_limit_failures, interruptions]))
