#include "Platform/Core/Json/Decoder.hpp"

#include <algorithm>

#include "Platform/Core/Json/DecodingError.hpp"

namespace platform::json {

namespace {
// Objects up to this size are searched member by member; larger ones get a sorted index.
constexpr std::size_t kLinearLookupLimit = 12;
} // namespace

ObjectReader Decoder::object() const {
    if (const Value::Object* object = value_->asObject()) return ObjectReader(*object, options_, path_);
    if (value_->isNull()) {
        throw DecodingError::valueNotFound("KeyedDecodingContainer", path_,
                                           "Cannot get keyed decoding container -- found null value instead.");
    }
    mismatch("Dictionary<String, Any>");
}

ArrayReader Decoder::array() const {
    if (const Value::Array* array = value_->asArray()) return ArrayReader(*array, options_, path_);
    if (value_->isNull()) {
        throw DecodingError::valueNotFound("UnkeyedDecodingContainer", path_,
                                           "Cannot get unkeyed decoding container -- found null value instead.");
    }
    mismatch("Array<Any>");
}

void Decoder::corrupted(std::string debugDescription) const {
    throw DecodingError::dataCorrupted(path_, std::move(debugDescription));
}

void Decoder::mismatch(std::string_view expectedType) const {
    if (value_->isNull()) {
        throw DecodingError::valueNotFound(std::string(expectedType), path_,
                                           "Expected " + std::string(expectedType) + " value but found null instead.");
    }
    throw DecodingError::typeMismatch(std::string(expectedType), path_,
                                      "Expected to decode " + std::string(expectedType) + " but found " +
                                          std::string(value_->kindPhrase()) + " instead.");
}

void Decoder::typeMismatch(std::string expectedType, std::string debugDescription) const {
    throw DecodingError::typeMismatch(std::move(expectedType), path_, std::move(debugDescription));
}

ObjectReader::ObjectReader(const Value::Object& object, CoderOptions options, CodingPath path)
    : object_(&object), options_(options), path_(std::move(path)) {
    if (object.size() > kLinearLookupLimit) {
        auto index = std::make_shared<std::vector<std::uint32_t>>(object.size());
        for (std::size_t i = 0; i < object.size(); ++i) (*index)[i] = static_cast<std::uint32_t>(i);
        std::sort(index->begin(), index->end(),
                  [&](std::uint32_t a, std::uint32_t b) { return object[a].key < object[b].key; });
        index_ = std::move(index);
    }
}

const Value* ObjectReader::find(std::string_view key) const {
    if (!index_) {
        for (const Value::Member& member : *object_) {
            if (member.key == key) return &member.value;
        }
        return nullptr;
    }
    const auto it = std::lower_bound(index_->begin(), index_->end(), key, [&](std::uint32_t position, std::string_view k) {
        return std::string_view((*object_)[position].key) < k;
    });
    if (it == index_->end() || (*object_)[*it].key != key) return nullptr;
    return &(*object_)[*it].value;
}

CodingPath ObjectReader::childPath(std::string_view key) const {
    CodingPath path = path_;
    path.push_back(CodingKey::key(std::string(key)));
    return path;
}

std::vector<std::string> ObjectReader::allKeys() const {
    std::vector<std::string> keys;
    keys.reserve(object_->size());
    for (const Value::Member& member : *object_) keys.push_back(member.key);
    return keys;
}

std::int64_t ObjectReader::count() const { return static_cast<std::int64_t>(object_->size()); }

Decoder ObjectReader::decoderFor(std::string_view key) const {
    const Value* member = find(key);
    if (member == nullptr) throw DecodingError::keyNotFound(CodingKey::key(std::string(key)), path_);
    return Decoder(*member, options_, childPath(key));
}

void ObjectReader::corrupted(std::string_view key, std::string debugDescription) const {
    throw DecodingError::dataCorrupted(childPath(key), std::move(debugDescription));
}

void ObjectReader::corrupted(std::string debugDescription) const {
    throw DecodingError::dataCorrupted(path_, std::move(debugDescription));
}

Decoder ArrayReader::nextDecoder(std::string_view expectedType) const {
    CodingPath path = path_;
    path.push_back(CodingKey::index(currentIndex()));
    if (isAtEnd()) throw DecodingError::valueNotFound(std::string(expectedType), std::move(path), "Unkeyed container is at end.");
    return Decoder((*array_)[next_], options_, std::move(path));
}

bool ArrayReader::decodeNil() {
    if (isAtEnd()) {
        CodingPath path = path_;
        path.push_back(CodingKey::index(currentIndex()));
        throw DecodingError::valueNotFound("Any?", std::move(path), "Unkeyed container is at end.");
    }
    if (!(*array_)[next_].isNull()) return false;
    ++next_;
    return true;
}

ObjectReader ArrayReader::nestedObject() {
    ObjectReader reader = nextDecoder("KeyedDecodingContainer").object();
    ++next_;
    return reader;
}

ArrayReader ArrayReader::nestedArray() {
    ArrayReader reader = nextDecoder("UnkeyedDecodingContainer").array();
    ++next_;
    return reader;
}

void ArrayReader::corrupted(std::string debugDescription) const {
    throw DecodingError::dataCorrupted(path_, std::move(debugDescription));
}

} // namespace platform::json
