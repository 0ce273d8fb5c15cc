#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "TovikAutomationKit/InputDrivers/TypingCadenceRandomSource.hpp"

namespace tovik::automation {

// The state of the human typing model over one typing run: delays drawn around a base delay per
// character, shorter inside words, longer after blanks and punctuation, with a pause after every
// twelfth word.
struct HumanTypingContext {
    double baseDelay = 0;
    std::shared_ptr<TypingCadenceRandomSource> random;
    std::optional<std::string> previousCharacter;
    std::int64_t charactersInCurrentWord = 0;
    std::int64_t wordsSincePause = 0;

    // The model for a words-per-minute rate (below 40 counts as 40; a word is five characters).
    static HumanTypingContext make(std::int64_t wordsPerMinute,
                                   std::shared_ptr<TypingCadenceRandomSource> random);
    // Seconds per character for a words-per-minute rate; finite and positive for every rate.
    static double baseDelayFor(std::int64_t wordsPerMinute);

    // The delay in seconds after a character (one grapheme cluster), or after a special key or a
    // clear action when none is given.
    double nextDelay(const std::optional<std::string>& for_);
};

} // namespace tovik::automation
