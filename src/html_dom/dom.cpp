#include "html_dom/dom.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <mutex>
#include <set>

#if defined(__linux__)
#include <sys/mman.h>
#endif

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

// Memory of this size and more is asked for in huge pages: touching a hundred megabytes of fresh memory a 4 KiB page
// fault at a time cost about a third of a large parse.
constexpr std::size_t kHugePage = 2 * 1024 * 1024;

// Asks for huge pages over [start, start + bytes); advice only, without them the memory works as well.
void advise_huge_pages([[maybe_unused]] void* start, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(start, bytes, MADV_HUGEPAGE);
#endif
}

// A heap array of `capacity` handles (a power of two), uninitialised. A list of a few hundred thousand children
// (flat markup past the depth bound) takes megabytes, which come in huge pages like the arena's large blocks.
DomHandle* allocate_heap_array(std::size_t capacity) {
    const std::size_t bytes = capacity * sizeof(DomHandle);
    if (bytes < kHugePage) return static_cast<DomHandle*>(::operator new(bytes));
    void* array = std::aligned_alloc(kHugePage, bytes);  // a multiple of the alignment: capacity is a power of two
    if (array == nullptr) throw std::bad_alloc();
    advise_huge_pages(array, bytes);
    return static_cast<DomHandle*>(array);
}

void free_heap_array(DomHandle* array, std::size_t capacity) {
    if (capacity * sizeof(DomHandle) < kHugePage) {
        ::operator delete(array);
    } else {
        std::free(array);
    }
}

}  // namespace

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

// Blocks carved into nodes, attribute maps, attribute entries and child arrays from front to back. The pool counts
// one hold for the arena and one for every node or attribute map carved and not yet released; the last release frees
// the pool. Each block counts its own holds: one for every object carved from it and not yet given back, and while the
// arena carves from it, a large open hold. A block is freed as soon as its last object goes once the arena has moved
// past it, so a reader that releases the part of a tree it is done with (story building gives back the converted
// children of a long body) gets that memory back before the rest of the tree goes. Only the arena's thread carves, or
// moves arrays through the free lists (an array on a free list keeps its hold until the arena ends).
//
// Blocks are made of chunks of kChunk bytes, aligned to kChunk, each starting with a header naming its pool and its
// block's hold count: a node finds both from its own address, so the allocator stored with every node is empty (8
// bytes less per node). Large blocks are backed by huge pages where the system offers them: a parse of a few
// megabytes touches a hundred megabytes of fresh memory, and taking a fault per 4 KiB page cost about a third of such
// a parse.
class NodeArena::Pool : public std::pmr::memory_resource {
public:
    // Up to this many handles a child array comes from the blocks; a longer one is an ordinary heap array, which
    // is freed when it grows, so the arena never keeps more than short arrays that a list outgrew.
    static constexpr std::size_t kLargestArenaList = 256;
    static constexpr std::size_t kChunk = 64 * 1024;

    // Every block is freed by its own last hold, which the arena's release and the objects' releases have all given
    // back before the pool's last hold goes.
    ~Pool() = default;

    // What starts every chunk: the pool, and the hold count of the block the chunk is in (which lives in the
    // block's first chunk, right after its header).
    struct ChunkHeader {
        Pool* pool;
        std::atomic<std::size_t>* block_holds;
    };
    static const ChunkHeader& header_of(const void* object) {
        const auto chunk = reinterpret_cast<std::uintptr_t>(object) & ~static_cast<std::uintptr_t>(kChunk - 1);
        return *reinterpret_cast<const ChunkHeader*>(chunk);
    }
    // Gives back the block hold of an object carved from a pool (a node, an attribute map, an attribute entry
    // array or a child array); the block is freed with its last hold. Safe from any thread.
    static void release_carved(const void* object) { release_block(header_of(object).block_holds); }
    // The same for both holds of a node or attribute map: its block's, then its pool's. The header is read before
    // either goes, since the block (and the header in it) may be freed by the first.
    static void release_object(const void* object) {
        const ChunkHeader header = header_of(object);
        release_block(header.block_holds);
        header.pool->release();
    }

