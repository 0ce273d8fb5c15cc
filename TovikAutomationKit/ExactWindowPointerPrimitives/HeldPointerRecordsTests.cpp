#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_set>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerLifecycleError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowHeldPointerOwner.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerRequest.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowHeldPointerTermination.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using testing::decodingFailure;
using testing::failingKey;
using Error = ExactWindowHeldPointerLifecycleError;
using Reason = ExactWindowHeldPointerTerminalReason;

const json::CoderOptions kPlain = json::CoderOptions::plain();

platform::UUID uuid(const char* text) {
    return *platform::UUID::make(text);
}

const WindowMutationIdentity kWindow{4711, 812, 18446744073709551615u, platform::Rect(0, 0, 800, 600),
                                     std::nullopt};
const char* const kWindowJson =
    R"({"windowID":4711,"ownerProcessIdentifier":812,)"
    R"("ownerProcessStartIdentity":18446744073709551615,"capturedBounds":[[0,0],[800,600]]})";

ExactWindowHeldPointerReceipt receipt() {
    return ExactWindowHeldPointerReceipt{uuid("00000000-0000-4000-8000-0000000000AA"),
                                         uuid("00000000-0000-4000-8000-0000000000BB"),
                                         platform::Point{12.5, 30},
                                         kWindow,
                                         platform::Rect(0, 0, 800, 600),
                                         ExactWindowHeldPointerButton::right,
                                         788918400.25};
}

TEST(HeldPointerRecordsTest, RequestJsonInFieldOrderAndExpiryNotJudgedOnDecode) {
    const std::string text = std::string(R"({"point":[10,20],"windowIdentity":)") + kWindowJson +
                             R"(,"windowBounds":[[0,0],[800,600]],"button":"left","expiresAfterSeconds":45})";
    const auto request = json::decode<ExactWindowHeldPointerRequest>(text, kPlain);
    EXPECT_EQ(request.expiresAfterSeconds, 45);
    EXPECT_EQ(request.windowIdentity, kWindow);
    EXPECT_EQ(json::encode(request, kPlain), text);

    std::string withoutButton = text;
    withoutButton.replace(withoutButton.find(R"(,"button":"left")"), 16, "");
    EXPECT_EQ(failingKey(decodingFailure<ExactWindowHeldPointerRequest>(withoutButton)), "button");
    std::string middle = text;
    middle.replace(middle.find(R"("left")"), 6, R"("middle")");
    EXPECT_EQ(decodingFailure<ExactWindowHeldPointerRequest>(middle).kind(),
              json::DecodingError::Kind::dataCorrupted);
}

TEST(HeldPointerRecordsTest, ReceiptJsonAndExactEquality) {
    const std::string text = json::encode(receipt(), kPlain);
    EXPECT_EQ(
        text,
        std::string(R"({"token":"00000000-0000-4000-8000-0000000000AA",)"
                    R"("ownerIdentifier":"00000000-0000-4000-8000-0000000000BB","point":[12.5,30],)"
                    R"("windowIdentity":)") +
            kWindowJson +
            R"(,"windowBounds":[[0,0],[800,600]],"button":"right","expiresAtReferenceDateSeconds":788918400.25})");
    EXPECT_EQ(json::decode<ExactWindowHeldPointerReceipt>(text, kPlain), receipt());
    EXPECT_EQ(receipt().expiresAt().timeIntervalSinceReferenceDate(), 788918400.25);

    ExactWindowHeldPointerReceipt later = receipt();
    later.expiresAtReferenceDateSeconds += 0.001;
    EXPECT_NE(later, receipt());
    EXPECT_EQ(failingKey(decodingFailure<ExactWindowHeldPointerReceipt>(
                  text.substr(0, text.find(R"(,"expiresAtReferenceDateSeconds")")) + "}")),
              "expiresAtReferenceDateSeconds");
}

