"""The peer suite: one run that renders a fixed set of documents with QuireWell, WeasyPrint and headless
Chromium, each render in a fresh child process, and prints the figures of each and the ratios between them.

Documents (made by the other bench scripts' makers, so every run renders the same bytes):
  text100, text1000  paragraphs of 10 to 90 words, about 100 and 1,000 A4 pages (render_compare.text_body)
  styled100          the same at 100 pages with about one word in eight in <b> or <i> (text_cost_compare)
  book               1,278 chapters, 1,035 pages, with margin boxes, a running head and named strings
                     (paged_compare.document)
  table5000          a 5,000-row table of four columns with separate borders (table_render_compare.document)
  images20           ten 1600 x 1200 JPEG photos and ten 800 x 600 PNGs, half with alpha (render_compare)
  leftright100, leftright1000  left and right pages of different widths, about 100 and 1,000 A5 pages
                     (growth_pairs.left_right)
  smoke              one short paragraph (run only when --only names it: a check that the suite works)

Measures:
  render     wall and CPU time of the render call inside the process (QuireWell's "PdfEngine.render_pdf",
             WeasyPrint's write_pdf), engine set-up and interpreter start left out; CPU counts every thread
  process    the whole child process from the outside: wall time from start to exit, CPU time of every process
             of its tree (this script is a child subreaper, so the CPU of descendants that outlive their parent
             counts too), and peak memory: the largest of the tree's summed PSS and of any one process's VmHWM
             (its own peak RSS), sampled every 20 ms, and the VmHWM the QuireWell and WeasyPrint processes report
             at their end. Chromium runs as several processes which share many pages: PSS counts a shared page
             once over its sharers, where summed RSS would count it in each
QuireWell takes the CSS as its argument and the DejaVu fonts from a bundle; WeasyPrint and Chromium get the CSS in
a <style> element with the same fonts by @font-face. Chromium is timed as the command-line print (`chromium
--headless --print-to-pdf`, a fresh profile each run), so the browser's start counts the same way every time;
it has no in-process figures. Each PDF's page count is read with pdfinfo and checked against the document's.

Each figure is the least of --runs runs (the peak memory the largest); a render whose first run takes more than
--long seconds is run once. The engines take turns within a run, and so do the two sizes of a growth pair, so a
change of the machine's load hits all of them. Growth pairs: QuireWell's render CPU at 10N over N (text100 /
text1000, leftright100 / leftright1000), scaled to exactly ten times the pages, must be within 10x +-20%.

Usage: python3 bench/peer_suite.py BUILD [--only NAMES] [--runs N] [--out results.json] [--peers NAMES]
           [--timeout S] [--long S] [--markdown]
  --only NAMES   comma-separated documents (default: all but smoke)
  --peers NAMES  comma-separated engines among quirewell,weasyprint,chromium (default: all three)
  --timeout S    time limit of one render process, after which its whole tree is ended (default 900)
  --long S       process wall time above which a render is not repeated (default 30)
  --markdown     also print the figures as the rows of the peer table in docs/performance.md
Exit status 0 when every QuireWell render succeeded with the expected page count and every growth pair is within
its bound; 1 otherwise (a peer that fails or runs out of time is reported, not counted); 2 for a usage error.
"""

import argparse
import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
from growth_compare import OURS_CHILD, THEIRS_CHILD  # noqa: E402
from growth_pairs import left_right  # noqa: E402
from paged_compare import PAGED_CSS, document as paged_document  # noqa: E402
from render_compare import TEXT_CSS, image_files, images_body, text_body, weasyprint_python  # noqa: E402
from table_render_compare import document as table_document, style as table_style  # noqa: E402
from text_cost_compare import CSS as STYLED_CSS, DEJAVU, FONT_FILES, body as styled_body  # noqa: E402

