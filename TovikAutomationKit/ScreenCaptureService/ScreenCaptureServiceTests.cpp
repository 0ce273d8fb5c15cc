/*
 * Drives ScreenCaptureService through its public captures with scripted engines, resolver and
 * permission evaluator in place of the real ones, and checks the picture returned, the calls the
 * engines recorded and the entries the mock logger kept. The fixture owns these shared doubles and
 * builds the service from them; a test scripts the doubles, then runs the capture inside `bound`,
 * which puts the gate's overrides in force for that call. Answers have to be scripted before the
 * capture, because an engine with an empty script throws. The engine order in `base` has to be set
 * before `makeService`, which builds the fallback runner from it.
 */
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureService.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/UUID.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCaptureGate.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using API = ScreenCaptureAPI;
using Gate = ScreenCaptureKitCaptureGate;
using Level = protocols::LogLevel;
using Policy = ScreenRecordingPermissionProbePolicy;
using testing::capturedBytes;
using testing::capturedResult;
using testing::loggedEntry;
using testing::loggedMessages;
using Modern = testing::ScriptedCaptureOperator<API::modern>;
using Legacy = testing::ScriptedCaptureOperator<API::legacy>;

// Compared word for word, wrapped in `captureFailed`, with what a capture throws in a locked
// session, so a change of wording in the service has to be made here too.
const std::string kLockedSession = "Screen capture is unavailable while the macOS GUI session is locked; "
                                   "unlock the active user session and retry.";

// Answers with `granted` and keeps the policy of each question, so a test can check which probe
// was allowed, and that a capture refused earlier asked nothing. The using-declaration keeps the
// base's other overloads visible, which the override would otherwise hide.
class RecordingEvaluator final : public ScreenRecordingPermissionEvaluating {
public:
    using ScreenRecordingPermissionEvaluating::hasPermission;
    bool hasPermission(const CategoryLogger& logger, ScreenRecordingPermissionProbePolicy policy) override {
        EXPECT_EQ(logger.category, "ScreenCapture");
        policies.push_back(policy);
        return granted;
    }
    bool granted = true;
    std::vector<Policy> policies;
};

class ScriptedResolver final : public ApplicationResolving {
public:
    // The identifier is recorded before the lookup can fail, so `identifiers` also shows searches
    // that found nothing.
    ServiceApplicationInfo findApplication(const std::string& identifier) override {
        identifiers.push_back(identifier);
        if (!found)
            throw TovikError::appNotFound(identifier);
        return *found;
    }
    // Each query takes the next application and the last one stays. With {A, B} the first query
    // gives A and later ones B; a single entry answers both queries of a frontmost capture alike.
    // An empty queue throws.
    ServiceApplicationInfo frontmostApplication() override {
        if (frontmost.empty())
            throw TovikError::appNotFound("frontmost");
        ServiceApplicationInfo next = frontmost.front();
        if (frontmost.size() > 1)
            frontmost.pop_front();
        return next;
    }
    // While this is empty, `findApplication` throws `appNotFound` for whatever identifier it is
    // given.
    std::optional<ServiceApplicationInfo> found;
    std::deque<ServiceApplicationInfo> frontmost;
    std::vector<std::string> identifiers;
};

class CountingFeedbackClient final : public AutomationFeedbackClient {
public:
    void connect() override { ++connections; }
    int connections = 0;
};

// Pid and generation together identify a process here: 812 with 77 and 812 with 78 stand for two
// different processes. Without a generation the application cannot be followed across a capture.
ServiceApplicationInfo application(std::int32_t pid, std::optional<std::uint64_t> generation,
                                   std::optional<std::string> bundle = std::nullopt) {
    ServiceApplicationInfo info;
    info.processIdentifier = pid;
    info.processStartIdentity = generation;
    info.name = "TextEditor";
    info.bundleIdentifier = std::move(bundle);
    return info;
}

