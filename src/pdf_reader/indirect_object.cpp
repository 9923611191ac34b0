#include "pdf_reader/pdf_reader.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "pdf_reader/limits.h"

namespace quirewell::pdf_reader {

namespace {

constexpr std::string_view kEndstream = "endstream";

bool endobj_follows(std::span<const std::uint8_t> data, std::size_t after_endstream) {
    PdfLexer lexer(data, after_endstream);
    lexer.skip_whitespace();
    return lexer.match_keyword("endobj");
}

bool endstream_at(std::span<const std::uint8_t> data, std::size_t p) {
    return data.size() - p >= kEndstream.size() && std::memcmp(data.data() + p, kEndstream.data(), kEndstream.size()) == 0;
}

std::string id_text(std::uint64_t number, std::uint64_t generation) {
    return std::to_string(number) + " " + std::to_string(generation);
}

}  // namespace

std::optional<std::size_t> find_endstream(std::span<const std::uint8_t> data, std::size_t start) {
    for (std::size_t p = start; p < data.size() && data.size() - p >= kEndstream.size(); ++p) {
        if (data[p] != 'e' || !endstream_at(data, p)) continue;
        if (p != start && !is_pdf_token_boundary(data[p - 1])) continue;
        if (endobj_follows(data, p + kEndstream.size())) return p;
    }
    return std::nullopt;
}

void EndstreamIndex::build() {
    built_ = true;
    // Skipping white space and comments after each "endstream" can run over the same comment line or white-space
    // run for many candidates (a line full of "endstream%endstream…"); the result of a skip that passed a line
    // end is remembered for that line end, so every byte is skipped over a bounded number of times.
    std::unordered_map<std::size_t, std::size_t> skip_from_line_end;
    std::size_t cached_comment_start = 0, cached_comment_end = 0;  // [start, end): a comment's span
    std::vector<std::size_t> landed;
    auto skip = [&](std::size_t q) {
        landed.clear();
        while (q < data_.size()) {
            const std::uint8_t b = data_[q];
            if (b == '%') {
                if (q >= cached_comment_start && q < cached_comment_end) {
                    q = cached_comment_end;
                } else {
                    const std::size_t from = q;
                    while (q < data_.size() && data_[q] != '\r' && data_[q] != '\n') ++q;
                    cached_comment_start = from;
                    cached_comment_end = q;
                }
                if (q < data_.size()) {
                    auto known = skip_from_line_end.find(q);
                    if (known != skip_from_line_end.end()) {
                        q = known->second;
                        break;
                    }
                    landed.push_back(q);
                }
            } else if (is_pdf_whitespace(b)) {
                ++q;
            } else {
                break;
            }
        }
        for (const std::size_t line_end : landed) skip_from_line_end[line_end] = q;
        return q;
    };

    const auto* base = data_.data();
    std::size_t p = 0;
    while (p < data_.size() && data_.size() - p >= kEndstream.size()) {
        const void* hit = std::memchr(base + p, 'e', data_.size() - p - kEndstream.size() + 1);
        if (hit == nullptr) break;
        p = std::size_t(static_cast<const std::uint8_t*>(hit) - base);
        if (endstream_at(data_, p)) {
            const std::size_t after = skip(p + kEndstream.size());
            if (pdf_keyword_at(data_, after, "endobj")) {
                all_.push_back(p);
                if (p == 0 || is_pdf_token_boundary(data_[p - 1])) bounded_.push_back(p);
            }
        }
        ++p;
    }
}

std::optional<std::size_t> EndstreamIndex::find(std::size_t start) {
    if (!built_) build();
    if (std::binary_search(all_.begin(), all_.end(), start)) return start;
    auto it = std::lower_bound(bounded_.begin(), bounded_.end(), start);
    if (it == bounded_.end()) return std::nullopt;
    return *it;
}

std::optional<ObjectHeader> read_object_header(std::span<const std::uint8_t> data, std::size_t offset) {
    PdfLexer lexer(data, offset);
    lexer.skip_whitespace();
    auto number = read_unsigned_token(lexer);
    if (!number.ok()) return std::nullopt;
    lexer.skip_whitespace();
    auto generation = read_unsigned_token(lexer);
    if (!generation.ok()) return std::nullopt;
    lexer.skip_whitespace();
    if (!lexer.match_keyword("obj") || number.value() > UINT32_MAX || generation.value() > 65535) return std::nullopt;
    return ObjectHeader{std::uint32_t(number.value()), std::uint16_t(generation.value())};
}

PdfResult<IndirectObject> read_indirect_object(std::span<const std::uint8_t> data, std::size_t offset,
                                               std::optional<std::size_t> length) {
    ReadContext context(data);
    return read_indirect_object(context, offset, length);
}

namespace {

// read_indirect_object, or with `skim` only its verdict and end position: no value is built and no stream data
// copied, and the lexer uses the scan's string index and comment cache.
PdfResult<IndirectObject> read_object(ReadContext& context, std::size_t offset, std::optional<std::size_t> length,
                                      bool skim) {
    const auto data = context.data;
    PdfLexer lexer(data, offset);
    if (skim) lexer.use_scan_aids(&context.scan_aids);
    lexer.skip_whitespace();
    auto number = read_unsigned_token(lexer);
    if (!number.ok()) return std::move(number).error();
    lexer.skip_whitespace();
    auto generation = read_unsigned_token(lexer);
    if (!generation.ok()) return std::move(generation).error();
    lexer.skip_whitespace();
    if (!lexer.match_keyword("obj")) return PdfError::parse("expected obj at byte " + std::to_string(offset));
    if (number.value() > UINT32_MAX) return PdfError::parse("object number outside range");
    if (generation.value() > 65535) return PdfError::parse("object generation outside range");
    IndirectObject result;
    result.number = std::uint32_t(number.value());
    result.generation = std::uint16_t(generation.value());

    bool is_dictionary = false;
    std::optional<std::size_t> dict_length;
    if (skim) {
        auto skimmed = skim_pdf_object(lexer, 0);
        if (!skimmed.ok()) return std::move(skimmed).error();
        is_dictionary = skimmed.value().kind == PdfKind::Dictionary;
        if (skimmed.value().length) dict_length = std::size_t(*skimmed.value().length);
    } else {
        auto object = parse_pdf_object(lexer, 0);
        if (!object.ok()) return std::move(object).error();
        result.object = std::move(object).value();
        if (const PdfDictionary* dict = result.object.if_dictionary()) {
            is_dictionary = true;
            if (const PdfObject* l = dict->get("Length")) {
                const std::int64_t* i = l->if_integer();
                if (i != nullptr && *i >= 0 && *i <= std::int64_t{UINT32_MAX}) dict_length = std::size_t(*i);
            }
        }
    }

    if (is_dictionary) {
        const std::size_t after_dict = lexer.position();
        lexer.skip_whitespace();
        if (lexer.match_keyword("stream")) {
            std::size_t start = lexer.position();
            if (start < data.size() && data[start] == '\n') {
                ++start;
            } else if (start < data.size() && data[start] == '\r') {
                ++start;
                if (start < data.size() && data[start] == '\n') ++start;
            }
            const std::optional<std::size_t> known = length ? length : dict_length;
            std::size_t data_end = 0;
            // A Length that does not land on endstream (too short, too long, past the end of the file) is a
            // common fault of hand-edited and damaged files; as other readers do, the stream is then framed by
            // the endstream that follows its data, and the Length's own error is reported only when there is
            // none.
            std::optional<PdfError> length_error;
            if (known) {
                if (*known > SIZE_MAX - start) {
                    length_error = PdfError::parse("stream length overflow");
                } else if (start + *known > data.size()) {
                    length_error = PdfError::parse("truncated PDF stream");
                } else {
                    data_end = start + *known;
                    lexer.set_position(data_end);
                    lexer.skip_whitespace();
                    if (!lexer.match_keyword("endstream"))
                        length_error = PdfError::parse("stream length does not reach endstream");
                }
            }
            if (!known || length_error) {
                const std::optional<std::size_t> p = context.endstreams.find(start);
                if (!p) return length_error ? std::move(*length_error) : PdfError::parse("unterminated PDF stream");
                result.length_repaired = length_error.has_value();
                if (*p >= 2 && *p - 2 >= start && data[*p - 2] == '\r' && data[*p - 1] == '\n') {
                    data_end = *p - 2;
                } else if (*p > start && (data[*p - 1] == '\n' || data[*p - 1] == '\r')) {
                    data_end = *p - 1;
                } else {
                    data_end = *p;
                }
                lexer.set_position(*p + kEndstream.size());
            }
            if (!skim) {
                PdfStream stream;
                stream.dict = std::move(*result.object.if_dictionary());
                stream.data.assign(data.begin() + std::ptrdiff_t(start), data.begin() + std::ptrdiff_t(data_end));
                result.object = PdfObject(std::move(stream));
            }
        } else {
            lexer.set_position(after_dict);
        }
    }

    lexer.skip_whitespace();
    if (!lexer.match_keyword("endobj"))
        return PdfError::parse("object " + id_text(result.number, result.generation) + " is missing endobj");
    result.end = lexer.position();
    return result;
}

}  // namespace

PdfResult<IndirectObject> read_indirect_object(ReadContext& context, std::size_t offset,
                                               std::optional<std::size_t> length) {
    return read_object(context, offset, length, false);
}

PdfResult<std::size_t> skim_indirect_object(ReadContext& context, std::size_t offset) {
    auto skimmed = read_object(context, offset, std::nullopt, true);
    if (!skimmed.ok()) return std::move(skimmed).error();
    return skimmed.value().end;
}

void resolve_indirect_stream_lengths(ReadContext& context, const XrefMap& entries, PdfObjectMap& objects,
                                     LoadWarnings& warnings) {
    struct Reload {
        std::uint32_t number;
        XrefEntry entry;
        std::size_t length;
    };
    std::vector<Reload> reloads;
    for (const auto& [number, entry] : entries) {
        if (entry.kind != XrefKind::InUse) continue;
        auto it = objects.find(PdfObjectId{number, entry.generation});
        if (it == objects.end()) continue;
        const PdfStream* stream = it->second.if_stream();
        if (stream == nullptr) continue;
        const PdfObject* length = stream->dict.get("Length");
        if (length == nullptr || !length->is(PdfKind::Reference)) continue;
        // Up to 257 lookups (the named object and 256 more); a repeated object ends the chain as well.
        auto resolved = resolve_reference_chain(objects, *length, kMaxReferenceHops + 1);
        if (!resolved.ok()) continue;
        const std::int64_t* value = resolved.value()->if_integer();
        if (value == nullptr || *value < 0 || *value > std::int64_t{UINT32_MAX}) continue;
        reloads.push_back(Reload{number, entry, std::size_t(*value)});
    }
    // The stored copy was read at the same offset a moment ago, so a reload can only fail on the length it is
    // given; the stored copy (framed by endstream) then stays, and the file still loads.
    for (const Reload& r : reloads) {
        const std::string where = "object " + id_text(r.number, r.entry.generation);
        auto read = read_indirect_object(context, r.entry.offset, r.length);
        if (!read.ok()) {
            warnings.add(where + ": indirect Length " + std::to_string(r.length) +
                         " ignored: " + read.error().display());
            continue;
        }
        IndirectObject& got = read.value();
        if (got.number != r.number || got.generation != r.entry.generation || !got.object.is(PdfKind::Stream)) {
            warnings.add(where + ": indirect Length " + std::to_string(r.length) + " ignored");
            continue;
        }
        if (got.length_repaired)
            warnings.add(where + ": indirect Length " + std::to_string(r.length) +
                         " does not frame the data; framed by endstream");
        objects[PdfObjectId{r.number, r.entry.generation}] = std::move(got.object);
    }
}

ScanResult scan_indirect_objects(ReadContext& context) {
    const auto data = context.data;
    ScanResult result;
    // The dictionary of the last cross-reference stream met, and where: a file written with cross-reference
    // streams has no trailer keyword, so its trailer can only come from there.
    std::optional<std::pair<std::size_t, PdfDictionary>> xref_stream;
    std::size_t p = 0;
    while (p < data.size()) {
        const std::uint8_t b = data[p];
        // A full read is tried only where a skim, which builds nothing and jumps over strings and comment lines
        // it has seen, says it succeeds: failed attempts inside other objects' bytes then cost little.
        if (b >= '0' && b <= '9' && (p == 0 || is_pdf_token_boundary(data[p - 1])) &&
            read_object(context, p, std::nullopt, true).ok()) {
            auto read = read_indirect_object(context, p, std::nullopt);
            if (read.ok() && read.value().end > p) {
                IndirectObject& got = read.value();
                if (const PdfStream* stream = got.object.if_stream()) {
                    const PdfObject* type = stream->dict.get("Type");
                    if (type != nullptr && type->is_name("XRef")) {
                        PdfDictionary trailer;
                        merge_stream_trailer(trailer, stream->dict);
                        xref_stream.emplace(p, std::move(trailer));
                    }
                }
                result.objects[PdfObjectId{got.number, got.generation}] = std::move(got.object);
                p = got.end;
                continue;
            }
        }
        ++p;
    }
    // The newer of the two candidates, the one later in the file, is the trailer of the latest revision.
    auto keyword = find_last_trailer_at(context);
    if (keyword && (!xref_stream || keyword->first > xref_stream->first)) {
        result.trailer = std::move(keyword->second);
    } else if (xref_stream) {
        result.trailer = std::move(xref_stream->second);
    }
    return result;
}

std::optional<PdfDictionary> find_last_trailer(std::span<const std::uint8_t> data) {
    ReadContext context(data);
    return find_last_trailer(context);
}

std::optional<PdfDictionary> find_last_trailer(ReadContext& context) {
    auto found = find_last_trailer_at(context);
    if (!found) return std::nullopt;
    return std::move(found->second);
}

std::optional<std::pair<std::size_t, PdfDictionary>> find_last_trailer_at(ReadContext& context) {
    const auto data = context.data;
    constexpr std::string_view kTrailer = "trailer";
    if (data.size() < kTrailer.size()) return std::nullopt;
    std::size_t p = data.size() - kTrailer.size() + 1;
    while (p-- > 0) {
        if (data[p] != 't' || std::memcmp(data.data() + p, kTrailer.data(), kTrailer.size()) != 0) continue;
        // Skimmed first, so that a long run of "trailer" words inside one unterminated string stays linear.
        PdfLexer skim(data, p + kTrailer.size());
        skim.use_scan_aids(&context.scan_aids);
        skim.skip_whitespace();
        if (!skim_pdf_dictionary(skim, 0).ok()) continue;
        PdfLexer lexer(data, p + kTrailer.size());
        lexer.skip_whitespace();
        auto dict = parse_pdf_dictionary(lexer, 0);
        if (dict.ok()) return std::pair{p, std::move(dict).value()};
    }
    return std::nullopt;
}

}  // namespace quirewell::pdf_reader
