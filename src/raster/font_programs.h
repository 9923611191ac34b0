#pragma once

// The font programs of one rasterising call. A text command names its font; the name is resolved (the engine's
// registered font, and the installed font when that is needed) once per call, and each font's bytes are parsed
// into a RasterFontProgram once per call, keyed by the identity of the bytes: a page of sixty lines in one font
// parses that font once instead of sixty times. Every entry keeps its bytes alive, so an identity cannot be reused
// by other bytes while the call runs. Nothing outlives the call, and one call runs on one thread: no lock.
//
// The number of entries is bounded by the fonts the call can reach (the registry borrowed for the call and the
// installed fonts, each already held in memory) and by the distinct font names in the commands.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/string_key_hash.h"
#include "raster/system_fonts.h"
#include "raster/text_glyphs.h"

namespace quirewell::raster {

class RasterFontPrograms {
public:
    // What a font name resolves to in this call. `registered` is the engine's font of that name (null when the
    // name is not registered); `system` is the installed font, looked up on the first request for it.
    struct NamedFonts {
        const RasterFontProgram* registered = nullptr;
        bool system_resolved = false;
        const RasterFontProgram* system = nullptr;
    };

    // The entry for `name`, created (with its registered font parsed) on first use; `registered_bytes` is asked
    // only then. The reference stays valid for the call.
    template <typename Lookup>
    NamedFonts& named(std::string_view name, Lookup&& registered_bytes) {
        if (auto it = names_.find(name); it != names_.end()) return it->second;
        NamedFonts entry;
        if (const SharedFontBytes bytes = registered_bytes()) entry.registered = &program(bytes);
        return names_.emplace(std::string(name), entry).first->second;
    }

    // The parsed program of `bytes` (not null), parsed on first use in this call.
    const RasterFontProgram& program(const SharedFontBytes& bytes);

private:
    struct Entry {
        SharedFontBytes bytes;  // keeps the bytes the program borrows
        RasterFontProgram program;
    };
    std::unordered_map<const void*, std::unique_ptr<Entry>> programs_;
    core::StringKeyMap<NamedFonts> names_;
};

}  // namespace quirewell::raster
