/*
 * Finds a parsed font by the address of its bytes; an empty slot means a first request, which
 * stores the bytes before parsing.
 */
#include "raster/font_programs.h"

namespace quirewell::raster {

const RasterFontProgram& RasterFontPrograms::program(const SharedFontBytes& bytes) {
    std::unique_ptr<Entry>& slot = programs_[bytes.get()];
    if (!slot) {
        slot = std::make_unique<Entry>();
        slot->bytes = bytes;
        slot->program = RasterFontProgram::parse(*slot->bytes);
    }
    return slot->program;
}

}  // namespace quirewell::raster
