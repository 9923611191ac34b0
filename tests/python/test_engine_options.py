"""PdfEngine.new: the 68 constructor items, their conversions, the order of checks and the messages."""

import base64

import pytest

from engine_options import default_engine_items, icc_data_uri, icc_profile, new_engine

PAGE_SIZE_MESSAGE = "page_width/page_height must be a number (points) or a string like '8.5in'/'210mm'"
PROFILE_TYPE_MESSAGE = (
    "pdf_profile must be a string like 'pdfua1', 'pdfua2', 'pdfa2a', 'pdfa2u', 'pdfa4', 'pdfa4e', 'pdfa4f', "
    "'pdfvt1', 'wtpdf1r', 'wtpdf1a', 'tagged', or 'pdfx4'"
)
PROFILE_NAMES = (
    "none, pdfa1a, pdfa1b, pdfa2a, pdfa2b, pdfa2u, pdfa3a, pdfa3b, pdfa3u, pdfa4, pdfa4e, pdfa4f, pdfx4, "
    "pdfua1, pdfua2, pdfvt1, wtpdf1r, wtpdf1a, tagged"
)
ICC_URI = "data:application/vnd.iccprofile;base64," + base64.b64encode(b"fake icc bytes").decode()


def metadata(qw, engine):
    return qw._dispatch(engine, "PdfEngine.document_metadata", ())


def test_default_engine(qw):
    engine = new_engine(qw)
    assert type(engine).__name__ == "PyCapsule"
    assert metadata(qw, engine) == {
        "document_lang": None,
        "document_title": None,
        "document_css_href": None,
        "document_css_source_path": None,
        "document_css_media": "all",
        "document_css_required": False,
    }
    assert qw._dispatch(engine, "PdfEngine.get_document_timestamp", ()) is None


@pytest.mark.parametrize("count", [0, 67, 69])
def test_item_count(qw, count):
    with pytest.raises(ValueError, match=rf"^expected a 68-item sequence, got {count} items$"):
        qw._dispatch(None, "PdfEngine.new", [None] * count)


# Every option at its boundary values: each of these builds an engine.
ACCEPTED = [
    dict(page_width=595.2755, page_height="297mm"),
    dict(page_width="8.5 IN ", page_height=" 11in"),
    dict(page_width=True, page_height=2**62),
    dict(page_width="-0", page_height=".5in", page_margins="24pt"),
    dict(page_margins=24, page_margins_by_page={3: 10, "n": 5, "+4": "1in", 0: {"top": "1in"}, True: 3}),
    dict(page_margins={"top": "1in", "left": 3, "other": None}),
    dict(page_margins_by_page={}),
    dict(page_margins_by_page={"each": {"bottom": "2cm"}, 4294967295: 1}),
    dict(pdf_version=" PDF1.6 "),
    dict(pdf_version="2"),
    dict(pdf_version="   "),
    dict(pdf_profile=" PDF/UA-1 "),
    dict(pdf_profile=""),
    dict(pdf_profile="wt-1r"),
    dict(pdf_profile="pdfa", output_intent_icc=icc_data_uri()),
    dict(output_intent_icc="data:,raw bytes", output_intent_identifier="  FOGRA39  ", output_intent_components=4),
    dict(output_intent_icc=ICC_URI, output_intent_components=1, output_intent_info="info"),
    dict(color_space=" CMYK "),
    dict(color_space="SRGB"),
    dict(document_lang="de", document_title="Titel"),
    dict(header_each_text="Page", header_x="1in", header_y=None, header_font_size=0.0, header_color="red"),
    dict(header_first_html="<b>x</b>", header_x="not a length", header_html_width="10cm"),
    dict(footer_last_text="end", footer_color=" #ff8000 ", footer_font_size=1e300),
    dict(watermark={"kind": "IMG", "value": "a.png", "layer": " Overlay ", "opacity": 1.5, "rotation_deg": 405,
                    "font_size": None, "semantics": "OCG", "color": "#FF8000"}, watermark_layer="bogus"),
    dict(watermark_text="DRAFT", watermark_html="<i>x</i>", watermark_opacity=-0.5, watermark_color="#000000"),
    dict(watermark_image="mark.png", watermark_layer="FG", watermark_semantics=" Visual "),
    dict(watermark_layer="nonsense"),
    dict(paginated_context={"a": "SUM:4", "b": " sum: 7", "c": "count", "d": "Every", "e": "sum:+0", "f": "sum:65535"}),
    dict(paginated_context={}),
    dict(template_binding={}),
    dict(template_binding={"default_template_id": " tpl ", "by_page_template": {"Page1": "tpl-a"},
                           "by_feature": {"i9": "tpl-b"}, "feature_prefix": "x.", "by_features": 3}),
    dict(layout_strategy=" LAZY ", accept_lazy_layout_cost=True, lazy_max_passes=2, lazy_budget_ms=50),
    dict(layout_strategy="eager", accept_lazy_layout_cost=False, lazy_max_passes=0, lazy_budget_ms=-1.0),
    dict(layout_strategy="eager", lazy_budget_ms=float("nan"), lazy_max_passes=4294967295),
    dict(jit_mode="Plan_Only"),
    dict(jit_mode="replay "),
    dict(jit_mode="plan-and-replay"),
    dict(document_timestamp="2024-02-29T23:59:59Z"),
    dict(document_timestamp="current"),
    dict(font_dirs=["/nonexistent/fonts"], font_files=["/nonexistent/a.woff", "/nonexistent/b.ttf"]),
    dict(font_dirs=(d for d in ["/nonexistent"])),
    dict(pdf_profile="pdfx4", output_intent_icc=icc_data_uri(b"CMYK"), output_intent_components=4,
         color_space="cmyk", document_title="T", document_timestamp="current"),
    dict(pdf_profile="vt", output_intent_icc=icc_data_uri(), document_title="T", document_timestamp="1970-01-01T00:00:00Z",
         pdf_vt_job={"id": "job", "metadata": {"k": [1, 2.5, True, "s", {"n": {}}], "z" * 127: 0.0},
                     "records": [{"id": "A", "documents": [{"id": "A"}]},
                                 {"id": "B", "documents": [{"id": "A", "metadata": {}}]}]}),
]


