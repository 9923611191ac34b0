/*
 * Builds a flat vector of elements from XML text in one forward pass, then answers attribute and
 * namespace questions about the result. The main loop looks at the characters at the read position
 * and hands over to one reader per construct. A reader either moves the position past its
 * construct or returns an error, which ends the parse. A stack of open element indices decides
 * where text and children are attached, and which start tag an end tag must match. The lookup
 * functions at the end need only the finished document and follow its indices and parent links.
 */
#include "xml/xml_parser.h"

#include <algorithm>
#include <unordered_set>

#include "core/text.h"
#include "core/utf8.h"
#include "unicode_data/unicode_data.h"
#include "xml/limits.h"
#include "xml/xml_name_data.h"

namespace quirewell::xml {

namespace {

using ParseResult = core::Result<XmlDocument, XmlError>;

bool is_xml_whitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Needs ranges sorted by first and not overlapping. The search finds the first range that starts
// after cp, so only the one before it can hold cp. With 10-20 and 30-40, cp 25 lands on the second
// range and fails 25 <= 20; cp 5 lands on the first, and the it != ranges test stops a read before
// the table.
bool in_ranges(const CodePointRange* ranges, std::size_t count, std::uint32_t cp) {
    const CodePointRange* end = ranges + count;
    const CodePointRange* it =
        std::upper_bound(ranges, end, cp, [](std::uint32_t value, const CodePointRange& r) { return value < r.first; });
    return it != ranges && cp <= (it - 1)->last;
}

bool is_alphabetic(std::uint32_t cp) { return unicode_data::is_alphabetic(cp); }

bool is_number(std::uint32_t cp) {
    if (cp < 0x80) return cp >= '0' && cp <= '9';
    return in_ranges(kNumberRanges, kNumberRangesCount, cp);
}

// Decodes one UTF-8 character at text[pos]; an invalid sequence gives U+FFFD with length 1 (never a name
// character), so malformed bytes can only end a name.
std::uint32_t decode_utf8(std::string_view text, std::size_t pos, std::size_t& length) {
    const core::DecodedChar d = core::decode_utf8_at(text, pos);
    length = d.length;
    return d.code_point;
}

// A numeric character reference body (after "#" or "#x"): value or nothing when empty, malformed, over 32
// bits or not a Unicode scalar value.
std::optional<std::uint32_t> parse_reference_number(std::string_view digits, int base) {
    // One leading plus is accepted, so "&#+65;" gives "A"; a plus with nothing after it is caught
    // by the empty test that follows.
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        // Checked after every digit, so value is below 2^32 before each multiplication and the
        // 64-bit sum cannot wrap. A very long run of digits therefore fails here instead of coming
        // round to a valid number.
        if (value > UINT32_MAX) return std::nullopt;
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Has no upper bound of its own; the callers pass values that parse_reference_number has already
// capped at 0x10FFFF. Control characters other than tab, line feed and carriage return are
// refused, so "&#0;" is an error.
bool is_allowed_xml_char(std::uint32_t cp) {
    if (cp == 0x9 || cp == 0xA || cp == 0xD) return true;
    return cp >= 0x20 && !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0xFFFE && cp != 0xFFFF;
}

// Character and entity references of a text run or attribute value that starts at `base` in the input.
core::Result<std::string, XmlError> decode_xml_references(std::string_view text, std::size_t base) {
    using R = core::Result<std::string, XmlError>;
    if (text.find('&') == std::string_view::npos) return R(std::string(text));
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    // Each turn copies the plain text before an ampersand, then its replacement. For "a&lt;b", amp
    // is 1, semi is 4, the output becomes "a<" and pos moves to 5. Replacements are not scanned
    // again, so "&amp;lt;" gives the text "&lt;".
    while (true) {
        std::size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(text.substr(pos));
            return R(std::move(out));
        }
        out.append(text.substr(pos, amp - pos));
        std::size_t semi = text.find(';', amp + 1);
        if (semi == std::string_view::npos) return R(XmlError{"unterminated entity reference", base + amp});
        std::string_view name = text.substr(amp + 1, semi - amp - 1);
        if (name == "lt") {
            out.push_back('<');
        } else if (name == "gt") {
            out.push_back('>');
        } else if (name == "amp") {
            out.push_back('&');
        } else if (name == "apos") {
            out.push_back('\'');
        } else if (name == "quot") {
            // Only a lowercase x marks hexadecimal. "&#X41;" goes to the decimal branch and fails
            // on the X, while "&#x;" enters here and fails because no digits are left.
            out.push_back('"');
        } else if (name.size() >= 2 && name[0] == '#' && name[1] == 'x') {
            auto cp = parse_reference_number(name.substr(2), 16);
            if (!cp) return R(XmlError{"invalid hexadecimal character reference", base + amp});
            if (!is_allowed_xml_char(*cp)) {
                return R(XmlError{"character reference resolves to a forbidden XML character", base + amp});
            }
            core::append_utf8(out, *cp);
        } else if (!name.empty() && name[0] == '#') {
            auto cp = parse_reference_number(name.substr(1), 10);
            if (!cp) return R(XmlError{"invalid decimal character reference", base + amp});
            if (!is_allowed_xml_char(*cp)) {
                return R(XmlError{"character reference resolves to a forbidden XML character", base + amp});
            }
            core::append_utf8(out, *cp);
        } else {
            return R(XmlError{"unknown entity reference", base + amp});
        }
        pos = semi + 1;
    }
}

class XmlParser {
public:
    // Keeps a view, so the input must outlive the parser. The document holds its own copies of
    // names, values and text, and does not depend on the input after run() returns.
    explicit XmlParser(std::string_view text) : text_(text) {}

