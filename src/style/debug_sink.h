#pragma once

// Where the style library reports what it kept and skipped. The engine's debug log implements this interface;
// the style library itself never writes files, so a caller without a log passes nullptr and nothing is recorded.

#include <cstdint>
#include <string_view>

namespace quirewell::style {

class StyleDebugSink {
public:
    virtual ~StyleDebugSink() = default;
    // Adds `n` to the named counter (creating it at 0, so adding 0 creates it).
    virtual void add_count(std::string_view counter, std::uint64_t n) = 0;
    // Appends one prepared JSON record.
    virtual void write_line(std::string_view record) = 0;
};

}  // namespace quirewell::style
