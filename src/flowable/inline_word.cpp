// Compact words of inline text: each operation answered by a per-thread chain of the records a word stands for.

#include "flowable/inline_word.h"

#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/result.h"
#include "core/string_key_hash.h"
#include "flowable/css_line_box.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<InlineWordFlowable>());
static_assert(sizeof(InlineWordFlowable) <= 24, "a word of inline text stays three words wide");

InlineWordRunRef make_inline_word_run(std::shared_ptr<const Paragraph> word,
                                      std::shared_ptr<const CollapsibleSpaceMetrics> space, SharedMetaPairs marker,
                                      std::string_view text) {
    QW_CHECK(word != nullptr && word->content.width_cache != nullptr && text.size() <= UINT32_MAX);
    void* storage = ::operator new(sizeof(InlineWordRun) + text.size());
    auto* run =
        new (storage) InlineWordRun(std::move(word), std::move(space), std::move(marker), std::uint32_t(text.size()));
    if (!text.empty()) std::memcpy(static_cast<void*>(run + 1), text.data(), text.size());
    return InlineWordRunRef(run);
}

void InlineWordRun::destroy(InlineWordRun* run) {
    run->~InlineWordRun();
    ::operator delete(static_cast<void*>(run));
}

const std::shared_ptr<LockedCache<TextWidthCache>>& InlineWordRun::own_width_cache() const {
    std::call_once(own_once_, [&] { own_width_cache_ = std::make_shared<LockedCache<TextWidthCache>>(); });
    return own_width_cache_;
}

namespace {

// same_word_paragraph compares every field of a paragraph but its text and caches: a field added to either record
// must be compared there too (or texts that differ in it would share one word paragraph).
static_assert(sizeof(Paragraph) == 152 && sizeof(ParagraphText) == 104,
              "a paragraph field changed: compare it in same_word_paragraph, then update these sizes");

// Whether two word paragraphs agree in everything but their text and caches. The style answers (style_metrics)
// follow from the style, the registry, the first-line style and the drop cap, which are compared. Styles and
// registries compare by identity: texts of one style hold one shared style (the converters share equal ones).
bool same_word_paragraph(const Paragraph& a, const Paragraph& b) {
    const ParagraphText& x = a.content;
    const ParagraphText& y = b.content;
    return &x.style.get() == &y.style.get() && x.font_registry == y.font_registry &&
           x.first_line_style == y.first_line_style && !x.drop_cap && !y.drop_cap && !x.float_bands && !y.float_bands &&
           !x.rare && !y.rare && x.preserve_spaces == y.preserve_spaces && x.break_spaces == y.break_spaces &&
           x.no_wrap == y.no_wrap && x.continuation == y.continuation &&
           x.synthetic_bold_stroke == y.synthetic_bold_stroke && a.breaks == b.breaks &&
           a.offsets == b.offsets && a.structure_role == b.structure_role &&
           a.snap_baseline_down == b.snap_baseline_down && a.fractional_line_height == b.fractional_line_height &&
           a.snap_baseline_up == b.snap_baseline_up && a.text_align == b.text_align &&
           a.text_align_last == b.text_align_last && !a.placed_pieces && !b.placed_pieces && a.drop_cap() == nullptr &&
           b.drop_cap() == nullptr && (a.style_metrics != nullptr) == (b.style_metrics != nullptr);
}

// A few entries per thread, replaced in turn: body text, its bold and italic words and their struts alternate.
struct SharedWords {
    static constexpr std::size_t kEntries = 16;
    std::array<SharedInlineWord, kEntries> entries;
    std::size_t next = 0;
};
thread_local SharedWords shared_words;

}  // namespace

SharedInlineWord& shared_word_paragraph(const Paragraph& prototype) {
    SharedWords& words = shared_words;
    for (SharedInlineWord& entry : words.entries) {
        if (entry.word && same_word_paragraph(*entry.word, prototype)) return entry;
    }
    auto word = std::make_shared<Paragraph>(prototype);
    word->content.text.clear();
    word->content.text.shrink_to_fit();
    word->content.line_cache = nullptr;
    SharedInlineWord& entry = words.entries[words.next];
    words.next = (words.next + 1) % SharedWords::kEntries;
    entry = SharedInlineWord{std::move(word), nullptr, {}};
    return entry;
}

