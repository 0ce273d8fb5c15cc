#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"

namespace tovik::automation {

// Why a region of one window could not be requested, cropped or confirmed. Other layers report
// a region failure by the case's stable code ("invalid_format", ...).
class CaptureROIError : public platform::Error {
public:
#define TOVIK_CAPTURE_ROI_ERROR_CASES(X)                                                                     \
    X(invalidFormat, "invalid_format")                                                                       \
    X(invalidBounds, "invalid_bounds")                                                                       \
    X(exactWindowRequired, "exact_window_required")                                                          \
    X(missingExactWindowReceipt, "missing_exact_window_receipt")                                             \
    X(outOfBounds, "out_of_bounds")                                                                          \
    X(invalidSourceImage, "invalid_source_image")                                                            \
    X(unsupportedScale, "unsupported_scale")                                                                 \
    X(outputTooLarge, "output_too_large")                                                                    \
    X(hostDidNotApplyROI, "host_did_not_apply_roi")
    PLATFORM_NESTED_ENUM(Kind, TOVIK_CAPTURE_ROI_ERROR_CASES)

#define TOVIK_DETAIL_CAPTURE_ROI_ERROR_FACTORY(name, raw)                                                    \
    static CaptureROIError name() {                                                                          \
        return CaptureROIError(Kind::name);                                                                  \
    }
    TOVIK_CAPTURE_ROI_ERROR_CASES(TOVIK_DETAIL_CAPTURE_ROI_ERROR_FACTORY)
#undef TOVIK_DETAIL_CAPTURE_ROI_ERROR_FACTORY
#undef TOVIK_CAPTURE_ROI_ERROR_CASES

    // The case whose stable code is exactly `code` (case-sensitive); nothing for any other text.
    [[nodiscard]] static std::optional<CaptureROIError> make(std::string_view code);

    Kind kind() const {
        return kind_;
    }
    // The case's stable code. (`code()` is the error-object view's number.)
    std::string_view stableCode() const {
        return platform::rawValue(kind_);
    }

    std::optional<std::string> errorDescription() const override;
    // The case's position, as the platform numbers an enumeration's error cases.
    std::int64_t code() const override {
        return static_cast<std::int64_t>(platform::caseIndex(kind_));
    }

    friend bool operator==(const CaptureROIError& a, const CaptureROIError& b) {
        return a.kind_ == b.kind_;
    }

private:
    explicit CaptureROIError(Kind kind) : kind_(kind) {}
    Kind kind_;
};

} // namespace tovik::automation

template <> struct std::hash<tovik::automation::CaptureROIError> {
    std::size_t operator()(const tovik::automation::CaptureROIError& error) const noexcept {
        return std::hash<tovik::automation::CaptureROIError::Kind>{}(error.kind());
    }
};