@pytest.mark.parametrize("overrides", ACCEPTED, ids=lambda o: ",".join(o))
def test_accepted_values(qw, overrides):
    new_engine(qw, **overrides)


# (overrides, exception type, exact message)
REJECTED = [
    (dict(page_width=[1], page_height=1), ValueError, PAGE_SIZE_MESSAGE),
    (dict(page_width="210 m m"), ValueError, "Invalid length: 210 m m"),
    (dict(page_height=" 1e3pt "), ValueError, "Invalid length:  1e3pt "),
    (dict(page_width="9" * 20 + "in"), ValueError, "Invalid length: " + "9" * 20 + "in"),
    (dict(page_margins=[24]), ValueError,
     "page_margins values must be a number (points) or a dict like "
     "{'top':'20mm','right':'10mm','bottom':'10mm','left':'10mm'}"),
    (dict(page_margins={"top": None}), ValueError, PAGE_SIZE_MESSAGE),
    (dict(page_margins={"left": "12,5mm"}), ValueError, "Invalid length: 12,5mm"),
    (dict(page_margins_by_page=[1]), ValueError,
     "page_margins must be a dict like {1: {'top':'30mm',...}, 2: 24, 'n': {'top':'20mm',...}}"),
    (dict(page_margins_by_page={-1: 7}), ValueError,
     "page_margins keys must be integers (1, 2, ...) or strings ('n'/'each')"),
    (dict(page_margins_by_page={1.5: 7}), ValueError,
     "page_margins keys must be integers (1, 2, ...) or strings ('n'/'each')"),
    (dict(page_margins_by_page={4294967296: 7}), ValueError,
     "page_margins keys must be integers (1, 2, ...) or strings ('n'/'each')"),
    (dict(page_margins_by_page={" X ": 7}), ValueError,
     "page_margins key must be an int page number or 'n'/'each', got x"),
    (dict(page_margins_by_page={"-3": 7}), ValueError,
     "page_margins key must be an int page number or 'n'/'each', got -3"),
    (dict(page_margins_by_page={1: "wide"}), ValueError, "Invalid length: wide"),
    (dict(pdf_version=1.7), ValueError, "pdf_version must be a string like '1.6', '1.7' or '2.0'"),
    (dict(pdf_version="2.1"), ValueError, 'Invalid pdf_version: "2.1". Expected one of: 1.6, 1.7, 2.0'),
    (dict(pdf_version=' "x"\n'), ValueError, 'Invalid pdf_version: " \\"x\\"\\n". Expected one of: 1.6, 1.7, 2.0'),
    (dict(pdf_profile=3), ValueError, PROFILE_TYPE_MESSAGE),
    (dict(pdf_profile="\ud800"), ValueError, PROFILE_TYPE_MESSAGE),  # a str without a UTF-8 form
    (dict(page_width="\ud800", page_height=1), ValueError, PAGE_SIZE_MESSAGE),
    (dict(pdf_version=b"1.7"), ValueError, "pdf_version must be a string like '1.6', '1.7' or '2.0'"),
    (dict(pdf_profile=" pdfa5"), ValueError, f"Invalid pdf_profile:  pdfa5. Expected one of: {PROFILE_NAMES}"),
    (dict(pdf_profile="pdf_ua1"), ValueError, f"Invalid pdf_profile: pdf_ua1. Expected one of: {PROFILE_NAMES}"),
    (dict(output_intent_components=4), ValueError,
     "output intent parameters require output_intent_icc (path or data URI)"),
    (dict(output_intent_icc="data:,"), ValueError, "output_intent_icc resolved to empty bytes"),
    (dict(output_intent_icc="data:base64"), ValueError, "output_intent_icc data URI is missing payload"),
    (dict(output_intent_icc="data:;base64,QQ"), ValueError,
     "failed to decode base64 output_intent_icc data URI: invalid Base64 at byte 2: "
     "padded input length is not a multiple of four"),
    (dict(output_intent_icc="DATA:,abc"), ValueError,
     "failed to read output_intent_icc path DATA:,abc: No such file or directory"),
    (dict(output_intent_icc=ICC_URI, output_intent_components=2), ValueError,
     "output_intent_components must be one of 1, 3, or 4 (got 2)"),
    (dict(output_intent_icc=ICC_URI, output_intent_identifier="   "), ValueError,
     "output_intent_identifier cannot be empty"),
    (dict(output_intent_components=256), ValueError, "integer out of range"),
    (dict(color_space="rgba"), ValueError, "unsupported color_space: rgba (expected 'rgb' or 'cmyk')"),
    (dict(color_space=""), ValueError, "unsupported color_space:  (expected 'rgb' or 'cmyk')"),
    (dict(document_timestamp="2023-02-29T00:00:00Z"), ValueError, "invalid Gregorian calendar date or UTC time"),
    (dict(document_timestamp="now"), ValueError,
     "expected current, source-date-epoch, or YYYY-MM-DDTHH:MM:SSZ (UTC)"),
    (dict(header_each_text="x", header_x="1 in ch"), ValueError, "Invalid length: 1 in ch"),
    (dict(header_x="wide"), ValueError, "Invalid length: wide"),
    (dict(footer_y=[]), ValueError, PAGE_SIZE_MESSAGE),
    (dict(header_first_html="<b/>", header_html_height="tall"), ValueError, "Invalid length: tall"),
    (dict(watermark_semantics="loud"), ValueError,
     "Invalid watermark semantics: loud. Expected 'visual', 'artifact', or 'ocg'."),
    (dict(watermark_text="x", watermark_layer=" top "), ValueError,
     "Invalid watermark layer:  top . Expected 'background' or 'overlay'."),
    (dict(watermark_text="x", watermark_color="red"), ValueError,
     "Invalid watermark_color: \"red\". Expected '#RRGGBB'."),
    (dict(watermark=5), ValueError, "watermark must be a WatermarkSpec instance or None"),
    (dict(watermark=[]), ValueError, "watermark must be a WatermarkSpec instance or None"),
    (dict(watermark={}), ValueError, "missing required field kind"),
    (dict(watermark={"kind": "text", "value": "v", "layer": "bg"}), ValueError, "missing required field opacity"),
    (dict(watermark={"kind": "svg", "value": "v", "layer": "bg", "opacity": 1, "rotation_deg": 0}), ValueError,
     "Invalid watermark kind: svg. Expected 'text', 'html', or 'image'."),
    (dict(watermark={"kind": "text", "value": "v", "layer": "bg", "opacity": 1, "rotation_deg": 0,
                     "color": "#fff"}), ValueError, "Invalid watermark color: #fff. Expected '#RRGGBB'."),
    (dict(paginated_context={"k": "avg"}), ValueError,
     "Invalid paginated_context op for key \"k\": \"avg\". Expected one of: 'every', 'count', 'sum', 'sum:<scale>'"),
    (dict(paginated_context={"k": "sum:"}), ValueError,
     "Invalid paginated_context op for key \"k\": \"sum:\". Expected one of: 'every', 'count', 'sum', 'sum:<scale>'"),
    (dict(paginated_context={"k": "sum:65536"}), ValueError,
     "Invalid paginated_context op for key \"k\": \"sum:65536\". Expected one of: 'every', 'count', 'sum', 'sum:<scale>'"),
    (dict(paginated_context=[("k", "sum")]), TypeError, "expected dict"),
    (dict(template_binding=[]), ValueError,
     "template_binding must be a dict like {'default_template_id':'tpl-default','by_page_template':"
     "{'Page1':'tpl-a'},'by_feature':{'i9':'tpl-b'},'feature_prefix':'qw.feature.'}"),
    (dict(template_binding={"default_template_id": None}), ValueError,
     "template_binding.default_template_id must be a string"),
    (dict(template_binding={"default_template_id": "  "}), ValueError,
     "template_binding.default_template_id cannot be empty"),
    (dict(template_binding={"feature_prefix": 1}), ValueError, "template_binding.feature_prefix must be a string"),
    (dict(template_binding={"by_page_template": {"Page1": " "}}), ValueError,
     "template_binding.by_page_template entries cannot be empty"),
    (dict(template_binding={"by_feature": {1: "tpl-b"}}), ValueError,
     "template_binding.by_feature keys must be strings"),
    (dict(template_binding={"by_feature": {"a": 2}}), ValueError,
     "template_binding.by_feature values must be strings"),
    (dict(template_binding={"by_feature": [("i9", "tpl-b")]}), ValueError,
     "template_binding.by_feature must be a dict[str, str]"),
    (dict(layout_strategy="fast"), ValueError, "invalid layout_strategy 'fast' (expected 'eager' or 'lazy')"),
    (dict(layout_strategy="lazy", accept_lazy_layout_cost=False, lazy_max_passes=0, lazy_budget_ms=-1), ValueError,
     "invalid configuration: layout_strategy=lazy requires accept_lazy_layout_cost(true)"),
    (dict(layout_strategy="lazy", accept_lazy_layout_cost=True, lazy_max_passes=1), ValueError,
     "invalid configuration: layout_strategy=lazy requires lazy_max_passes >= 2"),
    (dict(layout_strategy="lazy", accept_lazy_layout_cost=True, lazy_max_passes=2, lazy_budget_ms=0), ValueError,
     "invalid configuration: layout_strategy=lazy requires lazy_budget_ms > 0"),
    (dict(layout_strategy="lazy", accept_lazy_layout_cost=True, lazy_max_passes=2, lazy_budget_ms=float("inf")),
     ValueError, "invalid configuration: layout_strategy=lazy requires lazy_budget_ms > 0"),
    (dict(lazy_max_passes=4294967296), ValueError, "integer out of range"),
    (dict(jit_mode=" FAST "), ValueError, "invalid jit_mode 'fast' (expected off, plan, replay)"),
    (dict(jit_mode="  "), ValueError, "invalid jit_mode '' (expected off, plan, replay)"),
    (dict(accept_lazy_layout_cost=1), TypeError, "expected bool"),
    (dict(debug_log=None), TypeError, "expected bool"),
    (dict(pdf_profile="pdfa2b"), ValueError, "invalid configuration: pdfa2b requires output_intent"),
    (dict(pdf_profile="pdfx4", output_intent_icc=icc_data_uri(), document_title="  "), ValueError,
     "invalid configuration: PDF_PROFILE_CONTRACT_VIOLATION: pdfx4: requires non-empty document title"),
    (dict(pdf_profile="pdfx4", output_intent_icc=icc_data_uri(), document_title="T\ufffe"), ValueError,
     "invalid configuration: PDF_PROFILE_CONTRACT_VIOLATION: pdfx4: document title contains characters "
     "forbidden in XML 1.0"),
    (dict(pdf_profile="pdfx4", output_intent_icc=icc_data_uri(), output_intent_components=4, document_title="T"),
     ValueError,
     "invalid configuration: PDF_PROFILE_CONTRACT_VIOLATION: pdfx4: output_intent components do not match the "
     "ICC color space"),
    (dict(pdf_profile="pdfx4", output_intent_icc=ICC_URI, document_title="T"), ValueError, None),
    (dict(pdf_profile="pdfa2b", output_intent_icc=icc_data_uri(), output_intent_identifier="x"), None, None),
    # A written output intent's profile is checked under every profile that writes one, PDF/A included.
    (dict(pdf_profile="pdfa2b", output_intent_icc=ICC_URI, output_intent_identifier="x"), ValueError,
     "invalid configuration: PDF_PROFILE_CONTRACT_VIOLATION: pdfa2b: ICC_PROFILE_INVALID: truncated header or tag table"),
    (dict(pdf_profile="pdfua1", output_intent_icc=ICC_URI), ValueError,
     "invalid configuration: PDF_PROFILE_CONTRACT_VIOLATION: pdfua1: ICC_PROFILE_INVALID: truncated header or tag table"),
    (dict(pdf_profile="pdfa2b", pdf_version="2.0", output_intent_icc=icc_data_uri()), ValueError,
     "invalid configuration: PDF_PROFILE_CONTRACT_VIOLATION: pdfa2b: PDF version 2.0 is not allowed by this profile "
     "(use 1.6 or 1.7)"),
    (dict(pdf_profile="tagged", document_lang="en\x01"), ValueError,
     "invalid configuration: PDF_PROFILE_CONTRACT_VIOLATION: tagged: document language contains characters "
     "forbidden in XML 1.0"),
    (dict(pdf_profile="pdfua1", document_title="A\x02"), ValueError,
     "invalid configuration: PDF_PROFILE_CONTRACT_VIOLATION: pdfua1: document title contains characters "
     "forbidden in XML 1.0"),
    (dict(pdf_profile="pdfx4", output_intent_icc=icc_data_uri(), document_title="T"), ValueError,
     "invalid configuration: PDF_PROFILE_CONTRACT_VIOLATION: pdfx4: requires explicit document_timestamp "
     "(UTC date, current, or source-date-epoch)"),
    (dict(pdf_vt_job={"id": "j"}, pdf_profile="pdfx4"), ValueError,
     "invalid configuration: PDF_VT_JOB_INVALID: pdf_vt_job requires the pdfvt1 profile"),
]