    void* carve(std::size_t bytes) {
        // Holds are taken from the count in batches: carving happens on one thread, and a locked instruction per
        // node would cost more than the rest of carving it.
        if (spare_holds_ == 0) [[unlikely]] take_holds();
        --spare_holds_;
        return carve_bytes(bytes);
    }
    void release() {
        if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    // The arena's release: the holds of the arrays on the free lists (nothing carves after it), the open hold of
    // the block it carved last, its own hold and the batch holds it has not handed out.
    void release_arena() {
        for (void*& head : free_arrays_) {
            while (head != nullptr) {
                void* array = head;
                head = *static_cast<void**>(array);  // read before the hold goes: the block may go with it
                release_carved(array);
            }
        }
        leave_block();
        if (spare_holds_ != 0) holds_.fetch_sub(spare_holds_, std::memory_order_relaxed);  // the arena's hold remains
        spare_holds_ = 0;
        release();
    }

    const ElementName* keep_name(SharedElementName name) {
        names_.push_back(std::move(name));
        return names_.back().get();
    }

    // Room for `capacity` handles (a power of two up to kLargestArenaList), uninitialised: an array another list
    // outgrew when there is one.
    DomHandle* take_array(std::size_t capacity) {
        void*& head = free_arrays_[std::countr_zero(capacity)];
        if (head != nullptr) {
            void* out = head;
            head = *static_cast<void**>(out);
            return static_cast<DomHandle*>(out);
        }
        return static_cast<DomHandle*>(carve_bytes(capacity * sizeof(DomHandle)));
    }
    // An array no list uses any more (its handles destroyed), for take_array to hand out again; it keeps its block
    // hold meanwhile.
    void give_back_array(DomHandle* array, std::size_t capacity) {
        void*& head = free_arrays_[std::countr_zero(capacity)];
        *reinterpret_cast<void**>(array) = head;
        head = array;
    }

private:
    // Attribute entries: small arrays are carved (each holding its block until it is given back), larger ones come
    // from the heap. Both calls see the same size, so the size tells which. Carving takes no pool hold: the entries
    // belong to a map the pool holds.
    static constexpr std::size_t kLargestCarvedEntries = kChunk / 4;
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        if (bytes > kLargestCarvedEntries || alignment > kAlignment) return ::operator new(bytes, std::align_val_t(alignment));
        return carve_bytes(bytes);
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
        // The unsized aligned form: the sized one is declared only where the compiler enables sized deallocation
        // (clang before 19 does not by default), and the allocator does not need the size.
        if (bytes > kLargestCarvedEntries || alignment > kAlignment) {
            ::operator delete(p, std::align_val_t(alignment));
        } else {
            release_carved(p);
        }
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    // What every object carved needs (nodes, attribute maps and handle arrays hold pointers and sizes).
    static constexpr std::size_t kAlignment = alignof(void*);
    static constexpr std::size_t kHeader = sizeof(ChunkHeader);
    // A block's open hold while the arena carves from it: more than any block holds objects, so no release
    // reaches zero before the arena leaves the block and gives back what of it its objects do not hold.
    static constexpr std::size_t kOpenHolds = std::size_t{1} << 48;
    static constexpr std::size_t kLargestBlock = 4 * 1024 * 1024;
    // No object is larger: the largest is an arena child array.
    static_assert(kLargestArenaList * sizeof(DomHandle) <= kChunk / 4);

    // Room for one object, which holds its block until it is given back (release_carved).
    void* carve_bytes(std::size_t bytes) {
        bytes = (bytes + kAlignment - 1) & ~(kAlignment - 1);
        if (bytes > static_cast<std::size_t>(end_ - next_)) [[unlikely]] next_chunk();
        void* out = next_;
        next_ += bytes;
        ++block_carved_;
        return out;
    }

    static void release_block(std::atomic<std::size_t>* holds) {
        if (holds->fetch_sub(1, std::memory_order_acq_rel) == 1) free_block(holds);
    }
    // The block whose hold count this is: it starts one header before the count.
    static void free_block(std::atomic<std::size_t>* holds) {
        std::byte* block = reinterpret_cast<std::byte*>(holds) - kHeader;
        std::destroy_at(holds);
        std::free(block);
    }
    // Gives back the open hold of the block carved last, less the holds of the objects carved from it.
    void leave_block() {
        if (block_holds_ == nullptr) return;
        const std::size_t unused = kOpenHolds - block_carved_;
        std::atomic<std::size_t>* holds = block_holds_;
        block_holds_ = nullptr;
        block_carved_ = 0;
        if (holds->fetch_sub(unused, std::memory_order_acq_rel) == unused) free_block(holds);
    }

    [[gnu::noinline]] void take_holds() {
        holds_.fetch_add(kHoldBatch, std::memory_order_relaxed);
        spare_holds_ = kHoldBatch;
    }

    // Moves to the next chunk of the current block, or to a new block. The rest of the chunk left is wasted: at
    // most the size of the object that did not fit, which is small beside a chunk.
    [[gnu::noinline]] void next_chunk() {
        std::byte* chunk = end_;
        std::size_t used = kHeader;
        if (chunk == block_end_) {
            chunk = add_block();
            // The block's hold count follows the first chunk's header.
            block_holds_ = new (chunk + kHeader) std::atomic<std::size_t>(kOpenHolds);
            used += sizeof(std::atomic<std::size_t>);
        }
        new (chunk) ChunkHeader{this, block_holds_};
        next_ = chunk + used;
        end_ = chunk + kChunk;
    }

    // A new block to carve from, once the arena has left the one before.
    std::byte* add_block() {
        leave_block();
        // Blocks double from one chunk, so a small tree wastes little and a large one needs few blocks.
        const std::size_t size = next_block_;
        next_block_ = std::min(next_block_ * 2, kLargestBlock);
        // From the heap rather than mapped directly, so that parse after parse reuses memory the process already
        // has instead of faulting in (and zeroing) fresh pages every time.
        const bool huge = size >= kHugePage;
        auto* block = static_cast<std::byte*>(std::aligned_alloc(huge ? kHugePage : kChunk, size));
        if (block == nullptr) throw std::bad_alloc();
        if (huge) advise_huge_pages(block, size);
        block_end_ = block + size;
        return block;
    }

    static constexpr std::size_t kHoldBatch = 1024;

    std::atomic<std::size_t> holds_{1};
    std::size_t spare_holds_ = 0;  // counted in holds_, not yet handed to a node
    std::vector<SharedElementName> names_;  // the element names kept for the nodes
    std::byte* next_ = nullptr;
    std::byte* end_ = nullptr;        // of the current chunk
    std::byte* block_end_ = nullptr;  // of the current block
    std::atomic<std::size_t>* block_holds_ = nullptr;  // of the current block; null before the first
    std::size_t block_carved_ = 0;                     // objects carved from the current block
    std::size_t next_block_ = kChunk;
    // Outgrown arrays by capacity (1, 2, 4, ... kLargestArenaList handles), linked through their first bytes.
    void* free_arrays_[std::countr_zero(kLargestArenaList) + 1] = {};
};

namespace {

// The pool that NodeArena::make and make_attributes carve from on this thread, set only for the length of that call.
// The allocator itself is empty, so the shared node does not store a pool pointer: allocation reads the pool from
// here, release from the chunk the node lives in.
thread_local NodeArena::Pool* carving_pool = nullptr;

class CarvingFrom {
public:
    explicit CarvingFrom(NodeArena::Pool* pool) : saved_(carving_pool) { carving_pool = pool; }
    ~CarvingFrom() { carving_pool = saved_; }
    CarvingFrom(const CarvingFrom&) = delete;
    CarvingFrom& operator=(const CarvingFrom&) = delete;

private:
    NodeArena::Pool* saved_;
};

// The allocator of the arena's nodes and attribute maps (one allocation each, with its reference counts).
template <typename T>
struct PoolAllocator {
    using value_type = T;
    PoolAllocator() = default;
    template <typename U>
    PoolAllocator(const PoolAllocator<U>&) {}
    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= alignof(void*));
        QW_CHECK(carving_pool != nullptr);
        return static_cast<T*>(carving_pool->carve(n * sizeof(T)));
    }
    void deallocate(T* object, std::size_t) { NodeArena::Pool::release_object(object); }
    friend bool operator==(const PoolAllocator&, const PoolAllocator&) { return true; }
};

