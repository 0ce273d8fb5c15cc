#include "TovikAutomationKit/AccessibilityReading/AXTreeCollector.hpp"

#include <algorithm>
#include <unordered_set>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementClassifier.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementLabelResolver.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementTypeAdjuster.hpp"

namespace tovik::automation {

namespace {

using Descriptor = AXDescriptorReader::Descriptor;
namespace text = platform::text;

struct ElementHash {
    std::size_t operator()(const platform::ax::ElementRef& element) const { return element.hash(); }
};

bool isTextualRole(const std::string& lowered) {
    static const std::unordered_set<std::string> roles = {"axstatictext", "axtext",        "axbutton",
                                                          "axlink",       "axdescription", "axunknown"};
    return roles.contains(lowered);
}

bool isTextFieldRole(const std::string& lowered) {
    static const std::unordered_set<std::string> roles = {"axtextfield", "axtextarea", "axsearchfield",
                                                          "axsecuretextfield"};
    return roles.contains(lowered);
}

std::string loweredRole(const ulmark::Element& element) {
    return text::lowercased(element.role().value_or(""));
}

void appendTextualDescendants(const ulmark::Element& element, std::int64_t depth, std::int64_t limit,
                              std::vector<std::string>& texts) {
    if (depth > 2 || limit < 1 || platform::isCancelled())
        return;
    const auto children = element.children(false);
    if (!children)
        return;
    const auto target = texts.size() + static_cast<std::size_t>(limit);
    for (const ulmark::Element& child : *children) {
        if (isTextualRole(loweredRole(child))) {
            std::optional<std::string> found = child.title();
            if (!found)
                found = child.label();
            if (!found)
                found = child.stringValue();
            if (!found)
                found = child.descriptionText();
            const std::string trimmed = text::trimmingWhitespacesAndNewlines(found.value_or(""));
            if (!trimmed.empty()) {
                texts.push_back(trimmed);
                if (texts.size() >= target)
                    return;
            }
        }
        if (texts.size() < target)
            appendTextualDescendants(child, depth + 1, static_cast<std::int64_t>(target - texts.size()), texts);
        if (texts.size() >= target)
            return;
    }
}

bool hasTextFieldDescendant(const ulmark::Element& element, std::int64_t remainingDepth) {
    if (platform::isCancelled() || remainingDepth < 0)
        return false;
    const auto children = element.children(true);
    if (!children)
        return false;
    return std::any_of(children->begin(), children->end(), [&](const ulmark::Element& child) {
        return isTextFieldRole(loweredRole(child)) || child.isEditable() == true ||
               hasTextFieldDescendant(child, remainingDepth - 1);
    });
}

std::string part(const char* label, const std::optional<std::string>& value) {
    return std::string(label) + value.value_or("nil") + "'";
}

} // namespace

struct AXTreeCollector::Traversal {
    AXTraversalBudget budget;
    platform::Date deadline;
    std::vector<DetectedElement> elements;
    std::map<std::string, DetectedElement> elementIdMap;
    std::unordered_set<platform::ax::ElementRef, ElementHash> visitedElements;
    DetectionTruncationInfo flags;
};

std::shared_ptr<const platform::log::Logger> AXTreeCollector::defaultLogger() {
    static const auto* logger =
        new std::shared_ptr<const platform::log::Logger>(std::make_shared<platform::log::Logger>("app.tovik.core",
                                                                                                 "AXTreeCollector"));
    return *logger;
}

AXTreeCollector::Result AXTreeCollector::collect(const ulmark::Element& window, platform::Date deadline,
                                                 const std::optional<AXTraversalBudget>& budget) const {
    Traversal traversal{AXTraversalBudget::normalizedForTraversal(budget), deadline, {}, {}, {}, {}};
    visit(traversal, window, 0);
    Result result{std::move(traversal.elements), std::move(traversal.elementIdMap), std::nullopt};
    if (traversal.flags.isTruncated())
        result.truncationInfo = traversal.flags;
    return result;
}

void AXTreeCollector::visit(Traversal& traversal, const ulmark::Element& element, std::int64_t depth) const {
    const auto collected = [&] { return static_cast<std::int64_t>(traversal.elements.size()); };
    if (depth >= traversal.budget.maxDepth) {
        traversal.flags.maxDepthReached = true;
        return;
    }
    if (platform::isCancelled())
        return;
    if (!(wallClock->now() < traversal.deadline)) {
        traversal.flags.deadlineReached = true;
        return;
    }
    if (collected() >= traversal.budget.maxElementCount) {
        traversal.flags.maxElementCountReached = true;
        return;
    }
    if (!traversal.visitedElements.insert(element.underlyingElement).second)
        return;

    const AXDescriptorReader::ReadResult read = descriptorReader(element);
    if (read.is<AXDescriptorReader::ReadResult::Absent>())
        return;
    if (read.is<AXDescriptorReader::ReadResult::Incomplete>()) {
        traversal.flags.incompleteAccessibilityRead = true;
    } else {
        DetectedElement detected =
            detectedElement(traversal, element, read.as<AXDescriptorReader::ReadResult::Descriptor>()->descriptor);
        traversal.elementIdMap.emplace(detected.id, detected);
        traversal.elements.push_back(std::move(detected));
    }

    if (platform::isCancelled())
        return;
    const std::vector<ulmark::Element> children = childrenReader(element);
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(traversal.budget.maxChildrenPerNode, 0));
    if (children.size() > limit)
        traversal.flags.maxChildrenPerNodeReached = true;
    for (std::size_t index = 0; index < std::min(children.size(), limit); ++index) {
        if (collected() >= traversal.budget.maxElementCount) {
            traversal.flags.maxElementCountReached = true;
            return;
        }
        visit(traversal, children[index], depth + 1);
    }
}

