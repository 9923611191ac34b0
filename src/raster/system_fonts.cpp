/*
 * Turns a requested font family list into the bytes of an installed font file. Each entry is
 * looked up in a cache; on a miss its name is reduced to a family and a style, expanded into an
 * ordered list of file names, and searched for in the font directories until a file parses. Failed
 * searches are cached like successful ones. Two pieces of state are shared between threads, each
 * behind its own mutex: the process-wide cache and the settled environment. Once
 * settle_raster_environment has run, the default directories come from its snapshot instead of the
 * environment variables.
 */
#include "raster/system_fonts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <span>
#include <system_error>

#include "core/text.h"
#include "core/utf8.h"
#include "font/limits.h"
#include "font/registry.h"
#include "raster/text_commands.h"
#include "sfnt/sfnt.h"

namespace quirewell::raster {

namespace fs = std::filesystem;

namespace {

// Removes every leading and trailing `quote`.
std::string_view strip_quotes(std::string_view s, char quote) {
    while (!s.empty() && s.front() == quote) s.remove_prefix(1);
    while (!s.empty() && s.back() == quote) s.remove_suffix(1);
    return s;
}

// Plain range tests, so neither the locale nor the bytes of a multi-byte character can count as a
// letter.
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// One pass from left to right; inserted text is not searched again. `from` must not be empty,
// because an empty match would not move `at` forward and the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t at = 0;
    while (true) {
        const std::size_t hit = s.find(from, at);
        if (hit == std::string::npos) break;
        out.append(s, at, hit - at);
        out.append(to);
        at = hit + from.size();
    }
    // `at` is still 0 only when nothing matched, and the string is then left as it was.
    if (at == 0) return;
    out.append(s, at, std::string::npos);
    s = std::move(out);
}

bool one_of(std::string_view t, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), t) != words.end();
}

// What one word of a font name says. `dropped` means the word leaves the family name, which can
// happen without a style flag: "regular" is dropped and sets nothing, while "bold" is dropped and
// flagged.
struct TokenClass {
    bool bold = false, italic = false, narrow = false, dropped = false;
    bool flagged() const { return bold || italic || narrow; }
};

// Compares with lower-case words, so the token must already be lower-case. The tests are
// cumulative, and one token may set several flags.
TokenClass classify_token(std::string_view t) {
    TokenClass c;
    auto contains = [&](std::string_view w) { return t.find(w) != std::string_view::npos; };
    // Beyond the exact words, a longer token that contains "blk" or "black" counts as bold, such
    // as "extrablack".
    if (one_of(t, {"bd", "blk", "bold", "black", "semibold", "demibold"}) || (t.size() > 3 && contains("blk")) ||
        (t.size() >= 6 && contains("black"))) {
        c.bold = c.dropped = true;
    }
    if (one_of(t, {"it", "italic", "oblique"})) c.italic = c.dropped = true;
    if (t == "bi") c.bold = c.italic = c.dropped = true;
    // Any token ending in "cn" counts as narrow, which is how "boldcn" reaches the stem test in
    // classify_token_with_suffix.
    if (one_of(t, {"condensed", "narrow", "cn"}) || t.ends_with("cn") || (t.size() >= 10 && contains("condensed"))) {
        c.narrow = c.dropped = true;
    }
    // These words name the plain face or a vendor suffix: they leave the family name but do not
    // change the style.
    if (one_of(t, {"mt", "psmt", "book", "roman", "normal", "medium", "regular"})) c.dropped = true;
    return c;
}

// A style word glued to a vendor suffix ("boldmt" of Arial-BoldMT, "italicmt") reads as the style word: such
// PostScript names are common in PDF files and would otherwise keep the suffixed word as part of the family.
TokenClass classify_token_with_suffix(std::string_view t) {
    TokenClass c = classify_token(t);
    // A width word glued to a style word ("boldcn") sets both.
    if (c.narrow && t.size() > 2 && t.ends_with("cn")) {
        // For "boldcn" the stem is "bold"; its flags are added to the narrow flag already set.
        const TokenClass stem = classify_token(t.substr(0, t.size() - 2));
        c.bold |= stem.bold;
        c.italic |= stem.italic;
    }
    if (c.dropped) return c;
    for (std::string_view suffix : {std::string_view("psmt"), std::string_view("mt")}) {
        if (t.size() > suffix.size() && t.ends_with(suffix)) {
            const TokenClass stem = classify_token(t.substr(0, t.size() - suffix.size()));
            // The stem must carry a style flag. "boldmt" becomes bold, while "arialmt" has the
            // stem "arial", sets nothing and stays whole for the alias table.
            if (stem.flagged()) return stem;
        }
    }
    return c;
}

