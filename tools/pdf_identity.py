#!/usr/bin/env python3
"""Renders a fixed set of documents with two builds and shows whether their PDFs are the same.

A reshaping of the code (moving painting, typing page facts, sharing assets, shaping text once) must not change
what the engine prints. This script renders the samples, the layout and table fixtures and the documents under
tests/fixtures/identity (images, backgrounds, shadows, decorations, effects, flex, pages) with each build and
compares the PDFs: byte-identical, or identical once both are rewritten by `qpdf --qdf` with object numbers
renumbered (which hides only a different numbering of objects), or different (printed with the first differing
lines). Exit status 1 when any document differs or fails.

A change that rewrites the page content on purpose (how text strings or images are written) is judged with
--mode text+pixels instead: a PDF that is not byte-identical must then pass `qpdf --check`, and give the same
pdftotext text, the same word boxes (pdftotext -bbox, within 0.01 pt), the same fonts (pdffonts, object numbers
left out) and the same pixels (pdftoppm at 50 dpi) as the old one.

  tools/pdf_identity.py save BUILD_DIR OUT_DIR      render with BUILD_DIR's module into OUT_DIR
  tools/pdf_identity.py compare OLD_DIR NEW_DIR     compare two saved sets
  tools/pdf_identity.py check OLD_BUILD NEW_BUILD   save both into a temporary directory and compare
  (compare and check take --mode bytes, the default, or --mode text+pixels)
"""

import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
FONTS = Path("/usr/share/fonts/truetype/dejavu")
FONT_FILES = ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf",
              "DejaVuSansMono.ttf")


def documents():
    """(name, html path, css text, asset directory) of every document in the set, in a fixed order."""
    found = []
    for path in sorted((ROOT / "samples").glob("*.html")):
        found.append(("samples-" + path.stem, path, None))
    for path in sorted((ROOT / "tests/fixtures/layout").glob("*.html")):
        css = path.with_suffix(".css")
        found.append(("layout-" + path.stem, path, css.read_text(encoding="utf-8") if css.exists() else None))
    tables = ROOT / "tests/fixtures/story/tables"
    base = (tables / "base.css").read_text(encoding="utf-8") if (tables / "base.css").exists() else ""
    for path in sorted(tables.glob("*.html")):
        found.append(("tables-" + path.stem, path, base))
    for path in sorted((ROOT / "tests/fixtures/identity").glob("*.html")):
        found.append(("identity-" + path.stem, path, None))
    return found


def style_text(html):
    return "\n".join(re.findall(r"<style[^>]*>(.*?)</style>", html, re.S | re.I))


def render_all(out_dir):
    """Runs inside a child whose sys.path holds one build's module: renders every document into out_dir."""
    import _quirewell as qw

    sys.path.insert(0, str(ROOT / "tests" / "python"))
    from engine_options import default_engine_items

    out_dir.mkdir(parents=True, exist_ok=True)
    failures = 0
    for name, path, css in documents():
        html = path.read_text(encoding="utf-8")
        engine = qw._dispatch(None, "PdfEngine.new", default_engine_items())
        bundle = qw._dispatch(None, "AssetBundle.new", ())
        for font in FONT_FILES:
            if (FONTS / font).exists():
                qw._dispatch(bundle, "AssetBundle.add_file", (str(FONTS / font), "font", None, False, False))
        for asset in sorted(path.parent.iterdir()):
            kind = {".png": "image", ".jpg": "image", ".svg": "svg"}.get(asset.suffix)
            if kind and asset.name in html:
                qw._dispatch(bundle, "AssetBundle.add_file", (str(asset), kind, asset.name, True, False))
        qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
        try:
            pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (html, css if css is not None else style_text(html),
                                                                      None)))
        except Exception as error:  # a failed render is recorded and compared like a PDF
            failures += 1
            (out_dir / f"{name}.error").write_text(f"{type(error).__name__}: {error}\n")
            continue
        (out_dir / f"{name}.pdf").write_bytes(pdf)
    print(f"rendered {len(documents()) - failures} documents into {out_dir} ({failures} failed)")


def save(build_dir, out_dir):
    env = dict(os.environ, PYTHONPATH=str(Path(build_dir).resolve()))
    subprocess.run([sys.executable, str(Path(__file__).resolve()), "_render", str(Path(out_dir).resolve())], env=env, check=True,
                   cwd=str(Path(build_dir).resolve()), stderr=subprocess.DEVNULL)


def qdf_text(pdf_path):
    """The PDF rewritten by qpdf in QDF form with its objects renumbered, as text lines."""
    with tempfile.TemporaryDirectory() as tmp:
        target = Path(tmp) / "out.pdf"
        subprocess.run(["qpdf", "--qdf", "--object-streams=disable", "--deterministic-id", str(pdf_path),
                        str(target)], capture_output=True)
        if not target.exists():
            return None
        text = target.read_bytes().decode("latin-1")
    # QDF comments name the original object numbers; drop them so renumbering alone is no difference.
    return [line for line in text.splitlines() if not line.startswith("%% Original object ID")]


def tool_output(*words):
    done = subprocess.run(list(words), capture_output=True)
    return done.returncode, done.stdout


def word_boxes(pdf_path):
    """(page number, word, xMin, yMin, xMax, yMax) of every word pdftotext -bbox finds."""
    _, out = tool_output("pdftotext", "-bbox", str(pdf_path), "-")
    boxes, page = [], 0
    for line in out.decode("utf-8", "replace").splitlines():
        if "<page " in line:
            page += 1
        elif match := re.search(r'<word xMin="([\d.-]+)" yMin="([\d.-]+)" xMax="([\d.-]+)" yMax="([\d.-]+)">(.*)</word>',
                                line):
            boxes.append((page, match.group(5), *(float(match.group(k)) for k in range(1, 5))))
    return boxes


