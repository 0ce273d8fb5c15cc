#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::bridge {

// Any JSON value inside a typed record, keeping whole numbers apart from other numbers.
// Equality is its own: an int never equals a double, and strings and object keys compare by
// canonical equivalence.
class TovikBridgeJSONValue {
public:
    struct Bool {
        bool value = false;
    };
    struct Int {
        std::int64_t value = 0;
    };
    struct Double {
        double value = 0;
    };
    struct String {
        std::string value;
    };
    struct Array {
        std::vector<TovikBridgeJSONValue> value;
    };
    struct Object {
        std::map<std::string, TovikBridgeJSONValue> value;
    };
    struct Null {};

    using Storage = std::variant<Bool, Int, Double, String, Array, Object, Null>;

    static TovikBridgeJSONValue bool_(bool value) { return TovikBridgeJSONValue(Bool{value}); }
    static TovikBridgeJSONValue int_(std::int64_t value) { return TovikBridgeJSONValue(Int{value}); }
    static TovikBridgeJSONValue double_(double value) { return TovikBridgeJSONValue(Double{value}); }
    static TovikBridgeJSONValue string(std::string value) {
        return TovikBridgeJSONValue(String{std::move(value)});
    }
    static TovikBridgeJSONValue array(std::vector<TovikBridgeJSONValue> value) {
        return TovikBridgeJSONValue(Array{std::move(value)});
    }
    static TovikBridgeJSONValue object(std::map<std::string, TovikBridgeJSONValue> value) {
        return TovikBridgeJSONValue(Object{std::move(value)});
    }
    static TovikBridgeJSONValue null() { return TovikBridgeJSONValue(Null{}); }

    template <typename Case> bool is() const noexcept { return std::holds_alternative<Case>(storage_); }
    template <typename Case> const Case* as() const noexcept { return std::get_if<Case>(&storage_); }
    template <typename Visitor> decltype(auto) visit(Visitor&& visitor) const {
        return std::visit(std::forward<Visitor>(visitor), storage_);
    }
    const Storage& storage() const noexcept { return storage_; }

    friend bool operator==(const TovikBridgeJSONValue& a, const TovikBridgeJSONValue& b);

    static constexpr std::string_view typeName = "TovikBridgeJSONValue";
    void encode(platform::json::Encoder& encoder) const;
    // Recursion is bounded by the parser, which refuses documents nested deeper than 512 levels;
    // this value is only ever read from such a parsed tree.
    static TovikBridgeJSONValue decode(const platform::json::Decoder& decoder);

private:
    template <typename Case> explicit TovikBridgeJSONValue(Case value) : storage_(std::move(value)) {}
    Storage storage_;
};

} // namespace tovik::bridge