// Removes hyphens, underscores and white space so that spelling variants share one key: "times
// new-roman" and "times_new_roman" both give "timesnewroman". Whole characters are decoded, so a
// white-space character of several bytes disappears completely.
std::string compact_key(std::string_view family) {
    std::string out;
    std::size_t at = 0;
    while (at < family.size()) {
        const core::DecodedChar d = core::decode_utf8_at(family, at);
        const char c = family[at];
        if (!(c == '-' || c == '_' || core::is_unicode_white_space(d.code_point)))
            out.append(family.substr(at, d.length));
        at += d.length;
    }
    return out;
}

// Maps a compact lower-case key to the family spelling used in the rows below. Prefixes are tried
// before exact keys. The returned views point at string literals, so they stay valid for the whole
// program.
std::optional<std::string_view> alias_of(std::string_view key) {
    struct Prefix {
        std::string_view prefix, family;
    };
    // Matches by beginning, so variants with extra words are covered too: "notosanscjkjp" gives
    // "noto sans".
    static constexpr Prefix kPrefixes[] = {
        {"helveticaworld", "helvetica"},
        {"helveticaltstd", "helvetica"},
        {"helveticaneueltstd", "helvetica"},
        {"newcenturyschlbk", "century schoolbook"},
        {"mercurytext", "times"},
        {"decimal", "arial"},
        {"notosanscjk", "noto sans"},
    };
    for (const Prefix& p : kPrefixes) {
        if (key.starts_with(p.prefix)) return p.family;
    }
    struct Exact {
        std::initializer_list<std::string_view> keys;
        std::string_view family;
    };
    // These must match completely, so a longer name such as "arialunicodems" is not taken for
    // Arial. Several entries merely restore the space or hyphen that compact_key removed, because
    // the rows are looked up by the spaced spelling.
    static const Exact kExact[] = {
        {{"arial", "arialmt"}, "arial"},
        {{"times", "timesroman", "timesnewroman", "timesnewromanpsmt"}, "times"},
        {{"courier", "couriernew", "couriernewpsmt"}, "courier"},
        {{"segoeui"}, "segoe ui"},
        {{"notosans"}, "noto sans"},
        {{"systemui"}, "system-ui"},
        {{"helvetica", "helveticaneue"}, "helvetica"},
        {{"sansserif"}, "sans-serif"},
        {{"uisansserif"}, "ui-sans-serif"},
        {{"uimonospace"}, "ui-monospace"},
        {{"liberationsans"}, "liberation sans"},
        {{"liberationmono"}, "liberation mono"},
        {{"liberationserif"}, "liberation serif"},
    };
    for (const Exact& e : kExact) {
        if (one_of(key, e.keys)) return e.family;
    }
    return std::nullopt;
}

// One family row: the families it serves and its four lists (regular, bold, italic, bold italic).
struct FamilyRow {
    // Compared exactly with the normalised family, so they must be lower-case and spelled as
    // alias_of returns them.
    std::initializer_list<std::string_view> families;
    // The index equals the numeric value of RasterFontStyle: 0 regular, 1 bold, 2 italic, 3 bold
    // italic. push_style_candidates relies on that.
    std::initializer_list<std::string_view> lists[4];
};

