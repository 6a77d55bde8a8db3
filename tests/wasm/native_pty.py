#!/usr/bin/env python3
"""Runs the native program in a pseudo-terminal of 80 columns and 25 rows
(TERM=xterm, a UTF-8 locale), types each chunk of keys once the program has
been quiet for a while (it waits), and prints as JSON the exit code and
every byte the terminal received, in hexadecimal.

    native_pty.py PROGRAM DRIVE_D_DIRECTORY CHUNK_HEX...
"""
import fcntl
import json
import os
import select
import struct
import subprocess
import sys
import termios
import time

QUIET_SECONDS = 0.4


def main():
    program, drive, chunks = sys.argv[1], sys.argv[2], [bytes.fromhex(c) for c in sys.argv[3:]]
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm",
           "LANG": "C.UTF-8", "PROGONKA_DRIVE_D": drive}

    def controlling_terminal():
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    child = subprocess.Popen([program], stdin=slave, stdout=slave, stderr=slave, env=env,
                             start_new_session=True, preexec_fn=controlling_terminal)
    os.close(slave)
    received = bytearray()

    def read_for(seconds):
        """Reads until nothing came for `seconds`; False at the end."""
        while True:
            ready, _, _ = select.select([master], [], [], seconds)
            if not ready:
                return True
            try:
                data = os.read(master, 4096)
            except OSError:
                return False
            if not data:
                return False
            received.extend(data)

    alive = True
    for chunk in chunks:
        alive = read_for(QUIET_SECONDS)
        if not alive:
            break
        os.write(master, chunk)
    deadline = time.monotonic() + 20
    while alive and child.poll() is None and time.monotonic() < deadline:
        alive = read_for(0.5)
    if child.poll() is None:
        child.kill()  # still waiting for keys: the script typed too few
    code = child.wait(timeout=30)
    read_for(0.1)
    os.close(master)
    json.dump({"exit": code, "terminal": received.hex()}, sys.stdout)


if __name__ == "__main__":
    main()