// Lists longer than this many children (2^31 - 1) are a broken invariant: no input reaches it, since a parse
// makes at most a few nodes per input byte and inputs are far smaller.
constexpr std::size_t kMaxChildren = 0x7FFF'FFFFu;

}  // namespace

ChildList::~ChildList() {
    if (capacity_ == 0) {
        std::destroy_at(&storage_.one);
        return;
    }
    std::destroy(storage_.many, storage_.many + size_);
    if (!in_arena()) {
        free_heap_array(storage_.many, capacity());
    } else {
        NodeArena::Pool::release_carved(storage_.many);
    }
}

void ChildList::insert(std::size_t index, DomHandle child, NodeArena::Pool* pool) {
    if (size_ < capacity()) {  // room: an empty inline list, or an array with a free slot
        DomHandle* slots = data();
        if (index == size_) {
            if (capacity_ == 0) {
                slots[0] = std::move(child);
            } else {
                new (slots + size_) DomHandle(std::move(child));
            }
        } else {  // only arrays have children to move aside
            new (slots + size_) DomHandle(std::move(slots[size_ - 1]));
            std::move_backward(slots + index, slots + size_ - 1, slots + size_);
            slots[index] = std::move(child);
        }
        ++size_;
        return;
    }
    const std::size_t old_capacity = capacity();
    const std::size_t new_capacity = 2 * old_capacity;
    QW_CHECK(new_capacity <= kMaxChildren);
    const bool to_arena = pool != nullptr && new_capacity <= NodeArena::Pool::kLargestArenaList;
    DomHandle* grown = to_arena ? pool->take_array(new_capacity)
                                : allocate_heap_array(new_capacity);
    // Handles are moved in two runs around the gap at `index`, so the array is written once.
    DomHandle* old = data();
    std::uninitialized_move(old, old + index, grown);
    std::uninitialized_move(old + index, old + size_, grown + index + 1);
    new (grown + index) DomHandle(std::move(child));
    if (capacity_ == 0) {
        std::destroy_at(&storage_.one);
    } else {
        std::destroy(old, old + size_);
        if (!in_arena()) {
            free_heap_array(old, old_capacity);
        } else if (pool != nullptr) {
            pool->give_back_array(old, old_capacity);
        } else {  // an arena array grown outside the parse: nothing takes it again
            NodeArena::Pool::release_carved(old);
        }
    }
    storage_.many = grown;
    capacity_ = static_cast<std::uint32_t>(new_capacity) | (to_arena ? kInArena : 0);
    ++size_;
}

