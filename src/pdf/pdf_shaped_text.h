#pragma once

// Shaped text for composite fonts: a run of shaped glyphs (as layout measured it, or shaped here for a string that
// arrives without them) written as one TJ operator of two-byte glyph ids with position adjustments, together with
// the text each glyph stands for (for the ToUnicode map and the subset). Glyphs shown one after another with no
// adjustment between them share one hexadecimal string ("[<00240025> -12.5 <0026>] TJ"), which keeps page content
// small; the "<0000>" placeholder of a missing glyph always stands alone. The results are immutable and shared, so
// the per-document cache of the page content emitter and the compiled-flow overrides hand them out without copying.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/pt.h"
#include "core/shaped_glyphs.h"
#include "sfnt/run_flags.h"
#include "sfnt/sfnt.h"

namespace quirewell::pdf {

// One ready show: the operator bytes (ending in a line feed) and the glyph texts of the glyphs it shows.
// `missing` lists, in order, the cluster texts the font has no glyph for; each stands in `show` as a "<0000>"
// placeholder (with its advance), which the page content emitter replaces by a code of the font's own.
struct PreparedShow {
    std::shared_ptr<const std::string> show;
    std::shared_ptr<const std::map<std::uint16_t, std::string>> glyph_texts;
    std::shared_ptr<const std::vector<std::string>> missing = nullptr;
};

// True for characters that draw nothing by design (default-ignorable code points, controls, and the shaping
// switches U+F0000 and U+F0001): a font without a glyph for them loses nothing.
bool draws_nothing(char32_t c);

// v × 1000 / d (d = 0 counts as 1), rounded half away from zero at the fifth decimal, as a PDF number.
std::string format_decimal_1e8(std::int64_t v, std::uint16_t d);

// What a show reads from, and asks of, the document's font so that every code it writes reads as the text it
// stands for. A glyph's own code (its id) reads, through the ToUnicode map, as the one text the glyph was first
// shown alone for; where an occurrence stands for another text (a glyph of a cluster of several glyphs, or a glyph
// seen alone for two texts), the show draws it under a code of the font's own that reads as that text.
class GlyphCodes {
public:
    virtual ~GlyphCodes() = default;
    // The text the glyph's own code reads as, or null while it reads as nothing.
    virtual const std::string* own_text(std::uint16_t glyph) const = 0;
    // The face's glyph for a character through its cmap, 0 for none.
    virtual std::uint16_t glyph_of(char32_t c) const = 0;
    // A code that draws `glyph` and reads as `text` (nothing at all when `text` is empty), the same for the same
    // pair; nothing when the font's codes have run out.
    virtual std::optional<std::uint16_t> alias(std::uint16_t glyph, std::string_view text) = 0;
};

// The text shaped with the font (face 0 of `font_bytes`) as "[<00240025> -12.5 <0026>] TJ\n", kerning and ligatures
// as `flags` say. Every character of the text is shown (private-use characters included); a cluster the font
// has no glyph for is a "<0000>" placeholder listed in `missing`, unless every character of it draws nothing
// (then it is left out, as before). Nothing when the font cannot be read, shaping fails or no glyph with a
// non-zero id comes out.
std::optional<PreparedShow> write_shaped_tj_text(std::span<const std::uint8_t> font_bytes, std::string_view text,
                                                sfnt::RunFlags flags = {});
// The same show for `text` already shaped with that font (clusters are byte offsets into `text`); the run's own
// font and switches are not looked at. With a `font_size`, a glyph the shaper moved up or down is shown with a
// text rise (Ts) of its offset at that size, set back to 0 before the show ends, and the last glyph of a cluster of
// several reaches the cluster's end through character spacing (Tc), set back to 0 after it. With `codes`, the show's codes read as their
// clusters' texts wherever the document's map can say so (see GlyphCodes); `glyph_texts` then holds the texts the
// show gives glyphs' own codes (an empty text: the glyph is drawn but its own code reads as nothing yet). Clusters
// whose text the codes cannot give in reading order are wrapped in marked content with the text as ActualText.
std::optional<PreparedShow> shaped_tj_text(std::span<const std::uint8_t> font_bytes, std::string_view text,
                                           const core::ShapedGlyphs& shaped, GlyphCodes* codes = nullptr,
                                           core::Pt font_size = {});

// The hmtx advances of face 0 of a font program, its tables found once: a writer keeps one per font, so a show
// of carried glyphs reads no table directory.
class HmtxAdvances {
public:
    // Nothing when the program's table directory cannot be read.
    static std::optional<HmtxAdvances> of(std::span<const std::uint8_t> font_bytes);
    // The hmtx advance of a glyph, or 0 when maxp, hhea or hmtx cannot give it.
    std::uint32_t operator()(std::uint16_t glyph) const {
        if (glyph >= glyphs_ || metrics_ == 0 || hmtx_.empty()) return 0;
        const std::size_t index = glyph < metrics_ ? glyph : metrics_ - 1u;
        if (!hmtx_.fits(4 * index, 2)) return 0;
        return hmtx_.u16(4 * index);
    }

private:
    sfnt::BeBytes hmtx_;         // borrowed from the program, which the caller keeps alive
    std::uint32_t glyphs_ = 0;   // maxp numGlyphs (0: no maxp)
    std::uint32_t metrics_ = 0;  // hhea numberOfHMetrics (0: no hhea)
};

// What append_plain_show reuses from show to show, so a show allocates nothing once the buffers have grown.
struct PlainShowScratch {
    std::vector<std::uint32_t> slots;  // glyph -> index in `firsts`, open addressing
    struct First {
        std::uint16_t glyph;
        std::string_view text;
    };
    std::vector<First> firsts;  // the glyphs of the show in first-seen order, each with its cluster's text
    std::string block;          // the bytes of the show being written, handed on to the content a block at a time
};

// The show of a plain run appended to `out`: every glyph has an id other than 0, no vertical offset and a cluster
// of its own, the clusters rise through `text` and each glyph stands for one text within the run. The bytes are those
// shaped_tj_text writes for the run, and `scratch.firsts` ends holding the glyph texts it would give, in first-seen
// order. False, with `out` as it was, for any other run: the caller then takes shaped_tj_text.
bool append_plain_show(std::string& out, const HmtxAdvances& advances, std::string_view text,
                       const core::ShapedGlyphs& shaped, PlainShowScratch& scratch);

// The key of a show in the per-document cache: font key, 0x00, the size in thousandths of a point, 0x00, text.
std::string shaped_show_cache_key(std::string_view font_key, core::Pt font_size, std::string_view text);

}  // namespace quirewell::pdf
