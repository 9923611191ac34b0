#pragma once

// Which code paths the codecs take: the fast ones (vector instructions chosen at run time, wide tables) or the
// portable ones they are checked against. Both give the same bytes; the switch exists so tests and the
// benchmarks can run either path in one process.

namespace quirewell::core {

enum class CodecPaths { Fast, Portable };

// Portable when QUIREWELL_PORTABLE_CODECS held a non-empty value other than "0" at first use, or after
// force_codec_paths(CodecPaths::Portable); Fast otherwise. Cheap enough to ask once per decode call.
CodecPaths codec_paths();

// Overrides the environment for the rest of the process (or until the next call). Meant for tests and
// benchmarks; a codec call already running keeps the path it started with.
void force_codec_paths(CodecPaths paths);

}  // namespace quirewell::core
