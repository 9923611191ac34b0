// The binding batch: a compiled document rendered once per row of page-local slot values into one PDF, without
// layout. Each page's fixed part is encoded and compressed once and shared by every row; per row and page only a
// small second content stream with the bound texts is written ("[base 0 R bound 0 R]"). Pages whose slot texts
// are drawn in simple fonts splice the escaped values into content encoded once; pages whose slot texts use a
// registered (embedded) font, whose content shows glyph codes rather than the placeholders, are encoded again
// per row from substituted copies of their replay commands.

#include <utility>
#include <variant>

#include "core/slot_placeholder.h"
#include "engine/compiled_document.h"
#include "font/registry.h"
#include "pdf/hashed_output.h"
#include "pdf/page_content.h"
#include "pdf/pdf_sink.h"
#include "pdf/pdf_vt.h"

namespace quirewell::engine {
namespace {

namespace cmd = core::cmd;

constexpr std::size_t kFileBufferBytes = 1'048'576;
// The in-memory batch reserves about 512 bytes a row up front, but never more than this: the buffer grows as it
// fills, so a huge row count costs memory only as its output does.
constexpr std::uint64_t kMaxReservedBytes = 64ull << 20;

constexpr std::string_view kNoPageLocalSlots = "compiled document has no page-local {{slot}} text bindings";

core::Result<std::vector<std::uint8_t>> encode_with(pdf::PdfWriter& writer, const core::CommandList& commands,
                                                    const core::PageGeometry& geometry, std::uint32_t page_index) {
    QW_TRY_ASSIGN(std::string content, pdf::emit_page_content(writer, commands, geometry.height, true, page_index));
    content = pdf::apply_page_presentation(std::move(content), geometry);
    content = pdf::wrap_page_content(std::move(content), geometry.sheet_height);
    return std::vector<std::uint8_t>(content.begin(), content.end());
}

struct PreparedPage {
    std::variant<SlotTemplate, core::CommandList> bound;  // the template, or the replay commands to substitute
    core::PageGeometry geometry;
    pdf::ObjectId base = 0;
    std::uint32_t base_raw_length = 0;
};

EngineError io(const core::Error& error) { return EngineError::io(error.message); }

// The batch over a writer already created on its sink; returns the finished file's length.
core::Result<std::uint64_t, EngineError> write_binding_rows(pdf::PdfWriter& writer, const CompiledDocument& compiled,
                                                            const BindingCommandPlan& plan,
                                                            const AlignedColumns& columns) {
    if (pdf::profile_is_tagged(writer.options.pdf_profile)) {
        return EngineError::io("compiled fixed-geometry bindings do not yet support tagged page structure");
    }
    if (auto checked = pdf::check_profile_font_embedding(writer, *compiled.document); !checked.ok()) {
        return io(checked.error());
    }
    writer.document_index = 0;
    writer.shaped_show_cache.clear();
    writer.shaped_show_cache_bytes = 0;
    writer.current_page_tree_leaf();

    std::vector<PreparedPage> pages;
    pages.reserve(plan.pages.size());
    std::size_t buffer_hint = 0;
    for (const BindingPagePlan& page : plan.pages) {
        PreparedPage prepared;
        prepared.geometry =
            core::find_page_geometry(page.base_commands, writer.page_size.width, writer.page_size.height);
        const auto index = std::uint32_t(writer.page_ids.size());
        auto base = encode_with(writer, page.base_commands, prepared.geometry, index);
        if (!base.ok()) return io(base.error());
        prepared.base = writer.alloc_object_id();
        prepared.base_raw_length = std::uint32_t(std::min<std::size_t>(base.value().size(), 0xFFFFFFFFu));
        if (auto w = pdf::write_flate_stream_object(writer, prepared.base, "", base.value()); !w.ok()) {
            return io(w.error());
        }
        pdf::add_saturating(writer.stats.page_content_streams, 1);
        prepared.bound = page.replay_commands;
        if (!slot_text_uses_registered_font(page.replay_commands, compiled.font_registry.get())) {
            auto encoded = encode_with(writer, page.replay_commands, prepared.geometry, index);
            if (!encoded.ok()) return io(encoded.error());
            const std::string_view content(reinterpret_cast<const char*>(encoded.value().data()),
                                           encoded.value().size());
            SlotTemplate parsed = parse_slot_template(content, plan.slot_index);
            // A placeholder the encoding did not show verbatim would be lost: such a page is substituted instead.
            if (parsed.slot_count == page.slot_occurrences) {
                buffer_hint = std::max<std::size_t>(buffer_hint, std::size_t(parsed.literal_byte_count) + 128);
                prepared.bound = std::move(parsed);
            }
        }
        pages.push_back(std::move(prepared));
    }

    const auto page_count = std::uint32_t(std::min<std::size_t>(pages.size(), 0xFFFFFFFFu));
    std::string row_buffer;
    row_buffer.reserve(buffer_hint);
    for (std::uint32_t row = 0; row < columns.rows; ++row) {
        if (auto vt = pdf::write_pdfvt_documents(writer, page_count); !vt.ok()) return io(vt.error());
        for (std::size_t p = 0; p < pages.size(); ++p) {
            const PreparedPage& page = pages[p];
            std::span<const std::uint8_t> bound;
            std::vector<std::uint8_t> encoded;
            if (const auto* slots = std::get_if<SlotTemplate>(&page.bound)) {
                append_bound_text_literal(slots->pieces, columns, row, row_buffer);
                bound = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(row_buffer.data()),
                                                      row_buffer.size());
            } else {
                const core::CommandList commands =
                    bind_page_commands(std::get<core::CommandList>(page.bound), plan.slot_index, columns, row);
                auto bytes = encode_with(writer, commands, page.geometry, std::uint32_t(writer.page_ids.size()));
                if (!bytes.ok()) return io(bytes.error());
                encoded = std::move(bytes.value());
                bound = encoded;
            }
            auto written = pdf::write_page_with_content(writer, page.base, page.base_raw_length, bound, page.geometry);
            if (!written.ok()) return io(written.error());
        }
    }
    auto finished = pdf::finish_pdf_document(writer);
    if (!finished.ok()) return io(finished.error());
    return finished.value();
}

// The plan the batch needs, or the message the compile kept.
core::Result<const BindingCommandPlan*, EngineError> plan_of(const CompiledDocument& compiled) {
    if (!compiled.binding_plan) return EngineError::invalid_configuration(std::string(kNoPageLocalSlots));
    if (const auto* error = std::get_if<std::string>(&*compiled.binding_plan)) {
        return EngineError::invalid_configuration(*error);
    }
    return std::get<std::shared_ptr<const BindingCommandPlan>>(*compiled.binding_plan).get();
}

}  // namespace