@pytest.mark.parametrize("overrides,error,message", REJECTED, ids=lambda v: str(v)[:60] if isinstance(v, dict) else "")
def test_rejected_values(qw, overrides, error, message):
    if error is None:  # listed beside its rejected neighbours: the same values with the rule satisfied
        new_engine(qw, **overrides)
        return
    with pytest.raises(error) as caught:
        new_engine(qw, **overrides)
    if message is None:
        assert str(caught.value).startswith(
            "invalid configuration: PDF_PROFILE_CONTRACT_VIOLATION: pdfx4: ICC_PROFILE_INVALID: ")
    else:
        assert str(caught.value) == message


VT_REJECTED = [
    ({"id": "j", "title": "x"}, ValueError, "PDF_VT_JOB_INVALID: unknown field title"),
    ({"metadata": {}}, ValueError, "PDF_VT_JOB_INVALID: id is required"),
    ([], TypeError, "expected dict"),
    ({"id": "j", "records": {}}, TypeError, "expected list"),
    ({"id": "j", "records": [{"id": "r"}]}, ValueError, "PDF_VT_JOB_INVALID: record documents are required"),
    ({"id": "j", "records": [{"id": "r", "documents": []}]}, ValueError,
     "PDF_VT_JOB_INVALID: each record requires at least one document"),
    ({"id": "j", "records": [{"id": "A", "documents": [{"id": "d"}]}, {"id": "A", "documents": [{"id": "d"}]}]},
     ValueError, "PDF_VT_JOB_INVALID: record IDs must be unique"),
    ({"id": "j", "records": [{"id": "A", "documents": [{"id": "d"}, {"id": "d"}]}]}, ValueError,
     "PDF_VT_JOB_INVALID: document IDs must be unique within a record"),
    ({"id": "   "}, ValueError, "PDF_VT_JOB_INVALID: IDs must be nonempty strings of at most 4096 bytes"),
    ({"id": "x" * 4097}, ValueError, "PDF_VT_JOB_INVALID: IDs must be nonempty strings of at most 4096 bytes"),
    ({"id": "j", "metadata": {"k" * 128: 1}}, ValueError,
     "PDF_VT_JOB_INVALID: DPM keys must contain 1 through 127 UTF-8 bytes"),
    ({"id": "j", "metadata": {"": 1}}, ValueError,
     "PDF_VT_JOB_INVALID: DPM keys must contain 1 through 127 UTF-8 bytes"),
    ({"id": "j", "metadata": {"n": 1e39}}, ValueError,
     "PDF_VT_JOB_INVALID: DPM real values must be finite and within the PDF reader's single-precision range"),
    ({"id": "j", "metadata": {"n": 1e-50}}, ValueError,
     "PDF_VT_JOB_INVALID: DPM real values must be finite and within the PDF reader's single-precision range"),
    ({"id": "j", "metadata": {"n": 2**63}}, ValueError,
     "PDF_VT_JOB_INVALID: DPM integers must fit signed 64-bit values"),
    ({"id": "j", "metadata": {"n": None}}, ValueError,
     "PDF_VT_JOB_INVALID: DPM values must be strings, booleans, numbers, lists or dictionaries"),
    ({"id": "j", "metadata": {"n": (1, 2)}}, ValueError,
     "PDF_VT_JOB_INVALID: DPM values must be strings, booleans, numbers, lists or dictionaries"),
    ({"id": "j", "metadata": None}, ValueError,
     "PDF_VT_JOB_INVALID: DPM values must be strings, booleans, numbers, lists or dictionaries"),
    ({"id": "j", "metadata": [1]}, ValueError, "PDF_VT_JOB_INVALID: metadata must be a dictionary"),
    ({"id": "j", "metadata": {"s": "x" * 65537}}, ValueError, "PDF_VT_JOB_INVALID: DPM strings must be at most 65536 bytes"),
    ({"id": 5}, TypeError, None),
    ({"id": "j", 3: 1}, TypeError, None),
]