// A service over scripted engines, evaluator and resolver, whose captures run against the
// gate's lock files and coordinator of the test and an owner claim that always answers.
struct ScreenCaptureServiceTest : ::testing::Test {
    // The callbacks hold `this` and read the fixture when they are called, so `locked` can be
    // changed after the service is built. It also means that the service must not be used once the
    // fixture is gone.
    ScreenCaptureService::Dependencies dependencies() {
        return ScreenCaptureService::Dependencies{
            feedback,
            evaluator,
            ScreenCaptureFallbackRunner(base, nullptr,
                                        [this](std::chrono::nanoseconds pause) { pauses.push_back(pause); }),
            resolver,
            [](const CategoryLogger&) -> std::shared_ptr<CaptureFrameSource> {
                // ADD_FAILURE marks the test as failed but does not leave the function, so a null
                // source is still returned.
                ADD_FAILURE() << "the service keeps no frame source";
                return nullptr;
            },
            [this](const CategoryLogger& logger, const std::shared_ptr<AutomationFeedbackClient>& client) {
                EXPECT_EQ(logger.category, "ScreenCapture");
                EXPECT_EQ(client, feedback);
                return modernOperator;
            },
            [this](const CategoryLogger& logger) {
                EXPECT_EQ(logger.category, "ScreenCapture");
                return std::static_pointer_cast<LegacyScreenCaptureOperating>(legacy);
            },
            [this] {
                // Counted before answering, so a test can tell how often the lock was asked about
                // as well as what came of the answer.
                ++lockProbes;
                return locked;
            }};
    }
    std::shared_ptr<ScreenCaptureService> makeService() {
        return std::make_shared<ScreenCaptureService>(logging, dependencies());
    }

    // Nests the three overrides around `work` and hands back its result, which may be void. The
    // overrides hold only while `work` runs, so a capture made outside `bound` would not use the
    // test's lock files, owner claim or settle timing.
    template <typename F> auto bound(F work) {
        return Gate::coordinationOverride().withValue(coordination, [&] {
            return Gate::processOwnerClaimOverride().withValue(claim, [&] {
                return Gate::postCaptureSettleOverride().withValue(Gate::SettleTiming::immediate(), work);
            });
        });
    }
    // Returns the error's text, or "captured" when nothing was thrown, so a capture that wrongly
    // succeeds shows up as a plain mismatch. An exception that is not a platform::Error passes
    // through and fails the test.
    std::string failureOf(const std::function<void()>& capture) {
        try {
            bound(capture);
        } catch (const platform::Error& error) {
            return error.localizedDescription();
        }
        return "captured";
    }

    // Members are built in the order they are declared and destroyed in reverse. The desktop has
    // to come before the backends taken from it, and the directory before the coordination that
    // puts its lock files there.
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir directory;
    Gate::Coordination coordination{directory.path("operation.lock"),
                                    ScreenCaptureKitOperationCoordinator::make(
                                        directory.path("capture.lock"), platform::ReadBudgetClock::shared())};
    // The receipt carries the pid of the running test process, so the claim names this process as
    // the owner.
    Gate::OwnerClaim claim = [] {
        return Gate::OwnerReceipt{1, static_cast<std::int32_t>(::getpid()), 1, "sha256:x", std::nullopt};
    };
    std::shared_ptr<MockLoggingService> logging = std::make_shared<MockLoggingService>();
    std::shared_ptr<CountingFeedbackClient> feedback = std::make_shared<CountingFeedbackClient>();
    std::shared_ptr<RecordingEvaluator> evaluator = std::make_shared<RecordingEvaluator>();
    std::shared_ptr<ScriptedResolver> resolver = std::make_shared<ScriptedResolver>();
    std::shared_ptr<Modern> modern = std::make_shared<Modern>();
    // The same object as `modern`, held under the interface type that the factory returns. It has
    // to stay below `modern`, since its initializer copies that pointer.
    std::shared_ptr<ModernScreenCaptureOperating> modernOperator = modern;
    std::shared_ptr<Legacy> legacy = std::make_shared<Legacy>();
    // CGWindowList comes first and ScreenCaptureKit second, so under the automatic preference a
    // test sees the legacy engine tried first unless it changes this list or asks for modern
    // first.
    std::vector<API> base{API::legacy, API::modern};
    // The runner's pause callback only notes the length here and returns at once, so a retry does
    // not slow the tests down.
    std::vector<std::chrono::nanoseconds> pauses;
    // Three states: true refuses captures, false lets them run, and no value means that the lock
    // state could not be told.
    std::optional<bool> locked = false;
    int lockProbes = 0;
};

