#include "TovikAutomationKit/AutomationVocabulary/ScreenRecordingPermissionChecker.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCaptureGate.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCapturePermissionGate.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitOwnershipDiagnostic.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using namespace std::chrono_literals;
using Level = protocols::LogLevel;
using Policy = ScreenRecordingPermissionProbePolicy;
using platform::Value;
using testing::declinedStream;
using testing::loggedMessages;

const std::exception_ptr kOwnershipRefusal = std::make_exception_ptr(ScreenCaptureKitOwnershipDiagnostic(
    ScreenCaptureKitOwnershipDiagnostic::Kind::ownedByAnotherProcess, ScreenCaptureKitOwnershipDiagnostic::Stage::entry,
    "SCShareableContent.current"));

// A checker over scripted checks: the preflight and window-list answers are set by the test, the
// probe answers from a script (success where the script holds nothing), and the pause records
// its waits.
struct PermissionCheckerTest : ::testing::Test {
    ScreenRecordingPermissionChecker checker() {
        return ScreenRecordingPermissionChecker(
            [this] { return preflight; },
            [this] {
                ++evidenceReads;
                return evidence;
            },
            [this] {
                ++probes;
                if (probeScript.empty()) return;
                const std::exception_ptr next = probeScript.front();
                probeScript.pop_front();
                if (next) std::rethrow_exception(next);
            },
            [this](std::chrono::nanoseconds pause) {
                pauses.push_back(pause);
                if (cancelDuringPause) throw platform::CancellationError();
            });
    }

    std::shared_ptr<MockLoggingService> logging = std::make_shared<MockLoggingService>();
    CategoryLogger logger = logging->logger("ScreenCapture");
    bool preflight = false;
    bool evidence = false;
    int evidenceReads = 0;
    int probes = 0;
    std::deque<std::exception_ptr> probeScript;
    std::vector<std::chrono::nanoseconds> pauses;
    bool cancelDuringPause = false;
    const std::exception_ptr ordinary = std::make_exception_ptr(TovikError::captureFailed("content refused"));
    const std::string ordinaryText = platform::descriptionOf(ordinary);
};

TEST_F(PermissionCheckerTest, APassingPreflightDecidesAloneAndSilently) {
    preflight = true;
    for (const Policy policy : {Policy::allowScreenCaptureKit, Policy::coreGraphicsOnly})
        EXPECT_TRUE(checker().evaluatePermission(logger, policy));
    EXPECT_EQ(probes, 0);
    EXPECT_EQ(evidenceReads, 0);
    EXPECT_TRUE(logging->loggedEntries().empty());

    // The gate still says it checked.
    const ScreenCapturePermissionGate gate{std::make_shared<ScreenRecordingPermissionChecker>(checker())};
    gate.requirePermission(logger, "C-7", Policy::allowScreenCaptureKit);
    ASSERT_EQ(logging->loggedEntries().size(), 1U);
    EXPECT_EQ(logging->loggedEntries()[0].message, "Checking screen recording permission");
    EXPECT_EQ(logging->loggedEntries()[0].correlationId, "C-7");
}

TEST_F(PermissionCheckerTest, WindowListOnlyCapturesDecideFromProtectedMetadataAndNeverProbe) {
    evidence = true;
    EXPECT_TRUE(checker().evaluatePermission(logger, Policy::coreGraphicsOnly));
    evidence = false;
    EXPECT_FALSE(checker().evaluatePermission(logger, Policy::coreGraphicsOnly));
    EXPECT_EQ(probes, 0);
    EXPECT_EQ(loggedMessages(*logging, Level::info),
              std::vector<std::string>{"Classic capture confirmed Screen Recording through protected WindowServer "
                                       "metadata; skipping the ScreenCaptureKit probe"});
    EXPECT_EQ(loggedMessages(*logging, Level::warning),
              std::vector<std::string>{"Classic capture has neither a successful preflight nor protected WindowServer "
                                       "metadata; skipping the ScreenCaptureKit probe and refusing before capture"});
}

