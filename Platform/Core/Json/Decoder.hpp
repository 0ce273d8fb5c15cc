#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/CodingKey.hpp"
#include "Platform/Core/Json/Value.hpp"

namespace platform::json {

template <typename T>
struct Coding;

class ObjectReader;
class ArrayReader;

namespace detail {
// A coding path as a shared chain, so readers of nested values share their parents' keys
// instead of copying them.
struct PathNode {
    std::shared_ptr<const PathNode> parent;
    CodingKey key;
};
using PathLink = std::shared_ptr<const PathNode>;
CodingPath spell(const PathLink& link);
} // namespace detail

// The name decoding errors give a type ("String", "Int32", "Array<Int>", a record's own name).
template <typename T>
std::string typeName();

// Reads one value (the platform's decoder for one position). Decoders, readers and the values
// they read refer to the parsed tree, which must outlive them; a decode returns complete
// values only, so nothing partially decoded escapes a failure.
class Decoder {
public:
    Decoder(const Value& value, CoderOptions options, CodingPath path = {});
    // A decoder of a temporary tree would outlive it.
    Decoder(Value&& value, CoderOptions options, CodingPath path = {}) = delete;

    const Value& value() const { return *value_; }
    const CoderOptions& options() const { return options_; }
    // The keys from the top of the document down to this value.
    CodingPath codingPath() const;

    // Reads this value as an object. Null fails with valueNotFound, another kind with
    // typeMismatch "Expected to decode Dictionary<String, Any> but found … instead.".
    ObjectReader object() const;
    // Reads this value as an array (typeMismatch names "Array<Any>").
    ArrayReader array() const;

    // Reads this value as a T through its Coding.
    template <typename T>
    T decode() const {
        return Coding<T>::decode(*this);
    }
    // True when this value is JSON null.
    bool decodeNil() const { return value_->isNull(); }

    // Errors at this position.
    // dataCorrupted with `debugDescription`.
    [[noreturn]] void corrupted(std::string debugDescription) const;
    // dataCorrupted with `debugDescription` for a value that is none of `acceptedValues`.
    [[noreturn]] void unaccepted(std::string debugDescription, std::vector<std::string> acceptedValues) const;
    // typeMismatch with the platform's text "Expected to decode <type> but found <kind> instead."
    // (valueNotFound "Expected <type> value but found null instead." when the value is null).
    [[noreturn]] void mismatch(std::string_view expectedType) const;
    // typeMismatch with a text of the caller's.
    [[noreturn]] void typeMismatch(std::string expectedType, std::string debugDescription) const;

private:
    friend class ObjectReader;
    friend class ArrayReader;
    // A decoder for a member or element names its place by its container's path plus one key
    // (a member name held by the tree, or an index) and spells the path out only when needed.
    Decoder(const Value& value, CoderOptions options, detail::PathLink container, const std::string* key,
            std::int64_t index)
        : value_(&value), options_(options), container_(std::move(container)), key_(key), index_(index) {}
    detail::PathLink link() const;

    const Value* value_;
    CoderOptions options_;
    detail::PathLink container_;
    const std::string* key_ = nullptr;
    std::int64_t index_ = -1;
};

// The members of an object being read. Keys not asked for are ignored, unless a record that
// refuses what it does not know says which keys it knows (`requireKnownKeys`).
class ObjectReader {
public:
    // The value under `key` as a T. A missing key fails with keyNotFound; a null with
    // valueNotFound (unless T accepts null, as optional does).
    template <typename T>
    T decode(std::string_view key) const {
        return Coding<T>::decode(memberDecoder(key));
    }
    // The value under `key` as a T, or nothing when the key is missing or null.
    template <typename T>
    std::optional<T> decodeIfPresent(std::string_view key) const {
        const Value::Member* member = findMember(key);
        if (member == nullptr || member->value.isNull()) return std::nullopt;
        return Coding<T>::decode(Decoder(member->value, options_, path_, &member->key, -1));
    }
    // `decode` and `decodeIfPresent` whose failure at the member itself (a value of the wrong kind,
    // null, or one its type cannot hold) is told with `requirement`: what the value must be, in
    // the record's words (DecodingError::requiring). A failure deeper inside passes as it is.
    template <typename T>
    T decodeRequiring(std::string_view key, std::string_view requirement) const {
        try {
            return decode<T>(key);
        } catch (...) {
            rethrowRequiring(key, requirement);
        }
    }
    template <typename T>
    std::optional<T> decodeIfPresentRequiring(std::string_view key, std::string_view requirement) const {
        try {
            return decodeIfPresent<T>(key);
        } catch (...) {
            rethrowRequiring(key, requirement);
        }
    }

