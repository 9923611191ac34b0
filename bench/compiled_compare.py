"""Renders per second of a compiled invoice ("CompiledDocument.render_pdf": the writer over the kept pages)
beside "PdfEngine.render_pdf" of the same HTML (layout every time), and pages per second of
"CompiledDocument.render_pdf_batch" (page contents written once for every copy). Wall time, the least of --runs,
in one process.

Usage: python3 bench/compiled_compare.py [BUILD_DIR] [--count N] [--runs N]
"""

import os
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def best(runs, action):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return min(times)


def main(argv):
    build = Path(argv[0]) if argv and not argv[0].startswith("--") else ROOT / os.environ.get("QW_BUILD_DIR", "build")
    count = int(argv[argv.index("--count") + 1]) if "--count" in argv else 100
    runs = int(argv[argv.index("--runs") + 1]) if "--runs" in argv else 3
    sys.path[:0] = [str(build.resolve()), str(ROOT / "tests" / "python")]
    import _quirewell as qw
    from engine_options import new_engine

    html = (ROOT / "samples" / "invoice.html").read_text()
    engine = new_engine(qw)
    doc = qw._dispatch(engine, "PdfEngine.compile_pdf", [html, ""])
    pages = qw._dispatch(doc, "CompiledDocument.stats", [])["page_count"]
    plain = best(runs, lambda: [qw._dispatch(engine, "PdfEngine.render_pdf", [html, "", None]) for _ in range(count)])
    compiled = best(runs, lambda: [qw._dispatch(doc, "CompiledDocument.render_pdf", [None]) for _ in range(count)])
    copies = best(runs, lambda: qw._dispatch(doc, "CompiledDocument.render_pdf_batch", [count, None]))
    print(f"{count} renders of a {pages}-page invoice; load {os.getloadavg()[0]:.1f}")
    print(f"render_pdf (layout each time)   {count / plain:9.1f} documents/s")
    print(f"compiled render_pdf             {count / compiled:9.1f} documents/s  ({plain / compiled:.1f}x)")
    print(f"compiled render_pdf_batch       {count * pages / copies:9.1f} pages/s")


if __name__ == "__main__":
    main(sys.argv[1:])
