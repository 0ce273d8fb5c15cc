#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXDescriptorReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElement.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowContext.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"

namespace tovik::automation {

// Why a coordinate scroll can only be delivered as pixels.
class ScrollCoordinateUnavailability {
public:
    struct HitTestUnavailable {
        std::int32_t code = 0;
        friend bool operator==(const HitTestUnavailable&, const HitTestUnavailable&) = default;
    };
    struct NoSemanticOwner {
        friend bool operator==(const NoSemanticOwner&, const NoSemanticOwner&) = default;
    };
    static ScrollCoordinateUnavailability hitTestUnavailable(std::int32_t code) {
        return ScrollCoordinateUnavailability(HitTestUnavailable{code});
    }
    static ScrollCoordinateUnavailability noSemanticOwner() { return ScrollCoordinateUnavailability(NoSemanticOwner{}); }
    PLATFORM_PAYLOAD_ACCESSORS(ScrollCoordinateUnavailability, HitTestUnavailable, NoSemanticOwner)
};

// What a point of an exact window scrolls: its nearest scroll owner, or pixels only.
class ScrollCoordinateTarget {
public:
    struct SemanticOwner {
        AutomationElement element;
        std::string role;
        platform::Rect bounds;
    };
    struct PixelOnly {
        ScrollCoordinateUnavailability reason;
    };
    static ScrollCoordinateTarget semanticOwner(AutomationElement element, std::string role, platform::Rect bounds) {
        return ScrollCoordinateTarget(SemanticOwner{std::move(element), std::move(role), bounds});
    }
    static ScrollCoordinateTarget pixelOnly(ScrollCoordinateUnavailability reason) {
        return ScrollCoordinateTarget(PixelOnly{std::move(reason)});
    }
    PLATFORM_PAYLOAD_ACCESSORS_WITHOUT_EQUALITY(ScrollCoordinateTarget, SemanticOwner, PixelOnly)
};

// How the services find the live element behind a snapshot element, a text query or a point of
// an exact window. Main domain.
class AutomationElementResolving {
public:
    using Scorer = std::function<std::optional<std::int64_t>(const AXDescriptorReader::Descriptor&)>;

    virtual ~AutomationElementResolving() = default;

    virtual std::optional<AutomationElement> resolve(const DetectedElement& detectedElement,
                                                     const std::optional<WindowContext>& windowContext,
                                                     std::optional<std::int32_t> targetProcessIdentifier) const = 0;
    virtual std::optional<AutomationElement> resolve(const std::string& query,
                                                     const std::optional<WindowContext>& windowContext,
                                                     bool requireTextInput) const = 0;
    virtual std::optional<AutomationElement> resolve(const std::string& query,
                                                     const std::optional<WindowContext>& windowContext,
                                                     std::optional<std::int32_t> targetProcessIdentifier,
                                                     bool requireTextInput) const = 0;
    virtual std::vector<ulmark::Element> roots(const std::optional<WindowContext>& windowContext,
                                               std::optional<std::int32_t> targetProcessIdentifier,
                                               const std::optional<DetectedElement>& detectedElement) const = 0;
    virtual std::optional<AutomationElement> bestElement(const std::vector<ulmark::Element>& in,
                                                         std::optional<std::int32_t> targetProcessIdentifier,
                                                         const std::optional<DetectedElement>& exactSnapshotElement,
                                                         const Scorer& scorer) const = 0;
    // What lies in a snapshot element's place in the live tree now, in words
    // (`SnapshotElementIdentity::described`), for the refusal of one no live element agrees
    // with: the element whose frame best meets the snapshot's bounds; nothing when none does.
    virtual std::optional<std::string> occupant(const DetectedElement& detectedElement,
                                                const std::optional<WindowContext>& windowContext,
                                                std::optional<std::int32_t> targetProcessIdentifier) const {
        (void)detectedElement;
        (void)windowContext;
        (void)targetProcessIdentifier;
        return std::nullopt;
    }
    // Throws for a point outside the window, a failed hit test and an ancestry that does not
    // prove the window (see the resolver).
    virtual ScrollCoordinateTarget resolveScrollTarget(platform::Point at,
                                                       const UIAutomationTarget::ExactWindow& target) const = 0;
};

} // namespace tovik::automation
