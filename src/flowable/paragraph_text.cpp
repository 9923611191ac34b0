/*
 * Builds, copies and frees the storage forms of a paragraph's text, told apart by the tag byte.
 * Copying a tail only raises its holder count, and the last holder to let go frees the record.
 */
#include "flowable/paragraph_text.h"

#include <new>

namespace quirewell::flowable {

void ParagraphString::set(std::string_view text) {
    if (text.size() <= kMaxInline) {
        if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
        bytes_[kTag] = static_cast<std::uint8_t>(text.size());
        return;
    }
    // One allocation holds the length and the bytes behind it, so release pairs it with a plain
    // ::operator delete.
    void* block = ::operator new(sizeof(OwnText) + text.size());
    auto* own = new (block) OwnText{text.size()};
    std::memcpy(own->bytes(), text.data(), text.size());
    hold(own, kHeap);
}

ParagraphString::ParagraphString(const ParagraphString& other) {
    const std::uint8_t tag = other.bytes_[kTag];
    if (tag == kTail) {
        TailText* tail = other.pointer<TailText>();
        tail->holders.fetch_add(1, std::memory_order_relaxed);
        hold(tail, kTail);
    } else {
        set(other.view());
    }
}

ParagraphString ParagraphString::shared_tail(std::shared_ptr<const std::string> buffer, std::size_t begin) {
    ParagraphString out;
    if (buffer) {
        // A start past the end becomes an empty tail, since the substr in view() would throw on
        // it.
        const std::size_t at = begin < buffer->size() ? begin : buffer->size();
        auto* tail = new TailText;
        tail->buffer = std::move(buffer);
        tail->begin = at;
        out.hold(tail, kTail);
    }
    return out;
}

// Leaves the tag as it was, so a caller that keeps the object must overwrite the tag before the
// next release.
void ParagraphString::release() noexcept {
    const std::uint8_t tag = bytes_[kTag];
    if (tag == kHeap) {
        OwnText* own = pointer<OwnText>();
        own->~OwnText();
        ::operator delete(static_cast<void*>(own));
    } else if (tag == kTail) {
        TailText* tail = pointer<TailText>();
        if (tail->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete tail;
    }
}

}  // namespace quirewell::flowable
