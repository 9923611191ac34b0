"""The single-document PDF renders through _dispatch: "PdfEngine.render_pdf" and "PdfEngine.render_pdf_to_file"."""

import pytest

from engine_options import new_engine


def call(qw, engine, method, items):
    return qw._dispatch(engine, "PdfEngine." + method, tuple(items))


def test_render_to_file_into_a_missing_directory_fails_before_rendering(qw, tmp_path):
    engine = new_engine(qw)
    target = tmp_path / "missing" / "out.pdf"
    with pytest.raises(ValueError, match=r"^io error: No such file or directory"):
        call(qw, engine, "render_pdf_to_file", ["<p>x</p>", "", str(target), None])
    assert not target.parent.exists()
