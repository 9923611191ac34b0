/*
 * Records an empty tagged span whose actual text carries the words; blank text returns before
 * take_mcid, so it uses up no marked-content id.
 */
#include "flowable/screen_reader_text_flowable.h"

#include "core/text.h"

namespace quirewell::flowable {

static_assert(kind_matches_table<ScreenReaderTextFlowable>());

void ScreenReaderTextFlowable::draw(Canvas& canvas, Pt x, Pt y, Pt avail_w, Pt avail_h) const {
    if (core::trim_unicode_white_space(text_.view()).empty()) return;
    const std::uint32_t id = canvas.take_mcid();
    canvas.push(core::cmd::BeginTagActualText{"Span", id, text_.str()});
    canvas.push(core::cmd::EndTag{});
}

}  // namespace quirewell::flowable
