// qw-probe subcommand of the built-in user-agent stylesheet: its text, so tests can style documents with exactly
// the rules every render starts from.

#include <string>

#include "engine/user_agent_sheet.h"
#include "probe.h"

namespace {

namespace probe = quirewell::probe;

// user-agent-css: the whole built-in stylesheet, byte for byte.
int run_user_agent_css(probe::Args args) {
    if (!args.empty()) return probe::fail("usage: user-agent-css");
    return probe::write_stdout(std::string(quirewell::engine::kUserAgentStylesheet)) ? 0
                                                                                      : probe::fail("cannot write output");
}

}  // namespace

QW_PROBE_COMMAND("user-agent-css", "user-agent-css", run_user_agent_css);
