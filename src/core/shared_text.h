#pragma once

// SharedText: an immutable string shared by reference count, for texts that many records carry alike (family
// names, structure roles, element keys). Copies share the one string; nothing changes it once it is built.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quirewell::core {

// An immutable string shared by reference count; compared by content.
class SharedText {
public:
    SharedText() : text_(empty()) {}
    explicit SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
    explicit SharedText(std::shared_ptr<const std::string> text) : text_(text ? std::move(text) : empty()) {}

    std::string_view view() const { return *text_; }
    const std::string& str() const { return *text_; }
    const std::shared_ptr<const std::string>& shared() const { return text_; }

    friend bool operator==(const SharedText& a, const SharedText& b) {
        return a.text_ == b.text_ || *a.text_ == *b.text_;
    }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.view() == b; }

private:
    static const std::shared_ptr<const std::string>& empty();
    std::shared_ptr<const std::string> text_;
};

}  // namespace quirewell::core
