/*
 * Checks the status document, the record behind it and the clipboard policy measured with it.
 * Records are driven through LibraryState's writers and read back as fields or as encoded JSON,
 * where an absent key matters as much as a present one. Tests that measure permissions install a
 * simulated desktop's backends for their scope, so a setting changed between two reads shows in
 * the next measurement.
 */
#include "ZefDesktop/Desktop/Status.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/SystemBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/SimPasteboard.hpp"
#include "Platform/Sim/SimPasteboardServer.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "ZefDesktop/Desktop/ClipboardPolicy.hpp"
#include "ZefDesktop/Desktop/LibraryState.hpp"

namespace zef::desktop {
namespace {

std::string plain(const Status& status) {
    return platform::json::encode(status, platform::json::CoderOptions::plain());
}

// A system older than the one with pasteboard access behaviours.
class EarlierSystem final : public platform::system::Backend {
public:
    // 15.3 is just below macOS 15.4, the release that brought the pasteboard's access behaviour.
    // The other overrides only answer no; the version is what the policy test needs.
    platform::system::OperatingSystemVersion operatingSystemVersion() override { return {15, 3, 0}; }
    std::optional<platform::Value> copySessionDictionary() override { return std::nullopt; }
    bool preflightScreenCaptureAccess() override { return false; }
    bool requestScreenCaptureAccess() override { return false; }
};

TEST(StatusTest, TheDocumentCarriesAnErrorOnlyWhenOneIsRecorded) {
    // A status that was never measured shows its defaults: no permission, an unknown clipboard
    // policy, and neither error nor leftRunning in the document.
    const Status initial;
    platform::testing::expectJsonEquals(
        plain(initial), R"({"state":"stopped","accessibility":false,"screenRecording":false,"eventSynthesizing":false,
                            "clipboardRead":{"policy":"unknown","readAdmitted":false,"policyAvailable":false}})");

    LibraryState state;
    state.fail("bad /path");
    const std::string failed = plain(state.value());
    // The search spans two keys, so it also pins that error directly follows state and that a
    // slash is written escaped.
    EXPECT_NE(failed.find(R"("state":"error","error":"bad \/path")"), std::string::npos) << failed;

    state.set("starting");
    EXPECT_EQ(state.value().error, std::nullopt);
    EXPECT_EQ(plain(state.value()).find("error"), std::string::npos);
}

// What a stop left running stands beside "stopped", never beside an error, and goes with the
// next state that is recorded.
TEST(StatusTest, WhatAStopLeftRunningIsReportedWithStoppedUntilTheNextStateIsRecorded) {
    LibraryState state;
    // An error is recorded first, so the exact document below also shows that the stop clears it.
    state.fail("bad");
    state.stopLeavingRunning("1 request at /x");
    platform::testing::expectJsonEquals(
        plain(state.value()),
        R"({"state":"stopped","leftRunning":"1 request at \/x","accessibility":false,"screenRecording":false,
            "eventSynthesizing":false,"clipboardRead":{"policy":"unknown","readAdmitted":false,"policyAvailable":false}})");
    // The name is both the trace label and the state that the action must leave behind.
    struct Case {
        const char* name;
        std::function<void(LibraryState&)> record;
    };
    for (const Case& c : {Case{"starting", [](LibraryState& s) { s.set("starting"); }},
                          Case{"stopping", [](LibraryState& s) { s.set("stopping"); }},
                          Case{"stopped", [](LibraryState& s) { s.set("stopped"); }},
                          Case{"error", [](LibraryState& s) { s.fail("no host"); }}}) {
        SCOPED_TRACE(c.name);
        // Put back on each pass because the previous action cleared it; without this the later
        // cases would pass without testing anything.
        state.stopLeavingRunning("1 request at /x");
        c.record(state);
        EXPECT_EQ(state.value().state, c.name);
        EXPECT_EQ(state.value().leftRunning, std::nullopt);
        EXPECT_EQ(plain(state.value()).find("leftRunning"), std::string::npos);
    }
}

