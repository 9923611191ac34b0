// The drawing commands the page rasteriser records for the pages of an existing PDF file, in their text form,
// for the table tests of the content interpreter.

#include <string>

#include "core/draw_command.h"
#include "pdf_raster/page_raster.h"
#include "pdf_reader/pdf_document.h"
#include "probe.h"

namespace {

namespace qr = quirewell::pdf_raster;
namespace pr = quirewell::pdf_reader;

// Every page's size and commands, one command per line: "page W H" then the commands.
int run_pdf_interpret(quirewell::probe::Args args) {
    if (args.size() != 1) return quirewell::probe::fail("usage: FILE");
    auto document = pr::load_pdf_file(std::string(args[0]));
    if (!document) return quirewell::probe::fail(pr::pdf_error_to_string(document.error()));
    qr::FontProgramCache programs;
    auto pages = qr::interpret_pdf_pages(document.value(), programs);
    if (!pages) return quirewell::probe::fail(pages.error().message);
    std::string out;
    for (const qr::RasterPageRecord& page : pages.value()) {
        out += "page " + quirewell::core::text_form(quirewell::core::cmd::Translate{page.width, page.height}) + "\n";
        for (const quirewell::core::DrawCommand& command : page.commands) {
            quirewell::core::append_text_form(out, command);
            out += "\n";
        }
    }
    return quirewell::probe::write_stdout(out) ? 0 : 2;
}

}  // namespace

QW_PROBE_COMMAND("pdf-interpret", "pdf-interpret FILE: each page's size and the drawing commands its content records",
                 run_pdf_interpret);
