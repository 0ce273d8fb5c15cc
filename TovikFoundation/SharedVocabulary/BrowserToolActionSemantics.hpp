#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tovik {

// Whether a browser tool call only reads the page or changes it. Tool names are compared
// exactly (case-sensitive, untrimmed); an unknown name has no class at all.
class BrowserToolActionSemantics {
public:
    enum Value { readOnly, mutating };

    constexpr BrowserToolActionSemantics(Value value) : value_(value) {} // NOLINT: reads as the enumeration
    constexpr Value value() const { return value_; }

    using Names = std::set<std::string, std::less<>>;
    static const Names& readOnlyToolNames();
    static const Names& mutatingToolNames();
    // Tools whose effect depends on one boolean argument ("select_page", "performance_start_trace").
    static const Names& argumentDependentToolNames();
    static const Names& allToolNames();

    // `booleanArgument` gives the value of a named boolean argument of the call, or nothing
    // when the call has none; it is consulted at most once, and only for the
    // argument-dependent tools. When unsure, the answer leans to mutating: a trace started
    // without saying whether it reloads is taken to reload.
    static std::optional<BrowserToolActionSemantics>
    classify(std::string_view toolName,
             const std::function<std::optional<bool>(const std::string&)>& booleanArgument);

    friend constexpr bool operator==(BrowserToolActionSemantics, BrowserToolActionSemantics) = default;

private:
    Value value_;
};

} // namespace tovik
