#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "TovikAutomationKit/Menus/MenuTraversalBudget.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

// The state of one menu click's walk, owned by the click and handed to every level in turn.
struct MenuTraversalContext {
    // The components matched so far, in walk order.
    std::vector<std::string> menuPath;
    // The path as the caller gave it, for messages and error contexts.
    std::string fullPath;
    ServiceApplicationInfo appInfo;
    // The generation every press must still hit.
    ApplicationProcessIdentity processIdentity;
    DesktopActionOutcome::Delivery delivery;
    MenuTraversalBudget budget;
    // Presses submitted so far; it only grows.
    std::int64_t submittedUnitCount = 0;
    // For a walk on the application's lane: asked before every press, closed by the click once it
    // stopped waiting for the walk. None for a walk made where its caller runs.
    std::shared_ptr<ApplicationReadLane::DispatchGate> gate;
};

} // namespace tovik::automation
