/*
 * Writes documents as one PDF, front to back, through a sink. PdfWriter::create writes the header
 * and reserves the fixed object numbers; write_pdf_document then emits each page in order, queues
 * its content and hands full batches to write_queued_pages, which compresses on workers and writes
 * in page order. Object numbers are given out before objects are written, so references may point
 * forward, and write_stream_object notes each stream's offset for the cross-reference table. The
 * writer holds all shared state, and workers don't change it. finish_pdf_document must come after
 * the last document.
 */
#include "pdf/pdf_writer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "core/text.h"
#include "flate/zlib_compress.h"
#include "parallel/parallel.h"
#include "pdf/limits.h"
#include "pdf/page_content.h"
#include "pdf/pdf_paint_program.h"
#include "pdf/pdf_fonts.h"
#include "pdf/pdf_tokens.h"
#include "pdf/pdf_vt.h"

namespace quirewell::pdf {
namespace {

using Clock = std::chrono::steady_clock;

// Ordinary pages wait, emitted, until this many pages or this much content is queued; the batch is then
// compressed on the workers. Bounds the content held at once.
constexpr std::size_t kPageCompressionBatch = 512;
constexpr std::size_t kPageCompressionBatchBytes = std::size_t{4} << 20;
// A batch takes one worker per this much content (at least one, at most the worker count): a thread started for
// less work than this costs more than it saves.
constexpr std::size_t kPageCompressionBytesPerWorker = std::size_t{512} << 10;

std::uint64_t nanos_since(Clock::time_point start) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    return elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed);
}

std::int64_t abs_milli(core::Pt a, core::Pt b) {
    const std::int64_t d = a.thousandths() - b.thousandths();
    return d < 0 ? -d : d;
}


}  // namespace

// Names are gathered from every page first, so each distinct font is looked up once and the error
// names the first unresolved one in sorted order. Profiles without the embedding rule return
// before any page is read.
core::Result<void> check_profile_font_embedding(const PdfWriter& writer, const core::Document& document) {
    const PdfProfile profile = writer.options.pdf_profile;
    if (!profile_requires_embedded_fonts(profile)) return {};
    std::set<std::string> names;
    for (const core::Page& page : document.pages) {
        collect_command_fonts(page.packed ? core::page_commands(page) : page.commands, names);
    }
    if (names.empty()) return {};
    const std::string profile_name(pdf_profile_name(profile));
    if (!writer.fonts) return core::Error::value(profile_name + " requires a font registry for embedded font resolution");
    for (const std::string& name : names) {
        if (!writer.fonts->lookup(strip_font_quotes(name))) {
            return core::Error::value(profile_name + " requires embedded fonts; unresolved font '" + name +
                                      "'. register an embeddable font asset.");
        }
    }
    return {};
}

core::Result<PdfWriter> PdfWriter::create(core::Size page_size, std::shared_ptr<const PdfFontSource> fonts,
                                          PdfDocumentOptions options, PdfLogs logs, PdfSink sink) {
    // The version is settled first, so the contract check and the header both see the one that the
    // profile leads to.
    options.pdf_version = effective_pdf_version(options.pdf_profile, options.pdf_version);
    QW_TRY(check_pdf_profile_contract(options));
    PdfWriter writer(std::move(sink));
    // Hashing has to start before the first write, or the hash would miss the header.
    if (profile_hashes_output(options.pdf_profile)) writer.sink.start_hashing();
    std::string header = "%PDF-";
    header += pdf_version_text(options.pdf_version);
    header += '\n';
    QW_TRY(writer.sink.write(header));
    // A comment line with bytes above 0x7F, which tells transfer tools to treat the file as
    // binary.
    static constexpr std::uint8_t kBinaryComment[] = {0x25, 0xE2, 0xE3, 0xCF, 0xD3, 0x0A};
    QW_TRY(writer.sink.write(kBinaryComment));
    // Flattens the job to one list in record order, each entry keeping its record's index.
    // write_pdfvt_documents consumes this list by position, so the order matters. Two records with
    // two and one documents give the indexes 0, 0, 1.
    if (options.pdf_vt_job) {
        const auto& records = options.pdf_vt_job->records;
        for (std::size_t r = 0; r < records.size(); ++r) {
            for (const PdfVtDocument& document : records[r].documents) {
                writer.pdfvt_declared_documents.push_back({std::uint32_t(r), document.id, document.metadata});
            }
        }
    }
    const bool vt = options.pdf_profile == PdfProfile::Pdfvt1;
    // The first numbers are fixed: 0 is never given to an object, 1 to 3 are reserved (every page
    // refers to 3 as its resources), and under PDF/VT 4 and 5 are the part root and its top node.
    // Allocation begins right after them, and the offset table starts with one slot for each.
    writer.xref_offsets.assign(vt ? 6 : 4, 0);
    writer.next_object_id = vt ? 6 : 4;
    if (vt) {
        writer.dpart_root_id = 4;
        writer.dpart_root_node_id = 5;
    }
    // Moved only now, because the lines above still read the profile and the job from it.
    writer.options = std::move(options);
    writer.page_size = page_size;
    writer.fonts = std::move(fonts);
    writer.logs = std::move(logs);
    return writer;
}

