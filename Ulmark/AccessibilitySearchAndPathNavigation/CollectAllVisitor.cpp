/*
 * Filters elements during a tree walk and steers that walk: each visit judges one element and its
 * return value says whether to go below it. The hidden check runs before the criteria, and a
 * hidden element closes its whole branch while a mismatch drops just the element itself. Collected
 * elements pile up across calls and nothing here clears them, so a second walk with the same
 * visitor appends to the first.
 */
#include "Ulmark/AccessibilitySearchAndPathNavigation/CollectAllVisitor.hpp"

#include "Platform/Core/Text/Describe.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/CriteriaMatching.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"

namespace ulmark {

using platform::text::describe;

CollectAllVisitor::CollectAllVisitor(std::optional<std::vector<Criterion>> criteria, bool includeIgnored)
    : criteria_(std::move(criteria)), includeIgnored_(includeIgnored) {
    elementSearchLogger().debug([&] {
        // Reads the member because the parameter has already been moved from.
        return "CollectAllVisitor Init: Criteria: [" + describeCollectCriteria(criteria_) +
               "], IncludeIgnored: " + describe(includeIgnored_);
    });
}

std::string CollectAllVisitor::describeCollectCriteria(const std::optional<std::vector<Criterion>>& criteria) {
    if (!criteria)
        return "all";
    std::vector<std::string> rendered;
    for (const auto& criterion : *criteria) {
        rendered.push_back(criterion.attribute() + ":" + criterion.value() + "(" +
                           std::string(platform::rawValue(
                               criterion.matchType().value_or(JSONPathHintComponent::MatchType::exact))) +
                           ")");
    }
    return logSegments(rendered);
}

TreeVisitorResult CollectAllVisitor::visit(const Element& element, std::int64_t depth) {
    const auto brief = [&] { return element.briefDescription(ValueFormatOption::smart); };
    elementSearchLogger().debug([&] { return "CAV: [" + brief() + "] @" + describe(depth); });
    if (!includeIgnored_ && element.attribute(Attribute<bool>::hidden()) == true) {
        elementSearchLogger().debug([&] { return "CAV: Skip ignored [" + brief() + "]"; });
        return TreeVisitorResult::skipChildren;
    }
    // An empty list passes every element just as absent criteria do; only the log wording differs.
    if (criteria_) {
        if (!elementMatchesAllCriteria(element, *criteria_, JSONPathHintComponent::MatchType::exact)) {
            elementSearchLogger().debug(
                [&] { return "CollectAllVisitor: [" + brief() + "] did NOT match criteria."; });
            // A mismatch says nothing about the children, so the walk still goes down to them.
            return TreeVisitorResult::continue_;
        }
        elementSearchLogger().debug([&] { return "CAV: + [" + brief() + "] (match)"; });
    } else {
        elementSearchLogger().debug(
            [&] { return "CollectAllVisitor: Adding [" + brief() + "] (no criteria given)."; });
    }
    collectedElements_.push_back(element);
    return TreeVisitorResult::continue_;
}

} // namespace ulmark