void ChildList::clear() {
    if (capacity_ == 0) {
        storage_.one.reset();  // the inline handle stays constructed
    } else {
        std::destroy(storage_.many, storage_.many + size_);
    }
    size_ = 0;
}

void ChildList::erase(std::size_t index) {
    DomHandle* slots = data();
    std::move(slots + index + 1, slots + size_, slots + index);
    --size_;
    if (capacity_ == 0) {
        slots[0].reset();  // the inline handle stays constructed
    } else {
        std::destroy_at(slots + size_);
    }
}

NodeArena::NodeArena() : pool_(new Pool) {}
NodeArena::~NodeArena() { pool_->release_arena(); }

template <typename Payload>
DomHandle NodeArena::make(Payload payload) {
    CarvingFrom carving(pool_);
    return std::allocate_shared<DomNode>(PoolAllocator<DomNode>(), std::in_place_type<Payload>, std::move(payload));
}
DomHandle NodeArena::make_document() { return make(DocumentData{}); }
DomHandle NodeArena::make_text(std::string text) { return make(TextData{std::move(text)}); }
DomHandle NodeArena::make_comment(std::string text) { return make(CommentData{std::move(text)}); }
DomHandle NodeArena::make_doctype(std::string name) { return make(DoctypeData{std::move(name)}); }
DomHandle NodeArena::make_element(SharedElementName name, std::shared_ptr<const AttributeMap> attributes) {
    return make_element(keep_name(std::move(name)), std::move(attributes));
}

