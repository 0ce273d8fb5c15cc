/*
 * Builds a JSON tree through writers that point back at the encoder whose value they fill. A
 * nested value is finished in a child encoder and then moved into the parent, so a child write
 * that throws adds nothing there. Children know only their parent and their own key or index, from
 * which the path is put together on request.
 */
#include "Platform/Core/Json/Encoder.hpp"

#include "Platform/Core/Json/EncodingError.hpp"
#include "Platform/Core/Precondition.hpp"

#include <vector>

namespace platform::json {

ObjectWriter Encoder::object() {
    // Replacing the value also drops the key index, whose positions belong to the old one.
    if (value_.asObject() == nullptr) encodeValue(Value::object());
    return ObjectWriter(*this);
}

ArrayWriter Encoder::array() {
    if (value_.asArray() == nullptr) encodeValue(Value::array());
    return ArrayWriter(*this);
}

void Encoder::invalidValue(std::string valueDescription, std::string debugDescription) const {
    throw EncodingError(std::move(valueDescription), codingPath(), std::move(debugDescription));
}

CodingPath Encoder::codingPath() const {
    std::vector<const Encoder*> chain;
    for (const Encoder* encoder = this; encoder->parent_ != nullptr; encoder = encoder->parent_) chain.push_back(encoder);
    const Encoder* root = chain.empty() ? this : chain.back()->parent_;
    // Only the root holds a base path; the links were gathered from the inside out, so they are
    // added in reverse.
    CodingPath path = root->base_;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Encoder& link = **it;
        path.push_back(link.index_ >= 0 ? CodingKey::index(link.index_) : CodingKey::key(std::string(link.key_)));
    }
    return path;
}

namespace {
constexpr std::size_t kLinearKeySearchLimit = 16;
} // namespace

void ObjectWriter::put(std::string_view key, Value value) {
    Value::Object* object = encoder_->value_.asObject();
    PLATFORM_PRECONDITION(object != nullptr, "object writer used after its value was replaced");
    Value::Object& members = *object;
    auto& index = encoder_->keyIndex_;
    // The index is built by the first put that finds 16 members already there; smaller objects are
    // searched directly.
    if (!index && members.size() < kLinearKeySearchLimit) {
        encoder_->value_.set(std::string(key), std::move(value));
        return;
    }
    if (!index) {
        index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
        for (std::size_t i = 0; i < members.size(); ++i) index->emplace(members[i].key, i);
    }
    // The current size is the position a new member gets, so the push below must follow whenever
    // the key was inserted.
    const auto [it, inserted] = index->try_emplace(std::string(key), members.size());
    if (inserted) {
        members.push_back(Value::Member{std::string(key), std::move(value)});
    } else {
        members[it->second].value = std::move(value);
    }
}

void ObjectWriter::putWritten(std::string_view key, const void* subject, ChildWriter write) {
    Encoder child(*encoder_, key);
    write(child, subject);
    put(key, std::move(child).take());
}

void ObjectWriter::encodeNull(std::string_view key) { put(key, Value()); }

void ArrayWriter::put(Value value) { encoder_->value_.append(std::move(value)); }

void ArrayWriter::putWritten(const void* subject, ChildWriter write) {
    // The count before the put is the new element's index: with two elements written, the child
    // stands at 2.
    Encoder child(*encoder_, count());
    write(child, subject);
    put(std::move(child).take());
}

void ArrayWriter::encodeNull() { put(Value()); }

std::int64_t ArrayWriter::count() const {
    return static_cast<std::int64_t>(encoder_->value_.asArray()->size());
}

} // namespace platform::json
