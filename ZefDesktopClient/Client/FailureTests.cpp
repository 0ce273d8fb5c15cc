/*
 * Pins the JSON text that failureDocument produces for the kinds of error a command can end with.
 * Each test wraps an error in an exception_ptr, through documentOf or directly, and compares the
 * document returned. Exact string comparison is used where key order or escaping matters,
 * expectJsonEquals where only the content does, and substring searches where one member is of
 * interest. No socket or host takes part: the errors are built in place.
 */
#include "ZefDesktopClient/Client/Failure.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "Platform/Testing/JsonTesting.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeHostActionFailure.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "ZefDesktopClient/Client/ClientError.hpp"
#include "ZefSigning/Signing/SigningIdentity.hpp"

namespace zef::client {
namespace {

using tovik::bridge::TovikBridgeErrorCode;
using tovik::bridge::TovikBridgeErrorEnvelope;

// The exception stored has the static type E, so an error must be passed as its concrete type;
// through a base reference only the base part would be copied and another document could result.
template <typename E>
std::string documentOf(const E& error) {
    return failureDocument(std::make_exception_ptr(error));
}

TEST(FailureDocument, ClientAndSigningErrorsBecomeDesktopErrorMessagesWithTheirExactText) {
    // Compared as raw text, so the order of the members counts too: "success" before "error",
    // "code" before "message".
    EXPECT_EQ(documentOf(ClientError::usage()),
              R"({"success":false,"error":{"code":"DESKTOP_ERROR","message":"Usage: zef-desktop-client <socket> apps )"
              R"(| windows <pid> | menus < JSON | inspect <pid> <window> <absolute-output-path> )"
              R"([accessibility|pixels] | action < JSON"}})");
    EXPECT_EQ(documentOf(signing::SigningError()),
              R"({"success":false,"error":{"code":"DESKTOP_ERROR","message":"Native desktop tools require Zef and )"
              R"(its bundled client to be signed with an Apple Development or Developer ID identity."}})");

    // These messages are checked by content only, so each row pairs an error with the plain text
    // expected inside the message.
    struct Case {
        ClientError error;
        const char* message;
    };
    const Case cases[] = {
        {ClientError::target(), "The native observation did not confirm the requested process and window. List the "
                                "application's windows again (`windows`) and retry with the target it gives."},
        {ClientError::image(), "The native observation returned an empty or oversized screenshot."},
        {ClientError::pixels(), "The native pixel observation unexpectedly returned Accessibility elements or an "
                                "action snapshot."},
    };
    // The message is pasted between the quotes without escaping, which works only while no row
    // holds a double quote, a backslash or a control character.
    for (const Case& c : cases) {
        platform::testing::expectJsonEquals(
            documentOf(c.error),
            R"({"success":false,"error":{"code":"DESKTOP_ERROR","message":")" + std::string(c.message) + R"("}})");
    }
}

TEST(FailureDocument, AnEnvelopePassesThroughInItsOwnFormWithCompletionOnlyWhenTrue) {
    // Nothing is said about completion here, and the exact text shows that
    // operationMayHaveCompleted is then left out rather than printed as false.
    const TovikBridgeErrorEnvelope plain(TovikBridgeErrorCode::versionMismatch, "Unsupported version", "1.99");
    EXPECT_EQ(documentOf(plain),
              R"({"success":false,"error":{"code":"versionMismatch","message":"Unsupported version","details":"1.99"}})");

    // The final true is the completion flag and "transport" the context; the members left as
    // nullopt do not appear in the document at all.
    const TovikBridgeErrorEnvelope mayHave(TovikBridgeErrorCode::timeout, "Request timed out", std::nullopt,
                                           std::nullopt, std::nullopt, "transport", true);
    platform::testing::expectJsonEquals(
        documentOf(mayHave),
        R"({"success":false,"error":{"code":"timeout","message":"Request timed out","context":"transport",)"
        R"("operationMayHaveCompleted":true}})");

    // This envelope carries a local marker about authentication; the printed form must give the
    // code but not that member.
    const auto refused = TovikBridgeErrorEnvelope::connectedHostAuthenticationFailure("Host refused", "why");
    const std::string document = documentOf(refused);
    EXPECT_EQ(document.find("isLocalHostAuthenticationFailure"), std::string::npos);
    EXPECT_NE(document.find(R"("code":"unauthorizedClient")"), std::string::npos);
}

TEST(FailureDocument, AFailedActionTheHostReportedIsPrintedAsTheHostsReply) {
    using Outcome = tovik::DesktopActionOutcome;
    const auto timedOut = tovik::DesktopActionFailure::refused(
        Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable,
        "Operation timed out: Application PID 9 did not answer within 0.25s", std::nullopt, std::nullopt);
    // The failure and the reply are handed over together, and the document must equal the one for
    // the reply alone, so the host's code wins over DESKTOP_ERROR.
    const TovikBridgeErrorEnvelope reply(TovikBridgeErrorCode::timeout, timedOut);
    const std::string document = documentOf(tovik::bridge::TovikBridgeHostActionFailure(timedOut, reply));
    EXPECT_EQ(document, documentOf(reply));
    EXPECT_NE(document.find(R"("code":"timeout")"), std::string::npos) << document;
    EXPECT_NE(document.find(R"("retry_safe":true)"), std::string::npos) << document;
    EXPECT_NE(document.find(R"("mutation_dispatched":false)"), std::string::npos) << document;

    // The same failure found by the client itself names no host code: it stays a desktop error.
    platform::testing::expectJsonEquals(
        documentOf(timedOut),
        R"({"success":false,"error":{"code":"DESKTOP_ERROR","message":"Operation timed out: Application PID 9 )"
        R"(did not answer within 0.25s"}})");
}

TEST(FailureDocument, ForeignErrorsKeepTheirMessageAndSlashesAreEscaped) {
    // In a raw string \/ is two characters, so the exact comparison demands the escaped slash; a
    // JSON comparison would accept a bare slash as equal.
    EXPECT_EQ(failureDocument(std::make_exception_ptr(std::runtime_error("cannot open /tmp/x"))),
              R"({"success":false,"error":{"code":"DESKTOP_ERROR","message":"cannot open \/tmp\/x"}})");
}

TEST(FailureDocument, TextThatCannotBeEncodedStillGivesOneDocument) {
    // The byte 0xFF never occurs in UTF-8, which makes the message impossible to encode. The space
    // after \xff also ends the escape, since a "b" directly behind it would be read as another hex
    // digit.
    const std::string document = failureDocument(std::make_exception_ptr(std::runtime_error("bad \xff byte")));
    platform::testing::expectJsonEquals(
        document, R"({"success":false,"error":{"code":"DESKTOP_ERROR","message":"The failure could not be encoded."}})");
}

} // namespace
} // namespace zef::client
