#pragma once

#include <cstdint>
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

// The name decoding errors give a type ("String", "Int32", "Array<Int>", a record's own name).
template <typename T>
std::string typeName();

// Reads one value (the platform's decoder for one position). Decoders, readers and the values
// they read refer to the parsed tree, which must outlive them; a decode returns complete
// values only, so nothing partially decoded escapes a failure.
class Decoder {
public:
    Decoder(const Value& value, CoderOptions options, CodingPath path = {})
        : value_(&value), options_(options), path_(std::move(path)) {}

    const Value& value() const { return *value_; }
    const CoderOptions& options() const { return options_; }
    const CodingPath& codingPath() const { return path_; }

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
    // typeMismatch with the platform's text "Expected to decode <type> but found <kind> instead."
    // (valueNotFound "Expected <type> value but found null instead." when the value is null).
    [[noreturn]] void mismatch(std::string_view expectedType) const;
    // typeMismatch with a text of the caller's.
    [[noreturn]] void typeMismatch(std::string expectedType, std::string debugDescription) const;

private:
    const Value* value_;
    CoderOptions options_;
    CodingPath path_;
};

// The members of an object being read. Keys not asked for are ignored.
class ObjectReader {
public:
    // The value under `key` as a T. A missing key fails with keyNotFound; a null with
    // valueNotFound (unless T accepts null, as optional does).
    template <typename T>
    T decode(std::string_view key) const {
        return Coding<T>::decode(decoderFor(key));
    }
    // The value under `key` as a T, or nothing when the key is missing or null.
    template <typename T>
    std::optional<T> decodeIfPresent(std::string_view key) const {
        const Value* member = find(key);
        if (member == nullptr || member->isNull()) return std::nullopt;
        return Coding<T>::decode(Decoder(*member, options_, childPath(key)));
    }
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

    // The decoder of the value under `key` (keyNotFound when missing).
    Decoder decoderFor(std::string_view key) const;
    ObjectReader nestedObject(std::string_view key) const { return decoderFor(key).object(); }
    ArrayReader nestedArray(std::string_view key) const;

    const CodingPath& codingPath() const { return path_; }
    const CoderOptions& options() const { return options_; }

    // dataCorrupted against one key (the key is the last element of the error's path), with a
    // fixed description: how records report a broken rule.
    [[noreturn]] void corrupted(std::string_view key, std::string debugDescription) const;
    // dataCorrupted at the object's own path.
    [[noreturn]] void corrupted(std::string debugDescription) const;

    // The member value under `key`, or null when missing.
    const Value* find(std::string_view key) const;

private:
    friend class Decoder;
    ObjectReader(const Value::Object& object, CoderOptions options, CodingPath path);
    CodingPath childPath(std::string_view key) const;

    const Value::Object* object_;
    CoderOptions options_;
    CodingPath path_;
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
        T result = Coding<T>::decode(nextDecoder(typeName<T>()));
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

    const CodingPath& codingPath() const { return path_; }
    const CoderOptions& options() const { return options_; }

    // dataCorrupted at the array's own path.
    [[noreturn]] void corrupted(std::string debugDescription) const;

private:
    friend class Decoder;
    ArrayReader(const Value::Array& array, CoderOptions options, CodingPath path)
        : array_(&array), options_(options), path_(std::move(path)) {}
    Decoder nextDecoder(std::string_view expectedType) const;

    const Value::Array* array_;
    CoderOptions options_;
    CodingPath path_;
    std::size_t next_ = 0;
};

inline ArrayReader ObjectReader::nestedArray(std::string_view key) const { return decoderFor(key).array(); }

} // namespace platform::json
