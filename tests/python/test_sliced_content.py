"""Content taller than a page that cannot be cut at its own boundaries, judged by outside tools.

- A table row taller than a page (one cell, and two cells side by side) and an inline-block taller than a page are
  sliced across the pages they cross. Every line of their text is printed once: pdftotext finds each paragraph
  exactly as often as in Chromium's print of the same document (once), the page count is at most one more than
  the larger of Chromium's and WeasyPrint's, and qpdf --check is clean. Tagged, each paragraph is once in the
  structure tree's text as well.
- Lines overflowing a box of fixed height (overflow visible) are carried on to the next pages like the rest.
- Content that nothing can slice (a fixed-position box taller than the page) is still drawn past the page's end,
  and one "jit.known_loss" record names the element and the page, so a caller can tell; content clipped by
  overflow: hidden is no loss, nor is content that was sliced.
- A row of 10,000 paragraphs stays within a memory and CPU bound (bench/tall_row_compare.py has its figures).
"""

import json
import os
import random
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from engine_options import new_engine
from test_render_compare import (DEJAVU, FONT_FILES, document, page_count, page_texts, render_chromium, render_ours,
                                 render_weasyprint, require)

WORDS = ("the quick brown fox jumps over lazy dog paper ink margin page column line word letter book chapter render "
         "engine layout glyph font kerning break flow box frame river harbour mountain valley winter").split()
CSS = "body { font-family: 'DejaVu Sans'; font-size: 12px }"


def paragraphs(first, count, seed):
    rnd = random.Random(seed)
    return "".join(f"<p>para{i} " + " ".join(rnd.choice(WORDS) for _ in range(40)) + ".</p>"
                   for i in range(first, first + count))


CASES = {
    "table row, one cell": (f"<table><tr><td>{paragraphs(0, 40, 1)}</td></tr></table>", 40),
    "table row, two cells side by side": (
        f"<table><tr><td>{paragraphs(0, 40, 2)}</td><td>{paragraphs(40, 40, 3)}</td></tr></table>", 80),
    "inline-block": (f"<div style='display: inline-block'>{paragraphs(0, 40, 4)}</div>", 40),
    # Once drawn past the page's end and reported as lost.
    "lines overflowing a box of fixed height": (
        f"<p>Body text.</p><div id='panel' style='break-before: page; height: 300px'>{paragraphs(0, 40, 6)}</div>",
        40),
}


def counts(path, total):
    text = " ".join(page_texts(path))
    return [len(re.findall(rf"\bpara{i}\b", text)) for i in range(total)]


@pytest.mark.parametrize("label", list(CASES))
def test_tall_content_prints_every_line_once_like_chromium(qw, tmp_path, label):
    require("chromium", "pdftotext", "qpdf", "pdfinfo")
    body, total = CASES[label]
    ours = render_ours(qw, f"<html><body>{body}</body></html>", CSS, tmp_path / "ours.pdf")
    chromium = render_chromium(body, CSS, tmp_path / "chromium.pdf")
    # Chromium prints every paragraph; where it slices a monolithic inline-block, the line lying across the cut
    # shows on both pages. Each of ours shows once.
    assert all(n >= 1 for n in counts(chromium, total))
    assert counts(ours, total) == [1] * total
    pages = page_count(ours)
    assert pages >= 2, "the content is taller than one page"
    reference = page_count(chromium)
    if shutil.which("weasyprint"):
        reference = max(reference, page_count(render_weasyprint(body, CSS, tmp_path / "weasyprint.pdf")))
    assert pages <= reference + 1, (pages, reference)


def render_tagged(qw, body, path):
    engine = new_engine(qw, pdf_profile="tagged", document_lang="en")
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name in FONT_FILES:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / name), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (f"<html><body>{body}</body></html>", CSS,
                                                                         None))))
    check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert check.returncode == 0 and "WARNING" not in check.stdout, check.stdout + check.stderr
    return path


