/*
 * Drives the capture fallback runner through scripted engine answers and checks the result, log
 * lines, observer records and pauses it leaves behind. The pause handler only records its argument
 * and the clock moves only when an attempt advances it, so durations are exact and no retry really
 * waits. The fixture's list of attempts doubles as the position in the script, so it has to be
 * empty before another script starts. Two further tests need no fixture: one pins which errors
 * earn a delayed retry, the other which captures the scaler redraws and which it hands back
 * untouched.
 */
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureFallbackRunner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Graphics/BitmapContext.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureImageScaler.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenCaptureKitTransientError.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using API = ScreenCaptureAPI;
using Level = protocols::LogLevel;
using testing::capturedBytes;
using testing::capturedResult;
using testing::declinedStream;
using testing::loggedMessages;

// One call of the runner's observer. The error is kept as text because two exception pointers
// compare by identity, not by content; a success is expected to carry an empty text. The defaulted
// equality compares durations exactly, which works because the clock is moved by hand.
struct Observation {
    std::string operationName;
    API api;
    double duration;
    bool succeeded;
    std::string error;
    bool operator==(const Observation&) const = default;
};

// A runner over a clock the attempts move, a pause that records what it was asked to wait, and
// an observer that records every attempt.
struct FallbackRunnerTest : ::testing::Test {
    // Builds a fresh runner on every call. Its callbacks capture the fixture, so the runner must
    // not outlive the test. The tests that pass std::nullopt as the engine list rely on this base
    // order, modern before legacy.
    ScreenCaptureFallbackRunner runner(std::vector<API> base = {API::modern, API::legacy}) {
        return ScreenCaptureFallbackRunner(
            std::move(base),
            [this](const std::string& name, API api, double duration, bool succeeded, std::exception_ptr error) {
                observations.push_back({name, api, duration, succeeded, platform::descriptionOf(error)});
            },
            [this](std::chrono::nanoseconds pause) {
                // Recorded before the throw, so a cancelled pause still counts as a pause that was
                // asked for.
                pauses.push_back(pause);
                if (cancelDuringPause) throw platform::CancellationError();
            },
            clock);
    }

    // Each engine's answers in order; an engine's attempt takes 1.5 s of the test's clock.
    std::function<CaptureResult(API)> scripted(std::vector<std::pair<API, std::exception_ptr>> script) {
        // The script is moved into the returned function, which therefore stays valid after the
        // caller's list is gone.
        return [this, script = std::move(script)](API api) {
            // The number of attempts so far selects the answer: with one attempt recorded, entry 1
            // is next. An attempt beyond the end of the script makes at() throw std::out_of_range,
            // so an unexpected extra try cannot pass unnoticed.
            const auto& [expected, error] = script.at(attempts.size());
            attempts.push_back(api);
            EXPECT_EQ(api, expected);
            EXPECT_TRUE(platform::MainActor::isCurrent());
            // Time moves before the error is thrown, so a failing attempt also uses up 1.5 s. The
            // 0.0 expected for failures is thus what the runner reports, not the time that passed.
            clock->advance(1500ms);
            if (error) std::rethrow_exception(error);
            // The bytes are the engine's display name, which lets a test read from the result who
            // produced it. The reason "earlier" stands for one already in the diagnostics, to show
            // when the runner replaces it and when it keeps it.
            return capturedResult(std::string(displayName(api)), CaptureMode::screen, std::nullopt, "earlier");
        };
    }

    // Members are initialised in declaration order: the logging service has to precede the logger
    // made from it, just as the ordinary error further down has to precede its text.
    std::shared_ptr<MockLoggingService> logging = std::make_shared<MockLoggingService>();
    CategoryLogger logger = logging->logger("ScreenCapture");
    std::shared_ptr<ManualDetectionClock> clock = std::make_shared<ManualDetectionClock>();
    std::vector<Observation> observations;
    std::vector<std::chrono::nanoseconds> pauses;
    std::vector<API> attempts;
    // Makes the pause handler throw a cancellation, as if the task were cancelled while waiting to
    // retry.
    bool cancelDuringPause = false;
    // A failure that is not transient, so it leads to the next engine without a retry of the same
    // one.
    const std::exception_ptr ordinary = std::make_exception_ptr(TovikError::captureFailed("no pixels"));
    const std::string ordinaryText = platform::descriptionOf(ordinary);
};

