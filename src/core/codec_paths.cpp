/*
 * Picks the codec path: a forced choice wins, otherwise the environment's answer, read once and
 * kept.
 */
#include "core/codec_paths.h"

#include <atomic>

#include "core/env_switch.h"

namespace quirewell::core {

namespace {

CodecPaths paths_from_environment() {
    const bool portable = env_switch("QUIREWELL_PORTABLE_CODECS", EnvSwitchRule::NotOff);
    return portable ? CodecPaths::Portable : CodecPaths::Fast;
}

// 0 = not forced (the environment decides), else 1 + the forced CodecPaths value.
std::atomic<int> g_forced{0};

}  // namespace

CodecPaths codec_paths() {
    const int forced = g_forced.load(std::memory_order_relaxed);
    if (forced != 0) return CodecPaths(forced - 1);
    // Initialised on the first unforced call, so later changes to the variable go unnoticed.
    static const CodecPaths from_environment = paths_from_environment();
    return from_environment;
}

// Adding 1 keeps Fast, which is 0, distinct from not forced.
void force_codec_paths(CodecPaths paths) { g_forced.store(int(paths) + 1, std::memory_order_relaxed); }

}  // namespace quirewell::core
