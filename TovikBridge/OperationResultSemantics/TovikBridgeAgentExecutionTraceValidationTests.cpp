/*
 * Drives the response validator through a table of cases and one JSON round trip. Each row starts
 * from a fresh builder, may change its inputs before the response is built, may change the
 * finished response afterwards, and names the verdict it expects. The side that is edited decides
 * what is tested: an early edit passes through the builder into the records it makes, while a late
 * one leaves a contradiction between them. Exceptions are folded into a verdict value so that
 * accepted and refused cases can share one loop.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/AgentExecutionTraceTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionResponseValidationError.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using Builder = testing::AgentTraceBuilder;
using TraceValidationResponse = TovikBridgeAgentExecutionTraceResponse;
using Evidence = TovikBridgeAgentExecutionByteEvidence;
using Process = TovikBridgeAgentExecutionProcessDisposition;
using Receipt = TovikBridgeAgentExecutionCoordinationReceipt;
using Acknowledgement = TovikBridgeAgentExecutionAcknowledgement;

// Holds one value for each way validation can end: a normal return, either of the two validation
// errors, or the decoder's own error.
enum class AgentVerdict { valid, inconsistent, notDerived, undecodable };

// Verdicts are compared by these names so that a failed expectation prints words.
std::string agentVerdictName(AgentVerdict verdict) {
    switch (verdict) {
    case AgentVerdict::valid:
        return "valid";
    case AgentVerdict::inconsistent:
        return "inconsistent";
    case AgentVerdict::notDerived:
        return "not derived";
    case AgentVerdict::undecodable:
        return "undecodable";
    }
    return "?";
}

// Catches just the two exception types that validation is expected to throw. Any other type
// escapes and ends the whole test, so the rows after it do not run.
AgentVerdict agentVerdictOf(const TraceValidationResponse& response,
                            const TovikBridgeAgentExecutionTraceRequest& request) {
    try {
        response.validate(request);
        return AgentVerdict::valid;
    } catch (const TovikBridgeAgentExecutionResponseValidationError& error) {
        // Both refusals share one C++ type, so they are told apart by value. The message is
        // checked as well, which makes every refusing row pin the wording.
        if (error == TovikBridgeAgentExecutionResponseValidationError::inconsistentTerminalEvidence()) {
            EXPECT_EQ(error.localizedDescription(),
                      "Bridge Agent terminal evidence is incomplete or contradictory");
            return AgentVerdict::inconsistent;
        }
        // Every other validation error arrives here. The wording check is what confirms that it is
        // the trace error; a third kind would fail on its text.
        EXPECT_EQ(error.localizedDescription(),
                  "Bridge Agent execution trace is not derived from the exact retained stdout");
        return AgentVerdict::notDerived;
    } catch (const json::DecodingError&) {
        return AgentVerdict::undecodable;
    }
}

// `evidence` as it would decode with `key` set to `value`: how a peer sends counts and digests
// that disagree with the bytes.
Evidence agentTamperedEvidence(const Evidence& evidence, const std::string& key, json::Value value) {
    // The constructor takes only the bytes, the truncation flag and the read error, so a false
    // count or digest has to enter through the JSON form. This relies on decoding keeping the
    // value as sent and leaving the disagreement for validation to find.
    json::Value tree = json::toValue(evidence, json::CoderOptions::bridge());
    tree.set(key, std::move(value));
    return json::fromValue<Evidence>(tree, json::CoderOptions::bridge());
}

// Marks the text as complete, with no truncation and no read error, so that a row using it is
// judged on what the text says.
Evidence agentEvidenceOf(const std::string& text) {
    return Evidence(platform::bytesOf(text), false, std::nullopt);
}

// One validation case: an edit of the builder, then an edit of the built response.
struct AgentValidationRow {
    // Printed with a failed expectation, as the only sign of which row it came from.
    std::string label;
    // Runs before the build, so a changed input can reach the response, the two files and their
    // digests together.
    std::function<void(Builder&)> before;
    // Runs after the build and changes only the copy it touches; the files and digests made
    // earlier keep their old values.
    std::function<void(TraceValidationResponse&)> after;
    AgentVerdict expected;
};

// The text is moved into the closure once and copied into the builder on each call, so the closure
// can be called again.
std::function<void(Builder&)> agentTask(std::string task) {
    return [task = std::move(task)](Builder& builder) { builder.request.task = task; };
}

// Describes a trace without entries, for the row that replaces standard output while the response
// keeps the trace it was built with.
const std::string agentOtherTrace =
    R"({"success":true,"result":{"executionTrace":{"entries":[],"totalCallCount":0,"truncated":false}}})";

// Limits are tested from both sides, such as 262,144 against 262,145 bytes and 100 against 101
// steps, so moving one by a single unit in either direction breaks a row. When adding a refusing
// row, keep the other facts consistent, because an earlier rule with the same error would hide the
// one meant.
TEST(TovikBridgeAgentExecutionTraceValidation, EachRuleRefusesWithItsError) {
    using V = AgentVerdict;
    // These edits do nothing. They are needed because the loop calls both functions of every row,
    // and calling an empty std::function throws.
    const auto none = [](Builder&) {};
    const auto unchanged = [](TraceValidationResponse&) {};
    const std::vector<AgentValidationRow> rows = {
        {"as built", none, unchanged, V::valid},
        {"version 2", none, [](TraceValidationResponse& r) { r.version = 2; }, V::inconsistent},
        // Task bounds.
        {"task of exactly 262,144 bytes", agentTask(std::string(262'144, 'a')), unchanged, V::valid},
        {"task one byte longer", agentTask(std::string(262'145, 'a')), unchanged, V::inconsistent},
        {"task -h", agentTask("-h"), unchanged, V::inconsistent},
        {"task \" -h\"", agentTask(" -h"), unchanged, V::valid},
        {"empty task", agentTask(""), unchanged, V::inconsistent},
        {"task with NUL", agentTask(std::string("a\0b", 3)), unchanged, V::inconsistent},
        {"maxSteps 100", [](Builder& b) { b.request.maxSteps = 100; }, unchanged, V::valid},
        {"maxSteps 101", [](Builder& b) { b.request.maxSteps = 101; }, unchanged, V::inconsistent},
        {"maxSteps 0", [](Builder& b) { b.request.maxSteps = 0; }, unchanged, V::inconsistent},
        {"start time-out 120000", [](Builder& b) { b.request.startTimeoutMilliseconds = 120'000; }, unchanged,
         V::valid},
        {"start time-out 120001", [](Builder& b) { b.request.startTimeoutMilliseconds = 120'001; }, unchanged,
         V::inconsistent},
        {"run time-out 7200000", [](Builder& b) { b.request.runTimeoutMilliseconds = 7'200'000; }, unchanged,
         V::valid},
        {"run time-out 7200001", [](Builder& b) { b.request.runTimeoutMilliseconds = 7'200'001; }, unchanged,
         V::inconsistent},
        {"relative run root", [](Builder& b) { b.request.runRootPath = "private/tmp/run-1"; }, unchanged,
         V::inconsistent},
        // Echoes of the request.
        {"another run root", none, [](TraceValidationResponse& r) { r.runRootPath = "/private/tmp/run-2"; },
         V::inconsistent},
        {"receipt directory with a trailing slash", none,
         [](TraceValidationResponse& r) { r.operationReceiptDirectoryPath += "/"; }, V::inconsistent},
        {"task digest of another task", none,
         [](TraceValidationResponse& r) {
             // The digest is well formed, so a test of its form would let it through; it fails
             // because it is not the hash of the request's task.
             r.taskSHA256 = TovikBridgeOperationReceiptCoding::sha256(platform::bytesOf("other"));
         },
         V::inconsistent},
        {"arguments of another socket", none,
         [](TraceValidationResponse& r) { r.bridgeSocketPath = "/private/tmp/other.sock"; }, V::inconsistent},
        {"an extra argument", none, [](TraceValidationResponse& r) { r.arguments.push_back("--yolo"); },
         V::inconsistent},
        // Fixed policy and the environment's names.
        {"foreground allowed", none, [](TraceValidationResponse& r) { r.allowForeground = true; },
         V::inconsistent},
        {"a process creation limit", none, [](TraceValidationResponse& r) { r.processCreationLimit = 1; },
         V::inconsistent},
        {"duplicate environment key", [](Builder& b) { b.hostEnvironment = {}; },
         [](TraceValidationResponse& r) { r.environmentKeys.insert(r.environmentKeys.begin(), "PATH"); },
         V::inconsistent},
        {"a key outside the allow-list",
         [](Builder& b) {
             b.hostEnvironment = {{"HOME", "/h"}};
         },
         [](TraceValidationResponse& r) {
             // This name sorts before HOME, so inserting it at the front keeps the list in order
             // and the allow-list test is reached.
             r.environmentKeys.insert(r.environmentKeys.begin(), "DYLD_INSERT_LIBRARIES");
         },
         V::inconsistent},
        {"the six required keys and HOME",
         [](Builder& b) {
             // HOME is allowed but not required, so this row shows that an optional name may stand
             // beside the required ones.
             b.hostEnvironment = {{"HOME", "/h"}};
         },
         unchanged, V::valid},
        {"HOME after PATH",
         [](Builder& b) {
             // HOME has to be present for the swap to mean anything: the set of names stays the
             // same and only the order becomes wrong.
             b.hostEnvironment = {{"HOME", "/h"}};
         },
         [](TraceValidationResponse& r) { std::swap(r.environmentKeys[0], r.environmentKeys[1]); },
         V::inconsistent},
        {"a required key missing", none,
         [](TraceValidationResponse& r) {
             // Removing a name leaves the others sorted and allowed, so the list gets as far as
             // the test for required names.
             std::erase(r.environmentKeys, std::string("TOVIK_AGENT_EXECUTION_PROCESS_LIMIT"));
         },
         V::inconsistent},
        // Identities and digest forms.
        {"the agent is the peer's process", none,
         [](TraceValidationResponse& r) {
             // The identifiers alone decide this; different start identities would not rescue the
             // response.
             r.process.processIdentity.processIdentifier = r.requestingPeer.processIdentifier;
         },
         V::inconsistent},
        {"a start identity of 0", none,
         [](TraceValidationResponse& r) { r.requestingPeer.processStartIdentity = 0; }, V::inconsistent},
        {"another executable's code hash", none,
         [](TraceValidationResponse& r) {
             // Forty lower-case hexadecimal characters pass the form test, which leaves the
             // comparison with the peer's hash to refuse them.
             r.process.processIdentity.codeSignatureHash = std::string(40, 'e');
         },
         V::inconsistent},
        {"an upper-case code hash", [](Builder& b) { b.peer.codeSignatureHash = std::string(40, 'A'); },
         unchanged, V::inconsistent},
        {"an upper-case digest", none,
         [](TraceValidationResponse& r) {
             // The digest still spells the same bytes, but only the lower-case form is accepted.
             // The cast to unsigned char is needed because toupper is undefined for negative
             // values other than EOF.
             for (char& c : r.environmentSHA256)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         },
         V::inconsistent},
        {"a digest of 63 characters", none,
         [](TraceValidationResponse& r) { r.process.executableSHA256.pop_back(); }, V::inconsistent},
        {"a digest of 65 characters", none,
         [](TraceValidationResponse& r) { r.process.executableSHA256 += "0"; }, V::inconsistent},
        {"a relative executable", none,
         [](TraceValidationResponse& r) { r.process.executablePath = "tovik"; }, V::inconsistent},
        // Byte evidence.
        {"a count that disagrees", none,
         [](TraceValidationResponse& r) {
             // The bytes and digest stay as they were and only the count is changed. The row works
             // as long as the builder's standard error is not three bytes long.
             r.stderr = agentTamperedEvidence(r.stderr, "byteCount", json::Value(std::int64_t{3}));
         },
         V::inconsistent},
        {"a digest that disagrees", none,
         [](TraceValidationResponse& r) {
             // This is a real digest, but of the other stream, so the row depends on the two
             // streams holding different bytes.
             r.stderr = agentTamperedEvidence(r.stderr, "sha256", json::Value(r.stdout.sha256()));
         },
         V::inconsistent},
        {"a truncated receipt capture", none,
         [](TraceValidationResponse& r) {
             // The bytes are unchanged; the flag alone causes the refusal. The same flag on an
             // output stream would not fail at this step.
             r.coordinationReceipt = Evidence(r.coordinationReceipt.bytes(), true, std::nullopt);
         },
         V::inconsistent},
        {"a failed acknowledgement read", none,
         [](TraceValidationResponse& r) {
             // Validation asks only whether a read error is present, so the number 5 has no
             // influence on the verdict.
             r.acknowledgement = Evidence(r.acknowledgement.bytes(), false, 5);
         },
         V::inconsistent},
        // Time stamps.
        {"all six time stamps equal",
         [](Builder& b) {
             // The validator wants the receipt's stamps equal to those of the response, so this
             // row also relies on the builder copying edited receipt stamps into the response.
             b.editReceipt = [](Receipt& receipt) {
                 receipt.spawnedAt = receipt.lockdownAcknowledgedAt = receipt.publishedAt = 1734490000100;
             };
             // The stamp inside the acknowledgement file is a seventh value. It must lie between
             // publication and acceptance, so once those two are equal it has only one possible
             // value.
             b.editAcknowledgement = [](Acknowledgement& a) { a.acknowledgedAt = 1734490000100; };
         },
         [](TraceValidationResponse& r) {
             r.acknowledgedAt = r.releasedAt = r.terminalObservationEndedAt = 1734490000100;
         },
         V::valid},
        {"released before acknowledged", none,
         [](TraceValidationResponse& r) { r.releasedAt = r.acknowledgedAt - 1; }, V::inconsistent},
        // The two files.
        {"a receipt cut short", none,
         [](TraceValidationResponse& r) {
             const platform::Bytes& bytes = r.coordinationReceipt.bytes();
             // Wrapping the shortened bytes in new evidence keeps count and digest in agreement
             // with them, so the decoder is the first to object. The new value is complete before
             // the assignment replaces the evidence that the bytes were read from.
             r.coordinationReceipt =
                 Evidence(platform::Bytes(bytes.begin(), bytes.begin() + 40), false, std::nullopt);
         },
         V::undecodable},
        {"an extra acknowledgement key", none,
         [](TraceValidationResponse& r) {
             // Dropping the first character removes the old opening brace, which the prefix
             // supplies again: {"a":1} becomes {"extra":true,"a":1}. The text stays valid JSON
             // with matching evidence, so the test for exact keys is what refuses it.
             r.acknowledgement = agentEvidenceOf("{\"extra\":true," +
                                                 platform::stringOf(r.acknowledgement.bytes()).substr(1));
         },
         V::inconsistent},
        {"the receipt names another step limit",
         [](Builder& b) { b.editReceipt = [](Receipt& c) { c.maxSteps = 8; }; }, unchanged, V::inconsistent},
        {"the receipt names another peer",
         [](Builder& b) { b.editReceipt = [](Receipt& c) { c.requestingPeer.processStartIdentity += 1; }; },
         unchanged, V::inconsistent},
        {"the acknowledgement echoes another challenge",
         [](Builder& b) {
             // The edit goes through the builder so that the file's evidence is made from the
             // edited contents; otherwise the byte evidence would fail before the challenges are
             // compared.
             b.editAcknowledgement = [](Acknowledgement& a) { a.challenge = std::string(64, 'b'); };
         },
         unchanged, V::inconsistent},
        {"the acknowledgement names other receipt bytes",
         [](Builder& b) {
             b.editAcknowledgement = [](Acknowledgement& a) {
                 a.coordinationReceiptSHA256 = std::string(64, '0');
             };
         },
         unchanged, V::inconsistent},
        {"acknowledged after the host accepted it",
         [](Builder& b) {
             // This number has to stay later than the builder's own acceptance stamp. If that
             // default moves, it must move too.
             b.editAcknowledgement = [](Acknowledgement& a) { a.acknowledgedAt = 1734490000141; };
         },
         unchanged, V::inconsistent},
        {"an upper-case challenge echoed",
         [](Builder& b) {
             // Both files get the same upper-case challenge, so the echo agrees and the test of
             // its form is reached.
             b.editReceipt = [](Receipt& c) { c.challenge = std::string(64, 'A'); };
             b.editAcknowledgement = [](Acknowledgement& a) { a.challenge = std::string(64, 'A'); };
         },
         unchanged, V::inconsistent},
        // Termination.
        {"signaled with an exit code", none,
         [](TraceValidationResponse& r) { r.processDisposition = Process::signaled; }, V::inconsistent},
        {"signaled by its signal",
         [](Builder& b) {
             // The builder starts with an exit code, as the row above relies on, so it must be
             // cleared for the signal to stand alone.
             b.disposition = Process::signaled;
             b.exitCode = std::nullopt;
             b.terminationSignal = 9;
         },
         unchanged, V::valid},
        {"timed out with both", [](Builder& b) { b.disposition = Process::timedOut; },
         [](TraceValidationResponse& r) { r.terminationSignal = 15; }, V::inconsistent},
        {"timed out ended by a signal",
         [](Builder& b) {
             // A time-out accepts either ending as long as there is only one; the row above covers
             // having both.
             b.disposition = Process::timedOut;
             b.exitCode = std::nullopt;
             b.terminationSignal = 15;
         },
         unchanged, V::valid},
        {"a failed wait with an exit code", [](Builder& b) { b.disposition = Process::waitFailed; },
         unchanged, V::inconsistent},
        {"overflow without truncation", [](Builder& b) { b.disposition = Process::outputOverflow; },
         unchanged, V::inconsistent},
        {"overflow with a truncated stream", [](Builder& b) { b.disposition = Process::outputOverflow; },
         [](TraceValidationResponse& r) { r.stderr = Evidence(r.stderr.bytes(), true, std::nullopt); },
         V::valid},
        // The trace against the retained standard output.
        {"another valid trace on stdout", none,
         [](TraceValidationResponse& r) { r.stdout = agentEvidenceOf(agentOtherTrace); }, V::notDerived},
        {"empty stdout", none, [](TraceValidationResponse& r) { r.stdout = agentEvidenceOf(""); },
         V::notDerived},
        {"a trace the output does not give", none,
         [](TraceValidationResponse& r) { r.executionTrace = std::nullopt; }, V::notDerived},
        {"a stream failure behind a validated trace", none,
         [](TraceValidationResponse& r) { r.stderr = Evidence(r.stderr.bytes(), false, 5); }, V::notDerived},
    };
    for (const AgentValidationRow& row : rows) {
        // A new builder for each row keeps one row's edits from reaching the next.
        Builder builder;
        row.before(builder);
        TraceValidationResponse response = builder.build();
        row.after(response);
        // The request comes from the edited builder, so it is the one the response was built for,
        // unless the row changed the response afterwards.
        const AgentVerdict verdict = agentVerdictOf(response, builder.request);
        // A failed expectation does not stop the loop, so one run reports every row that is wrong.
        EXPECT_EQ(agentVerdictName(verdict), agentVerdictName(row.expected)) << row.label;
        // A pure function: the same records give the same verdict again.
        EXPECT_EQ(agentVerdictName(agentVerdictOf(response, builder.request)), agentVerdictName(verdict))
            << row.label;
    }
}

// Validating the decoded copy hashes the embedded file bytes again, so the test also fails if the
// round trip alters any of them.
TEST(TovikBridgeAgentExecutionTraceValidation, ATraceSurvivesTheWireAndStillValidates) {
    const Builder builder;
    const TraceValidationResponse response = builder.build();
    const auto decoded = json::decode<TraceValidationResponse>(
        json::encode(response, json::CoderOptions::bridge()), json::CoderOptions::bridge());
    EXPECT_EQ(decoded, response);
    EXPECT_NO_THROW(decoded.validate(builder.request));
}

} // namespace
} // namespace tovik::bridge
