#!/usr/bin/env bash
# Writes tests/images/fixtures/png/: small PNGs of noise (which deflate cannot shrink, so the image
# data is as large as its coding makes it) written by real tools at their defaults and at their
# no-compression settings, in the layouts that matter: 1x1, odd widths, 1, 2, 8 and 16 bits, palette,
# interlaced, grey with a transparent level. Needs Pillow and NumPy (pip), ImageMagick, GraphicsMagick
# and ffmpeg (apt).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/tests/images/fixtures/png"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# Seeded noise sources, and the Pillow-written fixtures.
python3 - "$work" "$out" <<'PY'
import sys
import numpy as np
from PIL import Image
work, out = sys.argv[1], sys.argv[2]
rng = np.random.default_rng(7)
def noise(*shape, top=256, dtype=np.uint8):
    return rng.integers(0, top, shape, dtype=dtype)
Image.fromarray(noise(13, 19, 4)).save(f"{work}/rgba8-19x13.png")
Image.fromarray(noise(9, 33)).save(f"{work}/grey8-33x9.png")
Image.fromarray(noise(1, 1, 3)).save(f"{work}/rgb8-1x1.png")
Image.fromarray(noise(31, 73)).save(f"{work}/grey8-73x31.png")
Image.fromarray(noise(17, 31, 3)).save(f"{work}/rgb8-31x17.png")
Image.fromarray(noise(3, 29, 3)).save(f"{work}/rgb8-29x3.png")
Image.fromarray(noise(11, 37, 3)).save(f"{work}/rgb8-37x11.png")
# Grey levels 0, 85, 170 and 255: a 2-bit image once ImageMagick makes level 85 transparent.
Image.fromarray((noise(7, 21, top=4) * 85).astype(np.uint8)).save(f"{work}/grey2-21x7.png")

Image.fromarray(noise(7, 13, 3)).save(f"{out}/pillow-level0-rgb8-13x7.png", compress_level=0)
Image.fromarray(noise(23, 45, 3)).quantize(256).save(f"{out}/pillow-default-palette8-45x23.png")
grey = noise(9, 17)
grey[::4, ::3] = 128
Image.fromarray(grey).save(f"{out}/pillow-default-grey8-trns128-17x9.png", transparency=128)
grey16 = noise(5, 11, top=65536, dtype=np.uint16)
grey16[1::2, ::2] = 40000
Image.fromarray(grey16).save(f"{out}/pillow-level0-grey16-trns40000-11x5.png", compress_level=0, transparency=40000)
PY

convert "$work/rgba8-19x13.png" -depth 16 -interlace PNG -define png:compression-level=0 \
  "PNG64:$out/imagemagick-level0-interlaced-rgba16-19x13.png"
convert "$work/grey2-21x7.png" -transparent 'rgb(85,85,85)' "$out/imagemagick-default-grey2-trns85-21x7.png"
convert "$work/rgb8-37x11.png" -interlace PNG -quality 0 "PNG8:$out/imagemagick-quality0-interlaced-palette-37x11.png"
gm convert "$work/rgb8-1x1.png" -interlace Line -quality 0 "$out/graphicsmagick-quality0-interlaced-rgb8-1x1.png"
gm convert "$work/grey8-33x9.png" -depth 16 "$out/graphicsmagick-default-grey16-33x9.png"
ffmpeg -loglevel error -y -i "$work/grey8-73x31.png" -pix_fmt monob -compression_level 0 "$out/ffmpeg-level0-bilevel-73x31.png"
ffmpeg -loglevel error -y -i "$work/rgb8-31x17.png" -pix_fmt rgb48be "$out/ffmpeg-default-rgb16-31x17.png"
ffmpeg -loglevel error -y -i "$work/rgb8-29x3.png" -pix_fmt pal8 -compression_level 0 "$out/ffmpeg-level0-palette-29x3.png"
