#pragma once

// DrawCommand: the one vocabulary in which every page, form and fragment is recorded. Fifty-one alternatives in a
// fixed order (the variant index is the command's tag); consumers dispatch with std::visit or std::get_if.
// Coordinates are page points from the top-left corner, y downward; the one exception is the y of
// DrawStringTransformed, measured upward from the bottom edge. A command owns its texts and lists; copying it
// copies them deeply, except the table semantics of BeginTag, which is shared.
//
// The structural text form (append_text_form) is hashed into resource keys, so it is byte-exact and stable.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/geometry.h"
#include "core/image_asset.h"
#include "core/meta_key.h"
#include "core/page_fact.h"
#include "core/paint_records.h"
#include "core/pt.h"
#include "core/shaped_glyphs.h"
#include "core/shared_text.h"

namespace quirewell::core {

struct DrawCommand;
using CommandList = std::vector<DrawCommand>;


// The role text of a tag: the one shared text of a standard structure role ("P", "TD", "LBody", ...), a new text
// for any other. Never fails.
SharedText tag_role_text(std::string_view role);

namespace cmd {

// Fields listed "unnamed" print as Name(a, b); the others as Name { field: value, ... }.
struct SaveState {
    friend bool operator==(SaveState, SaveState) = default;
};
struct RestoreState {
    friend bool operator==(RestoreState, RestoreState) = default;
};
struct Translate {  // unnamed
    Pt dx, dy;
    friend bool operator==(Translate, Translate) = default;
};
struct CssTransformOrigin {  // translate by (x, y), or (-x, -y) when inverse
    Pt x, y;
    bool inverse = false;
    friend bool operator==(CssTransformOrigin, CssTransformOrigin) = default;
};
struct Scale {  // unnamed
    float sx = 1, sy = 1;
    friend bool operator==(Scale, Scale) = default;
};
struct Rotate {  // unnamed; radians
    float angle = 0;
    friend bool operator==(Rotate, Rotate) = default;
};
struct ConcatMatrix {  // x' = a x + c y + e, y' = b x + d y + f
    float a = 1, b = 0, c = 0, d = 1;
    Pt e, f;
    friend bool operator==(ConcatMatrix, ConcatMatrix) = default;
};
struct Meta {  // a named marker; draws nothing
    MetaKey key;  // a known key is held by number (core/meta_key.h)
    std::string value;
    // A text many markers begin with, shared rather than copied (the element paths of the thousands of siblings
    // under one deep parent differ only in their last step): the marker's text is *head then `value`. Null for
    // nearly every marker; readers of keys that may carry one read text().
    std::shared_ptr<const std::string> head = nullptr;
    // The marker's whole text: the head (when there is one) followed by `value`. Never fails.
    std::string text() const { return head ? *head + value : value; }
    // Equal keys and equal whole texts, however the texts are divided between head and value.
    friend bool operator==(const Meta&, const Meta&);
};
struct SetFillColor {  // unnamed
    Color color;
    friend bool operator==(SetFillColor, SetFillColor) = default;
};
struct SetStrokeColor {  // unnamed
    Color color;
    friend bool operator==(SetStrokeColor, SetStrokeColor) = default;
};
struct SetLineWidth {  // unnamed
    Pt width;
    friend bool operator==(SetLineWidth, SetLineWidth) = default;
};
struct SetLineCap {  // unnamed; 0 butt, 1 round, 2 projecting square
    std::uint8_t cap = 0;
    friend bool operator==(SetLineCap, SetLineCap) = default;
};
struct SetLineJoin {  // unnamed; 0 miter, 1 round, 2 bevel
    std::uint8_t join = 0;
    friend bool operator==(SetLineJoin, SetLineJoin) = default;
};
struct SetMiterLimit {  // unnamed
    Pt limit;
    friend bool operator==(SetMiterLimit, SetMiterLimit) = default;
};
struct SetDash {  // an empty pattern is a solid line
    std::vector<Pt> pattern;
    Pt phase;
    friend bool operator==(const SetDash&, const SetDash&) = default;
};
struct SetOpacity {
    float fill = 1, stroke = 1;
    friend bool operator==(SetOpacity, SetOpacity) = default;
};
struct SetBlendMode {
    BlendMode mode = BlendMode::Normal;
    friend bool operator==(SetBlendMode, SetBlendMode) = default;
};
struct ApplyBackdropFilter {
    Pt x, y, width, height, radius;
    Boxed<PaintFilterSpec> filter;
    friend bool operator==(const ApplyBackdropFilter&, const ApplyBackdropFilter&) = default;
};
struct SetFontName {  // unnamed
    std::string name;
    friend bool operator==(const SetFontName&, const SetFontName&) = default;
};
struct SetFontSize {  // unnamed
    Pt size;
    friend bool operator==(SetFontSize, SetFontSize) = default;
};
struct SetTextRenderingMode {  // unnamed; 0 fill, 2 fill then stroke
    std::uint8_t mode = 0;
    friend bool operator==(SetTextRenderingMode, SetTextRenderingMode) = default;
};
struct ClipRect {
    Pt x, y, width, height;
    friend bool operator==(ClipRect, ClipRect) = default;
};
struct ClipPath {  // intersect the clip with the current path and end the path
    bool evenodd = false;
    friend bool operator==(ClipPath, ClipPath) = default;
};
struct ShadingFill {  // unnamed
    Shading shading;
    friend bool operator==(const ShadingFill&, const ShadingFill&) = default;
};
struct MoveTo {
    Pt x, y;
    friend bool operator==(MoveTo, MoveTo) = default;
};
struct LineTo {
    Pt x, y;
    friend bool operator==(LineTo, LineTo) = default;
};
struct CurveTo {
    Pt x1, y1, x2, y2, x, y;
    friend bool operator==(CurveTo, CurveTo) = default;
};
struct ClosePath {
    friend bool operator==(ClosePath, ClosePath) = default;
};
struct Fill {
    friend bool operator==(Fill, Fill) = default;
};
struct FillEvenOdd {
    friend bool operator==(FillEvenOdd, FillEvenOdd) = default;
};
struct Stroke {
    friend bool operator==(Stroke, Stroke) = default;
};
struct FillStroke {
    friend bool operator==(FillStroke, FillStroke) = default;
};
struct FillStrokeEvenOdd {
    friend bool operator==(FillStrokeEvenOdd, FillStrokeEvenOdd) = default;
};
// A string's `glyphs`, when set, are what layout shaped `text` to (see ShapedGlyphs); they are left out of the
// equality and the text form. Code that changes `text` of a copy must drop them.
struct DrawString {
    Pt x, y;
    std::string text;
    TextShaping shaping = {};  // after the text, so existing three-field initialisers keep both switches on
    SharedShapedGlyphs glyphs = nullptr;
    friend bool operator==(const DrawString& a, const DrawString& b) {
        return a.x == b.x && a.y == b.y && a.text == b.text && a.shaping == b.shaping;
    }
};
struct DrawStringTransformed {  // y measured upward from the bottom edge
    Pt x, y;
    std::string text;
    float m00 = 1, m01 = 0, m10 = 0, m11 = 1;
    TextShaping shaping = {};  // after the matrix, so existing initialisers keep both switches on
    SharedShapedGlyphs glyphs = nullptr;
    friend bool operator==(const DrawStringTransformed& a, const DrawStringTransformed& b) {
        return a.x == b.x && a.y == b.y && a.text == b.text && a.m00 == b.m00 && a.m01 == b.m01 && a.m10 == b.m10 &&
               a.m11 == b.m11 && a.shaping == b.shaping;
    }
};
struct DrawGlyphRun {
    Pt x, y;
    std::vector<std::uint16_t> glyph_ids;
    std::vector<std::pair<Pt, Pt>> advances;  // (horizontal, vertical) per glyph
    float m00 = 1, m01 = 0, m10 = 0, m11 = 1;
    friend bool operator==(const DrawGlyphRun&, const DrawGlyphRun&) = default;
};
struct DrawSyntheticBoldGlyphRun {
    Pt x, y;
    std::vector<std::uint16_t> glyph_ids;
    std::vector<std::pair<Pt, Pt>> advances;
    std::vector<std::pair<Pt, Pt>> offsets;
    Pt stroke_width;
    friend bool operator==(const DrawSyntheticBoldGlyphRun&, const DrawSyntheticBoldGlyphRun&) = default;
};
struct DrawRect {
    Pt x, y, width, height;
    friend bool operator==(DrawRect, DrawRect) = default;
};
struct DrawImage {
    Pt x, y, width, height;
    // The image's id when `image` is set (its text form), else the reference as written (a path or file: URI,
    // which the writer resolves).
    std::string resource_id;
    bool interpolate = false;
    OptionalBox<ImageSourceClip> source_clip;
    ImageHandle image = {};  // the registered image; null: resolve resource_id
    friend bool operator==(const DrawImage&, const DrawImage&) = default;
};
struct DefineForm {
    std::string resource_id;
    Pt width, height;
    CommandList commands;
    // A rendering shown by many pages (a tall table row sliced across them) is held once and shared by every
    // page's definition; `commands` is then empty. Readers go through body(), which gives whichever is in use.
    std::shared_ptr<const CommandList> shared_commands = nullptr;
    const CommandList& body() const { return shared_commands ? *shared_commands : commands; }
    friend bool operator==(const DefineForm&, const DefineForm&);
};
struct DefineIsolatedForm {  // composited as an isolated transparency group
    std::string resource_id;
    Pt width, height;
    CommandList commands;
    const CommandList& body() const { return commands; }  // as DefineForm::body, for code written over both
    friend bool operator==(const DefineIsolatedForm&, const DefineIsolatedForm&);
};
struct DrawForm {
    Pt x, y, width, height;
    std::string resource_id;
    friend bool operator==(const DrawForm&, const DrawForm&) = default;
};
struct DrawFilteredForm {
    Pt x, y, width, height;
    std::string resource_id;
    Boxed<PaintFilterSpec> filter;
    bool css_shadow = false;
    friend bool operator==(const DrawFilteredForm&, const DrawFilteredForm&) = default;
};
struct DrawMaskedForm {
    Pt x, y, width, height;
    std::string resource_id;
    std::vector<CompiledMaskLayer> layers;
    friend bool operator==(const DrawMaskedForm&, const DrawMaskedForm&) = default;
};
// The tag of a structure element. Its role is one shared text: the flowable's own, or for the standard roles the
// one text of tag_role_text, so a copy of the tag (a table's tags are copied around every line a sliced row shows)
// copies no string and the tag stays smaller than the commands of text and images.
struct BeginTag {  // with group_only set the element only groups other tagged content and has no mcid
    SharedText role;
    std::optional<std::uint32_t> mcid;
    OptionalBox<std::string> alt;
    OptionalBox<std::string> scope;
    std::optional<std::uint32_t> table_id;
    std::optional<std::uint16_t> col_index;
    bool group_only = false;
    std::optional<std::uint32_t> column_span;
    std::optional<std::uint32_t> row_span;
    std::shared_ptr<const TableSemanticNode> table_semantics;  // null is none; shared by copies
    friend bool operator==(const BeginTag&, const BeginTag&) = default;
};
struct BeginTagActualText {
    std::string role;
    std::uint32_t mcid = 0;
    std::string actual_text;
    friend bool operator==(const BeginTagActualText&, const BeginTagActualText&) = default;
};
struct EndTag {  // closes the innermost BeginTag or BeginTagActualText
    friend bool operator==(EndTag, EndTag) = default;
};
struct BeginArtifact {
    std::optional<std::string> subtype;
    friend bool operator==(const BeginArtifact&, const BeginArtifact&) = default;
};
struct BeginOptionalContent {
    std::string name;
    friend bool operator==(const BeginOptionalContent&, const BeginOptionalContent&) = default;
};
struct EndMarkedContent {  // closes the innermost BeginArtifact or BeginOptionalContent
    friend bool operator==(EndMarkedContent, EndMarkedContent) = default;
};

}  // namespace cmd

using DrawCommandVariant =
    std::variant<cmd::SaveState, cmd::RestoreState, cmd::Translate, cmd::CssTransformOrigin, cmd::Scale, cmd::Rotate,
                 cmd::ConcatMatrix, cmd::Meta, cmd::SetFillColor, cmd::SetStrokeColor, cmd::SetLineWidth,
                 cmd::SetLineCap, cmd::SetLineJoin, cmd::SetMiterLimit, cmd::SetDash, cmd::SetOpacity,
                 cmd::SetBlendMode, cmd::ApplyBackdropFilter, cmd::SetFontName, cmd::SetFontSize,
                 cmd::SetTextRenderingMode, cmd::ClipRect, cmd::ClipPath, cmd::ShadingFill, cmd::MoveTo, cmd::LineTo,
                 cmd::CurveTo, cmd::ClosePath, cmd::Fill, cmd::FillEvenOdd, cmd::Stroke, cmd::FillStroke,
                 cmd::FillStrokeEvenOdd, cmd::DrawString, cmd::DrawStringTransformed, cmd::DrawGlyphRun,
                 cmd::DrawSyntheticBoldGlyphRun, cmd::DrawRect, cmd::DrawImage, cmd::DefineForm,
                 cmd::DefineIsolatedForm, cmd::DrawForm, cmd::DrawFilteredForm, cmd::DrawMaskedForm, cmd::BeginTag,
                 cmd::BeginTagActualText, cmd::EndTag, cmd::BeginArtifact, cmd::BeginOptionalContent,
                 cmd::EndMarkedContent, cmd::PageFact>;

static_assert(std::variant_size_v<DrawCommandVariant> == 51);

// One drawing command: a std::variant of the fifty-one alternatives (std::visit, std::get_if and index() work on it
// directly). Its index is the command's tag.
struct DrawCommand : DrawCommandVariant {
    using DrawCommandVariant::DrawCommandVariant;
    using DrawCommandVariant::operator=;

