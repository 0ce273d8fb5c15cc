#include "Platform/Vision/TextRecognizer.hpp"

#include <algorithm>

namespace platform::vision {

std::vector<RecognizedText> RecognizedTextObservation::topCandidates(std::int64_t maxCandidateCount) const {
    const auto count =
        std::clamp<std::int64_t>(maxCandidateCount, 0, static_cast<std::int64_t>(candidates.size()));
    return {candidates.begin(), candidates.begin() + count};
}

} // namespace platform::vision
