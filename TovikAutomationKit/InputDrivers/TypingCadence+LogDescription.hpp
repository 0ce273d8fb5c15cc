#pragma once

#include <string>

#include "TovikFoundation/SharedVocabulary/TypingCadence.hpp"

namespace tovik::automation {

// "human(<n> WPM)" or "fixed(<n>ms)", for the typing paths' log lines; the cadence's own
// vocabulary knows nothing of them.
std::string logDescription(const TypingCadence& cadence);

} // namespace tovik::automation
