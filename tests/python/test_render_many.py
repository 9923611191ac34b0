"""The render-many pipeline behind "render_pdf_batch_to_file_parallel" and its page-data twin: the same bytes as the
sequential "render_pdf_batch_to_file" for any worker count, pages in input order, the lowest failing document's
error with the previous file kept, memory flat in the number of documents, and its timing line and batch records.
Worker counts are fixed per process, so each count runs in a child process of its own."""

import base64
import hashlib
import inspect
import io
import json
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

from bounded import run_bounded
from conftest import BUILD
from engine_options import new_engine

HERE = Path(__file__).resolve().parent
TIMESTAMP = "2026-01-02T03:04:05Z"
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FONT_CSS = "body { font-family: 'DejaVu Sans' }"
PARALLEL = ("render_pdf_batch_to_file_parallel", "render_pdf_batch_to_file_parallel_with_page_data")


def call(qw, engine, method, items):
    return qw._dispatch(engine, "PdfEngine." + method, items)


def letters(count):
    """Short letters; every fifth runs onto a second page."""
    out = []
    for i in range(count):
        lines = 70 if i % 5 == 4 else 3
        body = "".join(f"<p>Line {j} of letter {i}: thank you for your order.</p>" for j in range(lines))
        out.append(f"<h1>Letter {i}</h1>{body}")
    return out


def run_child(source, threads, env_extra=None, timeout=600):
    env = dict(os.environ)
    for name in ("QUIREWELL_TIMING", "QUIREWELL_JIT_SPILL", "QUIREWELL_JIT_SPILL_DIR"):
        env.pop(name, None)
    env.update(QUIREWELL_THREADS=str(threads), **(env_extra or {}))
    prelude = f"import sys, json\nsys.path[:0] = [{str(BUILD)!r}, {str(HERE)!r}]\nimport _quirewell as qw\n" \
              "from engine_options import new_engine\n"
    done = subprocess.run([sys.executable, "-c", prelude + source], capture_output=True, text=True, env=env,
                          timeout=timeout)
    assert done.returncode == 0, done.stderr[-3000:]
    return done


def page_text(path, page):
    return subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), str(path), "-"], capture_output=True,
                          text=True, check=True).stdout


def pdf_pages(path):
    info = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)$", info, re.M).group(1))


def qpdf_check(path):
    done = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr


IDENTITY = """
out = sys.argv[1]
profile = sys.argv[2]
extra = dict(pdf_profile="pdfua1", font_files=[{dejavu!r}], document_title="Letters", document_lang="en") \\
    if profile == "pdfua1" else {{}}
engine = new_engine(qw, document_timestamp={ts!r}, **extra)
html = letters(200)
css = {css!r}
digests = {{}}
for method in ("render_pdf_batch_to_file",) + {parallel!r}:
    path = out + "/" + method + ".pdf"
    result = qw._dispatch(engine, "PdfEngine." + method, [html, css, path, None])
    size = result[0] if isinstance(result, tuple) else result
    if isinstance(result, tuple):
        assert result[1] == [None] * len(html)
    data = open(path, "rb").read()
    assert size == len(data)
    digests[method] = __import__("hashlib").sha256(data).hexdigest()
print(json.dumps(digests))
"""