// Within a list the order is the order of preference. Bold Roboto tries Roboto-Bold.ttf, then
// arialbd.ttf, then the plain arial.ttf. A family listed in two rows would be served by the first
// one alone, since family_row stops there.
const FamilyRow kFamilyRows[] = {
    {{"times", "serif"},
     {{"times.ttf", "timesnewroman.ttf", "LiberationSerif-Regular.ttf"},
      {"timesbd.ttf", "timesnewromanbold.ttf", "LiberationSerif-Bold.ttf"},
      {"timesi.ttf", "timesnewromanitalic.ttf", "LiberationSerif-Italic.ttf"},
      {"timesbi.ttf", "timesnewromanbolditalic.ttf", "LiberationSerif-BoldItalic.ttf"}}},
    {{"arial", "helvetica"},
     {{"arial.ttf", "LiberationSans-Regular.ttf"},
      {"arialbd.ttf", "LiberationSans-Bold.ttf", "arial.ttf"},
      {"ariali.ttf", "LiberationSans-Italic.ttf", "arial.ttf"},
      {"arialbi.ttf", "LiberationSans-BoldItalic.ttf", "arial.ttf"}}},
    {{"arial narrow"},
     {{"arialn.ttf", "arial.ttf", "LiberationSans-Regular.ttf"},
      {"arialnb.ttf", "arialbd.ttf", "arialn.ttf", "LiberationSans-Bold.ttf"},
      {"arialni.ttf", "ariali.ttf", "arialn.ttf", "LiberationSans-Italic.ttf"},
      {"arialnbi.ttf", "arialbi.ttf", "arialnb.ttf", "LiberationSans-BoldItalic.ttf"}}},
    {{"roboto"},
     {{"Roboto-Regular.ttf", "arial.ttf"},
      {"Roboto-Bold.ttf", "arialbd.ttf", "arial.ttf"},
      {"Roboto-Italic.ttf", "ariali.ttf", "arial.ttf"},
      {"Roboto-BoldItalic.ttf", "arialbi.ttf", "arial.ttf"}}},
    {{"noto sans"},
     {{"NotoSans-Regular.ttf", "arial.ttf"},
      {"NotoSans-Bold.ttf", "arialbd.ttf", "arial.ttf"},
      {"NotoSans-Italic.ttf", "ariali.ttf", "arial.ttf"},
      {"NotoSans-BoldItalic.ttf", "arialbi.ttf", "arial.ttf"}}},
    {{"liberation sans"},
     {{"LiberationSans-Regular.ttf", "arial.ttf"},
      {"LiberationSans-Bold.ttf", "arialbd.ttf", "arial.ttf"},
      {"LiberationSans-Italic.ttf", "ariali.ttf", "arial.ttf"},
      {"LiberationSans-BoldItalic.ttf", "arialbi.ttf", "arial.ttf"}}},
    {{"liberation serif"},
     {{"LiberationSerif-Regular.ttf", "times.ttf"},
      {"LiberationSerif-Bold.ttf", "timesbd.ttf", "times.ttf"},
      {"LiberationSerif-Italic.ttf", "timesi.ttf", "times.ttf"},
      {"LiberationSerif-BoldItalic.ttf", "timesbi.ttf", "times.ttf"}}},
    {{"liberation mono"},
     {{"LiberationMono-Regular.ttf", "consola.ttf"},
      {"LiberationMono-Bold.ttf", "consolab.ttf", "consola.ttf"},
      {"LiberationMono-Italic.ttf", "consolai.ttf", "consola.ttf"},
      {"LiberationMono-BoldItalic.ttf", "consolaz.ttf", "consola.ttf"}}},
    {{"courier"},
     {{"cour.ttf", "consola.ttf", "LiberationMono-Regular.ttf"},
      {"courbd.ttf", "consolab.ttf", "LiberationMono-Bold.ttf"},
      {"couri.ttf", "consolai.ttf", "LiberationMono-Italic.ttf"},
      {"courbi.ttf", "consolaz.ttf", "LiberationMono-BoldItalic.ttf"}}},
    {{"monospace", "ui-monospace"},
     {{"consola.ttf", "cour.ttf", "LiberationMono-Regular.ttf"},
      {"consolab.ttf", "courbd.ttf", "LiberationMono-Bold.ttf"},
      {"consolai.ttf", "couri.ttf", "LiberationMono-Italic.ttf"},
      {"consolaz.ttf", "courbi.ttf", "LiberationMono-BoldItalic.ttf"}}},
    {{"segoe ui"}, {{"segoeui.ttf"}, {"segoeuib.ttf"}, {"segoeuii.ttf"}, {"segoeuiz.ttf"}}},
    {{"system-ui", "sans-serif", "ui-sans-serif"},
     {{"segoeui.ttf", "arial.ttf", "NotoSans-Regular.ttf", "LiberationSans-Regular.ttf"},
      {"segoeuib.ttf", "arialbd.ttf", "NotoSans-Bold.ttf", "LiberationSans-Bold.ttf"},
      {"segoeuii.ttf", "ariali.ttf", "NotoSans-Italic.ttf", "LiberationSans-Italic.ttf"},
      {"segoeuiz.ttf", "arialbi.ttf", "NotoSans-BoldItalic.ttf", "LiberationSans-BoldItalic.ttf"}}},
    {{"century schoolbook", "new century schoolbook"},
     {{"SCHLBK.TTF", "times.ttf", "LiberationSerif-Regular.ttf"},
      {"SCHLBKB.TTF", "timesbd.ttf", "LiberationSerif-Bold.ttf"},
      {"SCHLBKI.TTF", "timesi.ttf", "LiberationSerif-Italic.ttf"},
      {"SCHLBKBI.TTF", "timesbi.ttf", "LiberationSerif-BoldItalic.ttf"}}},
};

