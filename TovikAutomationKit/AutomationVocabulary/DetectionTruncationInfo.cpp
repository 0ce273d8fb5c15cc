/*
 * Combines truncation records, turns one into a single warning with advice, and reads and writes
 * it as JSON. Both public message methods lead to one private builder and differ only in the style
 * they pass. The builder first lists what was reached, then picks the advice by precedence: an
 * incomplete read, then the deadline, then the structural limits. It works only from the flags,
 * the given budget and the style, and keeps no state between calls.
 */
#include "TovikAutomationKit/AutomationVocabulary/DetectionTruncationInfo.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Describe.hpp"

namespace tovik::automation {

namespace {

// Puts the separator only between parts: {"depth 8", "time deadline"} gives "depth 8, time
// deadline", and an empty list gives an empty string. It tells the first part by the result still
// being empty, so the parts themselves must not be empty.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string result;
    for (const std::string& part : parts) {
        if (!result.empty())
            result += separator;
        result += part;
    }
    return result;
}

} // namespace

std::optional<DetectionTruncationInfo>
DetectionTruncationInfo::merge(const std::optional<DetectionTruncationInfo>& a,
                               const std::optional<DetectionTruncationInfo>& b) {
    // Also covers the case where both are absent, since b is then returned as the absent value.
    if (!a)
        return b;
    if (!b)
        return a;
    // Both records are present from here on. The values go by position and are all bool, so two
    // swapped lines would still compile; keep the order of the struct's fields.
    return DetectionTruncationInfo{a->maxDepthReached || b->maxDepthReached,
                                   a->maxElementCountReached || b->maxElementCountReached,
                                   a->maxChildrenPerNodeReached || b->maxChildrenPerNodeReached,
                                   a->deadlineReached || b->deadlineReached,
                                   a->incompleteAccessibilityRead || b->incompleteAccessibilityRead};
}

std::string DetectionTruncationInfo::remediationMessage(const std::optional<AXTraversalBudget>& budget,
                                                        bool applicationScopedFallback) const {
    return remediationMessage(budget, DetectionRemediationStyle::commandLine, applicationScopedFallback);
}

std::string
DetectionTruncationInfo::automationToolRemediationMessage(const std::optional<AXTraversalBudget>& budget,
                                                          bool applicationScopedFallback) const {
    return remediationMessage(budget, DetectionRemediationStyle::automationTool, applicationScopedFallback);
}

std::vector<std::string>
DetectionTruncationInfo::structuralLimitControls(DetectionRemediationStyle style) const {
    // The client's inspection reads with limits of its own that no request raises: its advice
    // names the limit reached, never an option or setting the client does not have.
    const bool commandLine = style == DetectionRemediationStyle::commandLine;
    // Holds structural limits only. The deadline and an incomplete read add nothing here, so the
    // list can be empty although the record is truncated, and callers have to handle that.
    std::vector<std::string> controls;
    if (maxDepthReached)
        controls.emplace_back(commandLine ? "the depth limit" : "max_depth");
    if (maxElementCountReached)
        controls.emplace_back(commandLine ? "the element limit" : "max_elements");
    if (maxChildrenPerNodeReached)
        controls.emplace_back(commandLine ? "the children-per-element limit" : "max_children");
    return controls;
}

