#include "TovikAutomationKit/AccessibilityReading/DetachedAXObservationWorker.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementClassifier.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementLabelResolver.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementRoleResolver.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementTypeAdjuster.hpp"

namespace tovik::automation {

namespace {

using Worker = DetachedAXObservationWorker;
using RoleSet = std::set<std::string, std::less<>>;

constexpr std::string_view kMenuBarSource = "applicationMenuBar";

// Roles whose elements can be acted on by themselves.
const RoleSet& actionableRoles() {
    static const RoleSet roles{"axbutton",      "axpopupbutton", "axtextfield", "axtextarea", "axsearchfield",
                               "axsecuretextfield", "axlink",    "axweblink",   "axcheckbox", "axradiobutton",
                               "axmenuitem",    "axcombobox",    "axslider",    "axtab"};
    return roles;
}

// The budget with negative limits read as 0.
AXTraversalBudget limits(const AXTraversalBudget& budget) {
    return AXTraversalBudget::normalizedForTraversal(budget);
}

std::string cleanedIdentifier(const std::string& identifier) {
    std::string cleaned;
    for (std::size_t at = 0; at < identifier.size();) {
        if (identifier.compare(at, 7, "-button") == 0) {
            at += 7;
            continue;
        }
        cleaned += identifier[at] == '-' ? ' ' : identifier[at];
        ++at;
    }
    return cleaned;
}

void buildElement(const Worker::Element& node, std::int64_t nodeNumber, const Worker::Descriptor& descriptor,
                  const Worker::TraversalRequest& request, Worker::TraversalState& state, const Worker::Clock& clock) {
    const std::string role = platform::text::lowercased(descriptor.role);
    const ElementType baseType = Worker::elementType(role, descriptor.isEditable);
    ElementType type = ElementRoleResolver::resolveType(
        baseType, ElementRoleInfo{descriptor.role, descriptor.roleDescription, descriptor.isEditable});
    const ElementTypeAdjustmentInput input{descriptor.role,       descriptor.roleDescription, descriptor.title,
                                           descriptor.label,      descriptor.placeholder,     descriptor.isEditable};
    if (ElementTypeAdjuster::canRecoverTextField(type, input) && ElementTypeAdjuster::hasTextFieldHint(input))
        type = ElementType::textField;
    const std::optional<std::string> identifier = ElementTypeAdjuster::resolveIdentifier(descriptor.identifier, baseType, type);

    const auto settability = [&] {
        return Worker::valueSettable(node, descriptor.role, type, nodeNumber, request.deadline, clock);
    };
    bool actionable = false;
    std::optional<bool> settable;
    if (actionableRoles().contains(role)) {
        actionable = true;
        settable = settability();
    } else if (ElementClassifier::shouldLookupActions(role)) {
        const std::vector<std::string> actions = Worker::actions(node, nodeNumber, clock);
        settable = settability();
        actionable = std::find(actions.begin(), actions.end(), "AXPress") != actions.end() || settable == true;
    } else {
        settable = settability();
        actionable = settable == true;
    }

    const std::string id = (request.source ? "menuitem_" : "elem_") + platform::text::describe(static_cast<std::int64_t>(state.elements.size()));

    std::map<std::string, std::string> attributes{{"role", descriptor.role},
                                                  {"axEnabledKnown", descriptor.isEnabled ? "true" : "false"}};
    const auto add = [&attributes](const char* key, const std::optional<std::string>& value) {
        if (value)
            attributes.emplace(key, *value);
    };
    const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    add("title", descriptor.title);
    add("description", descriptor.description);
    add("help", descriptor.help);
    add("roleDescription", descriptor.roleDescription);
    add("placeholder", descriptor.placeholder);
    add("keyboardShortcut", descriptor.keyboardShortcut);
    add("identifier", identifier);
    if (actionable)
        attributes.emplace("isActionable", "true");
    if (settable)
        attributes.emplace("isValueSettable", flag(*settable));
    if (descriptor.isFocused)
        attributes.emplace("isFocused", flag(*descriptor.isFocused));
    add("source", request.source);

    state.elements.push_back(DetectedElement{id, type, Worker::label(descriptor), descriptor.value, descriptor.frame,
                                             descriptor.isEnabled.value_or(false), descriptor.isSelected,
                                             std::move(attributes)});
    if (descriptor.isFocused == true && request.source != kMenuBarSource)
        state.focusedReferences.emplace(id, node);
}

} // namespace

std::optional<DetectionTruncationInfo> DetachedAXObservationWorker::TraversalState::truncationInfo() const {
    const DetectionTruncationInfo info{maxDepthReached, maxElementCountReached, maxChildrenPerNodeReached,
                                       deadlineReached, incompleteAccessibilityRead};
    if (!info.isTruncated())
        return std::nullopt;
    return info;
}

void DetachedAXObservationWorker::process(const Element& element, const TraversalRequest& request,
                                          TraversalState& state, const Clock& clock) {
    const AXTraversalBudget budget = limits(request.budget);
    if (!(clock->now() < request.deadline)) {
        state.deadlineReached = true;
        return;
    }
    if (request.depth >= budget.maxDepth) {
        state.maxDepthReached = true;
        return;
    }
    if (static_cast<std::int64_t>(state.elements.size()) >= budget.maxElementCount) {
        state.maxElementCountReached = true;
        return;
    }
    // Cycles and shared subtrees are entered once.
    if (std::find(state.visited.begin(), state.visited.end(), element) != state.visited.end())
        return;
    state.visited.push_back(element);
    const auto node = static_cast<std::int64_t>(state.visited.size());
    platform::ax::backend()->setMessagingTimeout(element, boundedMessagingTimeout(request.deadline, clock->now()));

    const DescriptorReadResult read = descriptor(element, node, clock);
    if (const auto* value = read.as<DescriptorReadResult::Value>())
        buildElement(element, node, value->descriptor, request, state, clock);
    else if (read.is<DescriptorReadResult::Incomplete>())
        state.incompleteAccessibilityRead = true;
    processChildren(element, request, state, clock);
}

void DetachedAXObservationWorker::processChildren(const Element& of, const TraversalRequest& request,
                                                  TraversalState& state, const Clock& clock) {
    const AXTraversalBudget budget = limits(request.budget);
    const ChildrenReadResult read = children(of, static_cast<std::int64_t>(state.visited.size()), clock);
    if (read.incomplete)
        state.incompleteAccessibilityRead = true;
    std::size_t count = read.children.size();
    if (static_cast<std::int64_t>(count) > budget.maxChildrenPerNode) {
        state.maxChildrenPerNodeReached = true;
        count = static_cast<std::size_t>(budget.maxChildrenPerNode);
    }
    TraversalRequest childRequest = request;
    childRequest.depth = request.depth + 1;
    for (std::size_t index = 0; index < count; ++index) {
        process(read.children[index], childRequest, state, clock);
        if (index + 1 == count)
            break;
        if (static_cast<std::int64_t>(state.elements.size()) >= budget.maxElementCount) {
            state.maxElementCountReached = true;
            break;
        }
        if (!(clock->now() < request.deadline)) {
            state.deadlineReached = true;
            break;
        }
    }
}

ElementType DetachedAXObservationWorker::elementType(const std::string& role, bool isEditable) {
    // The menu bar and an editable group are the only roles the classifier types otherwise.
    if (role == "axmenubar")
        return ElementType::menu;
    if (role == "axgroup" && isEditable)
        return ElementType::textField;
    return ElementClassifier::elementType(role);
}

std::optional<std::string> DetachedAXObservationWorker::label(const Descriptor& for_) {
    return ElementLabelResolver::resolve(ElementLabelInfo{for_.role, for_.label, for_.title, for_.value,
                                                          for_.roleDescription, for_.description, for_.identifier,
                                                          for_.placeholder},
                                         {}, cleanedIdentifier);
}

} // namespace tovik::automation