    ParseResult run() {
        const std::size_t n = text_.size();
        // The byte order mark is stepped over rather than cut off, so error offsets still count
        // from the first byte of the input.
        if (n > 2 && text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        while (true) {
            if (pos_ >= n) {
                if (!open_.empty()) return fail("unclosed element", n);
                if (!root_seen_) return fail("document has no root element", n);
                return ParseResult(std::move(document_));
            }
            // The run read here has at least one byte, because the current one is not "<", so the
            // loop moves forward on every pass.
            if (text_[pos_] != '<') {
                if (auto error = read_text()) return ParseResult(*error);
                continue;
            }
            std::string_view rest = text_.substr(pos_);
            std::optional<XmlError> error;
            // The longer "<!" forms must be tested before the bare "<!" branch, which refuses
            // whatever is left. Matching is case-sensitive, so "<!doctype" counts as unsupported.
            if (rest.size() >= 4 && rest.substr(0, 4) == "<!--") {
                error = read_comment();
            } else if (rest.size() >= 9 && rest.substr(0, 9) == "<![CDATA[") {
                error = read_cdata();
            } else if (rest.substr(0, 2) == "<?") {
                // Instructions, the XML declaration included, are skipped unread. The search
                // starts after "<?", so the question mark in "<?>" cannot serve as both opening
                // and end.
                std::size_t end = text_.find("?>", pos_ + 2);
                if (end == std::string_view::npos) return fail("unterminated processing instruction", pos_ + 2);
                pos_ = end + 2;
            } else if (rest.size() >= 9 && rest.substr(0, 9) == "<!DOCTYPE") {
                error = read_doctype();
            } else if (rest.substr(0, 2) == "</") {
                error = read_end_tag();
            } else if (rest.substr(0, 2) == "<!") {
                return fail("unsupported declaration", pos_);
            } else {
                error = read_start_tag();
            }
            if (error) return ParseResult(*error);
        }
    }

private:
    static ParseResult fail(std::string_view message, std::size_t offset) {
        return ParseResult(XmlError{message, offset});
    }

    // Needs an open element; both callers check that first. The copy into text must come before
    // the move into content. Presence is tested, not length, so an empty first CDATA section fixes
    // text as "". For "<a>x<b/>y</a>", text is "x" and content holds "x", the child, then "y".
    void append_text(std::string text) {
        XmlElement& element = document_.elements[open_.back()];
        if (!element.text) element.text = text;
        element.content.emplace_back(XmlText{std::move(text)});
    }

    void skip_whitespace() {
        while (pos_ < text_.size() && is_xml_whitespace(text_[pos_])) ++pos_;
    }

    std::optional<XmlError> read_text() {
        std::size_t end = text_.find('<', pos_);
        if (end == std::string_view::npos) end = text_.size();
        std::string_view run = text_.substr(pos_, end - pos_);
        // Tested on the raw run, before references are decoded, so "]]&gt;" is accepted and
        // becomes "]]>" in the text.
        if (run.find("]]>") != std::string_view::npos) {
            return XmlError{"']]>' is only valid as a CDATA terminator", end};
        }
        if (open_.empty()) {
            // References are not decoded out here: "&#32;" between top-level constructs is an
            // error, though it stands for a space.
            if (!is_unicode_whitespace_only(run)) return XmlError{"text is not allowed outside the root element", end};
        } else {
            auto decoded = decode_xml_references(run, pos_);
            if (!decoded.ok()) return decoded.error();
            append_text(std::move(decoded).value());
        }
        pos_ = end;
        return std::nullopt;
    }

    static bool is_unicode_whitespace_only(std::string_view run) {
        std::size_t i = 0;
        while (i < run.size()) {
            std::size_t length;
            std::uint32_t cp = decode_utf8(run, i, length);
            if (!core::is_unicode_white_space(cp)) return false;
            i += length;
        }
        return true;
    }

    // Adds nothing to the document but still splits text: "<a>x<!--c-->y</a>" gives two text
    // items, and the element's text is just "x". The search starts after the opening, so "<!-->"
    // does not close itself.
    std::optional<XmlError> read_comment() {
        const std::size_t body = pos_ + 4;
        std::size_t end = text_.find("-->", body);
        if (end == std::string_view::npos) return XmlError{"unterminated comment", body};
        if (text_.substr(body, end - body).find("--") != std::string_view::npos) {
            return XmlError{"'--' is not valid inside an XML comment", body};
        }
        pos_ = end + 3;
        return std::nullopt;
    }

    // The body is stored as written, without decoding references, and an empty section still adds
    // a text item.
    std::optional<XmlError> read_cdata() {
        if (open_.empty()) return XmlError{"CDATA is not allowed outside the root element", pos_};
        const std::size_t body = pos_ + 9;
        std::size_t end = text_.find("]]>", body);
        if (end == std::string_view::npos) return XmlError{"unterminated CDATA section", body};
        append_text(std::string(text_.substr(body, end - body)));
        pos_ = end + 3;
        return std::nullopt;
    }

    // Finds the closing ">" without interpreting the declarations, so entities declared here
    // remain unknown to decode_xml_references. In <!DOCTYPE a [<!ENTITY b "]>">]> the quoted "]>"
    // is ignored, the next ">" is at depth 1, and the last one ends the scan.
    std::optional<XmlError> read_doctype() {
        if (root_seen_) return XmlError{"DOCTYPE must precede the root element", pos_};
        std::size_t i = pos_ + 9;
        char quote = 0;
        std::size_t depth = 0;
        for (; i < text_.size(); ++i) {
            char c = text_[i];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                // A stray "]" leaves depth at zero; the unsigned count would otherwise wrap and no
                // later ">" could end the scan.
                if (depth > 0) --depth;
            } else if (c == '>' && depth == 0) {
                pos_ = i + 1;
                return std::nullopt;
            }
        }
        return XmlError{"unterminated DOCTYPE", text_.size()};
    }

