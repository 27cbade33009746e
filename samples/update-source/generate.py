#!/usr/bin/env python3
"""Writes the sample update source into a build directory.

Copies every file of this directory (except this script and the README), builds each WiX source
(*.wxs) into the .msi of the same name with wixl (after the other files of its directory, and after
the packages it carries: a source naming an .msi is built last), draws each picture (*.xpm) into the .png of the
same name, writes each program's version (*.version) as the .exe of the same name, a PE image whose only
content is that version resource, and fills the templates (*.in): "@md5 PATH@" and "@size PATH@" become the MD5 sum and
the size of the built file PATH, relative to the template's own directory. Each output file is
written to a temporary file and renamed into place.
"""
import argparse
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

SKIPPED = {"generate.py", "README.md"}
PLACEHOLDER = re.compile(r"@(md5|size) ([^@]+)@")


def replace_file(path, data):
    temporary = path + ".tmp"
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, path)


def build_msi(wixl, source, target):
    """Built in the output directory, where the files the source names (an .msi among them) are."""
    temporary = os.path.abspath(target + ".tmp")
    subprocess.run([wixl, "-a", "x64", "-o", temporary, os.path.abspath(source)],
                   cwd=os.path.dirname(target), check=True)
    os.replace(temporary, target)


def carries_msi(source):
    with open(source, encoding="utf-8") as text:
        return '.msi"' in text.read()


def xpm_to_png(source, target):
    """The pictures are kept as XPM text (one character a pixel, colours "#rrggbb" or "None"); the
    web interface sends a product icon as PNG, so the source serves PNG."""
    with open(source, encoding="ascii") as text:
        lines = re.findall(r'"([^"]*)"', text.read())
    width, height, count, per_pixel = (int(word) for word in lines[0].split()[:4])
    if per_pixel != 1:
        sys.exit(f"{source}: one character a pixel only")
    colours = {}
    for line in lines[1:1 + count]:
        key, spec = line[0], line[1:].split()
        value = spec[spec.index("c") + 1]
        colours[key] = (0, 0, 0, 0) if value == "None" else tuple(bytes.fromhex(value[1:])) + (255,)
    rows = lines[1 + count:1 + count + height]
    if len(rows) != height or any(len(row) != width for row in rows):
        sys.exit(f"{source}: the rows do not match {width} x {height}")
    raw = b"".join(b"\0" + b"".join(bytes(colours[c]) for c in row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    replace_file(target, png)


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def version_node(key, value=b"", text=False, children=()):
    """One node of a VS_VERSIONINFO tree: length, value length (in characters for text), type, key,
    value, children, each part aligned to four bytes."""
    body = pad4(struct.pack("<HHH", 0, 0, 0) + utf16z(key)) + value
    for child in children:
        body = pad4(body) + child
    value_length = len(value) // 2 if text else len(value)
    return struct.pack("<HHH", len(body), value_length, 1 if text else 0) + body[6:]


def version_resource(version, strings):
    high = (version[0] << 16) | version[1]
    low = (version[2] << 16) | version[3]
    # VS_FIXEDFILEINFO: signature, structure version, file and product version, flags mask and
    # flags, VOS_NT_WINDOWS32, VFT_APP, no subtype, no date.
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x00010000, high, low, high, low, 0x3F, 0, 0x00040004, 1, 0, 0, 0)
    table = version_node("040904b0", text=True,
                         children=[version_node(name, utf16z(value), True) for name, value in strings])
    translation = version_node("Translation", struct.pack("<HH", 0x0409, 0x04B0))
    return version_node("VS_VERSION_INFO", fixed, children=[version_node("StringFileInfo", text=True, children=[table]),
                                                            version_node("VarFileInfo", text=True,
                                                                         children=[translation])])


def pe_image(resource):
    """A PE32+ image with one ".rsrc" section: a resource directory of type 16 (version), name 1,
    language 0x409, whose data is `resource`. It is never run: scripts stand in for programs."""
    section_rva, section_offset, optional_size = 0x1000, 0x200, 240
    directory = lambda entry_id, offset: struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack(
        "<II", entry_id, offset)
    section = (directory(16, 0x80000000 | 0x18) + directory(1, 0x80000000 | 0x30) + directory(0x409, 0x48)
               + struct.pack("<IIII", section_rva + 0x58, len(resource), 0, 0) + resource)
    section = section + b"\0" * (-len(section) % 0x200)
    data_directories = [(0, 0)] * 16
    data_directories[2] = (section_rva, len(section))
    optional = (struct.pack("<H", 0x20B) + b"\0" * 106 + struct.pack("<I", 16)
                + b"".join(struct.pack("<II", *entry) for entry in data_directories))
    coff = struct.pack("<HHIIIHH", 0x8664, 1, 0, 0, 0, optional_size, 0x0022)
    header = (struct.pack("<2s58xI", b"MZ", 0x40) + b"PE\0\0" + coff + optional
              + struct.pack("<8sIIIIIIHHI", b".rsrc", len(section), section_rva, len(section), section_offset,
                            0, 0, 0, 0, 0x40000040))
    return header + b"\0" * (section_offset - len(header)) + section


def version_to_exe(source, target):
    """A program's version is kept as text: "FileVersion a.b.c.d", then the other strings of its
    resource, one "Name value" a line ("#" starts a comment)."""
    strings = []
    with open(source, encoding="utf-8") as text:
        for line in text:
            line = line.strip()
            if line and not line.startswith("#"):
                name, _, value = line.partition(" ")
                strings.append((name, value.strip()))
    version = dict(strings).get("FileVersion", "")
    if not re.fullmatch(r"\d+\.\d+\.\d+\.\d+", version):
        sys.exit(f"{source}: FileVersion a.b.c.d is missing")
    replace_file(target, pe_image(version_resource([int(part) for part in version.split(".")], strings)))


def fill_template(template, target):
    directory = os.path.dirname(target)

    def value(match):
        with open(os.path.join(directory, match.group(2)), "rb") as package:
            data = package.read()
        return hashlib.md5(data).hexdigest() if match.group(1) == "md5" else str(len(data))

    with open(template, encoding="utf-8") as text:
        replace_file(target, PLACEHOLDER.sub(value, text.read()).encode("utf-8"))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--wixl", default="wixl")
    parser.add_argument("--source", required=True)
    parser.add_argument("--out", required=True)
    arguments = parser.parse_args()

    templates = []
    for directory, _, names in os.walk(arguments.source):
        relative = os.path.relpath(directory, arguments.source)
        out_directory = os.path.normpath(os.path.join(arguments.out, relative))
        os.makedirs(out_directory, exist_ok=True)
        sources = []
        for name in sorted(names):
            if relative == "." and name in SKIPPED:
                continue
            source = os.path.join(directory, name)
            if name.endswith(".wxs"):
                sources.append(source)
            elif name.endswith(".xpm"):
                xpm_to_png(source, os.path.join(out_directory, name[:-4] + ".png"))
            elif name.endswith(".version"):
                version_to_exe(source, os.path.join(out_directory, name[:-8] + ".exe"))
            elif name.endswith(".in"):
                templates.append((source, os.path.join(out_directory, name[:-3])))
            else:
                shutil.copy2(source, out_directory)
        for source in sorted(sources, key=carries_msi):
            build_msi(arguments.wixl, source, os.path.join(out_directory, os.path.basename(source)[:-4] + ".msi"))
    # The packages exist now: the templates can name their sums and sizes.
    for template, target in templates:
        fill_template(template, target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
