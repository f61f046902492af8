#!/usr/bin/env bash
# Regenerates tests/images/fixtures/: small TIFFs that common tools write at their defaults and with
# their common options, from one 37x21 picture (odd sides, so subsampled chroma has edge blocks).
# Each tool's own PNG of the same picture stands beside the TIFFs made from a PNG source; the tests
# compare every TIFF to an independent decode of it. Installs the tools it needs (Debian, PyPI).
set -euo pipefail

out="$(cd "$(dirname "$0")/.." && pwd)/tests/images/fixtures"
if [[ "${1:-}" != "--no-install" ]]; then
  apt-get install -y --no-install-recommends ffmpeg graphicsmagick imagemagick libtiff-tools >/dev/null
  pip install --quiet Pillow tifffile imagecodecs numpy
fi
# /usr/bin first: the real ImageMagick, not another program of the same name.
magick=/usr/bin/convert
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
rm -f "$out"/*.tif "$out"/*.png

# The sources: colour, colour + alpha, grey, grey + alpha, 16-bit grey, a 16-colour and a 4-colour
# palette image, and a JPEG of the colour one.
python3 - "$work" <<'PY'
import sys
import numpy as np
from PIL import Image
work = sys.argv[1]
h, w = 21, 37
y, x = np.mgrid[0:h, 0:w]
r = (x * 255 // (w - 1)).astype(np.uint8)
g = (y * 255 // (h - 1)).astype(np.uint8)
b = ((x * 7 + y * 13) % 256).astype(np.uint8)
a = (((x + y) % 5) * 60 + 15).astype(np.uint8)
rgb = np.dstack([r, g, b])
Image.fromarray(rgb, "RGB").save(f"{work}/rgb.png")
Image.fromarray(np.dstack([r, g, b, a]), "RGBA").save(f"{work}/rgba.png")
grey = ((x * 5 + y * 9) % 256).astype(np.uint8)
Image.fromarray(grey, "L").save(f"{work}/grey.png")
Image.fromarray(np.dstack([grey, a]), "LA").save(f"{work}/grey-alpha.png")
grey16 = ((x * 1771 + y * 2999) % 65536).astype(np.uint16)
Image.fromarray(grey16).save(f"{work}/grey16.png")
pal = Image.fromarray(rgb, "RGB").quantize(16, dither=Image.Dither.NONE)
pal.save(f"{work}/palette.png")
Image.fromarray(rgb, "RGB").quantize(4, dither=Image.Dither.NONE).save(f"{work}/palette4.png")
Image.fromarray(rgb, "RGB").save(f"{work}/rgb.jpg", quality=90)
pal.save(f"{work}/palette.gif")
PY

# ffmpeg: a video frame keeps its pixel format, YCbCr for every planar YUV one (PackBits).
for fmt in yuv420p yuv422p yuv444p yuv411p yuv410p; do
  ffmpeg -v error -i "$work/rgb.png" -pix_fmt "$fmt" -f rawvideo -y "$work/$fmt.yuv"
  ffmpeg -v error -f rawvideo -pix_fmt "$fmt" -s 37x21 -i "$work/$fmt.yuv" -y "$out/ffmpeg-$fmt.tif"
done
ffmpeg -v error -i "$work/rgb.png" -y "$out/ffmpeg-rgb.tif"
ffmpeg -v error -i "$work/palette.gif" -pix_fmt pal8 -y "$out/ffmpeg-palette.tif"
ffmpeg -v error -i "$work/grey.png" -y "$out/ffmpeg-grey.tif"

# GraphicsMagick: grey as a palette, a JPEG source as JPEG, and its compression options.
gm convert "$work/grey.png" "$out/gm-grey.tif"
gm convert "$work/grey-alpha.png" "$out/gm-grey-alpha.tif"
gm convert "$work/grey16.png" "$out/gm-grey16.tif"
gm convert "$work/palette.png" "$out/gm-palette.tif"
gm convert "$work/palette4.png" "$out/gm-palette4.tif"
gm convert "$work/rgb.jpg" "$out/gm-jpeg-source.tif"
gm convert "$work/rgb.jpg" "$out/gm-jpeg-source.png"
gm convert "$work/rgb.png" -compress JPEG "$out/gm-jpeg.tif"
gm convert "$work/rgb.png" -compress Zstd "$out/gm-zstd.tif"
gm convert "$work/rgb.png" -compress LZMA "$out/gm-lzma.tif"

# ImageMagick: palette sources, and its compression options.
$magick "$work/palette.png" "$out/im-palette.tif"
$magick "$work/palette4.png" "$out/im-palette4.tif"
$magick "$work/rgb.png" -compress JPEG "$out/im-jpeg.tif"
$magick "$work/rgb.png" -compress Zstd "$out/im-zstd.tif"
$magick "$work/rgba.png" -compress LZMA "$out/im-lzma-rgba.tif"
$magick "$work/grey.png" -compress JPEG "$out/im-jpeg-grey.tif"

# libtiff's tools: a TIFF of the picture, then each compression of tiffcp.
$magick "$work/rgb.png" -compress None "$work/rgb.tif"
tiffcp -c zstd "$work/rgb.tif" "$out/tiffcp-zstd.tif"
tiffcp -c lzma "$work/rgb.tif" "$out/tiffcp-lzma.tif"
tiffcp -c jpeg "$work/rgb.tif" "$out/tiffcp-jpeg.tif"
tiffcp -c jpeg -r 16 "$work/rgb.tif" "$out/tiffcp-jpeg-rows16.tif"
tiffcp -c jpeg -t -w 16 -l 16 "$work/rgb.tif" "$out/tiffcp-jpeg-tiled.tif"

# Pillow and tifffile: palette images, and JPEG, Zstd and LZMA.
python3 - "$work" "$out" <<'PY'
import sys
import numpy as np
import tifffile
from PIL import Image
work, out = sys.argv[1], sys.argv[2]
Image.open(f"{work}/palette.png").save(f"{out}/pillow-palette.tif")
rgb = Image.open(f"{work}/rgb.png")
rgb.save(f"{out}/pillow-jpeg.tif", compression="jpeg")

pixels = np.asarray(rgb)
tifffile.imwrite(f"{out}/tifffile-zstd.tif", pixels, photometric="rgb", compression="zstd")
tifffile.imwrite(f"{out}/tifffile-lzma.tif", pixels, photometric="rgb", compression="lzma")
tifffile.imwrite(f"{out}/tifffile-jpeg.tif", pixels, photometric="rgb", compression="jpeg")
grey16 = np.asarray(Image.open(f"{work}/grey16.png")).astype(np.uint16)
tifffile.imwrite(f"{out}/tifffile-zstd-grey16.tif", grey16, compression="zstd")
pal = Image.open(f"{work}/palette.png")
lut = np.array(pal.getpalette()[: 3 * 16], dtype=np.uint16).reshape(16, 3)
cmap = np.zeros((3, 256), dtype=np.uint16)
cmap[:, :16] = lut.T * 257
tifffile.imwrite(f"{out}/tifffile-palette.tif", np.asarray(pal), photometric="palette", colormap=cmap)
PY

# The pictures the PNG-source TIFFs were made from, for the tests to compare with.
for source in rgb rgba grey grey-alpha grey16 palette palette4; do cp "$work/$source.png" "$out/source-$source.png"; done
ls -l "$out"
