/*
 * Builds four Python report dicts about a PDF file: its page texts, a structure trace, a
 * reading-order trace and a first PDF/UA gate. Each entry point checks the argument tuple, takes
 * the path out of it and hands it to a builder that fills the dict key by key. The two text
 * reports share one page walk and differ in the callback that turns a page's items into a page
 * dict. The gate runs both trace builders first, reads their summary dicts back, records its
 * checks against shared counters and derives its result from them. A file that cannot be parsed
 * becomes a warning with "ok" false, while a failed host call ends the operation with an error.
 */
#include "python_abi/pdf_trace_ops.h"

#include <Python.h>

#include <array>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "audit_contract/contract.h"
#include "core/text.h"
#include "pdf_raster/page_text.h"
#include "pdf_reader/pdf_document.h"
#include "pdf_reader/structure_seed.h"
#include "python_abi/py_results.h"
#include "python_abi/trace_dicts.h"

namespace quirewell::python_abi {
namespace {

using pdf_raster::PageTextItem;
using pdf_reader::PdfDocument;
using pdf_reader::PdfError;

// The extractor names the reports carry: the page texts and the reading order come from the content streams,
// the structure trace from the file's raw bytes and its catalog.
constexpr std::string_view kContentStreamExtractor = "pdf_content_stream_seed";
// Named both by structure_trace and by the structure evidence in module_verify_pdf_ua_seed, so the
// trace and the check that cites it report the same extractor.
constexpr std::string_view kRawBytesExtractor = "pdf_raw_bytes_seed";

// The twelve tokens of the structure trace, counted in the raw file bytes.
constexpr std::array<std::string_view, 12> kStructureTokens{
    "/StructTreeRoot", "/StructElem", "/MarkInfo", "/Marked", "/MCID", "/Alt",
    "/ActualText",     "/Figure",     "/Table",    "/TH",     "/TD",   "/TR",
};

// Gives a view and not a copy, so the buffer behind `text` must outlive the result. The callers
// below use it while the page's items or the mode string are still held.
std::string_view trimmed(std::string_view text) {
    return core::trim_unicode_white_space(text, core::Utf8Reading::Lenient);
}

// Occurrences of `token` in `bytes`, overlapping ones included.
std::uint64_t count_occurrences(std::span<const std::uint8_t> bytes, std::string_view token) {
    // Besides the trivial cases this guards the subtraction below: with fewer bytes than the token
    // has, the unsigned difference would wrap to a huge position.
    if (token.empty() || bytes.size() < token.size()) return 0;
    std::uint64_t count = 0;
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    // The last position where a whole token still fits: with 10 bytes and a 3-byte token it is 7.
    // A match there moves `at` to 8, which ends the loop.
    const std::size_t last = bytes.size() - token.size();
    std::size_t at = 0;
    while (at <= last) {
        // A plain byte search with no regard for PDF syntax: "/TR" is also counted inside a longer
        // name such as "/TR2", and a token inside a compressed stream is not seen. The length is
        // passed, so NUL bytes in the file do not stop the search.
        const void* found = ::memmem(data + at, bytes.size() - at, token.data(), token.size());
        if (found == nullptr) break;
        ++count;
        // Moves on by one byte and not by the token's length, which is what lets overlapping
        // matches count: "aa" in "aaa" gives 2.
        at = static_cast<std::size_t>(static_cast<const char*>(found) - data) + 1;
    }
    return count;
}

// Records a parse failure as data in the report. The status returned tells only whether the
// warning could be stored, so the caller goes on to finish its report after a success.
BoundaryStatus append_parse_warning(PyObject* warnings, const PdfError& error) {
    PyRef warning = py_dict_new();
    QW_TRY(py_dict_set_str_str(warning.get(), "code", "PDF_PARSE_ERROR"));
    QW_TRY(py_dict_set_str_string(warning.get(), "message", error.display()));
    return py_list_append(warnings, std::move(warning));
}

// Writes the keys the four reports have in common. It runs first on a fresh dict, so these keys
// come first when Python iterates over the report.
BoundaryStatus set_report_head(PyObject* report, std::string_view schema, bool seed_only, std::string_view path) {
    QW_TRY(py_dict_set_str_str(report, "schema", schema));
    QW_TRY(py_dict_set_str_u64(report, "schema_version", 1));
    // The key is left out when the flag is false, not set to False; of the reports built here, the
    // page text report is the one without it.
    if (seed_only) QW_TRY(py_dict_set_str_bool(report, "seed_only", true));
    return py_dict_set_str_str(report, "pdf_path", path);
}

// Reads the file and calls `on_page(number, items)` for each page in document order, the embedded fonts kept
// across pages; a file that cannot be read or parsed adds its PDF_PARSE_ERROR warning instead. The page count
// (0 for such a file), or the first failure of `on_page`.
struct PageWalk {
    // Tells a file that failed to load from a document without pages, since both have a page_count
    // of 0.
    bool ok = false;
    std::uint64_t page_count = 0;
};
// A load failure is a success for the caller: it gets a PageWalk with ok false and still builds a
// full report with empty pages. Only a failed append or a failed callback comes back as an error,
// and then the pages collected so far are dropped with the caller's references.
template <typename OnPage>
BoundaryValue<PageWalk> walk_page_chunks(const std::string& path, PyObject* warnings, OnPage on_page) {
    auto document = pdf_reader::load_pdf_file(path);
    if (!document) {
        QW_TRY(append_parse_warning(warnings, document.error()));
        return PageWalk{};
    }
    const auto ids = document.value().page_ids();
    // Declared outside the loop so that a font used on several pages can be found again; inside
    // it, the cache would start empty on each page.
    pdf_raster::FontProgramCache programs;
    for (const auto& [number, id] : ids) {
        QW_TRY(on_page(number, pdf_raster::page_text_chunks(document.value(), id, programs)));
    }
    return PageWalk{true, ids.size()};
}

// Joins the trimmed chunks of a page with newlines. For the items " a ", "  ", an error and "b"
// the page text is "a\nb", chunk_count is 4, non_empty_chunk_count is 2, and one warning names the
// page.
BoundaryValue<PyRef> page_texts_report(const std::string& path) {
    PyRef report = py_dict_new();
    QW_TRY(set_report_head(report.get(), "quirewell.pdf.page_text_extract.v1", false, path));
    QW_TRY(py_dict_set_str_str(report.get(), "extractor", kContentStreamExtractor));
    QW_TRY(py_dict_set_str_u64(report.get(), "generated_at_unix_ms", trace_unix_ms_now()));
    PyRef pages = py_list_new();
    PyRef warnings = py_list_new();
    std::uint64_t non_empty_pages = 0;
    std::uint64_t total_chars = 0;
    // Captures the lists and totals by reference, so `pages` and `warnings` may be moved into the
    // report only after the walk has returned.
    const auto on_page = [&](std::uint32_t number, const std::vector<PageTextItem>& items) -> BoundaryStatus {
        std::string text;
        std::uint64_t non_empty = 0;
        for (const PageTextItem& item : items) {
            if (const auto* chunk = std::get_if<std::string>(&item)) {
                const std::string_view cut = trimmed(*chunk);
                // A blank chunk is skipped before the separator is added, so it leaves no empty
                // line in the text. It still counts in chunk_count, which is the size of the whole
                // item list.
                if (cut.empty()) continue;
                if (!text.empty()) text.push_back('\n');
                text.append(cut);
                ++non_empty;
            } else {
                // A chunk that fails costs only itself: the loop goes on with the next item, and
                // "ok" stays true because it reflects the loading of the file and not the state of
                // its chunks.
                PyRef warning = py_dict_new();
                QW_TRY(py_dict_set_str_str(warning.get(), "code", "PAGE_TEXT_CHUNK_ERROR"));
                QW_TRY(py_dict_set_str_u64(warning.get(), "page", number));
                QW_TRY(py_dict_set_str_string(warning.get(), "message", std::get<PdfError>(item).display()));
                QW_TRY(py_list_append(warnings.get(), std::move(warning)));
            }
        }
        if (!trimmed(text).empty()) {
            ++non_empty_pages;
            total_chars += text.size();
        }
        PyRef page = py_dict_new();
        // The index is zero-based while the page number starts at 1, so page 3 gets index 2. The
        // test for 0 keeps the unsigned subtraction from wrapping.
        QW_TRY(py_dict_set_str_u64(page.get(), "page_index", number == 0 ? 0 : number - 1));
        QW_TRY(py_dict_set_str_u64(page.get(), "page", number));
        // Taken before the next line moves the text away; after the move the string's size can no
        // longer be relied on.
        const std::size_t char_count = text.size();
        QW_TRY(py_dict_set_str_string(page.get(), "text", std::move(text)));
        QW_TRY(py_dict_set_str_u64(page.get(), "char_count", char_count));
        QW_TRY(py_dict_set_str_u64(page.get(), "chunk_count", items.size()));
        QW_TRY(py_dict_set_str_u64(page.get(), "non_empty_chunk_count", non_empty));
        return py_list_append(pages.get(), std::move(page));
    };
    // The same warnings list goes to the walk and to the callback. A parse warning and chunk
    // warnings never meet in it, because a file that fails to load has no pages to visit.
    QW_TRY_ASSIGN(const PageWalk walk, walk_page_chunks(path, warnings.get(), on_page));
    QW_TRY(py_dict_set_str_bool(report.get(), "ok", walk.ok));
    QW_TRY(py_dict_set_str_object(report.get(), "pages", std::move(pages)));
    PyRef summary = py_dict_new();
    QW_TRY(py_dict_set_str_u64(summary.get(), "page_count", walk.page_count));
    QW_TRY(py_dict_set_str_u64(summary.get(), "non_empty_pages", non_empty_pages));
    QW_TRY(py_dict_set_str_u64(summary.get(), "total_chars", total_chars));
    QW_TRY(py_dict_set_str_object(report.get(), "summary", std::move(summary)));
    QW_TRY(py_dict_set_str_object(report.get(), "warnings", std::move(warnings)));
    return report;
}

// Combines two views of one byte buffer: token counts from a raw search and facts from the parsed
// structure. The counts are made before parsing, so a file that can be read but not parsed still
// reports them, next to "ok" false and a warning.
BoundaryValue<PyRef> structure_trace(const std::string& path) {
    PyRef report = py_dict_new();
    QW_TRY(set_report_head(report.get(), "quirewell.pdf.structure_trace.v1", true, path));
    QW_TRY(py_dict_set_str_str(report.get(), "extractor", kRawBytesExtractor));
    QW_TRY(py_dict_set_str_u64(report.get(), "generated_at_unix_ms", trace_unix_ms_now()));
    PyRef warnings = py_list_new();
    // One read: the counts and the facts describe the same bytes.
    auto bytes = pdf_reader::read_pdf_file(path);
    // Unlike the page walk, which turns a load failure into a warning, a file that cannot be read
    // at all is an error here. The partly built report is released by its PyRef.
    if (!bytes) return pdf_read_error(bytes.error().message);
    PyRef counts = py_dict_new();
    for (std::string_view token : kStructureTokens) {
        // The key is the token without its slash, so "/MCID" is reported as "MCID".
        QW_TRY(py_dict_set_str_u64(counts.get(), token.substr(1), count_occurrences(bytes.value(), token)));
    }
    auto read = pdf_reader::read_structure_seed_facts(bytes.value());
    // Stays default-constructed when parsing fails, so the summary below has the same keys in
    // either case; "ok" tells the reader whether they rest on a parsed file.
    pdf_reader::StructureSeedFacts facts;
    if (read) {
        facts = read.value();
    } else {
        QW_TRY(append_parse_warning(warnings.get(), read.error()));
    }
    QW_TRY(py_dict_set_str_bool(report.get(), "ok", read.ok()));
    PyRef summary = py_dict_new();
    QW_TRY(py_dict_set_str_u64(summary.get(), "bytes_len", bytes.value().size()));
    QW_TRY(py_dict_set_str_bool(summary.get(), "struct_tree_root_present", facts.struct_tree_root_present));
    QW_TRY(py_dict_set_str_bool(summary.get(), "mark_info_present", facts.mark_info_present));
    QW_TRY(py_dict_set_str_bool(summary.get(), "marked_true_present", facts.marked_true));
    QW_TRY(py_dict_set_str_bool(summary.get(), "lang_token_present", facts.lang_present));
    QW_TRY(py_dict_set_str_bool(summary.get(), "title_token_present", facts.title_present));
    QW_TRY(py_dict_set_str_object(report.get(), "summary", std::move(summary)));
    QW_TRY(py_dict_set_str_object(report.get(), "token_counts", std::move(counts)));
    QW_TRY(py_dict_set_str_object(report.get(), "warnings", std::move(warnings)));
    return report;
}

// Lists the non-blank chunks of each page as blocks in the order page_text_chunks gives them. It
// does no sorting by position on the page.
BoundaryValue<PyRef> reading_order_trace(const std::string& path) {
    PyRef report = py_dict_new();
    QW_TRY(set_report_head(report.get(), "quirewell.pdf.reading_order_trace.v1", true, path));
    QW_TRY(py_dict_set_str_u64(report.get(), "generated_at_unix_ms", trace_unix_ms_now()));
    QW_TRY(py_dict_set_str_str(report.get(), "extractor", kContentStreamExtractor));
    PyRef pages = py_list_new();
    PyRef warnings = py_list_new();
    std::uint64_t total_blocks = 0;
    std::uint64_t non_empty_pages = 0;
    const auto on_page = [&](std::uint32_t number, const std::vector<PageTextItem>& items) -> BoundaryStatus {
        PyRef blocks = py_list_new();
        std::uint64_t block_count = 0;
        for (std::size_t index = 0; index < items.size(); ++index) {
            if (const auto* chunk = std::get_if<std::string>(&items[index])) {
                const std::string_view cut = trimmed(*chunk);
                if (cut.empty()) continue;
                PyRef block = py_dict_new();
                // The position among all items of the page, with blank and failed ones counted, so
                // the numbers can have gaps. For the items "a", "  ", an error and "b" the blocks
                // carry 0 and 3, while block_count is 2.
                QW_TRY(py_dict_set_str_u64(block.get(), "index", index));
                QW_TRY(py_dict_set_str_str(block.get(), "text", cut));
                QW_TRY(py_list_append(blocks.get(), std::move(block)));
                ++block_count;
            } else {
                PyRef warning = py_dict_new();
                QW_TRY(py_dict_set_str_str(warning.get(), "code", "READING_TRACE_CHUNK_ERROR"));
                // This warning carries the page number inside its message and has no "page" key,
                // unlike the chunk warning of the page text report.
                QW_TRY(py_dict_set_str_string(warning.get(), "message",
                                              "page " + std::to_string(number) + ": " +
                                                  std::get<PdfError>(items[index]).display()));
                QW_TRY(py_list_append(warnings.get(), std::move(warning)));
            }
        }
        PyRef page = py_dict_new();
        QW_TRY(py_dict_set_str_u64(page.get(), "page_index", number == 0 ? 0 : number - 1));
        QW_TRY(py_dict_set_str_u64(page.get(), "page", number));
        // A PyRef gives up a reference when it ends, so None has to be borrowed, which adds one,
        // and not wrapped directly.
        QW_TRY(py_dict_set_str_object(page.get(), "width", PyRef::borrow(Py_None)));
        QW_TRY(py_dict_set_str_object(page.get(), "height", PyRef::borrow(Py_None)));
        QW_TRY(py_dict_set_str_u64(page.get(), "block_count", block_count));
        // Moves the list away, so the totals below use block_count and not the list itself.
        QW_TRY(py_dict_set_str_object(page.get(), "blocks", std::move(blocks)));
        total_blocks += block_count;
        if (block_count > 0) ++non_empty_pages;
        return py_list_append(pages.get(), std::move(page));
    };
    QW_TRY_ASSIGN(const PageWalk walk, walk_page_chunks(path, warnings.get(), on_page));
    QW_TRY(py_dict_set_str_bool(report.get(), "ok", walk.ok));
    QW_TRY(py_dict_set_str_object(report.get(), "pages", std::move(pages)));
    PyRef summary = py_dict_new();
    QW_TRY(py_dict_set_str_u64(summary.get(), "page_count", walk.page_count));
    QW_TRY(py_dict_set_str_u64(summary.get(), "total_blocks", total_blocks));
    QW_TRY(py_dict_set_str_u64(summary.get(), "non_empty_pages", non_empty_pages));
    QW_TRY(py_dict_set_str_object(report.get(), "summary", std::move(summary)));
    QW_TRY(py_dict_set_str_object(report.get(), "warnings", std::move(warnings)));
    return report;
}

// The summary dict of a trace, borrowed, or null when it is missing or not a dict.
PyObject* summary_of(PyObject* trace) {
    if (trace == nullptr || !PyDict_Check(trace)) return nullptr;
    PyObject* summary = PyDict_GetItemString(trace, "summary");  // borrowed; never raises
    return summary != nullptr && PyDict_Check(summary) ? summary : nullptr;
}

// Appends every element of trace["warnings"] to `out`; a trace without the key adds nothing.
BoundaryStatus extend_warnings(PyObject* out, PyObject* trace) {
    // An absent key comes back as an empty PyRef and not as an error, which is how it is told
    // apart from a failed lookup.
    QW_TRY_ASSIGN(PyRef warnings, py_dict_get_item_str(trace, "warnings"));
    if (!warnings) return {};
    if (!PyList_Check(warnings.get())) return BoundaryError::type_error("expected list");
    const Py_ssize_t n = PyList_Size(warnings.get());
    for (Py_ssize_t i = 0; i < n; ++i) {
        // PyList_GetItem lends its reference, so one is added here for `out`; the two lists then
        // share the same warning dicts.
        QW_TRY(py_list_append(out, PyRef::borrow(PyList_GetItem(warnings.get(), i))));
    }
    return {};
}

// Whether the gate mode asks for failures: "error" in any ASCII case, around Unicode white space (a mode read
// from a line of a file must not turn the gate off).
bool gate_mode_is_error(std::string_view mode) {
    // The whole trimmed text must match: " ERROR\n" turns the gate on, while "errors" or an empty
    // mode does not.
    return core::ascii_lower(trimmed(mode)) == "error";
}

}  // namespace

bool trace_summary_flag(PyObject* trace, std::string_view key) {
    PyObject* summary = summary_of(trace);
    if (summary == nullptr) return false;
    // The C API wants a NUL-terminated key, which a string_view does not promise, hence the copy.
    const std::string name(key);
    PyObject* value = PyDict_GetItemString(summary, name.c_str());
    return value != nullptr && PyBool_Check(value) && value == Py_True;
}

std::uint64_t trace_summary_total_blocks(PyObject* trace) {
    PyObject* summary = summary_of(trace);
    if (summary == nullptr) return 0;
    PyObject* value = PyDict_GetItemString(summary, "total_blocks");
    if (value == nullptr || !PyLong_Check(value)) return 0;
    const unsigned long long n = PyLong_AsUnsignedLongLong(value);
    // The conversion reports failure through the error indicator. It has to be cleared here, since
    // the function answers 0 and a pending exception would disturb the next host calls.
    if (PyErr_Occurred() != nullptr) {
        PyErr_Clear();  // negative or too large: out of range reads as 0
        return 0;
    }
    return static_cast<std::uint64_t>(n);
}

// Stores the verdict and the severity as given and derives the counters from the verdict alone. A
// verdict other than "fail", "warn" or "manual_needed" counts as passed, so a misspelled one would
// go unnoticed in the gate.
BoundaryStatus record_ua_seed_check(UaSeedCounters& counters, PyObject* checks, std::string_view id,
                                    std::string_view verdict, std::string_view severity, bool critical,
                                    std::string_view message, PyRef evidence) {
    PyRef check = py_dict_new();
    QW_TRY(py_dict_set_str_str(check.get(), "id", id));
    QW_TRY(py_dict_set_str_str(check.get(), "verdict", verdict));
    QW_TRY(py_dict_set_str_str(check.get(), "severity", severity));
    QW_TRY(py_dict_set_str_bool(check.get(), "critical", critical));
    QW_TRY(py_dict_set_str_str(check.get(), "message", message));
    // An empty PyRef leaves the key out, so a reader has to expect checks without "evidence".
    if (evidence) QW_TRY(py_dict_set_str_object(check.get(), "evidence", std::move(evidence)));
    if (verdict == "fail") {
        ++counters.nonpass_count;
        if (critical) ++counters.critical_fail_count;
    } else if (verdict == "warn" || verdict == "manual_needed") {
        ++counters.nonpass_count;
    }
    return py_list_append(checks, std::move(check));
}

BoundaryError pdf_read_error(std::string_view os_message) {
    return BoundaryError::value_error("failed to read pdf: " + std::string(os_message));
}

BoundaryResult module_extract_pdf_page_texts(PyObject* args) {
    // Runs before the items are read, so a wrong number of arguments gives one clear error that
    // names both counts.
    QW_TRY(check_arg_count(args, 1));
    QW_TRY_ASSIGN(std::string path, arg_str(args, 0));
    QW_TRY(check_path(path));
    return to_boundary_result(page_texts_report(path));
}

BoundaryResult module_export_pdf_structure_trace(PyObject* args) {
    QW_TRY(check_arg_count(args, 1));
    QW_TRY_ASSIGN(std::string path, arg_str(args, 0));
    QW_TRY(check_path(path));
    return to_boundary_result(structure_trace(path));
}

BoundaryResult module_export_pdf_reading_order_trace(PyObject* args) {
    QW_TRY(check_arg_count(args, 1));
    QW_TRY_ASSIGN(std::string path, arg_str(args, 0));
    QW_TRY(check_path(path));
    return to_boundary_result(reading_order_trace(path));
}

// The structure trace runs first, so a file that cannot be read ends here with its error. A file
// that is read but not parsed goes on and gets failing checks. For one with no tags, language,
// title or text, three checks fail critically, two warn and two ask for manual work:
// critical_fail_count is 3 and nonpass_count is 7.
BoundaryResult module_verify_pdf_ua_seed(PyObject* args) {
    QW_TRY(check_arg_count(args, 2));
    QW_TRY_ASSIGN(std::string path, arg_path(args, 0));
    QW_TRY_ASSIGN(std::string mode, arg_str(args, 1));
    QW_TRY_ASSIGN(PyRef structure, structure_trace(path));
    QW_TRY_ASSIGN(PyRef reading, reading_order_trace(path));
    // Borrowed pointers; `structure` and `reading` keep the dicts alive until the function
    // returns.
    PyObject* s = structure.get();
    PyObject* r = reading.get();
    const bool struct_tree_root = trace_summary_flag(s, "struct_tree_root_present");
    const bool mark_info = trace_summary_flag(s, "mark_info_present");
    const bool marked_true = trace_summary_flag(s, "marked_true_present");
    const bool lang = trace_summary_flag(s, "lang_token_present");
    const bool title = trace_summary_flag(s, "title_token_present");
    const std::uint64_t total_blocks = trace_summary_total_blocks(r);

    UaSeedCounters counters;
    PyRef checks = py_list_new();
    // Borrowed from `checks`, so it may be used only up to the point where the list is moved into
    // the report.
    PyObject* c = checks.get();
    QW_TRY(record_ua_seed_check(counters, c, "pdf.mark_info.present", mark_info ? "pass" : "fail", "error", true,
                                mark_info ? "PDF MarkInfo token present" : "PDF MarkInfo token not found"));
    QW_TRY(record_ua_seed_check(counters, c, "pdf.mark_info.marked_true", marked_true ? "pass" : "fail", "error",
                                true, marked_true ? "PDF /Marked true present" : "PDF /Marked true not found"));
    QW_TRY(record_ua_seed_check(counters, c, "pdf.structure_root.present", struct_tree_root ? "pass" : "fail",
                                "error", true,
                                struct_tree_root ? "PDF StructTreeRoot present" : "PDF StructTreeRoot not found"));
    // Language and title are not critical: their absence raises nonpass_count but cannot make the
    // gate fail.
    QW_TRY(record_ua_seed_check(counters, c, "pdf.catalog.lang.present_seed", lang ? "pass" : "warn", "warn", false,
                                lang ? "PDF /Lang present" : "PDF /Lang not found"));
    QW_TRY(record_ua_seed_check(counters, c, "pdf.metadata.title.present_seed", title ? "pass" : "warn", "warn",
                                false,
                                title ? "PDF title metadata token present" : "PDF title metadata token not found"));
    PyRef reading_evidence = py_dict_new();
    // Read back from the trace itself, so the evidence names the extractor that the reading-order
    // report carries.
    QW_TRY_ASSIGN(PyRef extractor, py_dict_get_item_str(r, "extractor"));
    QW_TRY(py_dict_set_extractor(reading_evidence.get(), std::move(extractor)));
    QW_TRY(py_dict_set_str_u64(reading_evidence.get(), "total_blocks", total_blocks));
    QW_TRY(record_ua_seed_check(
        counters, c, "pdf.trace.reading_order.emitted", total_blocks > 0 ? "pass" : "manual_needed", "warn", false,
        total_blocks > 0 ? "Reading-order trace contains extractable text chunks"
                         : "Reading-order trace emitted but no text chunks extracted; manual verification required",
        std::move(reading_evidence)));
    PyRef structure_evidence = py_dict_new();
    QW_TRY(py_dict_set_str_str(structure_evidence.get(), "extractor", kRawBytesExtractor));
    QW_TRY(py_dict_set_str_bool(structure_evidence.get(), "struct_tree_root_present", struct_tree_root));
    QW_TRY(py_dict_set_str_bool(structure_evidence.get(), "marked_true_present", marked_true));
    QW_TRY(record_ua_seed_check(
        counters, c, "pdf.trace.structure.emitted", struct_tree_root ? "pass" : "manual_needed", "warn", false,
        struct_tree_root ? "Structure trace indicates tagged structure"
                         : "Structure trace emitted but tagged structure not detected; manual verification required",
        std::move(structure_evidence)));

    // Both conditions are needed: with three critical failures the mode "error" gives false and
    // another mode gives true. Non-passes that are not critical never change the result, though
    // they stay visible in nonpass_count.
    const bool ok = !(gate_mode_is_error(mode) && counters.critical_fail_count > 0);
    PyRef report = py_dict_new();
    PyObject* d = report.get();
    QW_TRY(set_report_head(d, "quirewell.pdf.ua_seed_verify.v1", true, path));
    QW_TRY(py_dict_set_str_str(d, "mode", mode));
    QW_TRY(py_dict_set_str_bool(d, "ok", ok));
    PyRef gate = py_dict_new();
    QW_TRY(py_dict_set_str_bool(gate.get(), "ok", ok));
    QW_TRY(py_dict_set_str_u64(gate.get(), "critical_fail_count", counters.critical_fail_count));
    QW_TRY(py_dict_set_str_u64(gate.get(), "nonpass_count", counters.nonpass_count));
    QW_TRY(py_dict_set_str_str(gate.get(), "mode", mode));
    QW_TRY(py_dict_set_str_object(d, "gate", std::move(gate)));
    QW_TRY(py_dict_set_str_object(d, "checks", std::move(checks)));
    PyRef warnings = py_list_new();
    // Structure warnings come before reading-order warnings. Duplicates are kept, so a file that
    // neither trace can parse shows a PDF_PARSE_ERROR from each.
    QW_TRY(extend_warnings(warnings.get(), s));
    QW_TRY(extend_warnings(warnings.get(), r));
    QW_TRY(py_dict_set_str_object(d, "warnings", std::move(warnings)));
    QW_TRY(py_dict_set_str_u64(d, "generated_at_unix_ms", trace_unix_ms_now()));
    const audit_contract::AuditContractMetadata contract = audit_contract::contract_metadata_record();
    PyRef tooling = py_dict_new();
    QW_TRY(py_dict_set_str_str(tooling.get(), "audit_contract_id", contract.contract_id));
    QW_TRY(py_dict_set_str_str(tooling.get(), "audit_contract_version", contract.contract_version));
    QW_TRY(py_dict_set_str_string(tooling.get(), "audit_contract_fingerprint",
                                  "sha256:" + contract.contract_fingerprint));
    QW_TRY(py_dict_set_str_object(d, "tooling", std::move(tooling)));
    // Gives the one owned reference to the caller; `report` is empty afterwards and releases
    // nothing.
    return report.release();
}

}  // namespace quirewell::python_abi
