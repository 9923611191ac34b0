// Counter texts and list marker texts, for comparison with a browser's rendering of the same counter() contents.
#include <charconv>
#include <string>

#include "probe.h"
#include "story/counters.h"
#include "style/list_style.h"

namespace {

using quirewell::probe::Args;
using quirewell::probe::fail;

bool read_int32(std::string_view text, std::int32_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// counter-text STYLE FIRST LAST [marker]: one line per value from FIRST to LAST, the counter() text (or with
// "marker" the marker text of an ordered list, "-" for no marker).
int run_counter_text(Args args) {
    if (args.size() < 3) return fail("usage: counter-text STYLE FIRST LAST [marker]");
    const std::optional<quirewell::style::ListStyleType> type = quirewell::style::parse_list_style_type(args[0]);
    if (!type) return fail("unknown list style type");
    std::int32_t first = 0, last = 0;
    if (!read_int32(args[1], first) || !read_int32(args[2], last) || last < first) return fail("bad value range");
    const bool marker = args.size() > 3 && args[3] == "marker";
    std::string out;
    for (std::int64_t v = first; v <= last; ++v) {
        if (marker) {
            out += quirewell::story::format_list_marker_text(*type, true, std::int32_t(v)).value_or("-");
        } else {
            out += quirewell::story::format_counter_text(*type, std::int32_t(v));
        }
        out += '\n';
    }
    return quirewell::probe::write_stdout(out) ? 0 : 1;
}

}  // namespace

QW_PROBE_COMMAND("counter-text", "counter-text STYLE FIRST LAST [marker]", run_counter_text);
