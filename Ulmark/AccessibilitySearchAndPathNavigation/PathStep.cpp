#include "Ulmark/AccessibilitySearchAndPathNavigation/PathStep.hpp"

#include "Platform/Core/Text/Describe.hpp"

namespace ulmark {

void PathStep::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("criteria", criteria);
    object.encodeIfPresent("matchType", matchType);
    object.encodeIfPresent("matchAllCriteria", matchAllCriteria);
    object.encodeIfPresent("max_depth_for_step", maxDepthForStep);
}

PathStep PathStep::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    PathStep step;
    step.criteria = object.decode<std::vector<Criterion>>("criteria");
    step.matchType = object.decodeIfPresent<MatchType>("matchType");
    step.matchAllCriteria = object.decodeIfPresent<bool>("matchAllCriteria");
    step.maxDepthForStep = object.decodeIfPresent<std::int64_t>("max_depth_for_step");
    return step;
}

std::string PathStep::descriptionForLog() const {
    std::string rendered;
    for (const auto& criterion : criteria) {
        if (!rendered.empty())
            rendered += ", ";
        rendered += criterion.attribute() + ":" + criterion.value() + "(" +
                    std::string(platform::rawValue(criterion.matchType().value_or(MatchType::exact))) + ")";
    }
    std::string text = "[Criteria: (" + rendered +
                       "), MatchType: " + std::string(platform::rawValue(matchType.value_or(MatchType::exact))) +
                       ", MatchAll: " + platform::text::describe(matchAllCriteria.value_or(true));
    if (maxDepthForStep)
        text += ", Depth: " + platform::text::describe(*maxDepthForStep);
    return text + "]";
}

} // namespace ulmark
