/*
 * Takes pictures of a screen, an area or a window by running the system screencapture tool as a
 * child process and decoding the PNG it writes. The three capture methods prepare arguments, an
 * output name prefix and log details, then hand over to captureImageWithSystemScreencapture. That
 * method launches the child, waits under a time limit, checks the exit status and reads the file
 * back before its scope guard removes it. Waiting races the child's exit against a timer on the
 * operator's clock, and a child that overruns is ended in two steps before a timeout is thrown.
 */
#include <unistd.h>

#include <cmath>
#include <map>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/UUID.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/ScreenCaptureService/LegacyScreenCaptureOperator.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCapturePlanner.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using platform::text::describe;

// The largest output file read back: twice the pixel bytes of the largest image that may be
// decoded, far above any PNG of it.
constexpr std::int64_t kLargestScreencaptureFile = 8 * platform::graphics::kMaximumImagePixelCount;

// Whether the child exits within `seconds` of the clock (at once, without waiting, when
// `seconds` is not above 0): its exit raced against a timer.
bool screencaptureExitedWithin(const platform::process::Child& child, double seconds,
                               const LegacyScreenCaptureOperator::Clock& clock) {
    // Two parties may answer: the exit callback with true, the timer with false. The first
    // delivery wins and the later one is ignored. Both lambdas hold this by value, so one that
    // fires after the function has returned still has an object to deliver to.
    const auto decided = platform::OneShot<bool>::make();
    child.exit()->whenDelivered([decided] { decided->deliverIfFirst(true); });
    if (decided->isDelivered()) return true;
    // Written as a negated comparison so that NaN also ends here and never reaches the deadline
    // arithmetic.
    if (!(seconds > 0)) return false;
    const auto deadline = ElementDetectionClock::instantAfter(clock->now(), seconds);
    const auto timer = platform::Task<void>::detached([decided, clock, deadline] {
        try {
            clock->sleepUntil(deadline);
        } catch (const platform::CancellationError&) {
            // Cancelled because the race is already decided, so there is nothing to deliver.
            return;
        }
        decided->deliverIfFirst(false);
    });
    const bool exited = decided->wait();
    // When the exit wins, this wakes the timer early instead of leaving it asleep until the
    // deadline.
    timer.cancel();
    return exited;
}

// The kept prefix of a longer output without the UTF-8 sequence its cut left incomplete, so
// the strict decode still reads what came before it.
platform::Bytes withoutCutSequence(platform::Bytes kept) {
    const std::size_t size = kept.size();
    // A UTF-8 sequence has at most four bytes, so its lead byte must be among the last four. For a
    // tail of E2 82, step 1 skips the continuation byte 82, step 2 finds E2 with length 3, and
    // since 3 > 2 both bytes are dropped. A complete E2 82 AC gives 3 > 3, which is false, and
    // stays whole.
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
        const std::uint8_t byte = kept[size - back];
        if ((byte & 0xC0) == 0x80) continue; // a continuation byte: its lead lies further back
        const std::size_t length = (byte & 0x80) == 0 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : 4;
        if (length > back) kept.resize(size - back);
        break;
    }
    return kept;
}

// The tool's standard error as text: strict UTF-8 (anything else reads as empty), trimmed.
std::string screencaptureStandardError(const platform::process::Child& child) {
    platform::Bytes bytes = child.standardError();
    // A byte count above the kept size means the output was cut, possibly in the middle of a
    // character. Complete output is not trimmed, so a malformed ending there still fails the
    // strict check below.
    if (child.standardErrorByteCount() > static_cast<std::int64_t>(bytes.size())) bytes = withoutCutSequence(std::move(bytes));
    const std::string text = platform::stringOf(bytes);
    if (!platform::text::isValidUTF8(text)) return {};
    return platform::text::trimmingWhitespacesAndNewlines(text);
}

} // namespace

LegacyCapturedRaster LegacyScreenCaptureOperator::captureScreenWithSystemScreencapture(
    const platform::cg::DisplayServices::Screen& screen, const std::string& correlationId) const {
    // The tool picks a display by its number, not by its ID, so the ID is first translated using
    // the active display list and the mirroring between those displays.
    const auto id = displayID(screen);
    if (!id) throw TovikError::captureFailed("Could not resolve the selected NSScreen display ID");
    const auto services = platform::cg::displayServices();
    std::vector<std::uint32_t> activeIDs;
    std::map<std::uint32_t, std::uint32_t> mirroredDisplayOwners;
    for (const ActiveDisplay& display : activeDisplays()) activeIDs.push_back(display.id);
    for (const std::uint32_t active : activeIDs) {
        const std::uint32_t source = services->mirrorsDisplay(active);
        // Zero means the display mirrors nothing. Skipping it, and a display that names itself,
        // leaves just the pairs that point to a different display.
        if (source != 0 && source != active) mirroredDisplayOwners.emplace(active, source);
    }
    const auto number = ScreenCapturePlanner::systemScreencaptureDisplayNumber(*id, activeIDs, mirroredDisplayOwners);
    if (!number) {
        throw TovikError::captureFailed("Selected display " + describe(*id) + " is not in the active display list");
    }
    return captureImageWithSystemScreencapture({"-x", "-D", describe(*number)}, "tovik-screen",
                                               "Captured screen via system screencapture",
                                               {{"displayID", describe(*id)}, {"displayNumber", describe(*number)}},
                                               correlationId);
}

