/*
 * Expands brace placeholders in two passes. The first substitutes the page numbers into a copy of
 * the text; the second scans that copy once from left to right, hands the content of each brace
 * pair to a lookup in PageData, and appends either the value found or the original characters to a
 * separate output. The lookup splits a candidate into key and name, picks the page's map or the
 * totals, and yields nothing unless the stored value has the kind the key asks for.
 */
#include "page_data/placeholders.h"

#include <optional>
#include <utility>

namespace quirewell::page_data {

namespace {

// `from` must not be empty: an empty match would leave `pos` where it is and the loop would not
// end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, pos)) {
        out.append(text, pos, at - pos);
        out += to;
        pos = at + from.size();
    }
    // With a non-empty `from`, a match moves `pos` past 0, so 0 here means nothing was found and
    // `text` stays untouched.
    if (pos == 0) return;
    out.append(text, pos, std::string::npos);
    text = std::move(out);
}

// Unicode white space at either end of a placeholder part (ASCII blanks and the usual wide ones in UTF-8).
std::string_view trim(std::string_view s) {
    auto space_at_start = [](std::string_view v) -> std::size_t {
        if (v.empty()) return 0;
        const unsigned char c = static_cast<unsigned char>(v[0]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
        if (v.starts_with("\xC2\x85") || v.starts_with("\xC2\xA0")) return 2;
        // Dashes and quotation marks share these two leading bytes, so the third byte decides.
        if (v.starts_with("\xE2\x80") && v.size() >= 3) {
            const unsigned char d = static_cast<unsigned char>(v[2]);
            if (d <= 0x8A || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
        }
        if (v.starts_with("\xE2\x81\x9F") || v.starts_with("\xE3\x80\x80") || v.starts_with("\xE1\x9A\x80")) return 3;
        return 0;
    };
    auto space_at_end = [](std::string_view v) -> std::size_t {
        // Trying the shortest tail first cannot cut a character in half, because a UTF-8
        // continuation byte never equals an ASCII blank.
        for (std::size_t n : {std::size_t(1), std::size_t(2), std::size_t(3)}) {
            if (v.size() < n) break;
            const std::string_view tail = v.substr(v.size() - n);
            std::size_t len = 0;
            const unsigned char c = static_cast<unsigned char>(tail[0]);
            if (n == 1 && (c == ' ' || (c >= 0x09 && c <= 0x0D))) len = 1;
            if (n == 2 && (tail == "\xC2\x85" || tail == "\xC2\xA0")) len = 2;
            if (n == 3 && tail.starts_with("\xE2\x80")) {
                const unsigned char d = static_cast<unsigned char>(tail[2]);
                if (d <= 0x8A || d == 0xA8 || d == 0xA9 || d == 0xAF) len = 3;
            }
            if (n == 3 && (tail == "\xE2\x81\x9F" || tail == "\xE3\x80\x80" || tail == "\xE1\x9A\x80")) len = 3;
            if (len != 0) return len;
        }
        return 0;
    };
    // One character goes per round, so mixed runs of blanks are removed too; a part made only of
    // blanks ends up empty.
    for (std::size_t n = space_at_start(s); n != 0; n = space_at_start(s)) s.remove_prefix(n);
    for (std::size_t n = space_at_end(s); n != 0; n = space_at_end(s)) s.remove_suffix(n);
    return s;
}

// An empty list gives an empty string, which still counts as a value, so the placeholder
// disappears instead of staying as written.
std::string join(const std::vector<std::string>& texts) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i != 0) out += ',';
        out += texts[i];
    }
    return out;
}

// The value of a page-data placeholder, when its key, name and value fit.
std::optional<std::string> page_data_value(std::string_view candidate, std::uint32_t page, const PageData& data) {
    // The first colon splits, so a name may hold colons itself: "sum: a:b" has the key "sum" and
    // the name "a:b".
    const std::size_t colon = candidate.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view key = trim(candidate.substr(0, colon));
    const std::string name(trim(candidate.substr(colon + 1)));
    if (name.empty()) return std::nullopt;
    // The prefix only chooses the map. A key such as "totals" gets this far but matches none of
    // the comparisons below.
    const bool total = key.starts_with("total");
    const std::map<std::string, PageDataValue>* map = nullptr;
    if (total) {
        if (data.totals.empty()) return std::nullopt;
        map = &data.totals;
    } else {
        if (page == 0 || page > data.pages.size() || data.pages[page - 1].empty()) return std::nullopt;
        map = &data.pages[page - 1];
    }
    const auto found = map->find(name);
    if (found == map->end()) return std::nullopt;
    const PageDataValue& value = found->second;
    // The variant must hold the kind the key names: {sum:x} on a CountValue falls through to
    // nullopt. A SumValue of 1205 with scale 2 gives "12.05".
    if (key == "count" || key == "total_count") {
        if (const auto* c = std::get_if<CountValue>(&value)) return std::to_string(c->count);
    } else if (key == "sum" || key == "total") {
        if (const auto* s = std::get_if<SumValue>(&value)) return format_scaled_decimal(s->value, s->scale);
    } else if (key == "every" || key == "total_every") {
        if (const auto* e = std::get_if<EveryValue>(&value)) return join(e->texts);
    }
    return std::nullopt;
}

}  // namespace

// Works byte by byte, which leaves multi-byte UTF-8 intact since the five characters are ASCII.
// Text that is already escaped is escaped again: "&amp;" becomes "&amp;amp;".
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string fill_page_placeholders(std::string_view text, std::uint32_t page, std::uint32_t pages, const PageData* data,
                                   ValueEscaping escaping) {
    std::string filled(text);
    // Running before the scan lets a page number form part of a name: on page 3, "{sum:{page}}"
    // becomes "{sum:3}" and is then looked up.
    replace_all(filled, "{page}", std::to_string(page));
    replace_all(filled, "{pages}", std::to_string(pages));
    std::string out;
    out.reserve(filled.size());
    std::size_t pos = 0;
    while (pos < filled.size()) {
        const std::size_t open = filled.find('{', pos);
        if (open == std::string::npos) break;
        out.append(filled, pos, open - pos);
        const std::size_t close = filled.find('}', open + 1);
        // Without a closing brace no placeholder can follow, so the rest, brace included, is left
        // to the final append.
        if (close == std::string::npos) {
            pos = open;
            break;
        }
        const std::string_view candidate = std::string_view(filled).substr(open + 1, close - open - 1);
        std::optional<std::string> value;
        if (page != 0 && data != nullptr) value = page_data_value(candidate, page, *data);
        if (value) {
            // Only the looked-up value is escaped; the text around it may be markup and passes
            // unchanged.
            out += escaping == ValueEscaping::Html ? html_escape(*value) : *value;
        } else {
            out.append(filled, open, close - open + 1);
        }
        pos = close + 1;
    }
    if (pos < filled.size()) out.append(filled, pos, std::string::npos);
    return out;
}

}  // namespace quirewell::page_data
