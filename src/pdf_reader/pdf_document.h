#pragma once

// PdfDocument: a read PDF file as plain data. `PdfDocument::load` builds it from the file's bytes (through the
// cross-reference chain when it works, through a scan of the whole file when it does not); inspection, page
// text, the traces, finalize and the PDF page rasteriser read it; finalize edits it and writes it back with
// `save`. The document never keeps the file bytes: every object owns copies of its own bytes, and encrypted
// files are kept as stored (nothing is decrypted).

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_reader/pdf_object.h"

namespace quirewell::pdf_reader {

// What to do with a reference to an object that the renumbering map does not hold.
enum class UnmappedReference : std::uint8_t { Keep, Null };

// The message of reading the content of an encrypted document, in the asset loader's words.
inline constexpr std::string_view kEncryptedContent = "encrypted pdf assets are not supported";

struct PdfDocument {
    std::string version;        // the token after "%PDF-", e.g. "1.7"
    PdfDictionary trailer;      // merged over the cross-reference chain, newest keys first
    PdfObjectMap objects;       // every indirect object, those from object streams included
    std::uint32_t max_object_number = 0;
    LoadWarnings warnings;      // what loading repaired around; empty for a sound file
    std::size_t source_size = 0;  // bytes of the file it was loaded from (0 for a document built otherwise)

    // Parses a whole file. Fails only for an unusable header or when no object at all can be read. Damage is
    // repaired where it can be and otherwise costs only the objects concerned (see `warnings`): a wrong stream
    // Length is framed by endstream, an object neither its entry nor the scan can read is left out, a broken
    // object stream loses its own objects, and a trailer without a usable Root gets the file's catalog.
    static PdfResult<PdfDocument> load(std::span<const std::uint8_t> bytes);

    // The object stored under `id`, or MissingObject.
    PdfResult<const PdfObject*> object(PdfObjectId id) const;
    // `value` followed through references (at most kMaxReferenceHops); see resolve_reference_chain.
    PdfResult<const PdfObject*> resolve(const PdfObject& value) const;

    // The pages in document order, numbered from 1: the page tree from the trailer's Root, or, when that yields
    // nothing, every object whose Type is Page in id order. Never fails.
    std::map<std::uint32_t, PdfObjectId> page_ids() const;
    // page_ids(), except that finding no page is a success only for a sound empty page tree (the catalog's
    // Pages a dictionary with an empty Kids array). Any other document without pages (a lost or unreadable
    // catalog or page tree, Kids that name nothing readable) fails with Parse "no readable page in the PDF page
    // tree": its pages exist but cannot be read, and an empty document would misreport it.
    PdfResult<std::map<std::uint32_t, PdfObjectId>> readable_page_ids() const;
    // The page's Contents decoded and joined; empty without Contents. Fails for a missing page or content
    // object, a page that is not a dictionary, a decoding failure or nesting beyond kMaxContentNesting, for
    // content past kMaxPageContent or repeating its streams past the budget of repeats (see limits.h), and
    // for an encrypted document (a trailer with Encrypt), whose content is not decrypted: kEncryptedContent.
    PdfResult<std::vector<std::uint8_t>> page_content(PdfObjectId page) const;

    // Editing. New objects take max_object_number + 1, generation 0.
    std::uint32_t add_object(PdfObject object);
    std::uint32_t add_dictionary(PdfDictionary dictionary);
    // Removes every object that no chain of references from the trailer reaches; a trailer without references
    // leaves the document unchanged.
    void prune_unreachable_objects();
    // Gives the objects the numbers first, first + 1, … in id order (generation 0) and rewrites every reference
    // inside them and the trailer. A reference to an object the document does not hold becomes null, so it can
    // never name a renumbered object.
    void renumber_objects(std::uint32_t first);

    // Compresses every unfiltered, non-empty stream object with zlib where that makes it shorter.
    void compress_streams();
    // The document as a classic PDF file: header, objects in id order, one cross-reference table, trailer.
    // Updates max_object_number, drops the stream-only trailer keys and sets Size. Fails with Parse when the
    // trailer's Root does not name a dictionary of the document, for two generations of one number and for
    // nesting beyond the serialiser's limit.
    PdfResult<std::vector<std::uint8_t>> serialize();
    // Writes `serialize()` to `path`. A regular file (or a new one) is replaced atomically: the bytes go to a new
    // temporary file in the same directory, renamed over the path on success and removed on failure. A target
    // that exists but is not a regular file (a device, a pipe) is written directly. I/O failures give Io.
    PdfResult<void> save(const std::string& path);
};

// The bytes of the regular file at `path`, at most kMaxPdfFileBytes; a FIFO, device or directory fails at once
// without being read. Io with the system's (or the refusal's) text on failure.
PdfResult<std::vector<std::uint8_t>> read_pdf_file(const std::string& path);
// Reads the file with read_pdf_file (Io "{path}: {text}" on failure) and parses it with PdfDocument::load.
PdfResult<PdfDocument> load_pdf_file(const std::string& path);

// The decoded content designated by `object` (a stream, a reference, or an array of them) appended to `out`,
// each stream separated from the previous content by one line feed when it does not end with one. `depth` counts
// reference hops and array levels from 0.
PdfResult<void> collect_content_streams(const PdfDocument& document, const PdfObject& object,
                                        std::vector<std::uint8_t>& out, std::uint32_t depth);

// The page's MediaBox or Resources value as stored on the page or its nearest ancestor through Parent. Fails with
// MissingObject, NotA "a dictionary" for a non-dictionary node, NotA "a dictionary key" when no node has it,
// NotA "a reference" for a Parent of another kind, Parse "cycle in PDF page tree" and
// "PDF page-tree inheritance limit exceeded".
PdfResult<const PdfObject*> page_media_box(const PdfDocument& document, PdfObjectId page);
PdfResult<const PdfObject*> page_resources_dict(const PdfDocument& document, PdfObjectId page);
// The same lookup for any inheritable key (CropBox, Rotate).
PdfResult<const PdfObject*> page_inherited_attribute(const PdfDocument& document, PdfObjectId page,
                                                     std::string_view key);

}  // namespace quirewell::pdf_reader
