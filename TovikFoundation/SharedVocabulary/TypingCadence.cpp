#include "TovikFoundation/SharedVocabulary/TypingCadence.hpp"

#include <string>

namespace tovik {

void TypingCadence::encode(platform::json::Encoder& encoder) const {
    platform::json::ObjectWriter object = encoder.object();
    visit(platform::Overloaded{
        [&](const Fixed& cadence) {
            object.encode("kind", std::string("fixed"));
            object.encode("milliseconds", cadence.milliseconds);
        },
        [&](const Human& cadence) {
            object.encode("kind", std::string("human"));
            object.encode("wordsPerMinute", cadence.wordsPerMinute);
        },
    });
}

TypingCadence TypingCadence::decode(const platform::json::Decoder& decoder) {
    const platform::json::ObjectReader object = decoder.object();
    const std::string kind = object.decode<std::string>("kind");
    if (kind == "fixed")
        return fixed(object.decode<std::int64_t>("milliseconds"));
    if (kind == "human")
        return human(object.decode<std::int64_t>("wordsPerMinute"));
    object.corrupted("kind", "Unknown typing cadence kind " + kind);
}

} // namespace tovik