ENGINES = ("quirewell", "weasyprint", "chromium")
ENGINE_NAMES = {"quirewell": "QuireWell", "weasyprint": "WeasyPrint", "chromium": "Chromium"}
CHROMIUM_FLAGS = ("--headless", "--no-sandbox", "--disable-gpu", "--no-pdf-header-footer")
SAMPLE_SECONDS = 0.02
STRAGGLER_SECONDS = 10.0  # how long descendants may outlive the measured process before they are ended
OUR_PAGE_TOLERANCE = 0.10  # QuireWell's page count may drift this much from the recorded one (layout changes)
PEER_PAGE_TOLERANCE = 0.50  # peers lay out differently; far outside this, their render is not the document
GROWTH_FACTOR, GROWTH_MARGIN = 10.0, 0.2
PR_SET_CHILD_SUBREAPER = 36


def html_document(body):
    return f"<html><body>{body}</body></html>"


def text_doc(pages):
    return lambda tmp: (html_document(text_body(pages)), TEXT_CSS, None)


def styled_doc(tmp):
    return styled_body(100, styled=True), STYLED_CSS, None


def book_doc(tmp):
    return paged_document(1278, paged=True), PAGED_CSS, None


def table_doc(tmp):
    return table_document(False, embedded=False), table_style(False), None


def images_doc(tmp):
    pictures = image_files(tmp)
    return (html_document(images_body(pictures)), TEXT_CSS,
            html_document(images_body(p.as_uri() for p in pictures)))


def left_right_doc(n):
    return lambda tmp: left_right(n)[0:2] + (None,)


def smoke_doc(tmp):
    return html_document("<p>One short paragraph of the suite's smoke test.</p>"), TEXT_CSS, None


# key: (label, make(tmp) -> (html, css, html for the peers or None for the same), QuireWell's pages)
DOCUMENTS = {
    "text100": ("text, 100 pages", text_doc(100), 108),
    "text1000": ("text, 1,000 pages", text_doc(1000), 1075),
    "styled100": ("bold and italic words, 100 pages", styled_doc, 109),
    "book": ("book with margin boxes", book_doc, 1035),
    "table5000": ("5,000-row table", table_doc, 103),
    "images20": ("20 images", images_doc, 10),
    "leftright100": ("left/right widths, 100 pages", left_right_doc(250), 101),
    "leftright1000": ("left/right widths, 1,000 pages", left_right_doc(2500), 1001),
    "smoke": ("smoke test, one page", smoke_doc, 1),
}
DEFAULT_DOCUMENTS = [key for key in DOCUMENTS if key != "smoke"]
# Documents rendered in turns within a run, and the growth pairs among them (N, 10N).
GROUPS = (("text100", "text1000"), ("leftright100", "leftright1000"))
GROWTH_PAIRS = GROUPS


def font_faces():
    return "".join(f"@font-face {{ font-family: 'DejaVu Sans'; font-weight: {weight}; font-style: {style}; "
                   f"src: url({(DEJAVU / name).as_uri()}) }} " for weight, style, name in FONT_FILES)


def with_style(html, css):
    """`html` with `css` in a <style> element at the start of its head, for the engines that read CSS from it."""
    element = f"<style>{font_faces()}{css}</style>"
    if "<head>" in html:
        return html.replace("<head>", "<head>" + element, 1)
    return html.replace("<html>", f"<html><head>{element}</head>", 1)


# ---- Running one process tree and measuring it ----