ObjectId PdfWriter::alloc_object_id() { return alloc_object_ids(1); }

// Returns the first of n consecutive numbers: with 7 next, asking for two gives 7 and leaves 9
// next. The counter stops at the 32-bit maximum instead of wrapping back to used numbers. The
// offset table grows along with it, and a slot stays 0 until its object is written.
ObjectId PdfWriter::alloc_object_ids(std::uint32_t n) {
    const ObjectId first = next_object_id;
    const std::uint64_t next = std::uint64_t(next_object_id) + n;
    next_object_id = next > 0xFFFFFFFFull ? 0xFFFFFFFFu : ObjectId(next);
    if (xref_offsets.size() < next_object_id) xref_offsets.resize(next_object_id, 0);
    return first;
}

// Returns the page tree leaf that takes the next page, and opens a new one when the current leaf
// is full. The caller must then add the page to current_leaf_kids, since fullness is judged by
// that list. A full leaf is kept in closed_leaves with its number and isn't written here.
ObjectId PdfWriter::current_page_tree_leaf() {
    if (current_leaf_kids && current_leaf_kids->size() < kPageTreeLeafSize) return current_leaf_id;
    if (current_leaf_kids) closed_leaves.emplace_back(std::move(*current_leaf_kids), current_leaf_id);
    current_leaf_id = alloc_object_id();
    current_leaf_kids.emplace();
    current_leaf_kids->reserve(kPageTreeLeafSize);
    return current_leaf_id;
}

std::string page_boxes_entries(PdfProfile profile, const core::PageGeometry& geometry) {
    core::Pt b = geometry.bleed;
    // Printer marks need room outside the trimmed page, so they raise a smaller bleed to a fixed
    // minimum.
    if (geometry.crop_marks || geometry.cross_marks) b = core::pt_max(b, core::pt_from_milli(core::kPrinterMarkRoomMilli));
    if (!profile_has_page_boxes(profile) && b == core::Pt{}) return {};
    const std::string mw = format_pt(geometry.sheet_width), mh = format_pt(geometry.sheet_height);
    // The margin is taken from all four sides: a sheet of 200 by 100 with a margin of 10 gives the
    // trim box [10 10 190 90], while bleed and crop box span the whole sheet.
    std::string out = " /TrimBox [" + format_pt(b) + " " + format_pt(b) + " " + format_pt(geometry.sheet_width - b) +
                      " " + format_pt(geometry.sheet_height - b) + "]";
    out += " /BleedBox [0 0 " + mw + " " + mh + "] /CropBox [0 0 " + mw + " " + mh + "]";
    return out;
}

