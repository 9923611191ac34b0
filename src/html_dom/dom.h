#pragma once

// The DOM of parsed HTML: reference-counted nodes, children owned by their parent, a weak link upward.
// A tree belongs to one thread at a time. It is built once by the parser and read afterwards; the only
// in-place changes (appending to a Text node, adding attributes) happen while the parser runs, apart from an
// owner giving back children it is done with (release_child), which leaves their slots null.

#include <compare>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <memory_resource>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"
#include "core/text.h"

namespace quirewell::html_dom {

inline constexpr std::string_view kXhtmlNamespace = "http://www.w3.org/1999/xhtml";
inline constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
inline constexpr std::string_view kMathmlNamespace = "http://www.w3.org/1998/Math/MathML";

// An attribute key. Ordered by namespace, then local name, both bytewise, so HTML attributes (empty
// namespace) iterate in name order rather than source order.
struct AttributeName {
    std::string namespace_uri;
    std::string local_name;
    friend auto operator<=>(const AttributeName&, const AttributeName&) = default;
    friend bool operator==(const AttributeName&, const AttributeName&) = default;
};

// The attributes of an element: (name, value) entries in name order (see AttributeName), each name once. A
// sorted vector rather than a tree: an attribute costs its name and value and nothing per entry beyond them,
// which keeps the memory of a parse proportional to its input.
class AttributeMap {
public:
    using value_type = std::pair<AttributeName, std::string>;
    using Entries = std::pmr::vector<value_type>;
    using const_iterator = Entries::const_iterator;

    AttributeMap() = default;
    // An empty map whose entries will be stored in `resource` (see take_entries).
    explicit AttributeMap(std::pmr::memory_resource* resource) : entries_(resource) {}
    // Copies keep their entries on the heap, whatever the original's storage.
    AttributeMap(const AttributeMap& other) : entries_(other.entries_.begin(), other.entries_.end()) {}
    AttributeMap(AttributeMap&&) noexcept = default;
    AttributeMap& operator=(const AttributeMap&) = default;
    AttributeMap& operator=(AttributeMap&&) = default;
    // From entries in any order: sorted by name, and of entries with the same name only the first is kept.
    static AttributeMap from_entries(std::vector<value_type> entries);
    // The same, moving the entries out of `entries`, which is left empty with its capacity so that a caller can
    // reuse it for the next map. The map's own storage is allocated at its exact size, from `resource` (the heap
    // when null), which must outlive the map and every map moved from it.
    static AttributeMap take_entries(std::vector<value_type>& entries, std::pmr::memory_resource* resource = nullptr);

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Removes every entry; the storage and where it comes from stay.
    void clear() { entries_.clear(); }
    const_iterator find(const AttributeName& name) const;
    // Inserts the entry unless its name is present (then nothing changes), as std::map::emplace does.
    std::pair<const_iterator, bool> emplace(AttributeName name, std::string value);