@pytest.mark.parametrize("profile", ["none", "pdfua1"])
def test_parallel_files_match_the_sequential_batch_for_any_worker_count(qw, tmp_path, profile):
    css = FONT_CSS if profile == "pdfua1" else ""
    source = inspect.getsource(letters) + IDENTITY.format(dejavu=DEJAVU, ts=TIMESTAMP, css=css, parallel=PARALLEL)
    seen = {}
    for threads in (1, 2, 8):
        out = tmp_path / f"t{threads}"
        out.mkdir()
        done = run_child(source.replace("sys.argv[1]", repr(str(out))).replace("sys.argv[2]", repr(profile)),
                         threads)
        digests = json.loads(done.stdout)
        assert len(set(digests.values())) == 1, (threads, digests)
        seen[threads] = digests["render_pdf_batch_to_file"]
    assert len(set(seen.values())) == 1, seen
    written = tmp_path / "t8" / "render_pdf_batch_to_file_parallel.pdf"
    qpdf_check(written)
    # Pages in input order: each letter starts after the pages of the letters before it.
    single = tmp_path / "single.pdf"
    pages_of = {}
    for kind in (0, 4):
        single.write_bytes(bytes(call(qw, new_engine(qw), "render_pdf", [letters(5)[kind], "", None])))
        pages_of[kind] = pdf_pages(single)
    assert pages_of[4] > 1
    page = 1
    for i in range(200):
        if i % 17 == 0 or i in (4, 199):
            assert re.search(rf"^Letter {i}$", page_text(written, page), re.M), (i, page)
        page += pages_of[4 if i % 5 == 4 else 0]
    assert pdf_pages(written) == page - 1


FAILING = """
target = sys.argv[1]
mode = sys.argv[2]
extra = dict(pdf_profile="pdfua1", font_files=[{dejavu!r}], document_title="Letters", document_lang="en")
engine = new_engine(qw, document_timestamp={ts!r}, **extra)
html = letters(40)
errors = []
if mode == "injected":
    # Document 0 holds the writer back while the failing document and the ones after it finish.
    qw._dispatch(None, "__qw_test.render_many_settings", (0, 200, 7))
else:
    html[7] = '<p style="font-family: Courier">This letter names a font the profile cannot embed.</p>'
for method in {parallel!r}:
    try:
        qw._dispatch(engine, "PdfEngine." + method, [html, {css!r}, target, target + ".sha256"])
        errors.append(None)
    except ValueError as error:
        errors.append(str(error))
print(json.dumps(errors))
"""


@pytest.mark.parametrize("mode, message", [
    ("font", "io error: pdfua1 requires embedded fonts; unresolved font 'Courier'. register an embeddable font "
             "asset."),
    ("injected", "io error: test failure of document 7"),
])
def test_a_failing_document_gives_one_error_and_keeps_the_previous_file(tmp_path, mode, message):
    target = tmp_path / "letters.pdf"
    target.write_bytes(b"the previous letters")
    source = inspect.getsource(letters) + FAILING.format(dejavu=DEJAVU, ts=TIMESTAMP, css=FONT_CSS, parallel=PARALLEL)
    source = source.replace("sys.argv[1]", repr(str(target))).replace("sys.argv[2]", repr(mode))
    for threads in (1, 2, 8):
        done = run_child(source, threads)
        assert json.loads(done.stdout) == [message, message], threads
        assert target.read_bytes() == b"the previous letters"
        assert sorted(p.name for p in tmp_path.iterdir()) == ["letters.pdf"]  # no hash file, no temporary


def test_items_are_checked_and_an_empty_batch_fails(qw, tmp_path):
    engine = new_engine(qw)
    target = tmp_path / "kept.pdf"
    target.write_bytes(b"kept")
    for method in PARALLEL:
        with pytest.raises(ValueError, match=r"^expected a 4-item sequence, got 5 items$"):
            call(qw, engine, method, [["<p>"], "", str(target), None, None])
        with pytest.raises(TypeError):
            call(qw, engine, method, [["<p>", 5], "", str(target), None])
        with pytest.raises(ValueError, match=r"^no documents provided to merge$"):
            call(qw, engine, method, [[], "", str(target), None])
        assert target.read_bytes() == b"kept"
        with pytest.raises(ValueError, match=r"^io error: No such file or directory$"):
            call(qw, engine, method, [["<p>a</p>"], "", str(tmp_path / "no" / "such.pdf"), None])
    # A hash file, as the other to-file batches write it.
    count = call(qw, engine, PARALLEL[0], [["<p>a</p>", "<p>b</p>"], "", str(target), str(tmp_path / "h")])
    assert count == target.stat().st_size
    assert (tmp_path / "h").read_text().strip() == hashlib.sha256(target.read_bytes()).hexdigest()


