#!/usr/bin/env python3
"""Draws the web interface's images into webui/static/images: marks, arrows, icons and header
pictures as simple shapes in the interface's colours, and the pieces of the progress gauge.
Drawn with Pillow (Debian's python3-pil); the files are kept in the tree, so only whoever changes
a picture needs it. PNG pictures are drawn eight times larger and scaled down, which gives them
smooth edges; GIF pictures have no partial transparency and are drawn pixel by pixel.

  make_images.py [DIR]
"""

import io
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

# The interface's colours (css/style.css).
BLUE = (0x2b, 0x6c, 0xb0, 255)
NAVY = (0x24, 0x36, 0x4f, 255)
LIGHT = (0xdc, 0xe9, 0xf5, 255)
GREEN = (0x2d, 0x8a, 0x3e, 255)
RED = (0xc0, 0x30, 0x30, 255)
ORANGE = (0xd9, 0x8a, 0x0e, 255)
GREY = (0x8c, 0x96, 0xa3, 255)
PALE = (0xc4, 0xcc, 0xd6, 255)
DARK = (0x33, 0x3d, 0x4a, 255)
WHITE = (255, 255, 255, 255)
NONE = (0, 0, 0, 0)

SCALE = 8
WORD_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


# --- Smooth pictures: a figure draws on a canvas SCALE times larger, in units of 0..1 ---

