#pragma once

#include <memory>

#include "TovikAutomationKit/AccessibilityReading/AutomationElementResolving.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowIdentityService.hpp"

namespace tovik::automation {

// The accessibility window of an application with a given window number.
class AutomationWindowRootResolving {
public:
    virtual ~AutomationWindowRootResolving() = default;
    virtual std::optional<ulmark::Element>
    window(std::uint32_t number, const std::shared_ptr<platform::workspace::RunningApplication>& of) const = 0;
};

// Asks the window identity service, with a 1 s messaging time-out.
class SystemAutomationWindowRootResolver final : public AutomationWindowRootResolving {
public:
    explicit SystemAutomationWindowRootResolver(WindowIdentityService windowIdentityService = WindowIdentityService())
        : windowIdentityService_(std::move(windowIdentityService)) {}
    std::optional<ulmark::Element>
    window(std::uint32_t number, const std::shared_ptr<platform::workspace::RunningApplication>& of) const override;

private:
    WindowIdentityService windowIdentityService_;
};

// An answer of a hit test: the element at the point, or the platform's code.
class AutomationElementHitTestResult {
public:
    struct HitElement {
        ulmark::Element element;
    };
    struct Unavailable {
        std::int32_t code = 0;
    };
    static AutomationElementHitTestResult element(ulmark::Element element) {
        return AutomationElementHitTestResult(HitElement{std::move(element)});
    }
    static AutomationElementHitTestResult unavailable(std::int32_t code) {
        return AutomationElementHitTestResult(Unavailable{code});
    }
    PLATFORM_PAYLOAD_ACCESSORS_WITHOUT_EQUALITY(AutomationElementHitTestResult, HitElement, Unavailable)
};

// The reads of the live tree the resolver makes.
class AutomationElementTreeReading {
public:
    virtual ~AutomationElementTreeReading() = default;
    virtual AXDescriptorReader::ReadResult descriptor(const ulmark::Element& element) const = 0;
    virtual std::vector<ulmark::Element> children(const ulmark::Element& element) const = 0;
    virtual std::optional<std::int32_t> processIdentifier(const ulmark::Element& element) const = 0;
    // At a screen point, in the process's windows; the application element's messaging time-out
    // is 50 ms meanwhile.
    virtual AutomationElementHitTestResult hitTest(platform::Point at, std::int32_t processIdentifier) const = 0;
    virtual std::optional<std::uint32_t> owningWindowID(const ulmark::Element& element) const = 0;
    virtual bool isScrollContainer(const ulmark::Element& element) const = 0;
    virtual std::optional<ulmark::Element> parent(const ulmark::Element& element) const = 0;
};

// The platform's tree; every message of the scroll-specific reads is bounded by 50 ms, the
// element's time-out set back to the default afterwards.
class SystemAutomationElementTreeReader final : public AutomationElementTreeReading {
public:
    AXDescriptorReader::ReadResult descriptor(const ulmark::Element& element) const override;
    std::vector<ulmark::Element> children(const ulmark::Element& element) const override;
    std::optional<std::int32_t> processIdentifier(const ulmark::Element& element) const override;
    AutomationElementHitTestResult hitTest(platform::Point at, std::int32_t processIdentifier) const override;
    std::optional<std::uint32_t> owningWindowID(const ulmark::Element& element) const override;
    bool isScrollContainer(const ulmark::Element& element) const override;
    std::optional<ulmark::Element> parent(const ulmark::Element& element) const override;
};

// Which detected elements are searched for from the application element rather than a window.
struct DetectedElementRootPolicy {
    DetectedElementRootPolicy() = delete;
    static bool requiresApplicationRoot(const DetectedElement& element);
};

// Finds the live element again: picks the application and the search roots for the snapshot's
// window context, walks at most 4000 elements depth first and keeps the first with the highest
// score against the detected element (an exact snapshot match is taken at once), or the element a
// query names by its texts (`ElementQueryChooser`, which refuses two that only begin with it).
// Only an element that shows the detected element's identity scores (`SnapshotElementIdentity`):
// whatever else the application put in its place, at its frame or a few points off, is never
// taken for it.
class AutomationElementResolver final : public AutomationElementResolving {
public:
    explicit AutomationElementResolver(
        std::shared_ptr<const AutomationWindowRootResolving> windowRootResolver =
            std::make_shared<SystemAutomationWindowRootResolver>(),
        std::shared_ptr<const AutomationElementTreeReading> treeReader =
            std::make_shared<SystemAutomationElementTreeReader>());

