// The record road of a compiled flow: the worker's scratch DOM, program keys and slot value shapes, binding a
// record's trusted HTML into the scratch DOM, and finding (or compiling) the program variant that serves it.

#include <algorithm>
#include <chrono>
#include <optional>
#include <mutex>
#include <shared_mutex>

#include "core/text.h"
#include "engine/compiled_flow_program.h"
#include "engine/logs.h"
#include "engine/render_pipeline.h"
#include "flowable/text_run.h"
#include "html_dom/dom_walk.h"
#include "html_dom/entities.h"
#include "html_dom/html_parser.h"

namespace quirewell::engine {
namespace {

using html_dom::DomHandle;
using html_dom::DomNode;
using html_dom::DomNodeKind;
using SharedText = std::shared_ptr<const std::string>;

// Marks each slot's wrapper element in the joined HTML, with the slot's ordinal as its value.
// Bound content that carries the attribute itself makes wrap_trusted_binding_fragment fail.
constexpr std::string_view kBindingRoot = "data-quirewell-compiler-binding-root";
// Counted in values, not bytes. At the limit flow_value_of stops storing and works out a new value
// afresh on each call; it evicts nothing.
constexpr std::size_t kValueCacheLimit = 20000;

// The reference points into the column's own vector, so it holds no longer than the columns do. A
// null column, or a record past the column's end, fails the check.
const std::string& column_value(const AlignedColumns& columns, std::uint32_t column, std::uint32_t record) {
    QW_CHECK(column < columns.columns.size() && columns.columns[column] != nullptr);
    const std::vector<std::string>& values = *columns.columns[column];
    QW_CHECK(record < values.size());
    return values[record];
}

// Pieces are joined in order with nothing between them: the literal "No. " and a column holding 17
// give "No. 17". An empty list gives an empty string.
std::string fill_pieces(const std::vector<TemplatePiece>& pieces, const AlignedColumns& columns, std::uint32_t record) {
    std::string out;
    for (const TemplatePiece& piece : pieces) out += piece.is_column ? column_value(columns, piece.column, record) : piece.literal;
    return out;
}

// Bytes outside A to Z pass through unchanged whatever the locale, so UTF-8 sequences survive.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The opening context, the root's tag and the closing context of a slot's wrapper.
struct Wrapper {
    std::string_view open;
    std::string_view root;
    std::string_view close;
};
// An HTML parser drops or moves table parts that stand outside their proper parent, so each tag
// gets the ancestors it needs; a td, for one, is set in a table, tbody and tr. Tags are compared
// in lower case, and an unlisted one becomes a div. For thead, tbody and tfoot the root views the
// caller's string, which must outlive the Wrapper.
Wrapper wrapper_for(std::string_view tag) {
    if (tag == "tr") return {"<table><tbody>", "tr", "</tbody></table>"};
    if (tag == "td") return {"<table><tbody><tr>", "td", "</tr></tbody></table>"};
    if (tag == "th") return {"<table><tbody><tr>", "th", "</tr></tbody></table>"};
    if (tag == "table") return {"", "table", ""};
    if (tag == "thead" || tag == "tbody" || tag == "tfoot") return {"<table>", tag, "</table>"};
    if (tag == "colgroup") return {"<table>", "colgroup", "</table>"};
    if (tag == "select") return {"", "select", ""};
    if (tag == "optgroup") return {"<select>", "optgroup", "</select>"};
    return {"", "div", ""};
}

// Accepts decimal digits after an optional plus sign: "+7" gives 7, while "", "+", "-1", "1a" and
// 4294967296 give nothing.
std::optional<std::uint32_t> parse_ordinal(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
        // Tested after each digit, so the value multiplied next is at most 32 bits wide and the
        // 64-bit sum cannot overflow, however long the text is.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return std::uint32_t(value);
}

// Appends in document order. The start node is tested on its own because a slot's child may itself
// be a bare text node.
void append_subtree_texts(const DomHandle& node, std::vector<SharedText>& out) {
    if (node->kind() == DomNodeKind::Text) out.push_back(std::make_shared<const std::string>(node->text()));
    html_dom::DomPreorder walk(node);
    while (DomHandle next = walk.next())
        if (next->kind() == DomNodeKind::Text) out.push_back(std::make_shared<const std::string>(next->text()));
}

// ---- text the document shows on its own ----

// The template's own texts: untemplated text nodes, the literal pieces of templated ones and attribute values
// (which styles may show). A bound value found in one of them may show where no value was bound.
std::vector<std::string_view> static_texts_of(const TemplateNode& root) {
    // The views point into the template, so the root must outlive the list. The stack yields the
    // texts out of document order, which does no harm to a search that looks at each text by
    // itself.
    std::vector<std::string_view> out;
    std::vector<const TemplateNode*> stack{&root};
    while (!stack.empty()) {
        const TemplateNode* node = stack.back();
        stack.pop_back();
        if (node->kind == DomNodeKind::Text) {
            if (!node->pieces) out.push_back(node->text);
            else
                for (const TemplatePiece& piece : *node->pieces)
                    if (!piece.is_column) out.push_back(piece.literal);
        } else if (node->kind == DomNodeKind::Element) {
            for (const auto& [name, value] : node->attributes) out.push_back(value);
        }
        for (const TemplateNode& child : node->children) stack.push_back(&child);
    }
    return out;
}

// 1 for every value whose text is a static text (trimmed) or, of 4 bytes or more, occurs inside one.
std::vector<std::uint8_t> values_in_static_text(const TemplateNode& root, const std::vector<SharedText>& values) {
    ValueIndex index;
    // Equal values share one index list, so a single match pins them all: the values A, B, A give
    // A the list 0, 2. The keys view the strings held by `values`.
    std::unordered_map<std::string_view, std::shared_ptr<std::vector<std::uint32_t>>> building;
    for (std::uint32_t i = 0; i < values.size(); ++i) {
        if (!values[i] || values[i]->empty()) continue;
        auto& list = building[*values[i]];
        if (!list) list = std::make_shared<std::vector<std::uint32_t>>();
        list->push_back(i);
    }
    for (auto& [text, list] : building) index.emplace(text, std::move(list));
    // Runs parallel to `values`; null and empty values were left out of the index and keep their
    // 0.
    std::vector<std::uint8_t> pinned(values.size(), 0);
    const ValueFinder finder(index);
    for (const std::string_view text : static_texts_of(root)) {
        const std::string_view trimmed = core::trim_unicode_white_space(text);
        if (trimmed.empty()) continue;
        finder.for_each_match(trimmed, [&](const std::vector<std::uint32_t>& indices) {
            for (std::uint32_t i : indices) pinned[i] = 1;
        });
    }
    return pinned;
}

// Looks the raw value up first and does the costly parsing with no lock held, so several workers
// may compute the same value at once. The structure and value mutexes are taken one after the
// other, not nested, which leaves no lock order to respect.
std::shared_ptr<const FlowValue> flow_value_of(CompiledFlowCaches& caches, const std::string& raw) {
    {
        std::shared_lock lock(caches.value_mutex);
        if (!caches.values.empty())
            if (auto it = caches.values.find(raw); it != caches.values.end()) return it->second;
    }
    const std::string key = flow_value_structure_key(raw);
    auto texts = std::make_shared<std::vector<SharedText>>();
    for (std::string& run : flow_value_text_runs(raw)) texts->push_back(std::make_shared<const std::string>(std::move(run)));
    std::uint64_t id = 0;  // 0: a new shape once the table is full
    {
        // Ids are the table size plus one at insertion, so they run from 1 without gaps. Shapes
        // already in the table keep their id after it fills up; only shapes it lacks get 0.
        std::lock_guard lock(caches.structure_mutex);
        if (auto it = caches.structures.find(key); it != caches.structures.end()) id = it->second;
        else if (caches.structures.size() < kFlowStructureLimit)
            id = caches.structures.emplace(key, caches.structures.size() + 1).first->second;
    }
    auto value = std::make_shared<const FlowValue>(FlowValue{std::move(texts), id});
    std::unique_lock lock(caches.value_mutex);
    // Another worker may have stored the same raw value since the first lookup. Its object is
    // returned then, so callers share one copy.
    if (auto it = caches.values.find(raw); it != caches.values.end()) return it->second;
    if (caches.values.size() < kValueCacheLimit) caches.values.emplace(raw, value);
    return value;
}

// Clears `compiling` and wakes the waiters whatever way the compile ends.
struct CompilingGuard {
    explicit CompilingGuard(FlowProgramEntry& e) : entry(e) {}
    CompilingGuard(const CompilingGuard&) = delete;
    CompilingGuard& operator=(const CompilingGuard&) = delete;
    FlowProgramEntry& entry;
    // Cleared by compile_flow_program once it has published its result itself; error returns and
    // exceptions leave it set.
    bool armed = true;
    // Locks the entry's mutex, so an armed guard must not be destroyed while its own thread holds
    // that lock.
    ~CompilingGuard() {
        if (!armed) return;
        std::lock_guard lock(entry.mutex);
        entry.compiling = false;
        entry.compiled.notify_all();
    }
};

double record_elapsed_ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Builds the DOM once with an explicit stack, so nesting depth costs no call stack. On the way it
// notes the text nodes and slot elements that change per record, both in document order. That
// order fixes the order of the values: first the templated texts, then the texts of each slot.
FlowScratch instantiate_template_dom(const TemplateNode& root) {
    FlowScratch scratch;
    struct Job {
        const TemplateNode* node;
        DomHandle parent;
    };
    std::vector<Job> stack{{&root, nullptr}};
    while (!stack.empty()) {
        const Job job = std::move(stack.back());
        stack.pop_back();
        const TemplateNode& t = *job.node;
        DomHandle made;
        bool descend = true;
        switch (t.kind) {
            case DomNodeKind::Document: made = DomNode::make_document(); break;
            case DomNodeKind::Doctype: made = DomNode::make_doctype(t.name); break;
            case DomNodeKind::Comment: made = DomNode::make_comment(t.text); break;
            case DomNodeKind::Text:
                if (t.pieces) {
                    std::string empty;
                    empty.reserve(t.text.size());
                    // The node starts empty, with room for about the template's length;
                    // wrap_trusted_binding_fragment writes the text for each record.
                    made = DomNode::make_text(std::move(empty));
                    scratch.text_templates.push_back(FlowScratch::TextTemplate{made, t.pieces});
                } else {
                    made = DomNode::make_text(t.text);
                }
                break;
            case DomNodeKind::Element: {
                std::vector<html_dom::AttributeMap::value_type> entries;
                entries.reserve(t.attributes.size());
                for (const auto& [name, value] : t.attributes) entries.emplace_back(html_dom::AttributeName{"", name}, value);
                made = html_dom::create_element_node(t.name, t.namespace_uri,
                                                     html_dom::AttributeMap::from_entries(std::move(entries)));
                if (t.slot) {
                    scratch.slots.push_back(FlowScratch::Slot{t.name, made, *t.slot});
                    // A slot's template children are not built, since the element takes its
                    // children from the record's HTML.
                    descend = false;
                }
                break;
            }
        }
        if (job.parent) html_dom::append_child(job.parent, made);
        else scratch.document = made;
        // Pushed last child first, so that they are popped, and appended to their parent, in
        // document order: a, b, c go in as c, b, a.
        if (descend)
            for (auto it = t.children.rbegin(); it != t.children.rend(); ++it) stack.push_back(Job{&*it, made});
    }
    return scratch;
}

// Reduces a value to its markup and text with each number outside a tag cut to one '#', so values
// that differ in their figures share a program key. "$1,234.50 due" and "$5 due" both give "$#
// due|". Digits inside a tag are kept, as they may change the layout. An empty value gives "|".
std::string flow_value_structure_key(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 1);
    bool in_tag = false, number = false;
    for (const char c : value) {
        if (c == '<') {
            // A tag ends a number, so the pending '#' must go out before the bracket.
            if (number) out += '#';
            out += '<';
            in_tag = true;
            number = false;
        } else if (in_tag) {
            out += c;
            if (c == '>') in_tag = false;
        } else if (c >= '0' && c <= '9') {
            number = true;
        } else if (number && (c == '$' || c == ',' || c == '.')) {
            // swallowed inside a number
        } else {
            if (number) out += '#';
            number = false;
            out += c;
        }
    }
    // Writes the '#' of a number that runs to the end of the value, for which no later character
    // did it.
    if (number) out += '#';
    out += '|';
    return out;
}

// Gets the texts of a value by scanning, without building a DOM, so a record that fits a known
// variant needs no HTML parse. Entities are decoded and empty runs dropped. An unclosed tag or
// comment swallows the rest of the value.
std::vector<std::string> flow_value_text_runs(std::string_view value) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < value.size()) {
        const std::string_view rest = value.substr(at);
        // Comments are tested before tags because they may hold a '>' that would end a tag early.
        if (rest.substr(0, 4) == "<!--") {
            const std::size_t end = rest.find("-->", 4);
            at = end == std::string_view::npos ? value.size() : at + end + 3;
        } else if (rest[0] == '<') {
            const std::size_t end = rest.find('>');
            at = end == std::string_view::npos ? value.size() : at + end + 1;
        } else {
            // The first byte is no '<' here, so the run has at least one byte and the loop moves
            // on. With no further tag the run is the whole rest.
            const std::size_t end = rest.find('<');
            const std::string_view run = rest.substr(0, end);
            std::string decoded = html_dom::decode_html_entity(run, html_dom::EntityContext::Text);
            if (!decoded.empty()) out.push_back(std::move(decoded));
            at += run.size();
        }
    }
    return out;
}