TEST_F(ScreenCaptureServiceTest, EveryCaptureRunsThePipelineWithOneCorrelationIdAndItsOwnMetadata) {
    const auto service = makeService();
    // The one scripted answer repeats for all the cases. It names application 812 of generation 77
    // because the frontmost case compares the picture's application with the one the resolver
    // reports; a picture without it would be refused.
    resolver->found = application(812, 77);
    resolver->frontmost = {application(812, 77)};
    legacy->answer(capturedResult("window-list", CaptureMode::window, application(812, 77)));
    // `operation` is the name used in the attempt and performance messages, while `kind` is the
    // operator method that must be reached. They differ for `captureFrontmost`, which arrives at
    // the engine as an ordinary window capture.
    struct Case {
        std::string operation;
        std::string start;
        LogEntry::Metadata metadata;
        std::string kind;
        std::function<CaptureResult()> capture;
    };
    // The metadata pins how arguments are logged. No display index reads "main" and no window
    // index "frontmost"; " PID:812" keeps its leading space; the largest 32-bit window id stays
    // positive. For the rectangle with x 310.5 and width -300, the width is logged as 300.0 while
    // x stays 310.5 and is not moved to 10.5.
    const std::vector<Case> cases = {
        {"captureScreen",
         "Starting screen capture",
         {{"displayIndex", "main"}},
         "screen",
         [&] { return service->captureScreen(std::nullopt); }},
        {"captureScreen",
         "Starting screen capture",
         {{"displayIndex", 2}},
         "screen",
         [&] {
             return service->captureScreen(2, CaptureVisualizerMode::screenshotFlash,
                                           CaptureScalePreference::native);
         }},
        {"captureWindow",
         "Starting window capture",
         {{"appIdentifier", "TextEditor"}, {"windowIndex", "frontmost"}},
         "window",
         [&] { return service->captureWindow("TextEditor", std::nullopt); }},
        {"captureWindow",
         "Starting window capture",
         {{"appIdentifier", " PID:812"}, {"windowIndex", 3}},
         "window",
         [&] { return service->captureWindow(" PID:812", 3); }},
        {"captureWindow",
         "Starting window capture",
         {{"windowID", 4294967295U}},
         "windowID",
         [&] { return service->captureWindow(std::uint32_t{4294967295U}); }},
        {"captureFrontmost",
         "Starting frontmost window capture",
         {},
         "window",
         [&] { return service->captureFrontmost(); }},
        {"captureArea",
         "Starting area capture",
         {{"rect", "10.0,20.0 300.0x200.0"}},
         "area",
         [&] {
             return service->captureArea(platform::Rect(10, 20, 300, 200),
                                         CaptureVisualizerMode::screenshotFlash,
                                         CaptureScalePreference::logical1x);
         }},
        {"captureArea",
         "Starting area capture",
         {{"rect", "310.5,-20.0 300.0x0.25"}},
         "area",
         [&] { return service->captureArea(platform::Rect(310.5, -20, -300, 0.25)); }},
    };
    for (const Case& c : cases) {
        // `loggedEntry` returns the first match and one engine call is expected per case, so both
        // records start empty each time. Only `calls` is cleared: `reset` would drop the repeating
        // answer as well, and the next capture would throw.
        logging->setLoggedEntries({});
        legacy->calls.clear();
        // Captures are asked for from a task outside the main domain.
        const CaptureResult result =
            bound([&] { return platform::Task<CaptureResult>::start(c.capture).value(); });
        EXPECT_EQ(capturedBytes(result), "window-list") << c.operation;
        // `capturedResult` sets no engine name, so this one has to be stamped on the result during
        // the capture.
        EXPECT_EQ(result.metadata.diagnostics()->engine, "CGWindowList") << c.operation;
        const auto start = loggedEntry(*logging, c.start);
        // ASSERT rather than EXPECT, because the lines below dereference the entry.
        ASSERT_TRUE(start.has_value()) << c.operation;
        EXPECT_EQ(start->level, Level::info);
        EXPECT_EQ(start->category, "ScreenCapture");
        EXPECT_EQ(start->metadata, c.metadata) << c.operation;
        ASSERT_TRUE(start->correlationId.has_value());
        // Taken from the start entry and then expected in the permission check, the attempt and
        // the engine call, which ties one capture's records together.
        const std::string correlationId = *start->correlationId;
        EXPECT_TRUE(platform::UUID::make(correlationId).has_value());
        // Parsing the id and printing it again must give the same text, so an id that is valid but
        // spelled in another case fails here.
        EXPECT_EQ(platform::UUID::make(correlationId)->uuidString(), correlationId) << "upper case";
        ASSERT_EQ(legacy->calls.size(), 1U) << c.operation;
        EXPECT_EQ(legacy->calls[0].kind, c.kind) << c.operation;
        EXPECT_EQ(legacy->calls[0].correlationId, correlationId);
        // The capture was started from a task outside the main domain, so this shows that the
        // service moves to that domain before it calls the engine.
        EXPECT_TRUE(legacy->calls[0].inMainDomain);
        EXPECT_EQ(loggedEntry(*logging, "Checking screen recording permission")->correlationId,
                  correlationId);
        EXPECT_EQ(loggedEntry(*logging, "Attempting " + c.operation + " via CGWindowList")->correlationId,
                  correlationId);
        // The measurement is ended with the same metadata.
        auto ended = loggedEntry(*logging, "Performance: " + c.operation + " completed");
        ASSERT_TRUE(ended.has_value()) << c.operation;
        // The duration differs from run to run. It is removed from this copy of the entry so that
        // the rest can be compared exactly.
        ended->metadata.erase("duration_ms");
        EXPECT_EQ(ended->metadata, c.metadata) << c.operation;
    }
    EXPECT_TRUE(modern->calls.empty());
    // One probe per capture. The resolver, by contrast, is searched by identifier only for the two
    // cases that name an application.
    EXPECT_EQ(evaluator->policies, std::vector<Policy>(cases.size(), Policy::allowScreenCaptureKit));
    EXPECT_EQ(resolver->identifiers, (std::vector<std::string>{"TextEditor", " PID:812"}));
    // The window attempts say which path they take; the others say nothing.
    EXPECT_EQ(feedback->connections, 1);
}

