#!/usr/bin/env python3
"""Draws the web interface's images into webui/static/images: marks, arrows, icons and header
pictures as simple shapes in the interface's colours, and the six pieces of the progress gauge.
Pure Python (zlib for PNG, a plain LZW stream for GIF), so the pictures can be drawn again
anywhere; the files are kept in the tree.

  make_images.py [DIR]
"""

import math
import os
import struct
import sys
import zlib

BLUE = (0x2b, 0x6c, 0xb0, 255)
LIGHT = (0xdc, 0xe9, 0xf5, 255)
GREEN = (0x3a, 0x9a, 0x3a, 255)
RED = (0xc8, 0x32, 0x32, 255)
ORANGE = (0xe8, 0x9b, 0x1c, 255)
GREY = (0x9a, 0x9a, 0x9a, 255)
DARK = (0x33, 0x33, 0x33, 255)
WHITE = (255, 255, 255, 255)
NONE = (0, 0, 0, 0)


def png(width, height, pixel):
    """PNG bytes of an RGBA picture; pixel(x, y) gives the colour."""
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def gif(width, height, pixel):
    """GIF89a bytes of a picture of at most four colours (the first is transparent when its alpha
    is 0); pixel(x, y) gives the colour. The LZW stream restarts every two pixels, so every code
    is 3 bits wide."""
    colours = []
    indices = []
    for y in range(height):
        for x in range(width):
            colour = pixel(x, y)
            if colour not in colours:
                colours.append(colour)
            indices.append(colours.index(colour))
    if len(colours) > 4:
        raise ValueError("at most four colours")
    colours += [WHITE] * (4 - len(colours))
    transparent = next((i for i, c in enumerate(colours) if c[3] == 0), None)
    clear, end = 4, 5
    codes = []
    for i, index in enumerate(indices):
        if i % 2 == 0:
            codes.append(clear)
        codes.append(index)
    codes.append(end)
    bits, count, data = 0, 0, bytearray()
    for code in codes:
        bits |= code << count
        count += 3
        while count >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        data.append(bits & 0xFF)
    blocks = b"".join(bytes([len(data[i:i + 255])]) + bytes(data[i:i + 255]) for i in range(0, len(data), 255))
    out = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x81, 0, 0)
    out += b"".join(bytes(c[:3]) for c in colours)
    if transparent is not None:
        out += b"\x21\xf9\x04\x01\x00\x00" + bytes([transparent]) + b"\x00"
    out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x02" + blocks + b"\x00\x3b"
    return out


# --- Shapes: each returns pixel(x, y) for a picture of the given size. ---

def box_with(size, inner):
    """A framed square with `inner(x, y)` drawn inside (tree marks)."""
    def pixel(x, y):
        if x in (0, size - 1) or y in (0, size - 1):
            return GREY
        return DARK if inner(x, y) else WHITE
    return pixel


def disc(width, height, colour, mark=None):
    """A filled circle, with `mark(x, y)` in white on it."""
    cx, cy, r = (width - 1) / 2, (height - 1) / 2, min(width, height) / 2 - 0.5

    def pixel(x, y):
        if math.hypot(x - cx, y - cy) > r:
            return NONE
        return WHITE if mark and mark(x, y) else colour
    return pixel


def triangle(width, height, colour, down=True):
    def pixel(x, y):
        row = y if down else height - 1 - y
        half = (width - 1) / 2 * (1 - row / max(1, height - 1))
        return colour if abs(x - (width - 1) / 2) <= half + 0.01 else NONE
    return pixel


def tile(size, colour, inner):
    """A rounded tile in `colour` with a white `inner(x, y)` figure (tool and header pictures)."""
    def pixel(x, y):
        corner = size // 8
        dx = max(corner - x, x - (size - 1 - corner), 0)
        dy = max(corner - y, y - (size - 1 - corner), 0)
        if math.hypot(dx, dy) > corner:
            return NONE
        return WHITE if inner(x / size, y / size) else colour
    return pixel


def plus(u, v):
    return (0.4 < u < 0.6 and 0.2 < v < 0.8) or (0.4 < v < 0.6 and 0.2 < u < 0.8)


