#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovik::automation {

// How decoding went in a frame source. Only ever held in its normalised form: a count that is
// never negative and texts that are one bounded line each, or absent.
class CaptureFrameSourceDiagnostics {
public:
    CaptureFrameSourceDiagnostics(std::int64_t decodeFailures,
                                  const std::optional<std::string>& firstDecodeError,
                                  const std::optional<std::string>& lastDecodeError);

    std::int64_t decodeFailures() const { return decodeFailures_; }
    const std::optional<std::string>& firstDecodeError() const { return firstDecodeError_; }
    const std::optional<std::string>& lastDecodeError() const { return lastDecodeError_; }

    friend bool operator==(const CaptureFrameSourceDiagnostics&,
                           const CaptureFrameSourceDiagnostics&) = default;

private:
    std::int64_t decodeFailures_;
    std::optional<std::string> firstDecodeError_;
    std::optional<std::string> lastDecodeError_;
};

} // namespace tovik::automation
