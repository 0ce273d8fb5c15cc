#pragma once

#include <utility>
#include <variant>

// Enumerations with payloads are value classes over std::variant: one nested struct per case
// (named after the case in upper camel case) and one static factory per case (named after
// the case itself). The accessors below give every such class the same surface:
//
//     class TypeAction {
//     public:
//         struct Text { std::string text; bool operator==(const Text&) const = default; };
//         struct Key { SpecialKey key; bool operator==(const Key&) const = default; };
//         static TypeAction text(std::string value) { return TypeAction(Text{std::move(value)}); }
//         static TypeAction key(SpecialKey value) { return TypeAction(Key{value}); }
//         PLATFORM_PAYLOAD_ACCESSORS(TypeAction, Text, Key)
//     };
//
// `is<Case>()`, `as<Case>()` (pointer or null) and `visit(overloaded)` read the case;
// equality compares case and payload.

namespace platform {

// Builds one visitor out of several lambdas.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

} // namespace platform

// The same surface without equality, for enumerations whose payloads have none (they are
// compared by their canonical coding instead).
#define PLATFORM_PAYLOAD_ACCESSORS_WITHOUT_EQUALITY(Self, ...)                                               \
public:                                                                                                      \
    using Storage = std::variant<__VA_ARGS__>;                                                               \
    template <typename Case>                                                                                 \
    bool is() const noexcept {                                                                               \
        return std::holds_alternative<Case>(storage_);                                                       \
    }                                                                                                        \
    template <typename Case>                                                                                 \
    const Case* as() const noexcept {                                                                        \
        return std::get_if<Case>(&storage_);                                                                 \
    }                                                                                                        \
    template <typename Visitor>                                                                              \
    decltype(auto) visit(Visitor&& visitor) const {                                                          \
        return std::visit(std::forward<Visitor>(visitor), storage_);                                         \
    }                                                                                                        \
    const Storage& storage() const noexcept { return storage_; }                                             \
                                                                                                             \
private:                                                                                                     \
    template <typename Case>                                                                                 \
    explicit Self(Case value) : storage_(std::move(value)) {}                                                \
    Storage storage_;                                                                                        \
                                                                                                             \
public:

#define PLATFORM_PAYLOAD_ACCESSORS(Self, ...)                                                                \
    PLATFORM_PAYLOAD_ACCESSORS_WITHOUT_EQUALITY(Self, __VA_ARGS__)                                           \
    friend bool operator==(const Self& a, const Self& b) { return a.storage_ == b.storage_; }
