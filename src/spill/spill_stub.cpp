// Placeholder bodies: the codec and the files are being written; every entry fails for now.

#include "spill/spill_codec.h"
#include "spill/spill_directory.h"
#include "spill/spill_file.h"

namespace quirewell::spill {
namespace {
// Lets the file and codec entries fail through their normal error path, so a caller gets an
// Unspillable error and not an empty document or a bogus descriptor.
SpillError not_yet() { return SpillError{SpillErrorKind::Unspillable, "spill files are not available yet"}; }
}  // namespace

// The errno value is ignored, so even ENOENT comes back as Unspillable here.
SpillError SpillError::from_errno(int) { return not_yet(); }
std::int64_t spill_length_to_file(core::Pt length) { return core::pt_to_milli(length); }
core::Pt spill_length_from_file(std::int64_t thousandths) { return core::pt_from_milli(thousandths); }
core::Result<void, SpillError> spill_encode_command(SpillWriter&, const core::DrawCommand&) { return not_yet(); }
core::Result<core::DrawCommand, SpillError> spill_decode_node(SpillReader&) { return not_yet(); }
core::Result<void, SpillError> spill_encode_document(SpillWriter&, const core::Document&) { return not_yet(); }
core::Result<core::Document, SpillError> spill_decode_document(std::span<const std::uint8_t>) { return not_yet(); }
core::Result<std::vector<std::uint8_t>, SpillError> encode_spill_bytes(const core::Document&) { return not_yet(); }
core::Result<SpillDirectory, SpillError> SpillDirectory::create(std::string_view) { return not_yet(); }
// Takes over the descriptor number and leaves -1 in the source, so the two objects do not both
// name one descriptor.
SpillDirectory::SpillDirectory(SpillDirectory&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
    other.fd_ = -1;
}
SpillDirectory::~SpillDirectory() = default;
// The slash is added unconditionally and the disk is not consulted: path "/tmp/a" with name "x"
// gives "/tmp/a/x".
std::string SpillDirectory::file_path(std::string_view name) const { return path_ + "/" + std::string(name); }
core::Result<int, SpillError> SpillDirectory::create_file(std::string_view) const { return not_yet(); }
core::Result<int, SpillError> SpillDirectory::open_file(std::string_view) const { return not_yet(); }
core::Result<void, SpillError> SpillDirectory::remove_file(std::string_view) const { return not_yet(); }
// An explicit dir wins even when it is empty, whereas an empty tmpdir counts as unset: no dir and
// a tmpdir of "" give "/tmp".
std::string spill_parent_directory(std::optional<std::string_view> dir, std::optional<std::string_view> tmpdir) {
    if (dir) return std::string(*dir);
    if (tmpdir && !tmpdir->empty()) return std::string(*tmpdir);
    return "/tmp";
}
// Plain decimal without padding, so 7 gives quirewell_spill_7.bin and distinct numbers give
// distinct names.
std::string spill_file_name(std::uint64_t n) { return "quirewell_spill_" + std::to_string(n) + ".bin"; }
core::Result<SpillFile, SpillError> write_spill_file(SpillStore&, const core::Document&) { return not_yet(); }
core::Result<core::Document, SpillError> read_spill_file(SpillStore&, const SpillFile&) { return not_yet(); }
core::Result<core::Document, SpillError> read_spill_file_at(std::string_view) { return not_yet(); }

}  // namespace quirewell::spill
