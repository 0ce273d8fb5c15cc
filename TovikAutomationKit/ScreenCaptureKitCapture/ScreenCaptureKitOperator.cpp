/*
 * Captures a whole display or an area of one as PNG with metadata, and supplies display, scale and
 * message helpers for window captures. The public calls enter the main actor and run the matching
 * Impl method there. That method fetches the shareable content, picks a display, builds a
 * CaptureFrameRequest and passes it to captureDisplayFrame, which starts the frame source and
 * takes one frame. The image is then encoded and the frame's metadata moves into the result
 * unchanged. A bad index, an area outside the displays or an absent image ends in a TovikError.
 */
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOperator.hpp"

#include <algorithm>
#include <chrono>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/PNGData.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCaptureGate.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCapturePlanner.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using platform::text::describe;
using SckOperatorGate = ScreenCaptureKitCaptureGate;

// "<x>,<y> <width>x<height>", each number as a real.
std::string sckAreaText(const platform::Rect& rect) {
    return describe(rect.origin.x) + "," + describe(rect.origin.y) + " " + describe(rect.size.width) + "x" +
           describe(rect.size.height);
}

} // namespace

// Members are initialised in their declaration order, where exactWindowPlanCache_ stands before
// clock_. That is why the cache can be given clock before the parameter is moved into clock_; with
// the two members swapped, it would be handed an empty, moved-from pointer.
ScreenCaptureKitOperator::ScreenCaptureKitOperator(CategoryLogger logger,
                                                   std::shared_ptr<AutomationFeedbackClient> feedbackClient,
                                                   std::shared_ptr<CaptureFrameSource> frameSource,
                                                   Clock clock, RetrySleeper sleeper)
    : logger_(std::move(logger)), feedbackClient_(std::move(feedbackClient)),
      frameSource_(std::move(frameSource)),
      exactWindowPlanCache_(PlanCache::make(std::chrono::seconds(2), 32, clock)), clock_(std::move(clock)),
      sleeper_(std::move(sleeper)) {}

// The lambda holds the arguments by reference, which works because run hands back the finished
// result, so the caller's values outlive the body.
CaptureResult ScreenCaptureKitOperator::captureScreen(std::optional<std::int64_t> displayIndex,
                                                      const std::string& correlationId,
                                                      CaptureVisualizerMode visualizerMode,
                                                      CaptureScalePreference scale) {
    return platform::MainActor::run(
        [&] { return captureScreenImpl(displayIndex, correlationId, visualizerMode, scale); });
}

CaptureResult ScreenCaptureKitOperator::captureArea(const platform::Rect& rect,
                                                    const std::string& correlationId,
                                                    CaptureScalePreference scale) {
    return platform::MainActor::run([&] { return captureAreaImpl(rect, correlationId, scale); });
}

CaptureResult ScreenCaptureKitOperator::captureScreenImpl(std::optional<std::int64_t> displayIndex,
                                                          const std::string& correlationId,
                                                          CaptureVisualizerMode visualizerMode,
                                                          CaptureScalePreference scale) {
    logger_.debug("Fetching shareable content", {}, correlationId);
    const platform::sck::SCShareableContent content = SckOperatorGate::currentShareableContent();
    // This list and the display picked from it are references into content, which therefore has to
    // live until the feedback at the end, where display.frame is still read.
    const std::vector<platform::sck::SCDisplay>& displays = content.displays;
    const auto count = static_cast<std::int64_t>(displays.size());
    logger_.debug("Found displays", {{"count", count}}, correlationId);
    // Tested before the index, so that the range in the next error message has at least one
    // display; with none it would read 0--1.
    if (displays.empty()) {
        logger_.error("No displays found", {}, correlationId);
        throw TovikError::captureFailed("No displays available for capture");
    }
    // A missing index means the first display. Refusing negative values also protects the cast to
    // size_t below, where -1 would become a huge position. With two displays, index 2 is refused
    // with the range 0-1.
    const std::int64_t index = displayIndex.value_or(0);
    if (index < 0 || index >= count) {
        throw TovikError::invalidInput("displayIndex: Index " + describe(index) +
                                       " is out of range. Available displays: 0-" + describe(count - 1));
    }
    const platform::sck::SCDisplay& display = displays[static_cast<std::size_t>(index)];
    logger_.debug("Creating screenshot of display", {{"displayID", display.displayID}}, correlationId);
    // The request carries two rectangles: the display's frame on the desktop and the part to
    // capture, relative to the display itself. For a whole display the second starts at 0,0
    // wherever the display sits: a frame at 1920,0 of 1280x720 gives a source of 0,0 1280x720.
    const CaptureFrameRequest request{CaptureMode::screen,
                                      display,
                                      index,
                                      describe(display.displayID),
                                      display.frame,
                                      platform::Rect(platform::Point{0, 0}, display.frame.size),
                                      scale,
                                      correlationId};
    CaptureFrameSource::Frame frame = captureDisplayFrame(request);
    platform::Bytes imageData = pngData(*frame.cgImage);
    logger_.debug("Screenshot created",
                  {{"imageSize", describe(frame.cgImage->width()) + "x" + describe(frame.cgImage->height())},
                   {"dataSize", static_cast<std::int64_t>(imageData.size())}},
                  correlationId);
    // Feedback comes after the frame has been taken and encoded, so a flash cannot land in the
    // picture and a failed capture shows none.
    showFeedback(visualizerMode, display.frame);
    return CaptureResult{std::move(imageData), std::nullopt, std::move(frame.metadata), std::nullopt};
}