LegacyCapturedRaster LegacyScreenCaptureOperator::captureAreaWithSystemScreencapture(const platform::Rect& rect,
                                                                                     const std::string& correlationId) const {
    return captureImageWithSystemScreencapture({"-x", regionArgument(rect)}, "tovik-area",
                                               "Captured area via system screencapture", {}, correlationId);
}

LegacyCapturedRaster LegacyScreenCaptureOperator::captureWindowWithSystemScreencapture(std::uint32_t windowID,
                                                                                       const std::string& correlationId) const {
    // The -o option leaves out the window shadow, which would otherwise make the image larger than
    // the window bounds it is later checked against.
    return captureImageWithSystemScreencapture({"-l", describe(windowID), "-o", "-a", "-x"},
                                               "tovik-window-" + describe(windowID),
                                               "Captured window via system screencapture",
                                               {{"windowID", describe(windowID)}}, correlationId);
}

// Builds the region option in whole numbers: the origin is rounded down and the size to the
// nearest integer. An origin of (10.7, -3.2) with size 99.5 by 40.4 becomes -R10,-4,100,40. A
// value that cannot be converted to an integer is written as 0.
std::string LegacyScreenCaptureOperator::regionArgument(const platform::Rect& for_) {
    const auto whole = [](double value) { return describe(platform::truncatingInteger<std::int64_t>(value).value_or(0)); };
    return "-R" + whole(std::floor(for_.minX())) + "," + whole(std::floor(for_.minY())) + "," +
           whole(std::round(for_.width())) + "," + whole(std::round(for_.height()));
}

LegacyCapturedRaster LegacyScreenCaptureOperator::captureImageWithSystemScreencapture(
    std::vector<std::string> arguments, const std::string& outputPrefix, const std::string& logMessage,
    LogEntry::Metadata metadata, const std::string& correlationId) const {
    // The random UUID in the name keeps captures with the same prefix from writing to one file.
    const std::string directory = temporaryDirectory_ ? *temporaryDirectory_ : platform::fs::userTemporaryDirectory();
    const std::string path =
        platform::fs::join(directory, outputPrefix + "-" + platform::UUID::random().uuidString() + ".png");
    // Whatever happens from here on, the file goes (a file that cannot be removed is left).
    const platform::ScopeExit removeOutput([&path]() noexcept { (void)::unlink(path.c_str()); });

    // The output path has to follow the options that the callers supplied.
    arguments.push_back(path);
    const std::shared_ptr<platform::process::Child> child = platform::process::childRunner()->launch(
        {.executablePath = std::string(kSystemScreencapturePath), .arguments = std::move(arguments),
         .pipeStandardError = true});
    // Throws on timeout, so past this line the child has exited and the wait below just collects
    // its termination.
    waitForSystemScreencaptureExit(*child, kSystemScreencaptureTimeoutSeconds, "screencapture " + outputPrefix, clock_);

    const platform::process::Termination termination = child->exit()->wait();
    if (termination.status != 0) {
        const std::string standardError = screencaptureStandardError(*child);
        throw TovikError::captureFailed("screencapture exited with " + describe(termination.status) +
                                        (standardError.empty() ? "" : ": " + standardError));
    }
    // The file is read into memory here, while it still exists; the guard above deletes it when
    // the method returns.
    LegacyCapturedRaster raster(platform::fs::readFileCapped(path, kLargestScreencaptureFile));
    metadata.insert_or_assign("imageSize", describe(raster.image->width()) + "x" + describe(raster.image->height()));
    logger_.debug(logMessage, std::move(metadata), correlationId);
    return raster;
}

// Returns normally if the child exits in time. Otherwise it asks the child to terminate, allows a
// grace period, then kills it and allows another, so the longest wait is the timeout plus two
// grace periods. A child that exits during the grace period still counts as timed out.
void LegacyScreenCaptureOperator::waitForSystemScreencaptureExit(platform::process::Child& child, double timeoutSeconds,
                                                                 const std::string& operationName, const Clock& clock) {
    if (screencaptureExitedWithin(child, timeoutSeconds, clock)) return;
    child.terminate();
    if (!screencaptureExitedWithin(child, kSystemScreencaptureGraceSeconds, clock)) {
        // The result of the wait after the kill is ignored because the timeout is thrown either
        // way.
        child.kill();
        (void)screencaptureExitedWithin(child, kSystemScreencaptureGraceSeconds, clock);
    }
    throw TovikError::timeout(operationName, timeoutSeconds);
}

} // namespace tovik::automation
