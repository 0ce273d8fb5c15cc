/*
 * Pins down the JSON form of the daemon status records and the stop request, and the behaviour of
 * the daemon control interfaces. The coding tests feed literal JSON through shared helpers that
 * take the required and the optional keys of a record, then check by hand what an almost empty
 * status and unknown enum texts do. The last test drives a recording daemon through its interfaces
 * and compares the calls it noted, in order.
 */
#include "TovikBridge/BridgeWireModel/TovikDaemonStatus.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikDaemonControlProviding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeDaemonStopRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePayloadTesting.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using testing::expectDecodeFails;
using testing::expectKeyRules;

TEST(TovikDaemonStatus, CodesEveryRecordWithItsRequiredAndOptionalKeys) {
    // The nested sections here hold only their required keys, so this call is about the keys of
    // the status itself; the optional keys of the sections have their turn in the calls below.
    expectKeyRules<TovikDaemonStatus>(
        R"({"running":true,"pid":412,"startedAt":"2024-03-01T12:00:00Z","mode":"mcp",)"
        R"("bridge":{"socketPath":"/tmp/s","hostKind":"onDemand","allowedOperations":[]},)"
        R"("permissions":{"screenRecording":true,"accessibility":true,"appleScript":false,"postEvent":false},)"
        R"("snapshots":{"backend":"memory","snapshotCount":0,"storagePath":"/tmp"},)"
        R"("windowTracker":{"trackedWindows":0,"axObserverCount":0,"cgPollIntervalMs":250},)"
        R"("browser":{"isConnected":false,"toolCount":0,"detectedBrowsers":[]},"activity":{"activeRequests":1},"supportsConditionalStop":false})",
        {"running"},
        {"pid", "startedAt", "mode", "bridge", "permissions", "snapshots", "windowTracker", "browser",
         "activity", "supportsConditionalStop"});
    // An operation whose text starts with an underscore is accepted as allowed, and the available
    // names hold a text that is no operation.
    expectKeyRules<TovikDaemonBridgeStatus>(
        R"({"socketPath":"/tmp/s","hostKind":"gui","allowedOperations":["click","_appleScriptProbe"],)"
        R"("availableOperationNames":["notAnOperation"]})",
        {"socketPath", "hostKind", "allowedOperations"}, {"availableOperationNames"});
    // The negative count and the non-ASCII path show that neither is restricted by the record.
    expectKeyRules<TovikDaemonSnapshotStatus>(
        R"({"backend":"files","snapshotCount":-1,"lastAccessedAt":"2024-03-01T12:00:00Z","storagePath":"/tmp/ü"})",
        {"backend", "snapshotCount", "storagePath"}, {"lastAccessedAt"});
    expectKeyRules<TovikDaemonWindowTrackerStatus>(
        R"({"trackedWindows":3,"lastEventAt":"2024-03-01T12:00:00Z","lastPollAt":"2024-03-01T12:00:01Z",)"
        R"("axObserverCount":1,"cgPollIntervalMs":250})",
        {"trackedWindows", "axObserverCount", "cgPollIntervalMs"}, {"lastEventAt", "lastPollAt"});
    // The exit time lies 90 seconds after the last activity while the timeout says 90.5: the
    // record carries both and does not reconcile them.
    expectKeyRules<TovikDaemonActivityStatus>(
        R"({"activeRequests":2,"lastActivityAt":"2024-03-01T12:00:00Z","idleTimeoutSeconds":90.5,)"
        R"("idleExitAt":"2024-03-01T12:01:30Z"})",
        {"activeRequests"}, {"lastActivityAt", "idleTimeoutSeconds", "idleExitAt"});
    // The lowest 32-bit value marks the edge of the range, and the empty last list says that the
    // request has no optional key.
    expectKeyRules<TovikBridgeDaemonStopRequest>(R"({"expectedPID":-2147483648})", {"expectedPID"}, {});
}

