/*
 * Runs a glyph's charstring as a small stack machine: numbers are pushed, and operators consume
 * them to count hints, draw, call subroutines or blend variations. One State passes through the
 * recursive interpreter, so a subroutine carries on with its caller's stack, pen position, hint
 * count and bounds. Drawing goes through a few helpers that move the pen, widen the box and feed
 * the sink together. The two entry points prepare State for their kind of table, run from depth 0
 * and let a final check decide whether the outcome and the box are acceptable.
 */
#include "sfnt_cff/charstring.h"

#include <cmath>

#include "sfnt_cff/limits.h"

namespace quirewell::sfnt_cff {

namespace {

using sfnt::BeBytes;
using Result = CharstringResult;

// Adobe StandardEncoding: code -> SID (0 for unencoded codes). Codes 32..126 are SIDs 1..95.
std::uint16_t standard_encoding_sid(std::uint32_t code) {
    // The ASCII range maps in one step, so code 65 gives SID 34; the table below holds only the
    // higher codes, which have gaps.
    if (code >= 32 && code <= 126) return std::uint16_t(code - 31);
    static constexpr std::uint16_t kHigh[][2] = {
        {161, 96},  {162, 97},  {163, 98},  {164, 99},  {165, 100}, {166, 101}, {167, 102}, {168, 103},
        {169, 104}, {170, 105}, {171, 106}, {172, 107}, {173, 108}, {174, 109}, {175, 110}, {177, 111},
        {178, 112}, {179, 113}, {180, 114}, {182, 115}, {183, 116}, {184, 117}, {185, 118}, {186, 119},
        {187, 120}, {188, 121}, {189, 122}, {191, 123}, {193, 124}, {194, 125}, {195, 126}, {196, 127},
        {197, 128}, {198, 129}, {199, 130}, {200, 131}, {202, 132}, {203, 133}, {205, 134}, {206, 135},
        {207, 136}, {208, 137}, {225, 138}, {227, 139}, {232, 140}, {233, 141}, {234, 142}, {235, 143},
        {241, 144}, {245, 145}, {248, 146}, {249, 147}, {250, 148}, {251, 149}};
    for (const auto& row : kHigh) {
        if (row[0] == code) return row[1];
    }
    return 0;
}

void widen(GlyphBounds& b, float x, float y) { b.add(x, y); }

// Everything one glyph's interpretation carries across nested runs. The pointers borrow from the
// parsed table and the caller's sink, which must outlive it.
struct State {
    sfnt::BeBytes table;
    // One factor per variation region, in the order in which blend's deltas are stored; vsindex
    // replaces the whole set.
    std::vector<float> scalars;
    std::vector<float> stack;
    const RangeList* global_subrs = nullptr;
    const RangeList* local_subrs = nullptr;
    // Set only for CFF glyphs, where seac needs the charset and the charstring list.
    const CffTable* font = nullptr;
    const Cff2VariationStore* store = nullptr;
    GlyphBounds bounds;
    PathSink* sink = nullptr;
    float x = 0, y = 0;
    // Stems declared so far, which fix the byte length of each hint mask.
    std::uint32_t stem_count = 0;
    // Drawing operators fail until a move has set has_current_point.
    bool is_cff2 = false, vsindex_seen = false, blend_seen = false, has_current_point = false;
    // contour_closed starts true so that the first move sends no close.
    bool contour_closed = true, width_taken = false;
};

// No operator merely closes a contour, so a move ends the open one before it starts the next. The
// deltas count from the last point drawn, because closing does not move the pen.
void move_to(State& s, float dx, float dy) {
    if (!s.contour_closed) s.sink->close();
    s.contour_closed = false;
    s.has_current_point = true;
    s.x += dx;
    s.y += dy;
    widen(s.bounds, s.x, s.y);
    s.sink->move_to(s.x, s.y);
}

void line_to(State& s, float dx, float dy) {
    s.x += dx;
    s.y += dy;
    widen(s.bounds, s.x, s.y);
    s.sink->line_to(s.x, s.y);
}

// Control points widen the box too, so it encloses the curve without solving for its extremes, but
// it can be larger than the curve.
void curve_abs(State& s, float x1, float y1, float x2, float y2, float x3, float y3) {
    widen(s.bounds, x1, y1);
    widen(s.bounds, x2, y2);
    widen(s.bounds, x3, y3);
    s.sink->curve_to(x1, y1, x2, y2, x3, y3);
    s.x = x3;
    s.y = y3;
}

// Each pair is relative to the point before it, not to the start: from (10, 10), the deltas (5,
// 0), (5, 5), (0, 5) give (15, 10), (20, 15), (20, 20).
void curve_rel(State& s, float dxa, float dya, float dxb, float dyb, float dxc, float dyc) {
    const float x1 = s.x + dxa, y1 = s.y + dya, x2 = x1 + dxb, y2 = y1 + dyb, x3 = x2 + dxc, y3 = y2 + dyc;
    curve_abs(s, x1, y1, x2, y2, x3, y3);
}

// Rejects NaN and infinity as well as fractions, so a caller only has to check the range before
// converting to an integer.
bool integral(float v) { return std::isfinite(v) && std::floor(v) == v; }

// Takes the first argument as the advance width when the operator has one argument more than it needs.
void take_width(State& s, bool extra) {
    // Removing the first operand shifts the rest down, so operators can index from 0 whether or
    // not a width came first.
    if (s.width_taken || s.is_cff2 || !extra || s.stack.empty()) return;
    s.stack.erase(s.stack.begin());
    s.width_taken = true;
}

// Declared early because run, call_subr and seac call one another.
Result run(std::span<const std::uint8_t> code, State& s, std::uint32_t depth);

// Pops the subroutine number, adds the bias and runs that range one level deeper on the same
// state. Ended lets the caller go on with its next operator; Finished means endchar was reached
// inside, which is accepted only when the call was the caller's last byte.
Result call_subr(State& s, const RangeList* subrs, std::uint32_t depth, bool last_byte) {
    if (s.stack.empty() || subrs == nullptr) return Result::Error;
    const float number = s.stack.back();
    s.stack.pop_back();
    // Tested before the conversion below, which is undefined for a float outside the integer's
    // range.
    if (!integral(number) || std::fabs(number) > 2147483648.0f) return Result::Error;
    // The bias lets short negative operands reach the start of the list: with 300 subroutines it
    // is 107, so operand -107 selects index 0 and -100 selects index 7.
    const std::int64_t bias = subrs->size() < 1240 ? 107 : subrs->size() < 33900 ? 1131 : 32768;
    const std::int64_t index = std::int64_t(number) + bias;
    if (index < 0 || std::uint64_t(index) >= subrs->size()) return Result::Error;
    const ByteRange r = (*subrs)[std::size_t(index)];
    // subspan does not check its arguments, so the parsed ranges must already be in order and
    // inside the table.
    const Result result = run(s.table.bytes.subspan(r.first, r.second - r.first), s, depth + 1);
    if (result == Result::Finished) return last_byte ? Result::Finished : Result::Error;
    return result;
}

// Builds an accented glyph from two others named by StandardEncoding codes. Each code goes to a
// SID and then to the first glyph in the charset with that SID. Both are resolved before either is
// drawn, so a bad accent code fails without sending the base outline.
Result seac(State& s, float adx, float ady, float bchar, float achar, std::uint32_t depth) {
    if (s.font == nullptr) return Result::Error;
    auto glyph_of = [&](float code) -> std::optional<std::size_t> {
        if (!integral(code) || code < 0 || code > 255) return std::nullopt;
        const std::uint16_t sid = standard_encoding_sid(std::uint32_t(code));
        if (sid == 0) return std::nullopt;
        for (std::size_t g = 0; g < s.font->charset.size(); ++g) {
            if (s.font->charset[g] == sid) {
                // The charset and the charstring list are separate arrays, so an index found in
                // one is checked against the other.
                if (g >= s.font->charstrings.size()) return std::nullopt;
                return g;
            }
        }
        return std::nullopt;
    };
    const auto base = glyph_of(bchar), accent = glyph_of(achar);
    if (!base || !accent) return Result::Error;
    std::vector<float> saved = std::move(s.stack);
    // A component must start on an empty stack, or its first operator would count the leftover
    // operands as its own.
    s.stack.clear();
    const ByteRange br = s.font->charstrings[*base];
    if (run(s.table.bytes.subspan(br.first, br.second - br.first), s, depth + 1) != Result::Finished) return Result::Error;
    // The accent has an absolute origin, so the pen is set rather than moved from where the base
    // left it. The accent must then begin with a move of its own.
    s.x = adx;
    s.y = ady;
    s.has_current_point = false;
    s.contour_closed = true;
    const ByteRange ar = s.font->charstrings[*accent];
    if (run(s.table.bytes.subspan(ar.first, ar.second - ar.first), s, depth + 1) != Result::Finished) return Result::Error;
    s.stack = std::move(saved);
    s.stack.clear();
    return Result::Finished;
}

// Reads one charstring from start to end. Running out of bytes gives Ended, just as the return
// operator does, and CFF2, where return and endchar are errors, relies on this. Depth 0 is the
// glyph itself, so ten nested levels are allowed.
Result run(std::span<const std::uint8_t> code, State& s, std::uint32_t depth) {
    if (depth > kMaxCharstringDepth) return Result::Error;
    const sfnt::BeBytes b(code);
    const std::size_t max_stack = s.is_cff2 ? kMaxCff2Stack : kMaxCffStack;
    std::size_t i = 0;
    auto push = [&](float v) {
        if (s.stack.size() >= max_stack) return false;
        s.stack.push_back(v);
        return true;
    };
    while (i < b.size()) {
        const std::uint8_t b0 = b.u8(i);
        // Byte 28 lies among the operator codes but introduces a 16-bit integer, so it is handled
        // with the numbers.
        if (b0 >= 32 || b0 == 28) {
            float v = 0;
            if (b0 == 28) {
                if (!b.fits(i, 3)) return Result::Error;
                v = float(b.i16(i + 1));
                i += 3;
            } else if (b0 <= 246) {
                // One byte covers -107 (byte 32) to 107 (byte 246).
                v = float(int(b0) - 139);
                i += 1;
            } else if (b0 <= 250) {
                if (!b.fits(i, 2)) return Result::Error;
                // Two bytes continue from there: 247, 0 gives 108 and 250, 255 gives 3 * 256 + 255
                // + 108 = 1131.
                v = float((int(b0) - 247) * 256 + b.u8(i + 1) + 108);
                i += 2;
            } else if (b0 <= 254) {
                if (!b.fits(i, 2)) return Result::Error;
                // The negative mirror: 251, 0 gives -108 and 254, 255 gives -1131.
                v = float(-(int(b0) - 251) * 256 - b.u8(i + 1) - 108);
                i += 2;
            } else {
                if (!b.fits(i, 5)) return Result::Error;
                // A 16.16 fixed-point number: 0x00018000 gives 1.5. Double holds every 32-bit
                // integer exactly, so rounding happens only in the final conversion.
                v = float(double(std::int32_t(b.u32(i + 1))) * 0x1p-16);
                i += 5;
            }
            if (!push(v)) return Result::Error;
            continue;
        }
        std::uint16_t op = b0;
        i += 1;
        if (b0 == 12) {
            if (i >= b.size()) return Result::Error;
            // Two-byte operators get codes above the one-byte ones so that one switch serves both:
            // 12, 34 becomes 0x0C22.
            op = std::uint16_t(0x0C00 + b.u8(i));
            i += 1;
        }
        const bool last_byte = i == b.size();
        std::vector<float>& a = s.stack;
        switch (op) {
            case 1: case 3: case 18: case 23:  // stems
                // Each stem takes two operands, so an odd count is read as a leading width.
                take_width(s, a.size() % 2 == 1);
                if (a.size() % 2 != 0) return Result::Error;
                s.stem_count += std::uint32_t(a.size() / 2);
                a.clear();
                break;
            case 19: case 20: {  // hintmask, cntrmask
                take_width(s, a.size() % 2 == 1);
                if (a.size() % 2 != 0) return Result::Error;
                // Operands still on the stack are stems declared without an operator of their own.
                // The sum is 64-bit and capped so that adding 7 below cannot wrap.
                const std::uint64_t stems = std::uint64_t(s.stem_count) + a.size() / 2;
                if (stems > 0xFFFFFFF8ull) return Result::Error;
                s.stem_count = std::uint32_t(stems);
                // One bit per stem, rounded up: 9 stems need (9 + 7) / 8 = 2 bytes. Unless
                // skipped, these bytes would be read as numbers and operators.
                const std::size_t mask = (s.stem_count + 7) / 8;
                if (!b.fits(i, mask)) return Result::Error;
                i += mask;
                a.clear();
                break;
            }
            case 21:
                take_width(s, a.size() == 3);
                if (a.size() != 2) return Result::Error;
                move_to(s, a[0], a[1]);
                a.clear();
                break;
            case 22:
            case 4:
                take_width(s, a.size() == 2);
                if (a.size() != 1) return Result::Error;
                move_to(s, op == 22 ? a[0] : 0, op == 22 ? 0 : a[0]);
                a.clear();
                break;
            case 5:
                // An empty stack passes this check and draws nothing.
                if (!s.has_current_point || a.size() % 2 != 0) return Result::Error;
                for (std::size_t k = 0; k < a.size(); k += 2) line_to(s, a[k], a[k + 1]);
                a.clear();
                break;
            case 6: case 7: {
                if (!s.has_current_point || a.empty()) return Result::Error;
                bool horizontal = op == 6;
                // Directions alternate: 10, 20, 30 under operator 6 goes 10 across, 20 up, 30
                // across.
                for (float d : a) {
                    line_to(s, horizontal ? d : 0, horizontal ? 0 : d);
                    horizontal = !horizontal;
                }
                a.clear();
                break;
            }
            case 8:
                if (!s.has_current_point || a.size() % 6 != 0) return Result::Error;
                for (std::size_t k = 0; k < a.size(); k += 6) curve_rel(s, a[k], a[k + 1], a[k + 2], a[k + 3], a[k + 4], a[k + 5]);
                a.clear();
                break;
            case 24:
                if (!s.has_current_point || a.size() < 8 || (a.size() - 2) % 6 != 0) return Result::Error;
                // The last two operands are left for the line: with 14, curves start at 0 and 6
                // and the line uses 12 and 13.
                for (std::size_t k = 0; k + 2 < a.size(); k += 6) curve_rel(s, a[k], a[k + 1], a[k + 2], a[k + 3], a[k + 4], a[k + 5]);
                line_to(s, a[a.size() - 2], a[a.size() - 1]);
                a.clear();
                break;
            case 25: {
                if (!s.has_current_point || a.size() < 8 || a.size() % 2 != 0) return Result::Error;
                // Lines come first here: 10 operands give two lines and a curve from index 4.
                const std::size_t lines = a.size() - 6;
                for (std::size_t k = 0; k < lines; k += 2) line_to(s, a[k], a[k + 1]);
                curve_rel(s, a[lines], a[lines + 1], a[lines + 2], a[lines + 3], a[lines + 4], a[lines + 5]);
                a.clear();
                break;
            }
            case 26: case 27: {
                // Each curve takes four operands, with one optional extra in front of them all, so
                // counts of 4, 5, 8 and 9 pass while 6 and 7 fail.
                if (!s.has_current_point || a.size() < 4 || (a.size() - a.size() % 2) % 4 != 0) return Result::Error;
                std::size_t k = 0;
                float first = 0;
                // The extra operand offsets the start tangent of the first curve across the main
                // axis; it is zeroed after that curve.
                if (a.size() % 2 == 1) first = a[k++];
                for (; k + 4 <= a.size(); k += 4) {
                    if (op == 26) curve_rel(s, first, a[k], a[k + 1], a[k + 2], 0, a[k + 3]);
                    else curve_rel(s, a[k], first, a[k + 1], a[k + 2], a[k + 3], 0);
                    first = 0;
                }
                a.clear();
                break;
            }
            case 30: case 31: {
                if (!s.has_current_point || a.size() < 4 || (a.size() % 4 != 0 && a.size() % 4 != 1)) return Result::Error;
                bool vertical = op == 30;
                const std::size_t groups = a.size() / 4;
                for (std::size_t g = 0; g < groups; ++g) {
                    const std::size_t k = 4 * g;
                    // A leftover operand takes the end tangent of the final curve off its axis:
                    // with 9 operands, a[8] goes to the second curve and the first gets 0.
                    const float last = (g + 1 == groups && a.size() % 4 == 1) ? a.back() : 0;
                    if (vertical) curve_rel(s, 0, a[k], a[k + 1], a[k + 2], a[k + 3], last);
                    else curve_rel(s, a[k], 0, a[k + 1], a[k + 2], last, a[k + 3]);
                    vertical = !vertical;
                }
                a.clear();
                break;
            }
            case 0x0C22: {  // hflex
                if (!s.has_current_point || a.size() != 7) return Result::Error;
                const float y0 = s.y;
                const float x1 = s.x + a[0], y1 = y0, x2 = x1 + a[1], y2 = y1 + a[2], x3 = x2 + a[3], y3 = y2;
                curve_abs(s, x1, y1, x2, y2, x3, y3);
                // The curve ends at the saved y0 itself, not at a sum of deltas, so rounding
                // cannot shift it off the starting height.
                const float x4 = x3 + a[4], y4 = y3, x5 = x4 + a[5], y5 = y0, x6 = x5 + a[6], y6 = y0;
                curve_abs(s, x4, y4, x5, y5, x6, y6);
                a.clear();
                break;
            }
            case 0x0C23:  // flex
                // The thirteenth operand, the flex depth, must be present but is not read: both
                // curves are drawn whatever its value.
                if (!s.has_current_point || a.size() != 13) return Result::Error;
                curve_rel(s, a[0], a[1], a[2], a[3], a[4], a[5]);
                curve_rel(s, a[6], a[7], a[8], a[9], a[10], a[11]);
                a.clear();
                break;
            case 0x0C24: {  // hflex1
                if (!s.has_current_point || a.size() != 9) return Result::Error;
                const float y0 = s.y;
                const float x1 = s.x + a[0], y1 = s.y + a[1], x2 = x1 + a[2], y2 = y1 + a[3], x3 = x2 + a[4], y3 = y2;
                curve_abs(s, x1, y1, x2, y2, x3, y3);
                const float x4 = x3 + a[5], y4 = y3, x5 = x4 + a[6], y5 = y4 + a[7], x6 = x5 + a[8], y6 = y0;
                curve_abs(s, x4, y4, x5, y5, x6, y6);
                a.clear();
                break;
            }
            case 0x0C25: {  // flex1
                if (!s.has_current_point || a.size() != 11) return Result::Error;
                // Saved before the first curve moves the pen, because the last point returns to
                // one of these coordinates.
                const float x0 = s.x, y0 = s.y;
                float dx = 0, dy = 0;
                for (int k = 0; k < 10; k += 2) {
                    dx += a[k];
                    dy += a[k + 1];
                }
                curve_rel(s, a[0], a[1], a[2], a[3], a[4], a[5]);
                const float x4 = s.x + a[6], y4 = s.y + a[7], x5 = x4 + a[8], y5 = y4 + a[9];
                float x6, y6;
                // The last operand belongs to the axis with the larger total over the first five
                // deltas. Totals of 50 and -10 make it an x offset and end the curve at y0; equal
                // totals make it a y offset.
                if (std::fabs(dx) > std::fabs(dy)) {
                    x6 = x5 + a[10];
                    y6 = y0;
                } else {
                    x6 = x0;
                    y6 = y5 + a[10];
                }
                curve_abs(s, x4, y4, x5, y5, x6, y6);
                a.clear();
                break;
            }
            case 10: case 29: {
                const Result r = call_subr(s, op == 10 ? s.local_subrs : s.global_subrs, depth, last_byte);
                // After Ended, the next operator sees whatever the subroutine left on the stack.
                if (r == Result::Error || r == Result::Finished) return r;
                break;
            }
            case 11:
                return s.is_cff2 ? Result::Error : Result::Ended;
            case 14: {
                if (s.is_cff2) return Result::Error;
                // endchar takes no operands, or four to request an accented glyph; either form may
                // have a width in front if none was taken before.
                if (a.size() == 0 || (a.size() == 1 && !s.width_taken)) {
                    if (!s.contour_closed) s.sink->close();
                    s.contour_closed = true;
                    a.clear();
                } else if (a.size() == 4 || (a.size() == 5 && !s.width_taken)) {
                    const std::size_t k = a.size() == 5 ? 1 : 0;  // a width here does not set width_taken
                    if (!s.contour_closed) s.sink->close();
                    s.contour_closed = true;
                    const Result r = seac(s, a[k], a[k + 1], a[k + 2], a[k + 3], depth);
                    if (r != Result::Finished) return Result::Error;
                } else {
                    return Result::Error;
                }
                return last_byte ? Result::Finished : Result::Error;
            }
            case 15: {
                // vsindex selects another set of region factors, at most once and before any
                // blend, so one glyph never mixes two sets.
                if (!s.is_cff2 || s.blend_seen || s.vsindex_seen || a.size() != 1 || s.store == nullptr) return Result::Error;
                if (!integral(a[0]) || a[0] < 0) return Result::Error;
                auto scalars = cff2_region_scalars(*s.store, std::size_t(a[0]));
                if (!scalars) return Result::Error;
                s.scalars = std::move(*scalars);
                s.vsindex_seen = true;
                a.clear();
                break;
            }
            case 16: {
                if (!s.is_cff2) return Result::Error;
                s.blend_seen = true;
                if (a.empty()) return Result::Error;
                const float nf = a.back();
                a.pop_back();
                if (!integral(nf) || nf < 0) return Result::Error;
                // The cap keeps the conversion in range. Dividing in the next check, rather than
                // multiplying, avoids overflow and proves that every default and delta is on the
                // stack.
                const std::size_t n = std::size_t(std::min<double>(nf, 1e9)), k = s.scalars.size();
                if (n > a.size() / (k + 1)) return Result::Error;
                // The stack holds n defaults, then k deltas for each. Deltas are popped from the
                // top, so the defaults stay in place and become the results. With n = 2, factors
                // 0.5 and 1 and operands 10, 20, 1, 2, 3, 4, the second value becomes 20 + 4 + 1.5
                // = 25.5 and the first 10 + 2 + 0.5 = 12.5.
                const std::size_t base = a.size() - n * (k + 1);
                for (std::size_t v = n; v-- > 0;) {
                    for (std::size_t r = k; r-- > 0;) {
                        const float d = a.back();
                        a.pop_back();
                        a[base + v] = a[base + v] + d * s.scalars[r];
                    }
                }
                break;
            }
            default:
                return Result::Error;
        }
    }
    return Result::Ended;
}

// A glyph that drew nothing gives no bounds either, so to the caller a blank glyph looks the same
// as a failed one.
std::optional<GlyphBounds> finish(const State& s, Result r, bool cff2) {
    if (r == Result::Error || (!cff2 && r != Result::Finished)) return std::nullopt;
    const GlyphBounds& b = s.bounds;
    if (!b.present) return std::nullopt;
    for (float v : {b.min_x, b.min_y, b.max_x, b.max_y}) {
        // NaN would pass both range comparisons, so finiteness is tested separately.
        if (!std::isfinite(v) || v < -32768.0f || v > 32767.0f) return std::nullopt;
    }
    return b;
}

}  // namespace

void GlyphBounds::add(float x, float y) {
    // The first point sets every bound; later points widen them, and a NaN (whose comparisons are all false)
    // never replaces one.
    if (!present) {
        present = true;
        min_x = max_x = x;
        min_y = max_y = y;
        return;
    }
    if (x < min_x) min_x = x;
    if (x > max_x) max_x = x;
    if (y < min_y) min_y = y;
    if (y > max_y) max_y = y;
}

std::optional<GlyphBounds> cff_glyph_path(const CffTable& table, std::uint16_t glyph, PathSink& sink) {
    if (glyph >= table.charstrings.size()) return std::nullopt;
    State s;
    s.table = table.table;
    s.stack.reserve(kMaxCffStack);
    s.global_subrs = &table.global_subrs;
    s.local_subrs = glyph_local_subrs(table.fd_local_subrs, table.fd_select, glyph);
    s.font = &table;
    s.sink = &sink;
    const ByteRange r = table.charstrings[glyph];
    const Result result = run(table.table.bytes.subspan(r.first, r.second - r.first), s, 0);
    return finish(s, result, false);
}

std::optional<GlyphBounds> cff2_glyph_path(const Cff2Table& table, std::uint16_t glyph, PathSink& sink) {
    if (glyph >= table.charstrings.size()) return std::nullopt;
    State s;
    s.table = table.table;
    s.is_cff2 = true;
    s.width_taken = true;
    // Only a starting capacity; run enforces the larger CFF2 limit.
    s.stack.reserve(64);
    // Set 0 is loaded up front so that blend works in a glyph that never uses vsindex.
    auto scalars = cff2_region_scalars(table.variation_store, 0);
    if (!scalars) return std::nullopt;
    s.scalars = std::move(*scalars);
    s.store = &table.variation_store;
    s.global_subrs = &table.global_subrs;
    s.local_subrs = glyph_local_subrs(table.fd_local_subrs, table.fd_select, glyph);
    s.sink = &sink;
    const ByteRange r = table.charstrings[glyph];
    const Result result = run(table.table.bytes.subspan(r.first, r.second - r.first), s, 0);
    return finish(s, result, true);
}

}  // namespace quirewell::sfnt_cff