    std::optional<AutomationElement> resolve(const DetectedElement& detectedElement,
                                             const std::optional<WindowContext>& windowContext,
                                             std::optional<std::int32_t> targetProcessIdentifier) const override;
    std::optional<AutomationElement> resolve(const std::string& query, const std::optional<WindowContext>& windowContext,
                                             bool requireTextInput) const override;
    std::optional<AutomationElement> resolve(const std::string& query, const std::optional<WindowContext>& windowContext,
                                             std::optional<std::int32_t> targetProcessIdentifier,
                                             bool requireTextInput) const override;
    std::vector<ulmark::Element> roots(const std::optional<WindowContext>& windowContext,
                                       std::optional<std::int32_t> targetProcessIdentifier,
                                       const std::optional<DetectedElement>& detectedElement) const override;
    std::optional<AutomationElement> bestElement(const std::vector<ulmark::Element>& in,
                                                 std::optional<std::int32_t> targetProcessIdentifier,
                                                 const std::optional<DetectedElement>& exactSnapshotElement,
                                                 const Scorer& scorer) const override;
    ScrollCoordinateTarget resolveScrollTarget(platform::Point at,
                                               const UIAutomationTarget::ExactWindow& target) const override;
    // Of equal frame scores the smaller element: a window holds every element of its own.
    std::optional<std::string> occupant(const DetectedElement& detectedElement,
                                        const std::optional<WindowContext>& windowContext,
                                        std::optional<std::int32_t> targetProcessIdentifier) const override;

    static std::optional<std::int64_t> score(const AXDescriptorReader::Descriptor& descriptor,
                                             const DetectedElement& detected);
    static std::optional<std::int64_t> score(const AXDescriptorReader::Descriptor& descriptor, const std::string& query);
    static bool isExactSnapshotMatch(const AXDescriptorReader::Descriptor& descriptor, const DetectedElement& detected);
    static bool elementType(ElementType type, const std::string& matchesRole);
    // An element's texts that a query or a detected element is compared with, as the element
    // gives them (blank ones left out); `candidates` reads them trimmed and lower-cased.
    static std::vector<std::string> ownTexts(const AXDescriptorReader::Descriptor& from);
    static std::vector<std::string> candidates(const AXDescriptorReader::Descriptor& from);
    static std::int64_t frameScore(const platform::Rect& a, const platform::Rect& b);
    static bool isTextInput(const std::string& role);

    const std::shared_ptr<const AutomationWindowRootResolving>& windowRootResolver() const { return windowRootResolver_; }
    const std::shared_ptr<const AutomationElementTreeReading>& treeReader() const { return treeReader_; }

private:
    // The walk of every search: depth first from the roots, at most 4000 elements examined, each
    // readable element of the target process handed to `stopsAt` until it answers true.
    void walk(const std::vector<ulmark::Element>& in, std::optional<std::int32_t> targetProcessIdentifier,
              const std::function<bool(const ulmark::Element&, const AXDescriptorReader::Descriptor&)>& stopsAt) const;
    std::shared_ptr<platform::workspace::RunningApplication>
    application(const std::optional<WindowContext>& windowContext,
                std::optional<std::int32_t> targetProcessIdentifier) const;

    std::shared_ptr<const AutomationWindowRootResolving> windowRootResolver_;
    std::shared_ptr<const AutomationElementTreeReading> treeReader_;
};

} // namespace tovik::automation