// A ready host that can no longer serve says so, with why, until a stop or a start records the
// next state; reported once it is no longer ready, the failure is too late and changes nothing.
TEST(StatusTest, AReadyHostThatCanNoLongerServeIsFailedUntilTheNextStateIsRecorded) {
    LibraryState state;
    state.set("ready");
    state.failServing("no accept loop");
    const std::string failed = plain(state.value());
    EXPECT_NE(failed.find(R"("state":"failed","error":"no accept loop")"), std::string::npos) << failed;
    state.set("stopping");
    EXPECT_EQ(state.value().error, std::nullopt);
    // None of these states is "ready", so failServing returns early and leaves both the state and
    // the empty error as set recorded them.
    for (const char* later : {"stopping", "stopped", "starting"}) {
        SCOPED_TRACE(later);
        state.set(later);
        state.failServing("late");
        EXPECT_EQ(state.value().state, later);
        EXPECT_EQ(state.value().error, std::nullopt);
    }
}

TEST(StatusTest, PermissionsAreMeasuredNowAndTheEventGrantIsSticky) {
    platform::sim::Desktop desktop;
    const platform::ScopedBackends installed(desktop.backends());
    // Only accessibility is granted, so mixing it up with either of the other two permissions
    // would show in the measurement.
    desktop.setAccessibilityTrusted(true);
    desktop.setScreenRecordingAllowed(false);
    desktop.setPostEventAllowed(false);
    desktop.pasteboards()->simulated(platform::pasteboard::generalPasteboardName)->setAccessBehavior(
        platform::pasteboard::kAccessBehaviorAlwaysAllow);

    LibraryState state;
    Status measured = state.value().measured();
    EXPECT_TRUE(measured.accessibility);
    EXPECT_FALSE(measured.screenRecording);
    EXPECT_FALSE(measured.eventSynthesizing);
    EXPECT_EQ(measured.clipboardRead, (ClipboardPolicy{"always_allow", true, true}));

    state.recordEventSynthesizingGrant(true);
    state.recordEventSynthesizingGrant(false);
    // The desktop still refuses event posting here, so true can come only from the stored grant,
    // which the later false did not undo.
    EXPECT_TRUE(state.value().measured().eventSynthesizing);
    desktop.setPostEventAllowed(true);
    // A fresh record holds no grant, so this true comes from the desktop's setting alone.
    EXPECT_TRUE(LibraryState().value().measured().eventSynthesizing);
}

TEST(ClipboardPolicyTest, MapsTheGeneralPasteboardsAccessBehaviour) {
    platform::sim::Desktop desktop;
    const platform::ScopedBackends installed(desktop.backends());
    const auto general = desktop.pasteboards()->simulated(platform::pasteboard::generalPasteboardName);
    struct Case {
        std::int64_t behaviour;
        ClipboardPolicy expected;
    };
    // The named values run from 0 to 3, and only 2 admits a read. 7 and -1 lie outside them and
    // map to "unknown", which still counts the policy as available but admits nothing.
    for (const auto& c : {Case{0, {"default", false, true}}, Case{1, {"ask", false, true}},
                          Case{2, {"always_allow", true, true}}, Case{3, {"always_deny", false, true}},
                          Case{7, {"unknown", false, true}}, Case{-1, {"unknown", false, true}}}) {
        general->setAccessBehavior(c.behaviour);
        EXPECT_EQ(ClipboardPolicy::current(), c.expected) << c.behaviour;
    }

    // Only the system backend is replaced, in a copy. The pasteboard still holds -1 from the last
    // case, yet the older version decides the result: the read is admitted and no policy is
    // available.
    auto earlier = desktop.backends();
    earlier.system = std::make_shared<EarlierSystem>();
    // Declared after the first scope, so it is destroyed first and the two installations unwind in
    // reverse order.
    const platform::ScopedBackends older(earlier);
    EXPECT_EQ(ClipboardPolicy::current(), (ClipboardPolicy{"unavailable_on_this_os", true, false}));
}

} // namespace
} // namespace zef::desktop
