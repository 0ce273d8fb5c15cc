#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationScope.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SnapshotTargetReceipt.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureCoordinateContext.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputExecutionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputStrategy.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputVerb.hpp"

namespace tovik::automation {

// One input operation on the desktop before it runs: what it is, what it aims at, the target it
// was planned against, whether it must stay in the background, the lanes it needs and the routes
// that can deliver it. Every builder goes through the one constructor, so delivery intent and
// lane scope are derived the same way for all. The operations it holds run in the main domain.
class DesktopOperationPlan {
public:
    class Selector {
    public:
        struct ElementID {
            std::string value;
            friend bool operator==(const ElementID&, const ElementID&) = default;
        };
        struct ElementReference {
            std::string value;
            friend bool operator==(const ElementReference&, const ElementReference&) = default;
        };
        struct Query {
            std::string value;
            friend bool operator==(const Query&, const Query&) = default;
        };
        struct Coordinates {
            platform::Point value;
            friend bool operator==(const Coordinates&, const Coordinates&) = default;
        };
        struct Focused {
            friend bool operator==(const Focused&, const Focused&) = default;
        };
        static Selector elementID(std::string value) { return Selector(ElementID{std::move(value)}); }
        static Selector elementReference(std::string value) { return Selector(ElementReference{std::move(value)}); }
        static Selector query(std::string value) { return Selector(Query{std::move(value)}); }
        static Selector coordinates(platform::Point value) { return Selector(Coordinates{value}); }
        static Selector focused() { return Selector(Focused{}); }
        PLATFORM_PAYLOAD_ACCESSORS(Selector, ElementID, ElementReference, Query, Coordinates, Focused)
    };

    // The target as captured when the operation was planned.
    struct CaptureReceipt {
        std::optional<std::string> snapshotID;
        std::optional<std::string> bundleIdentifier;
        UIAutomationTarget target;
        std::optional<CaptureCoordinateContext> coordinateContext;

        CaptureReceipt(std::optional<std::string> snapshotID_, std::optional<std::string> bundleIdentifier_,
                       UIAutomationTarget target_, std::optional<CaptureCoordinateContext> coordinateContext_)
            : snapshotID(std::move(snapshotID_)), bundleIdentifier(std::move(bundleIdentifier_)),
              target(std::move(target_)), coordinateContext(std::move(coordinateContext_)) {}
        // Throws DesktopTargetIdentityError when the receipt's evidence is missing or invalidated.
        explicit CaptureReceipt(const SnapshotTargetReceipt& snapshotReceipt);

        friend bool operator==(const CaptureReceipt&, const CaptureReceipt&) = default;
    };

    enum class DeliveryIntent : std::uint8_t { background, foreground };

    struct Routing {
        UIInputStrategy strategy = UIInputStrategy::actionFirst;
        std::optional<std::string> bundleIdentifier;
        friend bool operator==(const Routing&, const Routing&) = default;
    };

    using Step = std::function<void()>;

    struct ActionRoute {
        Step preflight;
        std::function<UIInputExecutionResult::Action()> execute;
        explicit ActionRoute(std::function<UIInputExecutionResult::Action()> execute_, Step preflight_ = [] {})
            : preflight(std::move(preflight_)), execute(std::move(execute_)) {}
    };

    struct SynthesisRoute {
        Step preflight;
        std::function<DesktopActionOutcome()> execute;
        explicit SynthesisRoute(std::function<DesktopActionOutcome()> execute_, Step preflight_ = [] {})
            : preflight(std::move(preflight_)), execute(std::move(execute_)) {}
    };

    using ResultStep = std::function<void(const UIInputExecutionResult&)>;

    // Throws TovikError::invalidInput for an empty element target or query, and for coordinates
    // aimed at a process without an exact capture-time window. Without `routing` the plan routes
    // by `strategy` and the receipt's bundle identifier.
    DesktopOperationPlan(UIInputVerb verb, Selector selector, CaptureReceipt captureReceipt, UIInputStrategy strategy,
                         Step prepare, std::optional<std::function<Routing()>> routing,
                         std::optional<ActionRoute> action, SynthesisRoute synthesis,
                         ResultStep postvalidate = [](const UIInputExecutionResult&) {},
                         ResultStep success = [](const UIInputExecutionResult&) {}, Step finalize = [] {});

    // Element targets and queries trimmed of white space and line breaks; throws
    // TovikError::invalidInput when nothing is left.
    static Selector normalized(const Selector& selector);

    // The identity the target stands for; nothing for the foreground and an unpinned process.
    // Throws DesktopTargetIdentityError for a generation with a process id below 1.
    std::optional<DesktopTargetIdentity> targetIdentity() const;

    UIInputVerb verb;
    Selector selector;
    CaptureReceipt captureReceipt;
    DeliveryIntent deliveryIntent;
    DesktopOperationScope laneScope;
    Step prepare;
    std::function<Routing()> routing;
    std::optional<ActionRoute> action;
    SynthesisRoute synthesis;
    ResultStep postvalidate;
    ResultStep success;
    Step finalize;
};

} // namespace tovik::automation
