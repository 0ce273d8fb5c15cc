/*
 * Reads a parsed JSON tree one position at a time and reports failures with the path of keys that
 * led there. A decoder stands on one value; opening it as an object or array gives a reader, which
 * hands out decoders for its members or elements, and so on down the tree. Each step passes along
 * a shared link to its parent's path, which is spelled out as a flat list when an error or a
 * caller needs it. Decoders and readers point into the tree without owning it, so it has to stay
 * alive and in place while they are used.
 */
#include "Platform/Core/Json/Decoder.hpp"

#include <algorithm>

#include "Platform/Core/Json/DecodingError.hpp"

namespace platform::json {

namespace {
// Objects up to this size are searched member by member; larger ones get a sorted index.
constexpr std::size_t kLinearLookupLimit = 12;
} // namespace

namespace detail {
// Links run from the innermost key up to the root, so the nodes are collected in that order and
// read backwards. A value under "users", 2, "name" is gathered as "name", 2, "users" and returned
// the right way round. A null link gives an empty path.
CodingPath spell(const PathLink& link) {
    std::vector<const PathNode*> chain;
    for (const PathNode* node = link.get(); node != nullptr; node = node->parent.get()) chain.push_back(node);
    CodingPath path;
    path.reserve(chain.size());
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) path.push_back((*it)->key);
    return path;
}
} // namespace detail

Decoder::Decoder(const Value& value, CoderOptions options, CodingPath path) : value_(&value), options_(options) {
    // Each key becomes a node whose parent is the chain built so far. key_ and index_ keep their
    // defaults, so the whole path of this decoder sits in container_.
    for (CodingKey& key : path) container_ = std::make_shared<const detail::PathNode>(detail::PathNode{container_, std::move(key)});
}

// Turns this position into a node that a reader's children can share. With neither key nor index,
// container_ already ends at this value and is returned as it is. Index 0 is a real element; -1
// stands for none.
detail::PathLink Decoder::link() const {
    if (key_ != nullptr) {
        return std::make_shared<const detail::PathNode>(detail::PathNode{container_, CodingKey::key(*key_)});
    }
    if (index_ >= 0) return std::make_shared<const detail::PathNode>(detail::PathNode{container_, CodingKey::index(index_)});
    return container_;
}

CodingPath Decoder::codingPath() const {
    CodingPath path = detail::spell(container_);
    if (key_ != nullptr) path.push_back(CodingKey::key(*key_));
    if (index_ >= 0) path.push_back(CodingKey::index(index_));
    return path;
}

ObjectReader Decoder::object() const {
    // The path node is made once here, so decoders for the members copy a pointer and not a list
    // of keys.
    if (const Value::Object* object = value_->asObject()) return ObjectReader(*object, options_, link());
    if (value_->isNull()) {
        throw DecodingError::valueNotFound("KeyedDecodingContainer", codingPath(),
                                           "Cannot get keyed decoding container -- found null value instead.");
    }
    // Null was handled above, so this reports a typeMismatch. It does not return, which is why no
    // return statement follows.
    mismatch("Dictionary<String, Any>");
}

ArrayReader Decoder::array() const {
    if (const Value::Array* array = value_->asArray()) return ArrayReader(*array, options_, link());
    if (value_->isNull()) {
        throw DecodingError::valueNotFound("UnkeyedDecodingContainer", codingPath(),
                                           "Cannot get unkeyed decoding container -- found null value instead.");
    }
    mismatch("Array<Any>");
}

void Decoder::corrupted(std::string debugDescription) const {
    throw DecodingError::dataCorrupted(codingPath(), std::move(debugDescription));
}

void Decoder::unaccepted(std::string debugDescription, std::vector<std::string> acceptedValues) const {
    throw DecodingError::unacceptedValue(codingPath(), std::move(debugDescription),
                                         std::move(acceptedValues));
}

void Decoder::mismatch(std::string_view expectedType) const {
    if (value_->isNull()) {
        throw DecodingError::valueNotFound(std::string(expectedType), codingPath(),
                                           "Expected " + std::string(expectedType) + " value but found null instead.");
    }
    throw DecodingError::typeMismatch(std::string(expectedType), codingPath(),
                                      "Expected to decode " + std::string(expectedType) + " but found " +
                                          std::string(value_->kindPhrase()) + " instead.");
}

void Decoder::typeMismatch(std::string expectedType, std::string debugDescription) const {
    throw DecodingError::typeMismatch(std::move(expectedType), codingPath(), std::move(debugDescription));
}

ObjectReader::ObjectReader(const Value::Object& object, CoderOptions options, detail::PathLink path)
    : object_(&object), options_(options), path_(std::move(path)) {
    // An object of 12 members is scanned in place; one of 13 gets the index. Positions are sorted,
    // not members, so the tree keeps its document order.
    if (object.size() > kLinearLookupLimit) {
        auto index = std::make_shared<std::vector<std::uint32_t>>(object.size());
        for (std::size_t i = 0; i < object.size(); ++i) (*index)[i] = static_cast<std::uint32_t>(i);
        std::sort(index->begin(), index->end(),
                  [&](std::uint32_t a, std::uint32_t b) { return object[a].key < object[b].key; });
        index_ = std::move(index);
    }
}

