#!/usr/bin/python3
"""Draws the busy animation src/res_images/process.gif.

Two curved arrows chase each other around a circle in shades of #005FB8. The file is written
byte by byte so that its layout is exactly what the program relies on: GIF89a, 64x64, one
global palette of 16 colours with index 0 transparent, 9 frames that each cover the whole
image (restore to background, delay 0), and a NETSCAPE loop count of 0 (endless).

Usage: tools/make_process_gif.py [output]   (default: src/res_images/process.gif)
"""
import math
import os
import struct
import sys

from PIL import GifImagePlugin, Image  # only to check the result decodes to what was drawn

SIZE = 64
FRAMES = 9
BASE = (0x00, 0x5F, 0xB8)
SHADES = 15             # palette indices 1..15, lightest to full colour
LIGHTEST = 0.6          # share of white in the lightest shade
RADIUS = 21.0           # centre line of the arrows' band
BAND = 7.0              # width of the band
ARC = math.radians(125)  # length of an arrow's body
HEAD = math.radians(24)  # length of the arrowhead beyond the body
HEAD_WIDTH = 8.5        # half width of the arrowhead's base, from the centre line
SUB = 4                 # subsamples per pixel edge; a pixel is set when half its samples are


def palette():
    colours = [(0xFF, 0xFF, 0xFF)]  # index 0: transparent
    for i in range(SHADES):
        white = LIGHTEST * (1 - i / (SHADES - 1))
        colours.append(tuple(round(c + (255 - c) * white) for c in BASE))
    return colours


def sample(x, y, turn):
    """Palette index at point (x, y) of a frame turned by `turn` radians, 0 for nothing."""
    dx, dy = x - SIZE / 2, y - SIZE / 2
    r = math.hypot(dx, dy)
    angle = math.atan2(dy, dx)  # grows clockwise on screen (y points down)
    for arrow in range(2):
        tail = turn + arrow * math.pi
        d = (angle - tail) % (2 * math.pi)
        if abs(r - RADIUS) <= BAND / 2 and d <= ARC:
            # The body darkens from the tail to the head.
            return 1 + round((SHADES - 1) * d / ARC)
        if ARC <= d <= ARC + HEAD:
            # Arrowhead: its half width shrinks linearly from the base to the tip.
            half = HEAD_WIDTH * (1 - (d - ARC) / HEAD)
            if abs(r - RADIUS) <= half:
                return SHADES
    return 0


def frame(index):
    turn = -math.pi / 2 + index * math.pi / FRAMES  # the pair repeats after half a turn
    pixels = []
    for py in range(SIZE):
        for px in range(SIZE):
            hits = {}
            for sy in range(SUB):
                for sx in range(SUB):
                    value = sample(px + (sx + 0.5) / SUB, py + (sy + 0.5) / SUB, turn)
                    if value:
                        hits[value] = hits.get(value, 0) + 1
            covered = sum(hits.values())
            pixels.append(max(hits, key=hits.get) if covered * 2 >= SUB * SUB else 0)
    return pixels


def lzw(pixels, min_size):
    """GIF's variable-width LZW, codes packed from the least significant bit."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, acc, bits = bytearray(), 0, 0

    def emit(code, width):
        nonlocal acc, bits
        acc |= code << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8

    def reset():
        return {(i,): i for i in range(clear)}, end + 1, min_size + 1

    table, next_code, width = reset()
    emit(clear, width)
    word = (pixels[0],)
    for p in pixels[1:]:
        longer = word + (p,)
        if longer in table:
            word = longer
            continue
        emit(table[word], width)
        if next_code < 4096:
            table[longer] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear, width)
            table, next_code, width = reset()
        word = (p,)
    emit(table[word], width)
    emit(end, width)
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data):
    return b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255)) + b"\0"


def gif(frames, colours):
    out = bytearray(b"GIF89a")
    # Global colour table present, 8 bits per primary, 2^(3+1) = 16 entries; background index 0.
    out += struct.pack("<HHBBB", SIZE, SIZE, 0x80 | 0x70 | 0x03, 0, 0)
    for c in colours:
        out += bytes(c)
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01" + struct.pack("<H", 0) + b"\0"  # loop without end
    for pixels in frames:
        # Disposal 2 (restore to background), transparent colour flag, delay 0, index 0.
        out += b"\x21\xF9\x04" + bytes([(2 << 2) | 1]) + struct.pack("<H", 0) + b"\x00\x00"
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)  # whole image, no local table
        out += b"\x04" + sub_blocks(lzw(pixels, 4))
    out += b"\x3B"
    return bytes(out)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "src", "res_images", "process.gif")
    colours = palette()
    assert len(colours) == 16
    frames = [frame(i) for i in range(FRAMES)]
    with open(path, "wb") as f:
        f.write(gif(frames, colours))
    # Read it back: every frame must decode to exactly the indices drawn.
    GifImagePlugin.LOADING_STRATEGY = GifImagePlugin.LoadingStrategy.RGB_AFTER_DIFFERENT_PALETTE_ONLY
    with Image.open(path) as im:
        assert im.n_frames == FRAMES, im.n_frames
        for i, pixels in enumerate(frames):
            im.seek(i)
            assert list(im.getdata()) == pixels, f"frame {i} does not decode as drawn"
    print(f"{path}: {os.path.getsize(path)} bytes, {FRAMES} frames")


if __name__ == "__main__":
    main()
