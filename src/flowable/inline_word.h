#pragma once

// InlineWordFlowable: one word, one collapsible space or the empty strut of a line, of a text that sits among inline
// elements, in 24 bytes.
//
// Such a text is laid out word by word: every word and every space is an item of the inline formatting context,
// and a line box around a reading marker around a paragraph (or a space) was three records per item, a full
// paragraph record for each word. A document of paragraphs with a few bold words kept about 600 bytes a word for
// the whole render. Here every item of one text node points at one shared InlineWordRun (the text stored with it,
// the marker's pairs, and the word paragraph and space metrics that all texts of one style share) and keeps only
// its byte range of that text and which wrappers it stands for. Words come from slabs of equal slots.
//
// Behaviour is that of the wrappers it stands for, exactly: every operation is answered by a real chain (line box,
// marker, paragraph or space) kept per thread and per shape, rebuilt when the shape's marker or space changes,
// re-pointed when the word paragraph does and re-texted when the word does. Words of one text are drawn together
// as before: by their run, which stands for the width cache the words of one text used to share. The chain never
// calls back into another word; should it ever (a reentrant call), the call is answered by a chain built for it
// alone. Derived copies and splits are the chain's (full records, with a width cache of the text's own); plain
// copies stay compact.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "flowable/collapsible_space_flowable.h"
#include "flowable/flowable_kind.h"
#include "flowable/meta_flowable.h"
#include "flowable/paragraph.h"

namespace quirewell::flowable {

class InlineWordRunRef;
struct WordAnswer;  // a word's remembered answers (inline_word.cpp)

// What the words and spaces of one text node share; never changed once the first word holds it (but for the
// width cache of its own, made on first use). Its text is stored right after it, in the same allocation.
class InlineWordRun {
public:
    // Every word's paragraph but its text (empty): shared by the texts of one style with its width cache
    // (shared_word_paragraph), no line cache of its own. Widths and line layouts follow from the text, the style
    // and the registry, so texts of one style share them safely.
    const std::shared_ptr<const Paragraph> word;
    const std::shared_ptr<const CollapsibleSpaceMetrics> space;  // null when the text has no space
    const SharedMetaPairs marker;  // the reading marker's pairs; null for a text that is never marked
    // The node's words, each a byte range of it.
    std::string_view text() const { return std::string_view(reinterpret_cast<const char*>(this + 1), size_); }
    // The width cache of this text alone, for words made into paragraphs of their own (materialise): copies of
    // one paragraph share one, and only words sharing one are drawn together.
    const std::shared_ptr<LockedCache<TextWidthCache>>& own_width_cache() const;

private:
    friend class InlineWordRunRef;
    friend InlineWordRunRef make_inline_word_run(std::shared_ptr<const Paragraph>,
                                                 std::shared_ptr<const CollapsibleSpaceMetrics>, SharedMetaPairs,
                                                 std::string_view);
    InlineWordRun(std::shared_ptr<const Paragraph> word_paragraph,
                  std::shared_ptr<const CollapsibleSpaceMetrics> space_metrics, SharedMetaPairs marker_pairs,
                  std::uint32_t size)
        : word(std::move(word_paragraph)),
          space(std::move(space_metrics)),
          marker(std::move(marker_pairs)),
          size_(size) {}
    // Ends the run's life and gives its storage (with the text) back.
    static void destroy(InlineWordRun* run);

