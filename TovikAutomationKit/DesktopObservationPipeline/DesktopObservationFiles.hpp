#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// What the output step of an observation wrote: names only; the files belong to the output step
// and the snapshot store.
struct DesktopObservationFiles {
    std::optional<std::string> rawScreenshotPath;
    std::optional<std::string> annotatedScreenshotPath;
    std::optional<std::string> publishedSnapshotID;

    friend bool operator==(const DesktopObservationFiles&, const DesktopObservationFiles&) = default;

    static constexpr std::string_view typeName = "DesktopObservationFiles";
    void encode(platform::json::Encoder& encoder) const;
    static DesktopObservationFiles decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