def become_subreaper():
    """Makes orphaned descendants this process's children, so their CPU time is collected when they are reaped."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        return libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0
    except (OSError, AttributeError):
        return False


def descendants(pid):
    found, stack = [], [pid]
    while stack:
        parent = stack.pop()
        try:
            threads = os.listdir(f"/proc/{parent}/task")
        except OSError:
            continue
        for thread in threads:
            try:
                with open(f"/proc/{parent}/task/{thread}/children") as children:
                    kids = [int(k) for k in children.read().split()]
            except OSError:
                continue
            found += kids
            stack += kids
    return found


def tree_memory_kb(pids):
    """(summed PSS, largest VmHWM) of `pids`. PSS counts a shared page once over the processes sharing it;
    VmHWM is a process's own high-water mark since it started (ru_maxrss would also hold the size of this
    script at the fork, which the images document makes larger than a small render)."""
    pss = hwm = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                pss += int(re.search(r"^Pss:\s+(\d+) kB", rollup.read(), re.M).group(1))
            with open(f"/proc/{pid}/status") as status:
                hwm = max(hwm, int(re.search(r"^VmHWM:\s+(\d+) kB", status.read(), re.M).group(1)))
        except (OSError, AttributeError):
            pass
    return pss, hwm


def end_tree(leader):
    """SIGKILL to the leader's process group and to every descendant of this process."""
    try:
        os.killpg(leader, signal.SIGKILL)
    except OSError:
        pass
    for pid in descendants(os.getpid()):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def run_tree(argv, timeout):
    """Runs `argv` in a session of its own and waits for it and every descendant. Returns a dict with its exit
    code, stdout, stderr, wall time, CPU time of the whole tree, and peak memory (KB), or "timeout" when the limit
    passed (the tree is ended then). Only one tree runs at a time: every child of this process belongs to it."""
    state = {"peak": 0, "timed_out": False, "exited": None}
    stop = threading.Event()

    def watch():
        # Samples the tree's memory and ends it at the time limit, or when descendants outlive the process.
        while not stop.wait(SAMPLE_SECONDS):
            state["peak"] = max(state["peak"], *tree_memory_kb(descendants(os.getpid())))
            now = time.perf_counter()
            if now - start > timeout:
                state["timed_out"] = True
                end_tree(proc.pid)
            elif state["exited"] is not None and now - state["exited"] > STRAGGLER_SECONDS:
                end_tree(proc.pid)

    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=err, start_new_session=True)
        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        cpu, code, wall = 0.0, None, None
        try:
            while True:
                try:
                    pid, status, usage = os.wait4(-1, 0)
                except ChildProcessError:
                    break
                cpu += usage.ru_utime + usage.ru_stime
                if pid == proc.pid:
                    wall = time.perf_counter() - start
                    state["exited"] = start + wall
                    code = os.waitstatus_to_exitcode(status)
                    proc.returncode = code  # reaped here, so Popen must not wait for it again
        except BaseException:
            # Interrupted (^C reaches only this process: the tree has a session of its own): end the tree too.
            end_tree(proc.pid)
            raise
        finally:
            stop.set()
            watcher.join()
        out.seek(0)
        err.seek(0)
        result = {"code": code, "stdout": out.read().decode(errors="replace"),
                  "stderr": err.read().decode(errors="replace")}
    # A tree that exits between two samples after its limit is past the limit all the same.
    if state["timed_out"] or (wall is not None and wall > timeout):
        return {"timeout": timeout}
    result.update(process_wall=wall, process_cpu=cpu, peak_kb=state["peak"])
    return result


def failure(run):
    """A one-line reason when `run` failed, else None."""
    if "timeout" in run:
        return f"stopped after {run['timeout']:g} s"
    if run["code"] != 0:
        lines = run["stderr"].strip().splitlines()
        return f"exit {run['code']}: {lines[-1][:200] if lines else 'no message'}"
    return None


def page_count(path):
    if not path.exists():
        return None
    out = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True).stdout
    found = re.search(r"^Pages:\s+(\d+)", out, re.M)
    return int(found.group(1)) if found else None


# ---- The engines ----

