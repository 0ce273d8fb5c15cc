#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Ulmark/AccessibilityCommandLayer/Ulmark.hpp"
#include "Ulmark/AccessibilityElementCore/AXMiscConstants.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalWalk.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/CriteriaMatching.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/Criterion.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"

namespace ulmark {

AXResponse Ulmark::handleCollectAll(const CollectAllCommand& command, const AXTraversalOptions&) {
    return platform::MainActor::run([&] {
        // The start line names the identifier alone: a pid-only command reads 'focused'.
        logInfo("HandleCollectAll: Starting collection for app '" + command.appIdentifier().value_or("focused") +
                "' with maxDepth: " + std::to_string(command.maxDepth()));
        auto resolved = resolveApplicationTarget(command.appIdentifier(), command.pid(), nativeApplicationElement);
        if (const auto* error = std::get_if<AXCommandTargetError>(&resolved)) return targetFailureResponse(*error);
        const Element& application = std::get<AXResolvedApplicationTarget>(resolved).element;
        const CollectionContext context{
            command.maxDepth(), command.filterCriteria(),
            command.attributesToReturn().value_or(AXMiscConstants::defaultAttributesToFetch())};
        std::vector<AXElementData> elements = collectElementData(application, context);
        const auto count = static_cast<std::int64_t>(elements.size());
        logInfo("HandleCollectAll: Collected " + std::to_string(count) + " elements");
        return AXResponse::successResponse(
            AnyCodable(AnyCodable::Map{{"elements", AnyCodable(elements)}, {"count", AnyCodable(count)}}));
    });
}

std::vector<AXElementData> Ulmark::collectElementData(const Element& from, const CollectionContext& context) {
    std::optional<std::vector<Criterion>> criteria;
    if (context.filterCriteria) {
        criteria.emplace();
        for (const auto& [attribute, value] : *context.filterCriteria) criteria->emplace_back(attribute, value);
    }
    std::vector<AXElementData> result;
    // The package's one bounded walk, without a clock and without an expansion gate: each
    // element is visited once, at the first depth it is reached, and re-expanded when reached
    // again higher up.
    const AXTraversalWalk walk{
        .maxDepth = context.maxDepth,
        .visit = [&](const Element& element, std::int64_t) {
            if (!criteria || elementMatchesAllCriteria(element, *criteria, JSONPathHintComponent::MatchType::exact))
                result.push_back(buildQueryResponse(element, context.attributesToFetch, false));
            return AXTraversalVisitDisposition::continueTraversal;
        },
    };
    (void)walk.run(from, 0);
    return result;
}

} // namespace ulmark
