"""Line layout against hb-shape: with kerning and ligatures off, every line's width is the sum of hb-shape's
advances for its text, scaled to the size as the font code does, and the breaks are those of a greedy filler
over those widths."""

import json
import subprocess
from pathlib import Path

import pytest

from conftest import require_tool

FONT = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
SIZE = 12000  # thousandths of a point
SHY = "\u00ad"

# (text, available width in thousandths)
TEXTS = [
    ("The quick brown fox jumps over the lazy dog and keeps running far away", 100000),
    ("spaces   and\ttabs collapse\t\tbetween   words of this line", 90000),
    ("a well-known long-winded self-contained state-of-the-art example", 80000),
    ("hyphen-ated-words-that-are-much-too-long-for-one-line", 60000),
    ("syl\u00adla\u00adble hy\u00adphen\u00adation su\u00adper\u00adcal\u00adi\u00adfrag\u00adil\u00adis\u00adtic", 50000),
    ("The trip was 10\u00a0km and 20\u202fkg and 30\u2007m long in total", 70000),
    ("Pneumonoultramicroscopicsilicovolcanoconiosis is long", 60000),
    ("short", 200000),
    ("", 50000),
]


def advances(font, text):
    """hb-shape's advance total of the text in font units, and the font's units per em."""
    if not text:
        return 0
    out = subprocess.run([require_tool("hb-shape"), "--output-format=json", "--no-glyph-names",
                          "--features=-kern,-liga", str(font), text], capture_output=True, check=True,
                         text=True).stdout
    return sum(g["ax"] for g in json.loads(out))


def units_per_em(probe, font):
    for line in probe("font-info", font).stdout.decode().splitlines():
        key, _, value = line.partition(" ")
        if key == "units_per_em":
            return int(value)
    raise AssertionError("font-info names no units_per_em")


def scaled(total, upem):
    """Font units at SIZE in thousandths of a point, rounded half away from zero."""
    return (SIZE * total + upem // 2) // upem if total > 0 else 0


def hyphen_pieces(word):
    pieces, start = [], 0
    for i, c in enumerate(word):
        if c == "-":
            pieces.append(word[start:i + 1])
            start = i + 1
    if start < len(word):
        pieces.append(word[start:])
    return pieces


def greedy_lines(text, width, w):
    """The word filler: collapsed white space, hyphen fill at a line end, soft-hyphen and hyphen splits of a
    word wider than a line, and an unsplittable word alone on its overflowing line."""
    space = w(" ")
    lines = []

    def pieces_fit(pieces, suffix):
        out, s = [], 0
        while s < len(pieces):
            best, k = None, s
            while k < len(pieces):
                cand = "".join(pieces[s:k + 1]) + (suffix if k + 1 < len(pieces) else "")
                if w(cand) <= width:
                    best, k = cand, k + 1
                    continue
                if k != s:
                    break
                if k + 1 == len(pieces) and out:
                    best, k = cand, k + 1
                    break
                return None
            out.append(best)
            s = k
        return out or None

    def place(word, full):
        if w(word) <= width:
            return word
        pieces = pieces_fit(word.split(SHY), "-") if full and SHY in word else None
        if pieces is None and len(hyphen_pieces(word)) >= 2:
            split = pieces_fit(hyphen_pieces(word), "")
            pieces = split if split and len(split) >= 2 else None
        if pieces is None:
            lines.append(word)
            return ""
        lines.extend(pieces[:-1])
        return pieces[-1]

    cur = ""
    for word in text.replace("\t", " ").split(" "):
        if not word:
            continue
        if not cur:
            cur = place(word, True)
            continue
        if w(cur) + space + w(word) <= width:
            cur += " " + word
            continue
        room = width - (w(cur) + space)
        pieces = hyphen_pieces(word)
        if room > 0 and len(pieces) >= 2:
            taken = 0
            for k in range(len(pieces) - 1):
                if w("".join(pieces[:k + 1])) > room:
                    break
                taken = k + 1
            if taken:
                lines.append(cur + " " + "".join(pieces[:taken]))
                rest = "".join(pieces[taken:])
                cur = rest if w(rest) <= width else place(rest, False)
                continue
        lines.append(cur)
        cur = place(word, True)
    if cur:
        lines.append(cur)
    return lines or [""]


@pytest.mark.parametrize("text,width", TEXTS)
def test_lines_match_hb_shape_and_greedy_breaks(probe, text, width):
    if not FONT.exists():
        pytest.skip("fonts-dejavu-core is not installed")
    upem = units_per_em(probe, FONT)
    cache = {}

    def w(piece):
        piece = piece.replace(SHY, "")
        if piece not in cache:
            cache[piece] = scaled(advances(FONT, piece), upem)
        return cache[piece]

    out = probe("text-lines", FONT, SIZE, width, text, "--no-kern", "--no-liga").stdout.decode("utf-8")
    got = []
    for line in out.split("\n")[:-1]:
        line_width, extent, line_text = line.split(" ", 2)
        assert int(line_width) == w(line_text), line_text
        assert int(extent) == int(line_width), line_text
        got.append(line_text)
    assert got == greedy_lines(text, width, w)


def test_no_break_spaces_stay_inside_their_word(probe):
    if not FONT.exists():
        pytest.skip("fonts-dejavu-core is not installed")
    out = probe("text-lines", FONT, SIZE, 1000, "10\u00a0km 20\u202fkg 30\u2007m", "--no-kern",
                "--no-liga").stdout.decode("utf-8")
    assert [line.split(" ", 2)[2] for line in out.split("\n")[:-1]] == ["10\u00a0km", "20\u202fkg", "30\u2007m"]
