#!/bin/sh
# The fixtures: 20 frames of ffmpeg's test pattern at 25 a second (H.264 with B-frames, AAC), a
# sound-only file, and the expected window: ffmpeg's select=eq(n,19) frame at (8, 4) on the
# black 64x48 picture.
set -e
cd "$(dirname "$0")"
ffmpeg -loglevel error -y -f lavfi -i testsrc=size=32x24:rate=25 -f lavfi -i sine=frequency=440 \
  -frames:v 20 -t 0.8 -c:v libx264 -bf 2 -g 8 -pix_fmt yuv420p -c:a aac -ac 1 video.mp4
ffmpeg -loglevel error -y -f lavfi -i sine=duration=0.3 -c:a aac sound.m4a
ffmpeg -loglevel error -y -i video.mp4 -vf "select=eq(n\\,19)" -frames:v 1 -pix_fmt rgb24 last.png
/usr/bin/python3 -c "
from PIL import Image
w = Image.new('RGB', (64, 48), (0, 0, 0))
w.paste(Image.open('last.png').convert('RGB'), (8, 4))
w.save('expected-ended.png')"
rm last.png
