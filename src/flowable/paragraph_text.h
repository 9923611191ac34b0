#pragma once

// The text of a paragraph: a string of its own, or a tail of one immutable buffer that several paragraphs share
// (the rests cut from one paragraph's lines, page after page, read the cut's text in place instead of each copying
// what is left of it, which cost a long paragraph the square of its length).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quirewell::flowable {

// Read as a std::string_view (valid while this text lives and is not assigned or moved); copies share a tail's
// buffer. Sixteen bytes: a text of up to 14 bytes sits in the record itself (most words and short paragraphs), a
// longer one in a block of its own (its length, then its bytes), a tail in a counted record of the buffer and the
// tail's start. Every paragraph holds one, so the record's size counts once per paragraph of a long document.
class ParagraphString {
public:
    ParagraphString() noexcept { bytes_[kTag] = 0; }
    ParagraphString(std::string_view text) { set(text); }  // NOLINT: a paragraph is made from its text
    ParagraphString(const std::string& text) : ParagraphString(std::string_view(text)) {}  // NOLINT
    ParagraphString(const char* text) : ParagraphString(std::string_view(text)) {}  // NOLINT
    ParagraphString(const ParagraphString& other);
    ParagraphString(ParagraphString&& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.bytes_[kTag] = 0;
    }
    ParagraphString& operator=(const ParagraphString& other) {
        if (this != &other) {
            ParagraphString copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    ParagraphString& operator=(ParagraphString&& other) noexcept {
        if (this != &other) {
            release();
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            other.bytes_[kTag] = 0;
        }
        return *this;
    }
    ~ParagraphString() { release(); }

    static ParagraphString shared_tail(std::shared_ptr<const std::string> buffer, std::size_t begin);

    std::string_view view() const {
        const std::uint8_t tag = bytes_[kTag];
        if (tag <= kMaxInline) return std::string_view(reinterpret_cast<const char*>(bytes_), tag);
        if (tag == kHeap) {
            const OwnText* own = pointer<OwnText>();
            return std::string_view(own->bytes(), own->size);
        }
        const TailText* tail = pointer<TailText>();
        return std::string_view(*tail->buffer).substr(tail->begin);
    }
    operator std::string_view() const { return view(); }

    bool shared() const { return bytes_[kTag] == kTail; }

    std::size_t size() const { return view().size(); }
    bool empty() const { return view().empty(); }
    const char* data() const { return view().data(); }
    const char* begin() const { return view().data(); }
    const char* end() const { return view().data() + view().size(); }
    char operator[](std::size_t i) const { return view()[i]; }
    std::size_t find(std::string_view what, std::size_t from = 0) const { return view().find(what, from); }
    std::size_t find(char c, std::size_t from = 0) const { return view().find(c, from); }

    ParagraphString& operator=(std::string_view text) {
        ParagraphString next(text);
        *this = std::move(next);
        return *this;
    }
    ParagraphString& operator=(const std::string& text) { return *this = std::string_view(text); }
    ParagraphString& operator=(const char* text) { return *this = std::string_view(text); }
    void assign(std::string_view text) { *this = text; }
    void assign(std::string_view text, std::size_t from, std::size_t count) { *this = text.substr(from, count); }
    void clear() {
        release();
        bytes_[kTag] = 0;
    }
    // A text of its own is already as long as its bytes; kept for the callers that trimmed a std::string.
    void shrink_to_fit() {}

    friend bool operator==(const ParagraphString& a, const ParagraphString& b) { return a.view() == b.view(); }
    friend bool operator==(const ParagraphString& a, std::string_view b) { return a.view() == b; }

private:
    static constexpr std::size_t kTag = 15;           // the byte that says which form the record holds
    static constexpr std::uint8_t kMaxInline = 14;    // 0..14: the length of a text held in the record
    static constexpr std::uint8_t kHeap = 0x40;       // a block of its own: OwnText
    static constexpr std::uint8_t kTail = 0x80;       // a tail of a shared buffer: TailText
    struct OwnText {
        std::size_t size;
        const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
        char* bytes() { return reinterpret_cast<char*>(this + 1); }
    };
    struct TailText {
        std::atomic<std::uint32_t> holders{1};
        std::shared_ptr<const std::string> buffer;
        std::size_t begin = 0;
    };

    template <typename T>
    T* pointer() const {
        T* p;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    void hold(const void* p, std::uint8_t tag) {
        std::memcpy(bytes_, &p, sizeof p);
        bytes_[kTag] = tag;
    }
    void set(std::string_view text);
    void release() noexcept;

    alignas(8) unsigned char bytes_[16];
};
static_assert(sizeof(ParagraphString) == 16);

}  // namespace quirewell::flowable
