#!/bin/bash
# Time and memory of the importers at their bounds, each run measured by
# /usr/bin/time: small image files that declare huge images (refused before
# anything is allocated), a photo of 50 megapixels made with ImageMagick's
# convert (imported), and OBJ files of 100,000 to a million corners (imported
# or refused).
#   bench/import/import_limits.sh [BUILD_DIR]
# Prints one "name value unit" line per figure: seconds and the largest
# resident memory in MB, and "name 1 refused" or "name 0 imported" as the tool
# ended. Needs python3 and convert.
set -u
build=$(cd "${1:-build/rel}" && pwd) || exit 1
teximport=$build/bin/teximport
modelimport=$build/bin/modelimport
for f in "$teximport" "$modelimport"; do
    if [ ! -x "$f" ]; then
        echo "no $f: build teximport and modelimport first" >&2
        exit 1
    fi
done
for p in python3 convert /usr/bin/time; do
    if ! command -v "$p" > /dev/null; then
        echo "import_limits: $p is needed" >&2
        exit 1
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

python3 - << 'PY'
import math, struct, zlib

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

def png(width, height):
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"\0" * 64))
            + chunk(b"IEND", b""))

def bmp(width, height, bits, compression, offset, data):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(data), 2835, 2835, 2, 0)
    palette = b"\0\0\0\0\xff\xff\xff\0" if bits <= 8 else b""
    return b"BM" + struct.pack("<IHHI", 14 + 40 + len(palette) + len(data), 0, 0, offset) + info + palette + data

def tga(kind, width, height, data):
    return struct.pack("<BBBHHBHHHHBB", 0, 0, kind, 0, 0, 0, 0, 0, width, height, 32, 8) + data

files = {
    "rle_bmp_16777216x4.bmp": bmp(16777216, 4, 8, 1, 62, b"\0\0" * 4 + b"\0\1"),
    "rle_bmp_8192x8192_no_runs.bmp": bmp(8192, 8192, 8, 1, 62, b"\0\1"),
    "bmp_8192x8192_short.bmp": bmp(8192, 8192, 24, 0, 54, b"\x40" * 1900),
    "png_32769x1.png": png(32769, 1),
    "png_8192x8192_short.png": png(8192, 8192),
    "tga_rle_8192x8192_short.tga": tga(10, 8192, 8192, b"\xff\1\2\3\xff" * 300),
    "tga_8192x8192_short.tga": tga(2, 8192, 8192, b"\0" * 1900),
}
for name, data in files.items():
    open(name, "wb").write(data)

def disc(n, name):
    with open(name, "w") as f:
        for i in range(n):
            a = 2 * math.pi * i / n
            f.write("v %.7f %.7f 0\n" % (math.cos(a), math.sin(a)))
        f.write("f " + " ".join(str(i + 1) for i in range(n)) + "\n")

disc(100000, "polygon_100k.obj")
disc(1000000, "polygon_1m.obj")
# A grid of 250,000 quads: a million corners.
n = 501
with open("quads_1m.obj", "w") as f:
    for y in range(n):
        for x in range(n):
            f.write("v %.5f %.5f %.5f\n" % (x / n, y / n, math.sin(x * 0.1) * math.cos(y * 0.1) * 0.05))
    for y in range(n - 1):
        for x in range(n - 1):
            a = y * n + x + 1
            f.write("f %d %d %d %d\n" % (a, a + 1, a + n + 1, a + n))
# 333,334 loose triangles: a million corners that share no point.
with open("triangles_1m.obj", "w") as f:
    for i in range(333334):
        x, y = (i % 577) * 0.01, (i // 577) * 0.01
        f.write("v %.4f %.4f 0\nv %.4f %.4f 0\nv %.4f %.4f 0\n" % (x, y, x + 0.01, y, x, y + 0.01))
    for i in range(333334):
        f.write("f %d %d %d\n" % (3 * i + 1, 3 * i + 2, 3 * i + 3))
PY
# A small JPEG whose frame header declares 8192 x 8192.
convert -size 16x16 gradient:red-blue jpeg_small.jpg
python3 - << 'PY'
b = bytearray(open("jpeg_small.jpg", "rb").read())
at = b.find(b"\xff\xc0")
b[at + 5:at + 9] = bytes([0x20, 0, 0x20, 0])
open("jpeg_8192x8192_short.jpg", "wb").write(bytes(b))
PY
# A photo of 50 megapixels: a gradient under noise, as a JPEG and a PNG.
convert -size 8660x5774 gradient:red-blue -attenuate 0.4 +noise Gaussian -quality 90 photo_50mp.jpg
convert photo_50mp.jpg photo_50mp.png

# measure NAME COMMAND...: the figures of one run.
measure() {
    local name=$1
    shift
    /usr/bin/time -f "%e %M" -o time.txt "$@" > /dev/null 2> err.txt
    local code=$?
    read -r seconds kb < <(tail -n 1 time.txt)
    echo "$name.seconds $seconds s"
    echo "$name.memory $((kb / 1024)) MB"
    if [ "$code" = 0 ]; then echo "$name.ended 0 imported"; else echo "$name.ended $code refused"; fi
}

for f in *.bmp *.png *.tga jpeg_8192x8192_short.jpg photo_50mp.jpg; do
    measure "teximport.${f/./_}" "$teximport" --resize "$f" base "t"
done
for f in polygon_100k polygon_1m quads_1m triangles_1m; do
    measure "modelimport.$f" "$modelimport" "$f.obj" base m
    measure "modelimport.$f.simplify" "$modelimport" --simplify "$f.obj" base m
done
