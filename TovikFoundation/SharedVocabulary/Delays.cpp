#include "TovikFoundation/SharedVocabulary/Delays.hpp"

#include "Platform/Core/Checked.hpp"

namespace tovik {

std::optional<std::uint64_t> nanoseconds(double seconds) {
    return platform::truncatingInteger<std::uint64_t>(seconds * 1'000'000'000.0);
}

} // namespace tovik
