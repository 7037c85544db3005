#!/usr/bin/python3
"""The window's face cut down to the characters the window's texts use, under a family name of its
own: the whole CJK face is tens of megabytes that the program would map and parse for a few
hundred glyphs. Outlines, hints, metrics and layout tables of the kept glyphs stay as they are,
so the pixels do not change; any other character falls back to the whole face.

    subset-window-font.py FONT_FILE FACE_INDEX FAMILY OUT_FILE TEXT_FILE...
"""
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

# What the window may show besides its own texts: typed digits and letters, the password bullets.
EXTRA = "".join(chr(code) for code in range(0x20, 0x7F)) + "\u25cf\u2022\u2026\u00b7"


def main(font_file, index, family, out_file, *text_files):
    characters = set(EXTRA)
    for path in text_files:
        with open(path, encoding="utf-8") as text:
            characters.update(character for character in text.read() if ord(character) >= 0x80)
    options = subset.Options()
    options.layout_features = ["*"]
    options.layout_scripts = ["*"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    options.hinting = True
    options.legacy_kern = True
    font = TTFont(font_file, fontNumber=int(index), lazy=False)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[ord(character) for character in characters])
    subsetter.subset(font)
    names = font["name"]
    style = names.getDebugName(2) or "Regular"
    for record in list(names.names):
        if record.nameID in (1, 16):
            record.string = family
        elif record.nameID in (4,):
            record.string = f"{family} {style}" if style != "Regular" else family
        elif record.nameID in (6,):
            record.string = f"{family}-{style}".replace(" ", "")
        elif record.nameID in (3,):
            record.string = f"{family} {style} subset"
    font.save(out_file)


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