// Last-resort files that raster_font_candidates appends after a known family's own row, so serif
// text falls back to a serif face and monospaced text to a monospaced one.
const FamilyRow kDejaVuRows[] = {
    {{"times", "serif", "liberation serif", "century schoolbook", "new century schoolbook"},
     {{"DejaVuSerif.ttf"}, {"DejaVuSerif-Bold.ttf"}, {"DejaVuSerif-Italic.ttf"}, {"DejaVuSerif-BoldItalic.ttf"}}},
    {{"courier", "monospace", "ui-monospace", "liberation mono"},
     {{"DejaVuSansMono.ttf"},
      {"DejaVuSansMono-Bold.ttf"},
      {"DejaVuSansMono-Oblique.ttf"},
      {"DejaVuSansMono-BoldOblique.ttf"}}},
};
// Used for known families that kDejaVuRows does not list. It is picked directly and not by name,
// so its family list is empty.
const FamilyRow kDejaVuSansRow = {
    {}, {{"DejaVuSans.ttf"}, {"DejaVuSans-Bold.ttf"}, {"DejaVuSans-Oblique.ttf"}, {"DejaVuSans-BoldOblique.ttf"}}};

const FamilyRow* family_row(std::string_view family, std::span<const FamilyRow> rows) {
    for (const FamilyRow& row : rows) {
        if (one_of(family, row.families)) return &row;
    }
    return nullptr;
}

// Appends the row's four lists in the order the style asks for, skipping names already present (ASCII case
// does not count: the names are file names on case-insensitive systems).
void push_style_candidates(std::vector<std::string>& out, const FamilyRow& row, RasterFontStyle style) {
    // Row = wanted style, entries = lists to take in turn. Bold (1) takes bold, regular, bold
    // italic, italic; bold italic (3) takes bold italic, bold, italic, regular. A family with few
    // faces installed is thus still used in another style.
    static constexpr int kOrder[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 0, 3, 1}, {3, 1, 2, 0}};
    for (int list : kOrder[int(style)]) {
        for (std::string_view name : row.lists[list]) {
            if (name.empty()) continue;
            // The lists repeat fallbacks such as arial.ttf. A name keeps its first and most
            // preferred place, and the search does not try the same file twice.
            const bool present = std::any_of(out.begin(), out.end(),
                                             [&](const std::string& have) { return core::ascii_iequals(have, name); });
            if (!present) out.emplace_back(name);
        }
    }
}

// Appends `path` when it is a directory, then its subdirectories depth first. Symbolic links to directories are
// not entered, so a link loop ends here; the output's size bounds the whole walk.
void collect_font_dirs(const fs::path& path, int depth, std::size_t limit, std::vector<fs::path>& out) {
    // `out` may already hold directories from earlier bases, so the limit counts the total and not
    // this tree alone.
    if (out.size() >= limit) return;
    std::error_code ec;
    // is_directory follows links, so a base directory may itself be a link; the link test below
    // applies to children. A path that does not exist is skipped without an error.
    if (!fs::is_directory(path, ec)) return;
    out.push_back(path);
    // A directory at the greatest depth is still searched for fonts, but its subdirectories are
    // not.
    if (depth >= kMaxFontDirectoryDepth) return;
    std::vector<fs::path> children;
    fs::directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // A separate error code, so that an entry whose type cannot be read is passed over without
        // disturbing the iteration's own error state.
        std::error_code type_ec;
        if (it->is_symlink(type_ec) || type_ec) continue;
        if (!it->is_directory(type_ec) || type_ec) continue;
        children.push_back(it->path());
        // No walk searches more than the budget, so a huge directory is not listed to its end.
        if (children.size() >= limit) break;
    }
    // directory_iterator promises no order. Sorting lets the same tree be searched in the same
    // order each time, which matters when two folders hold the same file name.
    std::sort(children.begin(), children.end());
    for (const fs::path& child : children) collect_font_dirs(child, depth + 1, limit, out);
}

// The file's bytes when it is a regular file (after links) no larger than the font limit and parses as an sfnt
// face 0.
SharedFontBytes read_font_file(const fs::path& path) {
    // Each failure below returns null, which the search treats like an absent file and moves on.
    // The error-code overloads keep file system errors from throwing.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return nullptr;
    const auto size = fs::file_size(path, ec);
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (ec || size > font::kMaxFontFileBytes) return nullptr;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return nullptr;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // An empty vector may have a null data pointer, so fread is not called for an empty file.
    const std::size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    // A file that shrank after its size was taken, or that failed to read, gives fewer bytes and
    // is rejected.
    if (got != bytes.size()) return nullptr;
    // A file that carries a font's name but does not parse is refused here, so the next candidate
    // gets its chance.
    if (!sfnt::parse_sfnt_tables(bytes, 0).ok()) return nullptr;
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// The regular-file names of one folder by their ASCII-lower-cased form; of names differing only in case the
// first in byte order. Listed once per lookup, and only when an exact name was not found.
class FolderNames {
public:
    // An unreadable folder yields an empty map. Entries are taken by name alone; read_font_file
    // tests later whether the chosen one is a regular file.
    static FolderNames of(const fs::path& dir) {
        FolderNames out;
        std::error_code ec;
        fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        if (ec) return out;
        std::size_t listed = 0;
        // The count includes entries of any type, which bounds the listing of a very large folder.
        for (; it != fs::directory_iterator() && listed < kMaxFontFolderEntries; it.increment(ec), ++listed) {
            if (ec) break;
            std::string name = it->path().filename().string();
            auto [slot, added] = out.by_folded_.try_emplace(core::ascii_lower(name), name);
            // The listing order is unspecified, so a fixed rule picks the winner: of "arial.ttf"
            // and "Arial.ttf" the latter is kept, because "A" sorts before "a".
            if (!added && name < slot->second) slot->second = std::move(name);
        }
        return out;
    }
    // `folded` must already be lower-cased with core::ascii_lower, as the keys are. The pointer is
    // valid as long as this object lives.
    const std::string* find(const std::string& folded) const {
        const auto it = by_folded_.find(folded);
        return it == by_folded_.end() ? nullptr : &it->second;
    }

private:
    std::unordered_map<std::string, std::string> by_folded_;
};

// An unset variable and one that is not valid UTF-8 look the same to callers, while a variable set
// to nothing gives an empty string that they must test for. The text is copied because getenv's
// storage may change when the environment does.
std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    if (!core::is_valid_utf8(text)) return std::nullopt;
    return text;
}

}  // namespace