    // Reads one XML name at pos_ and moves past it.
    core::Result<std::string_view, XmlError> parse_xml_name() {
        using R = core::Result<std::string_view, XmlError>;
        const std::size_t start = pos_;
        if (pos_ >= text_.size()) return R(XmlError{"expected XML name", pos_});
        std::size_t length;
        std::uint32_t cp = decode_utf8(text_, pos_, length);
        // Digits, "-" and "." may continue a name but not start one. A colon is an ordinary name
        // character, so prefix and local part stay together.
        if (!(cp == ':' || cp == '_' || is_alphabetic(cp))) return R(XmlError{"invalid first character in XML name", pos_});
        pos_ += length;
        while (pos_ < text_.size()) {
            cp = decode_utf8(text_, pos_, length);
            if (!(cp == ':' || cp == '_' || cp == '-' || cp == '.' || is_alphabetic(cp) || is_number(cp))) break;
            pos_ += length;
        }
        // The result is a view into the input; callers copy it before storing it in an element.
        return R(text_.substr(start, pos_ - start));
    }

    std::optional<XmlError> read_end_tag() {
        pos_ += 2;
        auto name = parse_xml_name();
        if (!name.ok()) return name.error();
        skip_whitespace();
        if (pos_ >= text_.size() || text_[pos_] != '>') return XmlError{"expected '>' after end tag", pos_};
        ++pos_;
        if (open_.empty()) return XmlError{"end tag has no matching start tag", pos_};
        const std::uint32_t index = open_.back();
        // The closing bracket is consumed and the element popped before the names are compared, so
        // a mismatch is reported at the offset just after the tag. The early pop does no harm
        // because the error ends the parse.
        open_.pop_back();
        if (document_.elements[index].name != name.value()) return XmlError{"end tag does not match start tag", pos_};
        return std::nullopt;
    }

