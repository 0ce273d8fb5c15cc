/*
 * Pins down the launch commitments and the environment given to an agent run. The coding tests
 * compare the argument list, its canonical JSON and its digest with literal values, so a change in
 * any of them shows up. The environment tests pass an explicit host map to make, so they do not
 * depend on the variables of the machine running them. They check what is copied, what is replaced
 * or dropped, which values are refused, and what the printed form reveals.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SHA256.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionEnvironment.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPreReleaseError.hpp"

namespace tovik::bridge {
namespace {

namespace Coding = TovikBridgeAgentExecutionCoding;
using Environment = TovikBridgeAgentExecutionEnvironment;

// Hashes the text directly instead of going through the coding helpers, so expected digests do not
// come from the function under test.
std::string agentCodingHexDigest(const std::string& text) {
    return platform::crypto::hexEncode(platform::crypto::SHA256::hash(text));
}

TEST(TovikBridgeAgentExecutionCoding, TheArgumentVectorIsFixedAndItsCanonicalFormKeepsSlashes) {
    const auto arguments = Coding::arguments("Sum the report", 7, "/private/tmp/tovik/bridge.sock");
    EXPECT_EQ(arguments,
              (std::vector<std::string>{"agent", "run", "Sum the report", "--no-cache", "--max-steps", "7",
                                        "--bridge-socket", "/private/tmp/tovik/bridge.sock", "--json"}));
    const std::string canonical = platform::stringOf(Coding::canonicalData(arguments));
    // The expected text has no spaces between elements, and slashes stay as they are rather than
    // becoming \/. Either difference would change the digest.
    const std::string expected = R"(["agent","run","Sum the report","--no-cache","--max-steps","7",)"
                                 R"("--bridge-socket","/private/tmp/tovik/bridge.sock","--json"])";
    EXPECT_EQ(canonical, expected);
    // The result is optional, so an empty one also fails this comparison.
    EXPECT_EQ(Coding::argumentsSHA256("Sum the report", 7, "/private/tmp/tovik/bridge.sock"),
              agentCodingHexDigest(expected));
    // The task is one argument, whatever it holds.
    EXPECT_EQ(Coding::arguments("a b --json", 1, "/s").at(2), "a b --json");
}

TEST(TovikBridgeAgentExecutionCoding, TheCanonicalFormSortsKeysAtEveryDepth) {
    // Covers an empty list, which must be written as [], and a slash in both a key and a value.
    const std::map<std::string, std::vector<std::string>> value = {{"b/", {"/x"}}, {"a", {}}};
    EXPECT_EQ(platform::stringOf(Coding::canonicalData(value)), R"({"a":[],"b/":["/x"]})");
}

TEST(TovikBridgeAgentExecutionCoding, ChallengesAreFreshLowerCaseHex) {
    const std::string first = Coding::randomChallenge();
    const std::string second = Coding::randomChallenge();
    EXPECT_EQ(first.size(), 64U);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    // Two independent draws of 32 random bytes are equal with a chance of 1 in 2^256, so this does
    // not fail by accident.
    EXPECT_NE(first, second);
}

TEST(TovikBridgeAgentExecutionEnvironment, CarriesOnlyTheAllowListWithAFixedPath) {
    // Of these six host variables, HOME, OPENAI_API_KEY and TZ are copied, SHELL and
    // DYLD_INSERT_LIBRARIES are dropped, and PATH is replaced by the fixed one. With five run
    // variables added, that makes 3 + 1 + 5 = 9 entries.
    const std::map<std::string, std::string> host = {{"PATH", "/opt/evil/bin"},
                                                     {"HOME", "/Users/agent"},
                                                     {"OPENAI_API_KEY", "sk-1"},
                                                     {"DYLD_INSERT_LIBRARIES", "/x.dylib"},
                                                     {"TZ", "UTC"},
                                                     {"SHELL", "/bin/zsh"}};
    // The two numbers arrive as text: 5 as the gate descriptor and 6 as the lockdown descriptor.
    // "ab" becomes the challenge.
    const auto environment = Environment::make("/run/agent-operation-receipts", 5, 6, "ab", host);
    EXPECT_EQ(environment.policyVersion, 3);
    EXPECT_EQ(environment.environment,
              (std::map<std::string, std::string>{
                  {"HOME", "/Users/agent"},
                  {"OPENAI_API_KEY", "sk-1"},
                  {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"},
                  {"TOVIK_AGENT_EXECUTION_GATE_CHALLENGE", "ab"},
                  {"TOVIK_AGENT_EXECUTION_GATE_FD", "5"},
                  {"TOVIK_AGENT_EXECUTION_LOCKDOWN_FD", "6"},
                  {"TOVIK_AGENT_EXECUTION_PROCESS_LIMIT", "0"},
                  {"TOVIK_OPERATION_RECEIPT_DIRECTORY", "/run/agent-operation-receipts"},
                  {"TZ", "UTC"}}));
    // The names are the keys of the map above in the same sorted order, without values.
    EXPECT_EQ(environment.names,
              (std::vector<std::string>{
                  "HOME", "OPENAI_API_KEY", "PATH", "TOVIK_AGENT_EXECUTION_GATE_CHALLENGE",
                  "TOVIK_AGENT_EXECUTION_GATE_FD", "TOVIK_AGENT_EXECUTION_LOCKDOWN_FD",
                  "TOVIK_AGENT_EXECUTION_PROCESS_LIMIT", "TOVIK_OPERATION_RECEIPT_DIRECTORY", "TZ"}));
    // The digest is taken over the canonical JSON of the whole map, so names and values both
    // count.
    EXPECT_EQ(environment.environmentSHA256,
              agentCodingHexDigest(platform::stringOf(Coding::canonicalData(environment.environment))));
}

TEST(TovikBridgeAgentExecutionEnvironment, WithNothingCopiedNamesPathAndTheFiveRunVariables) {
    // An empty host map still yields six variables, because none of them is taken from the host.
    const auto environment = Environment::make("/r/agent-operation-receipts", 3, 4, "c", {});
    EXPECT_EQ(environment.names,
              (std::vector<std::string>{"PATH", "TOVIK_AGENT_EXECUTION_GATE_CHALLENGE",
                                        "TOVIK_AGENT_EXECUTION_GATE_FD", "TOVIK_AGENT_EXECUTION_LOCKDOWN_FD",
                                        "TOVIK_AGENT_EXECUTION_PROCESS_LIMIT",
                                        "TOVIK_OPERATION_RECEIPT_DIRECTORY"}));
    // The digest commits to the values too.
    EXPECT_NE(environment.environmentSHA256,
              Environment::make("/r/agent-operation-receipts", 3, 4, "d", {}).environmentSHA256);
}

TEST(TovikBridgeAgentExecutionEnvironment, RefusesACopiedValueHoldingNul) {
    try {
        // The explicit length 5 keeps the NUL and what follows it. Built from the literal alone,
        // the string would stop at the NUL and hold just "en".
        Environment::make("/r", 3, 4, "c", {{"LANG", std::string("en\0US", 5)}});
        ADD_FAILURE() << "accepted";
    } catch (const TovikBridgeAgentExecutionPreReleaseError& error) {
        EXPECT_EQ(error, TovikBridgeAgentExecutionPreReleaseError::invalidRequest(
                             "allowlisted environment value contains NUL"));
    }
    // A variable outside the allow-list is never read, NUL or not.
    EXPECT_NO_THROW(Environment::make("/r", 3, 4, "c", {{"SHELL", std::string("a\0b", 3)}}));
}

TEST(TovikBridgeAgentExecutionEnvironment, ItsPrintedFormShowsNoValue) {
    const auto environment = Environment::make("/r", 3, 4, "c", {{"OPENAI_API_KEY", "sk-secret-value"}});
    // GoogleTest prints values this way when an assertion fails, so a value shown here could end
    // up in test logs. The name must still appear, which shows that the printed form is not simply
    // blank.
    const std::string printed = ::testing::PrintToString(environment);
    EXPECT_EQ(printed.find("sk-secret-value"), std::string::npos) << printed;
    EXPECT_NE(printed.find("OPENAI_API_KEY"), std::string::npos) << printed;
}

} // namespace
} // namespace tovik::bridge
