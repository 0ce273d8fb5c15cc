/*
 * Checks the ownership diagnostic, its process evidence and the readiness value that can carry a
 * diagnostic as its failure. A fully filled sample serves as the common input: equality varies it
 * a field at a time, JSON sends it out and back, and readiness embeds it. Failure tables look at
 * the kind of decoding error and the key it names, not just at the fact that decoding failed. Most
 * JSON cases use the bridge coder options, while the readiness cases also use the shared and plain
 * ones.
 */
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitOwnershipDiagnostic.hpp"

#include <gtest/gtest.h>

#include "Platform/Testing/JsonTesting.hpp"
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitReadiness.hpp"

namespace tovik {
namespace {

namespace json = platform::json;
using Diagnostic = ScreenCaptureKitOwnershipDiagnostic;
using Evidence = Diagnostic::ProcessEvidence;
using platform::testing::expectJsonEquals;

// Spelled out here rather than taken from the implementation, so a change in wording fails the
// message tests. The leading space is part of it.
const std::string kTrailer = " The ownership check did not dispatch ScreenCaptureKit.";

// The smallest useful evidence: one field set and the other five missing.
Evidence pidOnly(std::int32_t pid) {
    Evidence evidence;
    evidence.processIdentifier = pid;
    return evidence;
}

// Sets every optional field, so a field dropped by encoding, decoding or copying shows up as an
// inequality. The second blocker is empty on purpose, to carry an evidence with nothing known
// through the same paths.
Diagnostic sample() {
    Evidence host;
    host.processIdentifier = 42;
    // The largest unsigned 64-bit value. A double cannot hold it exactly, so any detour through
    // floating point on the way to or from JSON would change it.
    host.processStartIdentity = 18446744073709551615ULL;
    host.executablePath = "/Applications/Zef.app/Contents/MacOS/Zef";
    host.socketPath = "/tmp/zef.sock";
    host.buildIdentity = "b-17";
    host.codeSignatureHash = "abc123";
    return Diagnostic(Diagnostic::Kind::ownedByAnotherProcess, Diagnostic::Stage::entry, "Owner lease is held.",
                      "flock", "/tmp/app.tovik.sckit-owner.lock", 35, 2.5, {pidOnly(7), Evidence{}}, host);
}

// Returns the error so that the caller can inspect its kind and key. An exception of another type
// is not caught here and fails the calling test.
template <typename T>
json::DecodingError decodeFailure(const std::string& text) {
    try {
        (void)json::decode<T>(text, json::CoderOptions::bridge());
    } catch (const json::DecodingError& error) {
        return error;
    }
    // Records a failure without leaving the function, since the fatal assertions cannot be used
    // where a value is returned. The error returned next is only a placeholder; the test has
    // already failed.
    ADD_FAILURE() << "decoded " << text;
    return json::DecodingError::dataCorrupted({}, "not thrown");
}

// Covers none, one, some and all of the fields, which fixes both the labels and the order of the
// parts.
TEST(ProcessEvidence, DescriptionListsKnownFieldsInOrder) {
    struct Row {
        Evidence evidence;
        std::string expected;
    };
    Evidence full;
    full.processIdentifier = 12;
    full.processStartIdentity = 99;
    full.executablePath = "/usr/bin/x";
    full.socketPath = "/tmp/s";
    full.buildIdentity = "B";
    full.codeSignatureHash = "C";
    Evidence threeFields;
    threeFields.processIdentifier = 12;
    threeFields.processStartIdentity = 99;
    threeFields.executablePath = "/usr/bin/x";
    // With an empty path the parts are "" and "build B", and joining them gives ", build B".
    Evidence emptyPath;
    emptyPath.executablePath = "";
    emptyPath.buildIdentity = "B";
    Evidence socketOnly;
    socketOnly.socketPath = "/tmp/s";
    const Row rows[] = {
        {Evidence{}, "unknown process identity"},
        {pidOnly(42), "PID 42"},
        {pidOnly(-1), "PID -1"},
        {threeFields, "PID 12, generation 99, /usr/bin/x"},
        {full, "PID 12, generation 99, /usr/bin/x, socket /tmp/s, build B, CDHash C"},
        // A present but empty path still takes its place in the list.
        {emptyPath, ", build B"},
        {socketOnly, "socket /tmp/s"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.evidence.description(), row.expected);
}

// Goes through the message with neither host nor blockers, with both, and with a host alone.
TEST(ScreenCaptureKitOwnershipDiagnostic, UserMessageComposition) {
    const Diagnostic plain(Diagnostic::Kind::timedOut, Diagnostic::Stage::preparation, "Timed out.");
    EXPECT_EQ(plain.userMessage(), "Timed out." + kTrailer);

    // Traced: "Selected host: PID 42. ", then "M", then " Blockers: ", then "PID 7" and "unknown
    // process identity" joined by "; ", then a full stop and the trailer.
    const Diagnostic withBlockers =
        Diagnostic(Diagnostic::Kind::uncoordinatedProcesses, Diagnostic::Stage::registration, "M", std::nullopt,
                   std::nullopt, std::nullopt, std::nullopt, {pidOnly(7), Evidence{}})
            .selectingHost(pidOnly(42));
    EXPECT_EQ(withBlockers.userMessage(),
              "Selected host: PID 42. M Blockers: PID 7; unknown process identity." + kTrailer);

    // A host with no known fields must still be named, which shows that the message tests for a
    // host and not for its contents.
    const Diagnostic hostOnly = plain.selectingHost(Evidence{});
    EXPECT_EQ(hostOnly.userMessage(), "Selected host: unknown process identity. Timed out." + kTrailer);
}

// Uses both a full diagnostic and a nearly empty one, to show that code, context and suggestion do
// not depend on the contents.
TEST(ScreenCaptureKitOwnershipDiagnostic, IsAStandardizedCaptureFailure) {
    for (const Diagnostic& diagnostic : {sample(), Diagnostic(Diagnostic::Kind::unknown, Diagnostic::Stage::unknown, "")}) {
        EXPECT_EQ(diagnostic.standardCode(), StandardErrorCode::captureFailed);
        EXPECT_TRUE(diagnostic.context().empty());
        // The diagnostic does not define `errorDescription` itself; the inherited one has to lead
        // back to `userMessage`.
        EXPECT_EQ(diagnostic.errorDescription(), diagnostic.userMessage());
        EXPECT_EQ(diagnostic.recoverySuggestion(), std::nullopt);
        EXPECT_EQ(diagnostic.failureReason(), std::nullopt);
        EXPECT_EQ(diagnostic.helpAnchor(), std::nullopt);
    }
    // Catches by reference to the base class, as a general handler would. The message still comes
    // from the diagnostic because the call is virtual and the object is not sliced.
    try {
        throw sample();
    } catch (const StandardizedError& error) {
        EXPECT_EQ(error.localizedDescription(), sample().userMessage());
    }
}

// Moves the host away and back again. Equality at the end proves that no other field changed on
// the way.
TEST(ScreenCaptureKitOwnershipDiagnostic, SelectingHostChangesOnlyTheHost) {
    const Diagnostic original = sample();
    const Diagnostic moved = original.selectingHost(pidOnly(9));
    EXPECT_EQ(moved.selectedHost(), pidOnly(9));
    EXPECT_NE(moved, original);
    // `sample` sets a host, so the dereference here has a value.
    EXPECT_EQ(moved.selectingHost(*original.selectedHost()), original);
}

// Each variant differs from the base in exactly one constructor argument, in the order of the
// parameters. A field left out of the operator would make its variant compare equal.
TEST(ScreenCaptureKitOwnershipDiagnostic, EqualityComparesEveryField) {
    const Diagnostic base = sample();
    EXPECT_EQ(base, sample());
    // The blockers variant holds the same two entries in reverse, so it also shows that their
    // order counts.
    const Diagnostic variants[] = {
        Diagnostic(Diagnostic::Kind::unknown, base.stage(), base.message(), base.operation(), base.path(),
                   base.systemCode(), base.timeoutSeconds(), base.blockers(), base.selectedHost()),
        Diagnostic(base.kind(), Diagnostic::Stage::admission, base.message(), base.operation(), base.path(),
                   base.systemCode(), base.timeoutSeconds(), base.blockers(), base.selectedHost()),
        Diagnostic(base.kind(), base.stage(), "other", base.operation(), base.path(), base.systemCode(),
                   base.timeoutSeconds(), base.blockers(), base.selectedHost()),
        Diagnostic(base.kind(), base.stage(), base.message(), std::nullopt, base.path(), base.systemCode(),
                   base.timeoutSeconds(), base.blockers(), base.selectedHost()),
        Diagnostic(base.kind(), base.stage(), base.message(), base.operation(), "/other", base.systemCode(),
                   base.timeoutSeconds(), base.blockers(), base.selectedHost()),
        Diagnostic(base.kind(), base.stage(), base.message(), base.operation(), base.path(), 36,
                   base.timeoutSeconds(), base.blockers(), base.selectedHost()),
        Diagnostic(base.kind(), base.stage(), base.message(), base.operation(), base.path(), base.systemCode(), 3.0,
                   base.blockers(), base.selectedHost()),
        Diagnostic(base.kind(), base.stage(), base.message(), base.operation(), base.path(), base.systemCode(),
                   base.timeoutSeconds(), {Evidence{}, pidOnly(7)}, base.selectedHost()),
        Diagnostic(base.kind(), base.stage(), base.message(), base.operation(), base.path(), base.systemCode(),
                   base.timeoutSeconds(), base.blockers(), std::nullopt),
    };
    // The message is printed as a hint to the failing variant, though variants that differ only in
    // a field such as the system code print the same text.
    for (const Diagnostic& variant : variants) EXPECT_NE(variant, base) << variant.userMessage();
}

// Checks the full and the minimal form, each written and read back.
TEST(ScreenCaptureKitOwnershipDiagnostic, JsonWritesPresentFieldsAndRoundTrips) {
    const std::string full = json::encode(sample(), json::CoderOptions::bridge());
    expectJsonEquals(full, R"({
        "kind": "ownedByAnotherProcess", "stage": "entry", "message": "Owner lease is held.",
        "operation": "flock", "path": "/tmp/app.tovik.sckit-owner.lock", "systemCode": 35, "timeoutSeconds": 2.5,
        "blockers": [{"processIdentifier": 7}, {}],
        "selectedHost": {"processIdentifier": 42, "processStartIdentity": 18446744073709551615,
                         "executablePath": "/Applications/Zef.app/Contents/MacOS/Zef", "socketPath": "/tmp/zef.sock",
                         "buildIdentity": "b-17", "codeSignatureHash": "abc123"}})");
    // Looks for the digits in the text itself, so the check does not depend on how the JSON
    // comparison treats large numbers.
    EXPECT_NE(full.find("18446744073709551615"), std::string::npos);
    EXPECT_EQ(json::decode<Diagnostic>(full, json::CoderOptions::bridge()), sample());

    const Diagnostic minimal(Diagnostic::Kind::cancelled, Diagnostic::Stage::admission, "Stopped.");
    const std::string text = json::encode(minimal, json::CoderOptions::bridge());
    // An exact text match: the absent optional fields leave no key, the empty blockers list is
    // kept, and the bridge options put the keys in alphabetical order although `encode` writes
    // "kind" first.
    EXPECT_EQ(text, R"({"blockers":[],"kind":"cancelled","message":"Stopped.","stage":"admission"})");
    EXPECT_EQ(json::decode<Diagnostic>(text, json::CoderOptions::bridge()), minimal);
}

// Covers the lenient side of decoding first, then shows that the known strings are not caught by
// the fallback.
TEST(ScreenCaptureKitOwnershipDiagnostic, DecodingReadsUnknownKindsAndStagesAsUnknown) {
    // "TIMEDOUT" differs from a known kind only in case and still counts as unknown. The null
    // fields read as missing, and the extra key is ignored.
    const auto decoded = json::decode<Diagnostic>(
        R"({"kind":"TIMEDOUT","stage":"later","message":"m","blockers":[],"operation":null,"selectedHost":null,
            "extra":true})",
        json::CoderOptions::bridge());
    EXPECT_EQ(decoded.kind(), Diagnostic::Kind::unknown);
    EXPECT_EQ(decoded.stage(), Diagnostic::Stage::unknown);
    EXPECT_EQ(decoded.operation(), std::nullopt);
    EXPECT_EQ(decoded.selectedHost(), std::nullopt);

