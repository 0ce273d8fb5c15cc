#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AccessibilityReadingAndActionInput/AutomationElementRepresenting.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationPlan.hpp"
#include "TovikAutomationKit/UIAutomationContract/ClickTarget.hpp"

// What the aspects of the click service share and nobody else needs.
namespace tovik::automation::click_service_detail {

inline constexpr const char* kClickGenerationChanged =
    "Background click target process exited or changed process generation before final dispatch";
inline constexpr const char* kClickExactWindowChanged =
    "Exact-window click identity changed before final dispatch";
inline constexpr const char* kClickObserveHint = "Observe the target before retrying this click.";
inline constexpr const char* kClickOCRRefusal =
    "OCR text is semantic evidence, not an actionable element. Use explicit coordinates with the exact "
    "snapshot/reference receipt when a pixel action is intentional.";
inline constexpr const char* kClickMenuPinnedToWindow =
    "Application menu actions cannot be pinned to a document window";
inline constexpr const char* kClickWindowOutOfRange =
    "Target window identifier is outside the valid UInt32 range";

// "AXValue" read as an integer; nothing when it cannot be read as one.
inline std::optional<std::int64_t> clickIntegerValue(const AutomationElementRepresenting& element) {
    const auto value = element.value();
    return value ? value->int64Value() : std::nullopt;
}

// Trimmed of white space and line breaks; blank counts as none.
inline std::optional<std::string> clickTrimmedSnapshotId(const std::optional<std::string>& snapshotId) {
    if (!snapshotId)
        return std::nullopt;
    auto trimmed = platform::text::trimmingWhitespacesAndNewlines(*snapshotId);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

// The plan's selector for a click target (normalised by the plan).
inline DesktopOperationPlan::Selector clickPlanSelector(const ClickTarget& target) {
    return target.visit(platform::Overloaded{
        [](const ClickTarget::ElementId& id) { return DesktopOperationPlan::Selector::elementID(id.value); },
        [](const ClickTarget::Coordinates& point) {
            return DesktopOperationPlan::Selector::coordinates(point.point);
        },
        [](const ClickTarget::Query& query) { return DesktopOperationPlan::Selector::query(query.value); },
    });
}

} // namespace tovik::automation::click_service_detail