def test_page_data_comes_back_in_input_order(qw, tmp_path):
    context = {"amount": "sum:2", "rows": "count"}
    engine = new_engine(qw, paginated_context=context, document_timestamp=TIMESTAMP)
    html = [f'<p data-qw="amount={i}.25; rows=1">Letter {i}</p>' * (1 + i % 3) for i in range(30)]
    count, data = call(qw, engine, PARALLEL[1], [html, "", str(tmp_path / "p.pdf"), None])
    assert count == (tmp_path / "p.pdf").stat().st_size
    assert len(data) == 30 and all(d is not None for d in data)
    # The same dicts as one render of each document gives.
    for i in (0, 13, 29):
        _, single = call(qw, engine, "render_pdf_with_page_data", [html[i], ""])
        assert data[i] == single


def test_documents_never_show_each_others_filtered_images(qw, tmp_path):
    # The same filtered image at the same place in every document: each form is its own document's.
    from PIL import Image
    expected = [(192, 0, 0), (0, 0, 192), (0, 160, 0)]
    uris = []
    for rgb in expected:
        out = io.BytesIO()
        Image.new("RGB", (40, 40), rgb).save(out, "PNG")
        uris.append("data:image/png;base64," + base64.b64encode(out.getvalue()).decode())
    html = [f'<img src="{uri}" style="width:80px;height:80px;filter:contrast(1.01)">' for uri in uris * 4]
    engine = new_engine(qw, document_timestamp=TIMESTAMP)
    target = tmp_path / "filtered.pdf"
    call(qw, engine, PARALLEL[0], [html, "", str(target), None])
    qpdf_check(target)
    for page, color in enumerate(expected * 4, start=1):
        # The middle of the image (its edge is anti-aliased once the filter is drawn as a picture).
        ppm = subprocess.run(["pdftoppm", "-f", str(page), "-l", str(page), "-r", "36", "-x", "35", "-y", "35",
                              "-W", "1", "-H", "1", str(target)], capture_output=True, check=True).stdout
        rgb = tuple(ppm[-3:])
        assert all(abs(a - b) <= 40 for a, b in zip(rgb, color)), (page, color, rgb)


TIMED = """
perf = sys.argv[1]
engine = new_engine(qw, perf_log_path=perf, jit_mode=sys.argv[2])
html = ["<p>Letter %d</p>" % i for i in range(60)]
if sys.argv[3] == "slow":
    qw._dispatch(None, "__qw_test.render_many_settings", (0, 400, None))
qw._dispatch(engine, "PdfEngine.render_pdf_batch_to_file_parallel", [html, "", perf + ".pdf", None])
del engine
"""

TIMING_LINE = re.compile(r"^\[quirewell\] parallel pipeline: recv_wait=\d+\.\d\d(s|ms|µs|ns) "
                         r"write_time=\d+\.\d\d(s|ms|µs|ns)$")


def perf_records(path):
    return [json.loads(line) for line in Path(path).read_text().splitlines()]


@pytest.mark.parametrize("timing, mode, printed", [
    ("1", "off", True), ("1", "plan", True), ("true", "off", False), ("1 ", "off", False), ("1", "replay", False),
])
def test_timing_line_and_batch_records(tmp_path, timing, mode, printed):
    perf = tmp_path / "perf.log"
    source = TIMED.replace("sys.argv[1]", repr(str(perf))).replace("sys.argv[2]", repr(mode)) \
        .replace("sys.argv[3]", repr("fast"))
    done = run_child(source, 4, {"QUIREWELL_TIMING": timing})
    lines = [line for line in done.stderr.splitlines() if "parallel pipeline" in line]
    if printed:
        assert len(lines) == 1 and TIMING_LINE.match(lines[0]), done.stderr
    else:
        assert lines == [], done.stderr
    batch = [r for r in perf_records(perf) if r.get("name", "").startswith("batch")]
    if mode == "replay":
        assert batch == []
        return
    assert [r["name"] for r in batch] == ["batch.recv_wait", "batch.send_wait", "batch.write_time", "batch.total",
                                          "batch"]
    assert all(r["doc_id"] is None for r in batch)
    assert all(r["type"] == "perf.span" and r["unit"] == "ms" and r["ms"] >= 0 for r in batch[:4])
    counts = batch[4]["counts"]
    assert list(counts) == ["bytes", "docs", "buffer_cap", "send_count", "send_blocked", "pending_max"]
    assert counts["bytes"] == (tmp_path / "perf.log.pdf").stat().st_size
    assert counts["docs"] == 60 and counts["send_count"] == 60 and counts["buffer_cap"] == 16
    assert 1 <= counts["pending_max"] <= 16


