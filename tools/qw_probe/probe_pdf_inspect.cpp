// PDF inspection units for outside judges:
//   xmp-property NAMESPACE LOCAL [FILE|-]   the XMP property text of an XMP packet, or "<none>"
//   pdf-inspect FILE                        the facts of a PDF file, one "key: value" line each

#include <string>

#include "pdf_inspect/pdf_facts.h"
#include "pdf_inspect/inspect_readers.h"
#include "probe.h"
#include "xml/xml_parser.h"

namespace {

namespace pi = quirewell::pdf_inspect;

int run_xmp_property(quirewell::probe::Args args) {
    if (args.size() < 2) return quirewell::probe::fail("usage: xmp-property NAMESPACE LOCAL [FILE|-]");
    auto text = quirewell::probe::read_text(args.size() > 2 ? args[2] : "-");
    if (!text) return 1;
    auto parsed = quirewell::xml::parse_xml(*text);
    if (!parsed.ok()) return quirewell::probe::fail(std::string(parsed.error().message));
    const auto value = pi::xmp_property_text(&parsed.value(), args[0], args[1]);
    return quirewell::probe::write_stdout(value ? *value : std::string("<none>")) ? 0 : 1;
}

// The separator depends on the text built so far, not on the position: {"a", "b"} gives "a b", an
// empty list gives "", and an empty first item adds no leading space.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : " ") + item;
    return out;
}

int run_pdf_inspect(quirewell::probe::Args args) {
    if (args.empty()) return quirewell::probe::fail("usage: pdf-inspect FILE");
    auto facts = pi::inspect_pdf_file(std::string(args[0]));
    if (!facts.ok()) return quirewell::probe::fail(facts.error().display());
    const pi::PdfFacts& f = facts.value();
    // The lines are collected first and written once, so a failed inspection returns before any
    // fact is written.
    std::string out;
    out += "pages: " + std::to_string(f.page_count) + "\n";
    out += "claims: " + joined(f.claims) + "\n";
    out += "seed_blockers: " + joined(f.seed_blockers) + "\n";
    // The std::string wrapper is needed because + cannot join two character pointers.
    out += "dpart_graph_valid: " + std::string(f.vt.pdfvt_dpart_graph_valid ? "true" : "false") + "\n";
    out += "parts: " + std::to_string(f.vt.pdfvt_parts.size()) + "\n";
    return quirewell::probe::write_stdout(out) ? 0 : 1;
}

}  // namespace

QW_PROBE_COMMAND("xmp-property", "xmp-property NAMESPACE LOCAL [FILE|-]  (the value, or <none>)", run_xmp_property);
QW_PROBE_COMMAND("pdf-inspect", "pdf-inspect FILE  (pages, claims, seed blockers, DPart graph verdict)", run_pdf_inspect);