// `contents` is placed as it stands and may be a single reference or an array. Calls must come in
// page order, because the position in page_ids serves as the page's index elsewhere, as in
// write_dpart_tree.
core::Result<void> write_page_object(PdfWriter& writer, ObjectId leaf, std::string_view contents, ObjectId page,
                                     std::uint32_t page_index, const core::PageGeometry& geometry) {
    writer.page_ids.push_back(page);
    std::string text = "<< /Type /Page /Parent " + std::to_string(leaf) + " 0 R /MediaBox [0 0 " +
                       format_pt(geometry.sheet_width) + " " + format_pt(geometry.sheet_height) + "]";
    text += page_boxes_entries(writer.options.pdf_profile, geometry);
    text += " /Resources 3 0 R /Contents ";
    text += contents;
    // The table is filled only under PDF/VT, so pages of other profiles get no entry.
    if (page_index < writer.page_dpart_nodes.size()) {
        text += " /DPart " + std::to_string(writer.page_dpart_nodes[page_index]) + " 0 R";
    }
    if (profile_is_tagged(writer.options.pdf_profile)) {
        text += " /StructParents " + std::to_string(page_index) + " /Tabs /S";
    }
    text += " >>";
    return writer.write_object(page, text);
}

// Takes the dictionary entries without their brackets and adds /Length itself. The data is written
// as it is, so the caller compresses it beforehand and names the filter in the entries.
core::Result<void> write_stream_object(PdfWriter& writer, ObjectId object, std::string_view dictionary,
                                       std::span<const std::uint8_t> data) {
    std::string dict(core::trim_unicode_white_space(dictionary));
    if (writer.options.pdf_profile == PdfProfile::Pdfvt1 && dict.rfind("/Type /XObject ", 0) == 0) {
        // Decided by the text of the entries, so key order and spacing count: an image must begin
        // with exactly these keys. It is marked encapsulated when it states the relative
        // colorimetric intent and has no soft mask; any other XObject gets false.
        const bool encapsulated = dict.rfind("/Type /XObject /Subtype /Image ", 0) == 0 &&
                                  dict.find(" /Intent /RelativeColorimetric") != std::string::npos &&
                                  dict.find(" /SMask ") == std::string::npos;
        dict += encapsulated ? " /GTS_Scope /File /GTS_Encapsulated true" : " /GTS_Scope /File /GTS_Encapsulated false";
    }
    // The offset must be read before the object's first byte goes out, or the table would point
    // past its start.
    if (object < writer.xref_offsets.size()) writer.xref_offsets[object] = writer.sink.position();
    std::string head = std::to_string(object) + " 0 obj\n<< ";
    if (!dict.empty()) head += dict + " ";
    head += "/Length " + std::to_string(data.size()) + " >>\nstream\n";
    QW_TRY(writer.sink.write(head));
    QW_TRY(writer.sink.write(data));
    // The line break before endstream isn't part of the data and isn't counted in /Length.
    return writer.sink.write(std::string_view("\nendstream\nendobj\n"));
}

core::Result<void> write_flate_stream_object(PdfWriter& writer, ObjectId object, std::string_view entries,
                                             std::span<const std::uint8_t> data) {
    add_saturating(writer.stats.content_stream_raw_bytes, data.size());
    // Small streams stay plain, and both byte counters then grow by the same amount. The raw
    // counter has already been raised above, so it covers both branches.
    if (!writer.options.compress_streams || data.size() < writer.options.compress_min_bytes) {
        add_saturating(writer.stats.content_stream_encoded_bytes, data.size());
        return write_stream_object(writer, object, entries, data);
    }
    const std::vector<std::uint8_t> compressed = flate::zlib_compress(data, 64);
    add_saturating(writer.stats.content_stream_encoded_bytes, compressed.size());
    add_saturating(writer.stats.content_stream_compressed, 1);
    std::string dict(core::trim_unicode_white_space(entries));
    if (!dict.empty()) dict += ' ';
    // The filter goes after the caller's own entries: "/N 3" becomes "/N 3 /Filter /FlateDecode".
    dict += "/Filter /FlateDecode";
    return write_stream_object(writer, object, dict, compressed);
}

// Written uncompressed and left out of the content stream statistics, whatever the compression
// options say.
core::Result<void> write_icc_profile_stream(PdfWriter& writer, ObjectId object, std::span<const std::uint8_t> icc,
                                            std::uint8_t components) {
    return write_stream_object(writer, object, "/N " + std::to_string(components), icc);
}

