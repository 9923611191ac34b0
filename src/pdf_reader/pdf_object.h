#pragma once

// The value model of a read PDF file and the reader's error.
//
// A `PdfObject` owns its whole subtree: arrays, dictionaries and streams hold their children by value, so the
// only links between objects are `Reference` values, which are never resolved while reading. Dictionaries keep
// their keys in byte order (bytewise, a prefix first), which is also the order every writer emits them in.
// Names and strings are byte strings (`std::string` used as a byte container); they need not be UTF-8.

#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"

namespace quirewell::pdf_reader {

// The identity of an indirect object. Ordered by number, then generation; lookups use the exact pair.
struct PdfObjectId {
    std::uint32_t number = 0;
    std::uint16_t generation = 0;
    friend auto operator<=>(const PdfObjectId&, const PdfObjectId&) = default;
};

// The reader's error kinds, in their designed order.
enum class PdfErrorKind : std::uint8_t { Io, Parse, MissingObject, NotA, UnsupportedFilter, Stream };

// The fixed texts of `PdfErrorKind::NotA`: the kind a value should have had.
namespace not_a {
inline constexpr std::string_view kDictionaryKey = "a dictionary key";  // a required key is absent
inline constexpr std::string_view kDictionary = "a dictionary";
inline constexpr std::string_view kReference = "a reference";
inline constexpr std::string_view kStream = "a stream";
inline constexpr std::string_view kArray = "an array";
inline constexpr std::string_view kName = "a name";
inline constexpr std::string_view kInteger = "an integer";
inline constexpr std::string_view kString = "a string";
inline constexpr std::string_view kContentStream = "a content stream";
}  // namespace not_a

// A reader failure. `message` is the payload of Io, Parse, NotA, UnsupportedFilter and Stream; `object` that of
// MissingObject.
struct PdfError {
    PdfErrorKind kind = PdfErrorKind::Parse;
    std::string message;
    PdfObjectId object;

    static PdfError io(std::string message) { return {PdfErrorKind::Io, std::move(message), {}}; }
    static PdfError parse(std::string message) { return {PdfErrorKind::Parse, std::move(message), {}}; }
    static PdfError missing(PdfObjectId id) { return {PdfErrorKind::MissingObject, {}, id}; }
    static PdfError not_a(std::string_view expected) { return {PdfErrorKind::NotA, std::string(expected), {}}; }
    static PdfError unsupported_filter(std::string name) {
        return {PdfErrorKind::UnsupportedFilter, std::move(name), {}};
    }
    static PdfError stream(std::string message) { return {PdfErrorKind::Stream, std::move(message), {}}; }

    // "I/O error: {}", "PDF parse error: {}", "missing PDF object {} {}", "PDF object is not {}",
    // "unsupported PDF filter {}" or "PDF stream error: {}".
    std::string display() const;
};

// The display text of `error`, for embedding it in another message.
std::string pdf_error_to_string(const PdfError& error);

template <typename T>
using PdfResult = core::Result<T, PdfError>;

// What loading repaired around instead of refusing the file: an object dropped because neither its entry nor the
// scan could read it, a stream framed by its endstream because its Length was wrong, a broken object stream. The
// first kMaxLoadWarnings texts are kept (a hostile table can name millions of bad entries); `count` counts all.
struct LoadWarnings {
    std::vector<std::string> texts;
    std::size_t count = 0;
    void add(std::string text);
};

class PdfObject;
using PdfArray = std::vector<PdfObject>;

// A name: its bytes without the slash, # escapes decoded.
struct PdfName {
    std::string bytes;
    friend bool operator==(const PdfName&, const PdfName&) = default;
};

// A string's bytes after escape processing; `hex` when it was written between angle brackets.
struct PdfString {
    std::string bytes;
    bool hex = false;
    friend bool operator==(const PdfString&, const PdfString&) = default;
};

// An ordered map from name bytes to values. Inserting an existing key replaces its value.
class PdfDictionary {
public:
    using Map = std::map<std::string, PdfObject, std::less<>>;

    // The value under `key`, or nothing; never fails and never follows a reference.
    const PdfObject* get(std::string_view key) const;
    PdfObject* get(std::string_view key);
    // The value under `key` as stored, or NotA "a dictionary key".
    PdfResult<const PdfObject*> require(std::string_view key) const;

    // Inserts or replaces one entry.
    void set(std::string_view key, PdfObject value);
    void set_reference(std::string_view key, std::uint32_t number);  // number 0 R
    void set_name(std::string_view key, std::string_view name);
    void set_dictionary(std::string_view key, PdfDictionary value);
    void set_kids(PdfArray kids);          // Kids
    void set_form_type();                  // FormType 1
    void set_count(std::int64_t count);    // Count

    bool erase(std::string_view key);
    bool contains(std::string_view key) const;
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    Map::const_iterator begin() const { return entries_.begin(); }
    Map::const_iterator end() const { return entries_.end(); }
    Map::iterator begin() { return entries_.begin(); }
    Map::iterator end() { return entries_.end(); }

