/*
 * Implements copying, member access and equality for a JSON tree whose nodes each hold one variant
 * alternative. The typed accessors, which give null for another kind, steer the work: lookups and
 * edits first ask for the object or array, and number code tries the integer, unsigned and real
 * views. Equality sends two numbers to one helper whatever their kinds; other values need equal
 * kinds before arrays and objects are compared recursively.
 */
#include "Platform/Core/Json/Value.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/Core/Precondition.hpp"

namespace platform::json {

namespace {

// A copy made alternative by alternative rather than through the variant's own copy, whose
// visit the sanitizer builds report as reaching an unreachable point when the copied
// alternative finds no memory; the failure is thrown as from any copy.
template <typename Storage, std::size_t Index = 0> Storage copiedJsonStorage(const Storage& storage) {
    // Reached only when no index matched, which means a variant left valueless by an exception;
    // its copy becomes null, the first alternative.
    if constexpr (Index == std::variant_size_v<Storage>) {
        return Storage();
    } else {
        // Copying an array or object copies its child values, so each child comes back through
        // this function.
        if (storage.index() == Index) return Storage(std::in_place_index<Index>, std::get<Index>(storage));
        return copiedJsonStorage<Storage, Index + 1>(storage);
    }
}

} // namespace

Value::Value(const Value& other) : storage_(copiedJsonStorage(other.storage_)) {}
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) {
    // The full copy is made before the old tree is touched, so a throwing copy leaves this value
    // unchanged. It also allows assigning a value from inside its own tree, since the source is
    // copied before the move releases it.
    if (this != &other) *this = Value(other);
    return *this;
}
Value& Value::operator=(Value&& other) noexcept = default;
Value::~Value() = default;

// `out` is written only on success, so a caller's earlier value survives a false result.
bool Value::numberAsReal(double& out) const noexcept {
    if (const auto* value = asInteger()) {
        out = static_cast<double>(*value);
    } else if (const auto* unsignedValue = asUnsignedInteger()) {
        out = static_cast<double>(*unsignedValue);
    } else if (const auto* real = asReal()) {
        out = *real;
    } else {
        return false;
    }
    return true;
}

const Value* Value::find(std::string_view key) const noexcept {
    const Object* object = asObject();
    if (object == nullptr) return nullptr;
    // A linear scan in which the first match wins. The result points into the object's vector, so
    // adding a member later can leave it dangling.
    for (const Member& member : *object) {
        if (member.key == key) return &member.value;
    }
    return nullptr;
}

void Value::set(std::string key, Value value) {
    Object* object = asObject();
    // A null value is not turned into an object on first use; the caller must start from one.
    PLATFORM_PRECONDITION(object != nullptr, "set on a JSON value that is not an object");
    for (Member& member : *object) {
        if (member.key == key) {
            member.value = std::move(value);
            return;
        }
    }
    object->push_back(Member{std::move(key), std::move(value)});
}

void Value::append(Value value) {
    Array* array = asArray();
    PLATFORM_PRECONDITION(array != nullptr, "append on a JSON value that is not an array");
    array->push_back(std::move(value));
}

namespace {

// Exact comparison of a real with a signed or unsigned integer: equal only when the real is
// that very integer (no rounding of either side).
template <typename I>
bool realEqualsInteger(double real, I integer) {
    if (!std::isfinite(real) || std::trunc(real) != real) return false;
    constexpr double lowest = static_cast<double>(std::numeric_limits<I>::min());
    // `digits` is 63 for int64 and 64 for uint64, giving exactly 2^63 or 2^64. Converting the
    // type's maximum to double would round up to the same power, so the bound is exclusive.
    const double upperExclusive = std::ldexp(1.0, std::numeric_limits<I>::digits);
    // Must come before the cast below, which is undefined for a real outside the integer's range.
    if (real < lowest || real >= upperExclusive) return false;
    return static_cast<I>(real) == integer;
}

bool numbersEqual(const Value& a, const Value& b) {
    if (const auto* ai = a.asInteger()) {
        if (const auto* bi = b.asInteger()) return *ai == *bi;
        // Without the sign test, -1 would convert to 2^64 - 1 and equal the largest unsigned
        // value.
        if (const auto* bu = b.asUnsignedInteger()) return *ai >= 0 && static_cast<std::uint64_t>(*ai) == *bu;
        return realEqualsInteger(*b.asReal(), *ai);
    }
    if (const auto* au = a.asUnsignedInteger()) {
        if (const auto* bu = b.asUnsignedInteger()) return *au == *bu;
        // Swapping puts the signed integer first, where the branch above settles the pair, so the
        // recursion goes one level deep.
        if (b.asInteger() != nullptr) return numbersEqual(b, a);
        return realEqualsInteger(*b.asReal(), *au);
    }
    const double ar = *a.asReal();
    if (const auto* br = b.asReal()) return ar == *br;
    return numbersEqual(b, a);
}

} // namespace

bool operator==(const Value& a, const Value& b) {
    // Comes before the kind check, which would otherwise make 1 and 1.0 unequal.
    if (a.isNumber() && b.isNumber()) return numbersEqual(a, b);
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case Value::Kind::null:
        return true;
    case Value::Kind::boolean:
        return *a.asBool() == *b.asBool();
    case Value::Kind::string:
        return *a.asString() == *b.asString();
    case Value::Kind::array:
        return *a.asArray() == *b.asArray();
    case Value::Kind::object: {
        const Value::Object& left = *a.asObject();
        const Value::Object& right = *b.asObject();
        if (left.size() != right.size()) return false;
        // With distinct keys, as `set` keeps them, equal sizes make it enough to look up the left
        // members on the right.
        return std::all_of(left.begin(), left.end(), [&](const Value::Member& member) {
            const Value* other = b.find(member.key);
            return other != nullptr && *other == member.value;
        });
    }
    case Value::Kind::integer:
    case Value::Kind::unsignedInteger:
    case Value::Kind::real:
        return numbersEqual(a, b);
    }
    return false;
}

std::string_view Value::kindPhrase() const noexcept {
    // The platform decoder's own words for what it found.
    switch (kind()) {
    case Kind::null:
        return "null";
    case Kind::boolean:
        return "bool";
    case Kind::integer:
    case Kind::unsignedInteger:
    case Kind::real:
        return "a number";
    case Kind::string:
        return "a string";
    case Kind::array:
        return "an array";
    case Kind::object:
        return "a dictionary";
    }
    return "a value";
}

} // namespace platform::json