def font_table(pdf_path):
    """pdffonts' rows without the object number columns."""
    _, out = tool_output("pdffonts", str(pdf_path))
    return [re.sub(r"\s+\d+\s+\d+\s*$", "", line) for line in out.decode("latin-1").splitlines()[2:]]


def page_pixels(pdf_path, tmp):
    """The pages rendered by pdftoppm at 50 dpi, as the bytes of each PPM file in page order."""
    prefix = Path(tmp) / Path(pdf_path).stem
    subprocess.run(["pdftoppm", "-r", "50", str(pdf_path), str(prefix)], capture_output=True)
    return [p.read_bytes() for p in sorted(Path(tmp).glob(prefix.name + "*.ppm"))]


def same_text_and_pixels(old, new):
    """None when the new PDF reads and looks as the old one does, else the first difference found."""
    status, report = tool_output("qpdf", "--check", str(new))
    if status not in (0, 3):
        return "qpdf --check: " + report.decode("latin-1").strip().splitlines()[-1]
    if tool_output("pdftotext", str(old), "-")[1] != tool_output("pdftotext", str(new), "-")[1]:
        return "pdftotext text differs"
    a, b = word_boxes(old), word_boxes(new)
    if len(a) != len(b):
        return f"pdftotext -bbox: {len(a)} words against {len(b)}"
    for x, y in zip(a, b):
        if x[:2] != y[:2] or any(abs(p - q) > 0.01 for p, q in zip(x[2:], y[2:])):
            return f"word box differs: {x} against {y}"
    if font_table(old) != font_table(new):
        return "pdffonts differs:\n      " + "\n      ".join(font_table(new))
    with tempfile.TemporaryDirectory() as tmp_old, tempfile.TemporaryDirectory() as tmp_new:
        pa, pb = page_pixels(old, tmp_old), page_pixels(new, tmp_new)
    if len(pa) != len(pb):
        return f"pdftoppm: {len(pa)} pages against {len(pb)}"
    for number, (x, y) in enumerate(zip(pa, pb), 1):
        if x != y:
            return f"pdftoppm: page {number} has other pixels"
    return None


def compare_text_pixels(old_dir, new_dir):
    old_dir, new_dir = Path(old_dir), Path(new_dir)
    names = sorted({p.name for p in old_dir.iterdir()} | {p.name for p in new_dir.iterdir()})
    differ = 0
    counts = {"identical": 0, "same text and pixels": 0}
    for name in names:
        old, new = old_dir / name, new_dir / name
        if not old.exists() or not new.exists():
            print(f"DIFFER  {name}: only in {'new' if new.exists() else 'old'}")
            differ += 1
            continue
        if old.read_bytes() == new.read_bytes():
            counts["identical"] += 1
            continue
        if not name.endswith(".pdf"):
            print(f"DIFFER  {name}: {old.read_text().strip()} / {new.read_text().strip()}")
            differ += 1
            continue
        problem = same_text_and_pixels(old, new)
        if problem is None:
            counts["same text and pixels"] += 1
            print(f"same text and pixels  {name} ({old.stat().st_size} -> {new.stat().st_size} bytes)")
        else:
            print(f"DIFFER  {name}: {problem}")
            differ += 1
    print(f"{counts['identical']} identical, {counts['same text and pixels']} same text and pixels, {differ} differ")
    return 1 if differ else 0


def compare(old_dir, new_dir):
    old_dir, new_dir = Path(old_dir), Path(new_dir)
    names = sorted({p.name for p in old_dir.iterdir()} | {p.name for p in new_dir.iterdir()})
    differ = 0
    counts = {"identical": 0, "same after qdf": 0}
    for name in names:
        old, new = old_dir / name, new_dir / name
        if not old.exists() or not new.exists():
            print(f"DIFFER  {name}: only in {'new' if new.exists() else 'old'}")
            differ += 1
            continue
        if old.read_bytes() == new.read_bytes():
            counts["identical"] += 1
            continue
        if name.endswith(".pdf"):
            a, b = qdf_text(old), qdf_text(new)
            if a is not None and a == b:
                counts["same after qdf"] += 1
                print(f"same after qdf  {name}")
                continue
            diff = list(difflib.unified_diff(a or [], b or [], "old", "new", n=1, lineterm=""))[:24]
            print(f"DIFFER  {name}\n    " + "\n    ".join(diff))
        else:
            print(f"DIFFER  {name}: {old.read_text().strip()} / {new.read_text().strip()}")
        differ += 1
    print(f"{counts['identical']} identical, {counts['same after qdf']} same after qdf, {differ} differ")
    return 1 if differ else 0


def main(argv):
    argv = list(argv)
    mode = "bytes"
    if "--mode" in argv:
        at = argv.index("--mode")
        mode = argv[at + 1] if at + 1 < len(argv) else ""
        del argv[at:at + 2]
        if mode not in ("bytes", "text+pixels"):
            print(__doc__)
            return 2
    judge = compare if mode == "bytes" else compare_text_pixels
    if len(argv) == 2 and argv[0] == "_render":
        render_all(Path(argv[1]))
        return 0
    if len(argv) == 3 and argv[0] == "save":
        save(argv[1], argv[2])
        return 0
    if len(argv) == 3 and argv[0] == "compare":
        return judge(argv[1], argv[2])
    if len(argv) == 3 and argv[0] == "check":
        tmp = Path(tempfile.mkdtemp(prefix="qw-identity-"))
        try:
            save(argv[1], tmp / "old")
            save(argv[2], tmp / "new")
            return judge(tmp / "old", tmp / "new")
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