bool slot_text_uses_registered_font(const core::CommandList& commands, const font::FontRegistry* registry) {
    if (registry == nullptr) return false;
    std::string current = "Helvetica";
    std::vector<std::string> saved;
    for (const core::DrawCommand& command : commands) {
        if (command.is<cmd::SaveState>()) {
            saved.push_back(current);
        } else if (command.is<cmd::RestoreState>()) {
            if (!saved.empty()) {
                current = std::move(saved.back());
                saved.pop_back();
            }
        } else if (const auto* f = command.get_if<cmd::SetFontName>()) {
            current = f->name;
        } else {
            const std::string* text = nullptr;
            if (const auto* s = command.get_if<cmd::DrawString>()) text = &s->text;
            if (const auto* t = command.get_if<cmd::DrawStringTransformed>()) text = &t->text;
            if (text != nullptr && !core::find_slot_placeholders(*text).empty() &&
                registry->lookup(current) != nullptr) {
                return true;
            }
        }
    }
    return false;
}

core::Result<std::vector<std::uint8_t>, EngineError> render_compiled_bindings(const CompiledDocument& compiled,
                                                                              const BindingColumns& columns) {
    QW_TRY_ASSIGN(AlignedColumns aligned, check_binding_columns(compiled.binding_slots, columns, kNoPageLocalSlots));
    QW_TRY_ASSIGN(const BindingCommandPlan* plan, plan_of(compiled));
    pdf::HashedOutput output;
    output.bytes.reserve(std::min<std::uint64_t>(std::uint64_t(aligned.rows) * 512 + 65'536, kMaxReservedBytes));
    auto writer = pdf::PdfWriter::create(compiled.document->page_size, compiled.fonts, compiled.pdf_options,
                                         compiled.logs, pdf::PdfSink::memory(output));
    if (!writer.ok()) return io(writer.error());
    QW_TRY(write_binding_rows(writer.value(), compiled, *plan, aligned));
    return std::move(output.bytes);
}

core::Result<StagedCompiledRender, EngineError> render_compiled_bindings_to_staged_file(
    const CompiledDocument& compiled, const BindingColumns& columns, const std::string& output_path,
    StreamDigest digest) {
    // The checks come before the output is touched, so a refused call leaves the caller's file as it was.
    QW_TRY_ASSIGN(AlignedColumns aligned, check_binding_columns(compiled.binding_slots, columns, kNoPageLocalSlots));
    QW_TRY_ASSIGN(const BindingCommandPlan* plan, plan_of(compiled));
    return write_compiled_to_staged_file(
        output_path, digest, [&](pdf::PdfByteStream& stream) -> core::Result<std::uint64_t, EngineError> {
            auto writer = pdf::PdfWriter::create(compiled.document->page_size, compiled.fonts, compiled.pdf_options,
                                                 compiled.logs, pdf::PdfSink::stream(stream, kFileBufferBytes));
            if (!writer.ok()) return io(writer.error());
            QW_TRY_ASSIGN(const std::uint64_t bytes, write_binding_rows(writer.value(), compiled, *plan, aligned));
            if (auto flushed = writer.value().sink.flush(); !flushed.ok()) return io(flushed.error());
            return bytes;
        });
}

}  // namespace quirewell::engine
