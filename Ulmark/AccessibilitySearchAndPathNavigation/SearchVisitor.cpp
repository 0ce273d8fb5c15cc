#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchVisitor.hpp"

#include "Platform/Core/Text/Describe.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTreeTraversal.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/CriteriaMatching.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"

namespace ulmark {

using platform::text::describe;

SearchVisitor::SearchVisitor(std::vector<Criterion> criteria, MatchType matchType, bool matchAllCriteria,
                             bool stopAtFirstMatch, std::int64_t maxDepth)
    : criteria_(std::move(criteria)), stopAtFirstMatchInternal_(stopAtFirstMatch), maxDepth_(maxDepth),
      matchType_(matchType), matchAllCriteriaBool_(matchAllCriteria) {
    elementSearchLogger().debug([&] {
        return logSegments({"SearchVisitor Init: Criteria: " + describeCriteria(criteria_),
                            "StopAtFirst: " + describe(stopAtFirstMatchInternal_), "MaxDepth: " + describe(maxDepth_),
                            "MatchType: " + std::string(platform::rawValue(matchType_)),
                            "MatchAll: " + describe(matchAllCriteriaBool_)});
    });
}

TreeVisitorResult SearchVisitor::visit(const Element& element, std::int64_t depth) {
    if (depth > currentMaxDepthReachedByVisitor_)
        currentMaxDepthReachedByVisitor_ = depth;
    const auto brief = [&] { return element.briefDescription(ValueFormatOption::smart); };
    if (depth > maxDepth_) {
        elementSearchLogger().debug([&] {
            return logSegments({"SearchVisitor: Max depth " + describe(maxDepth_) + " reached internally at [" +
                                    brief() + "]",
                                "Skipping"});
        });
        return TreeVisitorResult::skipChildren;
    }
    elementSearchLogger().debug([&] {
        return "SV: [" + brief() + "] @" + describe(depth) +
               " C:" + describe(static_cast<std::uint64_t>(criteria_.size()));
    });
    const bool matched = matchAllCriteriaBool_ ? elementMatchesAllCriteria(element, criteria_, matchType_)
                                               : elementMatchesAnyCriterion(element, criteria_, matchType_);
    if (!matched) {
        elementSearchLogger().debug([&] { return "SV: \u2717 [" + brief() + "] @" + describe(depth); });
        return TreeVisitorResult::continue_;
    }
    elementSearchLogger().debug([&] { return "SV: \u2713 [" + brief() + "] @" + describe(depth); });
    foundElement_ = element;
    allFoundElements_.push_back(element);
    if (stopAtFirstMatchInternal_) {
        elementSearchLogger().debug([] { return std::string("SV: Stop (first match)"); });
        return TreeVisitorResult::stop;
    }
    return TreeVisitorResult::continue_;
}

void SearchVisitor::reset() {
    foundElement_.reset();
    allFoundElements_.clear();
    currentMaxDepthReachedByVisitor_ = 0;
}

} // namespace ulmark
