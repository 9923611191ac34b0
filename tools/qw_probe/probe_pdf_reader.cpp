// The PDF reader seen from outside: a JSON dump of a loaded file, the finalize tail (load, prune, renumber,
// compress, save), single stream decodes and the serialiser's number format, for the checks against qpdf, pikepdf,
// pypdf and Python's codecs.

#include <charconv>
#include <cstring>
#include <cstdint>
#include <string>

#include "core/base64.h"
#include "core/json_text.h"
#include "core/utf8.h"
#include "pdf_reader/filters.h"
#include "pdf_reader/pdf_document.h"
#include "pdf_reader/pdf_lexer.h"
#include "pdf_reader/serializer.h"
#include "probe.h"

namespace {

namespace probe = quirewell::probe;
namespace pn = quirewell::pdf_reader;

// Byte strings travel as JSON text whose code points are the bytes (Latin-1), so Python gets them back exactly
// with .encode("latin-1").
std::string latin1_json(std::string_view bytes) {
    // Each byte becomes the code point of the same value: 0xE9 becomes U+00E9, written as the
    // UTF-8 bytes C3 A9. The cast to an unsigned type matters because a signed char would turn
    // bytes from 0x80 up into negative numbers.
    std::string text;
    for (const char c : bytes) quirewell::core::append_utf8(text, std::uint8_t(c));
    return "\"" + quirewell::core::json_escape(text) + "\"";
}

// Objects, pages and references share this form, such as [12,0], so a reader of the dump can match
// them directly.
std::string id_json(pn::PdfObjectId id) {
    return "[" + std::to_string(id.number) + "," + std::to_string(id.generation) + "]";
}

// Declared ahead because dictionaries and values call each other.
void dump_value(std::string& out, const pn::PdfObject& object);

void dump_dict(std::string& out, const pn::PdfDictionary& dict) {
    out += "{";
    bool first = true;
    for (const auto& [key, value] : dict) {
        if (!first) out += ",";
        first = false;
        // Keys are byte strings like the names, so they take the same route as the values and
        // cannot break the JSON.
        out += latin1_json(key) + ":";
        dump_value(out, value);
    }
    out += "}";
}

// null, true/false, integers as numbers; {"real": n}, {"name": s}, {"string": s, "hex": b}, arrays as arrays,
// {"dict": {...}}, {"stream": {...}, "raw_length": n, "data": base64 or null, "error": text}, {"ref": [n, g]}.
void dump_value(std::string& out, const pn::PdfObject& object) {
    // The if_ accessors are dereferenced without a test because kind() has already picked the
    // matching case. References are written as ids and not followed, so objects that refer to each
    // other in a circle, as a page and its parent do, cannot cause endless recursion; depth comes
    // only from direct nesting.
    switch (object.kind()) {
        case pn::PdfKind::Null: out += "null"; break;
        case pn::PdfKind::Boolean: out += *object.if_boolean() ? "true" : "false"; break;
        case pn::PdfKind::Integer: out += std::to_string(*object.if_integer()); break;
        case pn::PdfKind::Real: {
            char buffer[64];
            // Converting to double first gives the shortest text that restores the double, which
            // exposes the stored value: a 32-bit 0.1 prints as 0.10000000149011612. The buffer is
            // ample for that form.
            const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, double(*object.if_real()));
            out += "{\"real\":" + std::string(buffer, end) + "}";
            break;
        }
        case pn::PdfKind::Name: out += "{\"name\":" + latin1_json(object.if_name()->bytes) + "}"; break;
        case pn::PdfKind::String:
            out += "{\"string\":" + latin1_json(object.if_string()->bytes) +
                   ",\"hex\":" + (object.if_string()->hex ? "true" : "false") + "}";
            break;
        case pn::PdfKind::Array: {
            out += "[";
            bool first = true;
            for (const pn::PdfObject& element : *object.if_array()) {
                if (!first) out += ",";
                first = false;
                dump_value(out, element);
            }
            out += "]";
            break;
        }
        case pn::PdfKind::Dictionary:
            out += "{\"dict\":";
            dump_dict(out, *object.if_dictionary());
            out += "}";
            break;
        case pn::PdfKind::Stream: {
            const pn::PdfStream& stream = *object.if_stream();
            out += "{\"stream\":";
            dump_dict(out, stream.dict);
            out += ",\"raw_length\":" + std::to_string(stream.data.size());
            // A stream that cannot be decoded does not stop the dump. Its data is null with the
            // error beside it, while a stream that decodes to nothing has "" as data. The raw
            // length is the size before decoding, so it is there in both cases.
            auto decoded = pn::decode_stream_filters(stream);
            if (decoded.ok()) {
                out += ",\"data\":\"" + quirewell::core::base64_encode(decoded.value()) + "\"";
            } else {
                out += ",\"data\":null,\"error\":" + latin1_json(decoded.error().display());
            }
            out += "}";
            break;
        }
        case pn::PdfKind::Reference: out += "{\"ref\":" + id_json(*object.if_reference()) + "}"; break;
    }
}