CountedPtr<const StyleMetrics> shared_style_metrics(const Paragraph& prototype) {
    const ParagraphText& x = prototype.content;
    for (const SharedInlineWord& entry : shared_words.entries) {
        if (!entry.word || !entry.word->style_metrics) continue;
        const ParagraphText& y = entry.word->content;
        if (&x.style.get() == &y.style.get() && x.font_registry == y.font_registry &&
            x.first_line_style == y.first_line_style) {
            return entry.word->style_metrics;
        }
    }
    return nullptr;
}

InlineWordFlowable InlineWordFlowable::word(InlineWordRunRef run, std::uint32_t begin, std::uint32_t length) {
    QW_CHECK(length <= kMaxWordBytes && std::size_t(begin) + length <= run->text().size());
    return InlineWordFlowable(std::move(run), begin, length, 0);
}

InlineWordFlowable InlineWordFlowable::space(InlineWordRunRef run) {
    QW_CHECK(run->space != nullptr);
    return InlineWordFlowable(std::move(run), 0, 0, kSpace);
}

void InlineWordFlowable::mark() {
    QW_CHECK(!marked() && !has_line_box() && run_->marker != nullptr);
    bits_ = bits_ | kMarked;
}

void InlineWordFlowable::set_line_box(bool round, bool pass, bool ignore_top) {
    QW_CHECK(!has_line_box());
    bits_ = bits_ | kLineBox | (round ? kRoundToNearest : 0) | (pass ? kPassthrough : 0) |
            (ignore_top ? kIgnoreTopOverflow : 0);
}

namespace {

// The innermost record of a word's chain and the wrappers around it, built in the order the converters wrap.
struct Chain {
    FlowablePtr outer;
    Paragraph* paragraph = nullptr;  // null for a space
    CssLineBoxFlowable* line_box = nullptr;
};

Chain build_chain(const InlineWordRun& run, bool space, bool marked, bool line_box) {
    Chain chain;
    if (space) {
        chain.outer = std::make_unique<CollapsibleSpaceFlowable>(run.space);
    } else {
        auto paragraph = std::make_unique<Paragraph>(*run.word);
        chain.paragraph = paragraph.get();
        chain.outer = std::move(paragraph);
    }
    if (marked) chain.outer = std::make_unique<MetaFlowable>(std::move(chain.outer), run.marker);
    if (line_box) {
        auto box = std::make_unique<CssLineBoxFlowable>(std::move(chain.outer), false, false, false);
        chain.line_box = box.get();
        chain.outer = std::move(box);
    }
    return chain;
}

void set_line_box_flags(const Chain& chain, bool round, bool pass, bool ignore_top) {
    if (chain.line_box == nullptr) return;
    chain.line_box->round_to_nearest = round;
    chain.line_box->passthrough = pass;
    chain.line_box->ignore_top_overflow = ignore_top;
}

// One thread's chain of one shape (space, marker, line box), bound to the run and word it answered last. The
// slot holds that run, so the run's address names it for as long as it is bound. Another run of the same
// paragraph, marker and space only changes the text it binds.
struct ChainSlot {
    InlineWordRunRef run;
    Chain chain;
    std::uint32_t begin = 0;
    std::uint32_t length = 0;
    std::uint32_t busy = 0;
};
thread_local std::array<ChainSlot, 8> chain_slots;

// The thread's slots, looked up once per call: the compiler otherwise recomputes a thread-local address at every
// use (a call into the dynamic loader each time), and the line layout binds a word millions of times a document.
[[gnu::noinline]] ChainSlot* thread_chain_slots() { return chain_slots.data(); }

}  // namespace