TEST(HeldPointerRecordsTest, OwnersDifferBySecretAsMapKeys) {
    const ExactWindowHeldPointerOwner first{uuid("00000000-0000-4000-8000-000000000001"),
                                            uuid("00000000-0000-4000-8000-000000000002")};
    const ExactWindowHeldPointerOwner sameIdentifier{first.identifier,
                                                     uuid("00000000-0000-4000-8000-000000000003")};
    EXPECT_NE(first, sameIdentifier);
    std::map<ExactWindowHeldPointerOwner, int> ordered{{first, 1}, {sameIdentifier, 2}};
    std::unordered_set<ExactWindowHeldPointerOwner> hashed{first, sameIdentifier, first};
    EXPECT_EQ(ordered.size(), 2u);
    EXPECT_EQ(hashed.size(), 2u);
    const std::string text = json::encode(first, kPlain);
    EXPECT_EQ(text, R"({"identifier":"00000000-0000-4000-8000-000000000001",)"
                    R"("secret":"00000000-0000-4000-8000-000000000002"})");
    EXPECT_EQ(json::decode<ExactWindowHeldPointerOwner>(text, kPlain), first);
    EXPECT_EQ(failingKey(decodingFailure<ExactWindowHeldPointerOwner>(
                  R"({"identifier":"00000000-0000-4000-8000-000000000001"})")),
              "secret");
}

TEST(HeldPointerRecordsTest, TerminationCarriesTheCleanupOutcome) {
    const ExactWindowHeldPointerTermination termination{
        receipt(), Reason::processGenerationChanged,
        tovik::DesktopActionOutcome::confirmedNoChange(tovik::DesktopActionOutcome::Route::local), 0};
    const std::string text = json::encode(termination, kPlain);
    EXPECT_EQ(text, R"({"receipt":)" + json::encode(receipt(), kPlain) +
                        R"(,"reason":"processGenerationChanged","cleanupOutcome":)" +
                        json::encode(termination.cleanupOutcome, kPlain) +
                        R"(,"lifecycleDispatchedUnitCount":0})");
    EXPECT_EQ(json::decode<ExactWindowHeldPointerTermination>(text, kPlain), termination);
    std::string snakeCase = text;
    snakeCase.replace(snakeCase.find("processGenerationChanged"), 24, "process_generation_changed");
    EXPECT_EQ(decodingFailure<ExactWindowHeldPointerTermination>(snakeCase).kind(),
              json::DecodingError::Kind::dataCorrupted);
    EXPECT_FALSE(platform::fromRawValue<Reason>("Expired"));
    EXPECT_EQ(platform::fromRawValue<Reason>("ownerDisconnected"), Reason::ownerDisconnected);
}

TEST(HeldPointerLifecycleErrorTest, DescriptionsAreExact) {
    const std::pair<Error, const char*> rows[] = {
        {Error::operationFailed("Held pointer is already terminal"), "Held pointer is already terminal"},
        {Error::ownerUnknown(), "Held pointer owner is not registered with this automation service"},
        {Error::ownerAlreadyHolding(), "Held pointer owner already has an active exact-window hold"},
        {Error::ownerMismatch(), "Held pointer receipt belongs to a different owner"},
        {Error::receiptUnknown(), "Held pointer receipt is unknown or no longer retained"},
        {Error::receiptMismatch(), "Held pointer receipt does not match the retained exact-window hold"},
        {Error::ownerCapacityExceeded(),
         "Held pointer owner capacity is exhausted; disconnect an idle owner before retrying"},
        {Error::invalidExpiry(), "Held pointer expiry must be finite and between 0.05 and 30 seconds"},
        {Error::cancelledBeforeDispatch(), "Held pointer request was cancelled before mouse-down dispatch"},
        {Error::ownerDisconnectedBeforeDispatch(),
         "Held pointer owner process generation exited before mouse-down dispatch"},
    };
    for (const auto& [error, description] : rows) {
        EXPECT_EQ(error.localizedDescription(), description);
        EXPECT_FALSE(error.failureReason());
    }
    EXPECT_NE(Error::operationFailed("a"), Error::operationFailed("b"));
    EXPECT_EQ(Error::receiptUnknown(), Error::receiptUnknown());
}

} // namespace
} // namespace tovik::automation