// An ordinary failure goes straight to the next engine. The final result must name the second
// engine and replace the recorded reason "earlier" with the first engine's failure.
TEST_F(FallbackRunnerTest, AFailedEngineFallsBackAndTheResultNamesTheEngineAndWhyTheFirstWasGivenUp) {
    const CaptureResult result = runner().runCapture("captureScreen", logger, "C-1", std::nullopt,
                                                     scripted({{API::modern, ordinary}, {API::legacy, nullptr}}));
    EXPECT_EQ(capturedBytes(result), "CGWindowList");
    EXPECT_EQ(result.metadata.diagnostics()->engine, "CGWindowList");
    EXPECT_EQ(result.metadata.diagnostics()->fallbackReason, "ScreenCaptureKit failed: " + ordinaryText);
    EXPECT_EQ(loggedMessages(*logging, Level::debug),
              (std::vector<std::string>{"Attempting captureScreen via ScreenCaptureKit",
                                        "Attempting captureScreen via CGWindowList"}));
    EXPECT_EQ(loggedMessages(*logging, Level::warning),
              (std::vector<std::string>{"ScreenCaptureKit capture failed, retrying with fallback API"}));
    EXPECT_EQ(loggedMessages(*logging, Level::info),
              (std::vector<std::string>{"captureScreen succeeded via CGWindowList"}));
    const auto success = testing::loggedEntry(*logging, "captureScreen succeeded via CGWindowList");
    EXPECT_EQ(success->metadata.at("engine"), LogEntry::MetadataValue("CGWindowList"));
    // The 1500 ms of the successful attempt appear in seconds with two decimals. Only that attempt
    // is counted; both together would give 3.00.
    EXPECT_EQ(success->metadata.at("duration"), LogEntry::MetadataValue("1.50"));
    EXPECT_EQ(success->correlationId, "C-1");
    EXPECT_EQ(testing::loggedEntry(*logging, "ScreenCaptureKit capture failed, retrying with fallback API")->metadata.at("error"),
              LogEntry::MetadataValue(ordinaryText));
    // The failed attempt is reported with duration 0.0 although the clock moved 1.5 s during it;
    // only the success carries a measured time.
    EXPECT_EQ(observations, (std::vector<Observation>{{"captureScreen", API::modern, 0.0, false, ordinaryText},
                                                      {"captureScreen", API::legacy, 1.5, true, ""}}));
    EXPECT_TRUE(pauses.empty());
}

// With no failure before it, a success must not have its recorded reason overwritten. The second
// half uses the generic run, which returns a plain value and has no capture metadata to complete.
TEST_F(FallbackRunnerTest, AFirstSuccessKeepsTheReasonTheEngineRecordedAndRunReturnsTheValueUnchanged) {
    // The explicit engine list takes precedence over the runner's base: had the base been used,
    // the modern engine would have come first and missed the script.
    const CaptureResult result =
        runner().runCapture("captureArea", logger, "C-2", std::vector<API>{API::legacy}, scripted({{API::legacy, nullptr}}));
    EXPECT_EQ(result.metadata.diagnostics()->engine, "CGWindowList");
    EXPECT_EQ(result.metadata.diagnostics()->fallbackReason, "earlier");

    // The legacy attempt of the first half would otherwise still be in the list compared below.
    attempts.clear();
    const std::int64_t value = runner({API::legacy}).run<std::int64_t>(
        "probe", logger, "C-3", std::nullopt, [&](API api) -> std::int64_t {
            attempts.push_back(api);
            return 42;
        });
    EXPECT_EQ(value, 42);
    EXPECT_EQ(attempts, std::vector<API>{API::legacy});
}

