#include "html_dom/dom.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>

namespace quirewell::html_dom {

namespace {

const std::string& empty_string() {
    static const std::string empty;
    return empty;
}

const AttributeMap& empty_attributes() {
    static const AttributeMap empty;
    return empty;
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

}  // namespace

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    ascii_lower_in_place(out);
    return out;
}

void ascii_lower_in_place(std::string& text) {
    for (char& c : text) c = fold(c);
}

DomHandle DomNode::make_document() { return std::make_shared<DomNode>(DomNodeData(DocumentData{})); }

DomHandle DomNode::make_doctype(std::string name) {
    return std::make_shared<DomNode>(DomNodeData(DoctypeData{std::move(name)}));
}

DomHandle DomNode::make_text(std::string text) {
    return std::make_shared<DomNode>(DomNodeData(TextData{std::move(text)}));
}

DomHandle DomNode::make_comment(std::string text) {
    return std::make_shared<DomNode>(DomNodeData(CommentData{std::move(text)}));
}

const std::string* intern_namespace(std::string_view namespace_uri) {
    static const std::string kEmpty, kXhtml(kXhtmlNamespace), kSvg(kSvgNamespace), kMathml(kMathmlNamespace);
    if (namespace_uri.data() == kXhtmlNamespace.data()) return &kXhtml;  // the parser passes the constants
    if (namespace_uri.empty()) return &kEmpty;
    if (namespace_uri == kXhtml) return &kXhtml;
    if (namespace_uri == kSvg) return &kSvg;
    if (namespace_uri == kMathml) return &kMathml;
    static std::mutex mutex;
    static std::set<std::string, std::less<>> others;  // node-based: the texts never move
    std::lock_guard<std::mutex> lock(mutex);
    auto found = others.find(namespace_uri);
    if (found == others.end()) found = others.emplace(namespace_uri).first;
    return &*found;
}

SharedElementName make_element_name(std::string local_name, std::string_view namespace_uri) {
    return std::make_shared<const ElementName>(ElementName{intern_namespace(namespace_uri), std::move(local_name)});
}

// Blocks carved into nodes from front to back. Counts one hold for the arena and one for every node carved and
// not yet released; the last release frees the blocks. Only carving touches the blocks, on the arena's thread.
class NodeArena::Pool {
public:
    void* carve(std::size_t bytes) {
        bytes = (bytes + kAlignment - 1) & ~(kAlignment - 1);
        if (bytes > static_cast<std::size_t>(end_ - next_)) add_block(bytes);
        void* out = next_;
        next_ += bytes;
        holds_.fetch_add(1, std::memory_order_relaxed);
        return out;
    }
    void release() {
        if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

private:
    static constexpr std::size_t kAlignment = 16;  // what operator new[] gives a block
    static constexpr std::size_t kFirstBlock = 4096;
    static constexpr std::size_t kLargestBlock = 256 * 1024;

    void add_block(std::size_t bytes) {
        // Blocks double from a small first one, so a small tree wastes little and a large one needs few blocks.
        const std::size_t size = std::max(bytes, next_block_);
        next_block_ = std::min(next_block_ * 2, kLargestBlock);
        blocks_.emplace_back(new std::byte[size]);  // not zeroed: every node is constructed in place
        next_ = blocks_.back().get();
        end_ = next_ + size;
    }

    std::atomic<std::size_t> holds_{1};
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* next_ = nullptr;
    std::byte* end_ = nullptr;
    std::size_t next_block_ = kFirstBlock;
};

namespace {

// The allocator of the arena's nodes (one allocation each: the node with its reference counts).
template <typename T>
struct PoolAllocator {
    using value_type = T;
    NodeArena::Pool* pool;
    explicit PoolAllocator(NodeArena::Pool* p) : pool(p) {}
    template <typename U>
    PoolAllocator(const PoolAllocator<U>& other) : pool(other.pool) {}
    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= 16);
        return static_cast<T*>(pool->carve(n * sizeof(T)));
    }
    void deallocate(T*, std::size_t) { pool->release(); }
    friend bool operator==(const PoolAllocator& a, const PoolAllocator& b) { return a.pool == b.pool; }
};

}  // namespace

NodeArena::NodeArena() : pool_(new Pool) {}
NodeArena::~NodeArena() { pool_->release(); }