def test_tall_row_tagged_once_in_the_structure_tree(qw, tmp_path):
    """Each slice tags the lines it shows with marked-content ids of its own page: the structure tree's text holds
    every paragraph once, and qpdf --check is clean."""
    require("pdftotext", "qpdf", "pdfinfo")
    body, total = CASES["table row, two cells side by side"]
    path = render_tagged(qw, body, tmp_path / "tagged.pdf")
    assert counts(path, total) == [1] * total
    tree = subprocess.run(["pdfinfo", "-struct-text", str(path)], capture_output=True, text=True, check=True).stdout
    # pdfinfo prints each element's text under it, a cell's as well as its paragraphs': the paragraphs' count.
    lines = tree.splitlines()
    text = " ".join(lines[k + 1] for k in range(len(lines) - 1) if lines[k].strip().startswith("P "))
    assert [len(re.findall(rf"\bpara{i}\b", text)) for i in range(total)] == [1] * total
    assert {"Table", "TR", "TD", "P"} <= set(re.findall(r"^\s*(\w+)", tree, re.M))


def structure_elements(path):
    """Every structure element under /StructTreeRoot, in tree order, as a dict of its role, its marked content as
    (page number, mcid, whether in a form) and the indexes of its children in the list, after checking that the
    parent tree leads each marked-content id back to the element that claims it."""
    pikepdf = pytest.importorskip("pikepdf")
    pdf = pikepdf.open(path)
    pages = {page.obj.objgen: number for number, page in enumerate(pdf.pages)}
    nums = pdf.Root.StructTreeRoot.ParentTree.Nums
    parent_tree = {int(nums[k]): nums[k + 1] for k in range(0, len(nums), 2)}
    elements = []

    def walk(element):
        record = {"role": str(element.S)[1:], "content": [], "children": []}
        index = len(elements)
        elements.append(record)
        kids = element.get("/K")
        kids = [] if kids is None else list(kids) if isinstance(kids, pikepdf.Array) else [kids]
        for kid in kids:
            if isinstance(kid, int):
                page, mcid, stream = element.Pg, int(kid), None
            elif kid.get("/Type") == "/MCR":
                page, mcid, stream = kid.Pg, int(kid.MCID), kid.get("/Stm")
            else:
                record["children"].append(walk(kid))
                continue
            owner = page if stream is None else stream
            assert parent_tree[int(owner.StructParents)][mcid].objgen == element.objgen, (record["role"], mcid)
            record["content"].append((pages[page.objgen], mcid, stream is not None))
        return index

    for top in pdf.Root.StructTreeRoot.K[0].K:
        walk(top)
    return elements


def pages_of(elements, index):
    """The pages the element's marked content and its descendants' lie on."""
    e = elements[index]
    return {page for page, _, _ in e["content"]}.union(*(pages_of(elements, c) for c in e["children"]))


# Sliced content as one structure: one TD per cell for the whole row and one P per paragraph, each with the
# marked content of every page it shows on (those on later pages as references naming their page), and no element
# without content. Before, every slice made a TD per cell and a P per paragraph it showed, and the shared drawing
# an empty P for every paragraph.
@pytest.mark.parametrize("label,cells", [("table row, two cells side by side", 2), ("inline-block", 0)])
def test_sliced_content_is_one_element_per_cell_and_paragraph(qw, tmp_path, label, cells):
    require("qpdf", "pdfinfo", "pdftotext")
    body, total = CASES[label]
    path = render_tagged(qw, body, tmp_path / "tagged.pdf")
    assert page_count(path) >= 3
    elements = structure_elements(path)
    paragraphs = [e for e in elements if e["role"] == "P"]
    cell_indexes = [i for i, e in enumerate(elements) if e["role"] == "TD"]
    assert (len(cell_indexes), len(paragraphs)) == (cells, total)
    # Every P marks text drawn on a page, none marks the shared drawing's empty copy of it.
    assert all(e["content"] and not any(in_form for _, _, in_form in e["content"]) for e in paragraphs)
    assert [e["role"] for e in elements if not e["content"] and not e["children"]] == [], "no empty element"
    # A paragraph cut between two pages is one P with content on both.
    assert any(len({page for page, _, _ in e["content"]}) == 2 for e in paragraphs)
    assert all(len(pages_of(elements, i)) >= 3 for i in cell_indexes), "one TD for the whole row"
    # Each P's text, as poppler reads it through the structure, holds its paragraph once.
    tree = subprocess.run(["pdfinfo", "-struct-text", str(path)], capture_output=True, text=True, check=True).stdout
    lines = tree.splitlines()
    texts = [lines[k + 1] for k in range(len(lines) - 1) if lines[k].strip().startswith("P ")]
    assert [re.findall(r"\bpara(\d+)\b", t) for t in texts] == [[str(i)] for i in range(total)]


