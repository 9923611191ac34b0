#!/usr/bin/env python3
"""Writes tests/fixtures/font/cjk-cff-squares.otf: a tiny CFF-flavoured OpenType face ("QW CJK Squares", 1000 units
per em) whose only characters are U+4E2D, U+6587 and U+3042, each a filled square 1000 units wide, and the letter
A, 600 wide. The glyph-run tests of CJK fallback text need a CFF face that covers CJK characters."""
import sys
from pathlib import Path

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen


def square(width, left, bottom, right, top):
    pen = T2CharStringPen(width, None)
    pen.moveTo((left, bottom))
    pen.lineTo((right, bottom))
    pen.lineTo((right, top))
    pen.lineTo((left, top))
    pen.closePath()
    return pen.getCharString()


def main(out):
    order = [".notdef", "uni4E2D", "uni6587", "uni3042", "A"]
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x4E2D: "uni4E2D", 0x6587: "uni6587", 0x3042: "uni3042", 0x41: "A"})
    strings = {".notdef": square(500, 50, 0, 450, 700), "uni4E2D": square(1000, 100, -100, 900, 800),
               "uni6587": square(1000, 50, -50, 950, 750), "uni3042": square(1000, 150, 0, 850, 700),
               "A": square(600, 50, 0, 550, 700)}
    fb.setupCFF("QWCJKSquares", {"FullName": "QW CJK Squares"}, strings, {})
    fb.setupHorizontalMetrics({"uni4E2D": (1000, 100), "uni6587": (1000, 50), "uni3042": (1000, 150),
                               "A": (600, 50), ".notdef": (500, 50)})
    fb.setupHorizontalHeader(ascent=880, descent=-120)
    fb.setupNameTable({"familyName": "QW CJK Squares", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=880, sTypoDescender=-120, usWinAscent=880, usWinDescent=120, usWeightClass=400)
    fb.setupPost()
    fb.save(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else str(Path(__file__).resolve().parents[1] / "tests/fixtures/font/cjk-cff-squares.otf"))