// Overwrites what the previous record left, so one scratch DOM serves record after record. All
// slots are parsed together as one HTML document, and their children are then moved into the
// scratch DOM. On an error the texts have already been replaced, but the slots still hold their
// former children.
core::Result<void, std::string> wrap_trusted_binding_fragment(FlowScratch& scratch, const AlignedColumns& columns,
                                                              std::uint32_t record) {
    scratch.values.clear();
    for (const FlowScratch::TextTemplate& t : scratch.text_templates) {
        QW_CHECK(t.node && t.node->kind() == DomNodeKind::Text);
        std::string text = fill_pieces(*t.pieces, columns, record);
        std::get<html_dom::TextData>(t.node->data()).text = text;
        scratch.values.push_back(std::make_shared<const std::string>(std::move(text)));
    }
    if (scratch.slots.empty()) return {};
    std::size_t room = 0;
    // The 96 bytes allow for the wrapper around each value. The sum only sizes the reserve, so a
    // low guess costs a reallocation and nothing else.
    for (const FlowScratch::Slot& slot : scratch.slots) room += column_value(columns, slot.column, record).size() + 96;
    std::string html;
    html.reserve(room);
    for (std::size_t i = 0; i < scratch.slots.size(); ++i) {
        // The wrapper table expects lower case, and `w` may view this string, so it has to live
        // until the wrapper is written. The slot keeps its own spelling for the error message
        // below.
        const std::string tag = lower_ascii(scratch.slots[i].tag);
        const Wrapper w = wrapper_for(tag);
        html += w.open;
        html += '<';
        html += w.root;
        html += ' ';
        html += kBindingRoot;
        html += "=\"" + std::to_string(i) + "\">";
        html += column_value(columns, scratch.slots[i].column, record);
        html += "</";
        html += w.root;
        html += '>';
        html += w.close;
    }
    const DomHandle parsed = html_dom::parse_html_document(html);
    std::vector<DomHandle> roots(scratch.slots.size());
    const std::string reserved_message =
        "trusted HTML binding content must not use the reserved data-quirewell-compiler-binding-root attribute";
    html_dom::DomPreorder walk(parsed);
    while (DomHandle node = walk.next()) {
        if (!node->is_element()) continue;
        const std::optional<std::string_view> value = node->attribute(kBindingRoot);
        if (!value) continue;
        const std::optional<std::uint32_t> ordinal = parse_ordinal(*value);
        // With two slots, content in slot 0 that claims ordinal 1 takes that place first, and the
        // true wrapper 1 then finds it filled. Duplicates, unreadable values and ordinals past the
        // last slot all end in the same error.
        if (!ordinal || *ordinal >= roots.size() || roots[*ordinal]) return reserved_message;
        roots[*ordinal] = node;
    }
    // Every root is checked before the first slot is changed, so a failure here cannot leave some
    // slots new and others old.
    for (std::size_t i = 0; i < roots.size(); ++i)
        if (!roots[i]) return "failed to materialize <" + scratch.slots[i].tag + "> HTML binding fragment";
    for (std::size_t i = 0; i < roots.size(); ++i) {
        // A copy of the child list, because the loop below takes the children out of the root
        // while it runs.
        const std::vector<DomHandle> children = html_dom::node_children(roots[i]);
        // Adds the texts in slot order behind the template texts, the same order in which
        // compile_flow_program lists them.
        for (const DomHandle& child : children) append_subtree_texts(child, scratch.values);
        const DomHandle& element = scratch.slots[i].element;
        for (const DomHandle& old : html_dom::node_children(element)) html_dom::remove_child(element, old.get());
        for (const DomHandle& child : children) {
            html_dom::remove_child(roots[i], child.get());
            html_dom::append_child(element, child);
        }
    }
    return {};
}