DomHandle NodeArena::make(DomNodeData data) {
    return std::allocate_shared<DomNode>(PoolAllocator<DomNode>(pool_), std::move(data));
}
DomHandle NodeArena::make_text(std::string text) { return make(DomNodeData(TextData{std::move(text)})); }
DomHandle NodeArena::make_comment(std::string text) { return make(DomNodeData(CommentData{std::move(text)})); }
DomHandle NodeArena::make_doctype(std::string name) { return make(DomNodeData(DoctypeData{std::move(name)})); }
DomHandle NodeArena::make_element(SharedElementName name, std::shared_ptr<const AttributeMap> attributes) {
    QW_CHECK(name != nullptr);
    if (attributes && attributes->empty()) attributes.reset();
    return make(DomNodeData(ElementData{std::move(name), std::move(attributes)}));
}

DomHandle create_element_node_sharing(SharedElementName name, std::shared_ptr<const AttributeMap> attributes) {
    QW_CHECK(name != nullptr);
    if (attributes && attributes->empty()) attributes.reset();
    return std::make_shared<DomNode>(DomNodeData(ElementData{std::move(name), std::move(attributes)}));
}

DomHandle create_element_node(std::string local_name, std::string_view namespace_uri, AttributeMap attributes) {
    std::shared_ptr<const AttributeMap> shared;
    if (!attributes.empty()) shared = std::make_shared<const AttributeMap>(std::move(attributes));
    return create_element_node_sharing(make_element_name(std::move(local_name), namespace_uri), std::move(shared));
}

AttributeMap AttributeMap::from_entries(std::vector<value_type> entries) { return take_entries(entries); }

AttributeMap AttributeMap::take_entries(std::vector<value_type>& entries) {
    auto by_name = [](const value_type& a, const value_type& b) { return a.first < b.first; };
    if (entries.size() <= 16) {
        // Insertion sort: stable, and unlike std::stable_sort it needs no buffer for the few attributes of a tag.
        for (std::size_t i = 1; i < entries.size(); ++i) {
            for (std::size_t j = i; j > 0 && by_name(entries[j], entries[j - 1]); --j) std::swap(entries[j], entries[j - 1]);
        }
    } else {
        std::stable_sort(entries.begin(), entries.end(), by_name);
    }
    AttributeMap map;
    std::size_t unique = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) unique += i == 0 || entries[i].first != entries[i - 1].first;
    map.entries_.reserve(unique);
    for (auto& entry : entries) {
        if (map.entries_.empty() || entry.first != map.entries_.back().first) map.entries_.push_back(std::move(entry));
    }
    entries.clear();
    return map;
}

AttributeMap::const_iterator AttributeMap::find(const AttributeName& name) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                               [](const value_type& entry, const AttributeName& key) { return entry.first < key; });
    return it != entries_.end() && it->first == name ? it : entries_.end();
}

std::pair<AttributeMap::const_iterator, bool> AttributeMap::emplace(AttributeName name, std::string value) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                               [](const value_type& entry, const AttributeName& key) { return entry.first < key; });
    if (it != entries_.end() && it->first == name) return {it, false};
    it = entries_.insert(it, value_type{std::move(name), std::move(value)});
    return {it, true};
}

DomNode::~DomNode() {
    // Releasing a child whose last handle is ours would recurse into its children; instead take over the
    // grandchildren first, so every level is released from this one loop.
    std::vector<DomHandle> pending;
    {
        auto writer = links_.write();
        pending.swap(writer->children);
    }
    while (!pending.empty()) {
        DomHandle node = std::move(pending.back());
        pending.pop_back();
        if (node && node.use_count() == 1) {
            auto writer = node->links_.write();
            for (auto& child : writer->children) pending.push_back(std::move(child));
            writer->children.clear();
        }
    }
}

bool DomNode::is_element_named(std::string_view name) const {
    const auto* element = std::get_if<ElementData>(&data_);
    return element != nullptr && ascii_iequals(element->name->local_name, name);
}

bool DomNode::is_element_named(std::string_view namespace_uri, std::string_view name) const {
    const auto* element = std::get_if<ElementData>(&data_);
    return element != nullptr && *element->name->namespace_uri == namespace_uri &&
           ascii_iequals(element->name->local_name, name);
}

