#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/CodingKey.hpp"
#include "Platform/Core/Json/Value.hpp"

namespace platform::json {

// How a type is written and read: `static void encode(Encoder&, const T&)` and
// `static T decode(const Decoder&)`, optionally `static constexpr std::string_view typeName` (the name
// decoding errors give the type). Defined in Coding.hpp for the built-ins; a record either
// specialises it or declares the members `void encode(Encoder&) const` and
// `static T decode(const Decoder&)` (and optionally `static constexpr std::string_view typeName`).
template <typename T>
struct Coding;

class ObjectWriter;
class ArrayWriter;

// Writes one value (the platform's encoder for one position): as an object, an array or a
// single value. Each child value is written into a fresh Encoder and moved in when complete,
// so no writer ever holds a reference into a container that is still growing.
class Encoder {
public:
    explicit Encoder(CoderOptions options, CodingPath path = {}) : options_(options), base_(std::move(path)) {}
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    const CoderOptions& options() const { return options_; }
    // The keys from the top of the document down to this value.
    CodingPath codingPath() const;

    // Makes this value an object (keeping members already written when it is one) and returns
    // its writer. The writer refers to this encoder, which must outlive it.
    ObjectWriter object();
    // Makes this value an array (keeping elements already written when it is one).
    ArrayWriter array();

    // Writes a single value through its Coding.
    template <typename T>
    void encode(const T& value);
    void encodeNull() { encodeValue(Value()); }
    // Writes an already built tree as this value.
    void encodeValue(Value value) {
        value_ = std::move(value);
        keyIndex_.reset();
    }

    // The written value.
    Value take() && { return std::move(value_); }
    const Value& value() const { return value_; }

    // An invalid-value error at this position.
    [[noreturn]] void invalidValue(std::string valueDescription, std::string debugDescription) const;

private:
    friend class ObjectWriter;
    friend class ArrayWriter;
    // A child lives only while its parent writes it, so it names its place by a link to the
    // parent and its own key or index; the path is spelt out only when asked for.
    Encoder(const Encoder& parent, std::string_view key)
        : options_(parent.options_), parent_(&parent), key_(key) {}
    Encoder(const Encoder& parent, std::int64_t index)
        : options_(parent.options_), parent_(&parent), index_(index) {}

    CoderOptions options_;
    CodingPath base_;
    const Encoder* parent_ = nullptr;
    std::string_view key_;
    std::int64_t index_ = -1;
    Value value_;
    // Member positions by key, kept once an object grows large, so that replacing a repeated
    // key does not make writing a large map quadratic.
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> keyIndex_;
};

// The members of an object being written.
class ObjectWriter {
public:
    // Writes `value` under `key`; a second write of the same key replaces the first.
    template <typename T>
    void encode(std::string_view key, const T& value);
    // Writes `value` when present and leaves the key out otherwise (never null).
    template <typename T>
    void encodeIfPresent(std::string_view key, const std::optional<T>& value) {
        if (value) encode(key, *value);
    }
    void encodeNull(std::string_view key);
    // Writes a nested object under `key`: `fill(ObjectWriter&)` writes its members.
    template <typename F>
    void nestedObject(std::string_view key, F&& fill);
    // Writes a nested array under `key`: `fill(ArrayWriter&)` writes its elements.
    template <typename F>
    void nestedArray(std::string_view key, F&& fill);

    CodingPath codingPath() const { return encoder_->codingPath(); }
    const CoderOptions& options() const { return encoder_->options_; }

private:
    friend class Encoder;
    explicit ObjectWriter(Encoder& encoder) : encoder_(&encoder) {}
    void put(std::string_view key, Value value);
    // Writes what `write` makes of `subject` in a fresh child encoder under `key`. Every member
    // is written through this one function, so that a record's coding costs a call per member
    // instead of a copy of the child's set-up and tear-down.
    using ChildWriter = void (*)(Encoder& child, const void* subject);
    void putWritten(std::string_view key, const void* subject, ChildWriter write);
    Encoder* encoder_;
};

// The elements of an array being written.
class ArrayWriter {
public:
    template <typename T>
    void encode(const T& value);
    void encodeNull();
    template <typename F>
    void nestedObject(F&& fill);
    template <typename F>
    void nestedArray(F&& fill);

    std::int64_t count() const;
    CodingPath codingPath() const { return encoder_->codingPath(); }
    const CoderOptions& options() const { return encoder_->options_; }

private:
    friend class Encoder;
    explicit ArrayWriter(Encoder& encoder) : encoder_(&encoder) {}
    void put(Value value);
    // As ObjectWriter::putWritten, for the next element.
    using ChildWriter = void (*)(Encoder& child, const void* subject);
    void putWritten(const void* subject, ChildWriter write);
    Encoder* encoder_;
};

template <typename T>
void Encoder::encode(const T& value) {
    Coding<T>::encode(*this, value);
}

namespace detail {
// The child writer that codes a T.
template <typename T>
void writeCoded(Encoder& child, const void* subject) {
    Coding<T>::encode(child, *static_cast<const T*>(subject));
}
// The child writer that runs a local callable on the child.
template <typename Fill>
void writeFilled(Encoder& child, const void* subject) {
    (*static_cast<const Fill*>(subject))(child);
}
} // namespace detail

template <typename T>
void ObjectWriter::encode(std::string_view key, const T& value) {
    putWritten(key, std::addressof(value), &detail::writeCoded<T>);
}

template <typename F>
void ObjectWriter::nestedObject(std::string_view key, F&& fill) {
    const auto writeObject = [&fill](Encoder& child) {
        ObjectWriter writer = child.object();
        std::forward<F>(fill)(writer);
    };
    putWritten(key, std::addressof(writeObject), &detail::writeFilled<decltype(writeObject)>);
}

template <typename F>
void ObjectWriter::nestedArray(std::string_view key, F&& fill) {
    const auto writeArray = [&fill](Encoder& child) {
        ArrayWriter writer = child.array();
        std::forward<F>(fill)(writer);
    };
    putWritten(key, std::addressof(writeArray), &detail::writeFilled<decltype(writeArray)>);
}

template <typename T>
void ArrayWriter::encode(const T& value) {
    putWritten(std::addressof(value), &detail::writeCoded<T>);
}

template <typename F>
void ArrayWriter::nestedObject(F&& fill) {
    const auto writeObject = [&fill](Encoder& child) {
        ObjectWriter writer = child.object();
        std::forward<F>(fill)(writer);
    };
    putWritten(std::addressof(writeObject), &detail::writeFilled<decltype(writeObject)>);
}

template <typename F>
void ArrayWriter::nestedArray(F&& fill) {
    const auto writeArray = [&fill](Encoder& child) {
        ArrayWriter writer = child.array();
        std::forward<F>(fill)(writer);
    };
    putWritten(std::addressof(writeArray), &detail::writeFilled<decltype(writeArray)>);
}

} // namespace platform::json