TEST_F(PermissionCheckerTest, TheProbeDecidesWhenScreenCaptureKitMayBeAsked) {
    const auto transient = declinedStream("a transient TCC decision");
    const std::string transientText = platform::descriptionOf(transient);
    const std::string probeFailed = "Screen recording permission not granted (SCShareableContent probe failed: ";
    const std::string retrying = "Screen recording permission probe hit transient ScreenCaptureKit denial; retrying once";
    struct Case {
        std::string name;
        std::deque<std::exception_ptr> script;
        bool cancelDuringPause;
        bool granted;
        int probes;
        std::size_t pauses;
        std::vector<std::string> warnings;
        std::vector<std::string> infos;
    };
    const std::vector<Case> cases = {
        {"served at once", {}, false, true, 1, 0, {}, {"Screen recording permission granted (SCShareableContent probe)"}},
        {"an ordinary refusal", {ordinary}, false, false, 1, 0, {probeFailed + ordinaryText + ")"}, {}},
        {"served after one transient denial",
         {transient},
         false,
         true,
         2,
         1,
         {retrying},
         {"Screen recording permission granted (SCShareableContent retry)"}},
        {"transient, then an ordinary refusal naming the first",
         {transient, ordinary},
         false,
         false,
         2,
         1,
         {retrying, "Screen recording permission retry failed: " + ordinaryText, probeFailed + transientText + ")"},
         {}},
        {"twice transient", {transient, transient}, false, false, 2, 1,
         {retrying, "Screen recording permission retry failed: " + transientText, probeFailed + transientText + ")"}, {}},
        {"cancelled during the pause", {transient}, true, false, 1, 1, {retrying}, {}},
    };
    for (const Case& c : cases) {
        logging->setLoggedEntries({});
        probes = 0;
        pauses.clear();
        probeScript = c.script;
        cancelDuringPause = c.cancelDuringPause;
        EXPECT_EQ(checker().evaluatePermission(logger, Policy::allowScreenCaptureKit), c.granted) << c.name;
        EXPECT_EQ(probes, c.probes) << c.name;
        EXPECT_EQ(pauses, std::vector<std::chrono::nanoseconds>(c.pauses, 350ms)) << c.name;
        EXPECT_EQ(loggedMessages(*logging, Level::warning), c.warnings) << c.name;
        EXPECT_EQ(loggedMessages(*logging, Level::info), c.infos) << c.name;
        EXPECT_EQ(loggedMessages(*logging, Level::debug),
                  std::vector<std::string>{"CGPreflightScreenCaptureAccess returned false, probing SCShareableContent"})
            << c.name;
        for (const LogEntry& entry : logging->loggedEntries()) {
            EXPECT_TRUE(entry.metadata.empty()) << entry.message;
            EXPECT_EQ(entry.correlationId, std::nullopt) << entry.message;
        }
    }
}

TEST_F(PermissionCheckerTest, AnOwnershipRefusalOfTheProbeIsThrownAndCountsAsNoGrantWhenAsked) {
    for (const auto& script : {std::deque<std::exception_ptr>{kOwnershipRefusal},
                               std::deque<std::exception_ptr>{declinedStream("declined TCC"), kOwnershipRefusal}}) {
        probeScript = script;
        EXPECT_THROW(checker().evaluatePermission(logger, Policy::allowScreenCaptureKit), ScreenCaptureKitOwnershipDiagnostic);
        probeScript = script;
        EXPECT_FALSE(checker().hasPermission(logger, Policy::allowScreenCaptureKit));
        probeScript = script;
        const ScreenCapturePermissionGate gate{std::make_shared<ScreenRecordingPermissionChecker>(checker())};
        EXPECT_THROW(gate.requirePermission(logger, "C", Policy::allowScreenCaptureKit), ScreenCaptureKitOwnershipDiagnostic);
    }
    // The convenience form may probe.
    probes = 0;
    EXPECT_TRUE(checker().hasPermission(logger));
    EXPECT_EQ(probes, 1);
}

TEST_F(PermissionCheckerTest, TheGateRefusesWithTheScreenRecordingErrorAfterLoggingTheDenial) {
    const ScreenCapturePermissionGate gate{std::make_shared<ScreenRecordingPermissionChecker>(checker())};
    try {
        gate.requirePermission(logger, "C-9", Policy::coreGraphicsOnly);
        FAIL() << "granted";
    } catch (const TovikError& error) {
        EXPECT_NE(error.as<TovikError::PermissionDeniedScreenRecording>(), nullptr);
    }
    const auto denied = testing::loggedEntry(*logging, "Screen recording permission denied");
    ASSERT_TRUE(denied.has_value());
    EXPECT_EQ(denied->level, Level::error);
    EXPECT_EQ(denied->correlationId, "C-9");
    EXPECT_EQ(testing::loggedEntry(*logging, "Checking screen recording permission")->correlationId, "C-9");
}