    mutable std::atomic<std::uint32_t> refs_{0};
    std::uint32_t size_ = 0;
    mutable std::once_flag own_once_;
    mutable std::shared_ptr<LockedCache<TextWidthCache>> own_width_cache_;
};

// A counted reference to a run: one pointer wide, where a shared_ptr would take two.
class InlineWordRunRef {
public:
    InlineWordRunRef() = default;
    explicit InlineWordRunRef(InlineWordRun* run) : run_(run) { acquire(); }
    InlineWordRunRef(const InlineWordRunRef& other) : run_(other.run_) { acquire(); }
    InlineWordRunRef(InlineWordRunRef&& other) noexcept : run_(other.run_) { other.run_ = nullptr; }
    InlineWordRunRef& operator=(InlineWordRunRef other) noexcept {
        std::swap(run_, other.run_);
        return *this;
    }
    ~InlineWordRunRef() { release(); }
    const InlineWordRun* get() const { return run_; }
    explicit operator bool() const { return run_ != nullptr; }
    const InlineWordRun& operator*() const { return *run_; }
    const InlineWordRun* operator->() const { return run_; }
    friend bool operator==(const InlineWordRunRef& a, const InlineWordRunRef& b) { return a.run_ == b.run_; }

private:
    void acquire() const {
        if (run_ != nullptr) run_->refs_.fetch_add(1, std::memory_order_relaxed);
    }
    void release() {
        if (run_ != nullptr && run_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) InlineWordRun::destroy(run_);
        run_ = nullptr;
    }
    InlineWordRun* run_ = nullptr;  // shared and never changed: reached only through const access
};

// The word paragraph and space metrics that texts of one style share.
struct SharedInlineWord {
    std::shared_ptr<const Paragraph> word;
    std::shared_ptr<const CollapsibleSpaceMetrics> space;  // null until a text of the style measured its space
    InlineWordRunRef empty;  // a run of no text, for the empty lines of the style; null until one is made
};
// The calling thread's shared word for `prototype`: an earlier one equal to it in every field but its text and
// caches, else a new one made from it (without text and line cache, with its width cache). The reference is valid
// until the next call on this thread; a caller may fill in `space` when it is null. Kept until
// release_inline_word_chains.
SharedInlineWord& shared_word_paragraph(const Paragraph& prototype);
// The style metrics that a shared word of the calling thread holds for `prototype`'s style record, registry and
// first-line style (the only inputs of those metrics), or null when none does. Lets the next text node of a
// style reuse them instead of working them out again.
CountedPtr<const StyleMetrics> shared_style_metrics(const Paragraph& prototype);

// A run of `text` (at most 4 GiB; the word paragraph must have a width cache): the returned reference owns it.
InlineWordRunRef make_inline_word_run(std::shared_ptr<const Paragraph> word,
                                      std::shared_ptr<const CollapsibleSpaceMetrics> space, SharedMetaPairs marker,
                                      std::string_view text);

// What the inline line layout asks of every item it places, answered together (InlineWordFlowable::line_answers).
struct InlineItemAnswers {
    Size wrapped;                // wrap(avail_w, kUnboundedHeight)
    OptionalPt x_height;         // x_height(avail_w)
    OptionalPt natural_width;    // natural_width(), asked only when there is an x-height (absent otherwise)
    OptionalPt letter_spacing;   // last_line_baseline()
    OptionalPt last_baseline;    // last_baseline(avail_w)
    OptionalPt inline_baseline;  // inline_baseline(avail_w)
    OptionalPtPair font_metrics;  // font_ascent_descent(avail_w)
};

class InlineWordFlowable final : public FlowableKind<InlineWordFlowable> {
public:
    static constexpr std::string_view kTypeName = "quirewell::flowable::InlineWordFlowable";
    // The longest word kept compact; a longer one is made as a full paragraph.
    static constexpr std::size_t kMaxWordBytes = (std::size_t{1} << 24) - 1;

    // Words are allocated from shared slabs of equal slots: a document holds millions of them, and a general
    // allocation would add a third to each (inline_word_storage.cpp).
    static void* operator new(std::size_t size);
    static void operator delete(void* pointer, std::size_t size) noexcept;

    // The word [begin, begin + length) of the run's text: a bare paragraph, no marker, no line box.
    static InlineWordFlowable word(InlineWordRunRef run, std::uint32_t begin, std::uint32_t length);
    // A bare collapsible space of the run (whose space metrics must be present).
    static InlineWordFlowable space(InlineWordRunRef run);