// A transient denial gives the same engine one more try after a pause. If that try fails as well,
// the run moves to the next engine, or ends with the retry's error when there is none.
TEST_F(FallbackRunnerTest, ATransientDenialIsRetriedOncePerEngineAfterThePause) {
    const auto transient = declinedStream("The user DECLINED TCC for this capture");
    const std::string transientText = platform::descriptionOf(transient);
    // One scripted run with everything it should leave behind: result, log lines by level, and
    // observer records.
    struct Case {
        std::string name;
        std::vector<API> engines;
        std::vector<std::pair<API, std::exception_ptr>> script;
        std::optional<std::string> outcome; // bytes of the result, or nothing when the run fails
        std::vector<std::string> warnings;
        std::vector<std::string> infos;
        std::vector<Observation> observations;
        // Number of debug lines announcing an attempt. It can be lower than the number of
        // attempts: a denial followed by a successful retry makes two attempts but one
        // announcement.
        std::size_t attemptMessages;
    };
    // In the second case the modern engine is denied twice: the first denial causes the pause and
    // the retry, the second only the fallback warning. Three attempts are therefore observed with
    // two announcements and a single pause.
    const std::vector<Case> cases = {
        {"retry succeeds",
         {API::modern, API::legacy},
         {{API::modern, transient}, {API::modern, nullptr}},
         "ScreenCaptureKit",
         {"ScreenCaptureKit capture hit transient ScreenCaptureKit denial; retrying once"},
         {"captureWindow succeeded via ScreenCaptureKit after transient retry"},
         {{"captureWindow", API::modern, 0.0, false, transientText}, {"captureWindow", API::modern, 1.5, true, ""}},
         1},
        {"twice transient: the next engine without a second pause",
         {API::modern, API::legacy},
         {{API::modern, transient}, {API::modern, transient}, {API::legacy, nullptr}},
         "CGWindowList",
         {"ScreenCaptureKit capture hit transient ScreenCaptureKit denial; retrying once",
          "ScreenCaptureKit capture failed, retrying with fallback API"},
         {"captureWindow succeeded via CGWindowList"},
         {{"captureWindow", API::modern, 0.0, false, transientText},
          {"captureWindow", API::modern, 0.0, false, transientText},
          {"captureWindow", API::legacy, 1.5, true, ""}},
         2},
        {"the window list gets its retry too, and the last engine's retry error ends the run",
         {API::legacy},
         {{API::legacy, transient}, {API::legacy, ordinary}},
         std::nullopt,
         {"CGWindowList capture hit transient ScreenCaptureKit denial; retrying once"},
         {},
         {{"captureWindow", API::legacy, 0.0, false, transientText},
          {"captureWindow", API::legacy, 0.0, false, ordinaryText}},
         1},
    };
    // The cases share one fixture, so logs, observations, pauses and attempts are emptied first. A
    // leftover attempt would also make the next script start in the middle.
    for (const Case& c : cases) {
        logging->setLoggedEntries({});
        observations.clear();
        pauses.clear();
        attempts.clear();
        std::optional<std::string> outcome;
        try {
            // Stays empty when the run throws, so a case that should succeed but fails is caught
            // by the comparison with its expected outcome.
            outcome = capturedBytes(runner().runCapture("captureWindow", logger, "C", c.engines, scripted(c.script)));
        } catch (const TovikError& error) {
            // The error must be the one from the retry, not the transient denial that came before
            // it.
            EXPECT_EQ(error.localizedDescription(), TovikError::captureFailed("no pixels").localizedDescription()) << c.name;
        }
        EXPECT_EQ(outcome, c.outcome) << c.name;
        // Exactly one pause in each case, including the one with two denials in a row.
        EXPECT_EQ(pauses, std::vector<std::chrono::nanoseconds>{350ms}) << c.name;
        EXPECT_EQ(loggedMessages(*logging, Level::warning), c.warnings) << c.name;
        EXPECT_EQ(loggedMessages(*logging, Level::info), c.infos) << c.name;
        EXPECT_EQ(observations, c.observations) << c.name;
        // Equal sizes mean the whole script was consumed; a run that stopped early would leave
        // answers unused.
        EXPECT_EQ(attempts.size(), c.script.size()) << c.name;
        // The retry announces no new attempt.
        EXPECT_EQ(loggedMessages(*logging, Level::debug).size(), c.attemptMessages) << c.name;
    }
}

