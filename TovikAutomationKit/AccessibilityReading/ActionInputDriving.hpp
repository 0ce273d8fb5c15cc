#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AutomationElementRepresenting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIElementValue.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputExecutionResult.hpp"
#include "TovikFoundation/SharedVocabulary/ScrollDirection.hpp"

namespace tovik::automation {

// Where a scroll looks for the scroll bar it moves: the owner's whole subtree, or only the
// selected owner itself and the bars it owns.
enum class ScrollBarSearchScope : std::uint8_t { descendants, selectedOwner };

// The accessibility route of element input, as the input services hold it. Every operation reads
// and presses the element's application, which may keep it waiting, so it runs where its caller
// put it: on that application's read lane (the facade's element actions), or in the main domain;
// the waiting ones suspend. `beforeMutation` runs where the operation runs, immediately before the
// native call, with nothing awaited in between; its throw aborts the operation before anything is
// dispatched.
class ActionInputDriving {
public:
    using Action = UIInputExecutionResult::Action;
    using BeforeMutation = std::function<void()>;

    struct TextSelectionOutcome {
        Action action;
        TextSelectionResult selection;
        friend bool operator==(const TextSelectionOutcome&, const TextSelectionOutcome&) = default;
    };

    virtual ~ActionInputDriving() = default;

    virtual Action performPressAction(const AutomationElementRepresenting& on,
                                      const BeforeMutation& beforeMutation) const = 0;
    virtual Action focusForClick(const AutomationElementRepresenting& element,
                                 const BeforeMutation& beforeMutation) const = 0;
    virtual Action performShowMenuAction(const AutomationElementRepresenting& on) const = 0;
    virtual Action tryRightClick(const AutomationElementRepresenting& element) const = 0;
    // Returns without suspending.
    virtual Action performAction(const std::string& action, const AutomationElementRepresenting& on,
                                 const BeforeMutation& beforeMutation = {}) const = 0;
    // Returns after each unit's yield (a cancellation point).
    virtual Action performScrollActions(const AutomationElementRepresenting& element, ScrollDirection direction,
                                        std::int64_t pages, ScrollBarSearchScope scrollBarScope) const = 0;
    // Returns without suspending.
    virtual Action tryHotkey(const platform::workspace::RunningApplication& application,
                             const std::vector<std::string>& keys) const = 0;
    virtual Action setValue(const UIElementValue& value, const AutomationElementRepresenting& on,
                            const BeforeMutation& beforeMutation) const = 0;
    virtual TextSelectionOutcome selectText(const AutomationElementRepresenting& element,
                                            const TextSelectionRequest& request,
                                            const BeforeMutation& beforeMutation) const = 0;
};

} // namespace tovik::automation