DomHandle NodeArena::make_element(const ElementName* name, std::shared_ptr<const AttributeMap> attributes) {
    QW_CHECK(name != nullptr);
    if (attributes && attributes->empty()) attributes.reset();
    return make(ElementData{name, std::move(attributes)});
}

const ElementName* NodeArena::keep_name(SharedElementName name) {
    QW_CHECK(name != nullptr);
    return pool_->keep_name(std::move(name));
}

std::shared_ptr<const AttributeMap> NodeArena::make_attributes(AttributeMap attributes) {
    CarvingFrom carving(pool_);
    return std::allocate_shared<const AttributeMap>(PoolAllocator<AttributeMap>(), std::move(attributes));
}

std::pmr::memory_resource* NodeArena::attribute_storage() { return pool_; }

void NodeArena::append_child(const DomHandle& parent, DomHandle child) {
    child->write_links()->parent = parent;
    parent->write_links()->children.push_back(std::move(child), pool_);
}

void NodeArena::insert_at(const DomHandle& parent, std::size_t index, DomHandle child) {
    child->write_links()->parent = parent;
    auto writer = parent->write_links();
    writer->children.insert(std::min<std::size_t>(index, writer->children.size()), std::move(child), pool_);
}

namespace {

// The allocator of elements made outside an arena. It holds the element's name record, and the shared block stores
// it beside the node, so the name lives exactly as long as the element (elements only point at their name).
template <typename T>
struct NameKeepingAllocator {
    using value_type = T;
    SharedElementName name;
    explicit NameKeepingAllocator(SharedElementName kept) : name(std::move(kept)) {}
    template <typename U>
    NameKeepingAllocator(const NameKeepingAllocator<U>& other) : name(other.name) {}
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* object, std::size_t n) { std::allocator<T>().deallocate(object, n); }
    friend bool operator==(const NameKeepingAllocator& a, const NameKeepingAllocator& b) { return a.name == b.name; }
};

}  // namespace

DomHandle create_element_node_sharing(SharedElementName name, std::shared_ptr<const AttributeMap> attributes) {
    QW_CHECK(name != nullptr);
    if (attributes && attributes->empty()) attributes.reset();
    const ElementName* record = name.get();
    return std::allocate_shared<DomNode>(NameKeepingAllocator<DomNode>(std::move(name)), std::in_place_type<ElementData>,
                                         ElementData{record, std::move(attributes)});
}

DomHandle create_element_node(std::string local_name, std::string_view namespace_uri, AttributeMap attributes) {
    std::shared_ptr<const AttributeMap> shared;
    if (!attributes.empty()) shared = std::make_shared<const AttributeMap>(std::move(attributes));
    return create_element_node_sharing(make_element_name(std::move(local_name), namespace_uri), std::move(shared));
}

AttributeMap AttributeMap::from_entries(std::vector<value_type> entries) { return take_entries(entries); }