def nested(depth):
    """A metadata dict whose innermost scalar sits at `depth` (the metadata dict itself is depth 0)."""
    value = 1
    for _ in range(depth - 1):
        value = [value]
    return {"k": value}


@pytest.mark.parametrize("job,error,message", VT_REJECTED, ids=range(len(VT_REJECTED)))
def test_pdf_vt_job_rejected(qw, job, error, message):
    with pytest.raises(error) as caught:
        new_engine(qw, pdf_vt_job=job)
    if message is not None:
        assert str(caught.value) == message


def test_pdf_vt_metadata_depth(qw):
    vt = dict(pdf_profile="pdfvt1", output_intent_icc=icc_data_uri(), document_title="T", document_timestamp="current")
    new_engine(qw, pdf_vt_job={"id": "j", "metadata": nested(16)}, **vt)
    with pytest.raises(ValueError, match="^PDF_VT_JOB_INVALID: DPM exceeds depth 16 or 10000 values per node$"):
        new_engine(qw, pdf_vt_job={"id": "j", "metadata": nested(17)}, **vt)
    with pytest.raises(ValueError, match="DPM exceeds depth 16 or 10000 values per node"):
        new_engine(qw, pdf_vt_job={"id": "j", "metadata": {"k": list(range(10000))}}, **vt)
    # 9998 list items + the list + the metadata dict: exactly the limit.
    new_engine(qw, pdf_vt_job={"id": "j", "metadata": {"k": list(range(9998))}}, **vt)


