/*
 * Reads the system's window list and display list into typed values for the capture operator. The
 * list arrives as loosely typed dictionaries, and the WindowListValues readers return an empty
 * optional for a field that is absent, null, of the wrong kind or not exactly representable, so
 * callers decide what a gap means. The narrower readers for ids and bounds are built on the
 * general ones.
 */
#include "TovikAutomationKit/ScreenCaptureService/LegacyScreenCaptureOperator.hpp"

#include "Platform/Core/Checked.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"

namespace tovik::automation {

namespace {

// Treats a null entry like a missing one, so the readers below have one case to handle. The
// pointer refers into the entry and must not outlive it.
const platform::Value* windowListField(const platform::Value& entry, std::string_view key) {
    const platform::Value* value = entry.find(key);
    return value != nullptr && !value->isNull() ? value : nullptr;
}

// A number as a real only when the real denotes it exactly.
std::optional<double> exactWindowListReal(const platform::Value& number) {
    const auto real = number.doubleValue();
    // A value stored as a real passes unchanged; the round trip below is for integers.
    if (!real || number.isRealNumber()) return real;
    if (const auto signedValue = number.int64Value()) {
        // Converts the real back and compares. 9007199254740993 (2^53 + 1) becomes
        // 9007199254740992 as a double, so it is dropped rather than returned one off.
        if (platform::exactInteger<std::int64_t>(*real) == signedValue) return real;
        return std::nullopt;
    }
    // Reached when the value has no signed 64-bit form, as with integers from 2^63 upwards.
    if (const auto unsignedValue = number.uint64Value()) {
        if (platform::exactInteger<std::uint64_t>(*real) == unsignedValue) return real;
    }
    return std::nullopt;
}

} // namespace

LegacyScreenCaptureOperator::LegacyScreenCaptureOperator(CategoryLogger logger, Clock clock,
                                                         std::optional<std::string> temporaryDirectory)
    : logger_(std::move(logger)), clock_(std::move(clock)), temporaryDirectory_(std::move(temporaryDirectory)) {}

std::optional<std::int64_t> LegacyScreenCaptureOperator::WindowListValues::integer(const platform::Value& entry,
                                                                                   std::string_view key) {
    const platform::Value* value = windowListField(entry, key);
    // Checking the kind first keeps booleans and text from being read as numbers.
    if (value == nullptr || value->kind() != platform::Value::Kind::number) return std::nullopt;
    return value->int64Value();
}

std::optional<double> LegacyScreenCaptureOperator::WindowListValues::real(const platform::Value& entry,
                                                                          std::string_view key) {
    const platform::Value* value = windowListField(entry, key);
    if (value == nullptr || value->kind() != platform::Value::Kind::number) return std::nullopt;
    return exactWindowListReal(*value);
}

std::optional<bool> LegacyScreenCaptureOperator::WindowListValues::boolean(const platform::Value& entry,
                                                                           std::string_view key) {
    const platform::Value* value = windowListField(entry, key);
    return value != nullptr ? value->boolValue() : std::nullopt;
}

std::optional<std::string> LegacyScreenCaptureOperator::WindowListValues::text(const platform::Value& entry,
                                                                               std::string_view key) {
    const platform::Value* value = windowListField(entry, key);
    if (value == nullptr || value->stringValue() == nullptr) return std::nullopt;
    // Copies the string, so the result doesn't depend on the entry's lifetime.
    return *value->stringValue();
}

std::optional<std::uint32_t> LegacyScreenCaptureOperator::WindowListValues::windowNumber(const platform::Value& entry) {
    const auto number = integer(entry, platform::cg::kCGWindowNumber);
    // A number outside 32 unsigned bits, such as -1 or 4294967296, yields nothing instead of
    // wrapping to another window's id.
    return number ? platform::narrow<std::uint32_t>(*number) : std::nullopt;
}

std::optional<std::int32_t> LegacyScreenCaptureOperator::WindowListValues::ownerProcessIdentifier(
    const platform::Value& entry) {
    const auto owner = integer(entry, platform::cg::kCGWindowOwnerPID);
    return owner ? platform::narrow<std::int32_t>(*owner) : std::nullopt;
}

std::optional<platform::Rect> LegacyScreenCaptureOperator::WindowListValues::bounds(const platform::Value& entry) {
    const platform::Value* dictionary = windowListField(entry, platform::cg::kCGWindowBounds);
    if (dictionary == nullptr || dictionary->dictionaryValue() == nullptr) return std::nullopt;
    const auto x = real(*dictionary, "X");
    const auto y = real(*dictionary, "Y");
    const auto width = real(*dictionary, "Width");
    const auto height = real(*dictionary, "Height");
    // One unreadable part discards the rectangle, as a default of 0 would place the window
    // wrongly. Zero or negative sizes still pass.
    if (!x || !y || !width || !height) return std::nullopt;
    return platform::Rect(*x, *y, *width, *height);
}

std::optional<std::uint32_t> LegacyScreenCaptureOperator::displayID(const platform::cg::DisplayServices::Screen& for_) {
    return for_.displayID;
}

std::vector<LegacyScreenCaptureOperator::ActiveDisplay> LegacyScreenCaptureOperator::activeDisplays() {
    std::vector<ActiveDisplay> displays;
    for (const auto& display : platform::cg::displayServices()->activeDisplays()) {
        // The size before the insertion serves as the index, so displays are numbered from 0 in
        // the order the service lists them.
        displays.push_back({static_cast<std::int64_t>(displays.size()), display.id, display.bounds});
    }
    return displays;
}

CaptureDiagnostics LegacyScreenCaptureOperator::scaleDiagnostics(const ScreenCaptureScaleResolver::Plan& plan,
                                                                 platform::Size finalPixelSize) {
    return ScreenCaptureScaleResolver::diagnostics(plan, finalPixelSize);
}

std::vector<platform::Value> LegacyScreenCaptureOperator::windowList() {
    // A failed copy becomes an empty list, so callers can't tell it from a desktop without
    // windows.
    return SystemIdentityResolver::copyWindowList(platform::cg::kCGWindowListExcludeDesktopElements,
                                                  platform::cg::kCGNullWindowID)
        .value_or(std::vector<platform::Value>{});
}

} // namespace tovik::automation
