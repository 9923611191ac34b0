"""The 68 positional items of "PdfEngine.new" as the Python facade passes them, with the facade's defaults."""

# Item positions, by the option name the facade uses for each.
POSITIONS = {
    "page_width": 0, "page_height": 1, "page_margins": 2, "page_margins_by_page": 3, "font_dirs": 4,
    "font_files": 5, "dedupe_images": 6, "story_switch_1": 7, "story_switch_2": 8, "embed_fonts": 9,
    "raster_switch": 10, "text_measure_switch": 11, "pdf_version": 12, "pdf_profile": 13,
    "output_intent_icc": 14, "output_intent_identifier": 15, "output_intent_info": 16,
    "output_intent_components": 17, "color_space": 18, "document_lang": 19, "document_title": 20,
    "header_first_text": 21, "header_each_text": 22, "header_last_text": 23, "header_x": 24, "header_y": 25,
    "header_font_family": 26, "header_font_size": 27, "header_color": 28, "header_first_html": 29,
    "header_each_html": 30, "header_last_html": 31, "header_html_x": 32, "header_html_y": 33,
    "header_html_width": 34, "header_html_height": 35, "footer_first_text": 36, "footer_each_text": 37,
    "footer_last_text": 38, "footer_x": 39, "footer_y": 40, "footer_font_family": 41, "footer_font_size": 42,
    "footer_color": 43, "watermark": 44, "watermark_text": 45, "watermark_html": 46, "watermark_image": 47,
    "watermark_layer": 48, "watermark_semantics": 49, "watermark_opacity": 50, "watermark_rotation_deg": 51,
    "watermark_font_name": 52, "watermark_font_size": 53, "watermark_color": 54, "paginated_context": 55,
    "template_binding": 56, "layout_strategy": 57, "accept_lazy_layout_cost": 58, "lazy_max_passes": 59,
    "lazy_budget_ms": 60, "jit_mode": 61, "debug_log": 62, "debug_log_path": 63, "perf_log": 64,
    "perf_log_path": 65, "document_timestamp": 66, "pdf_vt_job": 67,
}
assert sorted(POSITIONS.values()) == list(range(68))

_DEFAULTS = {
    "dedupe_images": True, "story_switch_1": False, "story_switch_2": False, "embed_fonts": True,
    "raster_switch": False, "text_measure_switch": True, "watermark_layer": "background",
    "watermark_semantics": "artifact", "watermark_opacity": 0.15, "watermark_rotation_deg": 45.0,
    "accept_lazy_layout_cost": False, "lazy_max_passes": 3, "lazy_budget_ms": 250.0, "debug_log": False,
    "perf_log": False,
}


def default_engine_items(**overrides):
    """The 68 items of a default engine, with the named options replaced (names as in POSITIONS)."""
    items = [None] * 68
    for name, value in _DEFAULTS.items():
        items[POSITIONS[name]] = value
    for name, value in overrides.items():
        items[POSITIONS[name]] = value
    return items


def new_engine(qw, **overrides):
    """A new engine capsule built from the default items with `overrides`."""
    return qw._dispatch(None, "PdfEngine.new", default_engine_items(**overrides))


def render_plain_and_traced(qw, html, css, log_path):
    """The PDF of `html` with `css`, then that of the same render with the layout trace on (written to
    `log_path`): a layout that keeps measurements across pages (a long grid's or flex container's rests) measures
    everything again while the trace is on, so the two must be the same bytes."""
    def render(**options):
        engine = new_engine(qw, document_timestamp="2024-01-01T00:00:00Z", **options)
        return bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))

    plain = render()
    traced = render(perf_log=True, perf_log_path=str(log_path))
    assert log_path.stat().st_size > 0  # the trace was on
    return plain, traced


def icc_profile(color_space=b"RGB "):
    """A minimal valid v4.3 display profile (header, two tags) with the given data colour space."""
    import struct

    tags = [(b"desc", 12), (b"wtpt", 20)]
    table_end = 132 + 12 * len(tags)
    offsets, next_offset = [], (table_end + 3) // 4 * 4
    for _, size in tags:
        offsets.append(next_offset)
        next_offset += (size + 3) // 4 * 4
    data = bytearray(next_offset)
    struct.pack_into(">I", data, 0, next_offset)
    data[8], data[9] = 4, 0x30
    data[12:16], data[16:20], data[20:24], data[36:40] = b"mntr", color_space, b"XYZ ", b"acsp"
    struct.pack_into(">I", data, 128, len(tags))
    for i, ((signature, size), offset) in enumerate(zip(tags, offsets)):
        struct.pack_into(">4sII", data, 132 + 12 * i, signature, offset, size)
        data[offset:offset + 4] = b"text"
    return bytes(data)


def icc_data_uri(color_space=b"RGB "):
    import base64

    return "data:application/vnd.iccprofile;base64," + base64.b64encode(icc_profile(color_space)).decode()