# Several bad items at once: the first in the fixed conversion order decides the error.
ORDER = [
    (dict(watermark=5, dedupe_images=1), ValueError, "watermark must be a WatermarkSpec instance or None"),
    # item 67 is fetched first but only read by the option parser, after every conversion
    (dict(pdf_vt_job=[], watermark=5), ValueError, "watermark must be a WatermarkSpec instance or None"),
    (dict(pdf_vt_job=[], page_width="bad"), ValueError, "Invalid length: bad"),
    # item 48 (a str is required) before item 4 (not iterable): each alone gives its own message
    (dict(watermark_layer=3, font_dirs=5), TypeError, "bad argument type for built-in operation"),
    (dict(font_dirs=5), TypeError, "'int' object is not iterable"),
    (dict(dedupe_images=1, output_intent_components=999), TypeError, "expected bool"),
    (dict(page_width="bad", pdf_version="9.9"), ValueError, "Invalid length: bad"),
    (dict(pdf_version="9.9", pdf_profile="nope"), ValueError,
     'Invalid pdf_version: "9.9". Expected one of: 1.6, 1.7, 2.0'),
    (dict(color_space="rgba", document_timestamp="bad"), ValueError,
     "unsupported color_space: rgba (expected 'rgb' or 'cmyk')"),
    (dict(document_timestamp="bad", pdf_vt_job={"id": " "}), ValueError,
     "expected current, source-date-epoch, or YYYY-MM-DDTHH:MM:SSZ (UTC)"),
    # an HTML header hides the text header's items entirely
    (dict(header_first_html="<b/>", header_x="bad", watermark_semantics="x"), ValueError,
     "Invalid watermark semantics: x. Expected 'visual', 'artifact', or 'ocg'."),
    (dict(watermark_semantics="x", paginated_context={"k": "bad"}), ValueError,
     "Invalid watermark semantics: x. Expected 'visual', 'artifact', or 'ocg'."),
    (dict(template_binding=[], layout_strategy="x", jit_mode="x"), ValueError, None),
    (dict(layout_strategy="lazy", jit_mode="bad"), ValueError, "invalid jit_mode 'bad' (expected off, plan, replay)"),
]


