"""Binding rendered pages to templates: the "template_binding" option, the markers layout leaves on each page (its
page template's name, the qw.feature.* flags of data-qw attributes), the two report methods and the render's
"doc" counts."""

import json

import pytest

from engine_options import default_engine_items

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
CSS = "body { font-family: 'DejaVu Sans'; } @page cover { margin: 1in; } .cover { page: cover; }"
METHODS = ("render_pdf_with_page_data_and_template_bindings",
           "render_pdf_with_page_data_and_template_bindings_and_glyph_report")


def engine_with(qw, binding, **options):
    return qw._dispatch(None, "PdfEngine.new", default_engine_items(font_files=[FONT], template_binding=binding,
                                                                    **options))


def document(*pages):
    """One page per item: a section holding the text, with the item's data-qw text (if any) on the section; an item
    starting with "cover:" lays its page out in the named page "cover"."""
    sections = []
    for n, page in enumerate(pages):
        text, _, marks = page.partition("|")
        classes = "cover" if text.startswith("cover:") else ""
        attribute = f" data-qw='{marks}'" if marks else ""
        breaking = "" if n == 0 else " style='break-before: page'"
        sections.append(f"<section class='{classes}'{breaking}{attribute}><p>{text}</p></section>")
    return "<!DOCTYPE html><html><body>" + "".join(sections) + "</body></html>"


def bindings_of(qw, engine, html):
    pdf, data, bindings = qw._dispatch(engine, f"PdfEngine.{METHODS[0]}", (html, CSS))
    pdf2, data2, bindings2, glyphs = qw._dispatch(engine, f"PdfEngine.{METHODS[1]}", (html, CSS))
    assert bindings2 == bindings and bytes(pdf2) == bytes(pdf) and glyphs == []
    return bindings


BY_FEATURE = {"i9": "tpl-i9", "a": "tpl-a", "b": "tpl-a", "c": "tpl-c"}
CASES = [
    # (case, page, configuration changes, (feature_hits, template_id, source) or the error after the prefix)
    ("feature raised by 1", "Invoice|qw.feature.i9=1", {}, (["i9"], "tpl-i9", "feature")),
    ("value TRUE with blanks", "Invoice|qw.feature.i9= TRUE ", {}, (["i9"], "tpl-i9", "feature")),
    ("value yes, on", "Invoice|qw.feature.a=yes;qw.feature.b=On", {}, (["a", "b"], "tpl-a", "feature")),
    ("value 2 raises nothing", "Invoice|qw.feature.i9=2", {}, ([], "tpl-default", "default")),
    ("value enabled raises nothing", "Invoice|qw.feature.i9=enabled", {}, ([], "tpl-default", "default")),
    ("blank feature name", "Invoice|qw.feature.   =1", {}, ([], "tpl-default", "default")),
    ("prefix is case-sensitive", "Invoice|QW.FEATURE.I9=1", {}, ([], "tpl-default", "default")),
    ("unmapped feature falls through", "Invoice|qw.feature.zz=1", {}, ([], "tpl-default", "default")),
    ("own prefix", "Invoice|acme.i9=1", {"feature_prefix": "acme."}, (["i9"], "tpl-i9", "feature")),
    ("feature over page template", "cover:Hello|qw.feature.i9=1", {}, (["i9"], "tpl-i9", "feature")),
    ("named page", "cover:Hello", {}, ([], "tpl-cover", "page_template")),
    ("page template names compare exactly", "cover:Hello", {"by_page_template": {"named:cover:first": "x"}},
     ([], "tpl-default", "default")),
    ("two features, two templates", "Invoice|qw.feature.a=1;qw.feature.c=1", {},
     'ambiguous feature bindings on page 1: features=["a", "c"] template_ids={"tpl-a", "tpl-c"}'),
    ("no default, nothing matches", "Invoice", {"default_template_id": None},
     'no template binding for page 1 (template_name=Some("First"))'),
]


@pytest.mark.parametrize("case, page, changes, expected", CASES, ids=[c[0] for c in CASES])
def test_page_bindings(qw, case, page, changes, expected):
    binding = {"default_template_id": "tpl-default", "by_feature": BY_FEATURE,
               "by_page_template": {"Named:cover:First": "tpl-cover"}}
    binding.update(changes)
    binding = {k: v for k, v in binding.items() if v is not None}
    engine = engine_with(qw, binding)
    html = document(page)
    if isinstance(expected, str):
        for method in ("render_pdf", *METHODS):
            items = (html, CSS, None) if method == "render_pdf" else (html, CSS)
            with pytest.raises(ValueError) as info:
                qw._dispatch(engine, f"PdfEngine.{method}", items)
            assert str(info.value) == "invalid configuration: " + expected
        return
    [bound] = bindings_of(qw, engine, html)
    assert list(bound) == ["page_index", "page", "page_template_name", "feature_hits", "template_id", "source"]
    assert (bound["feature_hits"], bound["template_id"], bound["source"]) == expected
    assert (bound["page_index"], bound["page"]) == (0, 1)
    assert bound["page_template_name"] == ("Named:cover:First" if page.startswith("cover:") else "First")


def test_every_page_is_bound_in_order_and_counted(qw, tmp_path):
    log = tmp_path / "perf.log"
    engine = engine_with(qw, {"by_feature": {"i9": "tpl-b"}, "default_template_id": "tpl-a"}, perf_log=True,
                         perf_log_path=str(log))
    html = document("cover:Cover", "Letter", "Letter|qw.feature.i9=1", "Terms")
    bindings = bindings_of(qw, engine, html)
    assert [(b["page"], b["template_id"], b["source"]) for b in bindings] == [
        (1, "tpl-a", "default"), (2, "tpl-a", "default"), (3, "tpl-b", "feature"), (4, "tpl-a", "default")]
    qw._dispatch(engine, "PdfEngine.render_pdf", (html, CSS, None))
    records = [json.loads(line) for line in log.read_text().splitlines()]
    docs = [r["counts"] for r in records if r["type"] == "perf.counts" and r["name"] == "doc"]
    assert docs and all(counts["template_bindings"] == counts["pages"] == 4 for counts in docs)


def test_without_a_binding_option_there_are_no_bindings(qw):
    engine = qw._dispatch(None, "PdfEngine.new", default_engine_items(font_files=[FONT]))
    assert qw._dispatch(engine, f"PdfEngine.{METHODS[0]}", (document("Letter"), CSS))[2] is None
    assert qw._dispatch(engine, f"PdfEngine.{METHODS[1]}", (document("Letter"), CSS))[2] is None