const Value::Member* ObjectReader::findMember(std::string_view key) const {
    if (!index_) {
        for (const Value::Member& member : *object_) {
            if (member.key == key) return &member;
        }
        return nullptr;
    }
    // The comparison has to order keys just as the sort in the constructor did, or the binary
    // search would miss members.
    const auto it = std::lower_bound(index_->begin(), index_->end(), key, [&](std::uint32_t position, std::string_view k) {
        return std::string_view((*object_)[position].key) < k;
    });
    // The search stops at the first key not less than the one wanted, which may be a different
    // key: looking for "b" among "a" and "c" lands on "c".
    if (it == index_->end() || (*object_)[*it].key != key) return nullptr;
    return &(*object_)[*it];
}

std::vector<std::string> ObjectReader::allKeys() const {
    std::vector<std::string> keys;
    keys.reserve(object_->size());
    for (const Value::Member& member : *object_) keys.push_back(member.key);
    return keys;
}

std::int64_t ObjectReader::count() const { return static_cast<std::int64_t>(object_->size()); }

Decoder ObjectReader::memberDecoder(std::string_view key) const {
    const Value::Member* member = findMember(key);
    if (member == nullptr) throw DecodingError::keyNotFound(CodingKey::key(std::string(key)), codingPath());
    // Passes the key string held by the tree, not the caller's view, which may end before the
    // decoder does.
    return Decoder(member->value, options_, path_, &member->key, -1);
}

Decoder ObjectReader::decoderFor(std::string_view key) const { return memberDecoder(key); }

// Must be called from inside a catch handler, since a bare throw with no exception in flight ends
// the program. Exceptions other than DecodingError match no handler here and pass through
// unchanged.
void ObjectReader::rethrowRequiring(std::string_view key, std::string_view requirement) const {
    try {
        throw;
    } catch (const DecodingError& error) {
        const CodingPath& path = error.codingPath();
        const std::size_t depth = codingPath().size();
        // With the object at depth 2, an error at depth 3 ending in this key belongs to the member
        // itself, while one at depth 4 came from inside it. A missing key is raised with the
        // object's own path, so it gets no requirement text.
        if (path.size() == depth + 1 && path.back().stringValue == key && !path.back().intValue)
            throw error.requiring(std::string(requirement));
        throw;
    }
}

void ObjectReader::refuseUnknownKey(const std::string& key, std::vector<std::string> taken,
                                    std::optional<std::string> takenBy) const {
    CodingPath path = codingPath();
    path.push_back(CodingKey::key(key));
    throw DecodingError::unknownKey(std::move(path), std::move(taken), std::move(takenBy));
}

void ObjectReader::requireKnownKeys(std::initializer_list<std::string_view> known) const {
    for (const Value::Member& member : *object_) {
        if (std::find(known.begin(), known.end(), member.key) == known.end())
            refuseUnknownKey(member.key, std::vector<std::string>(known.begin(), known.end()), std::nullopt);
    }
}

void ObjectReader::requireKnownKeys(const std::vector<std::string_view>& known,
                                    const std::vector<std::string_view>& taken,
                                    std::string_view takenBy) const {
    for (const Value::Member& member : *object_) {
        // Membership is tested against `known`, while `taken` only feeds the error text.
        if (std::find(known.begin(), known.end(), member.key) == known.end())
            refuseUnknownKey(member.key, std::vector<std::string>(taken.begin(), taken.end()),
                             std::string(takenBy));
    }
}

// The key is not looked up, so a rule about an absent member can be reported here too.
void ObjectReader::corrupted(std::string_view key, std::string debugDescription) const {
    CodingPath path = codingPath();
    path.push_back(CodingKey::key(std::string(key)));
    throw DecodingError::dataCorrupted(std::move(path), std::move(debugDescription));
}

void ObjectReader::corrupted(std::string debugDescription) const {
    throw DecodingError::dataCorrupted(codingPath(), std::move(debugDescription));
}

// Leaves next_ alone; callers advance it once the element has been read. At the end, the path
// names the index one past the last element, such as 3 for an array of three.
Decoder ArrayReader::nextDecoder(std::string (*expectedType)()) const {
    if (isAtEnd()) {
        CodingPath path = codingPath();
        path.push_back(CodingKey::index(currentIndex()));
        throw DecodingError::valueNotFound(expectedType(), std::move(path), "Unkeyed container is at end.");
    }
    return Decoder((*array_)[next_], options_, path_, nullptr, currentIndex());
}

bool ArrayReader::decodeNil() {
    if (isAtEnd()) {
        CodingPath path = codingPath();
        path.push_back(CodingKey::index(currentIndex()));
        throw DecodingError::valueNotFound("Any?", std::move(path), "Unkeyed container is at end.");
    }
    if (!(*array_)[next_].isNull()) return false;
    ++next_;
    return true;
}

ObjectReader ArrayReader::nestedObject() {
    ObjectReader reader = nextDecoder([] { return std::string("KeyedDecodingContainer"); }).object();
    // Reached only if the element opened as an object, so after a failure the same element can be
    // tried again as something else.
    ++next_;
    return reader;
}

ArrayReader ArrayReader::nestedArray() {
    ArrayReader reader = nextDecoder([] { return std::string("UnkeyedDecodingContainer"); }).array();
    ++next_;
    return reader;
}

void ArrayReader::corrupted(std::string debugDescription) const {
    throw DecodingError::dataCorrupted(codingPath(), std::move(debugDescription));
}

} // namespace platform::json
