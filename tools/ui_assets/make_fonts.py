#!/usr/bin/python3
"""Turns the web fonts of the npm packages into the font files the pages load.

Exo 2: the Latin variable subset (weight axis 100-900) is unpacked from WOFF2 to TrueType,
table data unchanged.

Font Awesome Free Solid: unpacked from WOFF2 to OpenType (CFF). The pages also draw icons
from their names written in capitals ("PRINT", "CIRCLE-EXCLAMATION"), so a 'liga' feature is
added that maps every icon name of the free solid style, in capitals, to its icon, and the
hyphen is mapped to the minus glyph so that names with hyphens form one run; the lower-case
letters are unmapped, so that names written in lower case stay letters. Since that is a
modified version, the font's own names no longer carry the reserved name of the original
(its licence, copied beside the file, requires that).

usage: make_fonts.py <exo2 latin woff2> <fa-solid woff2> <icon-families.json> <out ttf> <out otf>
"""
import json
import re
import sys
import tempfile
import os

from fontTools.ttLib import TTFont
from fontTools.feaLib.builder import addOpenTypeFeaturesFromString


def unpack_exo2(src, dst):
    font = TTFont(src, recalcTimestamp=False)
    font.flavor = None
    font.save(dst)


def rename_glyphs(font):
    """The web font's CFF charset carries no glyph names; give each glyph a stable name."""
    with tempfile.TemporaryDirectory() as tmp:
        xml = os.path.join(tmp, "font.ttx")
        font.saveXML(xml)
        with open(xml, encoding="utf-8") as f:
            text = f.read()
        text = re.sub(r"\.notdef#(\d+)", r"icon\1", text)
        with open(xml, "w", encoding="utf-8") as f:
            f.write(text)
        out = TTFont(recalcTimestamp=False)
        out.importXML(xml)
        path = os.path.join(tmp, "font.otf")
        out.save(path)
        return TTFont(path, recalcTimestamp=False)


def build_icon_font(src, families_json, dst):
    font = TTFont(src, recalcTimestamp=False)
    font.flavor = None
    font = rename_glyphs(font)
    font.recalcTimestamp = False

    cmap = font.getBestCmap()
    minus = cmap[0xF068]
    for table in font["cmap"].tables:
        if table.isUnicode():
            table.cmap[0x2D] = minus
            # Lower-case letters share the glyphs of the capitals; unmapped, they fall back to
            # a text font, so that only names in capitals become icons.
            for cp in range(0x61, 0x7B):
                table.cmap.pop(cp, None)
    cmap = font.getBestCmap()

    families = json.load(open(families_json, encoding="utf-8"))
    ligatures = {}
    for name, icon in families.items():
        styles = icon.get("familyStylesByLicense", {}).get("free", [])
        if not any(s.get("family") == "classic" and s.get("style") == "solid" for s in styles):
            continue
        glyph = cmap.get(int(icon["unicode"], 16))
        if glyph is None:
            continue
        names = [name] + list(icon.get("aliases", {}).get("names", []))
        for n in names:
            if len(n) < 2:
                continue
            seq = []
            for ch in n.upper():
                g = cmap.get(ord(ch))
                if g is None:
                    seq = None
                    break
                seq.append(g)
            if seq:
                ligatures.setdefault(tuple(seq), glyph)

    # Longest names first, so that TRIANGLE-EXCLAMATION wins over TRIANGLE.
    rules = sorted(ligatures.items(), key=lambda kv: -len(kv[0]))
    lines = ["languagesystem DFLT dflt;", "languagesystem latn dflt;", "feature liga {"]
    for seq, glyph in rules:
        lines.append("  sub %s by %s;" % (" ".join(seq), glyph))
    lines.append("} liga;")
    addOpenTypeFeaturesFromString(font, "\n".join(lines))

    # Names of the modified version.
    family = "Mirelva Icons Solid"
    ps = "MirelvaIcons-Solid"
    for rec in font["name"].names:
        if rec.nameID == 1 or rec.nameID == 4 or rec.nameID == 16:
            rec.string = family
        elif rec.nameID == 3:
            rec.string = family + "-7.0.0"
        elif rec.nameID == 6:
            rec.string = ps
        elif rec.nameID == 5:
            rec.string = "Version 7.0.0 (derived from Font Awesome Free 7.0.0 Solid; icon-name ligatures added)"
    cff = font["CFF "].cff
    cff.fontNames = [ps]
    top = cff.topDictIndex[0]
    for attr in ("FullName", "FamilyName"):
        if hasattr(top, attr):
            setattr(top, attr, family)
    font.save(dst)
    print("icon font: %d glyphs, %d ligatures" % (len(font.getGlyphOrder()), len(rules)))


if __name__ == "__main__":
    exo, fa, families, out_ttf, out_otf = sys.argv[1:6]
    unpack_exo2(exo, out_ttf)
    build_icon_font(fa, families, out_otf)