    // Runs over every kind, so a newly listed one is covered without a change here. A kind whose
    // string could not be read back would return as `unknown` and fail.
    for (const auto kind : platform::allCases<Diagnostic::Kind>()) {
        const Diagnostic diagnostic(kind, Diagnostic::Stage::entry, "m");
        EXPECT_EQ(json::decode<Diagnostic>(json::encode(diagnostic, json::CoderOptions::bridge()),
                                           json::CoderOptions::bridge())
                      .kind(),
                  kind);
    }
    // The same round trip for stages, with the kind held fixed.
    for (const auto stage : platform::allCases<Diagnostic::Stage>()) {
        const Diagnostic diagnostic(Diagnostic::Kind::fileSystem, stage, "m");
        EXPECT_EQ(json::decode<Diagnostic>(json::encode(diagnostic, json::CoderOptions::bridge()),
                                           json::CoderOptions::bridge())
                      .stage(),
                  stage);
    }
}

// Each row breaks one field of an otherwise valid object, so the expected error can come from that
// field alone.
TEST(ScreenCaptureKitOwnershipDiagnostic, DecodingFailures) {
    struct Row {
        const char* text;
        json::DecodingError::Kind kind;
        const char* lastKey;
    };
    // A wrong JSON type is a type mismatch, while a number that does not fit its field is
    // corrupted data: 4294967296 is 2^32, beyond a signed 32-bit code, and -1 cannot be unsigned.
    // The blocker rows show that the error names the inner key, not "blockers".
    const Row rows[] = {
        {R"({"kind":3,"stage":"entry","message":"m","blockers":[]})", json::DecodingError::Kind::typeMismatch, "kind"},
        {R"({"kind":"fileSystem","stage":true,"message":"m","blockers":[]})", json::DecodingError::Kind::typeMismatch,
         "stage"},
        {R"({"kind":"fileSystem","stage":"entry","message":"m"})", json::DecodingError::Kind::keyNotFound, "blockers"},
        {R"({"stage":"entry","message":"m","blockers":[]})", json::DecodingError::Kind::keyNotFound, "kind"},
        {R"({"kind":"fileSystem","stage":"entry","blockers":[]})", json::DecodingError::Kind::keyNotFound, "message"},
        {R"({"kind":"fileSystem","stage":"entry","message":"m","blockers":[],"systemCode":4294967296})",
         json::DecodingError::Kind::dataCorrupted, "systemCode"},
        {R"({"kind":"fileSystem","stage":"entry","message":"m","blockers":[{"processIdentifier":"7"}]})",
         json::DecodingError::Kind::typeMismatch, "processIdentifier"},
        {R"({"kind":"fileSystem","stage":"entry","message":"m","blockers":[{"processStartIdentity":-1}]})",
         json::DecodingError::Kind::dataCorrupted, "processStartIdentity"},
    };
    for (const Row& row : rows) {
        // Adds the row's JSON to any failure message, as the checks below do not name the row
        // themselves.
        SCOPED_TRACE(row.text);
        const json::DecodingError error = decodeFailure<Diagnostic>(row.text);
        EXPECT_EQ(error.kind(), row.kind);
        // A missing key is reported in the error's own `key`, whereas for the other kinds the
        // offending key is the last element of the coding path.
        if (error.kind() == json::DecodingError::Kind::keyNotFound) {
            ASSERT_TRUE(error.key().has_value());
            EXPECT_EQ(error.key()->stringValue, row.lastKey);
        } else {
            // Fatal, because calling `back` on an empty path would be undefined behaviour.
            ASSERT_FALSE(error.codingPath().empty());
            EXPECT_EQ(error.codingPath().back().stringValue, row.lastKey);
        }
    }
}

