#pragma once

// The steps of loading a PDF file: cross-reference sections (classic tables, cross-reference streams, hybrid
// tables with XRefStm, Prev chains), indirect objects with their stream framing, object streams, and the
// fallbacks for damaged files (re-reading streams with an indirect Length, the scan of the whole file, the last
// trailer). PdfDocument::load runs them in order.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf_reader/pdf_lexer.h"
#include "pdf_reader/pdf_object.h"

namespace quirewell::pdf_reader {

enum class XrefKind : std::uint8_t { Free, InUse, Compressed };

// One object number's cross-reference entry. InUse: `offset` of the object's header and `generation`.
// Compressed: the object stream's number in `stream` and the position in its header in `index`.
struct XrefEntry {
    XrefKind kind = XrefKind::Free;
    std::uint16_t generation = 0;
    std::uint32_t offset = 0;
    std::uint32_t stream = 0;
    std::uint32_t index = 0;

    static XrefEntry free() { return {}; }
    static XrefEntry in_use(std::uint32_t offset, std::uint16_t generation) {
        return {XrefKind::InUse, generation, offset, 0, 0};
    }
    static XrefEntry compressed(std::uint32_t stream, std::uint32_t index) {
        return {XrefKind::Compressed, 0, 0, stream, index};
    }
    friend bool operator==(const XrefEntry&, const XrefEntry&) = default;
};

using XrefMap = std::map<std::uint32_t, XrefEntry>;

// Positions of every "endstream" keyword followed (after white space and comments) by endobj, found in one pass
// over the file the first time it is needed, so that searching for the end of many streams without a usable
// Length stays linear in the file size however the file is built.
class EndstreamIndex {
public:
    explicit EndstreamIndex(std::span<const std::uint8_t> data) : data_(data) {}
    // The same answer as find_endstream(data, start).
    std::optional<std::size_t> find(std::size_t start);

private:
    void build();
    std::span<const std::uint8_t> data_;
    bool built_ = false;
    std::vector<std::size_t> all_;        // every "endstream" followed by endobj
    std::vector<std::size_t> bounded_;    // those of all_ at 0 or after a token boundary byte
};

// The file bytes of one load, with the indexes shared by all reads: the endstream positions, and for the repair
// scan the literal-string ends and the comment-line cache.
struct ReadContext {
    explicit ReadContext(std::span<const std::uint8_t> bytes) : data(bytes), endstreams(bytes), scan_aids(bytes) {}
    std::span<const std::uint8_t> data;
    EndstreamIndex endstreams;
    ScanAids scan_aids;
};

struct IndirectObject {
    PdfObject object;
    std::uint32_t number = 0;
    std::uint16_t generation = 0;
    std::size_t end = 0;  // just past endobj
    bool length_repaired = false;  // the stream's Length missed endstream; its data was framed by endstream
};

// Reads "n g obj … endobj" at `offset`, a stream's data included. `length` overrides the stream's Length.
PdfResult<IndirectObject> read_indirect_object(ReadContext& context, std::size_t offset,
                                               std::optional<std::size_t> length);
PdfResult<IndirectObject> read_indirect_object(std::span<const std::uint8_t> data, std::size_t offset,
                                               std::optional<std::size_t> length);

// The number and generation of the "n g obj" header at `offset`, when one stands there within range.
struct ObjectHeader {
    std::uint32_t number = 0;
    std::uint16_t generation = 0;
};
std::optional<ObjectHeader> read_object_header(std::span<const std::uint8_t> data, std::size_t offset);

// What read_indirect_object at `offset` would say, without building anything: the end position or its error.
PdfResult<std::size_t> skim_indirect_object(ReadContext& context, std::size_t offset);

// The position of the endstream keyword that ends a stream whose data starts at `start`: the first "endstream"
// at `start` or after a token boundary byte that is followed by endobj. Nothing when there is none.
std::optional<std::size_t> find_endstream(std::span<const std::uint8_t> data, std::size_t start);

// Reads the cross-reference section at `offset` and every older one through Prev (and XRefStm), merging into
// `entries` and `trailer` (the newest wins) and recording section offsets in `visited`, which ends Prev loops.
PdfResult<void> read_xref_chain(ReadContext& context, std::size_t offset, XrefMap& entries, PdfDictionary& trailer,
                                std::unordered_set<std::size_t>& visited);

// Reads the cross-reference stream object at `offset` into `section`; returns its dictionary.
PdfResult<PdfDictionary> read_xref_stream(ReadContext& context, std::size_t offset, XrefMap& section);

// Copies into `trailer` the keys of a cross-reference stream's dictionary it does not hold yet, except the keys
// that describe the stream itself (F, W, DL, Type, Index, Length, Filter, FFilter, DecodeParms, FDecodeParms).
void merge_stream_trailer(PdfDictionary& trailer, const PdfDictionary& stream_dict);

// One member of an object stream: its number and its object, or the error that kept the object from parsing.
struct ObjectStreamMember {
    std::uint32_t number = 0;
    PdfObject object;
    std::optional<PdfError> error;
};

// The members of an object stream, in header order. A member that does not parse, or that starts inside the bytes
// of a member before it, is returned with its error, so that it costs only itself; a bad header or offsets
// outside the data fail the whole stream.
PdfResult<std::vector<ObjectStreamMember>> parse_object_stream(const PdfStream& stream);

// parse_object_stream, and for a stream whose Flate data fails part-way, the members read from the output decoded
// before the failure (a warning naming `which` says so); members past it are returned with their errors.
PdfResult<std::vector<ObjectStreamMember>> parse_damaged_object_stream(const PdfStream& stream,
                                                                       std::string_view which,
                                                                       LoadWarnings& warnings);

// Adds the objects kept in object streams. With `entries`, each Compressed entry is placed (replacing what is
// stored under its id); without, every ObjStm stream among `objects` is expanded into the free ids only. An
// object stream that is missing or cannot be parsed, or an entry its header does not match, loses only the
// objects concerned: they stay absent and each such fault adds a warning. Never fails.
void load_object_stream_objects(PdfObjectMap& objects, const XrefMap* entries, LoadWarnings& warnings);

// Re-reads every in-use stream whose Length is a reference to an integer, with that length. A stream the
// referenced length does not frame keeps the copy already stored (framed by its endstream), with a warning.
void resolve_indirect_stream_lengths(ReadContext& context, const XrefMap& entries, PdfObjectMap& objects,
                                     LoadWarnings& warnings);

// Every object that can be read at a digit starting a token, the later copy of an id winning, and the trailer of
// the latest revision the scan can see: the later in the file of the last "trailer" dictionary and the last
// cross-reference stream's dictionary (without the keys that describe the stream). Never fails.
struct ScanResult {
    PdfObjectMap objects;
    std::optional<PdfDictionary> trailer;
};
ScanResult scan_indirect_objects(ReadContext& context);

// The dictionary after the last "trailer" that is followed by one that parses; nothing when there is none.
std::optional<PdfDictionary> find_last_trailer(std::span<const std::uint8_t> data);
std::optional<PdfDictionary> find_last_trailer(ReadContext& context);
// The same with the position of its "trailer" keyword.
std::optional<std::pair<std::size_t, PdfDictionary>> find_last_trailer_at(ReadContext& context);

}  // namespace quirewell::pdf_reader