// pdf-dump FILE: {"version", "max_object_number", "trailer", "objects": [{"id", "value"}], "pages": [[n, g]],
// "warning_count", "warnings": [text]}
int run_pdf_dump(probe::Args args) {
    if (args.size() != 1) return probe::fail("usage: pdf-dump FILE");
    auto document = pn::load_pdf_file(std::string(args[0]));
    if (!document.ok()) return probe::fail(document.error().display());
    const pn::PdfDocument& doc = document.value();
    auto pages = doc.readable_page_ids();
    if (!pages.ok()) return probe::fail(pages.error().display());
    std::string out = "{\"version\":" + latin1_json(doc.version) +
                      ",\"max_object_number\":" + std::to_string(doc.max_object_number) + ",\"trailer\":";
    dump_dict(out, doc.trailer);
    out += ",\"objects\":[";
    bool first = true;
    for (const auto& [id, object] : doc.objects) {
        if (!first) out += ",";
        first = false;
        out += "{\"id\":" + id_json(id) + ",\"value\":";
        dump_value(out, object);
        out += "}";
    }
    out += "],\"pages\":[";
    // The flag is shared by the three arrays and must be set again before each, or the next one
    // would begin with a comma.
    first = true;
    // Ids appear in the order of the page map, without their page numbers.
    for (const auto& [number, id] : pages.value()) {
        if (!first) out += ",";
        first = false;
        out += id_json(id);
    }
    // The count comes from its own field, not from the number of texts, so readers should not take
    // one for the other.
    out += "],\"warning_count\":" + std::to_string(doc.warnings.count) + ",\"warnings\":[";
    first = true;
    for (const std::string& text : doc.warnings.texts) {
        if (!first) out += ",";
        first = false;
        out += latin1_json(text);
    }
    out += "]}\n";
    return probe::write_stdout(out) ? 0 : probe::fail("cannot write output");
}

// pdf-resave IN OUT: the finalize tail. Prints the object count.
int run_pdf_resave(probe::Args args) {
    if (args.size() != 2) return probe::fail("usage: pdf-resave IN OUT");
    auto document = pn::load_pdf_file(std::string(args[0]));
    if (!document.ok()) return probe::fail(document.error().display());
    pn::PdfDocument& doc = document.value();
    // Pruning comes first so that dropped objects take no new numbers and their streams are not
    // compressed for nothing: of objects 1, 5 and 9 with 5 unreachable, the other two become 1 and
    // 2. Ids taken before the renumbering no longer apply after it.
    doc.prune_unreachable_objects();
    doc.renumber_objects(1);
    doc.compress_streams();
    auto saved = doc.save(std::string(args[1]));
    if (!saved.ok()) return probe::fail(saved.error().display());
    // The count is taken after pruning and printed only once the save has succeeded.
    return probe::write_stdout(std::to_string(doc.objects.size()) + "\n") ? 0 : probe::fail("cannot write output");
}

// pdf-decode DICT < data > decoded: the filters and predictors a stream dictionary (PDF syntax) names.
int run_pdf_decode(probe::Args args) {
    if (args.size() != 1) return probe::fail("usage: pdf-decode DICT < data");
    const std::string_view text = args[0];
    pn::PdfLexer lexer(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // Lets the argument start with blanks before the opening <<.
    lexer.skip_whitespace();
    auto dict = pn::parse_pdf_dictionary(lexer, 0);
    if (!dict.ok()) return probe::fail(dict.error().display());
    // Standard input is read only after the dictionary has parsed, so a bad argument fails without
    // waiting for data.
    auto input = probe::read_input("-");
    if (!input) return 1;
    pn::PdfStream stream{std::move(dict).value(), std::move(*input)};
    // The same decoder as in the dump, but here an error ends the command. Decoded bytes are
    // written as they are, with no newline added.
    auto decoded = pn::decode_stream_filters(stream);
    if (!decoded.ok()) return probe::fail(decoded.error().display());
    return probe::write_stdout(decoded.value()) ? 0 : probe::fail("cannot write output");
}

// pdf-reals < hex bit patterns (one 32-bit float per line) > the serialiser's text, one per line.
int run_pdf_reals(probe::Args) {
    auto input = probe::read_text("-");
    if (!input) return 1;
    std::string out;
    std::size_t pos = 0;
    while (pos < input->size()) {
        std::size_t end = input->find('\n', pos);
        // A last line without a newline runs to the end of the input; pos then moves past the size
        // and the loop stops.
        if (end == std::string::npos) end = input->size();
        const std::string_view line = std::string_view(*input).substr(pos, end - pos);
        pos = end + 1;
        // Blank lines give no output line, so results match the non-blank input lines in order.
        if (line.empty()) continue;
        std::uint32_t bits = 0;
        const auto [stop, ec] = std::from_chars(line.data(), line.data() + line.size(), bits, 16);
        // The whole line must be hex digits that fit in 32 bits. A "0x" prefix or a trailing
        // carriage return stops the parse early and fails the command, and no results are printed
        // for the lines before it.
        if (ec != std::errc() || stop != line.data() + line.size()) return probe::fail("pdf-reals: bad bit pattern");
        float value = 0;
        static_assert(sizeof value == sizeof bits);
        // Copies the bits instead of converting the number: 3f800000 becomes 1.0, not 1065353216.
        // This lets the input name exact floats, such as 80000000 for negative zero.
        std::memcpy(&value, &bits, sizeof value);
        out += pn::format_pdf_real(value) + "\n";
    }
    return probe::write_stdout(out) ? 0 : probe::fail("cannot write output");
}

}  // namespace

QW_PROBE_COMMAND("pdf-dump", "pdf-dump FILE > JSON (version, trailer, objects with decoded streams, pages)", run_pdf_dump);
QW_PROBE_COMMAND("pdf-resave", "pdf-resave IN OUT: load, prune, renumber from 1, compress, save", run_pdf_resave);
// The quotes in the usage keep a shell from taking << and >> as redirections, and keep the
// dictionary in the single argument that the size check demands.
QW_PROBE_COMMAND("pdf-decode", "pdf-decode '<< /Filter … >>' < data > decoded", run_pdf_decode);
QW_PROBE_COMMAND("pdf-reals", "pdf-reals < float32 bit patterns in hex > PDF real texts", run_pdf_reals);