class Suite:
    def __init__(self, build, tmp, peers, timeout):
        self.build, self.tmp, self.timeout = build, Path(tmp), timeout
        self.weasyprint = weasyprint_python() if "weasyprint" in peers else None
        self.chromium = shutil.which("chromium") if "chromium" in peers else None
        self.engines = [e for e in ENGINES if e in peers and (e == "quirewell" or getattr(self, e))]
        self.fonts = [str(DEJAVU / name) for _, _, name in FONT_FILES]

    def command(self, engine, files):
        pdf = files["pdf"]
        if engine == "quirewell":
            return [sys.executable, "-c", OURS_CHILD, str(self.build), str(ROOT), str(files["html"]),
                    str(files["css"]), str(pdf), *self.fonts]
        if engine == "weasyprint":
            return [self.weasyprint, "-c", THEIRS_CHILD, str(files["peer"]), str(ROOT / "samples"), str(pdf)]
        return [self.chromium, *CHROMIUM_FLAGS, f"--user-data-dir={files['profile']}", f"--print-to-pdf={pdf}",
                files["peer"].as_uri()]

    def render(self, engine, files):
        # A fresh browser profile each run, so every print starts the browser the same way.
        files = dict(files, pdf=self.tmp / f"{engine}.pdf", profile=self.tmp / "profile")
        files["pdf"].unlink(missing_ok=True)
        shutil.rmtree(files["profile"], ignore_errors=True)
        try:
            run = run_tree(self.command(engine, files), self.timeout)
        except OSError as error:
            return {"error": f"could not start: {error}"}
        finally:
            shutil.rmtree(files["profile"], ignore_errors=True)
        reason = failure(run)
        if reason:
            return {"error": reason}
        figures = {k: run[k] for k in ("process_wall", "process_cpu", "peak_kb")}
        if engine != "chromium":
            try:
                inner = json.loads(run["stdout"].strip().splitlines()[-1])
            except (IndexError, ValueError):
                return {"error": f"no figures in the output: {run['stdout'][-200:]!r}"}
            # The engine's own VmHWM at its end is exact where the samples may miss a last rise.
            figures.update(render_wall=inner["wall"], render_cpu=inner["cpu"],
                           peak_kb=max(figures["peak_kb"], inner["peak_kb"]))
        figures["pages"] = page_count(files["pdf"])
        files["pdf"].unlink(missing_ok=True)
        return figures


def best_of(runs):
    """The least of each time and the largest peak over the runs that succeeded; the first error otherwise."""
    good = [r for r in runs if "error" not in r]
    if not good:
        return runs[0]
    best = {"runs": len(good), "pages": good[-1]["pages"], "peak_kb": max(r["peak_kb"] for r in good)}
    for key in ("render_wall", "render_cpu", "process_wall", "process_cpu"):
        if key in good[0]:
            best[key] = min(r[key] for r in good)
    if len(good) < len(runs):
        best["note"] = next(r["error"] for r in runs if "error" in r)
    return best


def pages_ok(engine, pages, expected):
    tolerance = OUR_PAGE_TOLERANCE if engine == "quirewell" else PEER_PAGE_TOLERANCE
    return pages is not None and abs(pages - expected) <= tolerance * expected


# ---- Output ----

def seconds(value):
    if value is None:
        return "-"
    return f"{value * 1000:.0f} ms" if value < 1 else f"{value:.2f} s"


def row_text(label, engine, figures, expected):
    if "error" in figures:
        return f"{label:<34} {ENGINE_NAMES[engine]:<10} failed: {figures['error']}"
    pages = figures["pages"]
    mark = "" if pages_ok(engine, pages, expected) else f" (PAGES: expected about {expected})"
    text = (f"{label:<34} {ENGINE_NAMES[engine]:<10} {pages if pages is not None else '-':>5} "
            f"{seconds(figures.get('render_cpu')):>9} {seconds(figures.get('render_wall')):>9} "
            f"{seconds(figures['process_cpu']):>9} {seconds(figures['process_wall']):>9} "
            f"{figures['peak_kb'] / 1024:>8.1f} {figures['runs']:>4}{mark}")
    return text + (f"  [{figures['note']}]" if "note" in figures else "")


def ratio_text(ours, theirs, name):
    parts = []
    for key, what in (("render_cpu", "render CPU"), ("process_cpu", "process CPU"), ("process_wall", "process wall"),
                      ("peak_kb", "peak memory")):
        if key in ours and key in theirs and ours[key]:
            parts.append(f"{what} {theirs[key] / ours[key]:.2f}x")
    return f"{'':<34} {name} / QuireWell: " + ", ".join(parts)