// Works from its arguments alone and doesn't touch the writer, so workers may call it at the same
// time, and the same content gives the same bytes on any of them.
EncodedPage compress_content_stream(const PdfDocumentOptions& options, std::span<const std::uint8_t> content,
                                    PageCompression mode) {
    EncodedPage page;
    page.raw_length = std::uint32_t(std::min<std::size_t>(content.size(), 0xFFFFFFFFu));
    if (options.compress_streams && content.size() >= options.compress_min_bytes) {
        // Content under 4096 bytes gets the high effort in either mode, since little time can be
        // lost on it. Larger content gets effort 4 in throughput mode unless the options ask for
        // compact output.
        const bool compact = mode == PageCompression::Compact || options.compression_compact || content.size() < 4096;
        const std::uint32_t effort = compact ? 64 : 4;
        page.bytes = std::make_shared<const std::vector<std::uint8_t>>(flate::zlib_compress(content, effort));
        page.compressed = true;
    } else {
        page.bytes = std::make_shared<const std::vector<std::uint8_t>>(content.begin(), content.end());
    }
    return page;
}

// Works from the inside out: the drawing operators for the page's own height, then the
// presentation around them, then the wrapper for the full sheet height. Each step takes the text
// of the one before, so their order can't be changed. The result is still uncompressed.
core::Result<std::vector<std::uint8_t>> encode_page_content(PdfWriter& writer, const core::Page& page,
                                                            std::uint32_t page_index) {
    const core::PageGeometry geometry =
        core::find_page_geometry(page.commands, writer.page_size.width, writer.page_size.height);
    QW_TRY_ASSIGN(std::string content, emit_page_content(writer, page.commands, geometry.height, true, page_index));
    content = apply_page_presentation(std::move(content), geometry);
    content = wrap_page_content(std::move(content), geometry.sheet_height);
    return std::vector<std::uint8_t>(content.begin(), content.end());
}

core::Result<void> write_pdf_document(PdfWriter& writer, const core::Document& document, std::uint32_t document_index) {
    // Widths and heights may differ by up to 10 thousandths of a point, which absorbs rounding:
    // 595.276 and 595.280 match, 595.276 and 595.290 don't.
    if (abs_milli(document.page_size.width, writer.page_size.width) > 10 ||
        abs_milli(document.page_size.height, writer.page_size.height) > 10) {
        return core::Error::value("mixed page sizes are not supported in a single PDF stream");
    }
    QW_TRY(check_profile_font_embedding(writer, document));
    // Comes after the two checks, so a refused document leaves no part nodes behind, and before
    // the pages, which look up their node by page index.
    QW_TRY(write_pdfvt_documents(writer, std::uint32_t(std::min<std::size_t>(document.pages.size(), 0xFFFFFFFFu))));
    writer.document_index = document_index;
    writer.shaped_show_cache.clear();
    writer.shaped_show_cache_bytes = 0;
    writer.document_first_struct_element = std::uint32_t(writer.struct_elements.size());
    // Pages are emitted one after another (emitting changes the writer's tables), and their content waits in
    // `pending_pages` until a batch is full; the batch is then compressed on the workers and written in page
    // order. The batches are cut by page count and content size only, so the bytes never depend on the number of
    // workers. A page's objects may therefore follow the images and forms of the pages after it in the file; the
    // cross-reference table is indexed by number, so readers see no difference.
    std::size_t queued_bytes = 0;
    core::Page unpacked;  // a packed page's commands, one page at a time
    for (const core::Page& kept : document.pages) {
        if (kept.packed) unpacked.commands = kept.packed->unpack_keeping_markers(page_content_reads_marker);
        // For a packed page only the commands are filled in, so the rest of the loop must read
        // nothing else from `page`.
        const core::Page& page = kept.packed ? unpacked : kept;
        const core::PageGeometry geometry =
            core::find_page_geometry(page.commands, writer.page_size.width, writer.page_size.height);
        const ObjectId leaf = writer.current_page_tree_leaf();
        // Two numbers in a row, content first and page second. They are taken before the content
        // is emitted, so objects allocated during emission get higher numbers.
        const ObjectId content_id = writer.alloc_object_ids(2);
        const ObjectId page_id = content_id + 1;
        writer.current_leaf_kids->push_back(page_id);
        // page_ids holds the pages already written, so the queued ones are added: after 512
        // written and 3 waiting, the next index is 515.
        const std::uint32_t page_index = std::uint32_t(writer.page_ids.size() + writer.pending_pages.size());
        auto content = encode_page_content(writer, page, page_index);
        if (!content.ok()) {
            // The pages before this one stay in the output, as they would had each been written at once.
            QW_TRY(write_pending_pages(writer));
            return std::move(content.error());
        }
        queued_bytes += content.value().size();
        PendingPage pending;
        pending.geometry = geometry;
        pending.leaf = leaf;
        pending.content = content_id;
        pending.page = page_id;
        pending.page_index = page_index;
        pending.plain = std::move(content.value());
        writer.pending_pages.push_back(std::move(pending));
        // A page that alone reaches the byte limit is written at once. Both measures start again
        // from zero after a batch.
        if (writer.pending_pages.size() >= kPageCompressionBatch || queued_bytes >= kPageCompressionBatchBytes) {
            QW_TRY(write_pending_pages(writer));
            queued_bytes = 0;
        }
    }
    return write_pending_pages(writer);
}

