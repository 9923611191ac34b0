#include <charconv>
#include <string>

#include "audit_contract/json.h"
#include "core/utf8.h"
#include "core/json_text.h"
#include "probe.h"

namespace {

namespace qa = quirewell::audit_contract;

void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    quirewell::core::append_json_escaped(out, text);
    out.push_back('"');
}

// The value as a tagged JSON tree that keeps what plain JSON loses: the number kind and the float's shortest
// round-trip text (read back with Python's float(), bit for bit), and members in the reader's key order.
//   null -> ["null"]; true -> ["bool", true]; numbers -> ["u", "18446744073709551615"], ["i", "-1"], ["f", "1e+300"];
//   strings -> ["s", "..."]; arrays -> ["a", [...]]; objects -> ["o", [[key, value], ...]]
void write_tagged(std::string& out, const qa::JsonValue& value) {
    if (value.is_null()) {
        out += "[\"null\"]";
    } else if (const bool* b = value.as_bool()) {
        out += *b ? "[\"bool\",true]" : "[\"bool\",false]";
    } else if (const qa::JsonNumber* n = value.as_number()) {
        char buffer[64];
        std::to_chars_result r{};
        const char* tag = "f";
        switch (n->kind) {
            case qa::JsonNumber::Kind::Unsigned: tag = "u"; r = std::to_chars(buffer, buffer + sizeof buffer, n->u); break;
            case qa::JsonNumber::Kind::Signed: tag = "i"; r = std::to_chars(buffer, buffer + sizeof buffer, n->i); break;
            case qa::JsonNumber::Kind::Float: r = std::to_chars(buffer, buffer + sizeof buffer, n->f); break;
        }
        out += "[\"";
        out += tag;
        out += "\",\"";
        out.append(buffer, r.ptr);
        out += "\"]";
    } else if (const std::string* s = value.as_string()) {
        out += "[\"s\",";
        append_json_string(out, *s);
        out += "]";
    } else if (const qa::JsonArray* a = value.as_array()) {
        out += "[\"a\",[";
        for (std::size_t k = 0; k < a->size(); ++k) {
            if (k != 0) out.push_back(',');
            write_tagged(out, (*a)[k]);
        }
        out += "]]";
    } else if (const qa::JsonObject* o = value.as_object()) {
        out += "[\"o\",[";
        bool first = true;
        for (const auto& [key, member] : *o) {
            if (!first) out.push_back(',');
            first = false;
            out.push_back('[');
            append_json_string(out, key);
            out.push_back(',');
            write_tagged(out, member);
            out.push_back(']');
        }
        out += "]]";
    }
}

// Exit 0 with the tagged tree on standard output when the document is accepted; exit 1 with
// "<message> at <offset>" on standard error when it is refused. Bytes that are not UTF-8 are refused first,
// since the reader takes text.
int run_json_check(quirewell::probe::Args args) {
    if (args.size() != 1) return quirewell::probe::fail("usage: json-check FILE");
    auto text = quirewell::probe::read_text(args[0]);
    if (!text) return 2;
    if (!quirewell::core::is_valid_utf8(*text)) return quirewell::probe::fail("invalid UTF-8 at 0");
    auto parsed = qa::parse_json_document(*text);
    if (!parsed) {
        return quirewell::probe::fail(parsed.error().message + " at " + std::to_string(parsed.error().offset));
    }
    std::string out;
    write_tagged(out, parsed.value());
    out.push_back('\n');
    return quirewell::probe::write_stdout(out) ? 0 : 2;
}

}  // namespace

QW_PROBE_COMMAND("json-check", "json-check FILE: the audit contract's JSON reader on one document", run_json_check);