    friend bool operator==(const PdfDictionary&, const PdfDictionary&);

private:
    Map entries_;
};

// A stream: its dictionary and its data as stored in the file, still encoded by the filters the dictionary names.
struct PdfStream {
    PdfDictionary dict;
    std::vector<std::uint8_t> data;
    friend bool operator==(const PdfStream&, const PdfStream&);
};

// The variants of a PDF value, in their designed order.
enum class PdfKind : std::uint8_t { Null, Boolean, Integer, Real, Name, String, Array, Dictionary, Stream, Reference };

// One PDF value. Copying copies the whole subtree.
class PdfObject {
public:
    using Value = std::variant<std::monostate, bool, std::int64_t, float, PdfName, PdfString, PdfArray, PdfDictionary,
                               PdfStream, PdfObjectId>;

    PdfObject() = default;
    explicit PdfObject(bool value) : value_(value) {}
    explicit PdfObject(std::int64_t value) : value_(value) {}
    explicit PdfObject(float value) : value_(value) {}
    explicit PdfObject(PdfName value) : value_(std::move(value)) {}
    explicit PdfObject(PdfString value) : value_(std::move(value)) {}
    explicit PdfObject(PdfArray value) : value_(std::move(value)) {}
    explicit PdfObject(PdfDictionary value) : value_(std::move(value)) {}
    explicit PdfObject(PdfStream value) : value_(std::move(value)) {}
    explicit PdfObject(PdfObjectId value) : value_(value) {}

    static PdfObject name(std::string_view bytes) { return PdfObject(PdfName{std::string(bytes)}); }
    static PdfObject string(std::string_view bytes, bool hex = false) {
        return PdfObject(PdfString{std::string(bytes), hex});
    }
    static PdfObject integer(std::int64_t value) { return PdfObject(value); }
    static PdfObject real(float value) { return PdfObject(value); }
    static PdfObject reference(std::uint32_t number, std::uint16_t generation = 0) {
        return PdfObject(PdfObjectId{number, generation});
    }

    PdfKind kind() const { return PdfKind(value_.index()); }
    bool is(PdfKind k) const { return kind() == k; }
    bool is_null() const { return is(PdfKind::Null); }

    // The payload when the variant matches, else nullptr (for probing callers).
    const bool* if_boolean() const { return std::get_if<bool>(&value_); }
    const std::int64_t* if_integer() const { return std::get_if<std::int64_t>(&value_); }
    const float* if_real() const { return std::get_if<float>(&value_); }
    const PdfName* if_name() const { return std::get_if<PdfName>(&value_); }
    const PdfString* if_string() const { return std::get_if<PdfString>(&value_); }
    const PdfArray* if_array() const { return std::get_if<PdfArray>(&value_); }
    const PdfDictionary* if_dictionary() const { return std::get_if<PdfDictionary>(&value_); }
    const PdfStream* if_stream() const { return std::get_if<PdfStream>(&value_); }
    const PdfObjectId* if_reference() const { return std::get_if<PdfObjectId>(&value_); }
    PdfArray* if_array() { return std::get_if<PdfArray>(&value_); }
    PdfDictionary* if_dictionary() { return std::get_if<PdfDictionary>(&value_); }
    PdfStream* if_stream() { return std::get_if<PdfStream>(&value_); }

    // The dictionary of a Dictionary, or the dictionary of a Stream; nullptr otherwise.
    const PdfDictionary* if_dictionary_or_stream_dict() const;

    // True when this is the name with exactly these bytes.
    bool is_name(std::string_view bytes) const {
        const PdfName* n = if_name();
        return n != nullptr && n->bytes == bytes;
    }

    // Strict accessors: the payload, or NotA with the kind's fixed text. A Real never satisfies as_integer.
    PdfResult<const PdfDictionary*> as_dictionary() const;
    PdfResult<const PdfStream*> as_stream() const;
    PdfResult<const PdfArray*> as_array() const;
    PdfResult<const PdfName*> as_name() const;
    PdfResult<std::int64_t> as_integer() const;
    PdfResult<const PdfString*> as_string() const;
    PdfResult<PdfObjectId> as_reference() const;

    const Value& value() const { return value_; }
    Value& value() { return value_; }

    friend bool operator==(const PdfObject&, const PdfObject&) = default;

private:
    Value value_;
};

// Every indirect object of a document, in id order.
using PdfObjectMap = std::map<PdfObjectId, PdfObject>;

// Follows `object` through Reference values in `objects` to the first value that is not a reference. Each lookup
// is one hop; at most `max_hops` hops are taken, so a reference cycle (a self-reference included) ends with
// Parse "PDF reference chain limit exceeded". A missing target fails with MissingObject. The result borrows
// from `object` or `objects`.
PdfResult<const PdfObject*> resolve_reference_chain(const PdfObjectMap& objects, const PdfObject& object,
                                                    std::uint32_t max_hops);
PdfResult<const PdfObject*> resolve_reference_chain(const PdfObjectMap& objects, const PdfObject& object);

}  // namespace quirewell::pdf_reader
