#include "style/presentational_hints.h"

#include <optional>
#include <string_view>

#include "style/color.h"

namespace quirewell::style {

namespace {

// Ancestors a table climbs to find the alignment it inherits from a center element or an align attribute.
constexpr std::size_t kMaxAlignAncestors = 64;
// Families read from one face attribute.
constexpr std::size_t kMaxFaceFamilies = 16;

bool hint_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view hint_trim(std::string_view v) {
    while (!v.empty() && hint_space(v.front())) v.remove_prefix(1);
    while (!v.empty() && hint_space(v.back())) v.remove_suffix(1);
    return v;
}

char hint_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool hint_equals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (hint_lower(a[i]) != hint_lower(b[i])) return false;
    return true;
}

bool hint_digit(char c) { return c >= '0' && c <= '9'; }
bool hint_hex(char c) { return hint_digit(c) || (hint_lower(c) >= 'a' && hint_lower(c) <= 'f'); }
bool hint_letter(char c) { return hint_lower(c) >= 'a' && hint_lower(c) <= 'z'; }

std::optional<std::string_view> hint_attribute(const ElementMatchInfo& e, std::string_view name) {
    const std::string_view* v = e.attribute(name);
    if (v == nullptr) return std::nullopt;
    return *v;
}

// A dimension as HTML reads one: digits with an optional fraction, then an optional "%"; whatever follows is
// ignored ("600", "33%", "12.5px" give 600px, 33%, 12.5px). None when no digit leads, when it has more digits
// than any page needs, or when `non_zero` and it is 0.
std::optional<std::string> hint_dimension(std::string_view value, bool non_zero) {
    value = hint_trim(value);
    std::size_t i = 0;
    while (i < value.size() && hint_digit(value[i])) ++i;
    if (i == 0 || i > 9) return std::nullopt;
    std::size_t end = i;
    if (end < value.size() && value[end] == '.') {
        std::size_t k = end + 1;
        while (k < value.size() && k - end <= 4 && hint_digit(value[k])) ++k;
        if (k > end + 1) end = k;
    }
    std::string out(value.substr(0, end));
    if (non_zero && out.find_first_not_of("0.") == std::string::npos) return std::nullopt;
    out += end < value.size() && value[end] == '%' ? "%" : "px";
    return out;
}

// A colour attribute: "#rgb" or "#rrggbb" (the "#" may be left out, as mail often writes it) or a colour name.
std::optional<std::string> hint_colour(std::string_view value) {
    value = hint_trim(value);
    if (value.empty() || value.size() > 32 || hint_equals(value, "transparent")) return std::nullopt;
    const bool hash = value.front() == '#';
    const std::string_view digits = hash ? value.substr(1) : value;
    bool hex = digits.size() == 3 || digits.size() == 6;
    for (char c : digits) hex = hex && hint_hex(c);
    if (hex) return "#" + std::string(digits);
    if (hash) return std::nullopt;
    for (char c : value)
        if (!hint_letter(c)) return std::nullopt;
    if (!parse_css_color(value)) return std::nullopt;
    return std::string(value);
}

// A CSS string of `text`: quotes and backslashes escaped, control characters left out.
std::string hint_css_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
            out += c;
        }
    }
    out += '"';
    return out;
}