std::vector<std::string> split_raster_font_families(std::string_view value) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The `<=` lets the piece after a trailing comma be examined too; it is empty and gets
    // skipped. The loop ends because `start` moves past the end after the last piece.
    while (start <= value.size()) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string_view::npos) comma = value.size();
        std::string_view piece = core::trim_unicode_white_space(value.substr(start, comma - start));
        // Trimmed again because spaces may stand inside the quotes: '" Arial "' gives Arial.
        piece = core::trim_unicode_white_space(strip_quotes(strip_quotes(piece, '"'), '\''));
        if (!piece.empty()) out.emplace_back(piece);
        start = comma + 1;
    }
    if (out.empty()) {
        // Only separators, quotes and spaces: one entry, the value without its outer spaces and commas (empty
        // for a value of commas alone, which the lookup then skips instead of searching for a file named ",").
        std::string_view whole = core::trim_unicode_white_space(value);
        while (!whole.empty() && (whole.front() == ',' || whole.back() == ',')) {
            whole = core::trim_unicode_white_space(whole.front() == ',' ? whole.substr(1)
                                                                        : whole.substr(0, whole.size() - 1));
        }
        out.emplace_back(whole);
    }
    // Gives each list a generic last entry, so a document that names only uninstalled fonts can
    // still get a face. "Arial, Roboto" becomes Arial, Roboto, sans-serif; a list that already has
    // sans-serif anywhere is left as it is.
    const bool has_sans = std::any_of(
        out.begin(), out.end(), [](const std::string& e) { return font::normalize_font_name(e) == "sans-serif"; });
    if (!has_sans) out.emplace_back("sans-serif");
    return out;
}

// Splits a font name into family and style words. "ABCDEF+Arial-BoldMT" loses its tag, splits into
// "arial" and "boldmt", and ends as the family "arial" in bold. The alias lookup must come after
// the style words are gone, because its exact keys contain no bold or italic forms.
NormalizedRasterFont normalize_raster_font_name(std::string_view name) {
    std::string text = font::normalize_font_name(name);
    std::replace(text.begin(), text.end(), '_', ' ');
    const std::size_t plus = text.find('+');
    // PDF subset fonts carry a tag of six letters and a plus sign before the real name. A plus
    // sign elsewhere, or a tag with other characters, is kept as part of the name.
    if (plus == 6 && std::all_of(text.begin(), text.begin() + 6, ascii_letter)) text.erase(0, 7);
    // Glued style words are split so each becomes a token of its own. The hyphenated weights are
    // joined for the opposite reason: the hyphen separates tokens, and "semi-bold" would leave
    // "semi" in the family.
    replace_all(text, "boldoblique", "bold oblique");
    replace_all(text, "bolditalic", "bold italic");
    replace_all(text, "semi-bold", "semibold");
    replace_all(text, "demi-bold", "demibold");

    bool bold = false, italic = false, narrow = false;
    std::string family, unflagged;  // kept tokens; every token that set no flag (for the alias retry below)
    auto append_word = [](std::string& to, std::string_view word) {
        if (!to.empty()) to += ' ';
        to.append(word);
    };
    std::size_t at = 0, token_start = 0;
    // Called at each separator and once more after the loop for the last token. Neighbouring
    // separators produce empty tokens, which are ignored; the style flags add up over all tokens.
    auto finish_token = [&](std::size_t end) {
        const std::string_view token = std::string_view(text).substr(token_start, end - token_start);
        if (token.empty()) return;
        const TokenClass c = classify_token_with_suffix(token);
        bold |= c.bold;
        italic |= c.italic;
        narrow |= c.narrow;
        if (!c.dropped) append_word(family, token);
        if (!c.flagged()) append_word(unflagged, token);
    };
    while (at < text.size()) {
        const core::DecodedChar d = core::decode_utf8_at(text, at);
        if (text[at] == '-' || text[at] == '_' || core::is_unicode_white_space(d.code_point)) {
            finish_token(at);
            // Skips the separator's full length, since a Unicode space can take several bytes.
            token_start = at + d.length;
        }
        at += d.length;
    }
    finish_token(text.size());

    NormalizedRasterFont out;
    // Italic counts 2 and bold 1, giving the 0 to 3 by which the family rows and the file name
    // patterns are indexed.
    out.style = RasterFontStyle((italic ? 2 : 0) + (bold ? 1 : 0));
    // A name made of style words alone, such as "Bold", leaves no family, so the whole text serves
    // as one.
    out.family = font::normalize_font_name(family.empty() ? text : family);
    if (const auto alias = alias_of(compact_key(out.family))) {
        out.family = *alias;
    } else if (!family_row(out.family, kFamilyRows) && !unflagged.empty()) {
        // "Times New Roman" loses its word "roman" as a style word and keeps "times new", which names nothing;
        // the name with only its style flags removed does reach the Times row.
        if (const auto whole = alias_of(compact_key(unflagged))) out.family = *whole;
    }
    // Runs after the aliases so that their results count too: "Helvetica Condensed" becomes
    // "helvetica" and then "arial narrow". For other families the narrow flag has no effect.
    if (narrow && (out.family == "arial" || out.family == "helvetica")) out.family = "arial narrow";
    return out;
}

