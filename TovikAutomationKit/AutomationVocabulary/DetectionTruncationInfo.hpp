#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AXTraversalBudget.hpp"

namespace tovik::automation {

// Why an accessibility element inventory is incomplete: which traversal limit was reached,
// whether the deadline cut the walk short, and whether reads failed part-way.
struct DetectionTruncationInfo {
    bool maxDepthReached = false;
    bool maxElementCountReached = false;
    bool maxChildrenPerNodeReached = false;
    bool deadlineReached = false;
    bool incompleteAccessibilityRead = false;

    bool isTruncated() const {
        return maxDepthReached || maxElementCountReached || maxChildrenPerNodeReached || deadlineReached ||
               incompleteAccessibilityRead;
    }

    // Every flag or-ed; absent only when both are absent.
    static std::optional<DetectionTruncationInfo> merge(const std::optional<DetectionTruncationInfo>& a,
                                                        const std::optional<DetectionTruncationInfo>& b);

    // The advice for the client's inspection, in the words of what it can ask for (another
    // inspection, the screenshot alone). Without a budget the default limits are quoted.
    std::string remediationMessage(const std::optional<AXTraversalBudget>& budget,
                                   bool applicationScopedFallback) const;
    // The advice for callers that reach the observation through an automation tool.
    std::string automationToolRemediationMessage(const std::optional<AXTraversalBudget>& budget,
                                                 bool applicationScopedFallback) const;

    friend bool operator==(const DetectionTruncationInfo&, const DetectionTruncationInfo&) = default;

    static constexpr std::string_view typeName = "DetectionTruncationInfo";
    void encode(platform::json::Encoder& encoder) const;
    static DetectionTruncationInfo decode(const platform::json::Decoder& decoder);

private:
    enum class DetectionRemediationStyle { commandLine, automationTool };
    std::string remediationMessage(const std::optional<AXTraversalBudget>& budget,
                                   DetectionRemediationStyle style, bool applicationScopedFallback) const;
    std::vector<std::string> structuralLimitControls(DetectionRemediationStyle style) const;
};

} // namespace tovik::automation