    bool is_space() const { return (bits_ & kSpace) != 0; }
    // Inside the run's reading marker (as if wrapped by a MetaFlowable with the run's pairs).
    bool marked() const { return (bits_ & kMarked) != 0; }
    // Inside a CSS line box with these flags (as if wrapped by a CssLineBoxFlowable around the marker).
    bool has_line_box() const { return (bits_ & kLineBox) != 0; }
    bool round_to_nearest() const { return (bits_ & kRoundToNearest) != 0; }
    bool passthrough() const { return (bits_ & kPassthrough) != 0; }
    bool ignore_top_overflow() const { return (bits_ & kIgnoreTopOverflow) != 0; }
    // Only a bare item (no marker, no line box) takes the marker; only an item without a line box takes one.
    void mark();
    void set_line_box(bool round, bool pass, bool ignore_top);

    const InlineWordRun& run() const { return *run_; }
    // The word's bytes, a view into the run; empty for a space.
    std::string_view text() const { return run_->text().substr(begin_, length_); }
    // The wrappers and paragraph (or space) this item stands for, as records of their own.
    FlowablePtr materialise() const;
    // The answers of the questions of InlineItemAnswers at `avail_w`, each exactly what the question asked alone
    // answers: worked out once per word text, shape and room and remembered with the word's other answers, so a
    // line layout looks them up once per item instead of asking seven questions. The record is the calling
    // thread's and stays valid until its next call of line_answers.
    const InlineItemAnswers& line_answers(Pt avail_w) const;

