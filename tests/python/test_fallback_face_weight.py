"""Text of a script that no family in its font-family list covers is drawn from a registered face that has it:
of the faces that do, the one of the text's weight and slant. The first face registered was taken whatever its
weight, so a Thai paragraph under a Latin body font printed bold wherever the bold face came first (Garuda-Bold
sorts before Garuda), and a Thai heading printed regular where the regular one did. pdffonts tells which faces
the file embeds.
"""

import subprocess
from pathlib import Path

import pytest

from engine_options import new_engine
from test_render_compare import DEJAVU, require

TLWG = Path("/usr/share/fonts/truetype/tlwg")
THAI = "เปลี่ยนไส้กรองทุก 6 เดือน"
CSS = "@page { size: 300pt 200pt; margin: 20pt } body { font-family: 'DejaVu Sans'; font-size: 11pt }"

# The body, the Garuda faces that must be embedded and those that must not.
CASES = {
    "regular text": (f"<p>Filter {THAI}</p>", {"Garuda"}, {"Garuda-Bold", "Garuda-Oblique", "Garuda-BoldOblique"}),
    "bold text": (f"<p><b>Filter {THAI}</b></p>", {"Garuda-Bold"}, {"Garuda", "Garuda-Oblique"}),
    "italic text": (f"<p><i>Filter {THAI}</i></p>", {"Garuda-Oblique"}, {"Garuda", "Garuda-Bold"}),
    "a bold heading over regular text": (f"<h3>ไทย</h3><p>{THAI}</p>", {"Garuda", "Garuda-Bold"}, {"Garuda-Oblique"}),
}


def embedded_faces(pdf):
    out = subprocess.run(["pdffonts", str(pdf)], capture_output=True, text=True, check=True).stdout
    return {line.split()[0].split("+")[-1] for line in out.splitlines()[2:] if line.strip()}


@pytest.mark.parametrize("name", list(CASES))
def test_fallback_takes_the_face_of_the_text_weight(qw, tmp_path, name):
    require("qpdf", "pdffonts")
    faces = ["Garuda-BoldOblique.ttf", "Garuda-Bold.ttf", "Garuda-Oblique.ttf", "Garuda.ttf"]  # bold ones first
    if not all((TLWG / f).exists() for f in faces):
        pytest.skip("fonts-thai-tlwg is not installed")
    body, present, absent = CASES[name]
    engine = new_engine(qw)
    bundle = qw._dispatch(None, "AssetBundle.new", ())
    body_faces = [DEJAVU / f for f in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf")]
    for path in body_faces + [TLWG / f for f in faces]:
        qw._dispatch(bundle, "AssetBundle.add_file", (str(path), "font", None, False, False))
    qw._dispatch(engine, "PdfEngine.register_bundle", (bundle,))
    pdf = tmp_path / "out.pdf"
    pdf.write_bytes(bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (f"<html><body>{body}</body></html>", CSS,
                                                                        None))))
    check = subprocess.run(["qpdf", "--check", str(pdf)], capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr
    faces_used = embedded_faces(pdf)
    assert present <= faces_used and not absent & faces_used, faces_used