    friend bool operator==(const AttributeMap&, const AttributeMap&) = default;

private:
    Entries entries_;
};

class DomNode;
// A strong handle. Node identity is handle identity (pointer equality).
using DomHandle = std::shared_ptr<DomNode>;

enum class DomNodeKind : std::uint8_t { Document, Doctype, Text, Comment, Element };

// The qualified name of an element. Immutable, so elements share it: the parser gives every element of one name
// in one document the same record, which keeps an element at a pointer's cost for its name.
struct ElementName {
    // One shared copy per distinct namespace (see intern_namespace).
    const std::string* namespace_uri = nullptr;
    std::string local_name;
};
using SharedElementName = std::shared_ptr<const ElementName>;

// The one shared copy of a namespace text; the three parser namespaces and the empty one are built in. The
// copy lives as long as the process. Safe from any thread.
const std::string* intern_namespace(std::string_view namespace_uri);
// A new name record (not shared with any other).
SharedElementName make_element_name(std::string local_name, std::string_view namespace_uri);

// Node payloads. They are kept small: a parsed document holds about one node per two input bytes at worst, and
// every byte of a node counts against the memory a parse may take per input byte.
struct DocumentData {};
struct DoctypeData {
    std::string name;
};
struct TextData {
    // Appended to (append_text, append_to_text_node) while the parser runs, under the node's access state.
    std::string text;
};
struct CommentData {
    std::string text;
};
struct ElementData {
    // Never null. Kept alive by the arena the element was made from (NodeArena::keep_name), or for an element made
    // outside an arena by the element's own shared block, which lets elements point at it without a reference count
    // to change on every element made or released.
    const ElementName* name = nullptr;
    // Immutable, so elements re-created from one start tag share one map; null when there are none. Adding
    // attributes (the parser's merge into html, head and body) replaces the map with a new one.
    std::shared_ptr<const AttributeMap> attributes;
};

using DomNodeData = std::variant<DocumentData, DoctypeData, TextData, CommentData, ElementData>;

// Makes the nodes of one tree, and the arrays of their child lists, from large blocks rather than with one
// allocation each, which a parse of many small elements would otherwise spend much of its time on. A block is freed
// once the arena has moved past it and every node, map and array carved from it is gone, so one node kept after its
// tree is released keeps its block's memory, and a part of a tree released early (release_child) gives back the
// blocks it filled. Nodes are made and linked through an arena by one thread at a time; the nodes
// themselves may be released on any thread. The nodes are ordinary nodes (same handles, same operations).
class NodeArena {
public:
    NodeArena();
    ~NodeArena();  // the arena's own hold on the blocks; nodes made from it stay valid
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    // As DomNode::make_document, make_text, make_comment, make_doctype and create_element_node_sharing.
    DomHandle make_document();
    DomHandle make_text(std::string text);
    DomHandle make_comment(std::string text);
    DomHandle make_doctype(std::string name);
    DomHandle make_element(SharedElementName name, std::shared_ptr<const AttributeMap> attributes);
    // The same with a name this arena keeps (keep_name), which the element then shares.
    DomHandle make_element(const ElementName* name, std::shared_ptr<const AttributeMap> attributes);
    // Keeps `name` (not null) for as long as any node made from this arena lives, and returns it. Each call adds a
    // hold, so a caller keeps a name once and reuses the pointer for every element of that name.
    const ElementName* keep_name(SharedElementName name);
    // A shared attribute map made from the arena's blocks.
    std::shared_ptr<const AttributeMap> make_attributes(AttributeMap attributes);
    // Storage for attribute entries in the arena's blocks (AttributeMap::take_entries): maps whose entries live
    // there are made by the arena's thread and must end up in make_attributes, which keeps the blocks for them.
    std::pmr::memory_resource* attribute_storage();

    // As append_child and insert_at, for a parent made by this arena: a child array that has to grow is then
    // taken from the arena (short lists) or the heap (long ones), and an arena array outgrown is reused for
    // another list. Only the arena's thread may call these, and only while it builds the tree.
    void append_child(const DomHandle& parent, DomHandle child);
    void insert_at(const DomHandle& parent, std::size_t index, DomHandle child);

    class Pool;  // the blocks, shared by the arena and its nodes (dom.cpp)

private:
    template <typename Payload>
    DomHandle make(Payload payload);
    Pool* pool_;
};

// The children of a node: its handles in document order. Read like a vector (random access, iteration both
// ways); only the DOM operations below change it. One child is held in the list itself (most elements have at most
// one); more live in an array, which for a list the parser builds comes from the parse's arena (see NodeArena), so a
// parse does not allocate per child list; any other array is an ordinary heap allocation. Neither copyable nor
// movable: it lives inside its node.
class ChildList {
public:
    using value_type = DomHandle;
    using const_iterator = const DomHandle*;
    using iterator = const_iterator;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;
    using reverse_iterator = const_reverse_iterator;

    ChildList() { new (&storage_.one) DomHandle(); }
    ~ChildList();
    ChildList(const ChildList&) = delete;
    ChildList& operator=(const ChildList&) = delete;