std::string DetectionTruncationInfo::remediationMessage(const std::optional<AXTraversalBudget>& budget,
                                                        DetectionRemediationStyle style,
                                                        bool applicationScopedFallback) const {
    // The defaults, never the environment: the advice names the limits the walk ran with.
    const AXTraversalBudget limits = budget.value_or(AXTraversalBudget{});
    // Unlike the controls, this list covers all five flags and quotes the limit's number. The
    // order of these checks is the order in the message, which the tests compare word for word.
    std::vector<std::string> reasons;
    if (maxDepthReached)
        reasons.push_back("depth " + platform::text::describe(limits.maxDepth));
    if (maxElementCountReached)
        reasons.push_back("element count " + platform::text::describe(limits.maxElementCount));
    if (maxChildrenPerNodeReached)
        reasons.push_back("children per node " + platform::text::describe(limits.maxChildrenPerNode));
    if (deadlineReached)
        reasons.emplace_back("time deadline");
    if (incompleteAccessibilityRead)
        reasons.emplace_back("incomplete accessibility read");
    // With no flag set the sentence would end after "at", so a general phrase fills the gap.
    const std::string reason =
        reasons.empty() ? std::string("the AX traversal budget") : joined(reasons, ", ");

    // Tested first and returns, so an incomplete read decides the advice even when other flags are
    // set. Those still show up in the reason: depth and an incomplete read together give
    // "incomplete at depth 12, incomplete accessibility read" with the default limits.
    if (incompleteAccessibilityRead) {
        std::string message = "Warning: AX tree incomplete at " + reason;
        switch (style) {
        case DetectionRemediationStyle::commandLine:
            // The fallback flag matters only inside this incomplete-read branch. When the
            // application's tree has already been read, advising another such read would send the
            // caller round in a circle, so the text points to the screenshot instead.
            if (applicationScopedFallback) {
                message += ". The exact-window fallback already read the owning application's tree; do not "
                           "repeat it. Partial application-tree evidence gives no reusable snapshot and no "
                           "authority to act; use the screenshot (inspect in pixels mode) instead.";
            } else {
                message += ". Inspect the window again once for a fresh observation. A transient sheet without "
                           "an accessibility window of its own cannot be inspected by itself. For a failure "
                           "that persists use the screenshot (inspect in pixels mode); an application slow to "
                           "answer may answer a later inspection.";
            }
            break;
        case DetectionRemediationStyle::automationTool:
            // The same choice for tool callers, in terms of the arguments they pass. Without the
            // fallback they are told to retry the exact window once, and may read the owning
            // application only for dialog elements.
            if (applicationScopedFallback) {
                message += ". The exact-window fallback already ";
                message += "inspected the owning app_target without window_id. Do not repeat that fallback. "
                           "Partial ";
                message +=
                    "app-tree evidence does not provide a reusable snapshot or mutation authority; use ";
                message += "screenshot/OCR evidence instead.";
            } else {
                message += ". Retry once with the same exact app_target and ";
                message +=
                    "window_id. If the exact target is a transient sheet without an independent AX-window ";
                message += "identity, inspect the owning app_target without window_id for read-only dialog "
                           "elements. ";
                message +=
                    "Partial app-tree evidence does not provide a reusable snapshot or mutation authority. ";
                message += "Use screenshot/OCR evidence for other persistent failures.";
            }
            break;
        }
        return message;
    }

    const std::vector<std::string> controls = structuralLimitControls(style);
    std::string message = "Warning: AX tree truncated at " + reason;
    // The deadline outranks the structural limits. Its sentence ends with a full stop in both
    // styles, which the text appended below relies on when it starts with a space.
    if (deadlineReached) {
        message += ". ";
        switch (style) {
        case DetectionRemediationStyle::commandLine:
            message += "Inspect the window again: an application slow to answer may answer within the limit then.";
            break;
        case DetectionRemediationStyle::automationTool:
            message +=
                "Retry with an exact app_target and window_id; this tool does not expose a timeout argument.";
            break;
        }
        // Limits reached along with the deadline become a second sentence instead of being lost.
        // For element count plus deadline, a tool caller reads "The result also reached
        // max_elements; use larger AX traversal limits only for those reported caps."
        if (!controls.empty()) {
            message += " The result also reached " + joined(controls, ", ") + "; ";
            message += style == DetectionRemediationStyle::commandLine
                           ? std::string("the elements it lists are all an inspection reads there.")
                           : std::string("use larger AX traversal limits only for those reported caps.");
        }
        return message;
    }
    // Only structural limits, or no flag at all, lead here. The client is told to work with what
    // was listed, the tool caller to raise arguments.
    switch (style) {
    case DetectionRemediationStyle::commandLine:
        message += ". An inspection reads no more than that: act on the elements it lists, or use the "
                   "screenshot (inspect in pixels mode) for the rest.";
        break;
    case DetectionRemediationStyle::automationTool:
        message += ". Retry with larger ";
        // With no flag set there is no single argument to name, so all three are offered.
        // Otherwise only those reached appear, such as "max_depth, max_children".
        message += controls.empty() ? std::string("max_depth, max_elements, or max_children")
                                    : joined(controls, ", ");
        message += " tool arguments.";
        break;
    }
    return message;
}

void DetectionTruncationInfo::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("maxDepthReached", maxDepthReached);
    object.encode("maxElementCountReached", maxElementCountReached);
    object.encode("maxChildrenPerNodeReached", maxChildrenPerNodeReached);
    object.encode("deadlineReached", deadlineReached);
    // Written only when true, so a record without an incomplete read has four keys. Decoding takes
    // the missing key as false, which keeps the round trip exact.
    if (incompleteAccessibilityRead)
        object.encode("incompleteAccessibilityRead", true);
}

DetectionTruncationInfo DetectionTruncationInfo::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // The three structural flags are required; the last two may be missing or null and then read
    // as false, though a value of another type is still refused. A braced list is evaluated from
    // left to right, so the first missing required key is the one reported.
    return DetectionTruncationInfo{
        object.decode<bool>("maxDepthReached"), object.decode<bool>("maxElementCountReached"),
        object.decode<bool>("maxChildrenPerNodeReached"),
        object.decodeIfPresent<bool>("deadlineReached").value_or(false),
        object.decodeIfPresent<bool>("incompleteAccessibilityRead").value_or(false)};
}

} // namespace tovik::automation
