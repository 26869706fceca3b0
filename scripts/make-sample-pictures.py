#!/usr/bin/python3
"""Draws our own sample pictures for trying the main program out:

  scripts/make-sample-pictures.py <folder>

The folder gets six pictures drawn here from geometry and arithmetic, one in each format the
system decodes (BMP, JPEG, PNG, GIF, WebP), plus a ZIP and an LZH archive holding two more each.
Run it again to remake the files.
"""
import math
import subprocess
import sys
import zipfile
from pathlib import Path

from PIL import Image, ImageDraw

W, H = 1280, 768


def sky(top, bottom):
    img = Image.new("RGB", (W, H))
    draw = ImageDraw.Draw(img)
    for y in range(H):
        t = y / (H - 1)
        draw.line([(0, y), (W, y)], fill=tuple(int(a + (b - a) * t) for a, b in zip(top, bottom)))
    return img, draw


def hills(draw, colour, base, amplitude, period, phase):
    points = [(0, H)]
    for x in range(0, W + 8, 8):
        points.append((x, base + amplitude * math.sin(x / period + phase)))
    points.append((W, H))
    draw.polygon(points, fill=colour)


def dawn():
    img, draw = sky((250, 170, 120), (120, 60, 110))
    draw.ellipse([W * 0.6, H * 0.35, W * 0.6 + 160, H * 0.35 + 160], fill=(255, 230, 170))
    hills(draw, (70, 50, 90), H * 0.62, 40, 140, 0.5)
    hills(draw, (40, 30, 60), H * 0.75, 30, 90, 2.0)
    return img


def sea():
    img, draw = sky((120, 180, 240), (230, 240, 250))
    draw.rectangle([0, H * 0.55, W, H], fill=(30, 90, 150))
    for i in range(40):
        y = H * 0.57 + i * 8
        draw.line([(0, y), (W, y + 6 * math.sin(i))], fill=(70, 140, 200), width=2)
    draw.ellipse([W * 0.15, H * 0.12, W * 0.15 + 110, H * 0.12 + 110], fill=(255, 250, 220))
    return img


def forest():
    img, draw = sky((190, 220, 200), (90, 140, 110))
    for i in range(26):
        x = (i * 97) % W
        h = 180 + (i * 53) % 160
        draw.polygon([(x, H - 60 - h), (x - 50, H - 60), (x + 50, H - 60)],
                     fill=(20 + i * 2, 80 + (i * 7) % 60, 40))
    draw.rectangle([0, H - 60, W, H], fill=(60, 90, 50))
    return img


def night():
    img, draw = sky((10, 15, 50), (40, 50, 110))
    for i in range(160):
        x, y = (i * 7919) % W, (i * 104729) % int(H * 0.6)
        draw.point((x, y), fill=(255, 255, 230))
    draw.ellipse([W * 0.7, H * 0.1, W * 0.7 + 90, H * 0.1 + 90], fill=(250, 245, 200))
    draw.ellipse([W * 0.7 + 25, H * 0.1 - 10, W * 0.7 + 115, H * 0.1 + 80], fill=(10, 15, 50))
    hills(draw, (20, 40, 30), H * 0.7, 30, 120, 1.0)
    return img


def rings():
    img = Image.new("RGB", (W, H), (245, 240, 230))
    draw = ImageDraw.Draw(img)
    for r in range(600, 0, -40):
        c = (r * 3) % 255
        draw.ellipse([W / 2 - r, H / 2 - r, W / 2 + r, H / 2 + r], fill=(c, 120, 255 - c))
    return img


def stripes():
    img = Image.new("RGB", (W, H))
    draw = ImageDraw.Draw(img)
    for x in range(-H, W, 32):
        draw.polygon([(x, 0), (x + 16, 0), (x + 16 + H, H), (x + H, H)],
                     fill=((x * 5) % 255, 180, (x * 3) % 255))
    return img


def checks():
    img = Image.new("RGB", (W, H))
    draw = ImageDraw.Draw(img)
    for y in range(0, H, 64):
        for x in range(0, W, 64):
            v = 200 if (x // 64 + y // 64) % 2 else 60
            draw.rectangle([x, y, x + 63, y + 63], fill=(v, v - 30, 255 - v))
    return img


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-sample-pictures.py <folder>")
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    dawn().save(out / "dawn.bmp")
    sea().save(out / "sea.jpg", quality=90)
    forest().save(out / "forest.png")
    night().convert("P", palette=Image.ADAPTIVE, colors=128).save(out / "night.gif")
    rings().save(out / "rings.webp", quality=85)
    inner = out / ".archive-work"
    inner.mkdir(exist_ok=True)
    stripes().save(inner / "stripes.png")
    checks().save(inner / "checks.jpg", quality=90)
    with zipfile.ZipFile(out / "patterns.zip", "w", zipfile.ZIP_DEFLATED) as archive:
        for name in ("stripes.png", "checks.jpg"):
            archive.write(inner / name, name)
    sea().transpose(Image.FLIP_LEFT_RIGHT).save(inner / "bay.png")
    dawn().transpose(Image.FLIP_LEFT_RIGHT).save(inner / "dusk.jpg", quality=90)
    (out / "landscapes.lzh").unlink(missing_ok=True)
    subprocess.run(["jlha", "a2q", str((out / "landscapes.lzh").resolve()), "bay.png", "dusk.jpg"],
                   cwd=inner, check=True)
    for f in inner.iterdir():
        f.unlink()
    inner.rmdir()


main()
