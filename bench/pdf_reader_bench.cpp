// The PDF reader on a generated 1,000-page file of about 100 MB: loading by the cross-reference table, loading by
// the repair scan (startxref destroyed), a 20 MB damaged file whose streams have no Length (every stream end is
// searched for), and saving. Inputs are generated with a fixed seed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "pdf_reader/pdf_document.h"

namespace {

namespace pn = quirewell::pdf_reader;
using Bytes = std::vector<std::uint8_t>;

// Content-like text: operators and numbers, the bytes a page stream mostly holds.
std::string page_text(std::mt19937& rng, std::size_t size) {
    std::string out;
    // The 64 spare bytes cover the overshoot. A round adds at most 57 bytes and starts at size - 1
    // at the latest, so the text reaches size + 56 at most and the string is allocated once.
    out.reserve(size + 64);
    while (out.size() < size) {
        out += std::to_string(rng() % 600) + " " + std::to_string(rng() % 800) + " Td (";
        for (int i = 0; i < 40; ++i) out.push_back(char('a' + rng() % 26));
        out += ") Tj\n";
    }
    // Cuts the text to the exact size, usually in the middle of the last line.
    out.resize(size);
    return out;
}

// Builds the object graph by hand. Object 1 is the catalog, 2 the page tree, and page p (from 0)
// takes 3 + 2p with its content in 4 + 2p. The catalog and pages refer to object 2 by number
// before it exists, so these numbers must stay in step with the references.
pn::PdfDocument make_document(std::size_t pages, std::size_t content_bytes) {
    // One generator runs on through all pages, so their texts differ, while the fixed seed repeats
    // the same sequence in each run.
    std::mt19937 rng(20261217);
    pn::PdfDocument doc;
    doc.version = "1.7";
    pn::PdfDictionary catalog;
    catalog.set_name("Type", "Catalog");
    catalog.set_reference("Pages", 2);
    doc.objects[{1, 0}] = pn::PdfObject(catalog);
    pn::PdfArray kids;
    std::uint32_t next = 3;
    for (std::size_t p = 0; p < pages; ++p) {
        const std::uint32_t page = next++, content = next++;
        pn::PdfDictionary dict;
        dict.set_name("Type", "Page");
        dict.set_reference("Parent", 2);
        dict.set_reference("Contents", content);
        dict.set("MediaBox", pn::PdfObject(pn::PdfArray{pn::PdfObject::integer(0), pn::PdfObject::integer(0),
                                                         pn::PdfObject::real(595.28f), pn::PdfObject::real(841.89f)}));
        doc.objects[{page, 0}] = pn::PdfObject(std::move(dict));
        const std::string text = page_text(rng, content_bytes);
        pn::PdfStream stream;
        stream.data.assign(text.begin(), text.end());
        doc.objects[{content, 0}] = pn::PdfObject(std::move(stream));
        kids.push_back(pn::PdfObject::reference(page));
    }
    // The tree is made last because it needs the finished list of kids, and its count must equal
    // their number.
    pn::PdfDictionary tree;
    tree.set_name("Type", "Pages");
    tree.set_count(std::int64_t(pages));
    tree.set_kids(std::move(kids));
    doc.objects[{2, 0}] = pn::PdfObject(std::move(tree));
    doc.trailer.set_reference("Root", 1);
    // next is the first unused number, so the highest in use is one less: 2,002 for 1,000 pages.
    doc.max_object_number = next - 1;
    return doc;
}

// Generated on the first call and then shared by every benchmark that needs it. Callers ask for it
// before their timed loops, so building the 100 MB is not measured.
const Bytes& big_file() {
    static const Bytes bytes = [] {
        pn::PdfDocument doc = make_document(1000, 100'000);
        return doc.serialize().value();
    }();
    return bytes;
}

// The same file with "startxref" overwritten, so loading scans the whole file.
const Bytes& big_file_without_startxref() {
    static const Bytes bytes = [] {
        // Works on a copy, since big_file is also the input of the other benchmarks.
        Bytes copy = big_file();
        const std::string key = "startxref";
        // Searching backwards with a reversed key finds the last occurrence. The result is a
        // reverse iterator at the final "f", so filling nine bytes from it runs back to the "s"
        // and covers just the keyword. The file length does not change.
        auto it = std::search(copy.rbegin(), copy.rend(), key.rbegin(), key.rend());
        std::fill(it, it + std::ptrdiff_t(key.size()), std::uint8_t('x'));
        return copy;
    }();
    return bytes;
}

// 20 MB of 200 pages whose stream Length entries are gone and whose table offsets point nowhere: every object
// is found by the scan and every stream end by the endstream search.
const Bytes& damaged_file() {
    static const Bytes bytes = [] {
        pn::PdfDocument doc = make_document(200, 100'000);
        Bytes data = doc.serialize().value();
        std::string text(data.begin(), data.end());
        // The replacement is as long as the key it hides, seven bytes, so nothing after it moves.
        // The next search can start at the same position because the changed text no longer
        // matches.
        for (std::size_t at = text.find("/Length "); at != std::string::npos; at = text.find("/Length ", at))
            text.replace(at, 7, "/Lxxxxx");
        const std::size_t table = text.rfind("xref\n");
        for (std::size_t at = text.find(" 00000 n", table); at != std::string::npos; at = text.find(" 00000 n", at + 1))
            text[at - 1] = '1';
        return Bytes(text.begin(), text.end());
    }();
    return bytes;
}

// Shared by the three load benchmarks. Collecting the page ids is inside the timed loop, so the
// time covers parsing and finding the pages. The rate is based on the input size, and the "pages"
// counter shows how many pages were found.
void load(benchmark::State& state, const Bytes& bytes) {
    std::size_t pages = 0;
    for (auto _ : state) {
        auto doc = pn::PdfDocument::load(bytes);
        if (!doc.ok()) {
            state.SkipWithError(doc.error().display().c_str());
            return;
        }
        pages = doc.value().page_ids().size();
        benchmark::DoNotOptimize(pages);
    }
    state.counters["pages"] = double(pages);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

void BM_LoadByXref_1000Pages(benchmark::State& state) { load(state, big_file()); }
void BM_LoadByScan_1000Pages(benchmark::State& state) { load(state, big_file_without_startxref()); }
void BM_LoadDamaged_20MB(benchmark::State& state) { load(state, damaged_file()); }

void BM_Serialize_1000Pages(benchmark::State& state) {
    // Static because the library may call this function several times while it looks for an
    // iteration count; the 100 MB file is then parsed only once.
    static pn::PdfDocument doc = pn::PdfDocument::load(big_file()).value();
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = doc.serialize();
        // The size of the last run stands for all iterations in the rate below, which holds as
        // long as each run writes the same amount.
        size = bytes.value().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

void BM_CompressStreams_1000Pages(benchmark::State& state) {
    const pn::PdfDocument loaded = pn::PdfDocument::load(big_file()).value();
    for (auto _ : state) {
        state.PauseTiming();
        // compress_streams changes the document, so each iteration needs a fresh copy; otherwise
        // the second would start from streams already processed. The copy is made with the timer
        // paused.
        pn::PdfDocument doc = loaded;
        state.ResumeTiming();
        doc.compress_streams();
        benchmark::DoNotOptimize(doc);
    }
    // The rate is based on the file before compression, not on the smaller result.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(big_file().size()));
}

}  // namespace

BENCHMARK(BM_LoadByXref_1000Pages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadByScan_1000Pages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDamaged_20MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Serialize_1000Pages)->Unit(benchmark::kMillisecond);
// The iteration count is fixed at two, so the library does not search for one. Each iteration also
// copies the whole document, which costs real time although it is not measured.
BENCHMARK(BM_CompressStreams_1000Pages)->Unit(benchmark::kMillisecond)->Iterations(2);