// Writes a page at once whose content is an existing stream followed by one of its own. The index
// counts written pages only, so no page may be waiting in pending_pages when this is called.
core::Result<void> write_page_with_content(PdfWriter& writer, ObjectId base_content, std::uint32_t base_raw_length,
                                           std::span<const std::uint8_t> content, const core::PageGeometry& geometry) {
    const std::uint32_t page_index = std::uint32_t(writer.page_ids.size());
    const ObjectId leaf = writer.current_page_tree_leaf();
    const ObjectId stream = writer.alloc_object_ids(2);
    writer.current_leaf_kids->push_back(stream + 1);
    // The raw length recorded for the page covers both streams, while the statistics count just
    // the one written here. That one is never compressed, so it adds equally to the raw and
    // encoded totals.
    std::uint32_t raw = base_raw_length;
    add_saturating(raw, content.size());
    writer.page_content_raw_lengths.push_back(raw);
    add_saturating(writer.stats.content_stream_raw_bytes, content.size());
    add_saturating(writer.stats.content_stream_encoded_bytes, content.size());
    QW_TRY(write_stream_object(writer, stream, "", content));
    add_saturating(writer.stats.page_content_streams, 1);
    // A reader joins the streams in array order, so the base is painted first and the new content
    // lies over it.
    const std::string contents = "[" + std::to_string(base_content) + " 0 R " + std::to_string(stream) + " 0 R]";
    return write_page_object(writer, leaf, contents, stream + 1, page_index, geometry);
}

