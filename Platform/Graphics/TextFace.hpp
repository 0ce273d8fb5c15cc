#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Error.hpp"

namespace platform::graphics {

// A string's size at one font size, in pixels (one pixel per point): the advance width of its
// glyphs, and the height of one line (ascent plus descent) with the baseline `ascent` below the
// line's top.
struct TextMetrics {
    double width = 0;
    double lineHeight = 0;
    double ascent = 0;
    friend bool operator==(const TextMetrics&, const TextMetrics&) = default;
};

// How much of each pixel a drawn string covers, 0 (nothing) to 255 (all), rows from the top. The
// first pixel lies `left` columns right of and `top` rows below the string's top-left corner (the
// start of its line box); glyphs may reach outside that box, so both may be negative.
struct TextCoverage {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::vector<std::uint8_t> coverage;
};

// One typeface that strings are measured and rasterised in. The engine behind it lives outside
// this library, so that programs which draw no text link none; a process that draws text installs
// a lookup for it (see installTextFaceLookup). Safe to use from any thread.
class TextFace {
public:
    virtual ~TextFace() = default;
    // Invalid UTF-8 measures and draws as U+FFFD.
    virtual TextMetrics measure(std::string_view text, double size) const = 0;
    virtual TextCoverage rasterize(std::string_view text, double size) const = 0;
};

// No face to draw text in: none is installed in this process, or the installed lookup found no
// font; the description names what is missing.
class TextFaceUnavailableError : public Error {
public:
    explicit TextFaceUnavailableError(std::string message) : message_(std::move(message)) {}
    std::optional<std::string> errorDescription() const override { return message_; }
    std::string domain() const override { return "platform.graphics.TextFaceUnavailableError"; }

private:
    std::string message_;
};

// Finds the bold sans-serif face labels are drawn in; throws TextFaceUnavailableError when there
// is none.
using TextFaceLookup = std::function<std::shared_ptr<const TextFace>()>;

// Replaces the process-wide lookup (an empty one removes it).
void installTextFaceLookup(TextFaceLookup lookup);
// The installed lookup's face; TextFaceUnavailableError when nothing is installed or it found none.
std::shared_ptr<const TextFace> boldSansTextFace();

} // namespace platform::graphics
