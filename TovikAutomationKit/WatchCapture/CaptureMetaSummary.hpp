#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureSessionResult.hpp"

namespace tovik::automation {

// A flat view of a session result with every artifact's digest by path.
struct CaptureMetaSummary {
    std::vector<std::string> frames;
    std::string contactPath;
    std::string metadataPath;
    std::string diffAlgorithm;
    std::string diffScale;
    std::int64_t contactColumns = 0;
    std::int64_t contactRows = 0;
    platform::Size contactThumbSize;
    std::vector<std::int64_t> contactSampledIndexes;
    std::map<std::string, std::string> artifactSHA256;

    friend bool operator==(const CaptureMetaSummary&, const CaptureMetaSummary&) = default;

    // A path named twice keeps its first digest.
    static CaptureMetaSummary make(const CaptureSessionResult& from);
};

} // namespace tovik::automation
