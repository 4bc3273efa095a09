#!/usr/bin/env python3
"""Draws icon 100 (16x16 and 32x32, 16 colours) and bitmap 101 (93x302, 16 colours, run-length
coded) of the Windows stub. Run once; the results are committed under resources/."""
import struct
import sys

# The 16-colour VGA palette (B, G, R, 0 order is applied when written).
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
       (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
       (255, 0, 255), (0, 255, 255), (255, 255, 255)]
NAVY, BLUE, WHITE, YELLOW, GREY, SILVER, TEAL, CYAN = 4, 12, 15, 11, 8, 7, 6, 14


def icon_pixels(size):
    """A box (the archive) with a zigzag 'Z' across it; None is transparent."""
    px = [[None] * size for _ in range(size)]
    m = max(1, size // 16)
    for y in range(2 * m, size - m):
        for x in range(m, size - m):
            edge = x in (m, size - m - 1) or y in (2 * m, size - m - 1)
            px[y][x] = NAVY if edge else (YELLOW if y < 5 * m else BLUE)
    # the Z
    top, bottom = 6 * m, size - 3 * m
    left, right = 3 * m, size - 4 * m
    for x in range(left, right + 1):
        for t in range(m):
            px[top + t][x] = WHITE
            px[bottom - t][x] = WHITE
    steps = bottom - top
    for i in range(steps + 1):
        x = right - (right - left) * i // steps
        y = top + i
        for t in range(m + (1 if size >= 32 else 0)):
            if 0 <= x + t < size:
                px[y][x + t] = WHITE
    return px


def dib(px, bpp, pal):
    h = len(px)
    w = len(px[0])
    header = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, bpp, 0, 0, 0, 0, len(pal), 0)
    body = b''.join(struct.pack('BBBB', b, g, r, 0) for (r, g, b) in pal)
    row_bytes = ((w * bpp + 31) // 32) * 4
    xor = b''
    for y in reversed(range(h)):
        row = bytearray(row_bytes)
        for x in range(w):
            v = px[y][x] if px[y][x] is not None else 0
            if bpp == 4:
                row[x // 2] |= v << (4 if x % 2 == 0 else 0)
            else:
                row[x] = v
        xor += bytes(row)
    mask_bytes = ((w + 31) // 32) * 4
    mask = b''
    for y in reversed(range(h)):
        row = bytearray(mask_bytes)
        for x in range(w):
            if px[y][x] is None:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(row)
    return header + body + xor + mask


def write_icon(path):
    images = []
    # 16 colours only: the drawing uses none but the VGA colours, so 256-colour images would
    # look the same and cost 3.5 KiB of every stub.
    for size in (16, 32):
        images.append((size, 16, dib(icon_pixels(size), 4, VGA)))
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, colours, data in images:
        out += struct.pack('<BBBBHHII', size, size, colours, 0, 1, 4, len(data), offset)
        offset += len(data)
    for _, _, data in images:
        out += data
    open(path, 'wb').write(out)


def rle4(px):
    """The rows bottom-up as BI_RLE4 runs: a count byte and a byte of two 4-bit colour
    indexes (both the run's colour here); 0,0 ends a row and 0,1 the picture."""
    out = bytearray()
    for y in reversed(range(len(px))):
        row = px[y]
        x = 0
        while x < len(row):
            n = 1
            while x + n < len(row) and n < 255 and row[x + n] == row[x]:
                n += 1
            out += bytes((n, row[x] << 4 | row[x]))
            x += n
        out += b'\x00\x00'
    out[-1] = 1
    return bytes(out)


def write_side_bitmap(path):
    w, h = 93, 302
    px = [[0] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            # a vertical band of blues with a light stripe pattern
            shade = NAVY if y < h * 2 // 5 else (BLUE if y < h * 4 // 5 else TEAL)
            if (x + y) % 24 < 2:
                shade = CYAN if shade == TEAL else SILVER
            px[y][x] = shade
    # the box of the icon, large, near the top
    icon = icon_pixels(32)
    for y in range(32):
        for x in range(32):
            v = icon[y][x]
            if v is not None:
                for dy in range(2):
                    for dx in range(2):
                        px[20 + 2 * y + dy][14 + 2 * x + dx] = v
    pixels = rle4(px)
    palette = b''.join(struct.pack('BBBB', b, g, r, 0) for (r, g, b) in VGA)
    # BI_RLE4 (2): the stub carries the picture, and the runs take a third of the plain pixels.
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 4, 2, len(pixels), 2835, 2835, 16, 0)
    offset = 14 + len(info) + len(palette)
    head = struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset)
    open(path, 'wb').write(head + info + palette + pixels)


if __name__ == '__main__':
    folder = sys.argv[1] if len(sys.argv) > 1 else 'resources'
    write_icon(folder + '/zupsfx.ico')
    write_side_bitmap(folder + '/side.bmp')