def render_with_log(qw, html, css, tmp_path):
    log = tmp_path / "debug.jsonl"
    engine = new_engine(qw, debug_log=True, debug_log_path=str(log))
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    for name in FONT_FILES:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(DEJAVU / name), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    path = tmp_path / "ours.pdf"
    path.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None))))
    check = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    records = [json.loads(line) for line in log.read_text().splitlines() if line.startswith("{")]
    return path, [r for r in records if r.get("type") == "jit.known_loss"]


LOSSES = {
    # A fixed box is repeated on every page and never cut: what lies below the page's end is on no page.
    "fixed-position box taller than the page": (
        f"<p>Body text.</p><div id='banner' style='position: fixed; top: 0'>{paragraphs(0, 40, 5)}</div>",
        "div#banner", 1),
}


@pytest.mark.parametrize("label", list(LOSSES))
def test_content_that_cannot_be_sliced_is_reported(qw, tmp_path, label):
    """Content placed past the end of its page, because nothing can slice it, is reported: one known-loss record
    names the element and the page it was cut on."""
    require("qpdf")
    body, element, page = LOSSES[label]
    _, losses = render_with_log(qw, f"<html><body>{body}</body></html>", CSS, tmp_path)
    assert len(losses) == 1, losses
    (loss,) = losses
    assert loss["code"] == "CONTENT_BEYOND_PAGE"
    assert loss["element"] == element, loss
    assert loss["page"] == page, loss
    assert loss["cut_off_pt"] > 0


def test_overflow_hidden_is_no_loss(qw, tmp_path):
    require("qpdf")
    body = f"<div style='height: 300px; overflow: hidden'>{paragraphs(0, 40, 7)}</div>"
    _, losses = render_with_log(qw, f"<html><body>{body}</body></html>", CSS, tmp_path)
    assert losses == []


@pytest.mark.parametrize("label", ["table row, one cell", "inline-block", "lines overflowing a box of fixed height"])
def test_sliced_content_records_no_loss(qw, tmp_path, label):
    require("qpdf")
    body, _ = CASES[label]
    _, losses = render_with_log(qw, f"<html><body>{body}</body></html>", CSS, tmp_path)
    assert losses == []


def test_row_of_ten_thousand_paragraphs_stays_bounded(tmp_path):
    """The row is drawn once; each page finds its own lines by baseline, so the render stays within a CPU and
    memory bound that a drawing per page, or a scan of every line per page, would break."""
    require("pdfinfo")
    from bounded import run_bounded

    pdf_path = tmp_path / "row.pdf"
    done = run_bounded(
        "import random\nfrom engine_options import new_engine\nengine = new_engine(qw)\n"
        "rnd = random.Random(5)\n"
        f"words = {WORDS!r}\n"
        "cell = ''.join(f'<p>para{i} ' + ' '.join(rnd.choice(words) for _ in range(40)) + '</p>' for i in range(10000))\n"
        "html = '<html><body><table><tr><td>' + cell + '</td></tr></table></body></html>'\n",
        "pdf = bytes(qw._dispatch(engine, 'PdfEngine.render_pdf', (html, '', None)))\n"
        f"open({str(pdf_path)!r}, 'wb').write(pdf)\n",
        # The render takes about 3 s of CPU time with every other core busy: the cap guards against a runaway.
        memory_mb=400, cpu_seconds=60, env={**os.environ, "PYTHONPATH": str(Path(__file__).parent)})
    assert done.returncode == 0, done.stderr[-2000:]
    assert page_count(pdf_path) > 100
    text = " ".join(page_texts(pdf_path))
    found = re.findall(r"\bpara(\d+)\b", text)
    assert len(found) == 10000 and len(set(found)) == 10000