TEST_F(ScreenCaptureServiceTest, ACapturePassesItsArgumentsOnAndLogsTheApplicationItFound) {
    const auto service = makeService();
    resolver->found = application(812, 77);
    legacy->answer(capturedResult("picture"));
    bound([&] { service->captureWindow("TextEditor", std::nullopt); });
    // An absent window index reaches the engine as absent, not as 0, and the pid is the one the
    // resolver found.
    EXPECT_EQ(legacy->calls.at(0).index, std::nullopt);
    EXPECT_EQ(legacy->calls.at(0).pid, 812);
    const auto found = loggedEntry(*logging, "Found application");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->level, Level::debug);
    // The application was built without a bundle identifier, which is logged as "unknown" rather
    // than left out.
    EXPECT_EQ(found->metadata,
              (LogEntry::Metadata{{"name", "TextEditor"}, {"pid", 812}, {"bundleId", "unknown"}}));
    EXPECT_EQ(loggedEntry(*logging, "Finding application")->metadata,
              (LogEntry::Metadata{{"identifier", "TextEditor"}}));
    EXPECT_TRUE(loggedEntry(*logging, "Using legacy CGWindowList API").has_value());

    // The explicit type selects the window-id overload. The scripted operator stores that id in
    // `index`, hence the 77 below.
    bound([&] { service->captureWindow(std::uint32_t{77}); });
    EXPECT_EQ(legacy->calls.at(1).index, 77);
    EXPECT_TRUE(loggedEntry(*logging, "Using legacy CGWindowList API window-id capture path").has_value());

    // An unknown application ends the capture after the search was logged, before any engine.
    resolver->found.reset();
    logging->setLoggedEntries({});
    EXPECT_EQ(failureOf([&] { service->captureWindow("Missing", 1); }),
              TovikError::appNotFound("Missing").localizedDescription());
    EXPECT_TRUE(loggedEntry(*logging, "Finding application").has_value());
    EXPECT_FALSE(loggedEntry(*logging, "Found application").has_value());
    // The measurement is ended even though the capture failed during the application search.
    EXPECT_TRUE(loggedEntry(*logging, "Performance: captureWindow completed").has_value());
    // Still the two calls from the captures above, so the failed search reached no engine.
    EXPECT_EQ(legacy->calls.size(), 2U);
}