const std::string& DomNode::namespace_uri() const {
    const auto* element = std::get_if<ElementData>(&data_);
    return element != nullptr ? *element->name->namespace_uri : empty_string();
}

const std::string& DomNode::local_name() const {
    const auto* element = std::get_if<ElementData>(&data_);
    return element != nullptr ? element->name->local_name : empty_string();
}

const AttributeMap& DomNode::attributes() const {
    const auto* element = std::get_if<ElementData>(&data_);
    if (element == nullptr) return empty_attributes();
    return element->attributes ? *element->attributes : empty_attributes();
}

std::optional<std::string_view> DomNode::attribute(std::string_view name) const {
    const auto* element = std::get_if<ElementData>(&data_);
    if (element == nullptr) return std::nullopt;
    return element->attributes ? get_attribute(*element->attributes, name) : std::nullopt;
}

const std::string& DomNode::text() const {
    switch (kind()) {
        case DomNodeKind::Text:
            (void)links_.read();  // checks that no write is in progress
            return std::get<TextData>(data_).text;
        case DomNodeKind::Comment: return std::get<CommentData>(data_).text;
        case DomNodeKind::Doctype: return std::get<DoctypeData>(data_).name;
        default: return empty_string();
    }
}

DomHandle DomNode::parent() const { return links_.read().parent.lock(); }

void append_child(const DomHandle& parent, DomHandle child) {
    child->links_.write()->parent = parent;
    auto writer = parent->links_.write();
    writer->children.push_back(std::move(child));
}

void insert_before(const DomHandle& parent, DomHandle child, const DomHandle& reference) {
    std::size_t index;
    {
        const auto& children = parent->children();
        auto it = std::find(children.begin(), children.end(), reference);
        index = static_cast<std::size_t>(it - children.begin());
    }
    insert_at(parent, index, std::move(child));
}

void insert_at(const DomHandle& parent, std::size_t index, DomHandle child) {
    child->links_.write()->parent = parent;
    auto writer = parent->links_.write();
    index = std::min(index, writer->children.size());
    writer->children.insert(writer->children.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
}

void remove_child(const DomHandle& parent, const DomNode* child) {
    DomHandle removed;
    {
        auto writer = parent->links_.write();
        auto& children = writer->children;
        auto it = std::find_if(children.begin(), children.end(), [&](const DomHandle& c) { return c.get() == child; });
        if (it == children.end()) return;
        removed = std::move(*it);
        children.erase(it);
    }
    removed->links_.write()->parent.reset();
}

std::vector<DomHandle> node_children(const DomHandle& node) {
    const auto& children = node->children();
    return std::vector<DomHandle>(children.begin(), children.end());
}

void text_content(const DomNode& node, std::string& output) {
    // Explicit stack: parsed trees are depth-bounded, but trees built by callers need not be.
    std::vector<const DomNode*> stack{&node};
    while (!stack.empty()) {
        const DomNode* current = stack.back();
        stack.pop_back();
        if (current->kind() == DomNodeKind::Text) output += current->text();
        const auto& children = current->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
    }
}

std::string text_content(const DomNode& node) {
    std::string out;
    text_content(node, out);
    return out;
}

std::optional<std::string_view> get_attribute(const AttributeMap& attributes, std::string_view name) {
    for (const auto& [key, value] : attributes) {
        if (key.namespace_uri.empty() && ascii_iequals(key.local_name, name)) return std::string_view(value);
    }
    return std::nullopt;
}

void add_attribute(AttributeMap& attributes, std::string local_name, std::string value) {
    if (get_attribute(attributes, local_name)) return;
    attributes.emplace(AttributeName{std::string(), std::move(local_name)}, std::move(value));
}

void append_text(const DomHandle& node, std::string_view text) {
    if (text.empty()) return;
    const auto& children = node->children();
    if (!children.empty() && children.back()->kind() == DomNodeKind::Text) {
        append_to_text_node(*children.back(), text);
        return;
    }
    append_child(node, DomNode::make_text(std::string(text)));
}

void append_to_text_node(DomNode& node, std::string_view text) {
    auto* data = std::get_if<TextData>(&node.data_);
    if (data == nullptr) return;
    auto guard = node.links_.write();
    data->text.append(text);
}

}  // namespace quirewell::html_dom
