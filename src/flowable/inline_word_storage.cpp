// Storage of compact words: slabs of equal slots, without the bookkeeping of a general allocation per word.
//
// A slab is 64 KiB, aligned to its size, so the slab of a slot is found from the slot's address. It starts with
// its header and hands out slots from its free list, then from its untouched tail. Slabs with a free slot are
// linked; a slab whose last word is freed is given back (one empty slab is kept to spare a render that frees and
// allocates in turn). Words are made and freed on any thread, so the slabs are behind one lock, held only to take
// or return a slot.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

#include "flowable/inline_word.h"

namespace quirewell::flowable {

namespace {

constexpr std::size_t kSlabBytes = std::size_t{1} << 16;
constexpr std::size_t kSlotBytes = sizeof(InlineWordFlowable);

struct Slab;

struct FreeSlot {
    FreeSlot* next;
};

struct Slab {
    Slab* prev = nullptr;  // among the slabs with a free slot
    Slab* next = nullptr;
    FreeSlot* free = nullptr;
    std::size_t untouched = 0;  // the first slot never handed out
    std::size_t live = 0;
    bool listed = false;
};

constexpr std::size_t kFirstSlot = (sizeof(Slab) + kSlotBytes - 1) / kSlotBytes;
constexpr std::size_t kSlotsPerSlab = kSlabBytes / kSlotBytes;
static_assert(kSlotBytes >= sizeof(FreeSlot) && kSlotBytes % alignof(InlineWordFlowable) == 0);
static_assert(kFirstSlot < kSlotsPerSlab);

struct Slabs {
    std::mutex mutex;
    Slab* with_free = nullptr;  // slabs with a free slot
    Slab* spare = nullptr;      // one empty slab kept for the next allocation
};

Slabs& slabs() {
    static Slabs* all = new Slabs();  // never destroyed: words may be freed while the process exits
    return *all;
}

std::byte* slot_at(Slab* slab, std::size_t index) { return reinterpret_cast<std::byte*>(slab) + index * kSlotBytes; }

void link(Slabs& all, Slab* slab) {
    slab->prev = nullptr;
    slab->next = all.with_free;
    if (all.with_free != nullptr) all.with_free->prev = slab;
    all.with_free = slab;
    slab->listed = true;
}

void unlink(Slabs& all, Slab* slab) {
    if (slab->prev != nullptr) slab->prev->next = slab->next;
    if (slab->next != nullptr) slab->next->prev = slab->prev;
    if (all.with_free == slab) all.with_free = slab->next;
    slab->prev = slab->next = nullptr;
    slab->listed = false;
}

bool full(const Slab* slab) { return slab->free == nullptr && slab->untouched == kSlotsPerSlab; }

}  // namespace

void* InlineWordFlowable::operator new(std::size_t size) {
    if (size != kSlotBytes) return ::operator new(size);
    Slabs& all = slabs();
    const std::lock_guard lock(all.mutex);
    Slab* slab = all.with_free;
    if (slab == nullptr) {
        if (all.spare != nullptr) {
            slab = all.spare;
            all.spare = nullptr;
        } else {
            void* memory = ::operator new(kSlabBytes, std::align_val_t{kSlabBytes});
            slab = new (memory) Slab();
            slab->untouched = kFirstSlot;
        }
        link(all, slab);
    }
    void* slot = nullptr;
    if (slab->free != nullptr) {
        slot = slab->free;
        slab->free = slab->free->next;
    } else {
        slot = slot_at(slab, slab->untouched++);
    }
    ++slab->live;
    if (full(slab)) unlink(all, slab);
    return slot;
}

void InlineWordFlowable::operator delete(void* pointer, std::size_t size) noexcept {
    if (pointer == nullptr) return;
    if (size != kSlotBytes) {
        ::operator delete(pointer);
        return;
    }
    auto* slab = reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(pointer) & ~(kSlabBytes - 1));
    Slabs& all = slabs();
    const std::lock_guard lock(all.mutex);
    slab->free = new (pointer) FreeSlot{slab->free};
    --slab->live;
    if (slab->live == 0) {
        if (slab->listed) unlink(all, slab);
        // An empty slab starts over from its tail: its free list would hand out the same slots.
        slab->free = nullptr;
        slab->untouched = kFirstSlot;
        if (all.spare == nullptr) {
            all.spare = slab;
        } else {
            slab->~Slab();
            ::operator delete(static_cast<void*>(slab), std::align_val_t{kSlabBytes});
        }
        return;
    }
    if (!slab->listed) link(all, slab);
}

}  // namespace quirewell::flowable
