#!/usr/bin/env python3
"""Turns the message texts of every language into C++ tables, at build time.

  generate_texts.py --texts DIR --out DIR CODE...

For each language CODE it reads DIR/CODE/console.txt, web.txt and errors.txt and writes
OUT/texts_CODE.cpp with the three tables and the language's three loaders
(Messages::loadConsoleTexts_CODE, loadWebTexts_CODE, loadErrorTexts_CODE). A file that is
absent gives an empty table, so the catalogue keeps the English texts of that group. A file is
rewritten only when its content changes.

The text format (UTF-8):

  # A comment line starts with '#'; blank lines are ignored.
  key "text"
  other_key "a long text may be split into pieces, "
      "each piece on its own line, indented, joined without anything between them.\\n"

An entry starts at column 0 with the key (ASCII letters, digits, underscores), one blank and a
double-quoted piece; a continuation line starts with blanks and holds one more quoted piece.
The only escapes are \\n, \\" and \\\\. A piece may hold a raw tab, nothing else below U+0020.
Malformed input is refused with FILE:LINE and the reason, and the build stops.
"""

import argparse
import os
import re
import sys

# The groups: file name and the word in the loader's name, in the order the catalogue loads them.
GROUPS = (("console", "Console"), ("web", "Web"), ("errors", "Error"))

ENTRY = re.compile(r"([A-Za-z0-9_]+) (\".*)")
CONTINUATION = re.compile(r"[ \t]+(\".*)")
ESCAPES = {"n": "\n", '"': '"', "\\": "\\"}


class MessageFileError(Exception):
    """A malformed message file; str() is "FILE:LINE: reason"."""

    def __init__(self, path, line, reason):
        super().__init__(f"{path}:{line}: {reason}")


def parse_piece(quoted, path, number):
    """The text of one double-quoted piece that makes up the whole of `quoted`."""
    text, at = [], 1
    while at < len(quoted):
        char = quoted[at]
        if char == '"':
            if at != len(quoted) - 1:
                raise MessageFileError(path, number, "text after the closing quote")
            return "".join(text)
        if char == "\\":
            escape = quoted[at + 1 : at + 2]
            if not escape:
                break
            if escape not in ESCAPES:
                raise MessageFileError(path, number, f"unknown escape \\{escape}")
            text.append(ESCAPES[escape])
            at += 2
            continue
        if char < " " and char != "\t":
            raise MessageFileError(path, number, f"control character U+{ord(char):04X} in a text")
        text.append(char)
        at += 1
    raise MessageFileError(path, number, "no closing quote")


def read_message_file(path):
    """The entries of a message file as (key, text, line) in file order."""
    with open(path, "rb") as stream:
        data = stream.read()
    if data.startswith(b"\xef\xbb\xbf"):
        raise MessageFileError(path, 1, "byte-order mark")
    entries, open_entry = [], False
    for number, raw in enumerate(data.split(b"\n"), start=1):
        try:
            line = raw.decode("utf-8")
        except UnicodeDecodeError as fault:
            raise MessageFileError(path, number, f"not UTF-8 (byte {fault.start + 1})") from None
        if "\r" in line:
            raise MessageFileError(path, number, "carriage return (lines end with a line feed only)")
        if not line.strip() or line.startswith("#"):
            open_entry = False
            continue
        entry = ENTRY.fullmatch(line)
        continuation = CONTINUATION.fullmatch(line)
        if entry:
            entries.append((entry.group(1), parse_piece(entry.group(2), path, number), number))
            open_entry = True
        elif continuation:
            if not open_entry:
                raise MessageFileError(path, number, "continuation without an entry above it")
            key, text, first_line = entries[-1]
            entries[-1] = (key, text + parse_piece(continuation.group(1), path, number), first_line)
        else:
            raise MessageFileError(path, number, 'expected: key "text", or an indented "piece"')
    if not entries:
        raise MessageFileError(path, 1, "no entries")
    return entries


