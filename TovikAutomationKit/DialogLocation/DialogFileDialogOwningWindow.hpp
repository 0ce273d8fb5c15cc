#pragma once

#include <optional>
#include <utility>

#include "TovikAutomationKit/DialogLocation/DialogAXReadRunner.hpp"
#include "Ulmark/AccessibilityElementCore/Element+AncestorWalk.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

// Which window owns an element of an open or save panel, for the panel's exact window receipt.

namespace tovik::automation::file_dialog_steps {

// The walk itself, where it is called.
inline ulmark::Element fileDialogOwningWindowWalk(const ulmark::Element& element, float messagingTimeout) {
    struct Step {
        bool isWindow = false;
        std::optional<ulmark::Element> parent;
    };
    std::optional<ulmark::Element> window;
    ulmark::walkAncestors(element, [&window, messagingTimeout](const ulmark::Element& current) {
        Step step;
        try {
            step = current.withMessagingTimeout(messagingTimeout, [](const ulmark::Element& scoped) {
                if (scoped.role() == "AXWindow")
                    return Step{true, std::nullopt};
                return Step{false, scoped.parent()};
            });
        } catch (...) {
            return std::optional<ulmark::Element>();
        }
        if (step.isWindow)
            window = current;
        return std::move(step.parent);
    });
    return window.value_or(element);
}

// The element itself when it is a window, else the nearest window holding it. A sheet answers a
// window number of its own that no window listing of its application holds; the document window
// it hangs from is the one that owns it, and what the sheet holds. Each element's reads are
// bounded by `messagingTimeout`; a walk that cannot reach a window answers the element itself.
// The walk runs on the element's read lane when asked for on the main actor.
inline ulmark::Element fileDialogOwningWindow(const ulmark::Element& element, float messagingTimeout) {
    return DialogAXReadRunner::offMainActor(element.underlyingElement.pid(), [element, messagingTimeout] {
        return fileDialogOwningWindowWalk(element, messagingTimeout);
    });
}

} // namespace tovik::automation::file_dialog_steps
