"""The machine-wide lock between the editors' tests and the package test.

The installed package puts tavrin.so in /usr/lib/frei0r-1 and the panels in the system's folders,
where they hide the build under test from every host that is not told FREI0R_PATH, and from the
editors' own folders. So the package test holds the lock alone, and the editors' tests share it.
The file lies outside any checkout: several checkouts on one machine test against the same system
folders."""
import contextlib
import fcntl
import os
import sys
import time

LOCK_FILE = "/run/lock/tavrin-editors.lock" if os.path.isdir("/run/lock") else "/tmp/tavrin-editors.lock"
WAIT_SECONDS = 1800


def _open():
    # Read-only is enough for flock, and lets another user open the file that one user created
    # (an O_CREAT open of another user's file in a sticky folder is refused).
    while True:
        try:
            return os.open(LOCK_FILE, os.O_RDONLY)
        except FileNotFoundError:
            pass
        try:
            fd = os.open(LOCK_FILE, os.O_RDONLY | os.O_CREAT | os.O_EXCL, 0o644)
            os.fchmod(fd, 0o644)
            return fd
        except FileExistsError:
            continue


@contextlib.contextmanager
def editors_lock(program, exclusive):
    """Held for the body: alone (`exclusive`, the package test) or beside the other editors' tests.
    Waits up to WAIT_SECONDS, saying once on stderr what it waits for."""
    fd = _open()
    try:
        mode = fcntl.LOCK_EX if exclusive else fcntl.LOCK_SH
        deadline, said = time.time() + WAIT_SECONDS, False
        while True:
            try:
                fcntl.flock(fd, mode | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.time() > deadline:
                    sys.exit(f"{program}: {LOCK_FILE} was still held after {WAIT_SECONDS} s")
                if not said:
                    print(f"{program}: waiting for {LOCK_FILE}: the package test or the editors' tests "
                          "of a checkout on this machine hold it", file=sys.stderr, flush=True)
                    said = True
                time.sleep(1)
        yield
    finally:
        os.close(fd)
