#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationFiles.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void DesktopObservationFiles::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("rawScreenshotPath", rawScreenshotPath);
    object.encodeIfPresent("annotatedScreenshotPath", annotatedScreenshotPath);
    object.encodeIfPresent("publishedSnapshotID", publishedSnapshotID);
}

DesktopObservationFiles DesktopObservationFiles::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return DesktopObservationFiles{object.decodeIfPresent<std::string>("rawScreenshotPath"),
                                   object.decodeIfPresent<std::string>("annotatedScreenshotPath"),
                                   object.decodeIfPresent<std::string>("publishedSnapshotID")};
}

} // namespace tovik::automation