FlowablePtr InlineWordFlowable::materialise() const {
    Chain chain = build_chain(*run_, is_space(), marked(), has_line_box());
    if (chain.paragraph != nullptr) {
        chain.paragraph->content.text.assign(text());
        chain.paragraph->content.width_cache = run_->own_width_cache();
    }
    set_line_box_flags(chain, round_to_nearest(), passthrough(), ignore_top_overflow());
    return std::move(chain.outer);
}

InlineWordFlowable::Bound InlineWordFlowable::bound() const {
    ChainSlot& slot = thread_chain_slots()[bits_ & (kSpace | kMarked | kLineBox)];
    if (slot.busy != 0) return Bound(nullptr, nullptr, materialise());
    if (slot.run.get() != run_.get()) {
        const InlineWordRun* was = slot.run.get();
        // A word's chain never reads the run's space metrics (only a space's chain is made of them), so words of
        // texts in other styles re-point the paragraph instead of building the chain again.
        if (was == nullptr || was->marker != run_->marker || (is_space() && was->space != run_->space)) {
            slot.chain = build_chain(*run_, is_space(), marked(), has_line_box());
        } else if (slot.chain.paragraph != nullptr) {
            if (was->word != run_->word) *slot.chain.paragraph = *run_->word;
        }
        slot.run = run_;
        slot.length = std::uint32_t(-1);  // no text bound yet
    }
    if (slot.chain.paragraph != nullptr && (slot.begin != begin_ || slot.length != length_)) {
        slot.chain.paragraph->content.text.assign(text());
        slot.begin = begin_;
        slot.length = length_;
    }
    set_line_box_flags(slot.chain, round_to_nearest(), passthrough(), ignore_top_overflow());
    ++slot.busy;
    return Bound(slot.chain.outer.get(), &slot.busy, nullptr);
}

// The wrap size and last baseline of words, by everything their chain's answers follow from: the word paragraph
// and marker pairs (held here, so their addresses name nothing else while remembered), the wrappers, the room and
// the text. The line layout asks both of every word in each pass, and a word's chain answers them by laying its
// paragraph out; every word of a text recurs in the same style. At most kMaxWordAnswers, then it starts again.
struct WordAnswer {
    std::shared_ptr<const Paragraph> word;
    SharedMetaPairs marker;
    std::optional<Size> wrap;
    std::optional<OptionalPt> last_baseline;
    std::optional<InlineItemAnswers> line;  // kept under the room and kLineAnswersHeight
};

