"""A whole run of progonka at a terminal (tmux, 80 x 25, UTF-8), step by step.

Run 1 (standard output redirected to a file, result file already there):
  - at the Enter pause the screen is exactly the eight lines of the progress
    messages and the check, the cursor under them, and the result file is
    still the old one;
  - text typed at the pause is echoed (with Backspace editing) and is not
    part of the listing or the file;
  - after Enter: "Вывод:" and x1..x23, nothing more, until a key; F1 counts
    for two waits; eight waits in all; the program ends with code 0 only
    after the eighth;
  - the result file is the 750-byte fixture, no other file is left beside
    it, standard output stayed empty, the terminal modes are as before.
Run 2 (keys typed ahead): Enter and four function keys sent at once at the
  pause finish the run with no further key.
Run 3 (no PROGONKA_DRIVE_D): the result file goes to the current directory."""

import os
import sys

import runner
import tmux_console as tc
from runner import check, equal


def expect_screen(run, expected, what):
    ok = run.wait_for_rows(expected)
    if not ok:
        equal(tc.trimmed(run.screen()), expected, what)
    else:
        check(True, what)
    return ok


def stepwise_run(s):
    program, workdir = s.args.program, s.workdir
    drive = os.path.join(workdir, "drive-d")
    os.mkdir(drive)
    result = os.path.join(drive, "result.txt")
    previous = b"an older result\r\n"
    with open(result, "wb") as f:
        f.write(previous)
    stdout_file = os.path.join(workdir, "stdout-1")
    listing = tc.listing_lines()

    run = tc.Run(program, workdir, drive, stdout_file=stdout_file)
    try:
        if not expect_screen(run, tc.PAUSE_SCREEN,
                             "Enter pause: exactly the progress messages and the two check lines"):
            return
        equal(run.cursor(), (0, 8), "Enter pause: the cursor at the start of row 9")
        equal(tc.read_bytes(result), previous,
              "Enter pause: the result file is not written yet")
        equal(sorted(os.listdir(drive)), ["result.txt"],
              "Enter pause: nothing else created on drive D")

        run.type("helx")
        run.keys("BSpace")
        run.type("lo 42")
        check(run.wait_for_rows(tc.PAUSE_SCREEN + ["hello 42"]),
              "the typed text is echoed, Backspace erased the wrong letter")
        equal(run.cursor(), (8, 8), "the cursor after the typed text")
        check(not run.ended(), "the program still waits for Enter")

        run.keys("Enter")
        first_page = [tc.OUTPUT_HEADING] + listing[:23]
        if not expect_screen(run, first_page,
                             "after Enter: the screen cleared, \"Вывод:\" and x1..x23"):
            return
        equal(tc.trimmed(run.settled()), first_page,
              "first key pause: nothing after x23 without a key")
        equal(run.cursor(), (0, 24), "first key pause: the cursor on the bottom row")
        check(not run.ended(), "first key pause: the program waits")

        # Eight waits: F1 (two codes), a, F1 (two codes), b, c, d.
        shown = 23
        for keys, more in [(["F1"], 2), (["a"], 1), (["F1"], 2), (["b"], 1), (["c"], 1)]:
            run.keys(*keys)
            shown += more
            expected = ([tc.OUTPUT_HEADING] + listing)[shown + 1 - 24:shown + 1]
            expect_screen(run, expected,
                          "key %s: the listing goes on to x%d and scrolls" % (keys[0], shown))
            equal(tc.trimmed(run.settled()), expected,
                  "key %s: then the next wait, nothing after x%d" % (keys[0], shown))
            check(not run.ended(), "key %s: the program is still running" % keys[0])
        check(not os.path.exists(result) or tc.read_bytes(result) in (previous, b""),
              "before the eighth key the result file is not complete")
        run.keys("d")
        code = run.wait_end()
        equal(code, 0, "after the eighth key the program ends with exit code 0")
        if code is None:
            return
        final = listing[6:]
        equal(tc.trimmed(run.screen()), final,
              "the last screen: x7..x30, the cursor's row blank")
        history = run.history()
        equal(history[-31:], [tc.OUTPUT_HEADING] + listing,
              "the whole listing, scrolled-off lines too, follows \"Вывод:\"")
        check(not any("hello" in row for row in history[-31:]),
              "the text typed at the pause is not in the listing")
        equal(tc.read_bytes(result), tc.fixture_bytes(),
              "the result file is exactly the 750-byte table")
        equal(sorted(os.listdir(drive)), ["result.txt"],
              "no temporary file left beside the result file")
        equal(tc.read_bytes(stdout_file), b"",
              "redirected standard output stays empty: the console is the terminal")
        before, after = run.modes()
        equal(after, before, "the terminal modes after the run are those before it")
    finally:
        run.close()


def typed_ahead_run(s):
    program, workdir = s.args.program, s.workdir
    drive = os.path.join(workdir, "drive-typed-ahead")
    os.mkdir(drive)
    run = tc.Run(program, workdir, drive)
    try:
        if not check(tc.pause_reached(run), "typed ahead: the Enter pause is reached"):
            return
        # All at once: Enter, then four keys of two codes each for the eight waits.
        run.keys("Enter", "F1", "F2", "Up", "Home")
        code = run.wait_end()
        equal(code, 0, "typed ahead: the run ends with code 0 with no further key")
        equal(tc.trimmed(run.screen()), tc.listing_lines()[6:],
              "typed ahead: the whole listing is shown")
        equal(tc.read_bytes(os.path.join(drive, "result.txt")), tc.fixture_bytes(),
              "typed ahead: the result file is the 750-byte table")
    finally:
        run.close()


def current_directory_run(s):
    program, workdir = s.args.program, s.workdir
    here = os.path.join(workdir, "current")
    os.mkdir(here)
    run = tc.Run(program, workdir, None, cwd=here)
    try:
        if not check(tc.pause_reached(run), "drive unset: the Enter pause is reached"):
            return
        equal(os.listdir(here), [], "drive unset: no result file before Enter")
        run.keys("Enter")
        run.wait_for(lambda rows: tc.listing_lines()[22] in rows)
        run.keys(*["Space"] * 8)
        equal(run.wait_end(), 0, "drive unset: exit code 0")
        equal(os.listdir(here), ["result.txt"],
              "drive unset: result.txt in the current directory, nothing else")
        equal(tc.read_bytes(os.path.join(here, "result.txt")), tc.fixture_bytes(),
              "drive unset: the result file is the 750-byte table")
    finally:
        run.close()


if __name__ == "__main__":
    sys.exit(runner.main([stepwise_run, typed_ahead_run, current_directory_run]))