TEST_F(ScreenCaptureServiceTest,
       ALockedSessionRefusesEveryCaptureBeforeThePermissionCheckAndStillEndsTheMeasurement) {
    const auto service = makeService();
    locked = true;
    // The resolver could answer, but the engines have no script yet. A capture that got past the
    // lock would therefore fail with another error or leave a recorded call.
    resolver->found = application(812, 77);
    resolver->frontmost = {application(812, 77)};
    const std::vector<std::pair<std::string, std::function<void()>>> captures = {
        {"captureScreen", [&] { service->captureScreen(std::nullopt); }},
        {"captureWindow", [&] { service->captureWindow("TextEditor", std::nullopt); }},
        {"captureWindow", [&] { service->captureWindow(std::uint32_t{7}); }},
        {"captureFrontmost", [&] { service->captureFrontmost(); }},
        {"captureArea", [&] { service->captureArea(platform::Rect(0, 0, 10, 10)); }},
    };
    for (const auto& [operation, capture] : captures) {
        logging->setLoggedEntries({});
        EXPECT_EQ(failureOf(capture), TovikError::captureFailed(kLockedSession).localizedDescription())
            << operation;
        EXPECT_TRUE(loggedEntry(*logging, "Performance: " + operation + " completed").has_value())
            << operation;
        // The pipeline does not log the failure a second time.
        EXPECT_TRUE(loggedMessages(*logging, Level::error).empty()) << operation;
    }
    // Five captures, one probe each: the lock state is asked for anew on each capture and not
    // remembered from the one before.
    EXPECT_EQ(lockProbes, 5);
    EXPECT_TRUE(evaluator->policies.empty());
    EXPECT_TRUE(resolver->identifiers.empty());
    EXPECT_TRUE(legacy->calls.empty());
    EXPECT_TRUE(modern->calls.empty());

    // The permission question ignores the lock and the gate.
    EXPECT_TRUE(service->hasScreenRecordingPermission());
    EXPECT_EQ(evaluator->policies, std::vector<Policy>{Policy::allowScreenCaptureKit});
    EXPECT_EQ(lockProbes, 5);

    // A lock state that cannot be told lets the capture go on.
    locked = std::nullopt;
    legacy->answer(capturedResult("picture"));
    EXPECT_EQ(capturedBytes(bound([&] { return service->captureScreen(std::nullopt); })), "picture");
}

TEST_F(ScreenCaptureServiceTest, AMissingGrantRefusesBeforeAnyEngineAndTheQuestionNeverFails) {
    const auto service = makeService();
    evaluator->granted = false;
    EXPECT_EQ(failureOf([&] { service->captureScreen(std::nullopt); }),
              TovikError::permissionDeniedScreenRecording().localizedDescription());
    EXPECT_TRUE(legacy->calls.empty());
    EXPECT_TRUE(loggedEntry(*logging, "Performance: captureScreen completed").has_value());
    // With the same missing grant, the question returns false where the capture throws.
    EXPECT_FALSE(service->hasScreenRecordingPermission());
}

TEST_F(ScreenCaptureServiceTest,
       TheEnginePreferenceChoosesTheEnginesAndThePermissionProbeWhateverTheBaseOrder) {
    // Set before the service is built. With only the modern engine in the list, the legacy result
    // below shows that an explicit preference is not limited to the base order.
    base = {API::modern};
    const auto service = makeService();
    legacy->answer(capturedResult("window-list"));
    modern->answer(capturedResult("sck"));
    const auto captured = [&](CaptureEnginePreference preference) {
        // The preference is in force only inside `withCaptureEngine`, so the capture has to run
        // within its callback.
        return bound([&] {
            return capturedBytes(
                service->withCaptureEngine(preference, [&] { return service->captureScreen(1); }));
        });
    };
    EXPECT_EQ(captured(CaptureEnginePreference::legacy), "window-list");
    EXPECT_EQ(captured(CaptureEnginePreference::auto_), "sck");
    EXPECT_EQ(captured(CaptureEnginePreference::modern), "sck");
    // Choosing the legacy engine also narrows the permission probe to CoreGraphics, while
    // automatic and modern allow ScreenCaptureKit. The order matches the three captures above.
    EXPECT_EQ(evaluator->policies,
              (std::vector<Policy>{Policy::coreGraphicsOnly, Policy::allowScreenCaptureKit,
                                   Policy::allowScreenCaptureKit}));
    EXPECT_EQ(legacy->calls.size(), 1U);
    EXPECT_EQ(modern->calls.size(), 2U);
    // Outside the scopes the preference is back to automatic.
    EXPECT_EQ(ScreenCaptureService::captureEnginePreference().get(), CaptureEnginePreference::auto_);
}

