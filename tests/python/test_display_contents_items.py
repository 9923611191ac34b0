"""The children of a `display: contents` element inside a flex or grid container are the container's items,
judged against headless Chromium's print of the same HTML: every word stands where Chromium puts it
(pdftotext -bbox, within 2 px).

- A card grid whose cards sit in a wrapper `div` (a template's loop, a component's root): the whitespace between
  the cards takes no cell, so the cards fill the grid row by row.
- A flex row of links inside a `display: contents` list, and a card placed with `grid-column` inside the wrapper
  (placement and alignment come from the card's own style), and the wrapper's ::before as an item of its own.
"""

import re

import pytest

from test_inline_boxes import assert_words_match_chromium

CSS = ("@page { size: 640px 480px; margin: 30px } body { margin: 0; font-family: 'DejaVu Sans'; font-size: 14px; "
       "line-height: 20px } .card { border: 1px solid #999; padding: 8px } .card p { margin: 0 }")

CARDS = "".join(f"\n  <div class='card'><b>Card{i}</b><p>word{i} text{i}</p></div>" for i in range(1, 6))

CASES = {
    "grid of cards in a wrapper": (
        "<style>.cards { display: grid; grid-template-columns: repeat(3, 1fr); gap: 12px }"
        " .wrap { display: contents }</style>"
        f"<div class='cards'>\n <div class='wrap'>{CARDS}\n </div>\n</div>"),
    "auto-fill grid, wrapper between two cards": (
        "<style>.cards { display: grid; grid-template-columns: repeat(auto-fill, minmax(150px, 1fr)); gap: 10px }"
        " .wrap { display: contents }</style>"
        "<div class='cards'>\n <div class='card'>First0 card</div>\n"
        f" <div class='wrap'>{CARDS}\n </div>\n <div class='card'>Last9 card</div>\n</div>"),
    "placed card inside the wrapper": (
        "<style>.cards { display: grid; grid-template-columns: 1fr 1fr 1fr; gap: 12px }"
        " .wrap { display: contents } .wide { grid-column: 2 / 4; text-align: right }</style>"
        "<div class='cards'>\n <div class='wrap'>\n  <div class='card'>Alpha1 one</div>\n"
        "  <div class='card wide'>Beta2 wide</div>\n  <div class='card'>Gamma3 three</div>\n </div>\n</div>"),
    "flex row of links in a contents list": (
        "<style>nav { display: flex; gap: 24px; justify-content: space-between } ul { display: contents }"
        " li { display: block } ul::before { content: 'Menu:'; font-weight: bold }</style>"
        "<nav>\n <span>Brand0</span>\n <ul>\n  <li><a>Home1</a></li>\n  <li><a>Docs2</a></li>\n"
        "  <li><a>Blog3</a></li>\n </ul>\n <span>Login4</span>\n</nav>"),
}


@pytest.mark.parametrize("body", CASES.values(), ids=CASES.keys())
def test_contents_children_are_the_containers_items(qw, tmp_path, body):
    style, body = re.match(r"<style>(.*?)</style>(.*)", body, re.S).groups()
    assert_words_match_chromium(qw, tmp_path, body, CSS + style)
