#include "TovikAutomationKit/AutomationVocabulary/AXTraversalBudget.hpp"

#include <algorithm>

#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Ulmark/AccessibilityVocabulary/NumberText.hpp"

namespace tovik::automation {

namespace {

std::int64_t resolvedField(std::optional<std::int64_t> explicitValue, std::string_view key,
                           std::int64_t default_, const std::map<std::string, std::string>& environment) {
    if (explicitValue)
        return std::max<std::int64_t>(*explicitValue, 0);
    return AXTraversalBudget::intFromEnv(key, default_, environment);
}

} // namespace

AXTraversalBudget AXTraversalBudget::resolved(std::optional<std::int64_t> maxDepth,
                                              std::optional<std::int64_t> maxElementCount,
                                              std::optional<std::int64_t> maxChildrenPerNode,
                                              const std::map<std::string, std::string>& environment) {
    return AXTraversalBudget{
        resolvedField(maxDepth, maxDepthEnvironmentKey, defaultMaxDepth, environment),
        resolvedField(maxElementCount, maxElementCountEnvironmentKey, defaultMaxElementCount, environment),
        resolvedField(maxChildrenPerNode, maxChildrenPerNodeEnvironmentKey, defaultMaxChildrenPerNode,
                      environment)};
}

std::int64_t AXTraversalBudget::intFromEnv(std::string_view key, std::int64_t default_,
                                           const std::map<std::string, std::string>& environment) {
    const auto entry = environment.find(std::string(key));
    if (entry == environment.end())
        return default_;
    const std::string trimmed = platform::text::trimmingWhitespacesAndNewlines(entry->second);
    if (trimmed.empty())
        return default_;
    const std::optional<std::int64_t> value = ulmark::parseWholeInteger(trimmed);
    if (!value || *value < 1)
        return default_;
    return *value;
}

AXTraversalBudget AXTraversalBudget::fromProcessEnvironment() {
    std::map<std::string, std::string> environment;
    for (const std::string_view key :
         {maxDepthEnvironmentKey, maxElementCountEnvironmentKey, maxChildrenPerNodeEnvironmentKey}) {
        if (std::optional<std::string> value = platform::env::get(key))
            environment.emplace(key, std::move(*value));
    }
    return resolved(std::nullopt, std::nullopt, std::nullopt, environment);
}

void AXTraversalBudget::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("maxDepth", maxDepth);
    object.encode("maxElementCount", maxElementCount);
    object.encode("maxChildrenPerNode", maxChildrenPerNode);
}

AXTraversalBudget AXTraversalBudget::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return AXTraversalBudget{object.decode<std::int64_t>("maxDepth"),
                             object.decode<std::int64_t>("maxElementCount"),
                             object.decode<std::int64_t>("maxChildrenPerNode")};
}

} // namespace tovik::automation