@pytest.mark.parametrize("overrides,error,message", ORDER, ids=range(len(ORDER)))
def test_order_of_checks(qw, overrides, error, message):
    with pytest.raises(error) as caught:
        new_engine(qw, **overrides)
    if message is not None:
        assert str(caught.value) == message
    if "template_binding" in overrides:
        assert str(caught.value).startswith("template_binding must be a dict like")


def test_host_conversion_errors_pass_through(qw):
    with pytest.raises(OverflowError):
        new_engine(qw, lazy_max_passes=-1)
    with pytest.raises(TypeError):
        new_engine(qw, watermark={"kind": "t", "value": "v", "layer": "bg", "opacity": "0.5", "rotation_deg": 0})
    with pytest.raises(TypeError):
        new_engine(qw, document_lang=5)
    with pytest.raises(OverflowError):
        new_engine(qw, output_intent_components=-1)
    new_engine(qw, lazy_budget_ms=50)  # an int is accepted as a real


def test_document_timestamp_resolved_once(qw, monkeypatch):
    engine = new_engine(qw, document_timestamp="2000-01-01T00:00:00Z")
    assert qw._dispatch(engine, "PdfEngine.get_document_timestamp", ()) == "2000-01-01T00:00:00Z"
    now = qw._dispatch(new_engine(qw, document_timestamp="current"), "PdfEngine.get_document_timestamp", ())
    assert len(now) == 20 and now.endswith("Z") and now[10] == "T"
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1700000000")
    engine = new_engine(qw, document_timestamp="source-date-epoch")
    assert qw._dispatch(engine, "PdfEngine.get_document_timestamp", ()) == "2023-11-14T22:13:20Z"
    for value, message in [("-5", "SOURCE_DATE_EPOCH must be nonnegative integer seconds"),
                           ("18446744073709551616", "SOURCE_DATE_EPOCH is out of range"),
                           ("253402300800", "timestamp must be within years 1970 through 9999")]:
        monkeypatch.setenv("SOURCE_DATE_EPOCH", value)
        with pytest.raises(ValueError, match=f"^{message}$"):
            new_engine(qw, document_timestamp="source-date-epoch")
    monkeypatch.delenv("SOURCE_DATE_EPOCH")
    with pytest.raises(ValueError, match="^SOURCE_DATE_EPOCH is not set$"):
        new_engine(qw, document_timestamp="source-date-epoch")


