#!/usr/bin/env python3
"""Draws the application icon, tolmerik.ico, at every size Windows asks for: 16, 24, 32, 48 and 64
pixels as 32-bit bitmaps with an AND mask, 256 pixels as PNG (as the system expects for that size).
Run from this folder; the output is committed, so the build never runs this. Standard library only,
and the same output on every run.

The design, on a 32-unit grid: a blue ground (#2f6fed) with rounded corners, inset one unit; a white
letter T; an orange dot (#f5a623) at the lower right. Straight edges are snapped to whole pixels at
every size, so small sizes stay sharp; round edges are anti-aliased by supersampling.
"""
import math
import struct
import zlib

SIZES = (16, 24, 32, 48, 64, 256)
BLUE = (0x2F, 0x6F, 0xED)
WHITE = (0xFF, 0xFF, 0xFF)
ORANGE = (0xF5, 0xA6, 0x23)


def snap(units, scale):
    return math.floor(units * scale + 0.5)


def shapes(size):
    """The shapes at `size` pixels, painted in order: (colour, inside(x, y) for a point in pixels)."""
    k = size / 32
    inset = max(1, snap(1, k))
    low, high = inset, size - inset
    radius = 8 * k

    def ground(x, y):
        if not (low <= x <= high and low <= y <= high):
            return False
        cx = min(max(x, low + radius), high - radius)
        cy = min(max(y, low + radius), high - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius

    def box(x0, y0, x1, y1):
        left, top, right, bottom = snap(x0, k), snap(y0, k), snap(x1, k), snap(y1, k)
        return lambda x, y: left <= x < right and top <= y < bottom

    bar, stem = box(9, 8, 23, 12), box(14, 12, 18, 25)
    dot_x = dot_y = 23.5 * k
    dot_radius = 3.3 * k
    return [
        (BLUE, ground),
        (WHITE, lambda x, y: bar(x, y) or stem(x, y)),
        (ORANGE, lambda x, y: (x - dot_x) ** 2 + (y - dot_y) ** 2 <= dot_radius * dot_radius),
    ]


def render(size):
    """Rows top-down of (red, green, blue, alpha): the ground's coverage is the alpha, the shapes on
    it are blended by theirs."""
    n = 16 if size <= 64 else 4  # samples per axis
    layers = shapes(size)
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            counts = [0] * len(layers)
            for sy in range(n):
                for sx in range(n):
                    x, y = px + (sx + 0.5) / n, py + (sy + 0.5) / n
                    if not layers[0][1](x, y):
                        continue
                    top = 0
                    for i in range(1, len(layers)):
                        if layers[i][1](x, y):
                            top = i
                    counts[top] += 1
            covered = sum(counts)
            if covered == 0:
                row.append((0, 0, 0, 0))
                continue
            colour = tuple(
                round(sum(counts[i] * layers[i][0][c] for i in range(len(layers))) / covered) for c in range(3)
            )
            row.append(colour + (round(255 * covered / (n * n)),))
        rows.append(row)
    return rows


def bitmap_image(rows):
    """BITMAPINFOHEADER (height doubled for the mask), BGRA rows bottom-up, then the 1-bit AND mask
    (set where the pixel is fully transparent), each row padded to 4 bytes."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    stride = (size + 31) // 32 * 4
    mask = b""
    for row in reversed(rows):
        line = bytearray(stride)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(line)
    return header + colour + mask


def png_image(rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    size = len(rows)
    raw = b"".join(b"\0" + b"".join(bytes(pixel) for pixel in row) for row in rows)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def ico(images):
    """An icon file: the directory, then each image. `images` holds (size, encoded image)."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        side = size if size < 256 else 0
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png_image(rows) if size == 256 else bitmap_image(rows)))
    with open("tolmerik.ico", "wb") as f:
        f.write(ico(images))


if __name__ == "__main__":
    main()
