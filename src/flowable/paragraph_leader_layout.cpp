#include "flowable/paragraph_leader_layout.h"

#include "core/result.h"
#include "flowable/paragraph.h"

namespace quirewell::flowable {

namespace {

class ParagraphLeaderLayout final : public LeaderTextLayout {
public:
    explicit ParagraphLeaderLayout(SharedFontRegistry fonts) : fonts_(std::move(fonts)) {}

    FlowablePtr build_paragraph(LeaderParagraphSpec spec) const override {
        auto paragraph = std::make_unique<Paragraph>(
            Paragraph(std::move(spec.text)).set_font_registry(fonts_));
        paragraph->content.style = std::move(spec.text_style);
        paragraph->breaks = spec.break_properties;
        paragraph->fractional_line_height = spec.css_pixel;
        // The leader's length is the synthetic-bold stroke of generated text (0: the style's own rule).
        paragraph->content.synthetic_bold_stroke = spec.paragraph_setting;
        // A leader's repetitions stand on one line: the inline context gives it its room.
        paragraph->content.no_wrap = true;
        return paragraph;
    }

    Pt text_run_width(const Flowable& paragraph, std::string_view text) const override {
        const auto* p = dynamic_cast<const Paragraph*>(&paragraph);
        QW_CHECK(p != nullptr);
        return flowable::text_run_width(p->content, text);
    }

    Pt line_height_for_style(const core::TextStyle& style) const override {
        return flowable::line_height_for_style(fonts_.get(), style);
    }

private:
    SharedFontRegistry fonts_;
};

}  // namespace

std::shared_ptr<const LeaderTextLayout> make_paragraph_leader_layout(SharedFontRegistry fonts) {
    return std::make_shared<const ParagraphLeaderLayout>(std::move(fonts));
}

}  // namespace quirewell::flowable