TEST_F(ScreenCaptureServiceTest, UnderAutomaticCaptureAFailedWindowListFallsBackAndTheModernFlagReorders) {
    const auto service = makeService();
    // This failure repeats for later calls too, so a second attempt through the window list would
    // fail again.
    legacy->fail(std::make_exception_ptr(TovikError::captureFailed("no window")));
    modern->answer(capturedResult("sck"));
    const CaptureResult result = bound([&] { return service->captureArea(platform::Rect(0, 0, 5, 5)); });
    EXPECT_EQ(result.metadata.diagnostics()->engine, "ScreenCaptureKit");
    // The reason joins the failed engine's name and the error's `description()`, which is not the
    // localized text that the other tests compare.
    EXPECT_EQ(result.metadata.diagnostics()->fallbackReason,
              "CGWindowList failed: " + TovikError::captureFailed("no window").description());

    // Clears the records but keeps the scripts, so the counts below belong to the reordered
    // capture alone.
    legacy->calls.clear();
    modern->calls.clear();
    ScreenCaptureService::withModernFirstAutomaticCapture(true, [&] {
        EXPECT_TRUE(ScreenCaptureService::currentPrefersModernFirstAutomaticCapture());
        // An inner false does not switch off an outer true: the flag still reads true here, and
        // the capture goes straight to the modern engine.
        ScreenCaptureService::withModernFirstAutomaticCapture(false, [&] {
            EXPECT_TRUE(ScreenCaptureService::currentPrefersModernFirstAutomaticCapture());
            bound([&] { service->captureArea(platform::Rect(0, 0, 5, 5)); });
        });
    });
    // The flag ends with the outermost scope that set it.
    EXPECT_FALSE(ScreenCaptureService::currentPrefersModernFirstAutomaticCapture());
    EXPECT_EQ(modern->calls.size(), 1U);
    EXPECT_TRUE(legacy->calls.empty());
    EXPECT_EQ(ScreenCaptureService::withModernFirstAutomaticCapture(false, [] { return 5; }), 5);
}