def minus(u, v):
    return 0.4 < v < 0.6 and 0.2 < u < 0.8


def arrow_right(u, v):
    return (0.2 < u < 0.55 and 0.42 < v < 0.58) or (0.5 <= u < 0.8 and abs(v - 0.5) < (0.8 - u))


def arrow_up(u, v):
    return arrow_right(1 - v, u)


def arrow_down(u, v):
    return arrow_right(v, u)


def check(u, v):
    return abs(v - (0.55 + (u - 0.3))) < 0.1 and 0.25 < u < 0.45 or abs(v - (0.65 - (u - 0.45))) < 0.1 and 0.45 <= u < 0.8


def cross(u, v):
    return (abs(u - v) < 0.1 or abs(u + v - 1) < 0.1) and 0.25 < u < 0.75


def bang(u, v):
    return 0.43 < u < 0.57 and (0.2 < v < 0.6 or 0.7 < v < 0.82)


def gear(u, v):
    r = math.hypot(u - 0.5, v - 0.5)
    teeth = 0.3 + 0.06 * (math.cos(8 * math.atan2(v - 0.5, u - 0.5)) > 0)
    return 0.12 < r < teeth


def box_figure(u, v):
    return 0.25 < u < 0.75 and 0.3 < v < 0.75 and not (0.3 < u < 0.7 and 0.35 < v < 0.7)


def letter_q(u, v):
    r = math.hypot(u - 0.5, v - 0.47)
    return 0.17 < r < 0.28 or (abs(u - v) < 0.06 and 0.55 < u < 0.78)


def patch(u, v):
    return 0.25 < u < 0.75 and 0.25 < v < 0.75 and ((int(u * 8) + int(v * 8)) % 2 == 0)


