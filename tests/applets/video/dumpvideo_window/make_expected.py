#!/usr/bin/python3
"""The expected windows: ffmpeg's decode of the last frame of video.cdxl (six frames, the video of
../dumpvideo, made by ../../../fixtures/make_cdxl.py video video.cdxl 6) on the display's black
64x48 picture at (8, 8), then also at (48, 40), cut at the window's edges; and that frame as the
saved f5.png."""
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
        last = Image.open(os.path.join(tmp, "f5.png")).convert("RGB")
        last.save("expected-f5.png")
        window = Image.new("RGB", (64, 48), (0, 0, 0))
        window.paste(last, (8, 8))
        window.save("expected-window.png")
        window.paste(last, (48, 40))
        window.save("expected-cut.png")


if __name__ == "__main__":
    main()