    std::string_view type_name() const override { return kTypeName; }
    Size wrap(Pt avail_w, Pt avail_h) const override;
    SplitResult split(Pt avail_w, Pt avail_h) const override;
    void draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    Rect placed_rect(Pt x, Pt y, Pt avail_w, Pt avail_h, Pt w, Pt h) const override;
    FootnoteList footnotes() const override;
    SplitResult without_footnotes(Pt avail_w) const override;
    FlowablePtr scaled_to_fit(Pt w, Pt h) const override;
    void draw_stretched(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    bool has_auto_height() const override;
    OptionalMargins margins(Pt containing_w) const override;
    Pt horizontal_extras(Pt containing_w) const override;
    Pt clamp_width(Pt width, Pt containing_w) const override;
    Pt clamp_height(Pt height, Pt containing_w, Pt containing_h) const override;
    Size wrap_item(Pt avail_w, Pt avail_h) const override;
    Size wrap_item_with_extent(Pt avail_w, Pt extent, Pt avail_h) const override;
    void draw_with_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, bool stretch) const override;
    void draw_with_extent_and_stretch(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt extent, Pt avail_h,
                                      bool stretch) const override;
    void draw_full_height(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const override;
    OptionalPt natural_width() const override;
    bool is_leader() const override;
    void draw_in_box(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h, Pt origin) const override;
    bool is_collapsible_space() const override;
    OptionalPt min_content_width(Pt containing_w) const override;
    OptionalPt max_content_width(Pt containing_w) const override;
    OptionalPt min_content_contribution(Pt containing_w) const override;
    OptionalPt max_content_contribution(Pt containing_w) const override;
    OptionalPt min_content_height(Pt w, Pt h) const override;
    OptionalPt max_content_height(Pt w, Pt h) const override;
    OptionalPt first_baseline(Pt avail_w) const override;
    OptionalPt last_baseline(Pt avail_w) const override;
    bool is_multiline(Pt avail_w) const override;
    OptionalPt inline_baseline(Pt avail_w) const override;
    OptionalPt x_height(Pt avail_w) const override;
    OptionalPtPair font_ascent_descent(Pt avail_w) const override;
    OptionalPt last_line_baseline() const override;
    OptionalPtPair box_extents(Pt containing_w) const override;
    OptionalPt forced_break_line_height() const override;
    bool is_out_of_flow() const override;
    bool uses_local_containing_block() const override;
    bool contains_out_of_flow() const override;
    bool is_bottom_anchored() const override;
    OptionalPt first_line_extent(Pt avail_w) const override;
    bool contains_replaced() const override;
    bool is_replaced() const override;
    bool is_monolithic() const override;
    bool content_fits_fixed_height(Pt w, Pt h) const override;
    bool is_caption() const override;
    OptionalPt max_unbreakable_width(Pt containing_w) const override;
    OptionalPtPair positioned_size(Pt containing_w, Pt containing_h) const override;
    bool is_positioned() const override;
    OptionalFloatPlacement float_placement(Pt avail_w, Pt avail_h) const override;
    std::uint8_t clear_side() const override;
    std::int32_t z_index() const override;
    BreakProperties break_properties() const override;
    bool spans_all_columns() const override;
    bool forces_break_after() const override;
    bool has_percent_height() const override;
    bool has_complex_layout() const override;
    bool has_column_cursor() const override;
    OptionalPt fragmented_flow_height(Pt w, Pt h) const override;
    std::uint32_t grid_row_span() const override;
    std::uint32_t grid_column_span() const override;
    OptionalPt spanning_max_content_width(Pt containing_w) const override;
    SplitResult split_spanned_rows(Pt avail_w, Pt avail_h) const override;
    FlowablePtr with_length_override(Pt length) const override;
    GridRowSplitResult split_grid_row(Pt avail_w, Pt avail_h) const override;
    bool is_spacer() const override;
    FlowablePtr derived_copy_69() const override;
    FlowablePtr derived_copy_70() const override;
    FlowablePtr derived_copy_71() const override;
    FlowablePtr derived_copy_72() const override;
    FlowablePtr derived_copy_73(Pt length) const override;
    bool has_text_decoration() const override;
    FlowablePtr without_text_decoration() const override;
    FlowablePtr derived_copy_76() const override;
    FlowablePtr derived_copy_77() const override;
    FlowablePtr derived_copy_78() const override;
    bool is_fixed_position() const override;
    MetaAttributes meta_attributes() const override;
    bool is_running_element_marker() const override;

    // The chain answering one call; see the header comment.
    class Bound;

private:
    // The run paragraph's memoised style answers for a word (not a space), or null.
    const StyleMetrics* word_style_metrics() const;
    // This thread's remembered answers for this word (not a space) at the room given; valid until the next call.
    WordAnswer& remembered_answers(Pt avail_w, Pt avail_h) const;
    // line_answers through the remembered answers, worked out on the first question.
    InlineItemAnswers remembered_line_answers(Pt avail_w) const;
    enum : std::uint8_t {
        kSpace = 1,
        kMarked = 2,
        kLineBox = 4,
        kRoundToNearest = 8,
        kPassthrough = 16,
        kIgnoreTopOverflow = 32,
    };
    InlineWordFlowable(InlineWordRunRef run, std::uint32_t begin, std::uint32_t length, std::uint8_t bits)
        : run_(std::move(run)), begin_(begin), length_(length), bits_(bits) {}
    Bound bound() const;

    InlineWordRunRef run_;
    std::uint32_t begin_ = 0;
    std::uint32_t length_ : 24 = 0;
    std::uint32_t bits_ : 8 = 0;
};

// The chain a word is answered by: the calling thread's chain of the word's shape, bound to it for one call, or
// a chain of its own when that one is busy. Lives for the full expression that asked for it.
class InlineWordFlowable::Bound {
public:
    Bound(const Flowable* chain, std::uint32_t* busy, FlowablePtr own)
        : chain_(chain), busy_(busy), own_(std::move(own)) {}
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;
    ~Bound() {
        if (busy_ != nullptr) --*busy_;
    }
    const Flowable* operator->() const { return own_ ? own_.get() : chain_; }

private:
    const Flowable* chain_;
    std::uint32_t* busy_;
    FlowablePtr own_;
};

// Lets go of the calling thread's chains (and the runs they hold) and shared words: the end of a pagination.
void release_inline_word_chains();

}  // namespace quirewell::flowable
