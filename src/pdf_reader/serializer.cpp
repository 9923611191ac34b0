/*
 * Appends PDF syntax for an object tree to a byte vector, and walks the same kind of tree to
 * collect or rewrite its references. Writing runs through write_tree, which keeps open containers
 * on an explicit stack, so deep nesting uses heap memory and not the call stack; leaf values go to
 * the string, name and number formatters. References are written as they stand, without visiting
 * their targets. Output is appended as the walk proceeds, so after a nesting error `out` still
 * holds the part written so far.
 */
#include "pdf_reader/serializer.h"

#include <charconv>
#include <cmath>

#include "pdf_reader/limits.h"

namespace quirewell::pdf_reader {

namespace {

void append(std::vector<std::uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

constexpr char kHex[] = "0123456789ABCDEF";

// Keeps the notation recorded in `hex`, so both branches carry the same bytes in different
// spellings. The casts to uint8_t matter because char may be signed: a byte above 0x7F would
// otherwise give a negative table index.
void serialize_string(std::vector<std::uint8_t>& out, const PdfString& string) {
    if (string.hex) {
        out.push_back('<');
        for (const char c : string.bytes) {
            out.push_back(std::uint8_t(kHex[std::uint8_t(c) >> 4]));
            out.push_back(std::uint8_t(kHex[std::uint8_t(c) & 15]));
        }
        out.push_back('>');
        return;
    }
    out.push_back('(');
    for (const char c : string.bytes) {
        const auto b = std::uint8_t(c);
        switch (b) {
            case 0x08: append(out, "\\b"); break;
            case 0x09: append(out, "\\t"); break;
            case 0x0A: append(out, "\\n"); break;
            case 0x0C: append(out, "\\f"); break;
            case 0x0D: append(out, "\\r"); break;
            // Parentheses are escaped even when balanced, which spares a check for matching pairs.
            case '(': case ')': case '\\':
                out.push_back('\\');
                out.push_back(b);
                break;
            default:
                if (b >= 0x20 && b <= 0x7E) {
                    out.push_back(b);
                } else {
                    // Three octal digits are written even for small values, so a digit that
                    // follows in the string cannot be read as part of the escape. Byte 0xE9 (233)
                    // gives 3, 5 and 1, hence \351.
                    out.push_back('\\');
                    out.push_back(std::uint8_t('0' + (b >> 6)));
                    out.push_back(std::uint8_t('0' + ((b >> 3) & 7)));
                    out.push_back(std::uint8_t('0' + (b & 7)));
                }
        }
    }
    out.push_back(')');
}

// One open container of the writer's explicit stack: the array or dictionary and how far it has been written.
struct WriteFrame {
    // One of `array` and `dict` is set and selects how the frame is stepped and closed. Both are
    // borrowed, so the tree must stay unchanged while it is written.
    const PdfArray* array = nullptr;
    const PdfDictionary* dict = nullptr;
    PdfDictionary::Map::const_iterator next_entry;
    std::size_t next_index = 0;
    // Kept per frame because the writer's running depth is overwritten by deeper children.
    std::uint32_t child_depth = 0;
    bool stream_tail = false;  // a stream's dictionary: data follows ">>"
    const std::vector<std::uint8_t>* stream_data = nullptr;
};

void close_frame(std::vector<std::uint8_t>& out, const WriteFrame& frame) {
    if (frame.array != nullptr) {
        out.push_back(']');
        return;
    }
    // An empty dictionary comes out as "<<>>", a filled one as "<< /A 1 >>".
    if (!frame.dict->empty()) out.push_back(' ');
    append(out, ">>");
    if (frame.stream_tail) {
        append(out, "\nstream\n");
        out.insert(out.end(), frame.stream_data->begin(), frame.stream_data->end());
        // The newline before the keyword is not part of the data, and Length does not count it.
        append(out, "\nendstream");
    }
}

}  // namespace

// Uses fixed notation because PDF numbers have no exponent form, then trims the padding: 0.5 goes
// from "0.5000000" to "0.5", and 12 from "12.0000000" through "12." to "12". A whole Real
// therefore reads like an integer in the output. Magnitudes too small for seven decimals become 0.
std::string format_pdf_real(float value) {
    // Infinity and NaN have no PDF spelling.
    if (!std::isfinite(value)) return "0";
    char buffer[80];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, double(value), std::chars_format::fixed, 7);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    // A tiny negative such as -0.00000001 formats as "-0.0000000" and is trimmed to "-0"; the sign
    // is dropped here.
    if (text == "-0" || text.empty()) return "0";
    return text;
}

// Bytes that would end the name or start other syntax, and '#' itself, are written as '#' and two
// hex digits: the name "A B" becomes /A#20B. An empty name is a lone slash.
void serialize_pdf_name(std::vector<std::uint8_t>& out, std::string_view name) {
    out.push_back('/');
    for (const char c : name) {
        const auto b = std::uint8_t(c);
        const bool plain = b >= 0x21 && b <= 0x7E && b != '#' && b != '%' && b != '(' && b != ')' && b != '/' &&
                           b != '<' && b != '>' && b != '[' && b != ']' && b != '{' && b != '}';
        if (plain) {
            out.push_back(b);
        } else {
            out.push_back('#');
            out.push_back(std::uint8_t(kHex[b >> 4]));
            out.push_back(std::uint8_t(kHex[b & 15]));
        }
    }
}

namespace {

// Writes `root` at `depth`; `root_dict` set means the root is a bare dictionary whose values sit at `depth`.
PdfResult<void> write_tree(std::vector<std::uint8_t>& out, const PdfObject* root, const PdfDictionary* root_dict,
                           std::uint32_t depth) {
    // Each pass writes at most one pending value, then takes the next child from the top frame or
    // closes that frame. For A = 1 and B = [2 3] the result is "<< /A 1 /B [2 3] >>".
    std::vector<WriteFrame> stack;
    std::deque<PdfDictionary> stream_dicts;  // copies with Length set; a deque keeps them in place
    auto open_dict = [&](const PdfDictionary& dict, std::uint32_t child_depth) {
        append(out, "<<");
        WriteFrame frame;
        frame.dict = &dict;
        frame.next_entry = dict.begin();
        frame.child_depth = child_depth;
        stack.push_back(std::move(frame));
    };
    const PdfObject* pending = root;
    if (root_dict != nullptr) open_dict(*root_dict, depth);

    while (true) {
        if (pending != nullptr) {
            // Checked for scalars as well as containers; a value exactly at the limit is still
            // written.
            if (depth > kMaxObjectNesting) return PdfError::parse("PDF serialization nesting limit exceeded");
            const PdfObject& object = *pending;
            pending = nullptr;
            switch (object.kind()) {
                case PdfKind::Null: append(out, "null"); break;
                case PdfKind::Boolean: append(out, *object.if_boolean() ? "true" : "false"); break;
                case PdfKind::Integer: append(out, std::to_string(*object.if_integer())); break;
                case PdfKind::Real: append(out, format_pdf_real(*object.if_real())); break;
                case PdfKind::Name: serialize_pdf_name(out, object.if_name()->bytes); break;
                case PdfKind::String: serialize_string(out, *object.if_string()); break;
                case PdfKind::Reference: {
                    const PdfObjectId id = *object.if_reference();
                    append(out, std::to_string(id.number) + " " + std::to_string(id.generation) + " R");
                    break;
                }
                case PdfKind::Array: {
                    out.push_back('[');
                    WriteFrame frame;
                    frame.array = object.if_array();
                    frame.child_depth = depth + 1;
                    stack.push_back(std::move(frame));
                    break;
                }
                case PdfKind::Dictionary: open_dict(*object.if_dictionary(), depth + 1); break;
                case PdfKind::Stream: {
                    const PdfStream& stream = *object.if_stream();
                    stream_dicts.push_back(stream.dict);
                    // The copy's Length is set from the actual data size, replacing a stale or
                    // indirect one while the source stream stays untouched.
                    stream_dicts.back().set("Length", PdfObject::integer(std::int64_t(stream.data.size())));
                    open_dict(stream_dicts.back(), depth + 1);
                    stack.back().stream_tail = true;
                    stack.back().stream_data = &stream.data;
                    break;
                }
            }
        }
        // A scalar root opens no frame and is finished here.
        if (stack.empty()) return {};
        WriteFrame& top = stack.back();
        if (top.array != nullptr) {
            if (top.next_index < top.array->size()) {
                if (top.next_index > 0) out.push_back(' ');
                pending = &(*top.array)[top.next_index++];
                depth = top.child_depth;
                continue;
            }
        } else if (top.next_entry != top.dict->end()) {
            out.push_back(' ');
            serialize_pdf_name(out, top.next_entry->first);
            out.push_back(' ');
            pending = &top.next_entry->second;
            // Advanced before the value is written, so the frame resumes at the following entry
            // once a nested container closes.
            ++top.next_entry;
            depth = top.child_depth;
            continue;
        }
        close_frame(out, top);
        stack.pop_back();
        if (stack.empty()) return {};
    }
}

}  // namespace

PdfResult<void> serialize_pdf_object(std::vector<std::uint8_t>& out, const PdfObject& object, std::uint32_t depth) {
    return write_tree(out, &object, nullptr, depth);
}

// The values of `dict` sit at `depth` itself, whereas a dictionary passed to serialize_pdf_object
// at the same depth has its values one level deeper.
PdfResult<void> serialize_pdf_dictionary(std::vector<std::uint8_t>& out, const PdfDictionary& dict,
                                         std::uint32_t depth) {
    return write_tree(out, nullptr, &dict, depth);
}

// Appends to `queue` without removing duplicates or looking up targets, so a caller following the
// ids has to track which it has seen. References in a stream's dictionary are included. [1 0 R [2
// 0 R] 3 0 R] queues 1, 2, 3.
void collect_object_references(const PdfObject& object, std::deque<PdfObjectId>& queue) {
    std::vector<const PdfObject*> stack{&object};
    // Children are pushed in reverse so that they are visited, and their references queued, in order.
    while (!stack.empty()) {
        const PdfObject* current = stack.back();
        stack.pop_back();
        if (const PdfObjectId* id = current->if_reference()) {
            queue.push_back(*id);
        } else if (const PdfArray* array = current->if_array()) {
            for (auto it = array->rbegin(); it != array->rend(); ++it) stack.push_back(&*it);
        } else if (const PdfDictionary* dict = current->if_dictionary_or_stream_dict()) {
            std::vector<const PdfObject*> values;
            for (const auto& [key, value] : *dict) values.push_back(&value);
            for (auto it = values.rbegin(); it != values.rend(); ++it) stack.push_back(*it);
        }
    }
}

// Rewrites references in place. Each is looked up once and its replacement is not visited again,
// so a map that swaps 1 and 2 works. Only reference values are overwritten and no container
// changes size, which keeps the pointers on the stack valid.
void remap_object_references(PdfObject& object, const std::map<PdfObjectId, PdfObjectId>& map,
                             UnmappedReference unmapped) {
    std::vector<PdfObject*> stack{&object};
    while (!stack.empty()) {
        PdfObject* current = stack.back();
        stack.pop_back();
        if (const PdfObjectId* id = current->if_reference()) {
            auto it = map.find(*id);
            // An id absent from `map` becomes null under UnmappedReference::Null, leaving its
            // array slot or dictionary key in place; otherwise the reference stays as it was.
            if (it != map.end()) {
                *current = PdfObject(it->second);
            } else if (unmapped == UnmappedReference::Null) {
                *current = PdfObject();
            }
        } else if (PdfArray* array = current->if_array()) {
            for (PdfObject& element : *array) stack.push_back(&element);
        } else if (PdfDictionary* dict = current->if_dictionary()) {
            for (auto& [key, value] : *dict) stack.push_back(&value);
        } else if (PdfStream* stream = current->if_stream()) {
            for (auto& [key, value] : stream->dict) stack.push_back(&value);
        }
    }
}

}  // namespace quirewell::pdf_reader
