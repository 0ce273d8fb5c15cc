#include "TovikBridge/BridgeWireModel/TovikBridgeOperationTargetReceipt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/EncodingError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationProcessIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationTargetEvidence.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeTargetAttributionFailure.hpp"

namespace tovik::bridge {
namespace {

using platform::json::CoderOptions;
using platform::json::DecodingError;

template <typename T>
T read(const std::string& text) {
    return platform::json::decode<T>(text, CoderOptions::bridge());
}

template <typename T>
std::string canonicalReceiptText(const T& value) {
    return platform::stringOf(TovikBridgeOperationReceiptCoding::canonicalData(value));
}

// `text` must fail to decode with dataCorrupted at `key` with `message`.
template <typename T>
void expectCorrupted(const std::string& text, const std::string& key, const std::string& message) {
    try {
        read<T>(text);
        ADD_FAILURE() << "decoded: " << text;
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted) << text;
        ASSERT_FALSE(error.codingPath().empty()) << text;
        EXPECT_EQ(error.codingPath().back().stringValue, key) << text;
        EXPECT_EQ(error.debugDescription(), message) << text;
    }
}

TEST(TovikBridgeOperationProcessIdentity, DecodesOnlyPositiveIdsCanonicalStartsAndNonEmptyHashes) {
    const auto identity =
        read<TovikBridgeOperationProcessIdentity>(R"({"processIdentifier":1,"processStartIdentity":"0","codeSignatureHash":"a"})");
    EXPECT_EQ(identity, (TovikBridgeOperationProcessIdentity{1, 0, "a"}));
    const TovikBridgeOperationProcessIdentity largest{7, 18446744073709551615u, "ab/cd"};
    EXPECT_EQ(canonicalReceiptText(largest),
              R"({"codeSignatureHash":"ab/cd","processIdentifier":7,"processStartIdentity":"18446744073709551615"})");
    EXPECT_EQ(read<TovikBridgeOperationProcessIdentity>(canonicalReceiptText(largest)), largest);

    for (const std::string& fields : std::vector<std::string>{
             R"("processIdentifier":1,"processStartIdentity":"01","codeSignatureHash":"a")",
             R"("processIdentifier":1,"processStartIdentity":"+1","codeSignatureHash":"a")",
             R"("processIdentifier":1,"processStartIdentity":" 1","codeSignatureHash":"a")",
             R"("processIdentifier":1,"processStartIdentity":"18446744073709551616","codeSignatureHash":"a")",
             R"("processIdentifier":0,"processStartIdentity":"1","codeSignatureHash":"a")",
             R"("processIdentifier":1,"processStartIdentity":"1","codeSignatureHash":"")"}) {
        expectCorrupted<TovikBridgeOperationProcessIdentity>("{" + fields + "}", "processStartIdentity",
                                                             "Bridge process identity fields are invalid");
    }
    try {
        read<TovikBridgeOperationProcessIdentity>(
            R"({"processIdentifier":1,"processStartIdentity":1,"codeSignatureHash":"a"})");
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
    }
}

TEST(TovikBridgeOperationTargetReceipt, EachKindWritesItsOwnKeysAndReadsBack) {
    using automation::ApplicationProcessIdentity;
    using automation::WindowMutationIdentity;
    const std::vector<std::pair<TovikBridgeOperationTargetReceipt, std::string>> cases = {
        {TovikBridgeOperationTargetReceipt::global(), R"({"kind":"global"})"},
        {TovikBridgeOperationTargetReceipt::process(ApplicationProcessIdentity{1, 0}),
         R"({"kind":"process","processIdentifier":1,"processStartIdentity":"0"})"},
        {TovikBridgeOperationTargetReceipt::window(
             WindowMutationIdentity{4294967295, 42, 18446744073709551615u, platform::Rect(1.5, -2, 300, 200), true}),
         R"({"capturedBounds":[[1.5,-2],[300,200]],"isMinimized":true,"kind":"window","processIdentifier":42,)"
         R"("processStartIdentity":"18446744073709551615","windowID":4294967295})"},
        {TovikBridgeOperationTargetReceipt::window(
             WindowMutationIdentity{9, 42, 5, platform::Rect(0, 0, -10, 10), std::nullopt}),
         R"({"capturedBounds":[[0,0],[-10,10]],"kind":"window","processIdentifier":42,"processStartIdentity":"5",)"
         R"("windowID":9})"},
    };
    for (const auto& [target, bytes] : cases) {
        EXPECT_EQ(canonicalReceiptText(target), bytes);
        EXPECT_EQ(read<TovikBridgeOperationTargetReceipt>(bytes), target) << bytes;
    }
    // Keys of other kinds are ignored.
    EXPECT_EQ(read<TovikBridgeOperationTargetReceipt>(
                  R"({"kind":"process","processIdentifier":3,"processStartIdentity":"4","windowID":5,"browserConnectionReceipt":{}})"),
              TovikBridgeOperationTargetReceipt::process(ApplicationProcessIdentity{3, 4}));
}

TEST(TovikBridgeOperationTargetReceipt, RefusesInvalidTargets) {
    const std::string window = R"("kind":"window","processIdentifier":42,"processStartIdentity":"5")";
    struct Case {
        std::string text;
        std::string key;
        std::string message;
    };
    const std::vector<Case> cases = {
        {R"({"kind":"process","processIdentifier":-5,"processStartIdentity":"1"})", "processStartIdentity",
         "Bridge operation target process identity is invalid"},
        {R"({"kind":"process","processIdentifier":1,"processStartIdentity":"01"})", "processStartIdentity",
         "Bridge operation target process identity is invalid"},
        {"{" + window + R"(,"windowID":0,"capturedBounds":[[0,0],[10,10]]})", "windowID",
         "Bridge operation window target fields are invalid"},
        {"{" + window + R"(,"windowID":4294967296,"capturedBounds":[[0,0],[10,10]]})", "windowID",
         "Bridge operation window target fields are invalid"},
        {"{" + window + R"(,"windowID":-3,"capturedBounds":[[0,0],[10,10]]})", "windowID",
         "Bridge operation window target fields are invalid"},
        {"{" + window + R"(,"windowID":7,"capturedBounds":[[0,0],[0,10]]})", "windowID",
         "Bridge operation window target fields are invalid"},
        {"{" + window + R"(,"windowID":7,"capturedBounds":[[0,0],[10,-0]]})", "windowID",
         "Bridge operation window target fields are invalid"},
        {R"({"kind":"browser","browserConnectionReceipt":{}})", "browserConnectionReceipt",
         "Bridge browser target receipt is incomplete or inconsistent"},
    };
    for (const Case& test : cases) expectCorrupted<TovikBridgeOperationTargetReceipt>(test.text, test.key, test.message);

    EXPECT_THROW(read<TovikBridgeOperationTargetReceipt>("{" + window + R"(,"windowID":7})"), DecodingError);
    EXPECT_THROW(read<TovikBridgeOperationTargetReceipt>(R"({"kind":"desktop"})"), DecodingError);
}

TEST(TovikBridgeOperationTargetReceipt, RefusesToWriteAWindowWithoutBoundsOrABrowserTarget) {
    const std::vector<std::pair<TovikBridgeOperationTargetReceipt, std::string>> cases = {
        {TovikBridgeOperationTargetReceipt::window(automation::WindowMutationIdentity{9, 42, 5, std::nullopt, false}),
         "Exact Bridge operation target requires capture-time bounds"},
        {TovikBridgeOperationTargetReceipt::browser({}), "Bridge browser target receipt is incomplete or inconsistent"},
    };
    for (const auto& [target, message] : cases) {
        try {
            TovikBridgeOperationReceiptCoding::canonicalData(target);
            ADD_FAILURE() << message;
        } catch (const platform::json::EncodingError& error) {
            EXPECT_EQ(error.debugDescription(), message);
        }
    }

    // Only a canonical external endpoint is a browser target: it is written and read back whole,
    // while a process-bound receipt, whose process is a process target, is neither.
    const TovikBridgeBrowserConnectionReceipt external(
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, "http://127.0.0.1:9222",
        "ws://127.0.0.1:9222/devtools/browser/b", "b", "Chrome/131", "1.3");
    const auto written = TovikBridgeOperationReceiptCoding::canonicalData(
        TovikBridgeOperationTargetReceipt::browser(external));
    const auto readBack = platform::json::decode<TovikBridgeOperationTargetReceipt>(
        platform::stringOf(written), platform::json::CoderOptions::bridge());
    EXPECT_EQ(readBack, TovikBridgeOperationTargetReceipt::browser(external));
    const TovikBridgeBrowserConnectionReceipt processBound(
        "stable", 812, 1734489999000001ULL, "com.google.Chrome", "http://127.0.0.1:9222",
        "ws://127.0.0.1:9222/devtools/browser/b", "b", "Chrome/131", "1.3");
    EXPECT_THROW(TovikBridgeOperationReceiptCoding::canonicalData(
                     TovikBridgeOperationTargetReceipt::browser(processBound)),
                 platform::json::EncodingError);
    const std::string processBoundText =
        R"({"kind":"browser","browserConnectionReceipt":)" +
        platform::json::encode(processBound, platform::json::CoderOptions::bridge()) + "}";
    EXPECT_THROW(platform::json::decode<TovikBridgeOperationTargetReceipt>(
                     processBoundText, platform::json::CoderOptions::bridge()),
                 platform::json::DecodingError);
}

TEST(TovikBridgeOperationTargetEvidence, FlattensIdentitiesAndNeedsBothHalvesOfEachPair) {
    EXPECT_EQ(read<TovikBridgeOperationTargetEvidence>("{}"), TovikBridgeOperationTargetEvidence{});
    EXPECT_EQ(canonicalReceiptText(TovikBridgeOperationTargetEvidence{}), "{}");

    const automation::FocusedElementIdentity focused{42, 9, "AXTextField", "Name", std::nullopt,
                                                     platform::Rect(1, 2, 3, 4)};
    const TovikBridgeOperationTargetEvidence full{
        -1,
        automation::ApplicationProcessIdentity{-1, 0},
        9,
        automation::WindowMutationIdentity{9, 42, 5, platform::Rect(0, 0, 10, 20), false},
        platform::Rect(0, 0, 10, 20),
        focused};
    const std::string bytes = canonicalReceiptText(full);
    EXPECT_NE(bytes.find(R"("processIdentityProcessIdentifier":-1,"processIdentityStartIdentity":"0")"),
              std::string::npos)
        << bytes;
    EXPECT_NE(bytes.find(R"("windowIdentityCapturedBounds":[[0,0],[10,20]],"windowIdentityIsMinimized":false,)"
                         R"("windowIdentityOwnerProcessIdentifier":42,"windowIdentityOwnerProcessStartIdentity":"5",)"
                         R"("windowIdentityWindowID":9)"),
              std::string::npos)
        << bytes;
    EXPECT_EQ(read<TovikBridgeOperationTargetEvidence>(bytes), full);

    // Without the window id and the owner pair the bounds key is not read at all.
    EXPECT_EQ(read<TovikBridgeOperationTargetEvidence>(R"({"windowIdentityCapturedBounds":"junk"})"),
              TovikBridgeOperationTargetEvidence{});

    const std::vector<std::tuple<std::string, std::string, std::string>> failures = {
        {R"({"processIdentityProcessIdentifier":1})", "processIdentityStartIdentity",
         "Bridge operation process evidence is incomplete or invalid"},
        {R"({"processIdentityStartIdentity":"1"})", "processIdentityStartIdentity",
         "Bridge operation process evidence is incomplete or invalid"},
        {R"({"processIdentityProcessIdentifier":1,"processIdentityStartIdentity":"01"})",
         "processIdentityStartIdentity", "Bridge operation process evidence is incomplete or invalid"},
        {R"({"windowIdentityOwnerProcessIdentifier":1})", "windowIdentityOwnerProcessStartIdentity",
         "Bridge operation process evidence is incomplete or invalid"},
        {R"({"windowIdentityWindowID":9})", "windowIdentityWindowID", "Bridge operation window evidence is incomplete"},
        {R"({"windowIdentityOwnerProcessIdentifier":1,"windowIdentityOwnerProcessStartIdentity":"2"})",
         "windowIdentityWindowID", "Bridge operation window evidence is incomplete"},
    };
    for (const auto& [text, key, message] : failures) {
        expectCorrupted<TovikBridgeOperationTargetEvidence>(text, key, message);
    }
}

TEST(TovikBridgeTargetAttributionFailure, MapsEveryTargetIdentityErrorAndCodesItsTexts) {
    using automation::DesktopTargetIdentityError;
    using Failure = TovikBridgeTargetAttributionFailure;
    const auto kinds = platform::allCases<DesktopTargetIdentityError::Kind>();
    const auto codes = platform::allCases<Failure::Code>();
    ASSERT_EQ(kinds.size(), 17u);
    for (std::size_t index = 0; index < kinds.size(); ++index) {
        // Same case name: the wire text is the snake_case spelling of the error's case.
        std::string snake;
        for (char character : std::string(platform::rawValue(kinds[index]))) {
            if (character >= 'A' && character <= 'Z') {
                snake += '_';
                snake += static_cast<char>(character - 'A' + 'a');
            } else {
                snake += character;
            }
        }
        EXPECT_EQ(platform::rawValue(codes[index]), snake);
    }
    const Failure failure(DesktopTargetIdentityError::incompleteExactWindow(), Failure::Stage::postExecution);
    EXPECT_EQ(Failure::codeFor(DesktopTargetIdentityError::coordinateBoundsMismatch()),
              Failure::Code::coordinateBoundsMismatch);
    EXPECT_EQ(canonicalReceiptText(failure),
              R"({"code":"incomplete_exact_window","message":"Target receipt has incomplete exact-window identity )"
              R"(or bounds evidence.","stage":"post_execution"})");
    for (Failure::Code code : codes) {
        for (Failure::Stage stage : platform::allCases<Failure::Stage>()) {
            const Failure value(code, "m", stage);
            EXPECT_EQ(read<Failure>(canonicalReceiptText(value)), value);
        }
    }
    EXPECT_THROW(read<Failure>(R"({"code":"incomplete_exact_window","message":"m","stage":"preDispatch"})"),
                 DecodingError);
}

} // namespace
} // namespace tovik::bridge