// The checker's own checks against the simulated desktop, with the gate's lock files, coordinator
// and owner claim of the test.
struct LivePermissionCheckerTest : ::testing::Test {
    LivePermissionCheckerTest() { desktop.setScreenCaptureKitFaults({}); }

    template <typename F> auto bound(F work) {
        using Gate = ScreenCaptureKitCaptureGate;
        return Gate::coordinationOverride().withValue(coordination, [&] {
            return Gate::processOwnerClaimOverride().withValue(
                Gate::OwnerClaim([] { return Gate::OwnerReceipt{1, static_cast<std::int32_t>(::getpid()), 1, "sha256:x", std::nullopt}; }),
                work);
        });
    }

    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir directory;
    ScreenCaptureKitCaptureGate::Coordination coordination{
        directory.path("operation.lock"),
        ScreenCaptureKitOperationCoordinator::make(directory.path("capture.lock"), platform::ReadBudgetClock::shared())};
    std::shared_ptr<MockLoggingService> logging = std::make_shared<MockLoggingService>();
    CategoryLogger logger = logging->logger("ScreenCapture");
};

TEST_F(LivePermissionCheckerTest, WithoutAPreflightTheGrantIsProvedByOneOwnedShareableContentCall) {
    desktop.setScreenRecordingPreflight(false);
    ScreenRecordingPermissionChecker checker;
    EXPECT_TRUE(bound([&] { return checker.evaluatePermission(logger, Policy::allowScreenCaptureKit); }));
    EXPECT_EQ(desktop.screenCaptureKitCalls().started, 1);
    EXPECT_EQ(loggedMessages(*logging, Level::info),
              std::vector<std::string>{"Screen recording permission granted (SCShareableContent probe)"});
    // The probe left the coordinator free for the next call.
    EXPECT_TRUE(bound([&] { return checker.evaluatePermission(logger, Policy::allowScreenCaptureKit); }));
    EXPECT_EQ(desktop.screenCaptureKitCalls().started, 2);

    // One declined-stream denial that calls itself a declined TCC decision: one pause, then the
    // retry is served.
    std::vector<std::chrono::nanoseconds> pauses;
    const ScreenRecordingPermissionChecker pausing(checker.preflight(), checker.coreGraphicsEvidence(),
                                                   checker.shareableContentProbe(),
                                                   [&](std::chrono::nanoseconds pause) { pauses.push_back(pause); });
    auto faults = platform::sim::Desktop::ScreenCaptureKitFaults{};
    faults.denial = platform::sim::Desktop::ScreenCaptureKitFaults::Denial::once;
    desktop.setScreenCaptureKitFaults(faults);
    logging->setLoggedEntries({});
    EXPECT_TRUE(bound([&] { return ScreenRecordingPermissionChecker(pausing).evaluatePermission(logger, Policy::allowScreenCaptureKit); }));
    EXPECT_EQ(pauses, std::vector<std::chrono::nanoseconds>{350ms});
    EXPECT_EQ(loggedMessages(*logging, Level::info),
              std::vector<std::string>{"Screen recording permission granted (SCShareableContent retry)"});

    // A window-list capture reads the grant from another process's window title, which the
    // window server withholds without it; ScreenCaptureKit is not asked.
    platform::sim::Desktop::AppSpec editor;
    editor.name = "TextEditor";
    editor.windows.push_back({.name = "w", .title = "Untitled", .frame = platform::Rect(0, 30, 400, 300)});
    desktop.launch(editor);
    const std::int64_t calls = desktop.screenCaptureKitCalls().started;
    EXPECT_TRUE(bound([&] { return checker.evaluatePermission(logger, Policy::coreGraphicsOnly); }));
    desktop.setScreenRecordingAllowed(false);
    EXPECT_FALSE(bound([&] { return checker.evaluatePermission(logger, Policy::coreGraphicsOnly); }));
    EXPECT_EQ(desktop.screenCaptureKitCalls().started, calls);
}