AttributeMap AttributeMap::take_entries(std::vector<value_type>& entries, std::pmr::memory_resource* resource) {
    auto by_name = [](const value_type& a, const value_type& b) { return a.first < b.first; };
    if (entries.size() <= 16) {
        // Insertion sort: stable, and unlike std::stable_sort it needs no buffer for the few attributes of a tag.
        for (std::size_t i = 1; i < entries.size(); ++i) {
            for (std::size_t j = i; j > 0 && by_name(entries[j], entries[j - 1]); --j) std::swap(entries[j], entries[j - 1]);
        }
    } else {
        std::stable_sort(entries.begin(), entries.end(), by_name);
    }
    AttributeMap map(resource != nullptr ? resource : std::pmr::new_delete_resource());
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
    // Releasing a child whose last handle is ours would recurse into its children. Such children are moved to a
    // pending list instead, and each is released from this one loop after its own such children have been moved
    // there too; what a released node still lists then are nodes held elsewhere, which end no deeper. Leaves whose
    // last handle is ours are released during the same scan, while it has them in cache: one pass over the nodes
    // rather than two, which matters once a tree is far larger than the cache. A leaf-only subtree needs no pending
    // list at all.
    if (read_links().children.empty()) return;
    std::vector<DomHandle> pending;
    auto release_children = [&pending](ChildList& children) {
        DomHandle* slots = children.data();
        // Backwards, so that the pending list hands out the first deep child first: the walk then follows document
        // order, which is the order the parser made the nodes in, and memory is read upwards.
        for (std::size_t i = children.size_; i-- > 0;) {
            if (i > 0) __builtin_prefetch(slots[i - 1].get());  // the next child's line, while this one is released
            DomHandle& child = slots[i];
            if (child.use_count() != 1) continue;  // held elsewhere: only our handle goes, with the list
            if (child->read_links().children.empty()) {
                child.reset();
            } else {
                // Out of memory (this may run while a failed parse unwinds): the child is released in place, by
                // recursion, rather than ending the process with an exception out of a destructor.
                try {
                    pending.push_back(std::move(child));
                } catch (const std::bad_alloc&) {
                    child.reset();
                }
            }
        }
    };
    {
        auto writer = write_links();
        release_children(writer->children);
    }
    while (!pending.empty()) {
        DomHandle node = std::move(pending.back());
        pending.pop_back();
        if (node.use_count() == 1) {
            auto writer = node->write_links();
            release_children(writer->children);
            // What it still lists are nodes held elsewhere (and emptied handles): dropped here, so that the node's
            // own destructor finds an empty list instead of scanning the children a second time.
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
            (void)read_links();  // checks that no write is in progress
            return std::get<TextData>(data_).text;
        case DomNodeKind::Comment: return std::get<CommentData>(data_).text;
        case DomNodeKind::Doctype: return std::get<DoctypeData>(data_).name;
        default: return empty_string();
    }
}

DomHandle DomNode::parent() const { return read_links().parent.lock(); }

void append_child(const DomHandle& parent, DomHandle child) {
    child->write_links()->parent = parent;
    parent->write_links()->children.push_back(std::move(child), nullptr);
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
    child->write_links()->parent = parent;
    auto writer = parent->write_links();
    writer->children.insert(std::min<std::size_t>(index, writer->children.size()), std::move(child), nullptr);
}

void remove_child(const DomHandle& parent, const DomNode* child) {
    DomHandle removed;
    {
        auto writer = parent->write_links();
        auto& children = writer->children;
        auto it = std::find_if(children.begin(), children.end(), [&](const DomHandle& c) { return c.get() == child; });
        if (it == children.end()) return;
        const auto index = static_cast<std::size_t>(it - children.begin());
        removed = std::move(children.data()[index]);
        children.erase(index);
    }
    removed->write_links()->parent.reset();
}

void release_child(const DomHandle& parent, std::size_t index) {
    DomHandle released;
    {
        auto writer = parent->write_links();
        QW_CHECK(index < writer->children.size());
        released = std::move(writer->children.data()[index]);
    }
    // The subtree goes here, once the parent's links are no longer being written.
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
    auto guard = node.write_links();
    data->text.append(text);
}

}  // namespace quirewell::html_dom
