/*
 * Saves one kept frame as a numbered PNG, appends it to the video when one is wanted, and returns
 * its entry for the record. The video writer is made at the first save, because its size comes
 * from that image and the resolution cap. saveFrame takes the file number from frames_.size(), so
 * the caller must add each returned entry to frames_ before it saves the next. The bytes it adds
 * to totalBytes_ are what the size cap is tested against.
 */
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureArtifactWriter.hpp"
#include "TovikAutomationKit/WatchCapture/WatchCaptureSession.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// The cap as a whole number of pixels: none when there is no cap or it is no usable number.
std::optional<std::int64_t> videoMaximumDimension(const std::optional<double>& resolutionCap) {
    if (!resolutionCap || !std::isfinite(*resolutionCap))
        return std::nullopt;
    const double whole = std::trunc(*resolutionCap);
    constexpr double int64Bound = 9223372036854775808.0;
    // 2^63 does not fit a signed 64-bit integer but -2^63 does, hence the uneven comparisons. Zero
    // and negative caps pass through and are treated as no cap by scaledVideoSize.
    if (whole >= int64Bound || whole < -int64Bound)
        return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

std::string keptFrameFileName(std::size_t keptFrames) {
    char name[32];
    // Numbers start at 1 and have at least four digits: keep-0001.png first, and keep-10000.png
    // after keep-9999.png.
    std::snprintf(name, sizeof name, "keep-%04llu.png", static_cast<unsigned long long>(keptFrames + 1));
    return name;
}

} // namespace

// Shrinks the longer side to the cap and keeps the proportions, but does not enlarge: 1920x1080
// with a cap of 960 gives a scale of 0.5 and 960x540, while a cap of 4000 leaves it as it is.
WatchCaptureSession::VideoSize
WatchCaptureSession::scaledVideoSize(platform::Size size, std::optional<std::int64_t> maxDimension) {
    const auto truncated = VideoSize{static_cast<std::int64_t>(std::trunc(size.width)),
                                     static_cast<std::int64_t>(std::trunc(size.height))};
    if (!maxDimension || *maxDimension <= 0)
        return truncated;
    const double longest = std::trunc(std::max(size.width, size.height));
    const auto maximum = static_cast<double>(*maxDimension);
    if (!(maximum < longest))
        return truncated;
    const double scale = maximum / longest;
    const auto side = [scale](double length) {
        // A very thin image could round to nothing: 4000x1 with a cap of 100 gives a height of
        // 0.025, which is raised to 1.
        return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::round(scale * length)));
    };
    return {side(size.width), side(size.height)};
}

void WatchCaptureSession::prepareVideoWriterIfNeeded(const platform::graphics::Image& image) {
    platform::MainActor::run([&] {
        // Later frames return here, so the size taken from the first saved image holds for the
        // whole video.
        if (!videoOut_ || videoWriter_)
            return;
        const double fps = videoWriterFPS_.value_or(options_.activeFps);
        const VideoSize size = scaledVideoSize(
            platform::Size{static_cast<double>(image.width()), static_cast<double>(image.height())},
            videoMaximumDimension(options_.resolutionCap));
        videoWriter_ = std::make_shared<VideoWriter>(*videoOut_, size.width, size.height, fps,
                                                     VideoWriter::defaultCustodyDescriptorOpener(),
                                                     videoFileWriterFactory_);
    });
}

CaptureFrameInfo
WatchCaptureSession::saveFrame(const std::shared_ptr<const platform::graphics::Image>& cgImage,
                               const FrameSaveContext& context) {
    return platform::MainActor::run([&] {
        prepareVideoWriterIfNeeded(*cgImage);
        if (videoWriter_)
            videoWriter_->append(*cgImage);
        const std::string name = keptFrameFileName(frames_.size());
        const std::string path = outputRoot_ + "/" + name;
        // Passed to the PNG writer alone; the video was given the image without boxes.
        const std::optional<std::vector<platform::Rect>> highlight =
            options_.highlightChanges ? context.motionBoxes : std::nullopt;
        const std::string digest = WatchCaptureArtifactWriter::writePNG(cgImage, path, highlight);
        std::int64_t bytes = 0;
        try {
            bytes = platform::fs::statusFollowingLinks(path).size;
        } catch (...) {
            throw TovikError::fileIOError("Failed to inspect written frame " + name + ": " +
                                          platform::localizedDescriptionOf(std::current_exception()));
        }
        // Reached only after the PNG was written and its size read. The video and the contact
        // sheet are not added here.
        totalBytes_ += bytes;
        CaptureFrameInfo info;
        info.index = context.index;
        info.path = path;
        info.file = name;
        info.timestampMs = context.timestampMs;
        info.changePercent = context.changePercent;
        info.reason = context.reason;
        // An empty list is left out, so an entry has either real boxes or none. They are recorded
        // even when highlighting is off.
        if (context.motionBoxes && !context.motionBoxes->empty())
            info.motionBoxes = context.motionBoxes;
        info.sha256 = digest;
        if (const auto& diagnostics = context.capture.metadata.diagnostics())
            info.captureEngine = diagnostics->engine;
        return info;
    });
}

} // namespace tovik::automation