class Canvas:
    """An RGBA drawing SCALE times the picture's size, with coordinates as fractions of it."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.image = Image.new("RGBA", (width * SCALE, height * SCALE), NONE)
        self.draw = ImageDraw.Draw(self.image)

    def xy(self, u, v):
        return (u * self.width * SCALE, v * self.height * SCALE)

    def box(self, u0, v0, u1, v1):
        return [self.xy(u0, v0), self.xy(u1, v1)]

    def rounded(self, u0, v0, u1, v1, radius, colour):
        self.draw.rounded_rectangle(self.box(u0, v0, u1, v1), radius=radius * self.width * SCALE, fill=colour)

    def disc(self, u0, v0, u1, v1, colour):
        self.draw.ellipse(self.box(u0, v0, u1, v1), fill=colour)

    def polygon(self, points, colour):
        self.draw.polygon([self.xy(u, v) for u, v in points], fill=colour)

    def line(self, points, width, colour):
        self.draw.line([self.xy(u, v) for u, v in points], width=round(width * self.width * SCALE), fill=colour,
                       joint="curve")

    def png(self):
        picture = self.image.resize((self.width, self.height), Image.LANCZOS)
        out = io.BytesIO()
        picture.save(out, "PNG", optimize=True)
        return out.getvalue()


def plus(canvas, colour):
    canvas.rounded(0.43, 0.22, 0.57, 0.78, 0.03, colour)
    canvas.rounded(0.22, 0.43, 0.78, 0.57, 0.03, colour)


def minus(canvas, colour):
    canvas.rounded(0.22, 0.43, 0.78, 0.57, 0.03, colour)


def arrow_down(canvas, colour):
    canvas.rounded(0.42, 0.2, 0.58, 0.55, 0.02, colour)
    canvas.polygon([(0.22, 0.5), (0.78, 0.5), (0.5, 0.8)], colour)


def arrow_up(canvas, colour):
    canvas.rounded(0.42, 0.45, 0.58, 0.8, 0.02, colour)
    canvas.polygon([(0.22, 0.5), (0.78, 0.5), (0.5, 0.2)], colour)


def arrow_right(canvas, colour):
    canvas.rounded(0.22, 0.42, 0.55, 0.58, 0.02, colour)
    canvas.polygon([(0.5, 0.24), (0.5, 0.76), (0.8, 0.5)], colour)


def check(canvas, colour):
    canvas.line([(0.27, 0.52), (0.43, 0.68), (0.74, 0.34)], 0.14, colour)


def cross(canvas, colour):
    canvas.line([(0.3, 0.3), (0.7, 0.7)], 0.14, colour)
    canvas.line([(0.7, 0.3), (0.3, 0.7)], 0.14, colour)


def bang(canvas, colour):
    canvas.rounded(0.43, 0.18, 0.57, 0.6, 0.03, colour)
    canvas.disc(0.42, 0.67, 0.58, 0.83, colour)


def gear(canvas, colour, background):
    for k in range(8):
        angle = k * math.pi / 4
        cu, cv = 0.5 + 0.27 * math.cos(angle), 0.5 + 0.27 * math.sin(angle)
        canvas.disc(cu - 0.08, cv - 0.08, cu + 0.08, cv + 0.08, colour)
    canvas.disc(0.24, 0.24, 0.76, 0.76, colour)
    canvas.disc(0.4, 0.4, 0.6, 0.6, background)


def package(canvas, colour, background):
    canvas.polygon([(0.5, 0.18), (0.8, 0.32), (0.8, 0.68), (0.5, 0.82), (0.2, 0.68), (0.2, 0.32)], colour)
    canvas.line([(0.2, 0.32), (0.5, 0.46), (0.8, 0.32)], 0.05, background)
    canvas.line([(0.5, 0.46), (0.5, 0.82)], 0.05, background)


def patch(canvas, colour, background):
    canvas.rounded(0.22, 0.3, 0.78, 0.7, 0.1, colour)
    for u in (0.4, 0.6):
        for v in (0.42, 0.58):
            canvas.disc(u - 0.04, v - 0.04, u + 0.04, v + 0.04, background)


def letter_q(canvas, colour, background):
    canvas.disc(0.2, 0.18, 0.8, 0.78, colour)
    canvas.disc(0.32, 0.3, 0.68, 0.66, background)
    canvas.line([(0.56, 0.6), (0.8, 0.84)], 0.13, colour)


def tile(size, colour, figure):
    """A rounded square in `colour` with a white figure on it (tool and header pictures)."""
    canvas = Canvas(size, size)
    canvas.rounded(0.03, 0.03, 0.97, 0.97, 0.18, colour)
    draw_figure(canvas, figure, WHITE, colour)
    return canvas.png()


def mark(size, colour, figure=None):
    """A disc in `colour`, with a white figure on it when one is given (state marks)."""
    canvas = Canvas(size, size)
    canvas.disc(0.03, 0.03, 0.97, 0.97, colour)
    if figure:
        draw_figure(canvas, figure, WHITE, colour)
    return canvas.png()


def draw_figure(canvas, figure, colour, background):
    if figure in (gear, package, patch, letter_q):
        figure(canvas, colour, background)
    else:
        figure(canvas, colour)


def logo(width, height):
    """The maker's mark: a blue badge with a white wave and the word "Kvor". White on blue reads
    on the dark header as well as on the light footer."""
    canvas = Canvas(width, height)
    canvas.rounded(0.02, 0.1, 0.98, 0.9, 0.1, BLUE)
    # The wave, drawn as a short run of line pieces.
    points = [(0.08 + 0.24 * t / 20, 0.5 - 0.14 * math.sin(t / 20 * 2 * math.pi)) for t in range(21)]
    canvas.line(points, 0.04, WHITE)
    left, right = canvas.xy(0.36, 0)[0], canvas.xy(0.92, 0)[0]
    size = 30 * SCALE
    while ImageFont.truetype(WORD_FONT, size).getlength("Kvor") > right - left:
        size -= SCALE
    canvas.draw.text(canvas.xy(0.36, 0.5), "Kvor", font=ImageFont.truetype(WORD_FONT, size), fill=WHITE, anchor="lm")
    return canvas.png()


def login_picture(width, height):
    """A person at a lock: the administrator who signs in."""
    canvas = Canvas(width, height)
    canvas.disc(0.14, 0.06, 0.86, 0.94, LIGHT)
    canvas.disc(0.36, 0.2, 0.64, 0.47, BLUE)
    canvas.draw.chord(canvas.box(0.22, 0.52, 0.78, 1.05), 180, 360, fill=BLUE)
    canvas.rounded(0.55, 0.62, 0.85, 0.84, 0.03, ORANGE)
    canvas.draw.arc(canvas.box(0.6, 0.5, 0.8, 0.74), 180, 360, fill=ORANGE, width=3 * SCALE)
    canvas.disc(0.67, 0.69, 0.73, 0.76, WHITE)
    return canvas.png()


# --- GIF pictures: few colours, no partial transparency ---

def gif(width, height, pixel, frames=1, duration=100):
    """GIF bytes of a picture whose pixel(x, y[, frame]) gives a colour; NONE is transparent."""
    palette_colours = [NONE]
    pictures = []
    for frame in range(frames):
        picture = Image.new("P", (width, height), 0)
        for y in range(height):
            for x in range(width):
                colour = pixel(x, y, frame) if frames > 1 else pixel(x, y)
                if colour[3] == 0:
                    colour = NONE
                if colour not in palette_colours:
                    palette_colours.append(colour)
                picture.putpixel((x, y), palette_colours.index(colour))
        pictures.append(picture)
    palette = b"".join(bytes(colour[:3]) if colour != NONE else b"\xff\xff\xff" for colour in palette_colours)
    for picture in pictures:
        picture.putpalette(palette)
    out = io.BytesIO()
    options = {"transparency": 0, "disposal": 2}
    if frames > 1:
        options.update(save_all=True, append_images=pictures[1:], loop=0, duration=duration)
    pictures[0].save(out, "GIF", **options)
    return out.getvalue()


def tree_mark(open_mark):
    """The 9 x 9 framed box of the component tree with a minus (open) or a plus (closed)."""
    def pixel(x, y):
        if x in (0, 8) or y in (0, 8):
            return GREY
        if y == 4 and 1 < x < 7 or not open_mark and x == 4 and 1 < y < 7:
            return DARK
        return WHITE
    return pixel


def triangle(width, height, colour, down=True):
    def pixel(x, y):
        row = y if down else height - 1 - y
        inset = row
        return colour if inset <= x < width - inset and row < height - 1 else NONE
    return pixel


def spinner(x, y, frame):
    """Eight dots on a ring; the bright one moves on each frame."""
    for k in range(8):
        angle = k * math.pi / 4
        cx, cy = 7.5 + 5.5 * math.cos(angle), 7.5 + 5.5 * math.sin(angle)
        if math.hypot(x - cx, y - cy) <= 1.6:
            age = (frame - k) % 8
            return BLUE if age == 0 else (GREY if age < 3 else PALE)
    return NONE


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
    table = {
        "collapse.gif": gif(9, 9, tree_mark(True)),
        "expand.gif": gif(9, 9, tree_mark(False)),
        "dropdown-arrow-active.gif": gif(8, 6, triangle(8, 6, BLUE, down=False)),
        "dropdown-arrow.gif": gif(8, 6, triangle(8, 6, DARK)),
        "indicator.gif": gif(16, 16, spinner, frames=8),
        "arr_collapse.png": mark(19, BLUE, arrow_up),
        "arr_expand.png": mark(19, BLUE, arrow_down),
        "att_small.png": mark(16, ORANGE, bang),
        "company_logo.png": logo(124, 62),
        "error.png": mark(16, RED, cross),
        "header_add_remove_components_bg.png": tile(62, BLUE, plus),
        "header_install_upgrade_product_bg.png": tile(62, GREEN, arrow_down),
        "header_login_bg.png": login_picture(134, 139),
        "header_main_bg.png": tile(62, BLUE, letter_q),
        "header_repair_products_bg.png": tile(62, ORANGE, gear),
        "header_uninstall_patch_bg.png": tile(62, RED, patch),
        "header_uninstall_product_bg.png": tile(62, RED, minus),
        "header_update_components_bg.png": tile(62, GREEN, arrow_up),
        "icon_add_remove_components_bg.png": tile(32, BLUE, plus),
        "icon_add_remove_components_disabled_bg.png": tile(32, GREY, plus),
        "icon_arrow.png": mark(16, BLUE, arrow_right),
        "icon_arrow_disabled_bg.png": mark(16, GREY, arrow_right),
        "icon_default_bg.png": tile(32, BLUE, gear),
        "icon_default_product.png": tile(32, BLUE, package),
        "icon_default_product_disabled.png": tile(32, GREY, package),
        "icon_install_upgrade_product_bg.png": tile(32, GREEN, arrow_down),
        "icon_installed_bg.png": mark(16, GREEN, check),
        "icon_not_installed_bg.png": mark(16, GREY),
        "icon_partly_installed_bg.png": mark(16, ORANGE, minus),
        "icon_tkwa.png": tile(32, BLUE, letter_q),
        "icon_tkwe.png": tile(32, GREEN, letter_q),
        "icon_repair_product_bg.png": tile(32, ORANGE, gear),
        "icon_uninstall_patch_bg.png": tile(32, RED, patch),
        "icon_uninstall_product_bg.png": tile(32, RED, minus),
        "icon_update_components_bg.png": tile(32, GREEN, arrow_up),
        "icon_updates_available_bg.png": mark(16, BLUE, arrow_up),
        "installed.png": mark(16, GREEN, check),
        "mixed.png": mark(16, ORANGE, minus),
        "not-installed.png": mark(16, PALE),
        "ok.png": mark(16, GREEN, check),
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
