#pragma once

#include <string>
#include <string_view>

namespace tovik::automation {

// Writes what an observation saw: the raw screenshot, its annotated copy and the snapshot.
class ObservationOutputWriter {
public:
    // The raw path without its last extension, followed by "_annotated.png", whatever the raw
    // file's format.
    static std::string annotatedScreenshotPath(std::string_view rawScreenshotPath);
};

} // namespace tovik::automation
