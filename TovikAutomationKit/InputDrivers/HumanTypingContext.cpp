#include "TovikAutomationKit/InputDrivers/HumanTypingContext.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "Platform/Core/Crypto/SecureRandom.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/Text/Unicode.hpp"

namespace tovik::automation {

namespace {

// A character is judged by its first scalar, so a letter with a combining mark is still a letter
// of the word; punctuation needs every scalar to be punctuation.
bool humanCadenceLetterOrNumber(const std::u32string& scalars) {
    return !scalars.empty() && platform::text::isLetterOrNumber(scalars.front());
}

bool humanCadenceBreaksRhythm(const std::u32string& scalars) {
    if (scalars.empty())
        return false;
    return platform::text::isWhitespaceOrNewline(scalars.front()) ||
           std::all_of(scalars.begin(), scalars.end(),
                       [](char32_t scalar) { return platform::text::isPunctuation(scalar); });
}

} // namespace

double SystemTypingCadenceRandomSource::nextUniform() {
    // 53 random bits give every double of [0, 1) a multiple of 2^-53; 0 becomes the smallest
    // positive double so that the draw's logarithm stays finite.
    const std::uint64_t bits = platform::crypto::randomUInt64() >> 11;
    const double draw = static_cast<double>(bits) * 0x1.0p-53;
    return draw > 0 ? draw : std::numeric_limits<double>::denorm_min();
}

double HumanTypingContext::baseDelayFor(std::int64_t wordsPerMinute) {
    // In double: five times a rate near the integer maximum would overflow an integer.
    const double charactersPerMinute = static_cast<double>(std::max<std::int64_t>(wordsPerMinute, 40)) * 5.0;
    return 60.0 / charactersPerMinute;
}

HumanTypingContext HumanTypingContext::make(std::int64_t wordsPerMinute,
                                            std::shared_ptr<TypingCadenceRandomSource> random) {
    HumanTypingContext context;
    context.baseDelay = baseDelayFor(wordsPerMinute);
    context.random = std::move(random);
    return context;
}

double HumanTypingContext::nextDelay(const std::optional<std::string>& for_) {
    const double u1 = random->nextUniform();
    const double u2 = random->nextUniform();
    const double gaussian = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
    double delay = std::exp(std::log(baseDelay) - 0.06125 + 0.35 * gaussian);
    delay = std::max(delay, 0.2 * baseDelay);
    if (!for_) {
        previousCharacter.reset();
        return std::min(3.5 * baseDelay, std::max(0.25 * baseDelay, delay));
    }
    const std::u32string scalars = platform::text::unicodeScalars(*for_);
    const bool letterOrNumber = humanCadenceLetterOrNumber(scalars);
    if (humanCadenceBreaksRhythm(scalars))
        delay *= 1.35;
    if (previousCharacter && humanCadenceLetterOrNumber(platform::text::unicodeScalars(*previousCharacter)) &&
        letterOrNumber)
        delay *= 0.85;
    delay = std::min(3.5 * baseDelay, std::max(0.25 * baseDelay, delay));
    if (letterOrNumber) {
        ++charactersInCurrentWord;
    } else if (charactersInCurrentWord != 0) {
        charactersInCurrentWord = 0;
        ++wordsSincePause;
        if (wordsSincePause >= 12) {
            wordsSincePause = 0;
            delay += 0.3 + 0.2 * random->nextUniform();
        }
    }
    previousCharacter = *for_;
    return delay;
}

} // namespace tovik::automation