// Cancellation is neither an ordinary failure nor a transient one: it leaves the runner at once,
// whether it comes from an attempt or from the pause.
TEST_F(FallbackRunnerTest, CancellationEndsTheRunWithoutFallingBack) {
    // Thrown by the attempt: the second engine is never tried.
    const auto cancelled = std::make_exception_ptr(platform::CancellationError());
    // The script holds a single answer, so trying the legacy engine would raise std::out_of_range
    // instead of the expected cancellation.
    EXPECT_THROW(runner().runCapture("captureScreen", logger, "C", std::nullopt, scripted({{API::modern, cancelled}})),
                 platform::CancellationError);
    EXPECT_EQ(attempts, std::vector<API>{API::modern});
    // The cancelled attempt itself is still reported to the observer.
    EXPECT_EQ(observations.size(), 1U);

    // During the pause: no further attempt and no further observation.
    attempts.clear();
    observations.clear();
    cancelDuringPause = true;
    // The denial asks for a retry, and the pause before it throws. The one record left is that of
    // the denied attempt.
    EXPECT_THROW(runner().runCapture("captureScreen", logger, "C", std::nullopt,
                                     scripted({{API::modern, declinedStream("transient TCC")}})),
                 platform::CancellationError);
    EXPECT_EQ(attempts, std::vector<API>{API::modern});
    EXPECT_EQ(observations.size(), 1U);
}

// Cancellation is checked before an attempt starts, but a result that arrives after the request is
// still returned rather than thrown away.
TEST_F(FallbackRunnerTest, ARunInACancelledTaskMakesNoAttemptButASuccessUnderWayIsKept) {
    std::function<CaptureResult(API)> attempt = scripted({{API::modern, nullptr}});
    // Captures the attempt function by reference, so the second half can put another one in its
    // place and reuse this call.
    const auto run = [&] { return runner().runCapture("captureScreen", logger, "C", std::nullopt, attempt); };
    // The two latches fix the order: the body is running before cancel is called, and it enters
    // the runner only once cancellation has been requested. Without them the run could finish
    // before the request.
    platform::Latch started(1);
    platform::Latch cancelled(1);
    const auto task = platform::Task<std::string>::start([&] {
        started.countDown();
        cancelled.wait();
        return capturedBytes(run());
    });
    started.wait();
    task.cancel();
    cancelled.countDown();
    EXPECT_THROW(task.value(), platform::CancellationError);
    EXPECT_TRUE(attempts.empty());

    // The attempt has to cancel the very task it runs in, so the handle lives in a shared pointer
    // that is declared first and filled when the task starts.
    std::shared_ptr<platform::Task<std::string>> self;
    attempt = [&](API) {
        // Cancellation requested while the attempt runs.
        self->cancel();
        return capturedResult("kept");
    };
    // Holds the body back until the handle has been assigned; otherwise the attempt could call
    // cancel through a pointer that is still null.
    platform::Latch handed(1);
    self = std::make_shared<platform::Task<std::string>>(platform::Task<std::string>::start([&] {
        handed.wait();
        return capturedBytes(run());
    }));
    handed.countDown();
    EXPECT_EQ(self->value(), "kept");
}

