#!/usr/bin/env bash
# Writes tests/images/fixtures/deflate/: small 16-bit RGB TIFFs (16-row strips, no predictor) and
# PNGs (filter none) whose Deflate streams zlib-ng and libdeflate wrote at their extremes, on the data
# that costs them most: camera-like samples (a bright gradient under grain, the high bytes from 144
# up, so fixed-code blocks take 9 bits for them), two-level noise and flat rows. zlib-ng at its
# quickest level writes fixed-code blocks whatever the data; at memory level 1 it ends a block every
# 127 symbols, with Huffman codes alone a block of dynamic codes every 127 bytes. libdeflate at no
# compression, its quickest and its best. Needs NumPy and the PyPI packages zlib-ng and deflate
# (libdeflate's binding).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/tests/images/fixtures/deflate"
mkdir -p "$out"
python3 - "$out" <<'PY'
import struct, sys, zlib
import numpy as np
import deflate
from zlib_ng import zlib_ng

out = sys.argv[1]
width, height, rows_per_strip = 40, 32, 16
rng = np.random.default_rng(3)
y, x = np.mgrid[0:height, 0:width * 3]
camera = (45000 + 150 * x + 90 * y + rng.normal(0, 600, (height, width * 3))).clip(0, 65535)
data = {
    "camera": camera.astype(np.uint16),
    "levels2": (rng.integers(0, 2, (height, width * 3)) * 65535).astype(np.uint16),
    "flat": np.full((height, width * 3), 40000, np.uint16),
}

def zng(level, memory=8, strategy=zlib.Z_DEFAULT_STRATEGY):
    def compress(raw):
        c = zlib_ng.compressobj(level, zlib.DEFLATED, 15, memory, strategy)
        return c.compress(raw) + c.flush()
    return compress

def libdeflate(level):
    return lambda raw: deflate.zlib_compress(raw, level)

coders = {
    "zlibng-level1": zng(1),
    "zlibng-level9-memory1": zng(9, 1),
    "zlibng-level6-memory1-huffman": zng(6, 1, zlib.Z_HUFFMAN_ONLY),
    "libdeflate-level0": libdeflate(0),
    "libdeflate-level1": libdeflate(1),
    "libdeflate-level12": libdeflate(12),
}

def tiff(samples, compress):
    strips = []
    for top in range(0, height, rows_per_strip):
        raw = samples[top:top + rows_per_strip].astype("<u2").tobytes()
        strips.append(compress(raw))
        assert zlib.decompress(strips[-1]) == raw
    count = len(strips)
    entries = 10
    ifd_at = 8
    extra_at = ifd_at + 2 + 12 * entries + 4
    bits_at, offsets_at, counts_at = extra_at, extra_at + 6, extra_at + 6 + 4 * count
    data_at = counts_at + 4 * count
    offsets, at = [], data_at
    for strip in strips:
        offsets.append(at)
        at += len(strip)
    def entry(tag, kind, n, value):
        return struct.pack("<HHII", tag, kind, n, value) if kind == 4 or n * 2 > 4 else \
            struct.pack("<HHIHH", tag, kind, n, value, 0)
    ifd = struct.pack("<H", entries) + b"".join([
        entry(256, 3, 1, width), entry(257, 3, 1, height), entry(258, 3, 3, bits_at),
        entry(259, 3, 1, 8), entry(262, 3, 1, 2), entry(273, 4, count, offsets_at),
        entry(277, 3, 1, 3), entry(278, 3, 1, rows_per_strip), entry(279, 4, count, counts_at),
        entry(284, 3, 1, 1)]) + struct.pack("<I", 0)
    body = struct.pack("<HHH", 16, 16, 16) + struct.pack(f"<{count}I", *offsets) + \
        struct.pack(f"<{count}I", *[len(s) for s in strips]) + b"".join(strips)
    return b"II*\0" + struct.pack("<I", ifd_at) + ifd + body

def chunk(kind, payload):
    return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))

def png(samples, compress):
    rows = b"".join(b"\0" + samples[row].astype(">u2").tobytes() for row in range(height))
    stream = compress(rows)
    assert zlib.decompress(stream) == rows
    header = struct.pack(">IIBBBBB", width, height, 16, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", stream) + chunk(b"IEND", b"")

for coder, compress in coders.items():
    for name, samples in data.items():
        open(f"{out}/{coder}-{name}-rgb16-{width}x{height}.tif", "wb").write(tiff(samples, compress))
        open(f"{out}/{coder}-{name}-rgb16-{width}x{height}.png", "wb").write(png(samples, compress))
PY