namespace {

// Compresses `queue` on the workers (by `mode`) and writes each page's content stream and dictionary in queue
// order. The time of the two phases is added to the accumulators when they are given.
core::Result<void> write_queued_pages(PdfWriter& writer, std::vector<PendingPage> queue, PageCompression mode,
                                      std::uint64_t* pipeline_nanos, std::uint64_t* write_nanos) {
    const auto start = Clock::now();
    const PdfDocumentOptions& options = writer.options;
    std::size_t bytes = 0;
    for (const PendingPage& p : queue) bytes += p.plain ? p.plain->size() : 0;
    // One worker per kPageCompressionBytesPerWorker of content; the count never changes the bytes written.
    const std::size_t workers = std::clamp<std::size_t>(bytes / kPageCompressionBytesPerWorker, 1,
                                                        parallel::effective_worker_count());
    // Workers see only their pages and the compression settings; all writing happens afterwards, in order. A
    // compiled flow page is first assembled from its paint program and overrides (its error is the page's).
    std::vector<core::Result<EncodedPage>> results = parallel::with_worker_count(workers, [&] {
        return parallel::parallel_chunk_map(queue, [&options, mode](std::size_t, const PendingPage& p)
                                                       -> core::Result<EncodedPage> {
            // A page that is already encoded is taken as it is, a program comes next and plain
            // content last; a page with none of them gets an empty stream.
            if (p.encoded) return *p.encoded;
            if (p.program) {
                QW_TRY_ASSIGN(std::vector<std::uint8_t> assembled,
                              check_parallel_paint_program(*p.program, *p.overrides, p.geometry));
                return compress_content_stream(options, assembled, mode);
            }
            return compress_content_stream(options, p.plain ? std::span<const std::uint8_t>(*p.plain)
                                                            : std::span<const std::uint8_t>(), mode);
        });
    });
    if (pipeline_nanos != nullptr) add_saturating(*pipeline_nanos, nanos_since(start));
    // All results are checked before the first write, so a failed page keeps its whole queue out
    // of the file. The error returned is that of the earliest failed page, whichever worker
    // finished first.
    for (core::Result<EncodedPage>& result : results) {
        if (!result.ok()) return std::move(result.error());
    }
    const auto write_start = Clock::now();
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const PendingPage& page = queue[i];
        const EncodedPage& encoded = results[i].value();
        add_saturating(writer.stats.content_stream_raw_bytes, encoded.raw_length);
        add_saturating(writer.stats.content_stream_encoded_bytes, encoded.bytes->size());
        if (encoded.compressed) add_saturating(writer.stats.content_stream_compressed, 1);
        // The content goes out before its page dictionary, and raw lengths are added in the same
        // order as page_ids, so both lists have the same index for a page.
        QW_TRY(write_stream_object(writer, page.content, encoded.compressed ? "/Filter /FlateDecode" : "", *encoded.bytes));
        writer.page_content_raw_lengths.push_back(encoded.raw_length);
        add_saturating(writer.stats.page_content_streams, 1);
        QW_TRY(write_page_object(writer, page.leaf, std::to_string(page.content) + " 0 R", page.page, page.page_index,
                                 page.geometry));
    }
    if (write_nanos != nullptr) add_saturating(*write_nanos, nanos_since(write_start));
    return {};
}

}  // namespace

// Writes the compiled flow pages with the faster compression and adds the time of both phases to
// the writer's counters. The list is emptied before the work starts, so after a failure a second
// call doesn't write the same pages again.
core::Result<void> encode_pages_parallel(PdfWriter& writer) {
    if (writer.pending_compiled_pages.empty()) return {};
    std::vector<PendingPage> queue = std::move(writer.pending_compiled_pages);
    writer.pending_compiled_pages.clear();
    return write_queued_pages(writer, std::move(queue), PageCompression::Throughput, &writer.flow_pipeline_nanos,
                              &writer.flow_write_nanos);
}

// The same hand-over for ordinary pages, with compact compression and no timing. An empty queue is
// a success, so callers needn't check first.
core::Result<void> write_pending_pages(PdfWriter& writer) {
    if (writer.pending_pages.empty()) return {};
    std::vector<PendingPage> queue = std::move(writer.pending_pages);
    writer.pending_pages.clear();
    return write_queued_pages(writer, std::move(queue), PageCompression::Compact, nullptr, nullptr);
}

// Runs a whole single-document PDF into memory: create, write, finish. Each step returns early on
// an error, and the output may by then hold the beginning of a file.
core::Result<std::uint64_t> write_pdf_bytes(const core::Document& document, std::shared_ptr<const PdfFontSource> fonts,
                                            PdfDocumentOptions options, PdfLogs logs, HashedOutput& output) {
    QW_TRY_ASSIGN(PdfWriter writer, PdfWriter::create(document.page_size, std::move(fonts), std::move(options),
                                                      std::move(logs), PdfSink::memory(output)));
    QW_TRY(write_pdf_document(writer, document, 0));
    return finish_pdf_document(writer);
}

core::Result<std::uint64_t> write_pdf_stream(const core::Document& document, std::shared_ptr<const PdfFontSource> fonts,
                                             PdfDocumentOptions options, PdfLogs logs, PdfByteStream& stream) {
    QW_TRY_ASSIGN(PdfWriter writer, PdfWriter::create(document.page_size, std::move(fonts), std::move(options),
                                                      std::move(logs), PdfSink::stream(stream)));
    QW_TRY(write_pdf_document(writer, document, 0));
    QW_TRY_ASSIGN(const std::uint64_t length, finish_pdf_document(writer));
    // The flush comes after the finish because that still writes to the sink. If it fails, the
    // caller gets the error and not the length.
    QW_TRY(writer.sink.flush());
    return length;
}

}  // namespace quirewell::pdf
