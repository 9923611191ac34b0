"""The presentational HTML attributes of mail and older pages (bgcolor, width, height, align, valign, background on
tables and cells, center around a table, color, face and size on font, align on blocks) style their elements as
in headless Chromium's print: coloured boxes within 2 px in pdftoppm's 96 dpi image, words within 1.5 pt
(pdftotext -bbox). Author CSS still wins over an attribute, and an attribute's value adds no declaration of its
own."""

import pytest

from test_floats_text import assert_words_match, word_boxes
from test_render_compare import COLOURS, colour_boxes, render_chromium, render_ours, require

CSS = ("@page { size: 480px 360px; margin: 24px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 16px; "
       "line-height: 20px }")

RED, GREEN, BLUE, YELLOW, MAGENTA, CYAN = "#ff0000", "#00a000", "#0000ff", "#e6c800", "#c800c8", "#00bebe"

BOX_CASES = {
    "a centred table of fixed width, its cells coloured":
        f"<table width='300' align='center' cellspacing='0' cellpadding='0'><tr><td bgcolor='{RED}' width='100' "
        f"height='40'></td><td bgcolor='{BLUE}'></td></tr></table>",
    "a table centred by the cell around it, as mail nests them":
        f"<table width='100%' cellspacing='0' cellpadding='0' bgcolor='{YELLOW}'><tr><td align='center' "
        f"style='padding: 10px 0'><table width='200' cellspacing='0' cellpadding='0'><tr><td bgcolor='{GREEN}' "
        f"height='30'></td></tr></table></td></tr></table>",
    "a table inside center, and one after it aligned right":
        f"<center><table width='150' cellspacing='0' cellpadding='0' bgcolor='{MAGENTA}'><tr><td height='20'>"
        f"</td></tr></table></center><table width='120' align='right' cellspacing='0' cellpadding='0'><tr>"
        f"<td bgcolor='{CYAN}' height='25'></td></tr></table>",
    "colours written without # and widths as shares":
        f"<table width='400' cellspacing='0' cellpadding='0'><tr><td width='25%' bgcolor='{RED[1:]}' "
        f"height='50'></td><td width='75%' bgcolor='{GREEN[1:]}'></td></tr></table>",
    "author CSS wins over the attributes":
        f"<style>.w {{ width: 100px }} .c {{ background: {BLUE} }}</style><table class='w' width='300' "
        f"cellspacing='0' cellpadding='0'><tr><td class='c' bgcolor='{RED}' height='20'></td></tr></table>",
}


@pytest.mark.parametrize("name", list(BOX_CASES))
def test_attribute_boxes_stand_where_chromium_puts_them(qw, tmp_path, name):
    require("chromium", "pdftoppm", "qpdf")
    body = BOX_CASES[name]
    css = CSS
    if body.startswith("<style>"):
        style, body = body[7:].split("</style>", 1)
        css += " " + style
    mine = colour_boxes(render_ours(qw, f"<html><body>{body}</body></html>", css, tmp_path / "ours.pdf"), COLOURS,
                        tmp_path, "ours")
    reference = colour_boxes(render_chromium(body, css, tmp_path / "chromium.pdf"), COLOURS, tmp_path, "chromium")
    assert reference, "nothing coloured in Chromium's print"
    assert sorted(mine) == sorted(reference), (mine, reference)
    for key, edges in reference.items():
        assert max(abs(a - b) for a, b in zip(mine[key], edges)) <= 2, (key, mine[key], edges)


TEXT_CASES = {
    "font sizes, steps and faces": "<p><font size='5'>alpha</font> <font size='-1'>brave</font> "
                                   "<font size='+2' face='No Such Face, DejaVu Sans'>candle</font> "
                                   "<font size='1'>dozen</font> <font size='7'>eagle</font></p>",
    "aligned blocks and cells": "<p align='center'>fable glimmer</p><div align='right'>harbour</div>"
                                "<table width='100%'><tr><td align='right'>island</td><td align='center' "
                                "valign='bottom' height='60'>jolly</td><td valign='top'>kettle<br>lemon"
                                "<br>meadow</td></tr></table>",
    "a cell that keeps its line": "<table width='120'><tr><td nowrap>nimble orbit pepper quiet</td></tr></table>",
    # A value that tries to close the declaration and add one of its own is not a colour: nothing is painted.
    "values that are not what they say": "<table width='200' bgcolor='red; display: none'><tr>"
                                         "<td>river sable</td></tr></table><p><font face='x\"; font-size: 60px, "
                                         "DejaVu Sans'>timber</font></p>",
}


@pytest.mark.parametrize("name", list(TEXT_CASES))
def test_attribute_text_stands_where_chromium_puts_it(qw, tmp_path, name):
    require("chromium", "qpdf", "pdftotext")
    body = TEXT_CASES[name]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    theirs = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    assert_words_match(word_boxes(ours), word_boxes(theirs))
