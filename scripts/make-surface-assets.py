#!/usr/bin/python3
"""Draws the viewer's own sample pictures and sound into surface/assets/:

  sample.bmp     a 1280 x 768 wallpaper (10 x 6 tiles) for trying the viewer out
  sakura.bmp     the petal sprite sheet: white is transparent, the viewer doubles it and cuts
                 the frames at fixed rectangles (two kinds of petal, five and three poses)
  varir.bmp      the closing emblem on black (black is transparent)
  varir.wav      the sound played while the emblem shrinks

All of it is drawn here from geometry and arithmetic; run it again to remake the files.
"""
import math
import struct
import wave
from pathlib import Path

from PIL import Image, ImageDraw, ImageFilter

out = Path(__file__).resolve().parent.parent / "surface" / "assets"
out.mkdir(parents=True, exist_ok=True)


def sample():
    w, h = 1280, 768
    img = Image.new("RGB", (w, h))
    px = img.load()
    for y in range(h):
        for x in range(w):
            t = y / h
            px[x, y] = (int(20 + 60 * t), int(40 + 90 * (1 - t)), int(110 + 120 * (1 - t)))
    d = ImageDraw.Draw(img)
    # Hills, a moon and a few stars.
    for i, (base, colour) in enumerate([(520, (30, 70, 60)), (600, (20, 50, 45)), (680, (12, 32, 30))]):
        pts = [(x, base + 40 * math.sin(x / (150 + 40 * i) + i)) for x in range(0, w + 1, 8)]
        d.polygon(pts + [(w, h), (0, h)], fill=colour)
    d.ellipse((940, 90, 1060, 210), fill=(250, 240, 200))
    d.ellipse((915, 80, 1030, 195), fill=(40, 75, 140))
    for i in range(60):
        x = (i * 7919) % w
        y = (i * 104729) % 420
        d.point((x, y), fill=(255, 255, 230))
    d.text((40, 40), "panorel / Orbel Surface", fill=(240, 240, 255))
    img.save(out / "sample.bmp")


def petal(d, box, angle, colour):
    x0, y0, x1, y1 = box
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    rx, ry = (x1 - x0) / 2, (y1 - y0) / 2
    pts = []
    for k in range(24):
        a = 2 * math.pi * k / 24
        # A petal: an ellipse with a notch at one end.
        r = 1 - 0.35 * max(0, math.cos(a)) ** 8
        px, py = rx * r * math.cos(a), ry * 0.6 * r * math.sin(a)
        pts.append((cx + px * math.cos(angle) - py * math.sin(angle),
                    cy + px * math.sin(angle) + py * math.cos(angle)))
    d.polygon(pts, fill=colour, outline=(226, 120, 150))


def sakura():
    sheet = Image.new("RGB", (16, 36), (255, 255, 255))
    d = ImageDraw.Draw(sheet)
    # Kind 1 (five poses) and kind 2 (three poses), at half the rectangles the viewer cuts.
    for i, box in enumerate([(0, 0, 6, 6), (0, 8, 7, 13), (0, 15, 7, 20), (0, 22, 7, 27), (0, 29, 6, 34)]):
        petal(d, box, i * 0.7, (250, 190, 205))
    for i, box in enumerate([(8, 0, 13, 4), (8, 8, 15, 10), (8, 15, 13, 19)]):
        petal(d, box, 0.4 + i * 0.9, (246, 170, 192))
    sheet.save(out / "sakura.bmp")


def varir():
    size = 256
    img = Image.new("RGB", (size, size), (0, 0, 0))
    d = ImageDraw.Draw(img)
    c = size / 2
    # A ring of eight blades around a jewel.
    for k in range(8):
        a = k * math.pi / 4
        tip = (c + 118 * math.cos(a), c + 118 * math.sin(a))
        l = (c + 50 * math.cos(a - 0.32), c + 50 * math.sin(a - 0.32))
        r = (c + 50 * math.cos(a + 0.32), c + 50 * math.sin(a + 0.32))
        d.polygon([l, tip, r], fill=(200, 160, 40))
    d.ellipse((c - 58, c - 58, c + 58, c + 58), outline=(230, 200, 90), width=6)
    d.ellipse((c - 30, c - 30, c + 30, c + 30), fill=(190, 30, 40))
    d.ellipse((c - 14, c - 20, c + 2, c - 6), fill=(255, 150, 150))
    img.save(out / "varir.bmp")


def sound():
    rate = 22050
    frames = bytearray()
    for i in range(int(rate * 1.6)):
        t = i / rate
        f = 330 * 2 ** (t / 1.6 * 1.5)
        env = min(1, t * 20) * math.exp(-t * 1.6)
        v = env * (0.6 * math.sin(2 * math.pi * f * t) + 0.25 * math.sin(4 * math.pi * f * t))
        frames += struct.pack("<h", int(v * 20000))
    with wave.open(str(out / "varir.wav"), "wb") as wav:
        wav.setnchannels(1)
        wav.setsampwidth(2)
        wav.setframerate(rate)
        wav.writeframes(bytes(frames))


sample()
sakura()
varir()
sound()
