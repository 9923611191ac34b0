/*
 * Gives the PDF value tree its lookups, kind-checked access and error texts, and follows
 * references between indirect objects. The pointer-returning lookups answer a mismatch with
 * nullptr; the PdfResult versions wrap them and turn that nullptr into a NotA error. Neither kind
 * follows a reference, so a value that may be indirect goes through resolve_reference_chain first
 * and is asked for its kind afterwards. Returned pointers borrow from the tree and last only as
 * long as the value they point to.
 */
#include "pdf_reader/pdf_object.h"

#include "pdf_reader/limits.h"

namespace quirewell::pdf_reader {

std::string PdfError::display() const {
    switch (kind) {
        case PdfErrorKind::Io: return "I/O error: " + message;
        case PdfErrorKind::Parse: return "PDF parse error: " + message;
        case PdfErrorKind::MissingObject:
            return "missing PDF object " + std::to_string(object.number) + " " + std::to_string(object.generation);
        case PdfErrorKind::NotA: return "PDF object is not " + message;
        case PdfErrorKind::UnsupportedFilter: return "unsupported PDF filter " + message;
        case PdfErrorKind::Stream: return "PDF stream error: " + message;
    }
    // Reached only when `kind` holds a value outside the enumerators.
    return message;
}

std::string pdf_error_to_string(const PdfError& error) { return error.display(); }

void LoadWarnings::add(std::string text) {
    // Counted before the cap is tested, so `count` may exceed `texts.size()`; the difference is
    // the number of dropped texts.
    ++count;
    if (texts.size() < kMaxLoadWarnings) texts.push_back(std::move(text));
}

// The map's transparent comparator lets the string_view be looked up without building a
// std::string. The pointer survives inserts and erasures of other keys, since map nodes do not
// move.
const PdfObject* PdfDictionary::get(std::string_view key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

PdfObject* PdfDictionary::get(std::string_view key) {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

// A key stored with a null object counts as present; only an absent key fails.
PdfResult<const PdfObject*> PdfDictionary::require(std::string_view key) const {
    const PdfObject* value = get(key);
    if (value == nullptr) return PdfError::not_a(not_a::kDictionaryKey);
    return value;
}

void PdfDictionary::set(std::string_view key, PdfObject value) {
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        // Assigning in place keeps the node, so a pointer obtained earlier from get() now sees the
        // new value.
        it->second = std::move(value);
    } else {
        entries_.emplace(std::string(key), std::move(value));
    }
}

void PdfDictionary::set_reference(std::string_view key, std::uint32_t number) {
    set(key, PdfObject::reference(number, 0));
}
void PdfDictionary::set_name(std::string_view key, std::string_view name) { set(key, PdfObject::name(name)); }
void PdfDictionary::set_dictionary(std::string_view key, PdfDictionary value) {
    set(key, PdfObject(std::move(value)));
}
void PdfDictionary::set_kids(PdfArray kids) { set("Kids", PdfObject(std::move(kids))); }
void PdfDictionary::set_form_type() { set("FormType", PdfObject::integer(1)); }
void PdfDictionary::set_count(std::int64_t count) { set("Count", PdfObject::integer(count)); }

bool PdfDictionary::contains(std::string_view key) const { return entries_.find(key) != entries_.end(); }

bool PdfDictionary::erase(std::string_view key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
}

bool operator==(const PdfDictionary& a, const PdfDictionary& b) { return a.entries_ == b.entries_; }
// Data is compared still encoded, so equal content under different filters is unequal.
bool operator==(const PdfStream& a, const PdfStream& b) { return a.dict == b.dict && a.data == b.data; }

const PdfDictionary* PdfObject::if_dictionary_or_stream_dict() const {
    if (const PdfDictionary* d = if_dictionary()) return d;
    if (const PdfStream* s = if_stream()) return &s->dict;
    return nullptr;
}

// Strict about streams too: a Stream fails here, although if_dictionary_or_stream_dict would give
// its dictionary.
PdfResult<const PdfDictionary*> PdfObject::as_dictionary() const {
    if (const PdfDictionary* d = if_dictionary()) return d;
    return PdfError::not_a(not_a::kDictionary);
}
PdfResult<const PdfStream*> PdfObject::as_stream() const {
    if (const PdfStream* s = if_stream()) return s;
    return PdfError::not_a(not_a::kStream);
}
PdfResult<const PdfArray*> PdfObject::as_array() const {
    if (const PdfArray* a = if_array()) return a;
    return PdfError::not_a(not_a::kArray);
}
PdfResult<const PdfName*> PdfObject::as_name() const {
    if (const PdfName* n = if_name()) return n;
    return PdfError::not_a(not_a::kName);
}
PdfResult<std::int64_t> PdfObject::as_integer() const {
    if (const std::int64_t* i = if_integer()) return *i;
    return PdfError::not_a(not_a::kInteger);
}
PdfResult<const PdfString*> PdfObject::as_string() const {
    if (const PdfString* s = if_string()) return s;
    return PdfError::not_a(not_a::kString);
}
PdfResult<PdfObjectId> PdfObject::as_reference() const {
    if (const PdfObjectId* r = if_reference()) return *r;
    return PdfError::not_a(not_a::kReference);
}

PdfResult<const PdfObject*> resolve_reference_chain(const PdfObjectMap& objects, const PdfObject& object,
                                                    std::uint32_t max_hops) {
    const PdfObject* current = &object;
    std::uint32_t hops = 0;
    while (const PdfObjectId* id = current->if_reference()) {
        // Tested before the lookup, so a chain that is too long reports Parse even if its next
        // target is missing. With max_hops 2, a reference to 1 0, which holds 2 0 R, which holds
        // 5, takes two hops and returns 5; were 2 0 another reference, the third pass would fail
        // here. With max_hops 0 only a direct value succeeds.
        if (hops == max_hops) return PdfError::parse("PDF reference chain limit exceeded");
        ++hops;
        auto it = objects.find(*id);
        if (it == objects.end()) return PdfError::missing(*id);
        current = &it->second;
    }
    return current;
}

PdfResult<const PdfObject*> resolve_reference_chain(const PdfObjectMap& objects, const PdfObject& object) {
    return resolve_reference_chain(objects, object, kMaxReferenceHops);
}

}  // namespace quirewell::pdf_reader
