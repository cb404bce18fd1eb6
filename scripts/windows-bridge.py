#!/usr/bin/env python3
"""Host bridge of the Windows test run under Wine.

A Windows test program cannot start the build machine's own programs (Python
PIL, ffprobe, tiffinfo, ...) and read their output. Instead it drops the
command as NAME.cmd into the spool folder; this bridge runs it with /bin/sh
on the build machine and answers with NAME.out (standard output), NAME.err
(standard error) and, last, NAME.status (the exit status). Paths in the
commands are build-machine paths, which Wine also understands (the tests'
temporary folders live under the build tree). A command whose program is a
Windows program (.exe) runs through the Wine runner, and its CR LF line ends
reach the test as LF, as through a pipe read in text mode on Windows.

  windows-bridge.py SPOOL RUNNER BUILD_DIR
Ends by itself after ten idle minutes; the test script ends it sooner.
"""
import os
import shlex
import subprocess
import sys
import threading
import time

IDLE_SECONDS = 600


def write_atomic(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def run(spool, runner, build, name):
    base = os.path.join(spool, name)
    with open(base + ".run", "rb") as f:
        command = f.read().decode("utf-8", "replace")
    try:
        first = shlex.split(command)[0]
    except (ValueError, IndexError):
        first = ""
    windows = first.lower().endswith(".exe")
    if windows:
        command = "%s %s %s" % (shlex.quote(runner), shlex.quote(build), command)
    proc = subprocess.run(["/bin/sh", "-c", command], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = proc.stdout, proc.stderr
    if windows:
        # A Windows program ends its text lines with CR LF; a Windows
        # caller reading its pipe in text mode sees LF.
        out, err = out.replace(b"\r\n", b"\n"), err.replace(b"\r\n", b"\n")
    status = proc.returncode if proc.returncode >= 0 else -1
    os.remove(base + ".run")
    write_atomic(base + ".out", out)
    write_atomic(base + ".err", err)
    write_atomic(base + ".status", str(status).encode())


def main():
    spool, runner, build = sys.argv[1:4]
    last = time.monotonic()
    while time.monotonic() - last < IDLE_SECONDS:
        found = False
        for entry in os.listdir(spool):
            if not entry.endswith(".cmd"):
                continue
            name = entry[:-4]
            try:
                os.rename(os.path.join(spool, entry), os.path.join(spool, name + ".run"))
            except OSError:
                continue
            threading.Thread(target=run, args=(spool, runner, build, name), daemon=True).start()
            found = True
        if found or threading.active_count() > 1:
            last = time.monotonic()
        time.sleep(0.005)


if __name__ == "__main__":
    main()
