#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+MutationPlanners.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanningError.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/TargetTesting.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

// Readable failures: the planning error's own message.
inline void PrintTo(const DesktopTargetPlanningError& error, std::ostream* stream) {
    *stream << error.message();
}

namespace testing {

// A running application with a process generation, found by name, bundle identifier or pid.
inline ServiceApplicationInfo runningApplication(std::int32_t pid, std::uint64_t start, std::string name,
                                                 std::optional<std::string> bundleIdentifier = std::nullopt) {
    ServiceApplicationInfo application;
    application.processIdentifier = pid;
    application.processStartIdentity = start;
    application.name = std::move(name);
    application.bundleIdentifier = std::move(bundleIdentifier);
    application.activationPolicy = ServiceApplicationActivationPolicy::regular;
    application.isHiddenKnown = true;
    return application;
}

// A listed window whose receipt pins it to its owner generation and its listed bounds; on
// screen, opaque and large enough to take keys.
inline ServiceWindowInfo pinnedWindow(std::int64_t windowID, std::string title,
                                      ApplicationProcessIdentity owner,
                                      platform::Rect bounds = platform::Rect(100, 100, 640, 480)) {
    ServiceWindowInfo window = listedWindow(windowID, std::move(title), bounds);
    window.mutationIdentity =
        WindowMutationIdentity{windowID, owner.processIdentifier, owner.processStartIdentity, bounds, false};
    return window;
}

// The planning error `body` throws; a test failure when it returns or throws something else.
template <typename Body> std::optional<DesktopTargetPlanningError> planningError(Body&& body) {
    return thrown<DesktopTargetPlanningError>(std::forward<Body>(body));
}

// What `body` ends with, as one comparable text: "plan" when it returns, "cancellation",
// "failure: " with a desktop-action failure's message, "planning: " with a planning error's
// message, "other: " with any other error's description.
template <typename Body> std::string ending(Body&& body) {
    try {
        std::forward<Body>(body)();
    } catch (const platform::CancellationError&) {
        return "cancellation";
    } catch (const DesktopActionFailure& failure) {
        return "failure: " + failure.message();
    } catch (const DesktopTargetPlanningError& error) {
        return "planning: " + error.message();
    } catch (const platform::Error& error) {
        return "other: " + error.localizedDescription();
    }
    return "plan";
}

// One provider failure of a translation table and the text its planner ends with.
struct ProviderFailureRow {
    std::string name;
    std::function<void()> failure;
    std::string ending;
};

// The failures every translation table treats alike: a cancellation, a desktop-action failure
// and a planning error.
inline const DesktopActionFailure& providerFailure() {
    static const DesktopActionFailure failure = DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        "The window server stopped answering.", std::nullopt, std::nullopt, std::nullopt);
    return failure;
}
inline std::vector<ProviderFailureRow> sharedProviderFailureRows() {
    return {
        {"cancellation", [] { throw platform::CancellationError(); }, "cancellation"},
        {"desktop-action failure", [] { throw providerFailure(); },
         "failure: The window server stopped answering."},
        {"planning error", [] { throw DesktopTargetPlanningError::conflictingWindowEntries(3); },
         "planning: Window inventory contained contradictory receipts for window 3."},
    };
}

// Application providers answering from a list the way the application service does: a complete
// inventory unless told otherwise, and a direct read that finds the one application an identifier
// names and carries the proof of that match. Every read is recorded, and `onRead` runs first
// (it may change the desktop or throw).
struct ScriptedApplications {
    std::vector<ServiceApplicationInfo> running;
    std::optional<ServiceApplicationInfo> frontmost;
    DesktopTargetPlanning::InventoryCompleteness completeness =
        DesktopTargetPlanning::InventoryCompleteness::complete;
    std::vector<std::string> warnings;
    // Whether a direct read carries the proof of its match, as the service's does.
    bool findCarriesProof = true;
    // The proofs a direct read carries in place of its own.
    std::optional<std::vector<SelectorResolutionProof>> proofsOverride;
    std::function<void(const std::string& read)> onRead;
    std::vector<std::string> calls;

