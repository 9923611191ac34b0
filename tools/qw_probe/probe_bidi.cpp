// Bidirectional runs of a line and small-caps runs, for the tests that compare them with fribidi and Python.

#include <string>

#include "core/text_style.h"
#include "flowable/bidi_line.h"
#include "flowable/small_caps.h"
#include "probe.h"

namespace {

namespace core = quirewell::core;
namespace flowable = quirewell::flowable;
namespace probe = quirewell::probe;

constexpr std::string_view kModes[] = {"normal", "embed", "isolate", "bidi-override", "isolate-override",
                                       "plaintext"};

// The runs of TEXT as one line in visual order, one "LEVEL DIRECTION<TAB>TEXT" line each (DIRECTION is ltr,
// rtl or none on the plain path). --rtl sets direction rtl; --mode takes one of the six unicode-bidi values.
int run_bidi_runs(probe::Args args) {
    core::TextStyle style;
    std::optional<std::string_view> text;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--rtl") {
            style.direction = core::Direction::Rtl;
        } else if (args[i] == "--mode" && i + 1 < args.size()) {
            const std::string_view mode = args[++i];
            std::size_t found = std::size(kModes);
            for (std::size_t m = 0; m < std::size(kModes); ++m) found = kModes[m] == mode ? m : found;
            if (found == std::size(kModes)) return probe::fail("unknown mode " + std::string(mode));
            style.unicode_bidi = std::uint8_t(found);
        } else if (!text) {
            text = args[i];
        } else {
            return probe::fail("usage: bidi-runs [--rtl] [--mode MODE] TEXT");
        }
    }
    if (!text) return probe::fail("usage: bidi-runs [--rtl] [--mode MODE] TEXT");
    std::string out;
    for (const flowable::LineRun& run : flowable::bidi_line_runs(style, *text)) {
        out += std::to_string(run.level);
        out += !run.rtl ? " none\t" : *run.rtl ? " rtl\t" : " ltr\t";
        out += run.text;
        out += '\n';
    }
    return probe::write_stdout(out) ? 0 : 1;
}

// The small-caps runs of TEXT, one "reduced<TAB>TEXT" or "full<TAB>TEXT" line each.
int run_small_caps_runs(probe::Args args) {
    if (args.size() != 1) return probe::fail("usage: small-caps-runs TEXT");
    std::string out;
    for (const flowable::SmallCapsRun& run : flowable::split_small_caps_runs(args[0])) {
        out += run.reduced ? "reduced\t" : "full\t";
        out += run.text;
        out += '\n';
    }
    return probe::write_stdout(out) ? 0 : 1;
}

}  // namespace

QW_PROBE_COMMAND("bidi-runs", "bidi-runs [--rtl] [--mode MODE] TEXT > LEVEL DIRECTION<TAB>TEXT lines", run_bidi_runs);
QW_PROBE_COMMAND("small-caps-runs", "small-caps-runs TEXT > reduced|full<TAB>TEXT lines", run_small_caps_runs);
