"""The shaper against hb-shape, glyph for glyph (ids, clusters, advances and offsets).

- The fault table: one row per shaping fault found by the conformance review (Devanagari syllables, mark advances
  in a monospace font, a script without a default language system, composition exclusions, a soft hyphen between
  a kerning pair) and their controls.
- The checked-in corpus (tests/fixtures/shaping/corpus.tsv): Latin, Greek, Cyrillic, Arabic, Hebrew, Devanagari,
  combining marks and emoji in DejaVu, Liberation and Lohit Devanagari; every row agrees with hb-shape.
- Random Devanagari syllables (seeded), broken clusters included, agree with hb-shape.
"""

import random

import pytest

from shaping_compare import corpus_rows, hb_shape, our_shape, require_font

LOHIT, MONO, SERIF, SANS = ("Lohit-Devanagari.ttf", "DejaVuSansMono.ttf", "LiberationSerif-Regular.ttf",
                            "LiberationSans-Regular.ttf")

# (what the row shows, font, text)
FAULT_ROWS = [
    ("deva: pre-base matra after the first syllable", LOHIT, "दुनिया"),
    ("deva: pre-base matra in a conjunct syllable", LOHIT, "क्षत्रिय"),
    ("deva: mid-word reph", LOHIT, "अर्थ"),
    ("deva: mid-word reph before a consonant", LOHIT, "कर्म"),
    ("deva: reph with an above matra and anusvara", LOHIT, "धर्मेंद्र"),
    ("deva: lone matra gets a dotted circle", LOHIT, "ि"),
    ("deva: matra after a finished syllable", LOHIT, "कि ि"),
    ("deva: explicit virama at the end", LOHIT, "विद्वान्"),
    ("deva: control, one syllable", LOHIT, "नमस्ते"),
    ("mono: combining marks have no advance", MONO, "a\u0300\u0301\u0302b"),
    ("mono: control, no marks", MONO, "abc"),
    ("cyrl without default language system: no Serbian locl", SERIF, "бабушка где"),
    ("cyrl: control in a font with a default", "DejaVuSans.ttf", "бабушка где"),
    ("hebr: pointed letters stay decomposed", "DejaVuSans.ttf", "שָׁלוֹם כּ"),
    ("hebr: pointed Bible text", "DejaVuSans.ttf", "בְּרֵאשִׁית בָּרָא"),
    ("soft hyphen between a kerning pair", SANS, "A\u00adV"),
    ("control: the kerning pair alone", SANS, "AV"),
    ("soft hyphen after a letter", "DejaVuSans.ttf", "A\u00adB"),
]


@pytest.mark.parametrize("font,text", [r[1:] for r in FAULT_ROWS], ids=[r[0] for r in FAULT_ROWS])
def test_fault_rows_agree_with_hb_shape(probe, font, text):
    path = require_font(font)
    assert our_shape(probe, path, text) == hb_shape(path, text)


def test_fault_rows_show_their_faults(probe):
    # The rows above would pass vacuously if the fonts did nothing; these are the effects that were wrong.
    lohit, mono, sans = require_font(LOHIT), require_font(MONO), require_font(SANS)
    dotted_circle = our_shape(probe, lohit, "\u25cc")[0][0]
    assert [g[0] for g in our_shape(probe, lohit, "ि")] == [our_shape(probe, lohit, "ि")[0][0], dotted_circle]
    duniya = our_shape(probe, lohit, "दुनिया")
    assert duniya[2][1] == duniya[3][1] == len("दु".encode())  # the matra sits in न's cluster, before न
    marks = our_shape(probe, mono, "a\u0300\u0301\u0302b")
    assert [g[2] for g in marks[1:3]] == [0, 0] and marks[0][2] == marks[3][2]
    kerned = our_shape(probe, sans, "AV")[0][2]
    assert kerned < our_shape(probe, sans, "A")[0][2]  # the pair kerns in this font
    assert our_shape(probe, sans, "A\u00adV")[0][2] == kerned  # and the soft hyphen does not stop it
    hebrew = our_shape(probe, require_font("DejaVuSans.ttf"), "שָׁ")
    assert len(hebrew) == 3  # shin, shin dot and qamats: no presentation form U+FB2F


def test_corpus_agrees_with_hb_shape_per_script(probe):
    rows = corpus_rows()
    scripts = {}
    failures = []
    for script, font, text in rows:
        path = require_font(font)
        same = our_shape(probe, path, text) == hb_shape(path, text)
        agreed, total = scripts.get(script, (0, 0))
        scripts[script] = (agreed + same, total + 1)
        if not same:
            failures.append(f"{script} {font}: {text}")
    assert set(scripts) == {"latin", "greek", "cyrillic", "arabic", "hebrew", "devanagari", "marks", "emoji"}
    assert not failures, "\n".join(failures)


def random_devanagari(rng, length):
    consonants = [chr(c) for c in range(0x0915, 0x093A)]
    matras = [chr(c) for c in range(0x093E, 0x094D)]
    others = ["\u094d", "\u093c", "\u0902", "\u0901", "\u0903", "\u200d", "\u200c", " ", "अ", "इ", "र्", "ॐ", "१",
              "\u0951", "\u093d", "\u0964", "A"]
    pools = [consonants, consonants, consonants, matras, others]
    return "".join(rng.choice(rng.choice(pools)) for _ in range(length))


def test_random_devanagari_agrees_with_hb_shape(probe):
    path = require_font(LOHIT)
    rng = random.Random(20261217)
    failures = []
    for _ in range(150):
        text = random_devanagari(rng, rng.randint(1, 8))
        if our_shape(probe, path, text) != hb_shape(path, text):
            failures.append(ascii(text))
    assert failures == []
