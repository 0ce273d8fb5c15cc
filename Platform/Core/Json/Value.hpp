#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace platform::json {

// The project's in-memory JSON tree. Signed integers, unsigned integers and reals are kept
// apart so that 64-bit values survive a round trip exactly and each prints in its own form.
// Object members keep the order in which they were added (or read); writers that sort keys
// sort when printing.
class Value {
public:
    enum class Kind { null, boolean, integer, unsignedInteger, real, string, array, object };

    struct Member;
    using Array = std::vector<Value>;
    using Object = std::vector<Member>;

    Value();
    Value(std::nullptr_t);                   // NOLINT: implicit by design
    Value(bool value);                       // NOLINT
    Value(std::int64_t value);               // NOLINT
    Value(std::uint64_t value);              // NOLINT
    Value(double value);                     // NOLINT
    Value(std::string value);                // NOLINT
    Value(std::string_view value);           // NOLINT
    Value(const char* value);                // NOLINT
    Value(Array value);                      // NOLINT
    Value(Object value);                     // NOLINT
    // Other integer types would be ambiguous between the signed and unsigned forms.
    template <typename I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && std::is_signed_v<I> &&
                 !std::is_same_v<I, std::int64_t>)
    Value(I value); // NOLINT
    template <typename I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && std::is_unsigned_v<I> &&
                 !std::is_same_v<I, std::uint64_t>)
    Value(I value); // NOLINT

    // Out of line: the tree's recursive destruction and copy are compiled once, in the file that
    // defines them, rather than in every file that lets a value go.
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    static Value array();
    static Value object();

    Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }
    bool isNull() const noexcept { return kind() == Kind::null; }
    bool isNumber() const noexcept {
        return kind() == Kind::integer || kind() == Kind::unsignedInteger || kind() == Kind::real;
    }

    // Typed views; null when the value is of another kind.
    const bool* asBool() const noexcept { return std::get_if<bool>(&storage_); }
    const std::int64_t* asInteger() const noexcept { return std::get_if<std::int64_t>(&storage_); }
    const std::uint64_t* asUnsignedInteger() const noexcept { return std::get_if<std::uint64_t>(&storage_); }
    const double* asReal() const noexcept { return std::get_if<double>(&storage_); }
    const std::string* asString() const noexcept { return std::get_if<std::string>(&storage_); }
    const Array* asArray() const noexcept { return std::get_if<Array>(&storage_); }
    Array* asArray() noexcept { return std::get_if<Array>(&storage_); }
    const Object* asObject() const noexcept { return std::get_if<Object>(&storage_); }
    Object* asObject() noexcept { return std::get_if<Object>(&storage_); }

    // Any number as a real (large integers round to the nearest real); nothing for non-numbers.
    bool numberAsReal(double& out) const noexcept;

    // The member value under `key` of an object; null when absent or not an object.
    const Value* find(std::string_view key) const noexcept;
    // Sets `key` on an object, replacing an existing member of that name in place.
    // The value must be an object.
    void set(std::string key, Value value);
    // Appends to an array. The value must be an array.
    void append(Value value);

    // Structural equality. Numbers compare by mathematical value whatever their kind (1, 1.0
    // and an unsigned 1 are equal); objects compare as sets of members, ignoring order.
    friend bool operator==(const Value& a, const Value& b);

    // "a string", "a number", ...: the phrase decoding errors use for the kind found.
    std::string_view kindPhrase() const noexcept;

private:
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> storage_;
};

struct Value::Member {
    std::string key;
    Value value;
    friend bool operator==(const Member&, const Member&) = default;
};

// Defined once Member is complete, since they build and destroy objects.
inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool value) : storage_(value) {}
inline Value::Value(std::int64_t value) : storage_(value) {}
inline Value::Value(std::uint64_t value) : storage_(value) {}
inline Value::Value(double value) : storage_(value) {}
inline Value::Value(std::string value) : storage_(std::move(value)) {}
inline Value::Value(std::string_view value) : storage_(std::string(value)) {}
inline Value::Value(const char* value) : storage_(std::string(value)) {}
inline Value::Value(Array value) : storage_(std::move(value)) {}
inline Value::Value(Object value) : storage_(std::move(value)) {}
template <typename I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && std::is_signed_v<I> &&
             !std::is_same_v<I, std::int64_t>)
Value::Value(I value) : storage_(static_cast<std::int64_t>(value)) {}
template <typename I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && std::is_unsigned_v<I> &&
             !std::is_same_v<I, std::uint64_t>)
Value::Value(I value) : storage_(static_cast<std::uint64_t>(value)) {}
inline Value Value::array() { return Value(Array{}); }
inline Value Value::object() { return Value(Object{}); }

} // namespace platform::json
