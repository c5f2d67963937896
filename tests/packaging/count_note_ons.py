"""Prints the number of note-ons (velocity above 0) in a standard MIDI file."""
import sys


def note_ons(data: bytes) -> int:
    count, pos = 0, 14  # past the header chunk
    while pos + 8 <= len(data):
        length = int.from_bytes(data[pos + 4:pos + 8], "big")
        track, pos = data[pos + 8:pos + 8 + length], pos + 8 + length
        i, status = 0, 0

        def number():  # a variable-length quantity at i
            nonlocal i
            value = 0
            while True:
                byte = track[i]
                i += 1
                value = (value << 7) | (byte & 0x7F)
                if not byte & 0x80:
                    return value

        while i < len(track):
            number()  # delta time
            if track[i] & 0x80:
                status = track[i]
                i += 1
            if status == 0xFF:  # meta event: type, length, data
                i += 1
                size = number()
                i += size
            elif status in (0xF0, 0xF7):
                size = number()
                i += size
            elif status & 0xF0 in (0xC0, 0xD0):
                i += 1
            else:
                if status & 0xF0 == 0x90 and track[i + 1] > 0:
                    count += 1
                i += 2
    return count


with open(sys.argv[1], "rb") as midi:
    print(note_ons(midi.read()))