@pytest.mark.parametrize("threads, cap", [(2, 8), (4, 16)])
def test_a_slow_first_document_keeps_the_pending_documents_within_the_buffer(tmp_path, threads, cap):
    perf = tmp_path / "perf.log"
    source = TIMED.replace("sys.argv[1]", repr(str(perf))).replace("sys.argv[2]", repr("off")) \
        .replace("sys.argv[3]", repr("slow"))
    run_child(source, threads)
    counts = [r for r in perf_records(perf) if r.get("name") == "batch"][0]["counts"]
    assert counts["buffer_cap"] == cap
    # The other workers ran ahead until the window was full, and no further.
    assert counts["pending_max"] == cap, counts
    assert counts["send_count"] == 60


MEMORY_SETUP = """
sys.path.insert(0, {here!r})
from engine_options import new_engine
engine = new_engine(qw, document_timestamp="2026-01-02T03:04:05Z")
row = "<tr><td>Item {{}}</td><td>Widget with a longer description</td><td>3</td><td>12.50</td></tr>"
html = ["<h1>Invoice %d</h1><table>" % i + "".join(row.format(j) for j in range(25)) + "</table>"
        for i in range({count})]
"""

MEMORY_CALL = """
# The first document holds the writer back for a while: the workers must not run ahead of the window meanwhile.
# (The sequential batch, which has no workers to run ahead, is measured without the wait.)
if {method!r} != "render_pdf_batch_to_file":
    qw._dispatch(None, "__qw_test.render_many_settings", (0, 3000, None))
qw._dispatch(engine, "PdfEngine." + {method!r}, [html, "", {out!r}, None])
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


@pytest.mark.heavy
def test_peak_memory_is_flat_in_the_number_of_documents(tmp_path):
    """Peak resident memory beside the sequential batch's, which holds one document at a time: the inputs grow
    with the count in both (the texts, and their copies on the native side); the documents in flight must not."""
    def peak(which, count):
        done = run_bounded(MEMORY_SETUP.format(here=str(HERE), count=count),
                           MEMORY_CALL.format(method=which, out=str(tmp_path / f"{count}.pdf")),
                           memory_mb=600, cpu_seconds=400, env=dict(os.environ, QUIREWELL_THREADS="4"), timeout=900)
        assert done.returncode == 0, done.stderr[-3000:]
        return int(done.stdout.split()[-1]) * 1024

    # Workers that ran ahead of the window while document 0 sleeps hold every document here: 18 MB more at 1,600
    # than at 100, so the two ends show it (a count between them only repeats the check). The sequential
    # batch's peak does not depend on the parallel method set beside it: it is measured once per count.
    counts = (100, 1600)
    sequential = {count: peak("render_pdf_batch_to_file", count) for count in counts}
    for method in PARALLEL:
        extra = {count: peak(method, count) - sequential[count] for count in counts}
        assert extra[1600] <= extra[100] + 8 * 2**20, (method, extra)


REPLAY = """
import hashlib, os
out = {out!r}
engine = new_engine(qw, document_timestamp={ts!r}, jit_mode={mode!r}, debug_log=True, debug_log_path=out + ".debug")
html = letters(200)
if {slow!r}:
    qw._dispatch(None, "__qw_test.render_many_settings", (0, 500, None))