// An empty object is valid in both directions, and a null field reads the same as an absent one.
TEST(ProcessEvidence, EmptyObjectIsAValueWithNothingKnown) {
    EXPECT_EQ(json::decode<Evidence>("{}", json::CoderOptions::bridge()), Evidence{});
    EXPECT_EQ(json::encode(Evidence{}, json::CoderOptions::bridge()), "{}");
    EXPECT_EQ(json::decode<Evidence>(R"({"processIdentifier":null,"socketPath":"/s"})", json::CoderOptions::bridge())
                  .socketPath,
              "/s");
}

// Readiness

const platform::Date kObserved = platform::Date::fromSecondsSince1970(1'700'000'000);

// Starts from the one combination that permits an attempt, then takes away the date, adds a
// failure, or changes the state. Each of these alone must be enough to forbid it.
TEST(ScreenCaptureKitReadiness, PermitsAttemptOnlyWhenReadyObservedAndClean) {
    using State = ScreenCaptureKitReadiness::State;
    struct Row {
        ScreenCaptureKitReadiness readiness;
        bool permits;
    };
    const Row rows[] = {
        {{State::ready, kObserved, std::nullopt}, true},
        {{State::ready, std::nullopt, std::nullopt}, false},
        {{State::ready, kObserved, sample()}, false},
        {{State::blocked, kObserved, std::nullopt}, false},
        {{State::unavailable, kObserved, std::nullopt}, false},
        {{State::unknown, kObserved, std::nullopt}, false},
    };
    for (const Row& row : rows) {
        // The streamed values identify the row, since the table has no names.
        EXPECT_EQ(row.readiness.permitsAttempt(), row.permits)
            << platform::rawValue(row.readiness.state) << " observed=" << row.readiness.observedAt.has_value()
            << " failure=" << row.readiness.failure.has_value();
    }
}

// A recorded failure is returned unchanged; without one a fixed diagnostic stands in.
TEST(ScreenCaptureKitReadiness, RefusalIsTheRecordedFailureOrTheBuiltInOne) {
    using State = ScreenCaptureKitReadiness::State;
    // The state here is `ready` with a date, which permits an attempt, so asking for a refusal
    // does not depend on the state.
    const Diagnostic builtIn = ScreenCaptureKitReadiness{State::ready, kObserved, std::nullopt}.refusal();
    EXPECT_EQ(builtIn, Diagnostic(Diagnostic::Kind::unavailable, Diagnostic::Stage::admission,
                                  "ScreenCaptureKit preparation readiness is unavailable."));
    EXPECT_TRUE(builtIn.blockers().empty());
    EXPECT_EQ(builtIn.userMessage(), "ScreenCaptureKit preparation readiness is unavailable." + kTrailer);
    // Every state gives back the same recorded failure, with no date needed.
    for (const State state : platform::allCases<State>()) {
        EXPECT_EQ((ScreenCaptureKitReadiness{state, std::nullopt, sample()}.refusal()), sample());
    }
}

// Unlike a diagnostic's "kind", the state key may be missing or null and still decodes, to
// `unknown`. As that state does not permit an attempt, an unreadable state cannot be taken for
// readiness.
TEST(ScreenCaptureKitReadiness, JsonStateReadsUnknownWhenMissingNullOrUnrecognised) {
    using State = ScreenCaptureKitReadiness::State;
    const auto shared = json::CoderOptions::shared();
    for (const char* text : {"{}", R"({"state":null})", R"({"state":"READY"})", R"({"state":"paused"})"}) {
        EXPECT_EQ(json::decode<ScreenCaptureKitReadiness>(text, shared).state, State::unknown) << text;
    }
    // The leniency covers strings only; a number is still an error.
    EXPECT_EQ(decodeFailure<ScreenCaptureKitReadiness>(R"({"state":1})").kind(),
              json::DecodingError::Kind::typeMismatch);

    for (const State state : platform::allCases<State>()) {
        const ScreenCaptureKitReadiness readiness{state, std::nullopt, std::nullopt};
        EXPECT_EQ(json::decode<ScreenCaptureKitReadiness>(json::encode(readiness, shared), shared), readiness);
    }
}

// The same date takes two forms. The bridge options write an ISO 8601 string, and the plain
// options write seconds since the start of 2001: 1700000000 - 978307200 = 721692800.
TEST(ScreenCaptureKitReadiness, JsonWritesTheDateInTheCodersForm) {
    using State = ScreenCaptureKitReadiness::State;
    const ScreenCaptureKitReadiness readiness{State::ready, kObserved, std::nullopt};
    // The missing failure leaves no key behind.
    EXPECT_EQ(json::encode(readiness, json::CoderOptions::bridge()),
              R"({"observedAt":"2023-11-14T22:13:20Z","state":"ready"})");
    // Encoder and decoder must be given the same options, since the form of the date depends on
    // them.
    EXPECT_EQ(json::decode<ScreenCaptureKitReadiness>(json::encode(readiness, json::CoderOptions::plain()),
                                                      json::CoderOptions::plain()),
              readiness);
    EXPECT_EQ(json::encode(readiness, json::CoderOptions::plain()),
              R"({"state":"ready","observedAt":721692800})");

    // Carries a complete diagnostic inside the readiness value, so the nested failure has to
    // survive the round trip too.
    const ScreenCaptureKitReadiness blocked{State::blocked, kObserved, sample()};
    EXPECT_EQ(json::decode<ScreenCaptureKitReadiness>(json::encode(blocked, json::CoderOptions::bridge()),
                                                      json::CoderOptions::bridge()),
              blocked);
}

} // namespace
} // namespace tovik