    void record(const std::string& read) {
        calls.push_back(read);
        if (onRead)
            onRead(read);
    }
    DesktopTargetPlanning::Inventory<ServiceApplicationInfo> inventory() {
        record("inventory");
        return DesktopTargetPlanning::Inventory<ServiceApplicationInfo>{running, completeness, warnings};
    }
    ServiceApplicationInfo find(const std::string& identifier) {
        record("find " + identifier);
        std::vector<ApplicationIdentifierMatcher::Candidate> candidates;
        for (const ServiceApplicationInfo& application : running)
            candidates.push_back(ApplicationIdentifierMatcher::Candidate::from(application));
        const auto resolution = ApplicationIdentifierMatcher::resolution(identifier, candidates);
        if (!resolution)
            throw TovikError::appNotFound(identifier);
        if (resolution->hasWinningTie())
            throw TovikError::ambiguousAppIdentifier(identifier, resolution->ambiguitySuggestions);
        ServiceApplicationInfo found = running[static_cast<std::size_t>(resolution->index)];
        if (findCarriesProof)
            found.selectorResolutionProofs = std::vector{resolution->proof(
                ApplicationProcessIdentity{found.processIdentifier, found.processStartIdentity.value_or(0)},
                std::nullopt)};
        if (proofsOverride)
            found.selectorResolutionProofs = proofsOverride;
        return found;
    }
    ServiceApplicationInfo front() {
        record("frontmost");
        if (!frontmost)
            throw TovikError::appNotFound("frontmost");
        return *frontmost;
    }

    // A planner over these answers; this object must outlive it.
    DesktopTargetPlanning::ApplicationMutationPlanner planner(bool direct = true, bool withFrontmost = true) {
        using Planner = DesktopTargetPlanning::ApplicationMutationPlanner;
        std::optional<Planner::FrontmostProvider> frontmostProvider;
        if (withFrontmost)
            frontmostProvider = [this] { return front(); };
        std::optional<Planner::ExactIdentifierProvider> exactProvider;
        if (direct)
            exactProvider = [this](const std::string& identifier) { return find(identifier); };
        return Planner([this] { return inventory(); }, frontmostProvider, exactProvider);
    }
};

// A window provider answering from the windows on a desktop, each with its owner's pid: by id
// the entries of that window, for "PID:<n>" the windows of process n. Reads are recorded by the
// target's description, and `onRead` runs first (it may change the desktop or throw).
struct ScriptedWindows {
    std::vector<std::pair<std::int32_t, ServiceWindowInfo>> windows;
    DesktopTargetPlanning::InventoryCompleteness completeness =
        DesktopTargetPlanning::InventoryCompleteness::complete;
    std::vector<std::string> warnings;
    std::function<void(const WindowTarget& target)> onRead;
    std::vector<std::string> calls;

    void add(std::int32_t owner, ServiceWindowInfo window) { windows.emplace_back(owner, std::move(window)); }
    ServiceWindowInfo* find(std::int64_t windowID) {
        for (auto& [owner, window] : windows) {
            if (window.windowID == windowID)
                return &window;
        }
        return nullptr;
    }

    DesktopTargetPlanning::Inventory<ServiceWindowInfo> read(const WindowTarget& target) {
        calls.push_back(DesktopTargetPlanning::WindowMutationPlanner::targetDescription(target));
        if (onRead)
            onRead(target);
        std::vector<ServiceWindowInfo> items;
        for (const auto& [owner, window] : windows) {
            if (const auto* byID = target.as<WindowTarget::WindowId>();
                byID && window.windowID == byID->windowId)
                items.push_back(window);
            if (const auto* application = target.as<WindowTarget::Application>();
                application && application->identifier == "PID:" + std::to_string(owner))
                items.push_back(window);
        }
        return DesktopTargetPlanning::Inventory<ServiceWindowInfo>{items, completeness, warnings};
    }
    DesktopTargetPlanning::WindowMutationPlanner::WindowInventoryProvider provider() {
        return [this](const WindowTarget& target) { return read(target); };
    }
};

} // namespace testing
} // namespace tovik::automation
