#include "TovikAutomationKit/AutomationVocabulary/HumanMouseProfileConfiguration.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void HumanMouseProfileConfiguration::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("jitterAmplitude", jitterAmplitude);
    object.encode("overshootProbability", overshootProbability);
    object.nestedArray("overshootFractionRange", [&](platform::json::ArrayWriter& range) {
        range.encode(overshootFractionRange.lowerBound);
        range.encode(overshootFractionRange.upperBound);
    });
    object.encode("settleRadius", settleRadius);
    object.encodeIfPresent("randomSeed", randomSeed);
}

HumanMouseProfileConfiguration HumanMouseProfileConfiguration::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    HumanMouseProfileConfiguration configuration;
    configuration.jitterAmplitude = object.decode<double>("jitterAmplitude");
    configuration.overshootProbability = object.decode<double>("overshootProbability");
    platform::json::ArrayReader range = object.nestedArray("overshootFractionRange");
    const double lower = range.decode<double>();
    const double upper = range.decode<double>();
    if (lower > upper) {
        range.corrupted("Cannot initialize ClosedRange with a lowerBound (" + platform::json::formatReal(lower) +
                        ") greater than upperBound (" + platform::json::formatReal(upper) + ")");
    }
    configuration.overshootFractionRange = ClosedRange{lower, upper};
    configuration.settleRadius = object.decode<double>("settleRadius");
    configuration.randomSeed = object.decodeIfPresent<std::uint64_t>("randomSeed");
    return configuration;
}

} // namespace tovik::automation