def logo(width, height):
    """The maker's mark: a blue tile with a white wave, and the name's bar beside it."""
    def pixel(x, y):
        if x < height:
            return tile(height, BLUE, lambda u, v: abs(v - 0.5 - 0.15 * math.sin(u * 6.3)) < 0.08)(x, y)
        if 0.35 * height < y < 0.65 * height and x < width - 4:
            return DARK if (x // 6) % 4 != 3 else NONE
        return NONE
    return pixel


def login_picture(width, height):
    def pixel(x, y):
        u, v = x / width, y / height
        if math.hypot(u - 0.5, v - 0.33) < 0.17:
            return BLUE
        if v > 0.55 and math.hypot((u - 0.5) * 1.2, v - 1.0) < 0.42:
            return BLUE
        return NONE
    return pixel


def spinner(size):
    cx = cy = (size - 1) / 2

    def pixel(x, y):
        r = math.hypot(x - cx, y - cy)
        if not 4 <= r <= 7.5:
            return NONE
        angle = (math.atan2(y - cy, x - cx) + math.pi) / (2 * math.pi)
        return BLUE if angle < 0.75 else GREY
    return pixel


def gauge(part, filled, width, height):
    """A piece of the progress bar: the rounded begin or end, or a middle piece, empty or filled."""
    colour = BLUE if filled else LIGHT

    def pixel(x, y):
        if y in (0, height - 1):
            return GREY
        if part == "begin" and x == 0 or part == "end" and x == width - 1:
            return GREY if 1 < y < height - 2 else NONE
        return colour
    return pixel


def images():
    """File name under images/ to its bytes."""
    tool = lambda colour, figure: (lambda: tile(32, colour, figure))
    header = lambda colour, figure: (lambda: tile(62, colour, figure))
    table = {
        "collapse.gif": gif(9, 9, box_with(9, lambda x, y: y == 4 and 1 < x < 7)),
        "expand.gif": gif(9, 9, box_with(9, lambda x, y: (y == 4 and 1 < x < 7) or (x == 4 and 1 < y < 7))),
        "dropdown-arrow-active.gif": gif(8, 6, triangle(8, 6, BLUE, down=False)),
        "dropdown-arrow.gif": gif(8, 6, triangle(8, 6, DARK)),
        "indicator.gif": gif(16, 16, spinner(16)),
        "arr_collapse.png": png(19, 19, disc(19, 19, BLUE, lambda x, y: arrow_up(x / 19, y / 19))),
        "arr_expand.png": png(19, 19, disc(19, 19, BLUE, lambda x, y: arrow_down(x / 19, y / 19))),
        "att_small.png": png(16, 16, disc(16, 16, ORANGE, lambda x, y: bang(x / 16, y / 16))),
        "company_logo.png": png(124, 62, logo(124, 62)),
        "error.png": png(16, 16, disc(16, 16, RED, lambda x, y: cross(x / 16, y / 16))),
        "header_add_remove_components_bg.png": png(62, 62, header(BLUE, plus)()),
        "header_install_upgrade_product_bg.png": png(62, 62, header(GREEN, arrow_down)()),
        "header_login_bg.png": png(134, 139, login_picture(134, 139)),
        "header_main_bg.png": png(62, 62, header(BLUE, letter_q)()),
        "header_repair_products_bg.png": png(62, 62, header(ORANGE, gear)()),
        "header_uninstall_patch_bg.png": png(62, 62, header(RED, patch)()),
        "header_uninstall_product_bg.png": png(62, 62, header(RED, minus)()),
        "header_update_components_bg.png": png(62, 62, header(GREEN, arrow_up)()),
        "icon_add_remove_components_bg.png": png(32, 32, tool(BLUE, plus)()),
        "icon_add_remove_components_disabled_bg.png": png(32, 32, tool(GREY, plus)()),
        "icon_arrow.png": png(16, 16, disc(16, 16, BLUE, lambda x, y: arrow_right(x / 16, y / 16))),
        "icon_arrow_disabled_bg.png": png(16, 16, disc(16, 16, GREY, lambda x, y: arrow_right(x / 16, y / 16))),
        "icon_default_bg.png": png(32, 32, tool(BLUE, gear)()),
        "icon_default_product.png": png(32, 32, tool(BLUE, box_figure)()),
        "icon_default_product_disabled.png": png(32, 32, tool(GREY, box_figure)()),
        "icon_install_upgrade_product_bg.png": png(32, 32, tool(GREEN, arrow_down)()),
        "icon_installed_bg.png": png(16, 16, disc(16, 16, GREEN, lambda x, y: check(x / 16, y / 16))),
        "icon_not_installed_bg.png": png(16, 16, disc(16, 16, GREY)),
        "icon_partly_installed_bg.png": png(16, 16, disc(16, 16, ORANGE, lambda x, y: minus(x / 16, y / 16))),
        "icon_tkwa.png": png(32, 32, tool(BLUE, letter_q)()),
        "icon_tkwe.png": png(32, 32, tool(GREEN, letter_q)()),
        "icon_repair_product_bg.png": png(32, 32, tool(ORANGE, gear)()),
        "icon_uninstall_patch_bg.png": png(32, 32, tool(RED, patch)()),
        "icon_uninstall_product_bg.png": png(32, 32, tool(RED, minus)()),
        "icon_update_components_bg.png": png(32, 32, tool(GREEN, arrow_up)()),
        "icon_updates_available_bg.png": png(16, 16, disc(16, 16, BLUE, lambda x, y: arrow_up(x / 16, y / 16))),
        "installed.png": png(16, 16, disc(16, 16, GREEN, lambda x, y: check(x / 16, y / 16))),
        "mixed.png": png(16, 16, disc(16, 16, ORANGE, lambda x, y: minus(x / 16, y / 16))),
        "not-installed.png": png(16, 16, disc(16, 16, LIGHT)),
        "ok.png": png(16, 16, disc(16, 16, GREEN, lambda x, y: check(x / 16, y / 16))),
    }
    for part, width in (("begin", 4), ("end", 4), ("", 8)):
        for filled in (False, True):
            name = (part + "-" if part else "") + ("filled" if filled else "empty")
            if not part and filled:
                name = "fill"
            table["gauge/" + name + ".gif"] = gif(width, 16, gauge(part, filled, width, 16))
    return table


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "static", "images")
    for name, data in images().items():
        path = os.path.join(directory, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
