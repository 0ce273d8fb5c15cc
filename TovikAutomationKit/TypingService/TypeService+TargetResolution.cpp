#include <string>

#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AccessibilityReading/SnapshotElementIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SentNothingRefusal.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/AutomationElementResolver.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetectedElementQuery.hpp"
#include "TovikAutomationKit/TypingService/TypeService.hpp"
#include "TovikAutomationKit/InputDrivers/TypingUnitLane.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/ElementFactories.hpp"

namespace tovik::automation {

namespace {

constexpr const char* kTypingOcrTargetMessage =
    "OCR text is semantic evidence, not an actionable element. Use explicit coordinates with the exact "
    "snapshot/reference receipt when a pixel action is intentional.";

std::string typingLowered(const std::optional<std::string>& text) {
    return text ? platform::text::lowercased(*text) : std::string();
}

bool typingContains(const std::string& text, const std::string& query) {
    return text.find(query) != std::string::npos;
}

// A text control's name, for a search by it: its title, else its label, else its placeholder;
// nothing for an element that is no text control.
std::vector<std::string> typingTextControlName(const ulmark::Element& element) {
    const std::string role = typingLowered(element.role());
    const bool textControl = typingContains(role, "textfield") || typingContains(role, "textarea") ||
                             typingContains(role, "searchfield");
    if (!textControl)
        return {};
    std::optional<std::string> name = element.title();
    if (!name)
        name = element.label();
    if (!name)
        name = element.placeholderValue();
    return name ? std::vector<std::string>{*name} : std::vector<std::string>{};
}

std::optional<std::string> typingAttribute(const DetectedElement& element, const char* name) {
    const auto found = element.attributes.find(name);
    if (found == element.attributes.end())
        return std::nullopt;
    return found->second;
}

// How well an element's texts answer a query (trimmed and lower-cased): ranks the elements equal
// to it.
std::int64_t typingTargetScore(const DetectedElement& element, const std::string& query) {
    const auto lowered = [](const std::optional<std::string>& text) -> std::optional<std::string> {
        if (!text)
            return std::nullopt;
        return platform::text::lowercased(*text);
    };
    const auto label = lowered(element.label);
    const auto value = lowered(element.value);
    const auto identifier = lowered(typingAttribute(element, "identifier"));
    const auto description = lowered(typingAttribute(element, "description"));
    const auto placeholder = lowered(typingAttribute(element, "placeholder"));
    const auto contains = [&](const std::optional<std::string>& text) {
        return text && typingContains(*text, query);
    };
    std::int64_t score = 0;
    if (identifier == query)
        score += 400;
    if (label == query)
        score += 300;
    if (value == query)
        score += 200;
    if (contains(identifier))
        score += 200;
    if (contains(label))
        score += 150;
    if (contains(value))
        score += 100;
    if (contains(description))
        score += 60;
    if (contains(placeholder))
        score += 40;
    if (element.type == ElementType::textField)
        score += 25;
    return score;
}

// The snapshot's detection result; an unreadable or missing one means the element went stale.
ElementDetectionResult typingDetectionResult(SnapshotManagerProtocol& snapshots,
                                             const std::string& snapshotId) {
    std::optional<ElementDetectionResult> result;
    try {
        result = snapshots.getDetectionResult(snapshotId);
    } catch (...) {
        throw ActionInputError::staleElement();
    }
    if (!result)
        throw ActionInputError::staleElement();
    return std::move(*result);
}

} // namespace

std::optional<DetectedElement> TypeService::resolveTargetElement(const std::string& query,
                                                                 const ElementDetectionResult& in) {
    return chooseScoredDetectedElement(query, in, {"identifier", "description", "placeholder"}, typingTargetScore);
}

std::optional<ulmark::Element> TypeService::searchTextFields(const ulmark::Element& in,
                                                             const std::string& matching,
                                                             const ClickService::TreeChildren& children) {
    return ClickService::chooseInTree(in, children, matching, typingTextControlName);
}

std::optional<ulmark::Element> TypeService::searchTextFields(const ulmark::Element& in,
                                                             const std::string& matching) {
    return searchTextFields(in, matching,
                            [](const ulmark::Element& element) { return element.children(false); });
}

TypeService::FoundElement
TypeService::findAndClickElement(const std::string& query,
                                 const std::optional<std::string>& snapshotId) const {
    if (snapshotId) {
        const ElementDetectionResult result = typingDetectionResult(*snapshotManager_, *snapshotId);
        const auto element = resolveTargetElement(query, result);
        if (!element)
            return FoundElement{};
        return FoundElement{true, element->bounds, std::nullopt, std::nullopt, element->id};
    }
    const auto application = ulmark::frontmostApplicationElement();
    if (!application)
        return FoundElement{};
    const auto pid = application->pid();
    if (!pid)
        return FoundElement{};
    // The frontmost application answers the search of its tree: on its lane, and one that does
    // not answer in time is refused before anything is clicked or typed.
    return TypingUnitLane{*pid, std::nullopt}.read(
        0, std::nullopt, [root = *application, owner = *pid, matching = query] {
            const auto hit = searchTextFields(root, matching);
            if (!hit)
                return FoundElement{};
            return FoundElement{true, hit->frame(), hit->underlyingElement, owner};
        });
}

std::optional<AutomationElement>
TypeService::resolveAutomationElement(const std::string& target,
                                      const std::optional<std::string>& snapshotId) const {
    // The application the control belongs to answers its search: on its lane, the snapshot's
    // application, else the frontmost one, which the workspace names without asking it.
    const auto onLaneOf = [](std::optional<std::int32_t> pid,
                             auto search) -> std::optional<AutomationElement> {
        if (!pid) {
            const auto frontmost = platform::workspace::backend()->frontmostApplication();
            if (frontmost)
                pid = frontmost->processIdentifier();
        }
        if (!pid || *pid <= 0)
            return search();
        return TypingUnitLane{*pid, std::nullopt}.read(0, std::nullopt, std::move(search));
    };
    if (!snapshotId)
        return onLaneOf(std::nullopt, [resolver = automationElementResolver_, target] {
            return resolver->resolve(target, std::nullopt, true);
        });
    const ElementDetectionResult result = typingDetectionResult(*snapshotManager_, *snapshotId);
    std::optional<DetectedElement> element = result.elements.findById(target);
    if (!element)
        element = resolveTargetElement(target, result);
    if (!element)
        throw TovikError::elementNotFound(target);
    if (element->isOCRSemanticEvidence())
        throw TovikError::invalidInput(kTypingOcrTargetMessage);
    const auto& context = result.metadata.windowContext;
    // An identifier the snapshot saw on two fields tells neither alone: its place must too, so the
    // twin elsewhere is never typed into for the one that is gone.
    return onLaneOf(context ? context->applicationProcessId : std::nullopt,
                    [resolver = automationElementResolver_, context,
                     detected = AutomationElementResolver::amongSnapshot(*element, result.elements)]()
                        -> std::optional<AutomationElement> {
                        // Whether or not the snapshot names its window, only a field that
                        // shows the snapshot's field's identity is chosen for it.
                        auto best = resolver->bestElement(
                            resolver->roots(context, std::nullopt, detected), std::nullopt, detected,
                            [&detected](const AXDescriptorReader::Descriptor& descriptor) {
                                return AutomationElementResolver::score(descriptor, detected);
                            });
                        // Whatever the application drew in the field's place since is never
                        // typed into for it.
                        if (!best)
                            throw SentNothingRefusal::elementReplaced(
                                detected.id, SnapshotElementIdentity(detected).description(),
                                resolver->occupant(detected, context, std::nullopt));
                        return best;
                    });
}

} // namespace tovik::automation