namespace {

struct WordAnswers {
    static constexpr std::size_t kMaxWordAnswers = std::size_t{1} << 15;
    core::StringKeyMap<WordAnswer> answers;
    std::string key;  // the key being asked, rebuilt in place for each question
};
thread_local WordAnswers word_answers;

template <typename T>
void append_bytes(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

namespace {

// The height the line answers are kept under: no wrap or baseline is asked with it.
constexpr Pt kLineAnswersHeight = Pt::from_raw(std::numeric_limits<std::int64_t>::min() + 1);

// The line answers asked last, in a few direct-mapped slots per thread before the word memo: a line layout asks
// them of every item, and a document's words recur. A slot holds what it compares by identity (word paragraph,
// marker pairs, space metrics), so no other record can take that identity over meanwhile.
struct LineAnswerSlot {
    std::shared_ptr<const Paragraph> word;
    SharedMetaPairs marker;
    std::shared_ptr<const CollapsibleSpaceMetrics> space;  // a space's metrics; null for a word
    std::int64_t width = 0;
    std::uint32_t bits = 0;
    std::string text;
    InlineItemAnswers answers;
};
constexpr std::size_t kLineAnswerSlots = 2048;
thread_local std::unique_ptr<std::array<LineAnswerSlot, kLineAnswerSlots>> line_answer_slots;

[[gnu::noinline]] std::array<LineAnswerSlot, kLineAnswerSlots>& thread_line_answer_slots() {
    if (!line_answer_slots) line_answer_slots = std::make_unique<std::array<LineAnswerSlot, kLineAnswerSlots>>();
    return *line_answer_slots;
}

}  // namespace

void release_inline_word_chains() {
    for (ChainSlot& slot : chain_slots) {
        if (slot.busy == 0) slot = ChainSlot{};
    }
    shared_words = SharedWords{};
    word_answers = WordAnswers{};
    line_answer_slots.reset();
}

WordAnswer& InlineWordFlowable::remembered_answers(Pt avail_w, Pt avail_h) const {
    WordAnswers& memo = word_answers;
    std::string& key = memo.key;
    key.clear();
    append_bytes(key, run_->word.get());
    append_bytes(key, run_->marker.get());
    append_bytes(key, bits_);
    append_bytes(key, avail_w.raw());
    append_bytes(key, avail_h.raw());
    // A space answers from its run's space metrics, which the word paragraph does not name.
    if (is_space()) append_bytes(key, run_->space.get());
    key.append(text());
    if (const auto it = memo.answers.find(std::string_view(key)); it != memo.answers.end()) return it->second;
    if (memo.answers.size() >= WordAnswers::kMaxWordAnswers) memo.answers.clear();
    return memo.answers.emplace(key, WordAnswer{run_->word, run_->marker, std::nullopt, std::nullopt, std::nullopt}).first->second;
}

const InlineItemAnswers& InlineWordFlowable::line_answers(Pt avail_w) const {
    const std::string_view word_text = text();
    const CollapsibleSpaceMetrics* space_metrics = is_space() ? run_->space.get() : nullptr;
    std::uint64_t h = std::uint64_t(reinterpret_cast<std::uintptr_t>(run_->word.get())) * 0x9E3779B97F4A7C15ull;
    h ^= std::uint64_t(reinterpret_cast<std::uintptr_t>(run_->marker.get())) + (h << 6) + (h >> 2);
    h ^= std::uint64_t(reinterpret_cast<std::uintptr_t>(space_metrics)) + (h << 6) + (h >> 2);
    h ^= std::uint64_t(avail_w.raw()) + std::uint64_t(bits_) + (h << 6) + (h >> 2);
    for (const char c : word_text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    LineAnswerSlot& slot = thread_line_answer_slots()[(h ^ (h >> 29)) % kLineAnswerSlots];
    if (slot.word == run_->word && slot.marker == run_->marker && slot.space.get() == space_metrics &&
        slot.width == avail_w.raw() && slot.bits == bits_ && std::string_view(slot.text) == word_text) {
        return slot.answers;
    }
    const InlineItemAnswers answers = remembered_line_answers(avail_w);
    slot.word = run_->word;
    slot.marker = run_->marker;
    slot.space = is_space() ? run_->space : nullptr;
    slot.width = avail_w.raw();
    slot.bits = bits_;
    slot.text.assign(word_text);
    slot.answers = answers;
    return slot.answers;
}

InlineItemAnswers InlineWordFlowable::remembered_line_answers(Pt avail_w) const {
    if (const WordAnswer& known = remembered_answers(avail_w, kLineAnswersHeight); known.line) return *known.line;
    InlineItemAnswers answers;
    answers.wrapped = wrap(avail_w, kUnboundedHeight);
    answers.x_height = x_height(avail_w);
    if (answers.x_height) answers.natural_width = natural_width();
    answers.letter_spacing = last_line_baseline();
    answers.last_baseline = last_baseline(avail_w);
    answers.inline_baseline = inline_baseline(avail_w);
    answers.font_metrics = font_ascent_descent(avail_w);
    remembered_answers(avail_w, kLineAnswersHeight).line = answers;
    return answers;
}

// ---- every operation answered by the chain ----

// A word's chain is its word paragraph (a copy of the run's, with the word's text), perhaps inside a reading
// marker and a line box, which pass the inline baseline, x-height and font metrics on unchanged; a paragraph with
// memoised style metrics answers those from them whatever its text. So they are read from the run's paragraph
// without binding the chain (the first baseline is not: a marker does not pass it on).
const StyleMetrics* InlineWordFlowable::word_style_metrics() const {
    return is_space() ? nullptr : run_->word->style_metrics.get();
}

// The answer is worked out before its entry is looked up again to keep it: a chain never calls back into another
// word, but an entry held across that call could be dropped by one that did.
Size InlineWordFlowable::wrap(Pt avail_w, Pt avail_h) const {
    if (is_space()) return bound()->wrap(avail_w, avail_h);
    if (const WordAnswer& known = remembered_answers(avail_w, avail_h); known.wrap) return *known.wrap;
    const Size size = bound()->wrap(avail_w, avail_h);
    remembered_answers(avail_w, avail_h).wrap = size;
    return size;
}
SplitResult InlineWordFlowable::split(Pt avail_w, Pt avail_h) const { return bound()->split(avail_w, avail_h); }
void InlineWordFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    bound()->draw(canvas, x, y, avail_w, avail_h);
}
Rect InlineWordFlowable::placed_rect(Pt x, Pt y, Pt avail_w, Pt avail_h, Pt w, Pt h) const {
    return bound()->placed_rect(x, y, avail_w, avail_h, w, h);
}
// Questions whose answer does not depend on the word's text are answered here, without binding the chain: the line
// layout asks them of every word many times. A word paragraph and a collapsible space hold no footnote calls, are
// never leaders, replaced or positioned and have no forced-break line height or z-index; the marker and line-box
// wrappers pass these questions on to them unchanged (a line box never reports a leader). Only a word paragraph's
// writing mode makes its layout complex.
FootnoteList InlineWordFlowable::footnotes() const { return {}; }
SplitResult InlineWordFlowable::without_footnotes(Pt avail_w) const { return bound()->without_footnotes(avail_w); }
FlowablePtr InlineWordFlowable::scaled_to_fit(Pt w, Pt h) const { return bound()->scaled_to_fit(w, h); }
void InlineWordFlowable::draw_stretched(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    bound()->draw_stretched(canvas, x, y, avail_w, avail_h);
}
bool InlineWordFlowable::has_auto_height() const { return bound()->has_auto_height(); }
OptionalMargins InlineWordFlowable::margins(Pt containing_w) const { return bound()->margins(containing_w); }
Pt InlineWordFlowable::horizontal_extras(Pt containing_w) const { return bound()->horizontal_extras(containing_w); }
Pt InlineWordFlowable::clamp_width(Pt width, Pt containing_w) const {
    return bound()->clamp_width(width, containing_w);
}
Pt InlineWordFlowable::clamp_height(Pt height, Pt containing_w, Pt containing_h) const {
    return bound()->clamp_height(height, containing_w, containing_h);
}
Size InlineWordFlowable::wrap_item(Pt avail_w, Pt avail_h) const { return bound()->wrap_item(avail_w, avail_h); }
Size InlineWordFlowable::wrap_item_with_extent(Pt avail_w, Pt extent, Pt avail_h) const {
    return bound()->wrap_item_with_extent(avail_w, extent, avail_h);
}
void InlineWordFlowable::draw_with_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, bool stretch) const {
    bound()->draw_with_stretch(canvas, x, y, avail_w, avail_h, stretch);
}
void InlineWordFlowable::draw_with_extent_and_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt extent, Pt avail_h,
                                                      bool stretch) const {
    bound()->draw_with_extent_and_stretch(canvas, x, y, avail_w, extent, avail_h, stretch);
}
void InlineWordFlowable::draw_full_height(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    bound()->draw_full_height(canvas, x, y, avail_w, avail_h);
}
OptionalPt InlineWordFlowable::natural_width() const {
    // The marker and line box pass the question on; a word paragraph holding one word answers its width.
    if (!is_space()) {
        if (const std::optional<Pt> width = single_word_natural_width(run_->word->content, text())) return *width;
    }
    return bound()->natural_width();
}
bool InlineWordFlowable::is_leader() const { return false; }
void InlineWordFlowable::draw_in_box(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, Pt origin) const {
    bound()->draw_in_box(canvas, x, y, avail_w, avail_h, origin);
}
bool InlineWordFlowable::is_collapsible_space() const { return is_space(); }
OptionalPt InlineWordFlowable::min_content_width(Pt containing_w) const {
    return bound()->min_content_width(containing_w);
}
OptionalPt InlineWordFlowable::max_content_width(Pt containing_w) const {
    return bound()->max_content_width(containing_w);
}
OptionalPt InlineWordFlowable::min_content_contribution(Pt containing_w) const {
    return bound()->min_content_contribution(containing_w);
}
OptionalPt InlineWordFlowable::max_content_contribution(Pt containing_w) const {
    return bound()->max_content_contribution(containing_w);
}
OptionalPt InlineWordFlowable::min_content_height(Pt w, Pt h) const { return bound()->min_content_height(w, h); }
OptionalPt InlineWordFlowable::max_content_height(Pt w, Pt h) const { return bound()->max_content_height(w, h); }
OptionalPt InlineWordFlowable::first_baseline(Pt avail_w) const { return bound()->first_baseline(avail_w); }
OptionalPt InlineWordFlowable::last_baseline(Pt avail_w) const {
    if (is_space()) return bound()->last_baseline(avail_w);
    // Asked with the room alone: kept under an unbounded height, which no wrap is asked with.
    if (const WordAnswer& known = remembered_answers(avail_w, Pt::min()); known.last_baseline) {
        return *known.last_baseline;
    }
    const OptionalPt baseline = bound()->last_baseline(avail_w);
    remembered_answers(avail_w, Pt::min()).last_baseline = baseline;
    return baseline;
}
bool InlineWordFlowable::is_multiline(Pt avail_w) const { return bound()->is_multiline(avail_w); }
OptionalPt InlineWordFlowable::inline_baseline(Pt avail_w) const {
    if (const StyleMetrics* m = word_style_metrics()) return m->inline_baseline;
    return bound()->inline_baseline(avail_w);
}
OptionalPt InlineWordFlowable::x_height(Pt avail_w) const {
    if (const StyleMetrics* m = word_style_metrics()) return m->x_height;
    return bound()->x_height(avail_w);
}
OptionalPtPair InlineWordFlowable::font_ascent_descent(Pt avail_w) const {
    if (const StyleMetrics* m = word_style_metrics()) return m->font_ascent_descent;
    return bound()->font_ascent_descent(avail_w);
}
// The letter-spacing a word paragraph owes after its text: its metric style's, when it has text and runs
// horizontally (a collapsible space owes none); the marker and line box pass the question on. The story's
// grouping of touching text asks it of every item, and binding the chain cost more than the answer.
OptionalPt InlineWordFlowable::last_line_baseline() const {
    if (is_space()) return std::nullopt;
    const Paragraph& word = *run_->word;
    if (length_ == 0 || word.content.style.get().writing_mode != core::WritingMode::HorizontalTb) return std::nullopt;
    return paragraph_metric_style(word).letter_spacing;
}
OptionalPtPair InlineWordFlowable::box_extents(Pt containing_w) const { return bound()->box_extents(containing_w); }
OptionalPt InlineWordFlowable::forced_break_line_height() const { return std::nullopt; }
bool InlineWordFlowable::is_out_of_flow() const { return bound()->is_out_of_flow(); }
bool InlineWordFlowable::uses_local_containing_block() const { return bound()->uses_local_containing_block(); }
bool InlineWordFlowable::contains_out_of_flow() const { return bound()->contains_out_of_flow(); }
bool InlineWordFlowable::is_bottom_anchored() const { return bound()->is_bottom_anchored(); }
OptionalPt InlineWordFlowable::first_line_extent(Pt avail_w) const { return bound()->first_line_extent(avail_w); }
bool InlineWordFlowable::contains_replaced() const { return bound()->contains_replaced(); }
bool InlineWordFlowable::is_replaced() const { return false; }
bool InlineWordFlowable::is_monolithic() const { return bound()->is_monolithic(); }
bool InlineWordFlowable::content_fits_fixed_height(Pt w, Pt h) const {
    return bound()->content_fits_fixed_height(w, h);
}
bool InlineWordFlowable::is_caption() const { return bound()->is_caption(); }
OptionalPt InlineWordFlowable::max_unbreakable_width(Pt containing_w) const {
    return bound()->max_unbreakable_width(containing_w);
}
OptionalPtPair InlineWordFlowable::positioned_size(Pt containing_w, Pt containing_h) const {
    return bound()->positioned_size(containing_w, containing_h);
}
bool InlineWordFlowable::is_positioned() const { return false; }
OptionalFloatPlacement InlineWordFlowable::float_placement(Pt avail_w, Pt avail_h) const {
    return bound()->float_placement(avail_w, avail_h);
}
std::uint8_t InlineWordFlowable::clear_side() const { return bound()->clear_side(); }
std::int32_t InlineWordFlowable::z_index() const { return 0; }
BreakProperties InlineWordFlowable::break_properties() const { return bound()->break_properties(); }
bool InlineWordFlowable::spans_all_columns() const { return bound()->spans_all_columns(); }
bool InlineWordFlowable::forces_break_after() const { return bound()->forces_break_after(); }
bool InlineWordFlowable::has_percent_height() const { return bound()->has_percent_height(); }
bool InlineWordFlowable::has_complex_layout() const {
    return !is_space() && run_->word->content.style.get().writing_mode != core::WritingMode::HorizontalTb;
}
bool InlineWordFlowable::has_column_cursor() const { return bound()->has_column_cursor(); }
OptionalPt InlineWordFlowable::fragmented_flow_height(Pt w, Pt h) const {
    return bound()->fragmented_flow_height(w, h);
}
std::uint32_t InlineWordFlowable::grid_row_span() const { return bound()->grid_row_span(); }
std::uint32_t InlineWordFlowable::grid_column_span() const { return bound()->grid_column_span(); }
OptionalPt InlineWordFlowable::spanning_max_content_width(Pt containing_w) const {
    return bound()->spanning_max_content_width(containing_w);
}
SplitResult InlineWordFlowable::split_spanned_rows(Pt avail_w, Pt avail_h) const {
    return bound()->split_spanned_rows(avail_w, avail_h);
}
FlowablePtr InlineWordFlowable::with_length_override(Pt length) const { return bound()->with_length_override(length); }
GridRowSplitResult InlineWordFlowable::split_grid_row(Pt avail_w, Pt avail_h) const {
    return bound()->split_grid_row(avail_w, avail_h);
}
bool InlineWordFlowable::is_spacer() const { return bound()->is_spacer(); }
FlowablePtr InlineWordFlowable::derived_copy_69() const { return bound()->derived_copy_69(); }
FlowablePtr InlineWordFlowable::derived_copy_70() const { return bound()->derived_copy_70(); }
FlowablePtr InlineWordFlowable::derived_copy_71() const { return bound()->derived_copy_71(); }
FlowablePtr InlineWordFlowable::derived_copy_72() const { return bound()->derived_copy_72(); }
FlowablePtr InlineWordFlowable::derived_copy_73(Pt length) const { return bound()->derived_copy_73(length); }
bool InlineWordFlowable::has_text_decoration() const { return bound()->has_text_decoration(); }
FlowablePtr InlineWordFlowable::without_text_decoration() const { return bound()->without_text_decoration(); }
FlowablePtr InlineWordFlowable::derived_copy_76() const { return bound()->derived_copy_76(); }
FlowablePtr InlineWordFlowable::derived_copy_77() const { return bound()->derived_copy_77(); }
FlowablePtr InlineWordFlowable::derived_copy_78() const { return bound()->derived_copy_78(); }
bool InlineWordFlowable::is_fixed_position() const { return bound()->is_fixed_position(); }
MetaAttributes InlineWordFlowable::meta_attributes() const { return bound()->meta_attributes(); }
bool InlineWordFlowable::is_running_element_marker() const { return bound()->is_running_element_marker(); }

}  // namespace quirewell::flowable