    const DrawCommandVariant& variant() const { return *this; }
    DrawCommandVariant& variant() { return *this; }

    template <typename C>
    bool is() const { return std::holds_alternative<C>(variant()); }
    template <typename C>
    const C* get_if() const { return std::get_if<C>(&variant()); }
    template <typename C>
    C* get_if() { return std::get_if<C>(&variant()); }

    friend bool operator==(const DrawCommand& a, const DrawCommand& b) { return a.variant() == b.variant(); }
};

// The fact of type F (fact::Bbox, ...) the command records, or null when it records another or is no PageFact.
template <typename F>
const F* page_fact_if(const DrawCommand& command) {
    const auto* page_fact = command.get_if<cmd::PageFact>();
    return page_fact != nullptr ? std::get_if<F>(&page_fact->fact) : nullptr;
}
template <typename F>
F* page_fact_if(DrawCommand& command) {
    auto* page_fact = command.get_if<cmd::PageFact>();
    return page_fact != nullptr ? std::get_if<F>(&page_fact->fact) : nullptr;
}

// The key and text a marker or a fact prints with: a Meta's key and whole text, a PageFact's page_fact_key and
// page_fact_value; nothing for any other command. For traces and dumps; nothing reads the text back.
struct MarkerText {
    std::string key;
    std::string value;
};
std::optional<MarkerText> marker_text(const DrawCommand& command);

// The name of a command's alternative ("MoveTo").
const char* command_name(const DrawCommand& command);

// The structural text form: a list is "[", its items joined by ", ", "]"; a command without fields is its name;
// one with unnamed fields is Name(a, b); one with named fields Name { f: v, g: w }. Pt(I32F32(raw)), shortest
// round-trip floats, texts quoted with escapes, None / Some(v), pairs (a, b), enumerations by name.
void append_text_form(std::string& out, const DrawCommand& command);
void append_text_form(std::string& out, std::span<const DrawCommand> commands);
std::string text_form(const DrawCommand& command);
std::string text_form(std::span<const DrawCommand> commands);

// The text forms of the embedded records, for other modules' diagnostics.
void append_text_form(std::string& out, const Shading& shading);
void append_text_form(std::string& out, const PaintFilterSpec& filter);
void append_text_form(std::string& out, const TableSemanticNode& node);

// A copy of the command without markers and structure tags: Meta, PageFact, BeginTag, BeginTagActualText and
// EndTag give nothing; forms are copied with their command lists rebuilt the same way, recursively; everything
// else is copied unchanged.
std::optional<DrawCommand> clone_command_untagged(const DrawCommand& command);

}  // namespace quirewell::core
