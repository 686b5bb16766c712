#!/usr/bin/python3
"""Makes the demo's media, which are committed beside demo.qvasm and linked into the applet:

  tune.mod  a four-channel "M.K." tracker module of one pattern: a square-wave melody, a
            triangle bass and a noise drum, written byte by byte here
  clip.mp4  three seconds of ffmpeg's moving test picture at 160 x 120 with a rising tone
            (H.264 and AAC, which Debian's FFmpeg libraries decode)

Run it from anywhere; it writes into its own folder. The module comes out the same each run.
"""
import math
import os
import random
import struct
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))

# Amiga periods of octave 2 (C-2 .. B-2); octave 1 doubles them, octave 3 halves them. A
# 32-byte wave at C-2 sounds about middle C.
PERIODS = {"C": 428, "C#": 404, "D": 381, "D#": 360, "E": 339, "F": 320, "F#": 302,
           "G": 285, "G#": 269, "A": 254, "A#": 240, "B": 226}


def period(note):
    name, octave = note[:-1], int(note[-1])
    return PERIODS[name] * 2 // 2 ** (octave - 1)  # octaves 1-3 keep within 113..856


def square(length):
    return [80 if i < length // 2 else -80 for i in range(length)]


def triangle(length):
    return [int(round(110 * (1 - 4 * abs(i / length - 0.5)))) for i in range(length)]


def noise(length):
    rng = random.Random(7)
    return [int(rng.uniform(-1, 1) * 110 * math.exp(-6 * i / length)) for i in range(length)]


def module():
    # (data, volume, loops): looped waveforms sound as long as the note; the drum plays once.
    samples = [(square(32), 40, True), (triangle(64), 64, True), (noise(1800), 48, False)]
    header = bytearray(b"quillvane demo".ljust(20, b"\0"))
    for number in range(31):
        name = b"".ljust(22, b"\0")
        if number < len(samples):
            data, volume, loops = samples[number]
            words = len(data) // 2
            header += name + struct.pack(">HBBHH", words, 0, volume, 0, words if loops else 1)
        else:
            header += name + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    header += bytes([1, 127]) + bytes(128)  # one pattern in the song, pattern 0 first
    header += b"M.K."

    melody = ["E2", "G2", "A2", "G2", "E2", "D2", "C2", "D2",
              "E2", "G2", "A2", "C3", "B2", "A2", "G2", "E2"]
    bass = ["A1", "A1", "F1", "F1", "C2", "C2", "G1", "G1"]
    rows = []
    for row in range(64):
        cells = [(0, 0, 0, 0)] * 4
        if row % 4 == 0:
            cells[0] = (period(melody[row // 4]), 1, 0, 0)
        if row % 8 == 0:
            cells[1] = (period(bass[row // 8]), 2, 0, 0)
        if row % 8 == 4 or row % 16 == 14:
            cells[2] = (period("C3"), 3, 0, 0)
        rows.append(cells)
    rows[0][3] = (0, 0, 0xF, 5)  # speed 5 ticks a row
    pattern = bytearray()
    for cells in rows:
        for per, sample, effect, param in cells:
            pattern += bytes([(sample & 0xF0) | (per >> 8), per & 0xFF,
                              (sample & 0x0F) << 4 | effect, param])
    body = b"".join(bytes(v & 0xFF for v in data) for data, _, _ in samples)
    return bytes(header) + bytes(pattern) + body


def clip(path):
    subprocess.run(
        ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
         "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=3",
         "-f", "lavfi", "-i", "aevalsrc=0.2*sin(2*PI*(330+110*floor(2*t))*t):s=22050:d=3",
         "-c:v", "libx264", "-preset", "veryslow", "-crf", "32", "-pix_fmt", "yuv420p",
         "-profile:v", "baseline", "-c:a", "aac", "-b:a", "24k", "-ac", "1", "-shortest",
         "-movflags", "+faststart", "-map_metadata", "-1", "-fflags", "+bitexact", path],
        check=True)


if __name__ == "__main__":
    with open(os.path.join(HERE, "tune.mod"), "wb") as f:
        f.write(module())
    clip(os.path.join(HERE, "clip.mp4"))