// Lists file names from most to least wanted. A family with a row gets its own names followed by
// DejaVu fallbacks; an unknown one gets names built from its own words and no substitute, so the
// next family of the list can be tried.
std::vector<std::string> raster_font_candidates(const NormalizedRasterFont& font) {
    std::vector<std::string> out;
    if (const FamilyRow* row = family_row(font.family, kFamilyRows)) {
        push_style_candidates(out, *row, font.style);
        const FamilyRow* dejavu = family_row(font.family, kDejaVuRows);
        push_style_candidates(out, dejavu ? *dejavu : kDejaVuSansRow, font.style);
        return out;
    }
    // Spaces are removed because font files are seldom named with them. Bold "open sans" gives
    // opensansBold.ttf, opensans-Bold.ttf and opensans.ttf, and the case-insensitive folder lookup
    // can then find OpenSans-Bold.ttf.
    std::string stem;
    for (char c : font.family) {
        if (c != ' ') stem += c;
    }
    // Without this test an empty family would look for files named just ".ttf" or "Bold.ttf".
    if (stem.empty()) return out;
    // Indexed by style; each list ends with the plain file, used when the styled one is not
    // installed.
    static const std::initializer_list<std::string_view> kPatterns[4] = {
        {".ttf"},
        {"Bold.ttf", "-Bold.ttf", ".ttf"},
        {"Italic.ttf", "-Italic.ttf", ".ttf"},
        {"BoldItalic.ttf", "-BoldItalic.ttf", "BoldOblique.ttf", "-BoldOblique.ttf", ".ttf"},
    };
    for (std::string_view suffix : kPatterns[int(font.style)]) out.push_back(stem + std::string(suffix));
    return out;
}

namespace {

// A snapshot of what the environment says about fonts. The mutex guards all the other fields, and
// the values mean something only once `settled` is true.
struct SettledEnvironment {
    std::mutex mutex;
    bool settled = false;
    std::vector<fs::path> font_bases;
    bool text_debug = false;
};

// A function-local static is constructed on first use, once even when several threads arrive
// together.
SettledEnvironment& settled_environment() {
    static SettledEnvironment environment;
    return environment;
}

std::vector<fs::path> font_base_directories_from_environment();

}  // namespace

// Both values are read before the lock is taken, so the mutex is held just for the assignments.
// Calling it again replaces the snapshot, but entries already in a font cache stay.
void settle_raster_environment() {
    std::vector<fs::path> bases = font_base_directories_from_environment();
    const bool debug = raster_text_debug_enabled();
    SettledEnvironment& settled = settled_environment();
    std::lock_guard<std::mutex> lock(settled.mutex);
    settled.font_bases = std::move(bases);
    settled.text_debug = debug;
    settled.settled = true;
}

bool settled_raster_text_debug() {
    SettledEnvironment& settled = settled_environment();
    {
        // The inner block releases the mutex before the fallback below reads the environment.
        std::lock_guard<std::mutex> lock(settled.mutex);
        if (settled.settled) return settled.text_debug;
    }
    return raster_text_debug_enabled();
}

