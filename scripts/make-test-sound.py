#!/usr/bin/env python3
"""Writes the sound of the set-up wizard's "TEST AUDIO" button
(data/test.wav): a rising arpeggio of C major, each note a plucked tone with
two overtones, ringing together at the end. Mono, 16 bits, 22050 Hz, peak at
-6 dBFS. Standard library only; run it again after changing the notes."""

import math
import os
import struct
import sys
import wave

RATE = 22050
NOTES = [523.25, 659.26, 783.99, 1046.50]   # C5 E5 G5 C6
STEP = 0.16                                   # seconds between note starts
RING = 0.9                                    # seconds each note sounds
PEAK = 0.5                                    # -6 dBFS


def tone(t, freq):
    if t < 0 or t > RING:
        return 0.0
    attack = min(1.0, t / 0.005)
    decay = math.exp(-4.5 * t)
    return attack * decay * (math.sin(2 * math.pi * freq * t)
                             + 0.35 * math.sin(4 * math.pi * freq * t)
                             + 0.12 * math.sin(6 * math.pi * freq * t))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "data", "test.wav")
    length = int(RATE * (STEP * (len(NOTES) - 1) + RING))
    samples = []
    for i in range(length):
        t = i / RATE
        samples.append(sum(tone(t - n * STEP, f) for n, f in enumerate(NOTES)))
    scale = PEAK / max(abs(s) for s in samples)
    frames = b"".join(struct.pack("<h", int(round(s * scale * 32767))) for s in samples)
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


if __name__ == "__main__":
    main()