// Domain, code and wording must all fit before a retry is granted. An empty expectation means no
// retry; 350'000'000 ns is the 350 ms pause seen in the runner's tests.
TEST(ScreenCaptureKitTransientErrorTest, OnlyADeclinedStreamSpeakingOfATransientDecisionIsRetried) {
    const std::string domain(platform::sck::kSCStreamErrorDomain);
    struct Case {
        std::string name;
        std::exception_ptr error;
        std::optional<std::uint64_t> expected;
    };
    // The phrase is matched regardless of case and inside longer words: "Declined TCCs" counts as
    // declined tcc. The later rows each break one condition, and those carrying "transient TCC"
    // show that the wording alone is not enough.
    const std::vector<Case> cases = {
        {"declined tcc, any case", declinedStream("The user Declined TCCs for application, window, display capture"),
         350'000'000},
        {"transient tcc", declinedStream("a transient TCC decision"), 350'000'000},
        {"temporary tcc", declinedStream("TEMPORARY tcc"), 350'000'000},
        {"declined stream without the phrases", declinedStream("The user declined screen capture"), std::nullopt},
        {"the phrase in another domain",
         std::make_exception_ptr(platform::ErrorObject("Other", -3801, {{"NSLocalizedDescription", "transient TCC"}})),
         std::nullopt},
        {"another code of the stream domain",
         std::make_exception_ptr(platform::ErrorObject(domain, -3815, {{"NSLocalizedDescription", "transient TCC"}})),
         std::nullopt},
        {"a project error", std::make_exception_ptr(TovikError::captureFailed("transient TCC")), std::nullopt},
        {"a foreign exception", std::make_exception_ptr(std::runtime_error("transient tcc")), std::nullopt},
        {"nothing", nullptr, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScreenCaptureKitTransientError::retryDelayNanoseconds(c.error), c.expected) << c.name;
}

// Draws an opaque colour in a premultiplied context, then wraps the same bytes under the requested
// alpha layout. At alpha 255 straight and premultiplied values are equal, so the relabelling needs
// no conversion. Bytes are not reordered for alpha-first layouts, so such images serve to check
// the layout, not colours.
std::shared_ptr<const platform::graphics::Image> solidImage(std::int64_t width, std::int64_t height,
                                                            platform::graphics::ImageAlphaInfo alpha) {
    auto context = platform::graphics::BitmapContext::make(width, height, 8, 0, platform::graphics::ColorSpace::deviceRGB,
                                                           static_cast<std::uint32_t>(platform::rawValue(platform::graphics::ImageAlphaInfo::premultipliedLast)));
    context->fill(platform::Rect(0, 0, static_cast<double>(width), static_cast<double>(height)), {200, 100, 50, 255});
    const auto drawn = context->makeImage();
    // The row length comes from the drawn image because the context was made with 0 for it and may
    // have chosen its own.
    return platform::graphics::Image::make(width, height, alpha, drawn->bytesPerRow(), drawn->data());
}

// Identity of the returned pointer is part of the contract, so the untouched cases compare
// pointers, not pixels.
TEST(ScreenCaptureImageScalerTest, OnlyALogicalCaptureOfADenseImageIsRedrawnSmaller) {
    using Alpha = platform::graphics::ImageAlphaInfo;
    // Odd sizes make both halves fractional: 101 / 2 = 50.5 rounds to 51 and 51 / 2 = 25.5 rounds
    // to 26.
    const auto image = solidImage(101, 51, Alpha::last);
    const auto scaled = ScreenCaptureImageScaler::maybeDownscale(image, CaptureScalePreference::logical1x, 2);
    ASSERT_NE(scaled, image);
    EXPECT_EQ(scaled->width(), 51);
    EXPECT_EQ(scaled->height(), 26);
    // Straight alpha is drawn premultiplied; the half-covered top row and right column are
    // blended, the rest is the image's colour.
    EXPECT_EQ(scaled->alphaInfo(), Alpha::premultipliedLast);
    EXPECT_EQ(scaled->pixel(25, 12), (platform::graphics::PixelColor{200, 100, 50, 255}));
    // Column 50 is the last of 51, while the drawn image is only 50.5 wide, so the column is half
    // covered and cannot be fully opaque.
    EXPECT_LT(scaled->pixel(50, 25).alpha, 255);
    EXPECT_LT(scaled->pixel(0, 0).alpha, 255);
    EXPECT_EQ(ScreenCaptureImageScaler::maybeDownscale(solidImage(4, 4, Alpha::first), CaptureScalePreference::logical1x, 2)
                  ->alphaInfo(),
              Alpha::premultipliedFirst);
    // A layout that can be drawn into as it stands is kept instead of being converted.
    EXPECT_EQ(ScreenCaptureImageScaler::maybeDownscale(solidImage(4, 4, Alpha::noneSkipLast),
                                                       CaptureScalePreference::logical1x, 2)
                  ->alphaInfo(),
              Alpha::noneSkipLast);

    // NaN belongs here because it is not greater than 1 either, so it must not reach the division.
    for (const double factor : {1.0, 0.5, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(ScreenCaptureImageScaler::maybeDownscale(image, CaptureScalePreference::logical1x, factor), image) << factor;
    EXPECT_EQ(ScreenCaptureImageScaler::maybeDownscale(image, CaptureScalePreference::native, 2), image);
    // Nothing smaller can be made of a single pixel at a huge factor.
    const auto pixel = solidImage(1, 1, Alpha::premultipliedLast);
    // 1 / 1e9 rounds to a size of 0, for which no bitmap is made, so the original comes back.
    EXPECT_EQ(ScreenCaptureImageScaler::maybeDownscale(pixel, CaptureScalePreference::logical1x, 1e9), pixel);
}

} // namespace
} // namespace tovik::automation
