#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/ValueBox.hpp"

namespace platform {

// One of the platform's dynamic values (attribute values, window-list rows, user info). A value
// is immutable and may be shared between threads; copies share the underlying object, so
// `sameObject` tells identity apart from the platform equality of `operator==`.
class Value {
public:
    enum class Kind : std::uint8_t {
        null,
        boolean,
        number,
        string,
        attributedString,
        array,
        dictionary,
        data,
        date,
        url,
        box,
        element,
        opaque,
    };

    // The platform's type identifier of a value's type.
    using TypeID = std::uint64_t;

    using Array = std::vector<Value>;
    // Keys are values of any kind, unique under platform equality; entries keep their order.
    using Dictionary = std::vector<std::pair<Value, Value>>;

    // The null value.
    Value();

    static Value null() { return Value(); }
    static Value boolean(bool value);
    static Value integer(std::int64_t value);
    static Value unsignedInteger(std::uint64_t value);
    static Value real(double value);
    static Value string(std::string text);
    // An attributed string; only its plain text is kept.
    static Value attributedString(std::string plainText);
    static Value array(Array items);
    // A dictionary; a later entry with a key equal to an earlier one replaces its value.
    static Value dictionary(Dictionary entries);
    static Value data(Bytes bytes);
    static Value date(Date instant);
    static Value url(std::string text);
    static Value box(ValueBox box);
    static Value element(ax::ElementRef element);
    // An object of a type the project does not look into, known by its type description.
    // Every call makes a new object, equal only to itself.
    static Value opaque(std::string typeDescription);

    Kind kind() const;
    TypeID typeID() const;
    // The type identifier of the values of a kind (for `opaque`, see `opaqueTypeID`).
    static TypeID typeIDOf(Kind kind);
    static TypeID opaqueTypeID(std::string_view typeDescription);
    // The platform's description of a type identifier ("CFString"); nothing for an unknown one.
    static std::optional<std::string> typeIDDescription(TypeID typeID);

    bool isNull() const { return kind() == Kind::null; }

    // Readers give nothing (or null) when the value is of another kind.
    std::optional<bool> boolValue() const;
    // A number read as a signed 64-bit integer: only when it denotes one exactly (a fraction or
    // an out-of-range value is refused).
    std::optional<std::int64_t> int64Value() const;
    std::optional<std::uint64_t> uint64Value() const;
    std::optional<double> doubleValue() const;
    // True for a number stored as a real.
    bool isRealNumber() const;
    const std::string* stringValue() const;
    const std::string* attributedStringText() const;
    const Array* arrayValue() const;
    const Dictionary* dictionaryValue() const;
    const Bytes* dataValue() const;
    std::optional<Date> dateValue() const;
    const std::string* urlValue() const;
    const ValueBox* boxValue() const;
    const ax::ElementRef* elementValue() const;
    const std::string* opaqueTypeDescription() const;

    // Dictionary lookup by platform equality of the key; null pointer when absent or not a
    // dictionary.
    const Value* find(const Value& key) const;
    const Value* find(std::string_view key) const;

    bool sameObject(const Value& other) const { return storage_ == other.storage_; }

    // The platform's equality: numbers compare by numeric value whatever their storage,
    // booleans never equal numbers, strings never equal attributed strings, containers compare
    // element-wise (dictionaries regardless of order), opaque values only equal themselves.
    friend bool operator==(const Value& a, const Value& b);
    // Consistent with equality.
    std::uint64_t hash() const;

    struct Storage;

private:
    explicit Value(std::shared_ptr<const Storage> storage) : storage_(std::move(storage)) {}
    std::shared_ptr<const Storage> storage_;
};

} // namespace platform