TEST(TovikDaemonStatus, OnlyRunningIsWrittenWhenNothingElseIsKnown) {
    TovikDaemonStatus status;
    status.running = true;
    // Compares the whole text, so an optional written as null or as an empty object would fail
    // here.
    EXPECT_EQ(json::encode(status, json::CoderOptions::bridge()), R"({"running":true})");
    // An explicit null for `mode` has to read like a missing key; the other nine optionals are
    // simply left out.
    const auto read =
        json::decode<TovikDaemonStatus>(R"({"running":false,"mode":null})", json::CoderOptions::bridge());
    EXPECT_FALSE(read.running);
    EXPECT_FALSE(read.pid || read.startedAt || read.mode || read.bridge || read.permissions ||
                 read.snapshots || read.windowTracker || read.browser || read.activity ||
                 read.supportsConditionalStop);
    // The enumerator carries a trailing underscore because `auto` is a C++ keyword, while the text
    // on the wire has none.
    EXPECT_EQ(
        json::decode<TovikDaemonStatus>(R"({"running":true,"mode":"auto"})", json::CoderOptions::bridge())
            .mode,
        TovikDaemonMode::auto_);
}

TEST(TovikDaemonStatus, UnknownModesAndOperationsFailWhileAvailableNamesTakeAnyText) {
    expectDecodeFails<TovikDaemonStatus>(
        R"({"running":true,"mode":"daemon"})",
        "Cannot initialize TovikDaemonMode from invalid String value daemon");
    expectDecodeFails<TovikDaemonBridgeStatus>(
        R"({"socketPath":"/s","hostKind":"gui","allowedOperations":["click","notAnOperation"]})",
        "Cannot initialize TovikBridgeOperation from invalid String value notAnOperation");
    // "daemon" is no host kind either; no message is given here, so only the failure is expected.
    expectDecodeFails<TovikDaemonBridgeStatus>(
        R"({"socketPath":"/s","hostKind":"daemon","allowedOperations":[]})");
    // The same unknown text that failed above as an allowed operation is kept here as an available
    // name.
    const auto status = json::decode<TovikDaemonBridgeStatus>(
        R"({"socketPath":"/s","hostKind":"gui","allowedOperations":["click"],"availableOperationNames":["notAnOperation"]})",
        json::CoderOptions::bridge());
    EXPECT_EQ(status.allowedOperations, std::vector<TovikBridgeOperation>{TovikBridgeOperation::click});
    EXPECT_EQ(status.availableOperationNames, std::vector<std::string>{"notAnOperation"});
}

// A daemon that can stop conditionally; it counts activity only through the refinement.
class RecordingDaemon final : public TovikConditionalDaemonControlProviding {
public:
    TovikDaemonStatus currentDaemonStatus() override {
        TovikDaemonStatus status;
        status.running = true;
        return status;
    }
    // Notes the plain stop without a process id, so the call list shows which of the two overloads
    // ran.
    bool requestDaemonStop() override {
        calls.emplace_back("stop");
        return true;
    }
    // Only 412 counts as the matching process, so the test can see one refused and one accepted
    // stop; the call is noted in both cases.
    bool requestDaemonStop(std::int32_t expectedPID) override {
        calls.push_back("stop if " + std::to_string(expectedPID));
        return expectedPID == 412;
    }
    // Answers false although the call is noted, which lets the test tell that the answer comes
    // from this override.
    bool beginDaemonActivity(TovikBridgeOperation operation) override {
        calls.push_back("begin " + std::string(platform::rawValue(operation)));
        return false;
    }
    std::vector<std::string> calls;
};

TEST(TovikDaemonControlProviding, BothStopsAreReachableAndActivityRecordingDefaultsToNothing) {
    RecordingDaemon daemon;
    // Both references name the same object, so the calls made through either interface end up in
    // one list.
    TovikConditionalDaemonControlProviding& conditional = daemon;
    TovikDaemonControlProviding& control = daemon;
    EXPECT_TRUE(control.requestDaemonStop());
    EXPECT_FALSE(conditional.requestDaemonStop(7));
    EXPECT_TRUE(conditional.requestDaemonStop(412));
    EXPECT_FALSE(conditional.beginDaemonActivity(TovikBridgeOperation::click));
    // Neither recording method is overridden in the recording daemon, so these two calls run the
    // inherited defaults.
    control.recordActivityStart(TovikBridgeOperation::click);
    control.recordActivityEnd(TovikBridgeOperation::click);
    // Six calls were made and four are listed: the two recording calls left no trace, and the
    // refused stop for 7 stands before the accepted one for 412.
    EXPECT_EQ(daemon.calls, (std::vector<std::string>{"stop", "stop if 7", "stop if 412", "begin click"}));
    EXPECT_TRUE(control.currentDaemonStatus().running);
}

} // namespace
} // namespace tovik::bridge
