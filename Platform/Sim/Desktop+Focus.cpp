/*
 * Gives an element the focus within its own process, optionally placing its text selection first,
 * all inside one model change.
 */
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/DesktopModel.hpp"

namespace platform::sim {

void Desktop::setFocusedElement(const ax::ElementRef& element, std::optional<Range> selection) {
    change(*model_, [&](Batch& batch) {
        Node* node = model_->liveNode(ElementKey::of(element));
        PLATFORM_PRECONDITION(node != nullptr, "the element is an element of a running process");
        // The process is looked up from the element, so the caller names no pid and the
        // application need not be frontmost.
        Process* process = model_->liveProcess(node->pid);
        PLATFORM_PRECONDITION(process != nullptr, "the element's process is running");
        if (selection) {
            // Within the text and never splitting a surrogate pair, as a selection write must be.
            PLATFORM_PRECONDITION(node->hasText && text::substringUTF16(node->text, selection->location,
                                                                         selection->length).has_value(),
                                  "the selection lies within the element's text");
            // Written before focusNode runs, so the new selection is already in place when focus
            // moves. Location and length count UTF-16 units, not bytes.
            node->selection = *selection;
        }
        model_->focusNode(*process, node->id, batch);
    });
}

} // namespace platform::sim
