#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// The limits of one accessibility traversal, the one record of them for the whole system.
// Values are kept as given, negative or huge; the collectors bound them.
struct AXTraversalBudget {
    static constexpr std::int64_t defaultMaxDepth = 12;
    static constexpr std::int64_t defaultMaxElementCount = 1000;
    static constexpr std::int64_t defaultMaxChildrenPerNode = 250;
    static constexpr std::string_view maxDepthEnvironmentKey = "TOVIK_AX_MAX_DEPTH";
    static constexpr std::string_view maxElementCountEnvironmentKey = "TOVIK_AX_MAX_ELEMENTS";
    static constexpr std::string_view maxChildrenPerNodeEnvironmentKey = "TOVIK_AX_MAX_CHILDREN";

    std::int64_t maxDepth = defaultMaxDepth;
    std::int64_t maxElementCount = defaultMaxElementCount;
    std::int64_t maxChildrenPerNode = defaultMaxChildrenPerNode;

    friend bool operator==(const AXTraversalBudget&, const AXTraversalBudget&) = default;

    // Each field on its own: an explicit value raised to 0 when negative, otherwise the field's
    // environment variable read with `intFromEnv` and its default.
    static AXTraversalBudget resolved(std::optional<std::int64_t> maxDepth,
                                      std::optional<std::int64_t> maxElementCount,
                                      std::optional<std::int64_t> maxChildrenPerNode,
                                      const std::map<std::string, std::string>& environment);

    // The variable's value, trimmed, as a whole base-10 integer of 1 or more; the default
    // when it is missing, malformed, out of range or below 1.
    static std::int64_t intFromEnv(std::string_view key, std::int64_t default_,
                                   const std::map<std::string, std::string>& environment);

    // The budget of the three variables of the process environment as they are now.
    static AXTraversalBudget fromProcessEnvironment();

    // The budget a traversal runs under: a given one with negative numbers raised to 0, else
    // the process environment's (+Traversal.cpp).
    static AXTraversalBudget normalizedForTraversal(const std::optional<AXTraversalBudget>& budget);

    static constexpr std::string_view typeName = "AXTraversalBudget";
    void encode(platform::json::Encoder& encoder) const;
    static AXTraversalBudget decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
