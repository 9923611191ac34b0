// Fuzz entry point of the XML parser (SVG and XMP text): any bytes parse or fail with a message.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "xml/xml_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = quirewell::xml::parse_xml(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed.ok()) (void)parsed.error();
    return 0;
}
