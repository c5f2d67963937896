#!/usr/bin/env python3
"""Draws the bundled image score example: a chord chart in four lines of
four bars (data/example/fairy_chords.png), its chord grid as text
(fairy_chords.txt) and the rectangle of each chord on the image
(fairy_chords.txb), so that the three always agree. Standard library only;
run it again after changing the chart below."""

import os
import struct
import sys
import zlib

# The chart: a section label (or ""), then four bars of one or two chords.
# The last line of A ends with a repeat of the section.
LINES = [
    ("A", [["C"], ["Am7"], ["Dm7"], ["G7"]], ""),
    ("", [["C"], ["Am7"], ["F", "G7"], ["C"]], "x2"),
    ("B", [["Em7"], ["A7"], ["Dm7"], ["G7"]], ""),
    ("", [["C"], ["F", "G7"], ["C"], ["C"]], ""),
]
TITLE = "Fairy chords"

WIDTH, HEIGHT = 900, 600
SCALE = 4            # pixels per font dot of the chord symbols
TITLE_SCALE = 5
ROW_TOP, ROW_HEIGHT, ROW_GAP = 110, 90, 22
CELL_LEFT, CELL_WIDTH = 90, 180
PAD = 8              # space between a chord symbol and its rectangle

# A 5 x 7 dot font of the characters the chart uses.
FONT = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "D": ["###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "c": [".....", ".....", ".###.", "#....", "#....", "#...#", ".###."],
    "d": ["....#", "....#", ".##.#", "#..##", "#...#", "#...#", ".####"],
    "h": ["#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#"],
    "i": ["..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."],
    "m": [".....", ".....", "##.#.", "#.#.#", "#.#.#", "#...#", "#...#"],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    "s": [".....", ".....", ".####", "#....", ".###.", "....#", "####."],
    "x": [".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"],
    "y": [".....", ".....", "#...#", ".#.#.", "..#..", ".#...", "#...."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "7": ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    ":": [".....", "..#..", "..#..", ".....", "..#..", "..#..", "....."],
    " ": ["....."] * 7,
}

pixels = bytearray([255]) * (WIDTH * HEIGHT)  # grey levels, white paper


def fill(x, y, w, h, grey=0):
    for row in range(max(0, y), min(HEIGHT, y + h)):
        start = row * WIDTH
        pixels[start + max(0, x):start + min(WIDTH, x + w)] = bytes([grey]) * max(0, min(WIDTH, x + w) - max(0, x))


def text_width(text, scale):
    return len(text) * 6 * scale - scale


def draw_text(text, x, y, scale):
    for k, ch in enumerate(text):
        for row, line in enumerate(FONT[ch]):
            for col, dot in enumerate(line):
                if dot == "#":
                    fill(x + k * 6 * scale + col * scale, y + row * scale, scale, scale, 30)


def main(folder):
    rects, grid = [], []
    draw_text(TITLE, (WIDTH - text_width(TITLE, TITLE_SCALE)) // 2, 30, TITLE_SCALE)
    for n, (label, bars, repeat) in enumerate(LINES):
        top = ROW_TOP + n * (ROW_HEIGHT + ROW_GAP)
        if label:
            draw_text(label + ":", 20, top + (ROW_HEIGHT - 7 * SCALE) // 2, SCALE)
        for b in range(5):  # bar lines
            fill(CELL_LEFT + b * CELL_WIDTH - 1, top, 3, ROW_HEIGHT, 60)
        fill(CELL_LEFT, top, 4 * CELL_WIDTH, 2, 160)
        fill(CELL_LEFT, top + ROW_HEIGHT - 2, 4 * CELL_WIDTH, 2, 160)
        words = []
        for b, chords in enumerate(bars):
            for c, symbol in enumerate(chords):
                x = CELL_LEFT + b * CELL_WIDTH + 18 + c * (CELL_WIDTH // 2)
                y = top + (ROW_HEIGHT - 7 * SCALE) // 2
                draw_text(symbol, x, y, SCALE)
                rects.append((x - PAD, y - PAD, text_width(symbol, SCALE) + 2 * PAD, 7 * SCALE + 2 * PAD))
            words.append(" ".join(chords))
        line = ("%s: " % label if label else "   ") + " | ".join(words)
        if repeat:
            draw_text(repeat, CELL_LEFT + 4 * CELL_WIDTH + 8, top + ROW_HEIGHT - 7 * 3 - 6, 3)
            line += " " + repeat
        else:
            line += " |"
        grid.append(line)

    raw = b"".join(b"\0" + bytes(pixels[r * WIDTH:(r + 1) * WIDTH]) for r in range(HEIGHT))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 0, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(os.path.join(folder, "fairy_chords.png"), "wb") as f:
        f.write(png)
    with open(os.path.join(folder, "fairy_chords.txt"), "w", newline="\n") as f:
        f.write("-- Fairy chords: the grid of the image fairy_chords.png, one rectangle per chord.\n")
        f.write("-- Click a chord on the image to play from there.\n")
        f.write("\n".join(grid) + "\n")
    with open(os.path.join(folder, "fairy_chords.txb"), "w", newline="\r\n") as f:
        f.write("list of rectangles CantorelloV3\n")
        for r in rects:
            f.write("%d;%d;%d;%d\n" % r)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "data", "example"))