def test_output_intent_from_file(qw, tmp_path):
    icc = tmp_path / "profile.icc"
    icc.write_bytes(icc_profile())
    new_engine(qw, pdf_profile="pdfa2b", output_intent_icc=str(icc))
    empty = tmp_path / "empty.icc"
    empty.write_bytes(b"")
    with pytest.raises(ValueError, match="^output_intent_icc resolved to empty bytes$"):
        new_engine(qw, output_intent_icc=str(empty))


def test_the_module_reads_the_items_where_the_facade_puts_them(qw):
    # The helper places each option at the facade's position; the module must read that kind of value there:
    # None where a flag is required is refused as a flag, and the text items as text.
    items = default_engine_items(document_lang="en")
    assert len(items) == 68
    assert qw._dispatch(new_engine(qw, document_lang="en"), "PdfEngine.get_document_lang", ()) == "en"
    for name in ("dedupe_images", "story_switch_1", "story_switch_2", "embed_fonts", "raster_switch",
                 "text_measure_switch", "accept_lazy_layout_cost", "debug_log", "perf_log"):
        with pytest.raises(TypeError, match="^expected bool$"):
            new_engine(qw, **{name: None})
    for name in ("watermark_layer", "watermark_semantics"):
        with pytest.raises(TypeError, match="^bad argument type for built-in operation$"):
            new_engine(qw, **{name: None})


def test_output_intent_path_must_be_a_bounded_file(qw, tmp_path):
    with pytest.raises(ValueError, match=f"^failed to read output_intent_icc path {tmp_path}: Is a directory$"):
        new_engine(qw, output_intent_icc=str(tmp_path))


def test_font_files_that_are_devices_are_skipped(qw, tmp_path):
    link = tmp_path / "zero.ttf"
    link.symlink_to("/dev/zero")
    new_engine(qw, font_files=[str(link)], font_dirs=[str(tmp_path)])


