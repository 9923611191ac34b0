#!/usr/bin/env python3
"""Renders a sample HTML document to PDF: the CSS of its <style> elements is passed as the CSS argument (the
engine takes CSS only through its argument), and the DejaVu fonts, when installed, go in through a bundle.
Steps that this build does not have yet are reported plainly instead."""

import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(os.environ.get("QW_BUILD_DIR", ROOT / "build")).resolve()
sys.path.insert(0, str(BUILD))
sys.path.insert(0, str(ROOT / "tests" / "python"))

import _quirewell  # noqa: E402
from engine_options import default_engine_items  # noqa: E402


def step(label, call):
    try:
        value = call()
    except (RuntimeError, ValueError) as error:
        if "is not available in this build" in str(error) or "unknown QuireWell native operation" in str(error):
            print(f"  {label}: not available yet ({error})")
            return None
        raise
    print(f"  {label}: ok")
    return value


def main():
    source = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "samples" / "invoice.html")
    target = Path(sys.argv[2] if len(sys.argv) > 2 else BUILD / "invoice.pdf")
    html = source.read_text(encoding="utf-8")
    print(f"QuireWell sample: {source.name} ({len(html)} characters of HTML) -> {target}")
    print(f"  module: {_quirewell.__file__}")
    probe = BUILD / "qw-probe"
    if probe.exists():
        # The parts of the pipeline that exist: the HTML parser and the CSS reader, through the test driver.
        stats = subprocess.run([str(probe), "html-stats", str(source)], capture_output=True, text=True, check=True)
        print("  html parse: ok (" + ", ".join(stats.stdout.split("\n")[:3]) + ")")
        style = re.search(r"<style>(.*?)</style>", html, re.S)
        if style:
            with tempfile.NamedTemporaryFile("w", suffix=".css", delete=False) as css_file:
                css_file.write(style.group(1))
            rules = subprocess.run([str(probe), "css-parse", css_file.name], capture_output=True, text=True, check=True)
            Path(css_file.name).unlink()
            print(f"  css parse: ok ({len(rules.stdout.splitlines())} rules)")
    css = "\n".join(re.findall(r"<style[^>]*>(.*?)</style>", html, re.S | re.I))
    bundle = step("asset bundle", lambda: _quirewell._dispatch(None, "AssetBundle.new", ()))
    fonts = Path("/usr/share/fonts/truetype/dejavu")
    if bundle is not None:
        for name in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf"):
            if (fonts / name).exists():
                _quirewell._dispatch(bundle, "AssetBundle.add_file", (str(fonts / name), "font", None, False, False))
    engine = step("engine", lambda: _quirewell._dispatch(None, "PdfEngine.new", default_engine_items()))
    if engine is None:
        print("Rendering to PDF is not available in this build yet; nothing was written.")
        return 0
    if bundle is not None:
        _quirewell._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    pdf = step("render", lambda: _quirewell._dispatch(engine, "PdfEngine.render_pdf", (html, css, None)))
    if pdf is None:
        print("Rendering to PDF is not available in this build yet; nothing was written.")
        return 0
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_bytes(bytes(pdf))
    print(f"  wrote {len(pdf)} bytes to {target}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
