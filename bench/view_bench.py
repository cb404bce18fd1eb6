#!/usr/bin/env python3
# The figures of `kiv view`'s server, on a 1920 x 1080 12-bit Bayer
# recording (RGGB, sensor type 10) decoded in mode 1 and sent as JPEG at
# quality 90 to clients on this machine:
#
#   - frames served per second, beside ffmpeg turning the same raw Bayer
#     frames into MJPEG at the same quality (-f rawvideo -pixel_format
#     bayer_rggb16le ... -c:v mjpeg -f null -), each on every thread; the
#     ratio is kiv / ffmpeg. ffmpeg's quality scale is not JPEG's: its
#     -q:v is the one whose frames come closest in size to kiv's q90;
#   - the time from starting `kiv view` to the first frame served;
#   - the server's peak memory while serving frames across the small
#     recording and across a 20 GB one (a sparse file): the peak resident
#     size (VmHWM), and apart its private memory (RssAnon) and the pages of
#     mapped files it holds (RssFile: the recording's page cache where the
#     library reads packed frames through a mapping). Flat means the same.
#
#   bench/view_bench.py --kiv build/tools/kiv [--load] [--seconds S] [--dir D]
#
# --load runs as many busy processes as half the cores beside both sides.
import argparse
import http.client
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

WIDTH, HEIGHT, SENSOR = 1920, 1080, 10
BUSY = "import time\nend = time.time() + float(__import__('sys').argv[1])\nwhile time.time() < end: pass\n"


def scene(frames):
    """frames x HEIGHT x WIDTH 12-bit RGGB mosaic of a moving test scene."""
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float32)
    rng = np.random.default_rng(7)
    out = np.empty((frames, HEIGHT, WIDTH), np.uint16)
    for f in range(frames):
        xs = x + 8 * f
        r = 2048 + 1500 * np.sin(xs / 170) * np.cos(y / 130)
        g = 1800 + 1200 * np.cos((xs + y) / 210)
        b = 1500 + 1300 * np.sin((xs - y) / 90)
        disc = ((xs % 640 - 320) ** 2 + (y - 540) ** 2) < 200 ** 2
        r[disc], g[disc], b[disc] = 3800, 600, 300
        m = np.empty((HEIGHT, WIDTH), np.float32)
        m[0::2, 0::2] = r[0::2, 0::2]
        m[0::2, 1::2] = g[0::2, 1::2]
        m[1::2, 0::2] = g[1::2, 0::2]
        m[1::2, 1::2] = b[1::2, 1::2]
        m += rng.normal(0, 12, m.shape)
        out[f] = np.clip(m, 0, 4095).astype(np.uint16)
    return out


class Load:
    def __init__(self, count, seconds):
        self.procs = [subprocess.Popen([sys.executable, "-c", BUSY, str(seconds)]) for _ in range(count)]

    def stop(self):
        for p in self.procs:
            p.terminate()
        for p in self.procs:
            p.wait()