    // Fails with DecodingError::unknownKey at the first member, in document order, that is none
    // of `known` (with any value, null included), naming `known` as the members the object takes.
    void requireKnownKeys(std::initializer_list<std::string_view> known) const;
    // The same for an object whose kind takes fewer members than it may hold: the refusal names
    // `taken`, in their order, as what `takenBy` ("a key action") takes. A member of `known` that
    // the kind does not take is left to the record's own rules.
    void requireKnownKeys(const std::vector<std::string_view>& known, const std::vector<std::string_view>& taken,
                          std::string_view takenBy) const;

    // True when the object has `key` (with any value, null included).
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // True when `key` is present and null.
    bool isNull(std::string_view key) const {
        const Value* member = find(key);
        return member != nullptr && member->isNull();
    }
    // The keys present, in document order.
    std::vector<std::string> allKeys() const;
    std::int64_t count() const;

    // The decoder of the value under `key` (keyNotFound when missing). It refers to the parsed
    // tree only, so it may outlive this reader.
    Decoder decoderFor(std::string_view key) const;
    ObjectReader nestedObject(std::string_view key) const { return decoderFor(key).object(); }
    ArrayReader nestedArray(std::string_view key) const;

    CodingPath codingPath() const { return detail::spell(path_); }
    const CoderOptions& options() const { return options_; }

    // dataCorrupted against one key (the key is the last element of the error's path), with a
    // fixed description: how records report a broken rule.
    [[noreturn]] void corrupted(std::string_view key, std::string debugDescription) const;
    // dataCorrupted at the object's own path.
    [[noreturn]] void corrupted(std::string debugDescription) const;
    // dataCorrupted with `debugDescription` for a value that is none of `acceptedValues`.
    [[noreturn]] void unaccepted(std::string debugDescription, std::vector<std::string> acceptedValues) const;

    // The member value under `key`, or null when missing.
    const Value* find(std::string_view key) const {
        const Value::Member* member = findMember(key);
        return member == nullptr ? nullptr : &member->value;
    }

private:
    friend class Decoder;
    ObjectReader(const Value::Object& object, CoderOptions options, detail::PathLink path);
    const Value::Member* findMember(std::string_view key) const;
    // The decoder of a member for the duration of one decode call.
    Decoder memberDecoder(std::string_view key) const;

    const Value::Object* object_;
    CoderOptions options_;
    detail::PathLink path_;
    // Rethrows the exception being handled, with `requirement` when it is a DecodingError at the
    // member `key` itself.
    [[noreturn]] void rethrowRequiring(std::string_view key, std::string_view requirement) const;
    [[noreturn]] void refuseUnknownKey(const std::string& key, std::vector<std::string> taken,
                                       std::optional<std::string> takenBy) const;

    // Member positions sorted by key, built for larger objects so lookups stay logarithmic.
    std::shared_ptr<const std::vector<std::uint32_t>> index_;
};

// The elements of an array being read, front to back.
class ArrayReader {
public:
    std::int64_t count() const { return static_cast<std::int64_t>(array_->size()); }
    std::int64_t currentIndex() const { return static_cast<std::int64_t>(next_); }
    bool isAtEnd() const { return next_ >= array_->size(); }

    // The next element as a T; at the end fails with valueNotFound "Unkeyed container is at
    // end.". The position advances only on success.
    template <typename T>
    T decode() {
        T result = Coding<T>::decode(nextDecoder(&typeName<T>));
        ++next_;
        return result;
    }
    // The next element as a T, or nothing when it is null (which is consumed) or the array
    // is at its end.
    template <typename T>
    std::optional<T> decodeIfPresent() {
        if (isAtEnd()) return std::nullopt;
        if ((*array_)[next_].isNull()) {
            ++next_;
            return std::nullopt;
        }
        return decode<T>();
    }
    // Consumes the next element when it is null.
    bool decodeNil();
    ObjectReader nestedObject();
    ArrayReader nestedArray();

    CodingPath codingPath() const { return detail::spell(path_); }
    const CoderOptions& options() const { return options_; }

    // dataCorrupted at the array's own path.
    [[noreturn]] void corrupted(std::string debugDescription) const;
    // dataCorrupted with `debugDescription` for a value that is none of `acceptedValues`.
    [[noreturn]] void unaccepted(std::string debugDescription, std::vector<std::string> acceptedValues) const;

private:
    friend class Decoder;
    ArrayReader(const Value::Array& array, CoderOptions options, detail::PathLink path)
        : array_(&array), options_(options), path_(std::move(path)) {}
    // `expectedType` is only called for the error at the end of the array.
    Decoder nextDecoder(std::string (*expectedType)()) const;

    const Value::Array* array_;
    CoderOptions options_;
    detail::PathLink path_;
    std::size_t next_ = 0;
};

inline ArrayReader ObjectReader::nestedArray(std::string_view key) const { return decoderFor(key).array(); }

} // namespace platform::json
