// Spill files for outside judges: a rendered document written as a PDF directly and again after a trip through a
// spill file of a real spill directory; a spill file decoded (and encoded again); a run of spill files in a
// private directory under a given parent.

#include <cstdlib>
#include <string>
#include <vector>

#include "core/document.h"
#include "engine/engine_state.h"
#include "engine/options.h"
#include "engine/render_pipeline.h"
#include "probe.h"
#include "spill/spill_codec.h"
#include "spill/spill_directory.h"
#include "spill/spill_file.h"

namespace {

namespace core = quirewell::core;
namespace engine = quirewell::engine;
namespace probe = quirewell::probe;
namespace spill = quirewell::spill;

constexpr const char* kPdfUsage =
    "spill-pdf DOC.html DIRECT.pdf SPILLED.pdf [--css FILE.css] [--fonts DIR] [--profile NAME] [--spill-dir DIR] "
    "[--keep FILE.bin]";
constexpr const char* kReadUsage = "spill-read FILE.bin [AGAIN.bin] [--commands]";
constexpr const char* kRunUsage = "spill-run PARENT COUNT";

const char* kind_name(spill::SpillErrorKind kind) {
    switch (kind) {
        case spill::SpillErrorKind::InvalidData: return "invalid data";
        case spill::SpillErrorKind::UnexpectedEof: return "unexpected end of file";
        case spill::SpillErrorKind::WriteZero: return "write zero";
        case spill::SpillErrorKind::NotFound: return "not found";
        case spill::SpillErrorKind::Unspillable: return "unspillable";
        case spill::SpillErrorKind::Os: return "os error";
    }
    return "os error";
}

int fail_with(const spill::SpillError& error) {
    return probe::fail(std::string(kind_name(error.kind)) + ": " + error.message);
}

std::string system_parent() {
    const char* tmpdir = std::getenv("TMPDIR");
    return spill::spill_parent_directory(std::nullopt, tmpdir ? std::optional<std::string_view>(tmpdir) : std::nullopt);
}

// Renders DOC.html (a fixed timestamp, DejaVu or the given fonts embedded) and writes DIRECT.pdf from the pages;
// then packs the pages as the batch pipeline holds them, parks them in a spill file of a new spill directory
// (under --spill-dir, else the system temporary directory), reads them back and writes SPILLED.pdf. --keep
// copies the spill file's bytes out before it is read back. Prints "pages N spill_bytes B".
int run_spill_pdf(probe::Args args) {
    if (args.size() < 3) return probe::fail(std::string("usage: ") + kPdfUsage);
    auto html = probe::read_text(args[0]);
    if (!html) return 1;
    std::string css;
    std::optional<std::string> keep;
    std::string parent = system_parent();
    engine::EngineOptions options;
    options.text_measure_switch = true;
    options.pdf.document_timestamp = "2026-01-01T00:00:00Z";
    for (std::size_t i = 3; i < args.size(); ++i) {
        const bool has_value = i + 1 < args.size();
        if (args[i] == "--css" && has_value) {
            auto text = probe::read_text(args[++i]);
            if (!text) return 1;
            css += *text;
        } else if (args[i] == "--fonts" && has_value) {
            options.font_dirs.emplace_back(args[++i]);
            options.pdf.embed_registered_fonts = true;
        } else if (args[i] == "--profile" && has_value) {
            auto profile = engine::parse_pdf_profile_name(args[++i]);
            if (!profile) return probe::fail("unknown profile " + std::string(args[i]));
            options.pdf.pdf_profile = *profile;
        } else if (args[i] == "--spill-dir" && has_value) {
            parent = std::string(args[++i]);
        } else if (args[i] == "--keep" && has_value) {
            keep = std::string(args[++i]);
        } else {
            return probe::fail(std::string("usage: ") + kPdfUsage);
        }
    }
    auto state = engine::build_engine(std::move(options));
    if (!state.ok()) return probe::fail(engine::engine_error_display(state.error()));
    auto rendered = engine::render_document_pages(*state.value(), *html, css);
    if (!rendered.ok()) return probe::fail(engine::engine_error_display(rendered.error()));
    core::Document& document = rendered.value();

    std::vector<std::uint8_t> direct;
    auto written = engine::write_document_pdf(*state.value(), document, direct);
    if (!written.ok()) return probe::fail(engine::engine_error_display(written.error()));
    if (!probe::write_file(args[1], direct)) return probe::fail("cannot write " + std::string(args[1]));

    for (core::Page& page : document.pages) core::pack_page(page);
    auto dir = spill::SpillDirectory::create(parent);
    if (!dir.ok()) return fail_with(dir.error());
    spill::SpillStore store(std::move(dir).value());
    auto file = spill::write_spill_file(store, document);
    if (!file.ok()) return fail_with(file.error());
    document = core::Document{};  // released, as the pipeline releases a parked document
    if (keep) {
        auto bytes = probe::read_input(file.value().path);
        if (!bytes || !probe::write_file(*keep, *bytes)) return probe::fail("cannot keep the spill file");
    }
    auto back = spill::read_spill_file(store, file.value());
    if (!back.ok()) return fail_with(back.error());
    std::vector<std::uint8_t> spilled;
    written = engine::write_document_pdf(*state.value(), back.value(), spilled);
    if (!written.ok()) return probe::fail(engine::engine_error_display(written.error()));
    if (!probe::write_file(args[2], spilled)) return probe::fail("cannot write " + std::string(args[2]));
    return probe::write_stdout("pages " + std::to_string(back.value().pages.size()) + " spill_bytes " +
                               std::to_string(store.bytes.load()) + "\n")
               ? 0
               : 1;
}

// Decodes FILE.bin (opened without following a link; left in place) and prints "ok pages=N commands=M" (M the
// top-level commands of all pages), writing the document encoded again to AGAIN.bin when given; with --commands
// it prints every page's commands in their text form instead, as layout-dump --commands does. A failure prints
// "<kind>: <message>" to standard error.
int run_spill_read(probe::Args args) {
    bool commands_text = false;
    std::vector<std::string_view> paths;
    for (std::string_view arg : args) {
        if (arg == "--commands") {
            commands_text = true;
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.empty() || paths.size() > 2) return probe::fail(std::string("usage: ") + kReadUsage);
    auto document = spill::read_spill_file_at(paths[0]);
    if (!document.ok()) return fail_with(document.error());
    std::size_t commands = 0;
    for (const core::Page& page : document.value().pages) commands += core::page_command_count(page);
    if (paths.size() == 2) {
        auto again = spill::encode_spill_bytes(document.value());
        if (!again.ok()) return fail_with(again.error());
        if (!probe::write_file(paths[1], again.value())) return probe::fail("cannot write " + std::string(paths[1]));
    }
    if (commands_text) {
        std::string out;
        for (std::size_t i = 0; i < document.value().pages.size(); ++i) {
            out += "page " + std::to_string(i + 1) + '\n';
            for (const core::DrawCommand& c : document.value().pages[i].commands) {
                out += "  ";
                core::append_text_form(out, c);
                out += '\n';
            }
        }
        return probe::write_stdout(out) ? 0 : 1;
    }
    return probe::write_stdout("ok pages=" + std::to_string(document.value().pages.size()) +
                               " commands=" + std::to_string(commands) + "\n")
               ? 0
               : 1;
}

// One spill run: a spill directory under PARENT, COUNT small documents parked and read back in reverse order,
// each checked against what was parked. Prints the directory and "files N bytes B".
int run_spill_run(probe::Args args) {
    if (args.size() != 2) return probe::fail(std::string("usage: ") + kRunUsage);
    const long count = std::strtol(std::string(args[1]).c_str(), nullptr, 10);
    if (count < 0 || count > 100000) return probe::fail(std::string("usage: ") + kRunUsage);
    auto dir = spill::SpillDirectory::create(args[0]);
    if (!dir.ok()) return fail_with(dir.error());
    spill::SpillStore store(std::move(dir).value());
    std::vector<std::pair<spill::SpillFile, core::Document>> parked;
    for (long i = 0; i < count; ++i) {
        core::Document doc;
        doc.page_size = {core::pt_from_milli(595276), core::pt_from_milli(841890)};
        core::Page page;
        page.commands.push_back(core::cmd::DrawString{core::pt_from_milli(i), {}, "document " + std::to_string(i)});
        page.commands.push_back(core::cmd::DrawRect{{}, {}, core::pt_from_milli(1000 * i), core::pt_from_milli(1)});
        doc.pages.push_back(std::move(page));
        auto file = spill::write_spill_file(store, doc);
        if (!file.ok()) return fail_with(file.error());
        parked.emplace_back(file.value(), std::move(doc));
    }
    for (auto it = parked.rbegin(); it != parked.rend(); ++it) {
        auto back = spill::read_spill_file(store, it->first);
        if (!back.ok()) return fail_with(back.error());
        if (back.value().pages.size() != 1 || !(back.value().pages[0].commands == it->second.pages[0].commands)) {
            return probe::fail("document " + std::to_string(it->first.id) + " came back changed");
        }
    }
    return probe::write_stdout(store.directory.path() + "\nfiles " + std::to_string(store.files.load()) + " bytes " +
                               std::to_string(store.bytes.load()) + "\n")
               ? 0
               : 1;
}

}  // namespace

QW_PROBE_COMMAND("spill-pdf", kPdfUsage, run_spill_pdf);
QW_PROBE_COMMAND("spill-read", kReadUsage, run_spill_read);
QW_PROBE_COMMAND("spill-run", kRunUsage, run_spill_run);