    const_iterator begin() const { return capacity_ == 0 ? &storage_.one : storage_.many; }
    const_iterator end() const { return begin() + size_; }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Unchecked, as std::vector's: `index` < size(), and front()/back() need a non-empty list.
    const DomHandle& operator[](std::size_t index) const { return begin()[index]; }
    const DomHandle& front() const { return *begin(); }
    const DomHandle& back() const { return begin()[size_ - 1]; }

private:
    friend class DomNode;
    friend class NodeArena;
    friend void append_child(const DomHandle& parent, DomHandle child);
    friend void insert_at(const DomHandle& parent, std::size_t index, DomHandle child);
    friend void remove_child(const DomHandle& parent, const DomNode* child);
    friend void release_child(const DomHandle& parent, std::size_t index);

    DomHandle* data() { return capacity_ == 0 ? &storage_.one : storage_.many; }
    // The top bit of capacity_ marks an array that lives in an arena: it gives back its block hold, never itself.
    static constexpr std::uint32_t kInArena = 0x8000'0000u;
    std::size_t capacity() const { return capacity_ == 0 ? 1 : capacity_ & ~kInArena; }
    bool in_arena() const { return (capacity_ & kInArena) != 0; }
    // Inserts `child` at `index` (<= size), growing the array; `pool` (may be null) is the arena a grown array
    // may come from, and gets back an arena array this list no longer uses.
    void insert(std::size_t index, DomHandle child, NodeArena::Pool* pool);
    // The same at the end.
    void push_back(DomHandle child, NodeArena::Pool* pool) {
        if (size_ == 0 && capacity_ == 0) {
            storage_.one = std::move(child);
            size_ = 1;
        } else {
            insert(size_, std::move(child), pool);
        }
    }
    void erase(std::size_t index);
    // Releases every child; the storage stays.
    void clear();

    // capacity_ == 0: at most one child, in `one` (constructed, null when the list is empty); otherwise the
    // children are the first size_ handles of `many`, an array of capacity() handles.
    union Storage {
        Storage() {}
        ~Storage() {}
        DomHandle one;
        DomHandle* many;
    } storage_;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
};

class DomNode {
public:
    // New nodes have one handle, no parent and no children.
    static DomHandle make_document();
    static DomHandle make_doctype(std::string name);
    static DomHandle make_text(std::string text);
    static DomHandle make_comment(std::string text);

    DomNodeKind kind() const { return static_cast<DomNodeKind>(data_.index()); }
    bool is_element() const { return kind() == DomNodeKind::Element; }
    // An element of any namespace whose local name equals `name` ignoring ASCII case.
    bool is_element_named(std::string_view name) const;
    // An element of `namespace_uri` whose local name equals `name` ignoring ASCII case.
    bool is_element_named(std::string_view namespace_uri, std::string_view name) const;

    // Element namespace and local name; empty texts for other kinds.
    const std::string& namespace_uri() const;
    const std::string& local_name() const;
    // The attributes of an element (an empty map for other kinds); borrowed.
    const AttributeMap& attributes() const;
    // `get_attribute` on this node's attributes; none for non-elements.
    std::optional<std::string_view> attribute(std::string_view name) const;
    // Text of a Text node, comment text, or doctype name; empty for other kinds. Borrowed.
    const std::string& text() const;

    // The parent, or null when there is none or it has been released.
    DomHandle parent() const;
    // The children, borrowed (see node_children for a snapshot that owns its handles).
    const ChildList& children() const { return read_links().children; }

    const DomNodeData& data() const { return data_; }
    DomNodeData& data() { return data_; }

    explicit DomNode(DomNodeData data) : data_(std::move(data)) {}
    // Builds the payload in place, which saves moving it through a DomNodeData first.
    template <typename Payload>
    DomNode(std::in_place_type_t<Payload> kind, Payload&& payload) : data_(kind, std::move(payload)) {}
    // Releases the subtree iteratively, so a deep tree cannot exhaust the native stack.
    ~DomNode();
    DomNode(const DomNode&) = delete;
    DomNode& operator=(const DomNode&) = delete;

private:
    friend void append_child(const DomHandle& parent, DomHandle child);
    friend void insert_before(const DomHandle& parent, DomHandle child, const DomHandle& reference);
    friend void insert_at(const DomHandle& parent, std::size_t index, DomHandle child);
    friend void remove_child(const DomHandle& parent, const DomNode* child);
    friend void release_child(const DomHandle& parent, std::size_t index);
    friend void append_to_text_node(DomNode& node, std::string_view text);

