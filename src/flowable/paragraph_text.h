#pragma once

// The text of a paragraph: a string of its own, or a tail of one immutable buffer that several paragraphs share
// (the rests cut from one paragraph's lines, page after page, read the cut's text in place instead of each copying
// what is left of it, which cost a long paragraph the square of its length).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quirewell::flowable {

// Read as a std::string_view (valid while this text lives and is not assigned); copies share a tail's buffer.
class ParagraphString {
public:
    ParagraphString() = default;
    ParagraphString(std::string text) : text_(std::move(text)) {}
    ParagraphString(std::string_view text) : text_(std::string(text)) {}
    ParagraphString(const char* text) : text_(std::string(text)) {}
    // The bytes of `buffer` from `begin` on (clamped to its size), shared with whoever else holds it. Never fails.
    static ParagraphString shared_tail(std::shared_ptr<const std::string> buffer, std::size_t begin) {
        ParagraphString out;
        if (buffer) {
            const std::size_t at = begin < buffer->size() ? begin : buffer->size();
            out.text_ = Tail{std::move(buffer), at};
        }
        return out;
    }

    std::string_view view() const {
        if (const Tail* tail = std::get_if<Tail>(&text_)) {
            return std::string_view(*tail->buffer).substr(tail->begin);
        }
        return std::get<std::string>(text_);
    }
    operator std::string_view() const { return view(); }
    // Whether the text is a tail of a shared buffer (nothing of its own to copy with the paragraph).
    bool shared() const { return std::holds_alternative<Tail>(text_); }

    std::size_t size() const { return view().size(); }
    bool empty() const { return view().empty(); }
    const char* data() const { return view().data(); }
    const char* begin() const { return view().data(); }
    const char* end() const { return view().data() + view().size(); }
    char operator[](std::size_t i) const { return view()[i]; }
    std::size_t find(std::string_view what, std::size_t from = 0) const { return view().find(what, from); }
    std::size_t find(char c, std::size_t from = 0) const { return view().find(c, from); }

    // Edits replace the text with a string of its own (a shared buffer is let go, never written).
    ParagraphString& operator=(std::string text) {
        text_ = std::move(text);
        return *this;
    }
    ParagraphString& operator=(const char* text) {
        text_ = std::string(text);
        return *this;
    }
    void assign(std::string_view text) { text_ = std::string(text); }
    void assign(std::string_view text, std::size_t from, std::size_t count) {
        text_ = std::string(text.substr(from, count));
    }
    void clear() { text_ = std::string(); }
    void shrink_to_fit() {
        if (std::string* own = std::get_if<std::string>(&text_)) own->shrink_to_fit();
    }

    friend bool operator==(const ParagraphString& a, const ParagraphString& b) { return a.view() == b.view(); }
    friend bool operator==(const ParagraphString& a, std::string_view b) { return a.view() == b; }

private:
    struct Tail {
        std::shared_ptr<const std::string> buffer;
        std::size_t begin = 0;
    };
    std::variant<std::string, Tail> text_;
};

}  // namespace quirewell::flowable
