#include "Platform/Core/Json/Encoder.hpp"

#include "Platform/Core/Json/EncodingError.hpp"

namespace platform::json {

ObjectWriter Encoder::object() {
    if (value_.asObject() == nullptr) value_ = Value::object();
    return ObjectWriter(*this);
}

ArrayWriter Encoder::array() {
    if (value_.asArray() == nullptr) value_ = Value::array();
    return ArrayWriter(*this);
}

void Encoder::invalidValue(std::string valueDescription, std::string debugDescription) const {
    throw EncodingError(std::move(valueDescription), path_, std::move(debugDescription));
}

CodingPath ObjectWriter::childPath(std::string_view key) const {
    CodingPath path = encoder_->path_;
    path.push_back(CodingKey::key(std::string(key)));
    return path;
}

void ObjectWriter::put(std::string_view key, Value value) { encoder_->value_.set(std::string(key), std::move(value)); }

void ObjectWriter::encodeNull(std::string_view key) { put(key, Value()); }

CodingPath ArrayWriter::childPath() const {
    CodingPath path = encoder_->path_;
    path.push_back(CodingKey::index(count()));
    return path;
}

void ArrayWriter::put(Value value) { encoder_->value_.append(std::move(value)); }

void ArrayWriter::encodeNull() { put(Value()); }

std::int64_t ArrayWriter::count() const {
    return static_cast<std::int64_t>(encoder_->value_.asArray()->size());
}

} // namespace platform::json
