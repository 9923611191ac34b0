/*
 * Turns the engine's report records into plain Python dicts and lists, so it needs the GIL
 * throughout. Page data is built from the inside out: one dict per page and one for the whole
 * document are filled through the same helper, which converts each total on its own. Every
 * container stays in a PyRef until the final release() hands its reference to the caller, so an
 * early return from QW_TRY drops whatever was built so far.
 */
#include "python_abi/engine_ops_results.h"

#include <Python.h>

#include "core/utf8.h"
#include "python_abi/py_args.h"
#include "python_abi/py_results.h"

namespace quirewell::python_abi {
namespace {

std::string utf8_of(char32_t c) {
    std::string out;
    core::append_utf8(out, static_cast<std::uint32_t>(c));
    return out;
}

// Adds to a dict the caller still owns, in the map's ascending key order. On an error the entries
// already set stay in it, and the caller discards the dict.
BoundaryStatus add_totals(PyObject* dict, const std::map<std::string, page_data::PageDataValue>& totals) {
    for (const auto& [key, total] : totals) {
        QW_TRY_ASSIGN(PyObject * made, page_data_total_to_dict(total));
        // `made` is a bare new reference, so it is wrapped at once to give it an owner again.
        QW_TRY(py_dict_set_str_object(dict, key, PyRef(made)));
    }
    return {};
}

}  // namespace

// "op" tells the host how to read "value": a list of strings, an unsigned count, or a signed
// integer that needs "scale".
BoundaryResult page_data_total_to_dict(const page_data::PageDataValue& total) {
    PyRef dict = py_dict_new();
    if (const auto* every = std::get_if<page_data::EveryValue>(&total)) {
        QW_TRY(py_dict_set_str_str(dict.get(), "op", "every"));
        QW_TRY(py_dict_set_str_string_list(dict.get(), "value", every->texts));
    } else if (const auto* count = std::get_if<page_data::CountValue>(&total)) {
        QW_TRY(py_dict_set_str_str(dict.get(), "op", "count"));
        QW_TRY(py_dict_set_str_u32(dict.get(), "value", count->count));
    } else if (const auto* sum = std::get_if<page_data::SumValue>(&total)) {
        QW_TRY(py_dict_set_str_str(dict.get(), "op", "sum"));
        QW_TRY(py_dict_set_str_u32(dict.get(), "scale", sum->scale));
        QW_TRY(py_dict_set_str_i64(dict.get(), "value", sum->value));
        QW_TRY(py_dict_set_str_string(dict.get(), "formatted",
                                      page_data::format_scaled_decimal(sum->value, sum->scale)));
    }
    return dict.release();
}

BoundaryResult page_data_to_dict(const page_data::PageData& data) {
    PyRef dict = py_dict_new();
    QW_TRY(py_dict_set_str_u32(dict.get(), "page_count", data.page_count));
    PyRef pages = py_list_new();
    for (std::size_t i = 0; i < data.pages.size(); ++i) {
        PyRef page = py_dict_new();
        // Page numbers start at 1, so data.pages[0] becomes "page": 1. Setting it before the
        // totals keeps it first in the dict.
        QW_TRY(py_dict_set_str_usize(page.get(), "page", i + 1));
        QW_TRY(add_totals(page.get(), data.pages[i]));
        QW_TRY(py_list_append(pages.get(), std::move(page)));
    }
    QW_TRY(py_dict_set_str_object(dict.get(), "pages", std::move(pages)));
    PyRef totals = py_dict_new();
    QW_TRY(add_totals(totals.get(), data.totals));
    QW_TRY(py_dict_set_str_object(dict.get(), "totals", std::move(totals)));
    return dict.release();
}

BoundaryResult glyph_report_to_list(const engine::GlyphReport& report) {
    PyRef list = py_list_new();
    for (const auto& [character, entry] : report.entries) {
        PyRef item = py_dict_new();
        QW_TRY(py_dict_set_str_u32(item.get(), "codepoint", entry.codepoint));
        // The text form is encoded from the map key, while "codepoint" comes from the entry
        // itself.
        QW_TRY(py_dict_set_str_string(item.get(), "char", utf8_of(character)));
        QW_TRY(py_dict_set_str_string_list(item.get(), "fonts_tried", entry.fonts_tried));
        QW_TRY(py_dict_set_str_u64(item.get(), "count", entry.count));
        QW_TRY(py_list_append(list.get(), std::move(item)));
    }
    return list.release();
}

}  // namespace quirewell::python_abi
