#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/DialogPreparedActions/DialogTestFixtures.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryInventory.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogDiscoverySelectionProof.hpp"
#include "TovikAutomationKit/DialogLocation/DialogElements.hpp"
#include "TovikAutomationKit/DialogLocation/DialogSystemAlertHosts.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using namespace testing;
using platform::testing::expectJsonEquals;

const json::CoderOptions kBridge = json::CoderOptions::bridge();
const json::CoderOptions kPlain = json::CoderOptions::plain();

DialogElements listing(std::string title) {
    return DialogElements(
        DialogInfo{std::move(title), "AXSheet", "AXUnknown", false, platform::Rect(1, 2, 300, 200)},
        {DialogButton("Don’t Save", true, false, true), DialogButton("Save", true, true)},
        {DialogTextField{std::nullopt, "draft.txt", "Name", 0, true}}, {"Do you want to save?"},
        {DialogElement{"AXCheckBox", "Hide extension", std::nullopt}});
}

TEST(DialogElementsTest, WritesKeysInFieldOrderAndKeepsAbsentOptionalsAbsent) {
    const DialogElements elements = listing("Save changes?");
    const std::string text = json::encode(elements, kPlain);
    EXPECT_EQ(keysOf(text), (std::vector<std::string>{"dialogInfo", "buttons", "textFields", "staticTexts",
                                                      "otherElements"}));
    expectJsonEquals(
        text,
        R"({"dialogInfo":{"title":"Save changes?","role":"AXSheet","subrole":"AXUnknown","isFileDialog":false,)"
        R"("bounds":[[1,2],[300,200]]},"buttons":[{"supportsAXPress":true,"title":"Don’t Save","isEnabled":true,)"
        R"("isDefault":false},{"title":"Save","isEnabled":true,"isDefault":true}],)"
        R"("textFields":[{"value":"draft.txt","placeholder":"Name","index":0,"isEnabled":true}],)"
        R"("staticTexts":["Do you want to save?"],"otherElements":[{"role":"AXCheckBox","title":"Hide extension"}]})");
    const auto decoded = json::decode<DialogElements>(text, kPlain);
    EXPECT_EQ(decoded, elements);
    EXPECT_FALSE(decoded.buttons[1].supportsAXPress.has_value());
    EXPECT_EQ(decoded.textFields[0].index, 0);

    for (const char* key : {"dialogInfo", "buttons", "textFields", "staticTexts", "otherElements"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(failingKey(decodingFailure<DialogElements>(withoutKey(text, key), kBridge)), key);
    }
    const auto nullButtons = decodingFailure<DialogElements>(
        R"({"dialogInfo":{"title":"","role":"AXWindow","isFileDialog":true,"bounds":[[0,0],[1,1]]},)"
        R"("buttons":null,"textFields":[],"staticTexts":[],"otherElements":[]})");
    EXPECT_EQ(nullButtons.kind(), json::DecodingError::Kind::valueNotFound);
}

// Each small record: its fullest JSON (which round-trips), and the keys whose absence fails.
template <typename T>
void expectRecordTable(const std::string& text, const std::vector<std::string>& required,
                       const std::string& minimal) {
    SCOPED_TRACE(text);
    expectJsonEquals(json::encode(json::decode<T>(text, kPlain), kPlain), text);
    expectJsonEquals(json::encode(json::decode<T>(minimal, kPlain), kPlain), minimal);
    for (const std::string& key : required) {
        SCOPED_TRACE(key);
        const auto error = decodingFailure<T>(withoutKey(minimal, key));
        EXPECT_EQ(error.kind(), json::DecodingError::Kind::keyNotFound);
        EXPECT_EQ(failingKey(error), key);
    }
}

TEST(DialogElementsTest, EachListingRecordHasItsRequiredAndOptionalKeys) {
    expectRecordTable<DialogInfo>(
        R"({"title":"Save","role":"AXSheet","subrole":"AXUnknown","isFileDialog":true,"bounds":[[0,0],[10,20]]})",
        {"title", "role", "isFileDialog", "bounds"},
        R"({"title":"","role":"AXWindow","isFileDialog":false,"bounds":[[-5,2.5],[1,1]]})");
    expectRecordTable<DialogButton>(
        R"({"supportsAXPress":false,"title":"OK","isEnabled":false,"isDefault":true})",
        {"title", "isEnabled", "isDefault"}, R"({"title":"OK","isEnabled":true,"isDefault":false})");
    expectRecordTable<DialogTextField>(
        R"({"title":"Name","value":"a","placeholder":"b","index":3,"isEnabled":true})",
        {"index", "isEnabled"}, R"({"index":2,"isEnabled":false})");
    expectRecordTable<DialogElement>(R"({"role":"AXCheckBox","title":"Hide","value":"1"})", {"role"},
                                     R"({"role":"AXImage"})");
    // A press capability written as false stays false; a missing one stays unknown.
    EXPECT_EQ(json::decode<DialogButton>(
                  R"({"supportsAXPress":false,"title":"OK","isEnabled":true,"isDefault":true})", kPlain)
                  .supportsAXPress,
              false);
}

TEST(DialogElementsTest, DiscoveryNestsListingsThatCarryTheirOwnEvidence) {
    DialogElements inner = listing("");
    inner.resolvedTarget = dialogEvidence();
    const DiscoveredDialog found(dialogOwner(), inner, "focused_owner");
    EXPECT_EQ(found.displayTitle(), "Untitled Dialog");
    EXPECT_EQ(DiscoveredDialog(dialogOwner(), listing(" "), "system_alert_host").displayTitle(), " ");

    DialogElements outer = listing("Save changes?");
    outer.resolvedTarget = dialogEvidence(std::nullopt, windowProof());
    outer.discovery = DialogDiscoveryInventory{{found}, false, {"SecurityAgent windows unreadable"}};
    const std::string text = json::encode(outer, kBridge);
    EXPECT_EQ(keysOf(text).front(), "buttons"); // bridge keys are sorted
    const auto decoded = json::decode<DialogElements>(text, kBridge);
    EXPECT_EQ(decoded, outer);
    ASSERT_TRUE(decoded.discovery.has_value());
    EXPECT_EQ((*decoded.discovery)->dialogs.at(0).elements().resolvedTarget, dialogEvidence());
    EXPECT_EQ((*decoded.discovery)->issues, std::vector<std::string>{"SecurityAgent windows unreadable"});

    // The display title travels as written, even when it disagrees with the dialog's title.
    const std::string foundText = json::encode(found, kBridge);
    std::string renamed = foundText;
    renamed.replace(renamed.find(R"("displayTitle":"Untitled Dialog")"), 32, R"("displayTitle":"Other")");
    EXPECT_EQ(json::decode<DiscoveredDialog>(renamed, kBridge).displayTitle(), "Other");
    for (const char* key : {"owner", "elements", "source", "displayTitle"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(failingKey(decodingFailure<DiscoveredDialog>(withoutKey(foundText, key), kBridge)), key);
    }
    const std::string inventory = json::encode(outer.discovery->get(), kBridge);
    for (const char* key : {"dialogs", "isComplete", "issues"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(failingKey(decodingFailure<DialogDiscoveryInventory>(withoutKey(inventory, key), kBridge)),
                  key);
    }
}

TEST(DialogSystemAlertHostsTest, AllThreeStringsMustMatchAListedHost) {
    const auto host = [](std::optional<std::string> bundle, std::optional<std::string> executable,
                         std::optional<std::string> bundlePath) {
        ServiceApplicationInfo application;
        application.processIdentifier = 99;
        application.name = "SecurityAgent";
        application.bundleIdentifier = std::move(bundle);
        application.executablePath = std::move(executable);
        application.bundlePath = std::move(bundlePath);
        return DialogSystemAlertHosts::contains(application);
    };
    const std::string agentBundle = "/System/Library/Frameworks/Security.framework/Versions/A/MachServices/"
                                    "SecurityAgent.bundle";
    const std::string agent = agentBundle + "/Contents/MacOS/SecurityAgent";
    const std::string centerBundle = "/System/Library/CoreServices/UserNotificationCenter.app";
    const std::string center = centerBundle + "/Contents/MacOS/UserNotificationCenter";
    EXPECT_EQ(DialogSystemAlertHosts::executables().size(), 2U);
    EXPECT_TRUE(host("com.apple.SecurityAgent", agent, agentBundle));
    EXPECT_TRUE(host("com.apple.UserNotificationCenter", center, centerBundle));
    EXPECT_FALSE(host("com.apple.SecurityAgent", agent, std::nullopt));
    EXPECT_FALSE(host("com.apple.SecurityAgent", "/tmp/SecurityAgent.bundle/Contents/MacOS/SecurityAgent",
                      "/tmp/SecurityAgent.bundle"));
    EXPECT_FALSE(host("com.apple.securityagent", agent, agentBundle));
    EXPECT_FALSE(host(std::nullopt, agent, agentBundle));
    EXPECT_FALSE(host("com.apple.SecurityAgent", std::nullopt, agentBundle));
    EXPECT_FALSE(host("com.apple.SecurityAgent", agent, agentBundle + "/"));
    EXPECT_FALSE(host("com.apple.UserNotificationCenter", agent, agentBundle));
}

TEST(DialogDiscoverySelectionProofTest, BindsOwnerGenerationAndCanonicalButtonName) {
    const DialogDiscoverySelectionProof proof{
        {ApplicationProcessIdentity{5, 1}, ApplicationProcessIdentity{kPid, kStart}},
        true,
        1,
        1,
        "Don’t Save"};
    const auto target = exactWindow();
    EXPECT_TRUE(proof.validates(target, "Don't Save"));
    EXPECT_TRUE(proof.validates(target, "Don‘t Save"));
    EXPECT_FALSE(proof.validates(target, "don't save"));
    EXPECT_FALSE(proof.validates(target, "Don't Save "));
    EXPECT_FALSE(proof.validates(target, std::nullopt));
    EXPECT_EQ(DialogDiscoverySelectionProof::canonicalButtonName("‘a’ “b”"), "'a' “b”");

    // Another window of the same generation is bound; another generation of the same pid is not.
    EXPECT_TRUE(proof.validates(
        UIAutomationTarget::ExactWindow(WindowMutationIdentity{9, kPid, kStart, std::nullopt, std::nullopt},
                                        platform::Rect(0, 0, 10, 10), std::nullopt),
        "Don't Save"));
    EXPECT_FALSE(
        proof.validates(UIAutomationTarget::ExactWindow(
                            WindowMutationIdentity{kWindowID, kPid, kStart + 1, std::nullopt, std::nullopt},
                            kWindowBounds, std::nullopt),
                        "Don't Save"));

    for (auto changed : {DialogDiscoverySelectionProof{proof.scannedOwners, false, 1, 1, proof.buttonTitle},
                         DialogDiscoverySelectionProof{proof.scannedOwners, true, 2, 1, proof.buttonTitle},
                         DialogDiscoverySelectionProof{proof.scannedOwners, true, 1, 0, proof.buttonTitle},
                         DialogDiscoverySelectionProof{proof.scannedOwners, true, 1, 2, proof.buttonTitle}}) {
        EXPECT_FALSE(changed.validates(target, "Don’t Save"));
    }
    EXPECT_FALSE(
        (DialogDiscoverySelectionProof{proof.scannedOwners, true, 1, 1, ""}.validates(target, std::nullopt)));

    const std::string text = json::encode(proof, kPlain);
    expectJsonEquals(text, R"({"scannedOwners":[{"processIdentifier":5,"processStartIdentity":1},)"
                           R"({"processIdentifier":812,"processStartIdentity":777}],"isComplete":true,)"
                           R"("dialogCount":1,"enabledPressButtonCount":1,"buttonTitle":"Don’t Save"})");
    EXPECT_EQ(json::decode<DialogDiscoverySelectionProof>(text, kPlain), proof);
    for (const char* key :
         {"scannedOwners", "isComplete", "dialogCount", "enabledPressButtonCount", "buttonTitle"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(failingKey(decodingFailure<DialogDiscoverySelectionProof>(withoutKey(text, key))), key);
    }
}

} // namespace
} // namespace tovik::automation
