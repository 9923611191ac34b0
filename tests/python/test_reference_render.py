"""The outside judges' helper (reference_render.py) with stand-in judges on PATH: a comparison whose judge hangs or
fails is a failed test, one whose judge is absent a skip; a judge's answer is kept by the digest of its input and
given back without running it again; tools/test_report.py fails a run that skipped for an installed judge."""

import io
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import reference_render
from conftest import BUILD, ROOT

HERE = Path(__file__).resolve().parent
# A comparison test of two cases that needs chromium, pdftoppm and qpdf.
COMPARISON = f"{HERE / 'test_render_compare.py'}::test_box_edges_within_a_pixel_of_chromium"


def stand_in_bin(tmp_path, chromium_script=None):
    """A PATH directory with the real pdftoppm and qpdf and, when given, a `chromium` running `chromium_script`."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    for tool in ("pdftoppm", "qpdf", "pdftotext", "pdfinfo"):
        real = shutil.which(tool)
        if real is None:
            pytest.skip(f"{tool} is not installed")
        (bin_dir / tool).symlink_to(real)
    if chromium_script is not None:
        script = bin_dir / "chromium"
        script.write_text("#!/bin/sh\n" + chromium_script)
        script.chmod(0o755)
    return bin_dir


def run_comparison(bin_dir, **env):
    """Runs the comparison test in a child pytest with only `bin_dir` on PATH; returns (exit code, output)."""
    child_env = {k: v for k, v in os.environ.items() if k not in ("QW_TEST_LOG", "PYTEST_XDIST_WORKER",
                                                                  "PYTEST_ADDOPTS")}
    child_env.update(PATH=str(bin_dir), QW_BUILD_DIR=str(BUILD), QW_REFERENCE_CACHE="off", **env)
    done = subprocess.run([sys.executable, "-m", "pytest", "-q", "-rs", "-p", "no:cacheprovider", "-p", "no:xdist",
                           COMPARISON], cwd=ROOT, env=child_env, capture_output=True, text=True, timeout=600)
    return done.returncode, done.stdout + done.stderr


CHILD_CASES = [
    # (label, the stand-in's script or None for no chromium, environment, exit code, closing count, message)
    ("absent", None, {}, 0, "2 skipped", "missing tools: chromium"),
    ("hangs", "exec /bin/sleep 60\n", {"QW_REFERENCE_TIMEOUT": "0.5"}, 1, "2 failed",
     "chromium did not finish within 0.5 s, nor when retried within 1.5 s"),
    ("hangs, printed by the command", "exec /bin/sleep 60\n",
     {"QW_REFERENCE_TIMEOUT": "0.5", "QW_REFERENCE_CHROMIUM": "cli"}, 1, "2 failed",
     "chromium did not finish within 0.5 s, nor when retried within 1.5 s"),
    ("fails", "echo 'cannot open the display' >&2\nexit 3\n", {}, 1, "2 failed",
     "chromium failed (exit 3): cannot open the display"),
    ("writes nothing", "exit 0\n", {}, 1, "2 failed", "chromium exited 0 but wrote no"),
]


@pytest.mark.parametrize("label,script,env,code,count,message", CHILD_CASES, ids=[c[0] for c in CHILD_CASES])
def test_a_broken_judge_fails_the_comparison_and_an_absent_one_skips_it(tmp_path, label, script, env, code, count,
                                                                         message):
    status, output = run_comparison(stand_in_bin(tmp_path, script), **env)
    assert status == code, output
    assert count in output.splitlines()[-1], output
    assert message in output, output


FAKE_WEASYPRINT = """#!/bin/sh
# Counts its runs; "prints" IN to OUT with the bytes of IN's referenced image after it.
echo run >> "$COUNTER"
cat "$1" "$(dirname "$1")/dot.png" > "$2"
"""


def test_answers_are_kept_by_the_digest_of_their_inputs(tmp_path, monkeypatch):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    judge = bin_dir / "weasyprint"
    judge.write_text(FAKE_WEASYPRINT)
    judge.chmod(0o755)
    counter = tmp_path / "runs"
    monkeypatch.setenv("PATH", f"{bin_dir}:{os.environ['PATH']}")
    monkeypatch.setenv("COUNTER", str(counter))
    monkeypatch.setenv("QW_REFERENCE_CACHE", str(tmp_path / "cache"))

    def render(name, html, image):
        work = tmp_path / name
        work.mkdir()
        (work / "dot.png").write_bytes(image)
        source = work / "in.html"
        source.write_text(html)
        out = reference_render.weasyprint_pdf(source, work / "out.pdf")
        return out.read_bytes(), len(counter.read_text().split())

    page = "<p style='background: url(dot.png)'>x</p>"
    first = render("a", page, b"PNG1")
    assert first == (page.encode() + b"PNG1", 1)
    # The same input in another scratch directory: restored from the cache, the judge not run again.
    assert render("b", page, b"PNG1") == (first[0], 1)
    # Another document, or the same document with another image behind its url(): the judge runs again.
    assert render("c", page + " ", b"PNG1") == ((page + " ").encode() + b"PNG1", 2)
    assert render("d", page, b"PNG2") == (page.encode() + b"PNG2", 3)
    # Only successful answers are kept, each in its own entry.
    assert len([p for p in (tmp_path / "cache").iterdir() if not p.name.startswith(".")]) == 3


# A WeasyPrint stand-in that dies by SIGSEGV on its first CRASHES runs, then prints IN to OUT.
CRASHING_WEASYPRINT = """#!/bin/sh
echo run >> "$COUNTER"
if [ "$(wc -l < "$COUNTER")" -le "$CRASHES" ]; then kill -SEGV $$; fi
cat "$1" > "$2"
"""


@pytest.mark.parametrize("crashes,passes", [(1, True), (2, False)], ids=["once", "twice"])
def test_a_judge_killed_by_a_signal_runs_once_more(tmp_path, monkeypatch, crashes, passes):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    judge = bin_dir / "weasyprint"
    judge.write_text(CRASHING_WEASYPRINT)
    judge.chmod(0o755)
    counter = tmp_path / "runs"
    monkeypatch.setenv("PATH", f"{bin_dir}:{os.environ['PATH']}")
    monkeypatch.setenv("COUNTER", str(counter))
    monkeypatch.setenv("CRASHES", str(crashes))
    monkeypatch.setenv("QW_REFERENCE_CACHE", "off")
    source = tmp_path / "in.html"
    source.write_text("<p>x</p>")
    if passes:
        assert reference_render.weasyprint_pdf(source, tmp_path / "out.pdf").read_bytes() == b"<p>x</p>"
    else:
        with pytest.raises(pytest.fail.Exception, match="killed by signal 11, and again when retried"):
            reference_render.weasyprint_pdf(source, tmp_path / "out.pdf")
    assert len(counter.read_text().split()) == 2


def test_report_fails_a_run_that_skipped_for_an_installed_judge(tmp_path):
    def report(*entries):
        log = tmp_path / "log.jsonl"
        log.write_text("".join(json.dumps(dict(when="call", duration=0.5, **e)) + "\n" for e in entries))
        done = subprocess.run([sys.executable, str(ROOT / "tools" / "test_report.py"), str(log)],
                              capture_output=True, text=True)
        return done.returncode, done.stdout

    passed = {"nodeid": "t.py::ok", "outcome": "passed"}
    code, out = report(passed, {"nodeid": "t.py::old", "outcome": "skipped",
                                "reason": "this CPython hashes bytes with fnv, not siphash13"})
    assert code == 0 and "pytest: 1 passed, 0 failed, 1 skipped" in out, out
    for reason in ("chromium is not installed", "missing tools: weasyprint, qpdf",
                   "could not import 'PIL.Image': No module named 'PIL'"):
        code, out = report(passed, {"nodeid": "t.py::judged", "outcome": "skipped", "reason": reason})
        assert code == 1 and "t.py::judged" in out.split("FAILED:")[1], (reason, out)
    # A module that tools/build.sh does not install is a real skip.
    code, out = report({"nodeid": "t.py::sub", "outcome": "skipped",
                        "reason": "could not import '_xxsubinterpreters': No module named '_xxsubinterpreters'"})
    assert code == 0, out


PRINTED_PAGE = """<!DOCTYPE html><html><head><style>
@page { size: 148mm 105mm; margin: 10mm }
body { font-family: 'DejaVu Sans'; font-size: 11pt; background: #fe9 }
h1 { background: #36c; color: white; break-after: page }
</style></head><body><h1>Kept browser</h1><p>A second page, after a forced break.</p></body></html>
"""


def test_the_kept_browser_prints_what_the_command_prints(tmp_path, monkeypatch):
    """Both ways of printing with Chromium give the same pages: size from @page, backgrounds, breaks, text."""
    for tool in ("chromium", "pdftoppm", "pdfinfo"):
        if shutil.which(tool) is None:
            pytest.skip(f"{tool} is not installed")
    from PIL import Image, ImageChops

    source = tmp_path / "page.html"
    source.write_text(PRINTED_PAGE)
    monkeypatch.setenv("QW_REFERENCE_CACHE", "off")
    pages = {}
    for mode in ("cli", "devtools"):
        monkeypatch.setenv("QW_REFERENCE_CHROMIUM", mode)
        pdf = reference_render.chromium_pdf(source, tmp_path / f"{mode}.pdf")
        info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True, check=True).stdout
        subprocess.run(["pdftoppm", "-r", "50", "-png", str(pdf), str(tmp_path / mode)], check=True)
        images = [Image.open(p).convert("RGB") for p in sorted(tmp_path.glob(f"{mode}-*.png"))]
        pages[mode] = ([line for line in info.splitlines() if line.startswith(("Pages:", "Page size:"))], images)
    (cli_info, cli_images), (kept_info, kept_images) = pages["cli"], pages["devtools"]
    assert cli_info == kept_info and "Pages:           2" in cli_info, (cli_info, kept_info)
    for a, b in zip(cli_images, kept_images):
        assert ImageChops.difference(a, b).getbbox() is None
    # Backgrounds are printed, not left out: the heading's blue is on page one.
    assert any(b > r + 100 for _, (r, g, b) in cli_images[0].getcolors(1 << 16)), "no background printed"


def test_the_kept_weasyprint_writes_what_the_command_writes(tmp_path, monkeypatch):
    """Both ways of running WeasyPrint give the same pages (size from @page, backgrounds, breaks, text), also for a
    document after one that failed; a failure comes back as the command's (exit 1 and its message)."""
    for tool in ("weasyprint", "pdftoppm", "pdfinfo"):
        if shutil.which(tool) is None:
            pytest.skip(f"{tool} is not installed")
    import kept_weasyprint
    from PIL import Image, ImageChops

    if kept_weasyprint.interpreter("weasyprint") is None:
        pytest.skip("the weasyprint command is not a Python script")
    source = tmp_path / "page.html"
    source.write_text(PRINTED_PAGE.replace("Kept browser", "Kept WeasyPrint"))
    monkeypatch.setenv("QW_REFERENCE_CACHE", "off")
    code, _, err = kept_weasyprint.run("weasyprint", [tmp_path / "absent.html", tmp_path / "absent.pdf"], tmp_path, 120)
    assert code == 1 and b"No such file or directory" in err and not (tmp_path / "absent.pdf").exists(), err
    pages = {}
    for mode in ("cli", "kept"):
        monkeypatch.setenv("QW_REFERENCE_WEASYPRINT", mode)
        pdf = reference_render.weasyprint_pdf(source, tmp_path / f"{mode}.pdf")
        info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True, check=True).stdout
        subprocess.run(["pdftoppm", "-r", "50", "-png", str(pdf), str(tmp_path / mode)], check=True)
        images = [Image.open(p).convert("RGB") for p in sorted(tmp_path.glob(f"{mode}-*.png"))]
        pages[mode] = ([line for line in info.splitlines() if line.startswith(("Pages:", "Page size:"))], images)
    (cli_info, cli_images), (kept_info, kept_images) = pages["cli"], pages["kept"]
    assert cli_info == kept_info and "Pages:           2" in cli_info, (cli_info, kept_info)
    for a, b in zip(cli_images, kept_images):
        assert ImageChops.difference(a, b).getbbox() is None
    assert any(b > r + 100 for _, (r, g, b) in cli_images[0].getcolors(1 << 16)), "no background printed"


SCREEN_PAGE = """<!DOCTYPE html><html><head><style>
body { margin: 0; font-family: 'DejaVu Sans'; font-size: 14px; background: #fe9 }
div { width: 90px; height: 40px; background: linear-gradient(#36c, #c63); border-radius: 8px; opacity: 0.8 }
p { height: 400px }
</style></head><body><div></div><p>Taller than the window: no scroll bar is drawn.</p></body></html>
"""
SCREEN_SVG = ('<svg xmlns="http://www.w3.org/2000/svg" width="60" height="50"><circle cx="30" cy="25" r="20" '
              'fill="#c36" stroke="#124" stroke-width="3"/></svg>')


def test_the_kept_browser_screenshots_what_the_command_screenshots(tmp_path, monkeypatch):
    """Both ways of taking a Chromium screenshot give the same pixels, for a page taller than the window (no scroll
    bar) and for an SVG file, in windows of two sizes one after the other."""
    if shutil.which("chromium") is None:
        pytest.skip("chromium is not installed")
    from PIL import Image, ImageChops

    page, svg = tmp_path / "page.html", tmp_path / "drawing.svg"
    page.write_text(SCREEN_PAGE)
    svg.write_text(SCREEN_SVG)
    import devtools_print

    monkeypatch.setenv("QW_REFERENCE_CACHE", "off")
    monkeypatch.setenv("QW_REFERENCE_CHROMIUM", "cli")
    for source, width, height in ((page, 160, 120), (svg, 60, 50), (page, 200, 90)):
        png = reference_render.chromium_screenshot(source, tmp_path / f"cli-{source.stem}-{width}.png", width, height)
        kept = devtools_print.screenshot_png("chromium", source.as_uri(), width, height, 120)
        shots = [Image.open(png).convert("RGBA"), Image.open(io.BytesIO(kept)).convert("RGBA")]
        assert shots[0].size == shots[1].size == (width, height)
        assert ImageChops.difference(*shots).getbbox() is None, (source.name, width, height)
