// Cross-reference sections (classic, stream, hybrid) and object streams.

#include "pdf_reader/pdf_reader.h"

#include <algorithm>

#include "pdf_reader/filters.h"

namespace quirewell::pdf_reader {

namespace {

// Puts the section and its offset in front of the inner message, as in "xref stream at byte 512: "
// followed by the inner error's text.
PdfError wrap(std::string_view what, std::size_t offset, const PdfError& inner) {
    return PdfError::parse(std::string(what) + " at byte " + std::to_string(offset) + ": " + inner.display());
}

// One classic table at the lexer (past "xref") into `section`, and its trailer.
PdfResult<PdfDictionary> read_classic_table(PdfLexer& lexer, XrefMap& section) {
    // One pass per subsection: a first object number, a count, then that many entries. The
    // "trailer" keyword is the one way out without an error, and a table with no subsections is
    // accepted.
    while (true) {
        lexer.skip_whitespace();
        if (lexer.match_keyword("trailer")) break;
        auto first = read_unsigned_token(lexer);
        if (!first.ok()) return std::move(first).error();
        if (first.value() > UINT32_MAX) return PdfError::parse("xref object number outside range");
        lexer.skip_whitespace();
        auto count = read_unsigned_token(lexer);
        if (!count.ok()) return std::move(count).error();
        if (count.value() > UINT32_MAX) return PdfError::parse("xref count outside range");
        // Entries are read as whitespace-separated tokens, not as rows of fixed width, so uneven
        // padding does not matter. Nothing is reserved from `count`, so a huge count costs no
        // memory before the entries themselves run out and the read fails.
        for (std::uint64_t i = 0; i < count.value(); ++i) {
            lexer.skip_whitespace();
            auto offset = read_unsigned_token(lexer);
            if (!offset.ok()) return std::move(offset).error();
            if (offset.value() > UINT32_MAX) return PdfError::parse("xref offset outside range");
            lexer.skip_whitespace();
            auto generation = read_unsigned_token(lexer);
            if (!generation.ok()) return std::move(generation).error();
            if (generation.value() > 65535) return PdfError::parse("xref generation outside range");
            lexer.skip_whitespace();
            const std::string_view type = lexer.read_regular_token();
            const std::uint64_t number = first.value() + i;
            // `first` and `count` can each pass their own limit and still add up to too much:
            // first 4294967295 with count 2 fails here at i = 1, before the number is narrowed.
            if (number > UINT32_MAX) return PdfError::parse("xref object number overflow");
            if (type == "n") {
                // Assignment lets the last row win when a table lists a number twice. The row
                // "0000000017 00000 n" becomes an in-use entry at offset 17, generation 0.
                section[std::uint32_t(number)] =
                    XrefEntry::in_use(std::uint32_t(offset.value()), std::uint16_t(generation.value()));
            } else if (type == "f") {
                // Free entries are stored rather than skipped: the stored entry keeps
                // read_xref_chain from taking an older section's entry for a number that this
                // section has freed.
                section[std::uint32_t(number)] = XrefEntry::free();
            } else {
                return PdfError::parse("invalid xref entry status");
            }
        }
    }
    lexer.skip_whitespace();
    return parse_pdf_dictionary(lexer, 0);
}

// An Integer from 0 to 2^32 - 1 under `key`, else nothing.
std::optional<std::uint32_t> offset_entry(const PdfDictionary& dict, std::string_view key) {
    // A missing, non-integer or out-of-range value all give nothing, so a malformed Prev ends the
    // chain quietly and a malformed XRefStm is ignored.
    const PdfObject* value = dict.get(key);
    if (value == nullptr) return std::nullopt;
    const std::int64_t* i = value->if_integer();
    if (i == nullptr || *i < 0 || *i > std::int64_t{UINT32_MAX}) return std::nullopt;
    return std::uint32_t(*i);
}

// Stricter than offset_entry: a single element that is not an integer from 0 to 2^32 - 1 fails the
// whole array, with the caller's message as the error.
PdfResult<std::vector<std::uint32_t>> u32_elements(const PdfArray& array, std::string_view message) {
    std::vector<std::uint32_t> out;
    out.reserve(array.size());
    for (const PdfObject& element : array) {
        const std::int64_t* i = element.if_integer();
        if (i == nullptr || *i < 0 || *i > std::int64_t{UINT32_MAX}) return PdfError::parse(std::string(message));
        out.push_back(std::uint32_t(*i));
    }
    return out;
}

}  // namespace

// Keys already in `trailer` win, so callers must merge from the newest section to the oldest.
void merge_stream_trailer(PdfDictionary& trailer, const PdfDictionary& stream_dict) {
    // These keys describe the stream that carries the table, not the document, and would be
    // misleading in the merged trailer.
    static constexpr std::string_view kStreamKeys[] = {"F",      "W",           "DL",         "Type",
                                                       "Index",  "Length",      "Filter",     "FFilter",
                                                       "DecodeParms", "FDecodeParms"};
    for (const auto& [key, value] : stream_dict) {
        if (std::find(std::begin(kStreamKeys), std::end(kStreamKeys), key) != std::end(kStreamKeys)) continue;
        if (!trailer.contains(key)) trailer.set(key, value);
    }
}

// Fills `section` from the stream's rows and returns the stream's dictionary, which doubles as the
// section's trailer. A failure part-way leaves the rows read so far in `section`, so the caller
// has to discard it on error.
PdfResult<PdfDictionary> read_xref_stream(ReadContext& context, std::size_t offset, XrefMap& section) {
    auto read = read_indirect_object(context, offset, std::nullopt);
    if (!read.ok()) return std::move(read).error();
    PdfStream* stream = read.value().object.if_stream();
    if (stream == nullptr) return PdfError::not_a(not_a::kStream);
    // Refers into the object held by `read`; it must not be used once the dictionary is moved out
    // at the end.
    const PdfDictionary& dict = stream->dict;

    auto type = dict.require("Type");
    if (!type.ok()) return std::move(type).error();
    auto type_name = type.value()->as_name();
    if (!type_name.ok()) return std::move(type_name).error();
    if (type_name.value()->bytes != "XRef") return PdfError::parse("cross-reference stream has the wrong Type");

    auto w_value = dict.require("W");
    if (!w_value.ok()) return std::move(w_value).error();
    auto w_array = w_value.value()->as_array();
    if (!w_array.ok()) return std::move(w_array).error();
    auto widths = u32_elements(*w_array.value(), "invalid xref W entry");
    if (!widths.ok()) return std::move(widths).error();
    const std::vector<std::uint32_t>& w = widths.value();
    if (w.size() != 3) return PdfError::parse("xref W must contain three widths");
    // Eight bytes are the most that `field` can gather in 64 bits without shifting the leading
    // bytes out.
    if (w[0] > 8 || w[1] > 8 || w[2] > 8) return PdfError::parse("xref field width exceeds 64 bits");

    auto size_value = dict.require("Size");
    if (!size_value.ok()) return std::move(size_value).error();
    const std::int64_t* size = size_value.value()->if_integer();
    if (size == nullptr || *size < 0 || *size > std::int64_t{UINT32_MAX}) return PdfError::parse("invalid xref Size");

    // Without an Index array there is one run, from 0 up to Size - 1. An Index that is not an
    // array is ignored, while an empty array replaces the default and yields no entries.
    std::vector<std::uint32_t> index{0, std::uint32_t(*size)};
    if (const PdfObject* index_value = dict.get("Index")) {
        if (const PdfArray* array = index_value->if_array()) {
            auto elements = u32_elements(*array, "invalid xref Index");
            if (!elements.ok()) return std::move(elements).error();
            index = std::move(elements).value();
        }
    }
    // The values are pairs of first number and count, and the loop below reads index[pair + 1]
    // without a further check.
    if (index.size() % 2 != 0) return PdfError::parse("xref Index has odd length");

    auto decoded = decode_stream_filters(*stream);
    if (!decoded.ok()) return std::move(decoded).error();
    const Bytes& rows = decoded.value();
    const std::size_t row_width = std::size_t(w[0]) + w[1] + w[2];
    // Rows of no bytes would never move the cursor, so the truncation check could not stop a run
    // of up to 2^32 entries.
    if (row_width == 0) return PdfError::parse("zero-width xref entries");

    // Big-endian, so the bytes 01 2C give 300; a width of 0 reads nothing and gives 0. The caller
    // checks beforehand that the row lies inside `rows`.
    auto field = [&](std::size_t at, std::uint32_t width) {
        std::uint64_t value = 0;
        for (std::uint32_t k = 0; k < width; ++k) value = (value << 8) | rows[at + k];
        return value;
    };
    std::size_t cursor = 0;
    for (std::size_t pair = 0; pair < index.size(); pair += 2) {
        const std::uint64_t first = index[pair], end = first + index[pair + 1];
        // An end of exactly 2^32 is allowed because it is exclusive: the last number is then 2^32
        // - 1, which still fits the key.
        if (end > std::uint64_t{UINT32_MAX} + 1) return PdfError::parse("xref Index range overflow");
        for (std::uint64_t number = first; number < end; ++number) {
            // Comes before the next test so that cursor + row_width there cannot wrap around.
            // Fewer rows than the index promises is an error, while bytes left over after the last
            // row are ignored.
            if (cursor > SIZE_MAX - row_width) return PdfError::parse("xref stream cursor overflow");
            if (cursor + row_width > rows.size()) return PdfError::parse("truncated xref stream");
            // A first width of 0 means the type is left out and counts as 1, in use. With widths
            // 1, 2, 1 the row 01 01 F4 00 reads as type 1, offset 500, generation 0.
            const std::uint64_t type_field = w[0] == 0 ? 1 : field(cursor, w[0]);
            const std::uint64_t f2 = field(cursor + w[0], w[1]);
            const std::uint64_t f3 = field(cursor + w[0] + w[1], w[2]);
            cursor += row_width;
            const auto key = std::uint32_t(number);
            if (type_field == 0) {
                section[key] = XrefEntry::free();
            } else if (type_field == 1) {
                if (f2 > UINT32_MAX) return PdfError::parse("xref offset outside range");
                if (f3 > 65535) return PdfError::parse("xref generation outside range");
                section[key] = XrefEntry::in_use(std::uint32_t(f2), std::uint16_t(f3));
            } else if (type_field == 2) {
                if (f2 > UINT32_MAX) return PdfError::parse("object stream number outside range");
                if (f3 > UINT32_MAX) return PdfError::parse("object stream index outside range");
                // f2 is the number of the object stream and f3 the position inside it. A row of
                // any other type stores nothing, so an older section can still supply that number.
                section[key] = XrefEntry::compressed(std::uint32_t(f2), std::uint32_t(f3));
            }
        }
    }
    // Moving is fine here because the entries already sit in `section` and `read` is about to go
    // away.
    return std::move(stream->dict);
}

// Fills `entries` and `trailer` so that the first value found for a number or key stays. On an
// error, what newer sections contributed remains in both.
PdfResult<void> read_xref_chain(ReadContext& context, std::size_t offset, XrefMap& entries, PdfDictionary& trailer,
                                std::unordered_set<std::size_t>& visited) {
    // A loop over the sections from the newest to the oldest; the visited set ends Prev loops.
    std::optional<std::size_t> next = offset;
    while (next) {
        const std::size_t at = *next;
        // Cleared before the section is read, so the loop ends unless this section names a usable
        // Prev.
        next.reset();
        // Meeting an offset again ends the chain without an error, and the entries gathered so far
        // are kept.
        if (!visited.insert(at).second) break;

        PdfLexer lexer(context.data, at);
        lexer.skip_whitespace();
        // Each section is collected on its own first: inside it later rows overwrite earlier ones,
        // but across sections the earlier merge wins, and one shared map could not do both.
        XrefMap section;
        PdfDictionary section_trailer;
        std::optional<PdfDictionary> supplemental;
        // The keyword alone decides the form; anything else at this offset is read as a
        // cross-reference stream.
        const bool classic = lexer.match_keyword("xref");
        if (classic) {
            auto table = read_classic_table(lexer, section);
            if (!table.ok()) return wrap("classic xref", at, table.error());
            section_trailer = std::move(table).value();
            if (const auto stm = offset_entry(section_trailer, "XRefStm")) {
                if (*stm == at) return PdfError::parse("XRefStm points to its own table");
                XrefMap stream_section;
                auto stream_dict = read_xref_stream(context, *stm, stream_section);
                if (!stream_dict.ok()) return wrap("supplemental xref stream", *stm, stream_dict.error());
                // In a hybrid file the classic table marks objects kept in object streams as free,
                // and the stream gives their real places. The stream's entries therefore overwrite
                // the table's, and must do so before the merge into `entries`.
                for (const auto& [number, entry] : stream_section) section[number] = entry;
                supplemental = std::move(stream_dict).value();
            }
        } else {
            auto stream_dict = read_xref_stream(context, at, section);
            if (!stream_dict.ok()) return wrap("xref stream", at, stream_dict.error());
            section_trailer = std::move(stream_dict).value();
        }

        // emplace leaves existing numbers alone, which makes the newest section win: if it puts
        // object 5 at offset 900, an older section's offset 120 is ignored.
        for (const auto& [number, entry] : section) entries.emplace(number, entry);
        if (classic) {
            // A classic trailer is not a stream's dictionary, so its keys are copied without the
            // filter that merge_stream_trailer applies.
            for (const auto& [key, value] : section_trailer)
                if (!trailer.contains(key)) trailer.set(key, value);
        } else {
            merge_stream_trailer(trailer, section_trailer);
        }
        // Merged after the table's own trailer, so where both have a key the table's value stays.
        if (supplemental) merge_stream_trailer(trailer, *supplemental);
        // Prev is taken from the section's own trailer; one in the supplemental stream's
        // dictionary is not followed.
        if (const auto prev = offset_entry(section_trailer, "Prev")) next = *prev;
    }
    return {};
}

namespace {

// The members of an object stream from its decoded `data`. `cut`: the data ends early (its Flate data is
// damaged), so a member that starts past its end is lost alone instead of failing the stream.
PdfResult<std::vector<ObjectStreamMember>> parse_object_stream_data(const PdfStream& stream, const Bytes& data,
                                                                    bool cut) {
    auto read_u32 = [&](std::string_view key, std::string_view message) -> PdfResult<std::uint32_t> {
        auto value = stream.dict.require(key);
        if (!value.ok()) return std::move(value).error();
        const std::int64_t* i = value.value()->if_integer();
        if (i == nullptr || *i < 0 || *i > std::int64_t{UINT32_MAX}) return PdfError::parse(std::string(message));
        return std::uint32_t(*i);
    };
    auto n = read_u32("N", "invalid object stream N");
    if (!n.ok()) return std::move(n).error();
    auto first = read_u32("First", "invalid object stream First");
    if (!first.ok()) return std::move(first).error();

    // Holds for cut data too: when the break comes before First, the header is incomplete and the
    // members cannot be located.
    if (data.size() < first.value()) return PdfError::parse("object stream First outside data");
    // Ties N to the size of the header before anything is reserved from it. A First of 10 allows
    // at most 13 / 3 = 4 members, so a tiny stream cannot claim billions.
    if (std::uint64_t(n.value()) > (std::uint64_t(first.value()) + 1 + 2) / 3)
        return PdfError::parse("object stream N exceeds its header capacity");

    PdfLexer lexer(data);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> header;
    header.reserve(n.value());
    for (std::uint32_t k = 0; k < n.value(); ++k) {
        lexer.skip_whitespace();
        auto number = read_unsigned_token(lexer);
        if (!number.ok()) return std::move(number).error();
        if (number.value() > UINT32_MAX) return PdfError::parse("object stream number outside range");
        lexer.skip_whitespace();
        auto offset = read_unsigned_token(lexer);
        if (!offset.ok()) return std::move(offset).error();
        if (offset.value() > UINT32_MAX) return PdfError::parse("object stream offset outside range");
        header.emplace_back(std::uint32_t(number.value()), std::uint32_t(offset.value()));
    }
    lexer.skip_whitespace();
    // The position behind the last pair and its whitespace may equal First but not pass it;
    // otherwise header bytes would also be read as objects.
    if (lexer.position() > first.value()) return PdfError::parse("object stream index overlaps object data");

    std::vector<ObjectStreamMember> out;
    out.reserve(header.size());
    // Objects may not share bytes: every object is copied into the document, so objects read again from the
    // same bytes (equal offsets, or a string nested inside another) would let a small stream fill memory. A
    // member that starts inside bytes already read is lost alone, unparsed. A member that does not parse covers
    // the bytes up to where its parse stopped, so failed parses cannot re-read the same bytes either.
    std::size_t parsed_end = 0;
    // Every pass that goes on adds exactly one member, failed or not, so a position in `out`
    // equals the position in the header. load_object_stream_objects relies on this when it looks
    // members up by their xref index.
    for (const auto& [number, offset] : header) {
        const std::uint64_t position = std::uint64_t(first.value()) + offset;
        if (cut && position >= data.size() && position >= parsed_end) {
            out.push_back(ObjectStreamMember{number, PdfObject(),
                                             PdfError::parse("object stream data ends before the object")});
            // Counts all the decoded bytes as used, so a later pair that points back into them is
            // reported as overlapping.
            parsed_end = std::max<std::size_t>(parsed_end, data.size());
            continue;
        }
        // For complete data, an offset past the end means a bad header and fails the whole stream,
        // unlike the cut case above.
        if (position > UINT32_MAX || position >= data.size()) return PdfError::parse("object stream offset outside data");
        // With First 20 and offsets 0, 6 and 6, if the second member is read up to byte 30, the
        // third starts at 26 and is refused.
        if (position < parsed_end) {
            // Never parsed: the bytes are another member's (a damaged header names a wrong offset).
            out.push_back(ObjectStreamMember{number, PdfObject(), PdfError::parse("object stream objects overlap")});
            continue;
        }
        lexer.set_position(std::size_t(position));
        auto object = parse_pdf_object(lexer, 0);
        // Claims at least one byte, so that a parse which stops without advancing still blocks a
        // second member at the same offset.
        parsed_end = std::max(lexer.position(), std::size_t(position) + 1);
        if (object.ok()) {
            out.push_back(ObjectStreamMember{number, std::move(object).value(), std::nullopt});
        } else {
            // The error takes the member's place in the list, which keeps the members after it at
            // their proper index.
            out.push_back(ObjectStreamMember{number, PdfObject(), std::move(object).error()});
        }
    }
    return out;
}

}  // namespace

// The strict form: a filter error fails the whole stream, and the data is taken as complete.
PdfResult<std::vector<ObjectStreamMember>> parse_object_stream(const PdfStream& stream) {
    auto decoded = decode_stream_filters(stream);
    if (!decoded.ok()) return std::move(decoded).error();
    return parse_object_stream_data(stream, decoded.value(), false);
}

PdfResult<std::vector<ObjectStreamMember>> parse_damaged_object_stream(const PdfStream& stream,
                                                                       std::string_view which,
                                                                       LoadWarnings& warnings) {
    // The normal decode goes first, so an intact stream is decoded once and adds no warning.
    auto parsed = parse_object_stream(stream);
    if (parsed.ok()) return parsed;
    // A stream whose Flate data breaks part-way still holds the objects before the break, as other readers find;
    // those that parse are kept, and those past it are lost one by one.
    auto salvaged = decode_stream_filters_salvaging(stream);
    // If salvaging finds no damage in the data, the fault lies in the header or the dictionary and
    // a second parse would not help, so the first error is returned.
    if (!salvaged.ok() || !salvaged.value().damage) return parsed;
    auto members = parse_object_stream_data(stream, salvaged.value().data, true);
    // The cut data may end inside the header; the first error is then returned, as it names the
    // original cause.
    if (!members.ok()) return parsed;
    warnings.add(std::string(which) + " is damaged (" + salvaged.value().damage->display() +
                 "); its objects are read from the " + std::to_string(salvaged.value().data.size()) +
                 " bytes decoded before the damage");
    return members;
}

// Works in one of two ways. With `entries`, the xref decides which members are loaded, and they
// replace objects already in the map. With null, every object stream in `objects` is opened, and
// its members fill just the numbers that are still absent.
void load_object_stream_objects(PdfObjectMap& objects, const XrefMap* entries, LoadWarnings& warnings) {
    auto is_object_stream = [](const PdfObject& object) {
        const PdfStream* stream = object.if_stream();
        if (stream == nullptr) return false;
        const PdfObject* type = stream->dict.get("Type");
        return type != nullptr && type->is_name("ObjStm");
    };
    // One broken object stream (a corrupt Flate stream, a bad header) loses only its own objects: as with any
    // other unreadable object, the pages that use them fail, and the rest of the file still loads.
    if (entries != nullptr) {
        // Grouping by stream means that each stream is decoded once, however many entries point
        // into it.
        std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>> groups;
        for (const auto& [number, entry] : *entries)
            if (entry.kind == XrefKind::Compressed) groups[entry.stream].emplace_back(number, entry.index);
        for (const auto& [stream_number, members] : groups) {
            const std::string which = "object stream " + std::to_string(stream_number);
            // Both the stream and its members are keyed with generation 0, since compressed
            // entries carry no generation of their own.
            auto it = objects.find(PdfObjectId{stream_number, 0});
            if (it == objects.end() || !is_object_stream(it->second)) {
                warnings.add("xref references missing " + which + " (" + std::to_string(members.size()) +
                             " objects dropped)");
                continue;
            }
            auto parsed = parse_damaged_object_stream(*it->second.if_stream(), which, warnings);
            if (!parsed.ok()) {
                warnings.add(which + " dropped (" + std::to_string(members.size()) +
                             " objects): " + parsed.error().display());
                continue;
            }
            const auto& list = parsed.value();
            for (const auto& [number, index] : members) {
                // The range test must come first, as the branches after it index into `list`.
                if (index >= list.size()) {
                    warnings.add("object " + std::to_string(number) + " has out-of-range index " +
                                 std::to_string(index) + " in " + which);
                } else if (list[index].number != number) {
                    // The xref and the stream's header must agree on the number. If the xref maps
                    // object 12 to index 3 and the header names 15 there, object 12 is dropped
                    // with a warning rather than given another object's content.
                    warnings.add("xref maps object " + std::to_string(number) + " to " + which + " index " +
                                 std::to_string(index) + ", whose header names object " +
                                 std::to_string(list[index].number));
                } else if (list[index].error) {
                    warnings.add("object " + std::to_string(number) + " in " + which +
                                 " dropped: " + list[index].error->display());
                } else {
                    // Overwrites whatever the map held under this number, because the xref entry
                    // is what decides here.
                    objects[PdfObjectId{number, 0}] = list[index].object;
                }
            }
        }
        return;
    }
    // Members are gathered first and inserted after the walk, so that `objects` does not change
    // while it is being iterated.
    std::vector<std::vector<ObjectStreamMember>> parsed_all;
    for (const auto& [id, object] : objects) {
        if (!is_object_stream(object)) continue;
        const std::string which = "object stream " + std::to_string(id.number);
        auto parsed = parse_damaged_object_stream(*object.if_stream(), which, warnings);
        if (!parsed.ok()) {
            warnings.add(which + " dropped: " + parsed.error().display());
            continue;
        }
        parsed_all.push_back(std::move(parsed).value());
    }
    for (auto& list : parsed_all) {
        for (ObjectStreamMember& member : list) {
            if (member.error) {
                warnings.add("object " + std::to_string(member.number) + " in an object stream dropped: " +
                             member.error->display());
                continue;
            }
            // emplace keeps an object that is already in the map, so one read directly from the
            // file wins over a member. If two streams hold the same number, the stream visited
            // first wins.
            objects.emplace(PdfObjectId{member.number, 0}, std::move(member.object));
        }
    }
}

}  // namespace quirewell::pdf_reader
