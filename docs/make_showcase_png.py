#!/usr/bin/env python3
"""Turns the demo's side-by-side picture of the three demosaicing modes
(kiv-demo/showcase_modes.bmp) into docs/showcase.png for the README, scaled
up twice with whole pixels so the differences stay visible, each third
labelled with its mode.

Usage: docs/make_showcase_png.py [kiv-demo/showcase_modes.bmp [docs/showcase.png]]
"""
import sys

from PIL import Image, ImageDraw

src = sys.argv[1] if len(sys.argv) > 1 else "kiv-demo/showcase_modes.bmp"
dst = sys.argv[2] if len(sys.argv) > 2 else "docs/showcase.png"

im = Image.open(src).convert("RGB")
im = im.resize((im.width * 2, im.height * 2), Image.NEAREST)
draw = ImageDraw.Draw(im)
third = im.width // 3
for mode, name in enumerate(["mode 0: bilinear", "mode 1: edge-directed", "mode 2: + green smoothing"]):
    x = mode * third + 6
    draw.rectangle([x - 3, 3, x + 7 * len(name), 17], fill=(0, 0, 0))
    draw.text((x, 5), name, fill=(255, 255, 255))
im.save(dst, optimize=True)
print(f"wrote {dst} ({im.width} x {im.height})")
