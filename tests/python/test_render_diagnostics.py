"""The debug traces of a render (QUIREWELL_SPLIT_DEBUG, QUIREWELL_SCROLL_DEBUG, QUIREWELL_BASELINE_DEBUG).

Each render reads the switches once, while it still holds the interpreter lock, and layout writes its trace lines
through the engine's sink to standard error. Nothing on the drawing path reads the environment, so renders on
several threads survive another thread that keeps changing os.environ (Python frees the old entries as it
replaces them, and a getenv on a thread without the interpreter lock would read freed memory).
"""

import subprocess
import sys
import textwrap

import pytest

from conftest import BUILD
from engine_options import new_engine

SWITCHES = ("QUIREWELL_SPLIT_DEBUG", "QUIREWELL_SCROLL_DEBUG", "QUIREWELL_BASELINE_DEBUG")

# A bordered box split over many pages (split lines) holding many small boxes (a scroll line each), and a line
# box around an inline-block (a baseline line).
DOCUMENT = (
    "<div style='border:1px solid black;padding:4px'>" + "<div>a</div>" * 600 + "</div>"
    + "<p>a <span style='display:inline-block'>b</span> c</p>"
)


def render(qw, engine):
    pdf = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (DOCUMENT, "", None)))
    assert pdf.startswith(b"%PDF-")
    return pdf


@pytest.fixture
def no_switches(monkeypatch):
    for name in SWITCHES:
        monkeypatch.delenv(name, raising=False)
    return monkeypatch


def test_each_switch_turns_its_own_lines_on_at_the_next_render(qw, capfd, no_switches):
    engine = new_engine(qw)
    capfd.readouterr()
    quiet = render(qw, engine)
    assert capfd.readouterr().err == ""

    prefixes = {
        "QUIREWELL_SPLIT_DEBUG": "container split ",
        "QUIREWELL_SCROLL_DEBUG": "container scroll right=",
        "QUIREWELL_BASELINE_DEBUG": "css line baseline ",
    }
    seen = {}
    for name, prefix in prefixes.items():
        # The empty value counts as set; the engine is the same one, so the switch is read by the render.
        no_switches.setenv(name, "")
        traced = render(qw, engine)
        no_switches.delenv(name)
        lines = capfd.readouterr().err.splitlines()
        seen[name] = len(lines)
        assert all(line.startswith(prefix) for line in lines), (name, lines[:5])
        # Traces describe the render; they never change it.
        assert traced == quiet
    assert min(seen.values()) > 0, seen

    render(qw, engine)
    assert capfd.readouterr().err == ""


CHILD = textwrap.dedent(
    """
    import os, sys, threading, time
    sys.path.insert(0, sys.argv[1])
    sys.path.insert(0, sys.argv[2])
    import _quirewell as qw
    from engine_options import new_engine
    from test_render_diagnostics import DOCUMENT, SWITCHES

    seconds = float(sys.argv[3])
    stop = threading.Event()
    counts = [0] * 7
    failures = []

    def one_render(engine, road, n):
        # Image pages look each new family up among the installed fonts, which reads the font directories
        # (QUIREWELL_FONT_DIR, XDG_DATA_HOME, HOME) as the environment stood when the render began.
        family = f"<p style='font-family: Unseen{n}, sans-serif'>a</p>"
        if road == "pdf":
            out = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (DOCUMENT, "", None)))
        elif road == "images":
            out = qw._dispatch(engine, "PdfEngine.render_image_pages", (family + "<p>b</p>", "", 24))[0]
            return bytes(out).startswith(b"\\x89PNG")
        elif road == "batch":
            out = bytes(qw._dispatch(engine, "PdfEngine.render_pdf_batch_parallel", ([DOCUMENT, family], "", None)))
        elif road == "compiled":
            doc = qw._dispatch(engine, "PdfEngine.compile_pdf", (DOCUMENT + family, ""))
            out = bytes(qw._dispatch(doc, "CompiledDocument.render_pdf", (None,)))
        else:
            out = bytes(qw._dispatch(engine, "PdfEngine.render_pdf", (family, "", None)))
        return out.startswith(b"%PDF-")

    def renderer(slot, road):
        engine = new_engine(qw)  # one engine per thread: an engine serves one call at a time
        try:
            while not stop.is_set():
                if not one_render(engine, road, counts[slot]):
                    failures.append(f"{road}: not a PDF or PNG")
                counts[slot] += 1
        except BaseException as error:  # reported by the parent
            failures.append(f"{road}: {error!r}")

    def churn():
        # A long environment: every lookup walks it, and every growth copies it to a new block and frees the old.
        for i in range(300):
            os.environ[f"QW_FILLER_{i}"] = "y" * 40
        n = 0
        while not stop.is_set():
            # Growing and shrinking the environment moves and frees its entries; the debug switches flip too.
            for i in range(32):
                os.environ[f"QW_CHURN_{i}"] = "x" * (n % 97)
            for name in SWITCHES + ("QUIREWELL_RASTER_DEBUG_TEXT", "QUIREWELL_FONT_DIR", "XDG_DATA_HOME", "HOME"):
                if n % 3 == 0:
                    os.environ[name] = "/tmp/qw-churn" + "x" * (n % 61)
                else:
                    os.environ.pop(name, None)
            for i in range(32):
                del os.environ[f"QW_CHURN_{i}"]
            n += 1

    roads = ("pdf", "images", "images", "images", "batch", "compiled", "families")
    threads = [threading.Thread(target=renderer, args=(slot, road)) for slot, road in enumerate(roads)]
    threads.append(threading.Thread(target=churn))
    for thread in threads:
        thread.start()
    time.sleep(seconds)
    stop.set()
    for thread in threads:
        thread.join()
    print(counts, failures)
    sys.exit(1 if failures or min(counts) == 0 else 0)
    """
)


def test_renders_survive_another_thread_changing_the_environment(tmp_path):
    from pathlib import Path

    here = Path(__file__).resolve().parent
    err_path = tmp_path / "stderr.txt"
    with open(err_path, "wb") as err:
        # The traces the flipping switches turn on go to a file: they are many, and only the crash matters here.
        done = subprocess.run([sys.executable, "-c", CHILD, str(BUILD), str(here), "10"], stdout=subprocess.PIPE,
                              stderr=err, text=True, timeout=300)
    tail = err_path.read_bytes()[-3000:].decode(errors="replace")
    assert done.returncode == 0, f"child exited {done.returncode} (SIGSEGV is -11): {done.stdout}\n{tail}"
