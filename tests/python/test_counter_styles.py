"""Counter texts of the predefined counter styles, judged by headless Chromium.

For each style, the values 1 to 200 are written with counter() in Chromium's print (one ::before per value,
read back with pdftotext) and by qw-probe counter-text; the texts agree except where our styles deliberately
differ (listed below with the reason). The definitions' own examples and the range fallbacks are checked by
the C++ units (tests/story/counters_test.cpp).
"""

import subprocess

import pytest

from conftest import require_tool
from reference_render import chromium_pdf

STYLES = ["decimal", "decimal-leading-zero", "lower-roman", "upper-roman", "lower-alpha", "upper-alpha",
          "lower-greek", "armenian", "upper-armenian", "lower-armenian", "georgian", "hebrew", "japanese-informal",
          "japanese-formal", "korean-hangul-formal", "korean-hanja-informal", "korean-hanja-formal", "hiragana",
          "katakana", "hiragana-iroha", "katakana-iroha", "ethiopic-numeric", "cjk-decimal", "cjk-earthly-branch",
          "cjk-heavenly-stem", "simp-chinese-informal", "simp-chinese-formal", "trad-chinese-informal",
          "trad-chinese-formal", "arabic-indic", "bengali", "devanagari", "thai", "tamil", "persian"]
VALUES = range(1, 201)

# Values where our text differs on purpose, by style: the earthly branches past 12 and the heavenly stems past
# 10 are written in plain decimal where Chromium falls back to CJK decimal digits.
DELIBERATE = {"cjk-earthly-branch": range(13, 201), "cjk-heavenly-stem": range(11, 201)}
# Chromium's PDF does not map the glyph of U+1369 (Ethiopic one) back to text: pdftotext reads it as a space. The
# document carries a literal one to prove it, and the comparison then drops that character from our texts too.
ETHIOPIC_ONE = "\u1369"
BIDI_CONTROLS = set("\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069")


def chromium_counter_texts(tmp_path):
    """{style: [text of 1, text of 2, ...]} as Chromium prints counter(n, style)."""
    # One value per line, so right-to-left texts are not reordered across their neighbours.
    rows = []
    for style in STYLES:
        spans = "".join(f'<i style="counter-reset:n {v}"></i>' for v in VALUES)
        rows.append(f'<p class="s" style="--s:{style}">{style}: {spans}</p>')
    css = "".join(f'p[style*="--s:{s}"] i::before {{ content: "@" counter(n, {s}) "@" }}' for s in STYLES)
    css += "i { display: block }"
    html = (f"<!doctype html><meta charset=utf-8><style>@page {{ size: 2000px 20000px; margin: 0 }} "
            f"body {{ margin: 0; font: 8px sans-serif }} p {{ margin: 0 }} i {{ font-style: normal }} {css}"
            f"</style>{''.join(rows)}<p>literal: @A{ETHIOPIC_ONE}B@</p>")
    source = tmp_path / "counters.html"
    source.write_text(html, encoding="utf-8")
    pdf = tmp_path / "counters.pdf"
    chromium_pdf(source, pdf)
    text = subprocess.run(["pdftotext", "-raw", str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    text = "".join(c for c in text if c not in BIDI_CONTROLS)
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    out = {}
    for style in STYLES:
        at = lines.index(f"{style}:")
        out[style] = [line.strip("@").replace(" ", "") for line in lines[at + 1:at + 1 + len(VALUES)]]
    out["literal"] = next(line for line in lines if line.startswith("literal:")).split("@")[1].replace(" ", "")
    return out


def test_counter_texts_agree_with_chromium(probe, tmp_path):
    require_tool("chromium")
    require_tool("pdftotext")
    theirs = chromium_counter_texts(tmp_path)
    lost = "" if theirs["literal"] == f"A{ETHIOPIC_ONE}B" else ETHIOPIC_ONE
    assert theirs["literal"] in (f"A{ETHIOPIC_ONE}B", "AB")
    mismatches = []
    for style in STYLES:
        ours = probe("counter-text", style, VALUES.start, VALUES.stop - 1).stdout.decode().split("\n")[:-1]
        if lost:
            ours = [text.replace(lost, "") for text in ours]
        for value, a, b in zip(VALUES, ours, theirs[style]):
            if a != b and value not in DELIBERATE.get(style, ()):
                mismatches.append(f"{style} {value}: ours {a!r}, Chromium {b!r}")
    assert not mismatches, "\n".join(mismatches[:40])
