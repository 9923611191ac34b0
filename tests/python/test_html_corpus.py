"""Hostile inputs: every HTML corpus file parses, every XML corpus file parses or fails with a message, and the
HTML trees stay within the depth bound."""

from pathlib import Path

import pytest

CORPUS = Path(__file__).resolve().parents[1] / "corpus"


@pytest.mark.parametrize("path", sorted((CORPUS / "html").iterdir()), ids=lambda p: p.name)
def test_html_corpus(probe, path):
    out = probe("html-stats", path).stdout.decode().split()
    stats = dict(zip(out[::2], map(int, out[1::2])))
    assert stats["depth"] <= 513
    assert stats["nodes"] <= 4 + 2 * path.stat().st_size + 4096
    probe("html-tree", path)


@pytest.mark.parametrize("path", sorted((CORPUS / "xml").iterdir()), ids=lambda p: p.name)
def test_xml_corpus(probe, path):
    done = probe("xml-tree", path, check=False)
    if done.returncode != 0:
        assert b" at byte " in done.stderr