TEST_F(ScreenCaptureServiceTest,
       AFrontmostCaptureIsKeptOnlyWhileTheSameGenerationStaysFrontmostAndIsNamedByIt) {
    const auto service = makeService();
    SelectorResolutionProof proof;
    proof.normalizedSelector = "engine";
    ServiceApplicationInfo editor = application(812, 77, "com.example.editor");
    editor.selectorResolutionProofs = std::vector<SelectorResolutionProof>{proof};
    // The engine's picture carries the proofs of the application it captured.
    const CaptureResult named = capturedResult("front", CaptureMode::window, editor);
    // The first entry of `frontmost` answers the query before the capture and the second the one
    // after it. `outcome` is either the picture's bytes or the error text.
    struct Case {
        std::string name;
        std::deque<ServiceApplicationInfo> frontmost;
        CaptureResult engineResult;
        std::string outcome;
    };
    const std::string changed =
        TovikError::commandFailed("Frontmost application changed while its window was being captured")
            .localizedDescription();
    // Only the first case may succeed. Pid 812 with generation 78 is refused because a matching
    // pid alone does not prove the same process, and an absent generation counts as a change. In
    // the last two cases both queries agree, so it is the picture that must name 812 with
    // generation 77.
    const std::vector<Case> cases = {
        {"unchanged", {editor, editor}, named, "front"},
        {"another application became frontmost", {editor, application(900, 5)}, named, changed},
        {"a new generation of the same application", {editor, application(812, 78)}, named, changed},
        {"the second query has no generation", {editor, application(812, std::nullopt)}, named, changed},
        {"the picture names no application",
         {editor, editor},
         capturedResult("front", CaptureMode::window),
         changed},
        {"the picture names another generation",
         {editor, editor},
         capturedResult("front", CaptureMode::window, application(812, 76)),
         changed},
    };
    for (const Case& c : cases) {
        resolver->frontmost = c.frontmost;
        // The last answer stays queued after use. Without this reset the next case would be served
        // the previous case's picture first.
        legacy->reset();
        legacy->answer(c.engineResult);
        std::string outcome;
        try {
            const CaptureResult result = bound([&] { return service->captureFrontmost(); });
            outcome = capturedBytes(result);
            // The engine labelled its picture as a window capture, so the frontmost mode has to be
            // set by the service on the way out.
            EXPECT_EQ(result.metadata.mode(), CaptureMode::frontmost);
            EXPECT_EQ(result.metadata.selectorResolutionProofs(),
                      std::vector<SelectorResolutionProof>{proof});
            EXPECT_EQ(result.metadata.applicationInfo(), editor);
        } catch (const TovikError& error) {
            outcome = error.localizedDescription();
        }
        EXPECT_EQ(outcome, c.outcome) << c.name;
        // Holds for the refused cases as well: the change is noticed only after the engine has
        // taken the picture, and the capture is not tried again.
        ASSERT_EQ(legacy->calls.size(), 1U) << c.name;
        EXPECT_EQ(legacy->calls[0].index, std::nullopt);
        EXPECT_EQ(legacy->calls[0].pid, 812);
    }
    // The log is not cleared between cases, so this is the first case's entry. Each case starts
    // with the same editor in front.
    EXPECT_EQ(loggedEntry(*logging, "Found frontmost application")->metadata,
              (LogEntry::Metadata{{"name", "TextEditor"}, {"bundleId", "com.example.editor"}, {"pid", 812}}));
    EXPECT_TRUE(loggedEntry(*logging, "Attempting captureFrontmost via CGWindowList").has_value());
}

TEST_F(ScreenCaptureServiceTest, AFrontmostApplicationWithoutAGenerationOrNoneAtAllIsRefusedBeforeAnyEngine) {
    const auto service = makeService();
    // The pid is known but the generation is not, so the capture is refused before the application
    // is even logged as found.
    resolver->frontmost = {application(812, std::nullopt)};
    EXPECT_EQ(failureOf([&] { service->captureFrontmost(); }),
              TovikError::commandFailed(
                  "Frontmost application did not provide a stable process-generation identity")
                  .localizedDescription());
    EXPECT_FALSE(loggedEntry(*logging, "Found frontmost application").has_value());

    // With an empty queue the resolver itself throws, and its error reaches the caller unchanged
    // after being logged.
    resolver->frontmost.clear();
    EXPECT_EQ(failureOf([&] { service->captureFrontmost(); }),
              TovikError::appNotFound("frontmost").localizedDescription());
    const auto missing = loggedEntry(*logging, "No frontmost application found");
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->level, Level::error);
    EXPECT_EQ(missing->correlationId, std::nullopt) << "the logger's own, not the capture's";
    EXPECT_TRUE(legacy->calls.empty());
}

TEST_F(ScreenCaptureServiceTest, InsideTheHostApplicationTheFeedbackClientIsNotConnected) {
    // Set before the service is built, because the decision to connect is made during
    // construction; no capture runs in this test.
    desktop.setMainBundleIdentifier("app.tovik.mac.host");
    makeService();
    EXPECT_EQ(feedback->connections, 0);
    EXPECT_EQ(loggedMessages(*logging, Level::debug),
              std::vector<std::string>{"Skipping visualizer connection (running inside Mac app)"});
    desktop.setMainBundleIdentifier(std::nullopt);
    makeService();
    EXPECT_EQ(feedback->connections, 1);
    // The mock still holds the entry from the first service, so only the newest one is compared.
    EXPECT_EQ(loggedMessages(*logging, Level::debug).back(),
              "Connecting to visualizer service (running as CLI/external tool)");
}

} // namespace
} // namespace tovik::automation
