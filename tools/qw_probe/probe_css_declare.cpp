#include <cstdint>
#include <map>
#include <string>

#include "core/pt.h"
#include "css_syntax/css_rules.h"
#include "css_syntax/css_scan.h"
#include "core/diagnostics.h"
#include "probe.h"
#include "style/known_loss.h"
#include "style/property_describe.h"
#include "style/property_dispatch.h"
#include "style/specified_style.h"

namespace {

namespace probe = quirewell::probe;
namespace style = quirewell::style;

// css-declare PROPERTY VALUE [VIEWPORT_W VIEWPORT_H]: parses one declaration into an empty record and prints its
// stored fields ("field=value" lines), or "rejected: <reason>" when the declaration is not stored. With a viewport
// (points), viewport lengths are rewritten first.
int run_css_declare(probe::Args args) {
    if (args.size() != 2 && args.size() != 4) return probe::fail("usage: css-declare PROPERTY VALUE [VW VH]");
    std::string value(args[1]);
    if (args.size() == 4) {
        auto w = quirewell::css_syntax::parse_css_float(args[2]);
        auto h = quirewell::css_syntax::parse_css_float(args[3]);
        if (!w || !h) return probe::fail("viewport sizes must be numbers of points");
        value = style::rewrite_viewport_lengths(value, quirewell::core::pt_from_f32(*w),
                                                quirewell::core::pt_from_f32(*h));
    }
    const std::string_view name = args[0];
    style::SpecifiedStyle record;
    if (!style::dispatch_property(name, value, record)) {
        std::string reason = "invalid value";
        if (name.empty()) reason = "empty property name";
        else if (!name.starts_with("--") && !style::find_property(quirewell::css_syntax::ascii_lower(name)))
            reason = "unknown property";
        return probe::write_stdout("rejected: " + reason + "\n") ? 0 : 1;
    }
    return probe::write_stdout(style::describe_specified_style(record)) ? 0 : 1;
}

// css-properties: the known property names, one a line, ordered by length and then bytes.
int run_css_properties(probe::Args args) {
    if (!args.empty()) return probe::fail("usage: css-properties");
    std::string out;
    for (const auto& e : style::known_properties()) {
        out += e.name;
        out += '\n';
    }
    return probe::write_stdout(out) ? 0 : 1;
}

}  // namespace

QW_PROBE_COMMAND("css-declare", "css-declare PROPERTY VALUE [VW VH]: stored fields of one declaration",
                 run_css_declare);
QW_PROBE_COMMAND("css-properties", "css-properties: the known property names", run_css_properties);

namespace {

// Collects what the audit writes, in order.
class CollectingSink : public quirewell::core::DiagnosticsSink {
public:
    void add_count(std::string_view counter, std::uint64_t n) override { counts[std::string(counter)] += n; }
    void write_line(std::string_view record) override {
        lines += record;
        lines += '\n';
    }
    std::string lines;
    std::map<std::string, std::uint64_t> counts;
};

// css-known-loss LABEL DECLARATIONS: audits a declaration block ("name: value; ...", a file or "-"), printing the
// jit.known_loss lines and then "count <counter> <n>" for every counter.
int run_css_known_loss(probe::Args args) {
    if (args.size() != 2) return probe::fail("usage: css-known-loss LABEL DECLARATIONS");
    auto text = probe::read_text(args[1]);
    if (!text) return 1;
    quirewell::css_syntax::CssParseCounters counters;
    auto block = quirewell::css_syntax::parse_declaration_block(*text, 0, counters);
    if (!block.ok()) return probe::fail("invalid declaration block: " + block.error().message);
    CollectingSink sink;
    style::apply_declaration(block.value(), args[0], sink);
    std::string out = sink.lines;
    for (const auto& [name, n] : sink.counts) out += "count " + name + " " + std::to_string(n) + "\n";
    return probe::write_stdout(out) ? 0 : 1;
}

}  // namespace

QW_PROBE_COMMAND("css-known-loss", "css-known-loss LABEL DECLARATIONS: the known-loss records of a block",
                 run_css_known_loss);