    std::optional<XmlError> read_start_tag() {
        pos_ += 1;
        auto name = parse_xml_name();
        if (!name.ok()) return name.error();
        // An empty stack after a root was seen means the root is closed, so "<a/><b/>" fails at b.
        if (open_.empty() && root_seen_) return XmlError{"document has more than one root element", pos_};
        XmlElement element;
        element.name = std::string(name.value());
        // Names are views into the input; a set keeps the duplicate test linear in the attribute count.
        std::unordered_set<std::string_view> seen;
        bool empty_element = false;
        while (true) {
            const std::size_t before = pos_;
            skip_whitespace();
            // Whitespace is required only before another attribute. After x="1" a ">" or "/>" may
            // follow directly, but y="2" may not.
            const bool separated = pos_ > before;
            if (text_.substr(pos_, 2) == "/>") {
                pos_ += 2;
                empty_element = true;
                break;
            }
            if (pos_ < text_.size() && text_[pos_] == '>') {
                ++pos_;
                break;
            }
            if (!separated) return XmlError{"attributes must be separated by whitespace", pos_};
            auto attribute = parse_xml_name();
            if (!attribute.ok()) return attribute.error();
            if (!seen.insert(attribute.value()).second) return XmlError{"duplicate attribute", pos_};
            skip_whitespace();
            if (pos_ >= text_.size() || text_[pos_] != '=') return XmlError{"expected '=' after attribute name", pos_};
            ++pos_;
            skip_whitespace();
            if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) {
                return XmlError{"attribute value must be quoted", pos_};
            }
            const char quote = text_[pos_];
            const std::size_t value_start = pos_ + 1;
            std::size_t close = text_.find(quote, value_start);
            std::size_t lt = text_.find('<', value_start);
            // The nearer character decides. With a "<" before the closing quote, or no closing
            // quote at all, the error points at the "<"; only when neither is found is the value
            // reported as unterminated. The other quote character may appear inside.
            if (lt != std::string_view::npos && (close == std::string_view::npos || lt < close)) {
                return XmlError{"'<' is not valid in an attribute value", lt};
            }
            if (close == std::string_view::npos) return XmlError{"unterminated attribute value", text_.size()};
            // Decoding comes after the raw "<" test, so "&lt;" can put that character into a
            // value. Passing value_start makes error offsets relative to the whole input.
            auto value = decode_xml_references(text_.substr(value_start, close - value_start), value_start);
            if (!value.ok()) return value.error();
            element.attributes.emplace_back(std::string(attribute.value()), std::move(value).value());
            pos_ = close + 1;
        }
        if (document_.elements.size() >= kMaxXmlElements) return XmlError{"too many elements", pos_};
        const auto index = static_cast<std::uint32_t>(document_.elements.size());
        if (open_.empty()) {
            root_seen_ = true;
            document_.root = index;
        } else {
            // The parent is reached by index because the push_back below may move the vector's
            // storage. For "<a><b/><c/></a>", a is 0, b is 1 and c is 2; a gets children 1 and 2,
            // and both get parent 0.
            const std::uint32_t parent = open_.back();
            element.parent = parent;
            document_.elements[parent].children.push_back(index);
            document_.elements[parent].content.emplace_back(XmlChild{index});
        }
        document_.elements.push_back(std::move(element));
        // A self-closed element never enters the stack, since no end tag will come to pop it.
        if (!empty_element) open_.push_back(index);
        return std::nullopt;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    XmlDocument document_;
    // Indices of elements whose end tag has not been read, outermost first; the last one receives
    // text and children.
    std::vector<std::uint32_t> open_;
    // Stays true after the root closes, which is how a late DOCTYPE or a second root is noticed.
    bool root_seen_ = false;
};

}  // namespace

ParseResult parse_xml(std::string_view text) { return XmlParser(text).run(); }

// Two passes let an exact name win over an earlier prefixed one: with xlink:href="a" before
// href="b", asking for "href" gives "b". The returned view points into the document and lasts only
// as long as that attribute does.
std::optional<std::string_view> xml_element_attribute(const XmlDocument& document, std::uint32_t element,
                                                      std::string_view name) {
    QW_CHECK(element < document.elements.size());
    const auto& attributes = document.elements[element].attributes;
    for (const auto& [key, value] : attributes) {
        if (key == name) return std::string_view(value);
    }
    if (name.find(':') != std::string_view::npos) return std::nullopt;
    for (const auto& [key, value] : attributes) {
        // The local part is what follows the last colon ("a:b:href" is an href).
        std::size_t colon = key.rfind(':');
        if (colon != std::string::npos && std::string_view(key).substr(colon + 1) == name) return std::string_view(value);
    }
    return std::nullopt;
}

bool xml_name_in_namespace(const XmlDocument& document, std::uint32_t element, std::string_view qualified_name,
                           std::string_view namespace_uri, std::string_view local_name) {
    // Splits at the first colon, unlike the attribute lookup above, which uses the last: "a:b:c"
    // has prefix "a" and local name "b:c".
    std::size_t colon = qualified_name.find(':');
    if (colon == std::string_view::npos) return false;
    if (qualified_name.substr(colon + 1) != local_name) return false;
    std::string declaration = "xmlns:" + std::string(qualified_name.substr(0, colon));
    std::optional<std::uint32_t> current = element;
    while (current) {
        QW_CHECK(*current < document.elements.size());
        for (const auto& [key, value] : document.elements[*current].attributes) {
            // The nearest declaration settles the answer even when its URI differs, because it
            // hides those further out. If the root binds x to "u1" and this element binds it to
            // "u2", asking about "u1" gives false.
            if (key == declaration) return value == namespace_uri;
        }
        // A parent is stored before its children, so indices fall on each step and the walk ends
        // at the root, which has no parent.
        current = document.elements[*current].parent;
    }
    return false;
}

}  // namespace quirewell::xml
