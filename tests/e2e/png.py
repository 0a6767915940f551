"""Reads the window pictures the automation writes (8-bit RGB or RGBA, not interlaced)."""
import struct
import zlib


def read(path):
    """(width, height, rows): rows[y] is a bytes object of width * channels values."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG: " + path)
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError("unsupported PNG layout")
            channels = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = prev[x]
            c = prev[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows, channels


def region_differs(a_path, b_path, box):
    """Whether two pictures differ inside box (x0, y0, x1, y1)."""
    wa, ha, ra, ca = read(a_path)
    wb, hb, rb, cb = read(b_path)
    x0, y0, x1, y1 = box
    for y in range(max(0, y0), min(ha, hb, y1)):
        if ra[y][x0 * ca:x1 * ca] != rb[y][x0 * cb:x1 * cb]:
            return True
    return False


def longest_bright_run(path, thick=4):
    """The filled part of a gradient progress bar: the longest horizontal run of bright, strongly
    coloured pixels that starts at the same place and has the same length on `thick` rows in a row
    (text, the dark backdrop and the thin lines of an animated backdrop are none of these)."""
    width, height, rows, ch = read(path)
    runs = []
    for row in rows:
        best, start, run = (0, 0), 0, 0
        for x in range(width):
            r, g, b = row[x * ch], row[x * ch + 1], row[x * ch + 2]
            hi, lo = max(r, g, b), min(r, g, b)
            if hi > 150 and hi - lo > 90:
                if run == 0:
                    start = x
                run += 1
                if run > best[1]:
                    best = (start, run)
            else:
                run = 0
        runs.append(best)
    found = 0
    for y in range(height - thick + 1):
        block = runs[y:y + thick]
        starts = [s0 for s0, _ in block]
        lengths = [n for _, n in block]
        if min(lengths) > 20 and max(starts) - min(starts) <= 2 and max(lengths) - min(lengths) <= 3:
            found = max(found, min(lengths))
    return found
