/*
 * Reads one accessibility element's classifying attributes and direct children, and gives up on
 * the first answer it cannot trust. The reading helpers run as a single job on the owner's lane
 * and share one budget, checked around each platform call. Children travel back as identities,
 * which are then deduplicated and wrapped as elements for the caller.
 */
#include "TovikAutomationKit/DialogLocation/DialogHierarchyReader.hpp"

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/DialogLocation/DialogAXReadIdentity.hpp"
#include "TovikAutomationKit/DialogLocation/DialogAXReadRunner.hpp"

namespace tovik::automation {

namespace {

// What the lane job hands back. Children stay identities, possibly repeated, because the hashing
// that removes duplicates works on that type.
struct DialogHierarchyLaneNode {
    DialogElementEvidence evidence;
    std::vector<DialogAXReadIdentity> children;
};

[[noreturn]] void throwHierarchyIncomplete() {
    throw TovikError::accessibilityIncomplete(
        "Dialog hierarchy classification or children could not be read completely.");
}

void checkHierarchyBudget(const DialogOperationDeadline& budget) {
    platform::checkCancellation();
    DialogAXReadRunner::throwIfSpent(budget);
}

// Absent for the two answers that mean "not there"; every other failure is fatal.
std::optional<platform::Value> hierarchyAttribute(const std::string& name,
                                                  const platform::ax::ElementRef& element,
                                                  const DialogOperationDeadline& budget) {
    // Checked on both sides of the platform call: before, so that no read starts once cancelled or
    // out of time; after, so that a late answer is dropped and a spent budget is not reported as
    // an incomplete hierarchy.
    checkHierarchyBudget(budget);
    auto read = platform::ax::backend()->copyAttributeValue(element, name);
    checkHierarchyBudget(budget);
    if (read.error == platform::ax::error::noValue || read.error == platform::ax::error::attributeUnsupported)
        return std::nullopt;
    // Success without a value counts as a failure too, so a caller never mistakes it for an absent
    // attribute.
    if (read.error != platform::ax::error::success || !read.value)
        throwHierarchyIncomplete();
    return std::move(read.value);
}

std::optional<std::string> hierarchyString(const std::string& name, const platform::ax::ElementRef& element,
                                           const DialogOperationDeadline& budget) {
    const auto value = hierarchyAttribute(name, element, budget);
    if (!value)
        return std::nullopt;
    const std::string* text = value->stringValue();
    // A value of another type is fatal, while an absent one is not; an empty string passes through
    // unchanged.
    if (text == nullptr)
        throwHierarchyIncomplete();
    return *text;
}

std::vector<DialogAXReadIdentity> hierarchyElements(const std::string& name,
                                                    const platform::ax::ElementRef& element,
                                                    const DialogOperationDeadline& budget) {
    const auto value = hierarchyAttribute(name, element, budget);
    if (!value)
        return {};
    const auto* array = value->arrayValue();
    if (array == nullptr)
        throwHierarchyIncomplete();
    std::vector<DialogAXReadIdentity> identities;
    for (const auto& item : *array) {
        const auto* child = item.elementValue();
        // One item that is not an element fails the whole list, since skipping it would return a
        // partial set of children as complete.
        if (child == nullptr)
            throwHierarchyIncomplete();
        identities.push_back(DialogAXReadIdentity{*child});
    }
    return identities;
}

DialogHierarchyLaneNode readHierarchyNode(const platform::ax::ElementRef& element,
                                          const DialogOperationDeadline& budget) {
    DialogHierarchyLaneNode node;
    const auto role = hierarchyString("AXRole", element, budget);
    // The role is the one attribute that must be present and non-empty. The other texts fall back
    // to an empty string, so absent and empty look alike in the evidence.
    if (!role || role->empty())
        throwHierarchyIncomplete();
    node.evidence.role = *role;
    node.evidence.subrole = hierarchyString("AXSubrole", element, budget).value_or("");
    node.evidence.roleDescription = hierarchyString("AXRoleDescription", element, budget).value_or("");
    node.evidence.identifier = hierarchyString("AXIdentifier", element, budget).value_or("");
    node.evidence.title = hierarchyString("AXTitle", element, budget).value_or("");
    // When the attribute is absent, isModal keeps the evidence's own default.
    if (const auto modal = hierarchyAttribute("AXModal", element, budget)) {
        if (modal->kind() != platform::Value::Kind::boolean)
            throwHierarchyIncomplete();
        node.evidence.isModal = modal->boolValue();
    }
    // Sheets go in first because the later deduplication keeps the first occurrence: sheets [S]
    // and children [A, S, B] are collected as S, A, S, B and end as S, A, B.
    node.children = hierarchyElements("AXSheets", element, budget);
    for (auto& child : hierarchyElements("AXChildren", element, budget))
        node.children.push_back(std::move(child));
    return node;
}

} // namespace

DialogHierarchyNode DialogHierarchyReader::read(const ulmark::Element& element,
                                                const ApplicationProcessIdentity& owner,
                                                const DialogOperationDeadline& budget) {
    const platform::ax::ElementRef reference = element.underlyingElement;
    // The job captures its own copies of the reference and the budget, so it does not rely on the
    // caller's arguments.
    DialogHierarchyLaneNode laneNode = DialogAXReadRunner::run(
        owner, budget, [reference, budget] { return readHierarchyNode(reference, budget); });
    DialogHierarchyNode node{std::move(laneNode.evidence), {}};
    std::unordered_set<DialogAXReadIdentity> seen;
    for (auto& child : laneNode.children) {
        if (seen.insert(child).second)
            node.children.emplace_back(child.element);
    }
    return node;
}

} // namespace tovik::automation
