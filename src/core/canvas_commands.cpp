/*
 * Grows, trims and empties the block-wise command store. The command count alone picks the block
 * for the next command, so blocks emptied by a truncate are refilled before new ones are made.
 * Growing and truncating keep full blocks first, then at most one partly filled, then empty ones,
 * as indexing by shift and mask needs.
 */
#include "core/canvas_commands.h"

#include <algorithm>
#include <iterator>
#include <new>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#endif

namespace quirewell::core {

void* allocate_block_pages(std::size_t bytes) {
#if defined(__unix__) || defined(__APPLE__)
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, not null, so a null check would miss it.
    if (pages == MAP_FAILED) throw std::bad_alloc();
    return pages;
#else
    return ::operator new(bytes);
#endif
}

void free_block_pages(void* pages, std::size_t bytes) {
#if defined(__unix__) || defined(__APPLE__)
    munmap(pages, bytes);
#else
    ::operator delete(pages, bytes);
#endif
}

CommandStore::CommandStore(CommandList commands) {
    reserve(commands.size());
    for (DrawCommand& command : commands) push_back(std::move(command));
}

CommandStore::Block& CommandStore::grow() {
    const std::size_t at = size_ >> kBlockShift;
    if (at == blocks_.size()) {
        blocks_.emplace_back();
        // A later block is only made once a recording has filled the first: it gets its whole room at once.
        if (at > 0) blocks_.back().reserve(kBlockSize);
    }
    Block& block = blocks_[at];
    // Capacities run 0, 16, 32 and so on up to 2,048; the lower bound gets an empty block started,
    // since doubling 0 stays 0.
    if (block.size() == block.capacity()) block.reserve(std::clamp<std::size_t>(block.capacity() * 2, 16, kBlockSize));
    return block;
}

void CommandStore::reserve(std::size_t count) {
    const std::size_t blocks = (count + kBlockSize - 1) >> kBlockShift;
    if (blocks > blocks_.size()) blocks_.reserve(blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
        if (b == blocks_.size()) blocks_.emplace_back();
        blocks_[b].reserve(b == 0 ? std::min(count, kBlockSize) : kBlockSize);
    }
}

void CommandStore::truncate(std::size_t count) {
    if (count >= size_) return;
    // size_ is at least 1 here, so the subtraction can't wrap. Cutting 5,000 commands to 3,000
    // gives used = 3: block 1 keeps 952 and block 2 none.
    const std::size_t used = ((size_ - 1) >> kBlockShift) + 1;
    for (std::size_t b = count >> kBlockShift; b < used; ++b) {
        Block& block = blocks_[b];
        const std::size_t keep = b == (count >> kBlockShift) ? (count & (kBlockSize - 1)) : 0;
        block.erase(block.begin() + std::ptrdiff_t(keep), block.end());
    }
    size_ = count;
}

CommandList CommandStore::take() {
    CommandList out;
    out.reserve(size_);
    drain([&](DrawCommand& command) { out.push_back(std::move(command)); });
    return out;
}

CommandList CommandStore::list() const {
    CommandList out;
    out.reserve(size_);
    for (const Block& block : blocks_) out.insert(out.end(), block.begin(), block.end());
    return out;
}

bool operator==(const CommandStore& a, const CommandStore& b) {
    // The sizes are compared first because this form of std::equal would read past the end of a
    // shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const CommandStore& a, const CommandList& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace quirewell::core
