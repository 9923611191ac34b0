"""Text is shaped once, by layout: the PDF writer draws the glyphs its text commands carry and never reaches the
shaper itself. The layering check lets a module use what its declared modules use, so it would let the writer
include the shaper through the font module; these tests hold the writer to not including it at all."""

import importlib.util
import re
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]*)[">]', re.M)


def declared_modules():
    spec = importlib.util.spec_from_file_location("check_layering", ROOT / "tools" / "check_layering.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return dict(module.read_modules((ROOT / "cmake" / "modules.cmake").read_text()))


def test_the_pdf_writer_does_not_declare_the_shaper():
    modules = declared_modules()
    assert "shaping" in modules and "pdf" in modules
    assert "shaping" not in modules["pdf"], modules["pdf"]


def test_no_source_of_the_pdf_writer_includes_the_shaper():
    found = []
    for path in sorted((ROOT / "src" / "pdf").rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if included.startswith("shaping/") or "/shaping/" in included or "shaped_words.h" in included:
                found.append(f"{path.relative_to(ROOT)}: {included}")
    assert not found, found