def cpp_literal(text):
    """`text` as C++ string literals, one per line of the text."""
    lines = re.findall(r"[^\n]*\n|[^\n]+", text) or [""]
    return "\n    ".join('"' + "".join(cpp_char(char) for char in line) + '"' for line in lines)


def cpp_char(char):
    if char == "\\" or char == '"':
        return "\\" + char
    if char == "\n":
        return "\\n"
    if char < " ":
        return f"\\{ord(char):03o}"
    return char


def shown_path(path, texts_dir):
    """`path` as the generated comments name it: from the folder that holds the texts folder."""
    return os.path.relpath(path, os.path.dirname(os.path.dirname(os.path.abspath(texts_dir))))


class TextBlock:
    """The texts of one language in one block: each key and text at a place counted in bytes."""

    def __init__(self):
        self.pieces, self.size = [], 0

    def add(self, text):
        """The place and size in bytes of `text`, appended to the block."""
        place, size = self.size, len(text.encode("utf-8"))
        self.pieces.append(cpp_literal(text))
        self.size += size
        return place, size


def table_source(name, path, texts_dir, block):
    if not os.path.exists(path):
        return f"// {shown_path(path, texts_dir)} is absent: the English texts of this group stay.\n", None
    rows = []
    for key, text, _ in read_message_file(path):
        key_at, key_size = block.add(key)
        text_at, text_size = block.add(text)
        rows.append(f"    {{{key_at}, {key_size}, {text_at}, {text_size}}},  // {key}\n")
    return f"constexpr MessageTable::Entry {name}[] = {{\n{''.join(rows)}}};\n", name


def language_source(code, texts_dir):
    block = TextBlock()
    tables, names = [], []
    for group, word in GROUPS:
        source, name = table_source(f"k{word}Texts", os.path.join(texts_dir, code, f"{group}.txt"), texts_dir, block)
        tables.append(source)
        names.append(f"MessageTable(kBlock, {name})" if name else "MessageTable()")
    loaders = "".join(
        f"void Messages::load{word}Texts_{code}(TextMap& texts) {{ assign(texts, {table}); }}\n"
        for (_, word), table in zip(GROUPS, names))
    source = shown_path(os.path.join(texts_dir, code), texts_dir)
    text_block = "\n    ".join(block.pieces) if block.pieces else '""'
    return (f"// Generated by messages/generate_texts.py from {source}/: edit the text files there.\n"
            '#include "messages/messages.h"\n\n'
            "namespace {\n\n"
            f"// Every key and text of the language, one after the other.\nconstexpr char kBlock[] =\n    {text_block};\n\n"
            + "\n".join(tables) +
            "\n}  // namespace\n\n"
            f"LanguageTexts texts_{code}() {{\n"
            f"    return {{{names[0]},\n            {names[1]},\n            {names[2]},\n"
            f"            &Messages::loadConsoleTexts_{code}, &Messages::loadWebTexts_{code},\n"
            f"            &Messages::loadErrorTexts_{code}}};\n}}\n\n"
            f"{loaders}")


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as existing:
            if existing.read() == content:
                return
    except FileNotFoundError:
        pass
    with open(path + ".new", "w", encoding="utf-8") as stream:
        stream.write(content)
    os.replace(path + ".new", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--texts", required=True, help="directory of the languages' text folders")
    parser.add_argument("--out", required=True, help="directory for the generated sources")
    parser.add_argument("codes", nargs="+", help="language codes such as de_DE")
    arguments = parser.parse_args()
    try:
        sources = {code: language_source(code, arguments.texts) for code in arguments.codes}
    except MessageFileError as fault:
        print(fault, file=sys.stderr)
        return 1
    os.makedirs(arguments.out, exist_ok=True)
    for code, source in sources.items():
        write_if_changed(os.path.join(arguments.out, f"texts_{code}.cpp"), source)
    return 0


if __name__ == "__main__":
    sys.exit(main())