def growth(results, small, large):
    """(text, within bound) of QuireWell's render CPU from `small` to `large`, or None without figures."""
    a, b = results.get(small, {}).get("quirewell"), results.get(large, {}).get("quirewell")
    if not a or not b or "render_cpu" not in a or "render_cpu" not in b or not a["pages"] or not b["pages"]:
        return None
    ratio = b["render_cpu"] / a["render_cpu"]
    page_ratio = b["pages"] / a["pages"]
    scaled = ratio * GROWTH_FACTOR / page_ratio
    low, high = GROWTH_FACTOR * (1 - GROWTH_MARGIN), GROWTH_FACTOR * (1 + GROWTH_MARGIN)
    verdict = "within" if low <= scaled <= high else ("OVER" if scaled > high else "under")
    process = b["process_cpu"] / a["process_cpu"]
    text = (f"growth {small} -> {large} ({a['pages']} -> {b['pages']} pages): render CPU {ratio:.2f}x, "
            f"{scaled:.2f}x for 10x the pages ({verdict} {low:g}-{high:g}); whole process {process:.2f}x")
    return {"text": text, "ratio": ratio, "scaled": scaled, "process_ratio": process, "within": verdict == "within",
            "over": verdict == "OVER"}


def build_facts(build):
    """The module's file and change time, and the source tree's commit when the build names a git checkout."""
    module = sorted(build.glob("_quirewell*.so"))[0]
    facts = {"module": str(module), "module_mtime": module.stat().st_mtime}
    cache = build / "CMakeCache.txt"
    found = re.search(r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$", cache.read_text(), re.M) if cache.exists() else None
    if found:
        head = subprocess.run(["git", "-C", found.group(1), "rev-parse", "--short", "HEAD"], capture_output=True,
                              text=True)
        facts["source"] = found.group(1)
        facts["source_head"] = head.stdout.strip() if head.returncode == 0 else None
    return facts


def markdown(record):
    """The figures as the rows of the table in docs/performance.md (ratios: the peer's figure over QuireWell's)."""
    lines = ["| Document | Engine | Pages | Render CPU | Process CPU | Process wall | Peak MB | x render | x process "
             "| x peak |", "|---|---|---|---|---|---|---|---|---|---|"]
    for entry in record["documents"].values():
        ours = entry.get("quirewell", {})
        first = True
        for engine in ENGINES:
            figures = entry.get(engine)
            if figures is None:
                continue
            label = entry["label"] if first else ""
            first = False
            if "error" in figures:
                lines.append(f"| {label} | {ENGINE_NAMES[engine]} | failed: {figures['error']} |||||||")
                continue
            cells = [f"{figures['pages']:,}" if figures["pages"] is not None else "-",
                     seconds(figures.get("render_cpu")), seconds(figures["process_cpu"]),
                     seconds(figures["process_wall"]), f"{figures['peak_kb'] / 1024:,.1f}"]
            for key in ("render_cpu", "process_cpu", "peak_kb"):
                mine = ours.get(key) if engine != "quirewell" and "error" not in ours else None
                cells.append(f"{figures[key] / mine:.1f}" if mine and key in figures else "")
            lines.append(f"| {label} | {ENGINE_NAMES[engine]} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def parse_args(argv):
    parser = argparse.ArgumentParser(description="QuireWell beside WeasyPrint and Chromium on one set of documents")
    parser.add_argument("build", type=Path)
    parser.add_argument("--only", default=",".join(DEFAULT_DOCUMENTS))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--out", type=Path)
    parser.add_argument("--peers", default=",".join(ENGINES))
    parser.add_argument("--timeout", type=float, default=900.0)
    parser.add_argument("--long", type=float, default=30.0)
    parser.add_argument("--markdown", action="store_true")
    args = parser.parse_args(argv)
    args.only = [k for k in args.only.split(",") if k]
    args.peers = [p for p in args.peers.split(",") if p]
    unknown = [k for k in args.only if k not in DOCUMENTS] + [p for p in args.peers if p not in ENGINES]
    if unknown:
        parser.error(f"unknown names {', '.join(unknown)}; documents: {', '.join(DOCUMENTS)}; "
                     f"engines: {', '.join(ENGINES)}")
    if args.runs < 1 or args.timeout <= 0:
        parser.error("--runs must be at least 1 and --timeout above 0")
    args.build = args.build.absolute()
    if not list(args.build.glob("_quirewell*.so")):
        parser.error(f"no _quirewell module in {args.build}: build it first (tools/build.sh)")
    if not shutil.which("pdfinfo"):
        parser.error("pdfinfo is not installed (poppler-utils): the page counts cannot be checked")
    return args


def main(argv):
    args = parse_args(argv)
    started = time.perf_counter()
    if not become_subreaper():
        print("note: not a child subreaper here; CPU of descendants that outlive their parent is not counted")
    record = {"build": str(args.build), **build_facts(args.build), "load_start": os.getloadavg(), "cpus": os.cpu_count(),
              "started": time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime()), "documents": {}}
    print(f"build {args.build} (source {record.get('source')} at {record.get('source_head')} when started); "
          f"load average {record['load_start'][0]:.1f} on {record['cpus']} CPUs; "
          f"{args.runs} runs, one where a render takes over {args.long:g} s; time limit {args.timeout:g} s a render")
    results, failed = {}, False
    with tempfile.TemporaryDirectory() as tmp:
        suite = Suite(args.build, tmp, args.peers, args.timeout)
        for peer in ("weasyprint", "chromium"):
            if peer in args.peers and peer not in suite.engines:
                print(f"{ENGINE_NAMES[peer]} is not installed: left out")
        print(f"\n{'document':<34} {'engine':<10} {'pages':>5} {'render':>9} {'':>9} {'process':>9} {'':>9} "
              f"{'peak':>8} {'runs':>4}")
        print(f"{'':<34} {'':<10} {'':>5} {'CPU':>9} {'wall':>9} {'CPU':>9} {'wall':>9} {'MB':>8}")
        grouped = {key for group in GROUPS for key in group}
        groups = [tuple(k for k in group if k in args.only) for group in GROUPS]
        groups = [g for g in groups if g] + [(k,) for k in args.only if k not in grouped]
        for group in groups:
            files, runs = {}, {}
            for key in group:
                try:
                    html, css, peer_html = DOCUMENTS[key][1](Path(tmp))
                except ImportError as error:  # the pictures are made with numpy and Pillow
                    print(f"{DOCUMENTS[key][0]}: left out, it cannot be made here ({error})")
                    failed = True
                    continue
                paths = {"html": Path(tmp) / f"{key}.html", "css": Path(tmp) / f"{key}.css",
                         "peer": Path(tmp) / f"{key}-peer.html"}
                paths["html"].write_text(html, encoding="utf-8")
                paths["css"].write_text(css, encoding="utf-8")
                paths["peer"].write_text(with_style(peer_html or html, css), encoding="utf-8")
                files[key] = paths
                runs[key] = {engine: [] for engine in suite.engines}
            for _ in range(args.runs):
                for key in files:
                    for engine in suite.engines:
                        done = runs[key][engine]
                        if done and ("error" in done[0] or done[0]["process_wall"] > args.long):
                            continue
                        done.append(suite.render(engine, files[key]))
            for key in files:
                label, _, expected = DOCUMENTS[key]
                results[key] = {engine: best_of(runs[key][engine]) for engine in suite.engines}
                ours = results[key].get("quirewell", {})
                for engine, figures in results[key].items():
                    print(row_text(label, engine, figures, expected), flush=True)
                    if engine == "quirewell":
                        failed |= "error" in figures or not pages_ok(engine, figures["pages"], expected)
                    elif "error" not in figures and "error" not in ours:
                        print(ratio_text(ours, figures, ENGINE_NAMES[engine]))
                record["documents"][key] = {"label": label, "expected_pages": expected, **results[key]}
    record["growth"] = []
    for small, large in GROWTH_PAIRS:
        pair = growth(results, small, large)
        if pair:
            print(pair["text"])
            failed |= pair["over"]
            record["growth"].append({"small": small, "large": large, **pair})
    if Path(record["module"]).stat().st_mtime != record["module_mtime"]:
        print(f"WARNING: {record['module']} changed during the run: the figures mix two builds")
        record["module_changed"] = True
        failed = True
    record["load_end"] = os.getloadavg()
    record["seconds"] = time.perf_counter() - started
    print(f"\nload average at start {record['load_start'][0]:.1f}, at end {record['load_end'][0]:.1f} on "
          f"{record['cpus']} CPUs; the suite took {record['seconds']:.0f} s")
    if args.markdown:
        print("\n" + markdown(record))
    if args.out:
        args.out.write_text(json.dumps(record, indent=1), encoding="utf-8")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
