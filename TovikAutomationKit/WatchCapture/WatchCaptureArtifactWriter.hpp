#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Graphics/Image.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureContactSheet.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureFrameInfo.hpp"

namespace tovik::automation {

// Turns watch-capture images into files: kept frames as PNG files with the digest that later
// proofs compare against, the contact sheet of up to columns × columns kept frames, and images
// resized for a resolution cap. Failures are TovikError values.
class WatchCaptureArtifactWriter {
public:
    // Encodes `image` as PNG, with `highlight`'s boxes (image pixels from the top left) outlined
    // in red when there are any, and writes it atomically (mode 0600) to `to`, replacing a file
    // there. Gives the SHA-256 of the written bytes.
    static std::string writePNG(const std::shared_ptr<const platform::graphics::Image>& image,
                                const std::string& to,
                                const std::optional<std::vector<platform::Rect>>& highlight);

    // Draws the frames (sampled down to columns × columns when there are more) into rows of
    // `thumbSize` cells counted from the top and writes "contact.png" in `outputRoot`. Each
    // frame file must still carry its recorded digest. Cancellation while a frame is read
    // surfaces as CancellationError.
    static CaptureContactSheet buildContactSheet(const std::vector<CaptureFrameInfo>& frames,
                                                 const std::string& outputRoot, std::int64_t columns,
                                                 platform::Size thumbSize);

    // `image` drawn at `to` (each side rounded and at least 1 pixel); nothing for a side not
    // above 0 or when no context can be made.
    static std::shared_ptr<const platform::graphics::Image>
    resize(const std::shared_ptr<const platform::graphics::Image>& image, platform::Size to);

    // `image` with every box outlined (0.8 red, 0.2 % of the width but at least 2 pixels wide);
    // nothing when no context can be made.
    static std::shared_ptr<const platform::graphics::Image>
    annotate(const platform::graphics::Image& image, const std::vector<platform::Rect>& boxes);

    // `maxCount` frames spread evenly, the first and the last always among them; all of them
    // when there are no more than `maxCount`, the first for a maximum of 1, none below 1.
    static std::vector<CaptureFrameInfo> sampleFrames(const std::vector<CaptureFrameInfo>& frames,
                                                      std::int64_t maxCount);
};

} // namespace tovik::automation