class View:
    """A `kiv view` process; address, port and token from its first line."""

    def __init__(self, kiv, mraw, frames_hint=None):
        self.start = time.monotonic()
        self.proc = subprocess.Popen([kiv, "view", mraw, "-W", str(WIDTH), "-H", str(HEIGHT), "-b", "12", "--bayer", "1",
                                      "--sensor", str(SENSOR), "--no-browser"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline().strip()
        m = re.match(r"http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})$", line)
        if not m:
            raise SystemExit("kiv view printed no address: " + line)
        self.port, self.token = int(m.group(1)), m.group(2)

    def path(self, i):
        return f"/api/frame?i={i}&decode=1&sensor={SENSOR}&q=90&token={self.token}"

    def first_frame_seconds(self):
        c = http.client.HTTPConnection("127.0.0.1", self.port)
        c.request("GET", self.path(0))
        r = c.getresponse()
        r.read()
        assert r.status == 200, r.status
        return time.monotonic() - self.start

    def status_kib(self, field):
        with open(f"/proc/{self.proc.pid}/status") as f:
            return int(re.search(field + r":\s+(\d+) kB", f.read()).group(1))

    def watch(self, stop):
        """Samples the private (RssAnon) and file-backed (RssFile) memory until stop is set."""
        self.anon = self.file = 0
        while not stop.is_set():
            self.anon = max(self.anon, self.status_kib("RssAnon"))
            self.file = max(self.file, self.status_kib("RssFile"))
            stop.wait(0.02)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def serve_rate(view, frames, seconds, clients):
    """Frames per second served to `clients` keep-alive connections, and mean JPEG bytes."""
    done, sizes, stop = [0] * clients, [0] * clients, time.monotonic() + seconds
    watching = threading.Event()
    watcher = threading.Thread(target=view.watch, args=(watching,))
    watcher.start()
    step = max(1, frames // 97)

    def client(k):
        c = http.client.HTTPConnection("127.0.0.1", view.port)
        i = k * 7
        while time.monotonic() < stop:
            c.request("GET", view.path(i % frames))
            r = c.getresponse()
            body = r.read()
            if r.status != 200:
                raise SystemExit(f"frame {i % frames}: {r.status} {body[:200]}")
            done[k] += 1
            sizes[k] += len(body)
            i += step

    start = time.monotonic()
    threads = [threading.Thread(target=client, args=(k,)) for k in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    watching.set()
    watcher.join()
    n = sum(done)
    return n / (time.monotonic() - start), sum(sizes) / max(n, 1)


def ffmpeg_run(raw, frames, q, out="-"):
    args = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pixel_format", "bayer_rggb16le",
            "-video_size", f"{WIDTH}x{HEIGHT}", "-framerate", "1000", "-i", raw, "-c:v", "mjpeg", "-q:v", str(q)]
    if out == "-":
        start = time.monotonic()
        subprocess.run(args + ["-f", "null", "-"], check=True)
        return frames / (time.monotonic() - start)
    subprocess.run(args + ["-f", "mjpeg", out, "-y"], check=True)
    return os.path.getsize(out) / frames


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kiv", required=True)
    ap.add_argument("--load", action="store_true")
    ap.add_argument("--seconds", type=float, default=6)
    ap.add_argument("--frames", type=int, default=48)
    ap.add_argument("--clients", type=int, default=8)
    ap.add_argument("--dir", default=None)
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="kiv-view-bench-", dir=a.dir)
    try:
        mosaic = scene(a.frames)
        sixteen = os.path.join(work, "frames16.mraw")
        mosaic.tofile(sixteen)
        mraw = os.path.join(work, "rec.mraw")
        subprocess.run([a.kiv, "convert", sixteen, mraw, "-W", str(WIDTH), "-H", str(HEIGHT), "-b", "12", "-p", "16",
                        "--out-packing", "12", "-q"], check=True)
        raw = os.path.join(work, "bayer_rggb16le.raw")
        (mosaic << 4).astype("<u2").tofile(raw)
        os.remove(sixteen)
        del mosaic

        cores = os.cpu_count()
        load = Load(cores // 2, 3600) if a.load else None
        try:
            view = View(a.kiv, mraw)
            first = view.first_frame_seconds()
            fps, jpeg_bytes = serve_rate(view, a.frames, a.seconds, a.clients)
            peak_small = (view.status_kib("VmHWM"), view.anon, view.file)
            view.stop()

            # ffmpeg at the -q:v whose frames are nearest kiv's in size.
            sizes = {cand: ffmpeg_run(raw, a.frames, cand, os.path.join(work, "probe.mjpeg")) for cand in (2, 3, 4, 5, 6)}
            q = min(sizes, key=lambda cand: abs(sizes[cand] - jpeg_bytes))
            ff_bytes = sizes[q]
            ff_fps = max(ffmpeg_run(raw, a.frames, q) for _ in range(3))

            # A 20 GB recording: sparse, so the disk holds almost nothing.
            big = os.path.join(work, "big.mraw")
            frame_bytes = WIDTH * HEIGHT * 12 // 8
            big_frames = 20 * 10**9 // frame_bytes
            with open(big, "wb") as f:
                with open(mraw, "rb") as src:
                    f.write(src.read(frame_bytes * a.frames))
                f.truncate(frame_bytes * big_frames)
            view = View(a.kiv, big)
            view.first_frame_seconds()
            big_fps, _ = serve_rate(view, big_frames, a.seconds, a.clients)
            peak_big = (view.status_kib("VmHWM"), view.anon, view.file)
            view.stop()
        finally:
            if load:
                load.stop()

        print(f"kiv view, {WIDTH}x{HEIGHT} 12-bit Bayer, mode 1, JPEG q90, {a.clients} clients, "
              f"{'beside ' + str(cores // 2) + ' busy processes' if a.load else 'quiet'}, {cores} cores")
        print(f"  served        {fps:8.1f} frames/s  ({jpeg_bytes / 1000:.0f} kB per frame)")
        print(f"  ffmpeg mjpeg  {ff_fps:8.1f} frames/s  (-q:v {q}, {ff_bytes / 1000:.0f} kB per frame)")
        print(f"  ratio         {fps / ff_fps:8.2f}  (kiv / ffmpeg)")
        print(f"  first frame   {first * 1000:8.0f} ms after start")
        for what, gb, (hwm, anon, mapped), rate in (("small", a.frames * frame_bytes / 1e9, peak_small, fps),
                                                     ("20 GB", big_frames * frame_bytes / 1e9, peak_big, big_fps)):
            print(f"  peak memory   {hwm / 1024:8.1f} MB resident serving {gb:.2f} GB ({rate:.0f} frames/s): "
                  f"{anon / 1024:.1f} MB private, {mapped / 1024:.1f} MB of mapped files")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
