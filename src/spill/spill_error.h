#pragma once

// The error of every spill operation: a kind and a fixed message. The render-many pipeline reports it as the
// engine's io error with the message; an Unspillable error instead tells it to keep that document in memory.

#include <cstdint>
#include <string>
#include <utility>

namespace quirewell::spill {

enum class SpillErrorKind : std::uint8_t {
    InvalidData,    // a spill file whose bytes are not a document this codec wrote
    UnexpectedEof,  // "failed to fill whole buffer": the file ends inside a value
    WriteZero,      // "failed to write whole buffer": the file system stored nothing
    NotFound,       // the file or directory does not exist (the system's text)
    Unspillable,    // the document holds what the format does not carry (too deep a form nesting, a string that is
                    // not UTF-8, a filter program of another kind); the caller keeps it in memory
    Os,             // any other failure of the operating system (its text)
};

struct SpillError {
    SpillErrorKind kind = SpillErrorKind::InvalidData;
    std::string message;

    static SpillError invalid_data(std::string message) { return {SpillErrorKind::InvalidData, std::move(message)}; }
    static SpillError unspillable(std::string message) { return {SpillErrorKind::Unspillable, std::move(message)}; }
    // The error for errno value `errnum`: NotFound for ENOENT, Os otherwise, with the system's text.
    static SpillError from_errno(int errnum);
};

}  // namespace quirewell::spill