DetectedElement AXTreeCollector::detectedElement(const Traversal& traversal, const ulmark::Element& element,
                                                 const Descriptor& descriptor) const {
    const std::string lowered = text::lowercased(descriptor.role);
    if (lowered == "axbutton")
        logButtonDebugInfoIfNeeded(descriptor);
    DetectedElement detected;
    detected.id = "elem_" + text::describe(static_cast<std::int64_t>(traversal.elements.size()));

    const ElementType baseType = ElementClassifier::elementType(descriptor.role);
    const ElementTypeAdjustmentInput input{descriptor.role,       descriptor.roleDescription,
                                           descriptor.title,      descriptor.label,
                                           descriptor.placeholder, baseType == ElementType::group &&
                                                                       element.isEditable().value_or(false)};
    const bool textFieldBelow = ElementTypeAdjuster::shouldScanForTextFieldDescendant(baseType, input) &&
                                hasTextFieldDescendant(element, 2);
    detected.type = ElementTypeAdjuster::resolve(baseType, input, textFieldBelow);
    const auto identifier = ElementTypeAdjuster::resolveIdentifier(descriptor.identifier, baseType, detected.type);

    bool isActionable = ElementClassifier::roleIsActionable(descriptor.role);
    if (!isActionable && ElementClassifier::shouldLookupActions(descriptor.role)) {
        const auto actions = element.supportedActions().value_or(std::vector<std::string>{});
        isActionable = std::find(actions.begin(), actions.end(), "AXPress") != actions.end();
    }
    std::optional<std::string> keyboardShortcut;
    if (isActionable && ElementClassifier::supportsKeyboardShortcut(descriptor.role)) {
        keyboardShortcut = element.keyboardShortcut();
        if (!keyboardShortcut) {
            const auto description = element.descriptionText();
            if (description && (description->find("⌘") != std::string::npos ||
                                description->find("⌥") != std::string::npos ||
                                description->find("⌃") != std::string::npos))
                keyboardShortcut = description;
        }
    }

    const ElementLabelInfo info{descriptor.role,        descriptor.label,       descriptor.title,
                                descriptor.value,       descriptor.roleDescription, descriptor.description,
                                descriptor.identifier,  descriptor.placeholder};
    std::vector<std::string> childTexts;
    if (ElementLabelResolver::needsChildTexts(info))
        childTexts = textualDescendants(element);
    detected.label = ElementLabelResolver::resolve(info, childTexts, &AXTreeCollector::cleanedIdentifier);

    detected.attributes = ElementClassifier::attributes(ElementClassifier::AttributeInput{
        descriptor.role, descriptor.title, descriptor.description, descriptor.help, descriptor.roleDescription,
        identifier, isActionable, keyboardShortcut, descriptor.placeholder});
    detected.attributes["axEnabledKnown"] = descriptor.isEnabled ? "true" : "false";
    if (descriptor.isFocused)
        detected.attributes["isFocused"] = *descriptor.isFocused ? "true" : "false";
    detected.value = descriptor.value;
    detected.bounds = descriptor.frame;
    detected.isEnabled = descriptor.isEnabled.value_or(false);
    detected.isSelected = descriptor.isSelected;
    return detected;
}

void AXTreeCollector::logButtonDebugInfoIfNeeded(const Descriptor& descriptor) const {
    logger->debug([&] {
        return "🔍 Button debug - " + part("title: '", descriptor.title) + ", " + part("label: '", descriptor.label) +
               ", " + part("value: '", descriptor.value) + ", " +
               part("roleDescription: '", descriptor.roleDescription) + ", " +
               part("description: '", descriptor.description) + ", " + part("identifier: '", descriptor.identifier);
    });
}

std::vector<std::string> AXTreeCollector::textualDescendants(const ulmark::Element& of) {
    std::vector<std::string> texts;
    appendTextualDescendants(of, 0, 4, texts);
    return texts;
}

std::string AXTreeCollector::cleanedIdentifier(const std::string& identifier) {
    std::string spaced;
    for (std::size_t index = 0; index < identifier.size();) {
        if (identifier.compare(index, 7, "-button") == 0) {
            index += 7;
        } else {
            spaced += identifier[index] == '-' ? ' ' : identifier[index];
            ++index;
        }
    }
    std::string cleaned;
    std::size_t start = 0;
    while (start <= spaced.size()) {
        const std::size_t end = std::min(spaced.find(' ', start), spaced.size());
        const std::string piece = spaced.substr(start, end - start);
        if (!piece.empty()) {
            const std::string first = text::graphemePrefix(piece, 1);
            if (!cleaned.empty())
                cleaned += ' ';
            cleaned += text::uppercased(first) + text::lowercased(piece.substr(first.size()));
        }
        start = end + 1;
    }
    return cleaned;
}

} // namespace tovik::automation