// The font-family list of a face attribute: each name a string, generic families as keywords.
std::optional<std::string> hint_families(std::string_view value) {
    std::string out;
    std::size_t count = 0;
    while (!value.empty() && count < kMaxFaceFamilies) {
        const std::size_t comma = value.find(',');
        const std::string_view name = hint_trim(value.substr(0, comma));
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        if (name.empty()) continue;
        if (!out.empty()) out += ", ";
        static constexpr std::string_view kGeneric[] = {"serif", "sans-serif", "monospace", "cursive", "fantasy",
                                                         "system-ui"};
        bool generic = false;
        for (std::string_view g : kGeneric) generic = generic || hint_equals(name, g);
        out += generic ? std::string(name) : hint_css_string(name);
        ++count;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// The font-size keyword of a font element's size: 1 to 7, or a step up or down from 3.
std::optional<std::string_view> hint_font_size(std::string_view value) {
    value = hint_trim(value);
    int sign = 0;
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
        sign = value.front() == '+' ? 1 : -1;
        value.remove_prefix(1);
    }
    if (value.empty() || !hint_digit(value.front())) return std::nullopt;
    int n = 0;
    for (std::size_t i = 0; i < value.size() && i < 3 && hint_digit(value[i]); ++i) n = n * 10 + (value[i] - '0');
    if (sign != 0) n = 3 + sign * n;
    if (n < 1) n = 1;
    if (n > 7) n = 7;
    static constexpr std::string_view kSizes[] = {"x-small", "small", "medium", "large", "x-large", "xx-large",
                                                  "xxx-large"};
    return kSizes[n - 1];
}

// The text-align of an align attribute on a block or a table part.
std::optional<std::string_view> hint_text_align(std::string_view value) {
    value = hint_trim(value);
    if (hint_equals(value, "left")) return "left";
    if (hint_equals(value, "right")) return "right";
    if (hint_equals(value, "center") || hint_equals(value, "middle")) return "center";
    if (hint_equals(value, "justify")) return "justify";
    return std::nullopt;
}

// The list-style-type of a list's or item's type attribute: the numbering letters match in their case ("a" and
// "A" differ), the bullet names in any case; an ordered list takes only numberings, an unordered one only bullets.
std::optional<std::string_view> hint_list_type(std::string_view value, bool numbering, bool bullets) {
    value = hint_trim(value);
    if (numbering) {
        if (value == "1") return "decimal";
        if (value == "a") return "lower-alpha";
        if (value == "A") return "upper-alpha";
        if (value == "i") return "lower-roman";
        if (value == "I") return "upper-roman";
    }
    if (bullets)
        for (std::string_view v : {"disc", "circle", "square", "none"})
            if (hint_equals(value, v)) return v;
    return std::nullopt;
}

std::optional<std::string_view> hint_vertical_align(std::string_view value) {
    value = hint_trim(value);
    for (std::string_view v : {"top", "middle", "bottom", "baseline"})
        if (hint_equals(value, v)) return v;
    return std::nullopt;
}

bool hint_is_tag(const ElementMatchInfo& e, std::initializer_list<std::string_view> tags) {
    for (std::string_view t : tags)
        if (e.tag == t) return true;
    return false;
}

bool hint_table_part(const ElementMatchInfo& e) { return hint_is_tag(e, {"tr", "tbody", "thead", "tfoot"}); }
bool hint_is_cell(const ElementMatchInfo& e) { return hint_is_tag(e, {"td", "th"}); }
bool hint_aligned_block(const ElementMatchInfo& e) {
    return hint_is_tag(e, {"div", "p", "h1", "h2", "h3", "h4", "h5", "h6", "caption"});
}

// The alignment a table takes from the nearest center element or align attribute around it ("left", "right",
// "center"), as browsers align a table inside one; a table between them ends the search (its own text starts
// at its start side again).
std::optional<std::string_view> hint_inherited_alignment(const ElementMatchInfo& table) {
    const ElementMatchInfo* p = table.parent;
    for (std::size_t n = 0; p != nullptr && n < kMaxAlignAncestors; p = p->parent, ++n) {
        if (p->tag == "center") return "center";
        if (p->tag == "table") return std::nullopt;
        if (hint_is_cell(*p) || hint_table_part(*p) || hint_aligned_block(*p))
            if (const auto align = hint_attribute(*p, "align")) {
                const auto a = hint_text_align(*align);
                return a && *a != "justify" ? a : std::nullopt;
            }
    }
    return std::nullopt;
}

class HintWriter {
public:
    void add(std::string_view property, std::string_view value) {
        out_.append(property);
        out_ += ": ";
        out_.append(value);
        out_ += "; ";
    }
    void colour(std::string_view property, std::optional<std::string_view> value) {
        if (!value) return;
        if (const auto c = hint_colour(*value)) add(property, *c);
    }
    void length(std::string_view property, std::optional<std::string_view> value, bool non_zero) {
        if (!value) return;
        if (const auto d = hint_dimension(*value, non_zero)) add(property, *d);
    }
    void image(std::optional<std::string_view> value) {
        if (!value) return;
        const std::string_view url = hint_trim(*value);
        if (!url.empty()) add("background-image", "url(" + hint_css_string(url) + ")");
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

}  // namespace

std::string presentational_hint_text(const ElementMatchInfo& e) {
    // The option a drop-down select with no selected option prints; the user-agent sheet hides the others.
    if (e.shown_option) return "display: block; ";
    if (e.attributes.empty() && e.tag != "table") return {};
    HintWriter w;
    auto attr = [&](std::string_view name) { return hint_attribute(e, name); };
    const bool cell = hint_is_cell(e);
    const bool table = e.tag == "table";
    if (e.tag == "body") {
        w.colour("background-color", attr("bgcolor"));
        w.colour("color", attr("text"));
        w.image(attr("background"));
    } else if (table) {
        w.colour("background-color", attr("bgcolor"));
        w.image(attr("background"));
        w.length("width", attr("width"), true);
        w.length("height", attr("height"), false);
        const auto own = attr("align");
        const auto align = own ? hint_text_align(*own) : std::nullopt;
        if (align == "left" || align == "right") {
            w.add("float", *align);
        } else if (align == "center") {
            w.add("margin-left", "auto");
            w.add("margin-right", "auto");
        }
        if (const auto around = hint_inherited_alignment(e)) {
            if (!own && *around == "center") {
                w.add("margin-left", "auto");
                w.add("margin-right", "auto");
            } else if (!own && *around == "right") {
                w.add("margin-left", "auto");
            }
            w.add("text-align", "start");
        }
    } else if (cell || hint_table_part(e)) {
        w.colour("background-color", attr("bgcolor"));
        w.image(attr("background"));
        if (const auto a = attr("align"))
            if (const auto t = hint_text_align(*a)) w.add("text-align", *t);
        if (const auto v = attr("valign"))
            if (const auto t = hint_vertical_align(*v)) w.add("vertical-align", *t);
        if (cell) {
            w.length("width", attr("width"), true);
            w.length("height", attr("height"), true);
            if (attr("nowrap")) w.add("white-space", "nowrap");
        } else if (e.tag == "tr") {
            w.length("height", attr("height"), true);
        }
    } else if (hint_is_tag(e, {"col", "colgroup"})) {
        w.length("width", attr("width"), true);
    } else if (hint_aligned_block(e)) {
        if (const auto a = attr("align"))
            if (const auto t = hint_text_align(*a)) w.add("text-align", *t);
    } else if (e.tag == "ol" || e.tag == "ul" || e.tag == "li") {
        if (const auto t = attr("type"))
            if (const auto v = hint_list_type(*t, e.tag != "ul", e.tag != "ol")) w.add("list-style-type", *v);
    } else if (e.tag == "font") {
        w.colour("color", attr("color"));
        if (const auto face = attr("face"))
            if (const auto families = hint_families(*face)) w.add("font-family", *families);
        if (const auto size = attr("size"))
            if (const auto s = hint_font_size(*size)) w.add("font-size", *s);
    } else if (e.tag == "img") {
        // The picture's size, which the style sheet overrides (`max-width: 100%; height: auto` keeps its ratio).
        w.length("width", attr("width"), false);
        w.length("height", attr("height"), false);
        if (const auto a = attr("align")) {
            const std::string_view v = hint_trim(*a);
            if (hint_equals(v, "left") || hint_equals(v, "right"))
                w.add("float", hint_equals(v, "left") ? "left" : "right");
            else if (const auto t = hint_vertical_align(v))
                w.add("vertical-align", *t);
        }
        if (const auto h = attr("hspace"))
            if (const auto d = hint_dimension(*h, false)) {
                w.add("margin-left", *d);
                w.add("margin-right", *d);
            }
        if (const auto v = attr("vspace"))
            if (const auto d = hint_dimension(*v, false)) {
                w.add("margin-top", *d);
                w.add("margin-bottom", *d);
            }
        if (const auto b = attr("border"))
            if (const auto d = hint_dimension(*b, true)) {
                w.add("border-width", *d);
                w.add("border-style", "solid");
            }
    }
    return w.take();
}

std::optional<std::string> presentational_dimension(std::string_view value, bool non_zero) {
    return hint_dimension(value, non_zero);
}

}  // namespace quirewell::style