Value protectedWindow(std::vector<std::pair<std::string, Value>> overrides, std::vector<std::string> without = {}) {
    std::vector<std::pair<std::string, Value>> fields{
        {"kCGWindowOwnerPID", Value::integer(812)},
        {"kCGWindowOwnerName", Value::string("TextEditor")},
        {"kCGWindowName", Value::string("Untitled")},
        {"kCGWindowLayer", Value::integer(0)},
        {"kCGWindowAlpha", Value::real(1)},
        {"kCGWindowBounds", Value::dictionary({{Value::string("X"), Value::integer(0)},
                                               {Value::string("Y"), Value::integer(0)},
                                               {Value::string("Width"), Value::integer(400)},
                                               {Value::string("Height"), Value::integer(300)}})},
    };
    for (auto& [key, value] : overrides)
        for (auto& field : fields)
            if (field.first == key) field.second = value;
    Value::Dictionary entry;
    for (const auto& [key, value] : fields)
        if (std::find(without.begin(), without.end(), key) == without.end()) entry.emplace_back(Value::string(key), value);
    return Value::dictionary(std::move(entry));
}

Value smallBounds(double width, double height) {
    return Value::dictionary({{Value::string("X"), Value::integer(0)},
                              {Value::string("Y"), Value::integer(0)},
                              {Value::string("Width"), Value::real(width)},
                              {Value::string("Height"), Value::real(height)}});
}

TEST(ProtectedWindowMetadataTest, OnlyAReadableTitleOfAnotherProcesssVisibleWindowIsEvidence) {
    constexpr std::int32_t self = 99;
    struct Case {
        std::string name;
        std::optional<Value> list;
        bool expected;
    };
    const auto listOf = [](std::vector<Value> entries) { return std::optional<Value>(Value::array(std::move(entries))); };
    const std::vector<Case> cases = {
        {"another process's titled window", listOf({protectedWindow({})}), true},
        {"no layer and no alpha", listOf({protectedWindow({}, {"kCGWindowLayer", "kCGWindowAlpha"})}), true},
        {"a real layer and a textual alpha pass",
         listOf({protectedWindow({{"kCGWindowLayer", Value::real(0.5)}, {"kCGWindowAlpha", Value::string("x")}})}), true},
        {"the only window is this process's", listOf({protectedWindow({{"kCGWindowOwnerPID", Value::integer(self)}})}),
         false},
        {"owner beyond 32 bits", listOf({protectedWindow({{"kCGWindowOwnerPID", Value::integer(4294967296)}})}), false},
        {"no owner name", listOf({protectedWindow({}, {"kCGWindowOwnerName"})}), false},
        {"the Dock", listOf({protectedWindow({{"kCGWindowOwnerName", Value::string("Dock")}})}), false},
        {"the window server", listOf({protectedWindow({{"kCGWindowOwnerName", Value::string("Window Server")}})}), false},
        {"no title", listOf({protectedWindow({}, {"kCGWindowName"})}), false},
        {"a blank title", listOf({protectedWindow({{"kCGWindowName", Value::string(" \n\t ")}})}), false},
        {"another layer", listOf({protectedWindow({{"kCGWindowLayer", Value::integer(25)}})}), false},
        {"transparent", listOf({protectedWindow({{"kCGWindowAlpha", Value::real(0)}})}), false},
        {"a point wide", listOf({protectedWindow({{"kCGWindowBounds", smallBounds(1, 300)}})}), false},
        {"a point high", listOf({protectedWindow({{"kCGWindowBounds", smallBounds(300, 1)}})}), false},
        {"bounds that are no rectangle", listOf({protectedWindow({{"kCGWindowBounds", Value::string("0,0,400,300")}})}),
         false},
        {"the second window qualifies",
         listOf({protectedWindow({{"kCGWindowOwnerName", Value::string("Dock")}}), protectedWindow({})}), true},
        {"a list with a non-dictionary counts as empty", listOf({Value::integer(1), protectedWindow({})}), false},
        {"no list", std::nullopt, false},
        {"not a list", protectedWindow({}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScreenRecordingPermissionChecker::hasProtectedWindowMetadataAccess(c.list, self), c.expected) << c.name;
}

} // namespace
} // namespace tovik::automation
