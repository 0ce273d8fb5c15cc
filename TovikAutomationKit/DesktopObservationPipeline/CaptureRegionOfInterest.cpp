/*
 * Reads a region from text of four comma-separated numbers and carries it through JSON under the
 * single key "bounds".
 */
#include "TovikAutomationKit/DesktopObservationPipeline/CaptureRegionOfInterest.hpp"

#include <array>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/CaptureROIError.hpp"
#include "Ulmark/AccessibilityVocabulary/NumberText.hpp"

namespace tovik::automation {

// Checks only the form of the text; the sign and size of the numbers are not examined here.
CaptureRegionOfInterest CaptureRegionOfInterest::parse(const std::string& text) {
    std::array<double, 4> values{};
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // After a trailing comma `start` equals the text's length, which `substr` accepts, giving
        // an empty piece.
        const std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const auto value = ulmark::parseWholeDouble(platform::text::trimmingWhitespacesAndNewlines(piece));
        // The count is tested before the store below, so a fifth piece, as in "1,2,3,4,5", is
        // refused instead of being written past the array.
        if (count == values.size() || !value)
            throw CaptureROIError::invalidFormat();
        values[count++] = *value;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // Catches too few numbers: "1,2,3" leaves the loop with a count of 3.
    if (count != values.size())
        throw CaptureROIError::invalidFormat();
    return CaptureRegionOfInterest{platform::Rect(values[0], values[1], values[2], values[3])};
}

void CaptureRegionOfInterest::encode(platform::json::Encoder& encoder) const {
    encoder.object().encode("bounds", bounds);
}

CaptureRegionOfInterest CaptureRegionOfInterest::decode(const platform::json::Decoder& decoder) {
    return CaptureRegionOfInterest{decoder.object().decode<platform::Rect>("bounds")};
}

} // namespace tovik::automation
