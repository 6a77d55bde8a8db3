"""Wrapping in a narrow window (tmux, 40 columns, UTF-8), at the Enter pause.

- 44 characters typed fill the row and go on on the next; 7 Backspaces then
  erase the 4 on the lower row and 3 on the upper one: nothing erased stays
  on either row, and the cursor stands after the 37th character.
- After exactly 80 characters the cursor is at the start of the row below
  the two full ones, not held in the last column; one Backspace erases the
  80th character on the row above.
- A window made narrow while the program runs (SIGWINCH) wraps the same way.
Each run then ends normally (Enter and eight keys), exit code 0, with the
terminal's modes as found and no temporary file left."""

import os
import sys

import runner
import tmux_console as tc
from runner import check, equal

WIDTH = 40
ROW = len(tc.PAUSE_SCREEN)  # the row the typing starts on


def letters(count):
    return "".join(chr(ord("a") + i % 26) for i in range(count))


def finish(run, drive, name):
    run.keys("Enter")
    run.wait_for(lambda rows: tc.listing_lines()[22] in rows)
    run.keys(*["Space"] * 8)
    equal(run.wait_end(), 0, name + ": exit code 0")
    before, after = run.modes()
    equal(after, before, name + ": the terminal's modes as found")
    equal(sorted(os.listdir(drive)), ["result.txt"], name + ": no temporary file left")


def typing(run, name):
    typed = letters(44)
    run.type(typed)
    check(run.wait_for_rows(tc.PAUSE_SCREEN + [typed[:WIDTH], typed[WIDTH:]]),
          name + ": 44 characters on two rows")
    equal(run.cursor(), (4, ROW + 1), name + ": the cursor after the 44th")
    run.keys(*["BSpace"] * 7)
    expected = tc.PAUSE_SCREEN + [typed[:37]]
    if not check(run.wait_for_rows(expected),
                 name + ": 7 Backspaces erase on both rows"):
        equal(tc.trimmed(run.screen()), expected, name + ": the screen")
    equal(run.cursor(), (37, ROW), name + ": the cursor after the 37th")


def narrow_from_the_start(s):
    program, workdir = s.args.program, s.workdir
    name = "40 columns"
    drive = os.path.join(workdir, "narrow")
    os.mkdir(drive)
    run = tc.Run(program, workdir, drive, columns=WIDTH)
    try:
        if not check(tc.pause_reached(run), name + ": the Enter pause"):
            return
        typing(run, name)
        run.keys("Escape")  # erases the whole line
        check(run.wait_for_rows(tc.PAUSE_SCREEN), name + ": Esc erases all of it")
        typed = letters(80)
        run.type(typed)
        check(run.wait_for_rows(tc.PAUSE_SCREEN + [typed[:WIDTH], typed[WIDTH:]]),
              name + ": 80 characters fill two rows")
        equal(run.cursor(), (0, ROW + 2),
              name + ": after the 80th the cursor is at the start of the next row")
        run.keys("BSpace")
        check(run.wait_for_rows(tc.PAUSE_SCREEN + [typed[:WIDTH], typed[WIDTH:79]]),
              name + ": Backspace there erases the 80th on the row above")
        equal(run.cursor(), (WIDTH - 1, ROW + 1), name + ": the cursor in its place")
        finish(run, drive, name)
    finally:
        run.close()


def narrowed_while_running(s):
    program, workdir = s.args.program, s.workdir
    name = "narrowed to 40 columns at the pause"
    drive = os.path.join(workdir, "narrowed")
    os.mkdir(drive)
    run = tc.Run(program, workdir, drive)
    try:
        if not check(tc.pause_reached(run), name + ": the Enter pause"):
            return
        run.tmux("resize-window", "-t", "run", "-x", str(WIDTH), "-y", str(tc.ROWS))
        run.settled()
        typing(run, name)
        finish(run, drive, name)
    finally:
        run.close()


if __name__ == "__main__":
    sys.exit(runner.main([narrow_from_the_start, narrowed_while_running]))