qw._dispatch(engine, "PdfEngine.render_pdf_batch_to_file_parallel", [html, "", out, None])
del engine
spills = [json.loads(line) for line in open(out + ".debug") if '"jit.spill"' in line]
print(json.dumps({{"sha": hashlib.sha256(open(out, "rb").read()).hexdigest(), "spills": spills}}))
"""


def replay_run(tmp_path, name, threads, env, mode="replay", slow=False):
    out = tmp_path / f"{name}.pdf"
    source = inspect.getsource(letters) + REPLAY.format(out=str(out), ts=TIMESTAMP, mode=mode, slow=slow)
    return json.loads(run_child(source, threads, env).stdout)


def test_replay_with_spill_files_writes_the_same_bytes(tmp_path):
    spill_dir = tmp_path / "spill" / "nested"
    plain = replay_run(tmp_path, "plain", 1, {})
    assert plain["spills"] == []
    for threads in (1, 2, 8):
        env = {"QUIREWELL_JIT_SPILL_DIR": str(spill_dir)}
        for slow in (False, True):
            run = replay_run(tmp_path, f"spill-{threads}-{slow}", threads, env, slow=slow)
            assert run["sha"] == plain["sha"], (threads, slow)
            assert len(run["spills"]) == 1 and list(run["spills"][0]) == ["type", "files", "bytes"]
            files, size = run["spills"][0]["files"], run["spills"][0]["bytes"]
            if threads == 1:
                assert files == 0 and size == 0  # in order: nothing ever waits
            if slow and threads == 8:
                assert files > 0 and size > 0  # the workers ran past the window while document 0 slept
            # The run's private directory went with the run; the directory it was made in stays.
            assert spill_dir.is_dir() and list(spill_dir.iterdir()) == []


@pytest.mark.parametrize("env, spilled", [
    ({"QUIREWELL_JIT_SPILL": "TRUE"}, True),
    ({"QUIREWELL_JIT_SPILL": "1"}, True),
    ({"QUIREWELL_JIT_SPILL": "yes"}, False),
    ({"QUIREWELL_JIT_SPILL": " 1"}, False),
    ({"QUIREWELL_JIT_SPILL": "0", "QUIREWELL_JIT_SPILL_DIR": "{tmp}/dir"}, True),
])
def test_spill_switches(tmp_path, env, spilled):
    env = {k: v.format(tmp=tmp_path) for k, v in env.items()}
    env.setdefault("QUIREWELL_JIT_SPILL_DIR", None)
    env = {k: v for k, v in env.items() if v is not None}
    env["TMPDIR"] = str(tmp_path / "tmp")
    (tmp_path / "tmp").mkdir()
    run = replay_run(tmp_path, "replay", 2, env)
    assert (len(run["spills"]) == 1) == spilled
    # Ordinary mode never spills, whatever the switches say.
    assert replay_run(tmp_path, "ordinary", 2, env, mode="off")["spills"] == []
    assert list((tmp_path / "tmp").iterdir()) == []


def test_two_runs_share_one_spill_directory(tmp_path):
    spill_dir = tmp_path / "shared"
    plain = replay_run(tmp_path, "plain", 8, {})
    env = dict(os.environ, QUIREWELL_THREADS="8", QUIREWELL_JIT_SPILL_DIR=str(spill_dir))
    env.pop("QUIREWELL_TIMING", None)
    prelude = f"import sys, json\nsys.path[:0] = [{str(BUILD)!r}, {str(HERE)!r}]\nimport _quirewell as qw\n" \
              "from engine_options import new_engine\n"
    children = []
    for name in ("first", "second"):
        source = inspect.getsource(letters) + REPLAY.format(out=str(tmp_path / f"{name}.pdf"), ts=TIMESTAMP,
                                                             mode="replay", slow=True)
        children.append(subprocess.Popen([sys.executable, "-c", prelude + source], stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True, env=env))
    for child in children:
        out, err = child.communicate(timeout=600)
        assert child.returncode == 0, err[-3000:]
        run = json.loads(out)
        assert run["sha"] == plain["sha"]
        assert run["spills"][0]["files"] > 0
    assert list(spill_dir.iterdir()) == []