    friend class NodeArena;

    struct Links {
        std::weak_ptr<DomNode> parent;
        ChildList children;
    };

    // Reading while a write is in progress, or writing while any access is in progress, is a broken invariant
    // (QW_CHECK): no operation holds a node's links while calling code that could touch them.
    const Links& read_links() const {
        QW_CHECK(access_ >= 0);
        return links_;
    }
    class LinksWriter {
    public:
        explicit LinksWriter(DomNode& node) : node_(node) {
            QW_CHECK(node_.access_ == 0);
            node_.access_ = -1;
        }
        ~LinksWriter() { node_.access_ = 0; }
        LinksWriter(const LinksWriter&) = delete;
        LinksWriter& operator=(const LinksWriter&) = delete;
        Links& operator*() { return node_.links_; }
        Links* operator->() { return &node_.links_; }

    private:
        DomNode& node_;
    };
    LinksWriter write_links() { return LinksWriter(*this); }

    // The access state lives in the payload's tail padding, which keeps a node at 80 bytes rather than 88.
    [[no_unique_address]] DomNodeData data_;
    // The node's one access state guards its links and, for a Text node, its text: 0 free, -1 being written.
    int access_ = 0;
    Links links_;
};

// A new Element node (one handle, no parent, no children). Names are not validated.
DomHandle create_element_node(std::string local_name, std::string_view namespace_uri, AttributeMap attributes);
// The same with a shared name and a shared attribute map (null for none), which the new element then shares.
DomHandle create_element_node_sharing(SharedElementName name, std::shared_ptr<const AttributeMap> attributes);

// Points the child's parent link at `parent` and appends it to the parent's children. A former parent's
// children are not touched.
void append_child(const DomHandle& parent, DomHandle child);
// Inserts `child` just before the first child identical to `reference`, or at the end when there is none.
void insert_before(const DomHandle& parent, DomHandle child, const DomHandle& reference);
// Inserts `child` at `index` (clamped to the end) of the parent's children and sets its parent link.
void insert_at(const DomHandle& parent, std::size_t index, DomHandle child);
// Removes the first occurrence of `child` from the parent's children and clears its parent link.
void remove_child(const DomHandle& parent, const DomNode* child);
// Drops the parent's handle on its child at `index` (< the child count) in place: the slot holds a null handle from
// then on (every reader of child lists skips null children), and the child's subtree is freed once no other handle
// holds it; the child keeps its parent link while it lives. For an owner of the tree that is done with that part of
// it while it still reads the rest.
void release_child(const DomHandle& parent, std::size_t index);

// A snapshot: one new handle per child, in order.
std::vector<DomHandle> node_children(const DomHandle& node);
// Appends the text of every Text node of the subtree (the node included) in document order.
void text_content(const DomNode& node, std::string& output);
std::string text_content(const DomNode& node);

// The value of the first attribute in map order whose namespace is empty and whose local name equals `name`
// ignoring ASCII case; none when there is no such attribute. The view borrows from `attributes`.
std::optional<std::string_view> get_attribute(const AttributeMap& attributes, std::string_view name);
// Inserts (empty namespace, name) = value unless get_attribute already finds the name (first one wins).
void add_attribute(AttributeMap& attributes, std::string local_name, std::string value);

// Appends text: to the last child when it is a Text node, otherwise as a new Text child. Empty text: nothing.
void append_text(const DomHandle& node, std::string_view text);
// Appends to the text of a Text node; other kinds are left alone.
void append_to_text_node(DomNode& node, std::string_view text);

// ASCII-only case-insensitive comparison and lower-casing, the only case folding the parsers use.
using core::ascii_iequals;
using core::ascii_lower;
using core::ascii_lower_in_place;

}  // namespace quirewell::html_dom
