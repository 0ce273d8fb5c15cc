/*
 * Checks the JSON coding of the host kind, the client identity and the host identity: exact names,
 * required and optional keys, and integer limits. For the host identity it also sets the
 * constructor against decoding, since the first derives the decimal start identity and the second
 * keeps what was sent.
 */
#include <limits>

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClientIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostKind.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using platform::testing::expectJsonEquals;

TEST(TovikBridgeHostKind, DecodesOnlyTheExactNames) {
    // Walks the enum's own list of cases, so a newly added kind is covered without changing this
    // loop.
    for (const TovikBridgeHostKind kind : platform::allCases<TovikBridgeHostKind>()) {
        const std::string text = json::encode(kind, bridge);
        EXPECT_EQ(json::decode<TovikBridgeHostKind>(text, bridge), kind);
    }
    EXPECT_EQ(json::encode(TovikBridgeHostKind::onDemand, bridge), R"("onDemand")");
    // The names differ from valid ones only in letter case, and the last text is a number, so
    // neither case folding nor a numeric form is accepted.
    for (const char* text :
         {R"("ondemand")", R"("OnDemand")", R"("inprocess")", R"("InProcess")", R"("GUI")", "1"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(json::decode<TovikBridgeHostKind>(text, bridge), json::DecodingError);
    }
}

TEST(TovikBridgeClientIdentity, OptionalClaimsAreLeftOutAndPidIsRequired) {
    // The null host name must read as absent and must not reappear in the encoded text.
    const auto minimal =
        json::decode<TovikBridgeClientIdentity>(R"({"processIdentifier":42,"hostname":null})", bridge);
    EXPECT_EQ(minimal.processIdentifier, 42);
    EXPECT_FALSE(minimal.bundleIdentifier || minimal.teamIdentifier || minimal.hostname);
    EXPECT_EQ(json::encode(minimal, bridge), R"({"processIdentifier":42})");

    // A process identifier of -1 is coded like any other value; the coder checks its type and
    // size, not its meaning.
    const TovikBridgeClientIdentity full{"app.tovik.tovik", "ABCDE12345", -1, "mac/mini é"};
    expectJsonEquals(
        json::encode(full, bridge),
        R"({"bundleIdentifier":"app.tovik.tovik","teamIdentifier":"ABCDE12345","processIdentifier":-1,
                         "hostname":"mac/mini é"})");
    // Missing and null both fail for the required key, and 2147483648 is one more than a signed
    // 32-bit integer can hold.
    for (const char* text :
         {R"({})", R"({"processIdentifier":null})", R"({"processIdentifier":2147483648})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(json::decode<TovikBridgeClientIdentity>(text, bridge), json::DecodingError);
    }
}

TEST(TovikBridgeHostIdentity, ConstructorDerivesTheDecimalStartIdentity) {
    const TovikBridgeHostIdentity built(5, 4096, "app.zef", "2.1", "57", "abc", "deadbeef");
    EXPECT_EQ(built.processStartIdentityDecimal(), "4096");
    expectJsonEquals(
        json::encode(built, bridge),
        R"({"processIdentifier":5,"processStartIdentity":4096,"processStartIdentityDecimal":"4096",
                         "bundleIdentifier":"app.zef","bundleShortVersion":"2.1","bundleVersion":"57",
                         "codeSignatureHash":"abc","sourceCommit":"deadbeef"})");
    // With every optional absent, a single key remains: no nulls are written, and no decimal text
    // is made up.
    EXPECT_EQ(json::encode(TovikBridgeHostIdentity(5, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                   std::nullopt, std::nullopt),
                           bridge),
              R"({"processIdentifier":5})");
    const auto largest = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(TovikBridgeHostIdentity(1, largest, {}, {}, {}, {}, {}).processStartIdentityDecimal(),
              "18446744073709551615");
    // Zero is a present value, so its text is "0" and not absent.
    EXPECT_EQ(TovikBridgeHostIdentity(1, 0, {}, {}, {}, {}, {}).processStartIdentityDecimal(), "0");
    // The largest start identity survives as an exact integer, never through a double.
    EXPECT_EQ(json::decode<TovikBridgeHostIdentity>(
                  json::encode(TovikBridgeHostIdentity(1, largest, {}, {}, {}, {}, {}), bridge), bridge)
                  .processStartIdentity(),
              largest);
}

TEST(TovikBridgeHostIdentity, DecodingKeepsBothStartIdentityFieldsAsSent) {
    // The number and the text disagree on purpose; decoding must neither reject the pair nor
    // repair it.
    const auto decoded = json::decode<TovikBridgeHostIdentity>(
        R"({"processIdentifier":5,"processStartIdentity":7,"processStartIdentityDecimal":"8"})", bridge);
    EXPECT_EQ(decoded.processStartIdentity(), 7U);
    EXPECT_EQ(decoded.processStartIdentityDecimal(), "8");
    // The constructor would derive "7" where the decoded identity holds "8", so the two differ
    // although their numbers match.
    EXPECT_NE(decoded, TovikBridgeHostIdentity(5, 7, {}, {}, {}, {}, {}));
    // When the sent text agrees with the number, the decoded identity equals a built one.
    EXPECT_EQ(json::decode<TovikBridgeHostIdentity>(R"({"processIdentifier":5,"processStartIdentity":7,
                                                       "processStartIdentityDecimal":"7"})",
                                                    bridge),
              TovikBridgeHostIdentity(5, 7, {}, {}, {}, {}, {}));
    // The derivation does not run backwards either: "9" alone leaves the number absent.
    const auto onlyDecimal = json::decode<TovikBridgeHostIdentity>(
        R"({"processIdentifier":5,"processStartIdentityDecimal":"9"})", bridge);
    EXPECT_FALSE(onlyDecimal.processStartIdentity());
    EXPECT_EQ(onlyDecimal.processStartIdentityDecimal(), "9");
    // The first text lacks the required process identifier; the second has a start identity of -1,
    // which an unsigned field cannot hold.
    for (const char* text :
         {R"({"processStartIdentity":7})", R"({"processIdentifier":1,"processStartIdentity":-1})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(json::decode<TovikBridgeHostIdentity>(text, bridge), json::DecodingError);
    }
}

} // namespace
} // namespace tovik::bridge
