#!/usr/bin/python3
"""The expected brushes: ffmpeg's decode of frames 1 and 5 (from 1) of video.cdxl (five frames at
25 frames a second, made by ../../../fixtures/make_cdxl.py video video.cdxl 5 6144), and of the
frame at 120 ms, trunc(120 x 25 / 1000) = 3 from 0."""
import os
import subprocess
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    os.chdir(HERE)
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["ffmpeg", "-v", "error", "-f", "cdxl", "-i", "video.cdxl", "-pix_fmt",
                        "rgb24", "-start_number", "0", os.path.join(tmp, "f%d.png")], check=True)
        for name, frame in (("first", 0), ("last", 4), ("at120", 3)):
            Image.open(os.path.join(tmp, f"f{frame}.png")).convert("RGB").save(
                f"expected-{name}.png")


if __name__ == "__main__":
    main()