// Serves a record from a cached program if it can, and compiles one if not. The first road works
// on strings alone and leaves the scratch DOM untouched; binding and rendering happen only when no
// variant fits. At most one worker compiles for a key at a time, and the others wait for its
// result.
core::Result<FlowInstance, EngineError> compile_flow_program(const CompiledFlow& flow, std::uint32_t record,
                                                             FlowScratch& scratch, FlowWorkerCache& worker,
                                                             const AlignedColumns& columns) {
    CompiledFlowCaches& caches = *flow.caches;
    const EngineState& engine = *flow.engine.state;
    // A state without a registry measures and shows every text in the standard fonts.
    static const font::FontRegistry no_fonts;
    const font::FontRegistry& registry = engine.font_registry ? *engine.font_registry : no_fonts;
    // 1. Template texts.
    scratch.values.clear();
    for (const FlowScratch::TextTemplate& t : scratch.text_templates)
        scratch.values.push_back(std::make_shared<const std::string>(fill_pieces(*t.pieces, columns, record)));
    // 2, 3. The program key: per slot its column, tag and the shape of its value (a shape without an id, once
    // the structure table is full, gives no key).
    scratch.key.clear();
    bool keyed = true;
    for (const FlowScratch::Slot& slot : scratch.slots) {
        // The tag's length keeps neighbouring parts apart: column 3 with tag h1 and shape 7 gives
        // "3:2:h17:", while tag h with shape 17 gives "3:1:h17:".
        scratch.key += std::to_string(slot.column) + ':' + std::to_string(slot.tag.size()) + ':' + slot.tag;
        const std::shared_ptr<const FlowValue> value = flow_value_of(caches, column_value(columns, slot.column, record));
        scratch.key += std::to_string(value->structure_id) + ':';
        // Unrelated shapes share id 0, so a key built from it could lead to the wrong entry.
        if (value->structure_id == 0) keyed = false;
        scratch.values.insert(scratch.values.end(), value->texts->begin(), value->texts->end());
    }
    // 4. The key's entry: none when the tables are full (the record is then served by a program of its own).
    std::shared_ptr<FlowProgramEntry> entry;
    if (keyed) {
        // Held for the lookup alone; the shared pointer keeps the entry alive, and the entry's own
        // mutex guards its variants.
        std::lock_guard lock(caches.program_mutex);
        if (auto found = caches.programs.find(scratch.key); found != caches.programs.end()) {
            entry = found->second;
        } else if (caches.programs.size() < kFlowProgramKeyLimit) {
            entry = std::make_shared<FlowProgramEntry>();
            caches.programs.emplace(scratch.key, entry);
        }
    }
    // 5. The first variant that fits.
    std::vector<SharedText> values = scratch.values;
    // Variants are tried on a snapshot with no lock held, so workers on the same key do not block
    // one another. The lock is then taken again to see whether anything changed.
    while (entry) {
        std::vector<std::shared_ptr<const CompiledFlowProgram>> variants;
        {
            std::lock_guard lock(entry->mutex);
            variants = entry->variants;
        }
        for (const auto& variant : variants) {
            if (std::optional<FlowInstance> instance = instantiate_flow_program(variant, values, registry, caches, worker)) {
                if (engine.perf_log) engine.perf_log->write_counts("compile.flow", record, {{"cache_hit", 1}});
                return std::move(*instance);
            }
        }
        std::unique_lock lock(entry->mutex);
        // Variants are added here and not removed, so an equal size means that the snapshot is
        // still complete. If it has grown, the new variant may fit this record.
        if (entry->variants.size() != variants.size()) continue;
        if (entry->compiling) {
            // After waking, the worker takes a new snapshot, because the finished variant may
            // serve its record. A spurious wake costs one more round.
            entry->compiled.wait(lock);
            continue;
        }
        // Set under the same lock that saw it false, so two workers cannot both claim the compile.
        entry->compiling = true;
        break;
    }
    // 6. A new variant, laid out from this record.
    std::optional<CompilingGuard> guard;
    // From here each early exit, by error or exception, gives the claim back; otherwise the
    // waiters would sleep forever.
    if (entry) guard.emplace(*entry);
    const auto start = std::chrono::steady_clock::now();
    if (core::Result<void, std::string> bound = wrap_trusted_binding_fragment(scratch, columns, record); !bound)
        return EngineError::invalid_configuration(std::move(bound.error()));
    // From now on the values are the texts of the parsed DOM, which is what the layout sees, in
    // place of those scanned from the raw strings.
    values = scratch.values;
    core::Result<RenderOutput, EngineError> rendered = [&] {
        // Lives inside the lambda so that it ends with the render and does not cover the steps
        // after it.
        const flowable::ScopedCompilingFlow compiling;
        return run_render_pipeline(engine, record, HtmlSource(static_cast<const DomNode*>(scratch.document.get())),
                                   flow.styles, nullptr);
    }();
    if (!rendered) return std::move(rendered.error());
    // Values that the document's own text also holds stay fixed in this variant.
    std::vector<std::uint8_t> pinned = values_in_static_text(flow.root, values);
    auto program = std::make_shared<const CompiledFlowProgram>(
        compile_flow_prototype(std::move(rendered.value().document), values, std::move(pinned), registry, caches));
    // The new program goes through the same instantiation as a cached one, with the values it was
    // built from.
    std::optional<FlowInstance> instance = instantiate_flow_program(program, values, registry, caches, worker);
    if (!instance) throw core::InternalFault("a freshly compiled flow program must instantiate its prototype");
    std::size_t variant_count = 0;
    if (entry) {
        std::uint64_t commands = 0;
        for (const core::Page& page : program->document->pages) commands += page.commands.size();
        std::lock_guard lock(entry->mutex);
        // Disarmed because the flag is cleared right here, together with the new variant. A guard
        // still armed would clear it a second time later, when another worker might already have
        // claimed the next compile.
        guard->armed = false;
        entry->compiling = false;
        // Beyond the variant limit of its key, or the command budget of the flow, a record that fits no variant
        // is served by its own program, which is not kept.
        if (entry->variants.size() < kMaxFlowVariants) {
            std::uint64_t kept = caches.kept_commands.load();
            // Reserves the commands in the flow's shared budget without a lock. A failed exchange
            // reloads `kept`, and the limit is tested again. After a success `kept` holds the old
            // total, so the test below is true exactly when the reservation was made.
            while (kept + commands <= kKeptFlowCommandLimit &&
                   !caches.kept_commands.compare_exchange_weak(kept, kept + commands)) {
            }
            if (kept + commands <= kKeptFlowCommandLimit) entry->variants.push_back(program);
        }
        variant_count = entry->variants.size();
        // Waiters are woken even if the program was not kept, so that one of them can claim the
        // compile for its own record.
        entry->compiled.notify_all();
    }
    if (engine.perf_log) {
        engine.perf_log->write_span("compile.flow.program", record, record_elapsed_ms(start));
        const auto& used = *program->value_used;
        engine.perf_log->write_counts(
            "compile.flow", record,
            {{"cache_miss", 1},
             {"values", values.size()},
             {"patched_values", std::uint64_t(std::count(used.begin(), used.end(), std::uint8_t(1)))},
             {"patches", program->slots->size()},
             {"variants", variant_count}});
    }
    return std::move(*instance);
}

}  // namespace quirewell::engine
