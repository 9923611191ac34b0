#pragma once

// CommandStore: the commands a canvas records, in order, held in blocks of kBlockSize commands. A block that is
// full never moves or grows again, so a recording of any size costs its commands and at most one block more:
// a single list would double as it grows, holding its old and its new buffer at once (a row of a table nested
// thousands of levels deep, drawn once, is some 200,000 commands: 22 MB, with a 44 MB peak while it doubled).
// The first block grows like a list up to the block size, so the many small canvases (forms, effect groups,
// shadows) cost what they hold. Indexing and iteration are in recording order; one thread at a time.

#include <cstddef>
#include <memory>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

#include "core/draw_command.h"
#include "core/index_iterator.h"

namespace quirewell::core {

// Whole pages straight from the system for `bytes`, given back to it by
// free_block_pages, so that a freed block leaves the process at once rather than waiting in the heap for a reuse
// (which a recording that is moved elsewhere block by block would never give it). Throws std::bad_alloc when the
// system refuses.
void* allocate_block_pages(std::size_t bytes);
void free_block_pages(void* pages, std::size_t bytes);

// The allocator of the store's blocks: a block's room of kPagedBytes or more (every full block) comes from
// allocate_block_pages, anything smaller (a first block still growing) from operator new.
template <typename T>
struct BlockAllocator {
    using value_type = T;
    static constexpr std::size_t kPagedBytes = std::size_t{128} << 10;

    BlockAllocator() = default;
    template <typename U>
    BlockAllocator(const BlockAllocator<U>&) {}  // NOLINT: allocators convert implicitly
    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= kPagedBytes) return static_cast<T*>(allocate_block_pages(bytes));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= kPagedBytes) return free_block_pages(p, bytes);
        std::allocator<T>().deallocate(p, n);
    }
    friend bool operator==(const BlockAllocator&, const BlockAllocator&) { return true; }
};

class CommandStore {
public:
    static constexpr std::size_t kBlockShift = 11;
    static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockShift;  // 2,048 commands, 224 KiB
    using Block = std::vector<DrawCommand, BlockAllocator<DrawCommand>>;
    static_assert(kBlockSize * sizeof(DrawCommand) >= BlockAllocator<DrawCommand>::kPagedBytes);

    using iterator = IndexIterator<CommandStore, DrawCommand>;
    using const_iterator = IndexIterator<const CommandStore, const DrawCommand>;
    using value_type = DrawCommand;
    using size_type = std::size_t;

    CommandStore() = default;
    // A store holding `commands`, in order (tests and small drawings).
    explicit CommandStore(CommandList commands);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    DrawCommand& operator[](std::size_t at) { return blocks_[at >> kBlockShift][at & (kBlockSize - 1)]; }
    const DrawCommand& operator[](std::size_t at) const { return blocks_[at >> kBlockShift][at & (kBlockSize - 1)]; }
    DrawCommand& front() { return blocks_.front().front(); }
    const DrawCommand& front() const { return blocks_.front().front(); }
    DrawCommand& back() { return blocks_[(size_ - 1) >> kBlockShift].back(); }
    const DrawCommand& back() const { return blocks_[(size_ - 1) >> kBlockShift].back(); }
    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, size_); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size_); }

    void push_back(DrawCommand&& command) { emplace_back(std::move(command)); }
    void push_back(const DrawCommand& command) { emplace_back(command); }
    template <typename... Args>
    DrawCommand& emplace_back(Args&&... args) {
        Block& block = block_for_next();
        DrawCommand& added = block.emplace_back(std::forward<Args>(args)...);
        ++size_;
        return added;
    }

    // Room for `count` commands in all, so that recording up to that many allocates nothing more; the commands
    // already recorded stay where they are (but those of a first block not yet full).
    void reserve(std::size_t count);
    // Drops the commands from position `count` on (nothing when there are no more). The blocks stay for reuse.
    void truncate(std::size_t count);
    // Drops every command; the blocks stay for the next recording, as a list keeps its buffer.
    void clear() { truncate(0); }
    // The commands in one exact-size list, moved out block by block, each block freed once it is emptied; the
    // store is left empty without blocks.
    CommandList take();
    // Calls `visit(DrawCommand&)` with each command in order (it may move the command away), freeing each block
    // once its commands are visited; the store is left empty without blocks. What `visit` builds from a large
    // recording then takes the place of the blocks already freed rather than coming on top of all of them.
    template <typename Visit>
    void drain(Visit&& visit) {
        for (Block& block : blocks_) {
            for (DrawCommand& command : block) visit(command);
            Block().swap(block);
        }
        blocks_.clear();
        size_ = 0;
    }
    // A copy of the commands in one list (tests and diagnostics).
    CommandList list() const;

    // Calls `visit(std::span<DrawCommand>)` with the recorded commands from position `from` on, one contiguous
    // run per block, in order.
    template <typename Visit>
    void for_each_run(std::size_t from, Visit&& visit) {
        for (std::size_t b = from >> kBlockShift; b * kBlockSize < size_; ++b) {
            Block& block = blocks_[b];
            const std::size_t first = b == (from >> kBlockShift) ? (from & (kBlockSize - 1)) : 0;
            visit(std::span<DrawCommand>(block.data() + first, block.size() - first));
        }
    }
    template <typename Visit>
    void for_each_run(std::size_t from, Visit&& visit) const {
        for (std::size_t b = from >> kBlockShift; b * kBlockSize < size_; ++b) {
            const Block& block = blocks_[b];
            const std::size_t first = b == (from >> kBlockShift) ? (from & (kBlockSize - 1)) : 0;
            visit(std::span<const DrawCommand>(block.data() + first, block.size() - first));
        }
    }

    friend bool operator==(const CommandStore& a, const CommandStore& b);
    friend bool operator==(const CommandStore& a, const CommandList& b);

private:
    // The block the next command goes into: every block before it is full. A first block at its capacity grows
    // to at most kBlockSize; a later block is made with room for kBlockSize.
    Block& block_for_next() {
        const std::size_t at = size_ >> kBlockShift;
        if (at < blocks_.size()) {
            Block& block = blocks_[at];
            if (block.size() < block.capacity()) return block;
        }
        return grow();
    }
    Block& grow();

    std::vector<Block> blocks_;  // all but the block of the last command are full; those after it empty
    std::size_t size_ = 0;
};

}  // namespace quirewell::core