// Returns a copy made under the lock, so the caller can walk the list while another thread settles
// the environment again.
std::vector<fs::path> raster_font_base_directories() {
    SettledEnvironment& settled = settled_environment();
    {
        std::lock_guard<std::mutex> lock(settled.mutex);
        if (settled.settled) return settled.font_bases;
    }
    return font_base_directories_from_environment();
}

namespace {

// The order is the search priority, because match_raster_font_family exhausts one base before the
// next. On Windows the system folders come before QUIREWELL_FONT_DIR; elsewhere that variable
// comes first, followed by the shared folders and then the user's own.
std::vector<fs::path> font_base_directories_from_environment() {
    std::vector<fs::path> out;
#ifdef _WIN32
    out.emplace_back("C:\\Windows\\Fonts");
    if (const auto windir = env_text("WINDIR")) out.push_back(fs::path(*windir) / "Fonts");
    // A colon cannot separate entries here because it is part of a drive path such as C:\Fonts.
    constexpr char kListSeparator = ';';
#else
    constexpr char kListSeparator = ':';
#endif
    if (const auto list = env_text("QUIREWELL_FONT_DIR")) {
        std::size_t start = 0;
        // Runs once more for the text after the last separator. Empty entries are dropped, so
        // "a::b" gives two directories and an empty variable gives none.
        while (start <= list->size()) {
            std::size_t end = list->find(kListSeparator, start);
            if (end == std::string::npos) end = list->size();
            std::string_view entry = std::string_view(*list).substr(start, end - start);
#ifdef _WIN32
            // Takes off one pair of quotes around an entry; the size test keeps a single quote
            // character from matching as both ends.
            if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"')
                entry = entry.substr(1, entry.size() - 2);
#endif
            if (!entry.empty()) out.emplace_back(entry);
            start = end + 1;
        }
    }
#ifndef _WIN32
    out.emplace_back("/usr/share/fonts");
    out.emplace_back("/usr/local/share/fonts");
    const auto data_home = env_text("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask, and the usual
    // folder under HOME is used instead.
    if (data_home && !data_home->empty() && fs::path(*data_home).is_absolute()) {
        out.push_back(fs::path(*data_home) / "fonts");
    } else if (const auto home = env_text("HOME"); home && !home->empty()) {
        out.push_back(fs::path(*home) / ".local" / "share" / "fonts");
    }
#endif
    return out;
}

}  // namespace

// All bases append to one list, so `limit` bounds their total and early bases are served first. A
// directory reachable from two bases appears twice.
std::vector<fs::path> collect_font_search_directories(const std::vector<fs::path>& bases, std::size_t limit) {
    std::vector<fs::path> out;
    for (const fs::path& base : bases) collect_font_dirs(base, 0, limit, out);
    return out;
}

// Returns the first candidate file that can be read and parsed, together with the candidate list.
// Nothing is returned when the name yields no usable file names or no base holds any of them.
std::optional<SystemFontMatch> match_raster_font_family(std::string_view name, const std::vector<fs::path>& bases) {
    std::vector<std::string> candidates = raster_font_candidates(normalize_raster_font_name(name));
    if (candidates.empty()) return std::nullopt;
    // A candidate made from a document's font name must stay a file name inside the font directories: a
    // separator, a NUL or a dot-only name could reach any file on the machine ("/etc/x" even replaces the
    // directory when joined).
    std::erase_if(candidates, [](const std::string& name) {
        // The length 3 is given explicitly because the set ends with a NUL, which would otherwise
        // close the literal. The second test catches "." and ".." as well as an empty name.
        return name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos ||
               name.find_first_not_of('.') == std::string::npos;
    });
    if (candidates.empty()) return std::nullopt;
    // Base directories in order; within one base's tree the candidate order decides, then the directory order.
    // Installed fonts sit in per-package subdirectories (truetype/dejavu before truetype/liberation), whose
    // order says nothing about preference: searched directory by directory, the catch-all DejaVu Sans would win
    // over the metric-compatible Liberation Sans for every Arial or Helvetica text.
    std::size_t budget = kMaxFontSearchDirectories;
    for (const fs::path& base : bases) {
        if (budget == 0) break;
        // Each base gets what the earlier ones left of the budget. The walk stops at that limit,
        // so the subtraction below cannot go under 0.
        const std::vector<fs::path> dirs = collect_font_search_directories({base}, budget);
        budget -= dirs.size();
        // One slot per directory, filled at the first exact name that fails there and reused for
        // the remaining candidates.
        std::vector<std::optional<FolderNames>> names(dirs.size());
        for (const std::string& candidate : candidates) {
            const std::string folded = core::ascii_lower(candidate);
            for (std::size_t i = 0; i < dirs.size(); ++i) {
                fs::path path = dirs[i] / candidate;
                SharedFontBytes font = read_font_file(path);
                if (!font) {
                    // The candidates are the file names of systems whose file names ignore ASCII case; here the
                    // folder's own spelling of the name is read ("dejavusans.ttf" finds DejaVuSans.ttf).
                    if (!names[i]) names[i] = FolderNames::of(dirs[i]);
                    const std::string* actual = names[i]->find(folded);
                    // When the folder's spelling equals the candidate, that very file was tried
                    // just above and refused, so reading it again would be wasted work.
                    if (actual == nullptr || *actual == candidate) continue;
                    path = dirs[i] / *actual;
                    font = read_font_file(path);
                }
                // Moving `candidates` out inside its own loop is harmless because the function
                // returns at once.
                if (font) return SystemFontMatch{std::move(path), std::move(candidates), std::move(font)};
            }
        }
    }
    return std::nullopt;
}

std::optional<SystemFontMatch> match_raster_font_family(std::string_view name) {
    return match_raster_font_family(name, raster_font_base_directories());
}

// The outer optional says whether the key is known, the inner one whether a font was found. A
// known key with an empty inner value is a remembered failure, which callers must not search for
// again. The answer is copied out before the lock is released.
std::optional<std::optional<SystemFontMatch>> RasterSystemFontCache::find(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

// When two threads searched for the same key, the later one simply replaces the earlier entry.
void RasterSystemFontCache::insert(const std::string& key, std::optional<SystemFontMatch> match) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.insert_or_assign(key, std::move(match));
}

std::size_t RasterSystemFontCache::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

// One cache for the whole process, used by the overload that takes no directories.
RasterSystemFontCache& raster_system_font_cache() {
    static RasterSystemFontCache cache;
    return cache;
}

namespace {

// The lookup of resolve_raster_system_font; `bases` gives the directories and is asked only on a cache miss, so
// a value whose keys are all cached reads nothing from the environment or the file system.
template <typename Bases>
SharedFontBytes resolve_with(std::string_view family_value, RasterSystemFontCache& cache, Bases&& bases) {
    // Entries are tried in the order of the list, and the first that yields a font ends the
    // lookup; later families are not even searched.
    for (const std::string& entry : split_raster_font_families(family_value)) {
        const std::string key = font::normalize_font_name(entry);
        // Covers a value of commas alone, which the splitter turns into one empty entry.
        if (key.empty()) continue;
        if (auto cached = cache.find(key)) {
            // A cached success returns its bytes at once. A cached failure goes on to the next
            // family without touching the disk.
            if (*cached) return (*cached)->font;
            continue;
        }
        // The search runs without the cache's lock; two threads missing the same key both search and store
        // equal answers.
        std::optional<SystemFontMatch> match = match_raster_font_family(entry, bases());
        // The font is taken out first, because the next line moves `match` into the cache.
        SharedFontBytes font = match ? match->font : nullptr;
        // Failures are stored as well, so a font installed later is not noticed through this
        // entry.
        cache.insert(key, std::move(match));
        if (font) return font;
    }
    return nullptr;
}

}  // namespace

// The cache key is the family name without the directories, so one cache must not be shared
// between calls with different `bases`: the second call would get the first one's answers.
SharedFontBytes resolve_raster_system_font(std::string_view family_value, RasterSystemFontCache& cache,
                                           const std::vector<fs::path>& bases) {
    return resolve_with(family_value, cache, [&]() -> const std::vector<fs::path>& { return bases; });
}

SharedFontBytes resolve_raster_system_font(std::string_view family_value) {
    // Filled at the first cache miss and kept for the rest of the call, so a list with several
    // uncached families asks for the directories once.
    std::optional<std::vector<fs::path>> bases;
    return resolve_with(family_value, raster_system_font_cache(), [&]() -> const std::vector<fs::path>& {
        if (!bases) bases = raster_font_base_directories();
        return *bases;
    });
}

// Records how a requested family was resolved: the file chosen and the names that were considered
// for it.
RasterFontResolutionEntry raster_font_resolution_entry(std::string_view requested, const SystemFontMatch& match) {
    RasterFontResolutionEntry entry;
    entry.requested = std::string(requested);
    entry.path = match.path;
    const std::string file = match.path.filename().string();
    // The bare file name is used when it is valid UTF-8. Otherwise, or when the path has no file
    // name, the whole path is converted with its unreadable bytes replaced, so the entry still
    // holds valid text.
    entry.file_name = !file.empty() && core::is_valid_utf8(file) ? file : core::utf8_lossy(match.path.string());
    entry.candidates = match.candidates;
    return entry;
}

}  // namespace quirewell::raster