# A raw option holding millions of values: every value counts against the per-call snapshot budget (2^20
# values), and a container whose items do not fit is not copied at all, so the call fails (or ignores the
# option) with the option's own message in bounded memory and CPU time. Before, [0] * 5_000_000 as page_width
# took 1.4 GB and 3-4 s. The last case fills the budget itself: about 180 MB and 0.3 s of CPU at most.
HUGE_RAW_OPTIONS = [
    ("page_width=[0] * 5_000_000", "ValueError: " + PAGE_SIZE_MESSAGE, 64),
    ("page_height={i: i for i in range(2_000_000)}", "ValueError: " + PAGE_SIZE_MESSAGE, 64),
    ("template_binding={'default_template_id': 't', 'unknown': [0] * 5_000_000}", "ok", 64),
    ("pdf_vt_job={'id': 'j', 'metadata': {'k': [0] * 5_000_000}}",
     "ValueError: PDF_VT_JOB_INVALID: DPM exceeds depth 16 or 10000 values per node", 64),
    ("page_margins={'top': 1, 'junk': list(range(2_000_000))}", "ok", 64),  # only the four sides are read
    ("page_margins={i: 0 for i in range(600_000)}",
     "ValueError: page_margins is nested too deeply or holds more than the 1048576 values one PdfEngine.new call "
     "may pass", 64),
    ("pdf_vt_job={'id': 'j', 'metadata': {'k': [[0] * 1000 for _ in range(5000)]}}",
     "ValueError: PDF_VT_JOB_INVALID: DPM exceeds depth 16 or 10000 values per node", 256),
]


@pytest.mark.parametrize("option,outcome,memory_mb", HUGE_RAW_OPTIONS, ids=range(len(HUGE_RAW_OPTIONS)))
def test_huge_raw_options_are_bounded(option, outcome, memory_mb):
    from pathlib import Path

    from bounded import assert_bounded

    setup = f"""
        sys.path.insert(0, {str(Path(__file__).parent)!r})
        from engine_options import default_engine_items, POSITIONS
        name, _, value = {option!r}.partition("=")
        items = default_engine_items()
        items[POSITIONS[name]] = eval(value)
    """
    call = """
        try:
            qw._dispatch(None, "PdfEngine.new", items)
            print("ok")
        except Exception as error:
            print(f"{type(error).__name__}: {error}")
    """
    # The costliest option takes about 0.35 s of CPU time here, 0.6 s with every other core busy: the cap guards
    # against a runaway and sits well above that on a slower machine.
    assert_bounded(setup, call, memory_mb=memory_mb, cpu_seconds=10, expect_stdout=outcome + "\n")


def test_snapshot_budget_is_shared_by_the_call(qw):
    # Each option alone fits the budget; together they do not, and the option read past it refuses.
    margins = {"top": 1, "unread": list(range(600_000))}
    binding = {"by_feature": {str(i): "v" for i in range(300_000)}}
    new_engine(qw, page_margins=margins)
    new_engine(qw, template_binding=binding)
    with pytest.raises(ValueError, match="^template_binding.by_feature is nested too deeply or holds more than"):
        new_engine(qw, page_margins=margins, template_binding=binding)


# Paths read or created while the GIL is held never wait on a FIFO: a FIFO without a writer (ICC profile) or
# without a reader (the logs) fails at once with a clear error. The child process only guards against a hang.
FIFO_CASES = [
    ("output_intent_icc=fifo",
     "ValueError: failed to read output_intent_icc path {fifo}: not a regular file (a FIFO)"),
    ("debug_log=True, debug_log_path=fifo", "ValueError: io error: {fifo} is a FIFO without a reader"),
    ("perf_log_path=fifo", "ValueError: io error: {fifo} is a FIFO without a reader"),
]


@pytest.mark.parametrize("options,outcome", FIFO_CASES, ids=["icc", "debug_log", "perf_log"])
def test_fifo_paths_fail_at_once(tmp_path, options, outcome):
    import os
    import subprocess
    import sys
    from pathlib import Path

    from conftest import BUILD

    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    source = f"""
import sys
sys.path[:0] = [{str(BUILD)!r}, {str(Path(__file__).parent)!r}]
import _quirewell as qw
from engine_options import new_engine
fifo = {str(fifo)!r}
try:
    new_engine(qw, {options})
    print("ok")
except Exception as error:
    print(f"{{type(error).__name__}}: {{error}}")
"""
    try:
        done = subprocess.run([sys.executable, "-c", source], capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        pytest.fail(f"PdfEngine.new({options}) blocked on the FIFO")
    assert done.stdout == outcome.format(fifo=fifo) + "\n", done.stderr


def test_output_intent_path_must_be_a_regular_file(qw, tmp_path):
    with pytest.raises(ValueError, match="^failed to read output_intent_icc path /dev/zero: not a regular file "
                                         r"\(a device or special file\)$"):
        new_engine(qw, output_intent_icc="/dev/zero")
    big = tmp_path / "big.icc"
    with open(big, "wb") as f:
        f.truncate((32 << 20) + 1)
    with pytest.raises(ValueError, match=f"^failed to read output_intent_icc path {big}: File too large$"):
        new_engine(qw, output_intent_icc=str(big))