// Works on the first display whose frame contains rect. An area reaching across two displays is
// refused rather than cropped: with frames spanning x 0 to 1920 and 1920 to 3840, an area from
// 1800 to 2100 fits neither.
CaptureResult ScreenCaptureKitOperator::captureAreaImpl(const platform::Rect& rect,
                                                        const std::string& correlationId,
                                                        CaptureScalePreference scale) {
    logger_.debug("Finding display containing rect", {}, correlationId);
    const platform::sck::SCShareableContent content = SckOperatorGate::currentShareableContent();
    const auto holder = std::find_if(
        content.displays.begin(), content.displays.end(),
        [&rect](const platform::sck::SCDisplay& display) { return display.frame.contains(rect); });
    if (holder == content.displays.end()) {
        logger_.error("No display contains the specified area", {{"rect", sckAreaText(rect)}}, correlationId);
        throw TovikError::invalidInput("captureArea: The specified area is not within any display bounds");
    }
    const platform::sck::SCDisplay& display = *holder;
    logger_.debug("Found display for area", {{"displayID", display.displayID}}, correlationId);
    // The index is the position, from 0, of the first display with this ID, the same numbering
    // that captureScreenImpl accepts.
    const auto sameID =
        std::find_if(content.displays.begin(), content.displays.end(),
                     [&](const platform::sck::SCDisplay& d) { return d.displayID == display.displayID; });
    const std::int64_t index = sameID == content.displays.end() ? 0 : sameID - content.displays.begin();
    // Here the desktop rectangle is the area itself, not the display's frame, and the planner
    // derives the display-relative source from the two.
    const CaptureFrameRequest request{CaptureMode::area,
                                      display,
                                      index,
                                      describe(display.displayID),
                                      rect,
                                      ScreenCapturePlanner::displayLocalSourceRect(rect, display.frame),
                                      scale,
                                      correlationId};
    CaptureFrameSource::Frame frame = captureDisplayFrame(request);
    platform::Bytes imageData = pngData(*frame.cgImage);
    // No feedback follows, since captureArea takes no visualizer mode.
    return CaptureResult{std::move(imageData), std::nullopt, std::move(frame.metadata), std::nullopt};
}

// start has to come first, because it gives the source the request that nextFrame answers. A
// missing frame and a frame without an image both throw, which is why the callers can dereference
// cgImage untested.
CaptureFrameSource::Frame ScreenCaptureKitOperator::captureDisplayFrame(const CaptureFrameRequest& request) {
    frameSource_->start(request);
    std::optional<CaptureFrameSource::Frame> frame = frameSource_->nextFrame(std::nullopt);
    if (!frame || !frame->cgImage)
        throw TovikError::captureFailed("Single-shot produced no image");
    return std::move(*frame);
}

std::string ScreenCaptureKitOperator::windowIndexError(std::int64_t requestedIndex,
                                                       std::int64_t totalWindows) {
    return ScreenCapturePlanner::windowIndexOutOfRangeMessage(requestedIndex, totalWindows);
}

std::optional<ScreenCaptureKitOperator::DisplayForWindow>
ScreenCaptureKitOperator::resolveDisplayForWindow(const platform::sck::SCWindow& window,
                                                  const std::vector<platform::sck::SCDisplay>& displays) {
    // Filled in the order of displays, so an index the planner finds here is also right for
    // displays. Sorting or filtering one list alone would return the wrong display.
    std::vector<platform::Rect> frames;
    for (const auto& display : displays)
        frames.push_back(display.frame);
    const ScreenCapturePlanner::WindowDisplayMatch match =
        ScreenCapturePlanner::matchDisplay(window.frame, frames);
    if (const auto* mapped = match.as<ScreenCapturePlanner::WindowDisplayMatch::Mapped>()) {
        return DisplayForWindow{displays.at(static_cast<std::size_t>(mapped->displayIndex)), true};
    }
    if (const auto* unmapped = match.as<ScreenCapturePlanner::WindowDisplayMatch::Unmapped>()) {
        return DisplayForWindow{displays.at(static_cast<std::size_t>(unmapped->fallbackDisplayIndex)), false};
    }
    // Reached when the match is neither mapped nor unmapped; the caller then has no display to
    // capture on.
    return std::nullopt;
}

// The pixel width is looked up now, by display ID, while the width in points comes from the
// display passed in. A display the services no longer know is planned with a pixel width of 0.
ScreenCaptureKitOperator::ScalePlan ScreenCaptureKitOperator::scalePlan(const platform::sck::SCDisplay& for_,
                                                                        CaptureScalePreference preference) {
    const auto services = platform::cg::displayServices();
    const auto current = services->display(for_.displayID);
    return ScreenCaptureScaleResolver::plan(preference, for_.displayID, current ? current->pixelsWide : 0,
                                            for_.frame.width(), services->screens());
}

// Takes both widths from the given topology entry instead of looking the display up again, so the
// plan agrees with that topology; the screens are still read at the time of the call.
ScreenCaptureKitOperator::ScalePlan
ScreenCaptureKitOperator::scalePlan(const ScreenCaptureDisplayTopology::Display& for_,
                                    CaptureScalePreference preference) {
    return ScreenCaptureScaleResolver::plan(preference, for_.displayID, for_.pixelWidth, for_.bounds.width(),
                                            platform::cg::displayServices()->screens());
}

void ScreenCaptureKitOperator::showFeedback(CaptureVisualizerMode visualizerMode,
                                            const platform::Rect& frame) const {
    // There is no default case, so a mode added to the enum without a case here would show
    // nothing.
    switch (visualizerMode) {
    case CaptureVisualizerMode::none:
        break;
    case CaptureVisualizerMode::screenshotFlash:
        feedbackClient_->showScreenshotFlash(frame);
        break;
    case CaptureVisualizerMode::watchCapture:
        feedbackClient_->showWatchCapture(frame);
        break;
    }
}

} // namespace tovik::automation
