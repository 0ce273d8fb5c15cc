/*
 * Turns detected elements and a window context into a focus receipt, and checks a later receipt
 * against a recorded one. uniqueReceipt finds the element that claims focus and hands it to
 * receipt, which tests its preconditions in a fixed order and throws at the first failure.
 * attachingObservedFocus catches those errors and returns a context without focus instead, so a
 * receipt already in the context does not outlive a failed observation. validate stands apart from
 * that path and throws at the first mismatch.
 */
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptResolver.hpp"

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"

namespace tovik::automation::FocusedElementReceiptResolver {

using Error = FocusedElementReceiptError;

namespace {

// The accessibility role an element of this type stands for, when detection recorded none.
std::string defaultRole(ElementType type) {
    // Without a default label a compiler can warn when a new element type is not handled; the
    // return after the switch covers values outside the enumerators.
    switch (type) {
    case ElementType::button:
        return "AXButton";
    case ElementType::textField:
        return "AXTextField";
    case ElementType::link:
        return "AXLink";
    case ElementType::image:
        return "AXImage";
    case ElementType::group:
        return "AXGroup";
    case ElementType::slider:
        return "AXSlider";
    case ElementType::checkbox:
        return "AXCheckBox";
    case ElementType::menu:
        return "AXMenu";
    case ElementType::other:
        return "AXUnknown";
    case ElementType::staticText:
        return "AXStaticText";
    case ElementType::radioButton:
        return "AXRadioButton";
    case ElementType::menuItem:
        return "AXMenuItem";
    case ElementType::window:
        return "AXWindow";
    case ElementType::dialog:
        return "AXDialog";
    }
    return "AXUnknown";
}

// Keeps a missing key apart from an empty value, a difference that the role fallback and the title
// check depend on.
std::optional<std::string> attribute(const DetectedElement& element, const std::string& key) {
    const auto found = element.attributes.find(key);
    if (found == element.attributes.end())
        return std::nullopt;
    return found->second;
}

// Flagged focused with the exact word "true", and not an element of the application's menu bar.
bool claimsFocus(const DetectedElement& element) {
    // An empty optional differs from any text, so a missing flag is turned down here just as
    // "TRUE" is.
    if (attribute(element, "isFocused") != "true")
        return false;
    // The source is compared without regard to case, unlike the flag. An element with no recorded
    // source stays eligible.
    const std::optional<std::string> source = attribute(element, "source");
    return !(source && platform::text::caseInsensitiveEquals(*source, "applicationMenuBar"));
}

} // namespace

FocusedElementIdentity receipt(const DetectedElement& element, const WindowContext& context) {
    // The order of the checks decides which error is reported when several would fail. An id below
    // 1 counts as missing, so 0 is refused like an absent one.
    if (!context.applicationProcessId || *context.applicationProcessId < 1)
        throw Error::missingProcessIdentifier();
    if (!context.windowID || *context.windowID < 1)
        throw Error::missingWindowIdentifier();
    if (!context.windowBounds || context.windowBounds->isEmpty())
        throw Error::missingWindowBounds();
    if (element.bounds.isEmpty())
        throw Error::missingElementFrame();
    // Only the centre has to lie inside, so an element that sticks out over a window edge can
    // still qualify. In bounds of (0, 0, 400, 300) a frame of (350, 10, 80, 20) has its centre at
    // (390, 20) and passes although it reaches x 430.
    if (!context.windowBounds->contains(platform::Point{element.bounds.midX(), element.bounds.midY()}))
        throw Error::elementOutsideWindow();
    // A recorded role is taken as it stands, even an empty one; the default for the type is used
    // only when the key is absent.
    return FocusedElementIdentity{*context.applicationProcessId,
                                  *context.windowID,
                                  attribute(element, "role").value_or(defaultRole(element.type)),
                                  attribute(element, "title"),
                                  attribute(element, "identifier"),
                                  element.bounds};
}

FocusedElementIdentity uniqueReceipt(const std::vector<DetectedElement>& elements,
                                     const WindowContext& context) {
    const DetectedElement* focused = nullptr;
    for (const DetectedElement& element : elements) {
        if (!claimsFocus(element))
            continue;
        // A second claim ends the search before the context or a frame is looked at, so this error
        // comes ahead of those that receipt would throw.
        if (focused != nullptr)
            throw Error::multipleFocusedElements();
        focused = &element;
    }
    if (focused == nullptr)
        throw Error::noFocusedElement();
    return receipt(*focused, context);
}

std::optional<WindowContext> attachingObservedFocus(const std::optional<WindowContext>& context,
                                                    const std::vector<DetectedElement>& elements) {
    // Without a corroborated id a tie cannot be broken and leaves the context without focus.
    return attachingObservedFocus(context, elements, std::nullopt);
}

std::optional<WindowContext> attachingObservedFocus(const std::optional<WindowContext>& context,
                                                    const std::vector<DetectedElement>& elements,
                                                    const std::optional<std::string>& corroboratedElementID) {
    if (!context)
        return std::nullopt;
    std::vector<DetectedElement> candidates;
    try {
        return context->replacingFocusedElement(uniqueReceipt(elements, *context));
    } catch (const Error& error) {
        // Only a tie is open to corroboration. After any other receipt error the focus is cleared
        // even when an id was supplied.
        if (!error.is<Error::MultipleFocusedElements>() || !corroboratedElementID)
            return context->replacingFocusedElement(std::nullopt);
        for (const DetectedElement& element : elements) {
            if (element.id == *corroboratedElementID)
                candidates.push_back(element);
        }
    }
    // Ids are matched over all elements, so no match and a duplicated id both end here: two
    // elements named "a" make two candidates, and neither is picked.
    if (candidates.size() != 1)
        return context->replacingFocusedElement(std::nullopt);
    try {
        // The named element must itself claim focus; the live read only breaks the tie.
        return context->replacingFocusedElement(uniqueReceipt(candidates, *context));
    } catch (const Error&) {
        // Reached when the named element does not claim focus, or when its frame or the context
        // fails a check in receipt.
        return context->replacingFocusedElement(std::nullopt);
    }
}

std::optional<WindowContext> clearingObservedFocus(const std::optional<WindowContext>& context) {
    if (!context)
        return std::nullopt;
    return context->replacingFocusedElement(std::nullopt);
}

void validate(const FocusedElementIdentity& observed, const FocusedElementIdentity& expected,
              KeyboardFocusValidationPhase phase) {
    if (observed.processIdentifier != expected.processIdentifier)
        throw Error::processMismatch();
    if (observed.windowID != expected.windowID)
        throw Error::windowMismatch();
    if (observed.role != expected.role)
        throw Error::roleMismatch();
    // The continuation phase skips the frame, so a field that moves or grows between the two
    // checks still matches.
    if (phase == KeyboardFocusValidationPhase::initial &&
        !platform::exactlyEqualBounds(observed.frame, expected.frame))
        throw Error::frameMismatch();
    if (expected.identifier && !expected.identifier->empty()) {
        // A stable identifier outranks the title, which may legitimately change with content.
        if (observed.identifier != expected.identifier)
            throw Error::identifierMismatch();
        // Leaving here is what lets a matching identifier outweigh a changed title; an absent or
        // empty expected identifier goes on to the title instead.
        return;
    }
    // Here the titles are compared as optionals, so an absent title and an empty one differ. In
    // the initial phase an absent or empty expected title accepts whatever was observed.
    if (phase == KeyboardFocusValidationPhase::continuation && observed.title != expected.title)
        throw Error::titleMismatch();
    if (expected.title && !expected.title->empty() && observed.title != expected.title)
        throw Error::titleMismatch();
}

} // namespace tovik::automation::FocusedElementReceiptResolver
