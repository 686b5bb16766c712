#!/usr/bin/python3
"""The expected windows: ffmpeg's decode of the last frame of video.cdxl (made by
../../../fixtures/make_cdxl.py video video.cdxl 5 6144) scaled to twice its size by repeating
each pixel, at (4, 2) on the display's black 64x48 picture; and the picture alone after the stop."""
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
        frame = Image.open(os.path.join(tmp, "f4.png")).convert("RGB")
        window = Image.new("RGB", (64, 48), (0, 0, 0))
        window.paste(frame.resize((64, 48), Image.NEAREST), (4, 2))
        window.save("expected-ended.png")
        Image.new("RGB", (64, 48), (0, 0, 0)).save("expected-stopped.png")


if __name__ == "__main__":
    main()
