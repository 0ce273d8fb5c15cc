#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/DialogPreparedActions/DialogTestFixtures.hpp"
#include "TovikAutomationKit/DialogLocation/DialogError.hpp"
#include "TovikAutomationKit/DialogLocation/DialogServiceProtocol.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using namespace testing;
using Outcome = DesktopActionOutcome;
using Text = std::optional<std::string>;

const DialogForegroundFocusPolicy kDefaultFocus{true, 5.0, 3, false, false};
const DialogTargetSelector kTarget(std::nullopt, 812);

// Implements only the requirements without a default; records each call and where it ran.
class RecordingDialogService : public DialogServiceProtocol {
public:
    using DialogServiceProtocol::clickButton;
    using DialogServiceProtocol::enterText;
    using DialogServiceProtocol::listDialogElements;

    std::vector<std::string> calls;
    bool inMainDomain = true;

    DialogActionResult record(std::string call, DialogActionType action) {
        inMainDomain = inMainDomain && platform::MainActor::isCurrent();
        calls.push_back(std::move(call));
        return DialogActionResult(true, action, {});
    }
    static std::string text(const Text& value) { return value.value_or("-"); }

    DialogInfo findActiveDialog(const Text&, const Text&) override { return DialogInfo{}; }
    DialogActionResult clickButton(const std::string& buttonText, const Text& windowTitle,
                                   const Text& appName) override {
        return record("click " + buttonText + " " + text(windowTitle) + " " + text(appName),
                      DialogActionType::clickButton);
    }
    DialogActionResult enterText(const std::string& value, const Text& fieldIdentifier, bool clearExisting,
                                 const Text& windowTitle, const Text& appName) override {
        return record("enter " + value + " " + text(fieldIdentifier) + " " +
                          (clearExisting ? "clear" : "keep") + " " + text(windowTitle) + " " + text(appName),
                      DialogActionType::enterText);
    }
    DialogActionResult handleFileDialog(const Text&, const Text&, const Text&, bool, const Text&) override {
        return record("file", DialogActionType::handleFileDialog);
    }
    DialogActionResult dismissDialog(bool, const Text&, const Text&) override {
        return record("dismiss", DialogActionType::dismiss);
    }
    DialogElements listDialogElements(const Text&, const Text&) override {
        record("list", DialogActionType::select);
        return DialogElements(DialogInfo{}, {}, {}, {}, {});
    }
};

// "refused <reason>: <message> | <hint>" for a refusal, the description of any other error.
std::string refusalOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().route(), Outcome::Route::local);
        EXPECT_FALSE(failure.causeDescription().has_value());
        EXPECT_FALSE(failure.standardErrorCode().has_value());
        return "refused " + std::string(platform::rawValue(*failure.outcome().refusalReason())) + ": " +
               failure.message() + " | " + failure.hint().value_or("");
    } catch (const platform::Error& error) {
        return error.localizedDescription();
    }
    return "returned";
}

const std::string kExactInput =
    "refused runtime_incompatible: This dialog service does not support exact "
    "host-executed dialog input. | Update the selected runtime host before retrying.";
const std::string kForeground =
    "refused runtime_incompatible: This dialog service does not support foreground-compatible exact dialog "
    "input. | "
    "Use background exact input or select a provider that explicitly supports foreground input.";
const std::string kForced =
    "refused runtime_incompatible: This dialog service does not support exact host-executed "
    "forced dismissal. | Update the selected runtime host before retrying.";
const std::string kReceipt =
    "refused runtime_incompatible: This dialog service does not support receipt-pinned "
    "background actions. | Update the selected runtime host before retrying.";
const std::string kTargetedRead =
    "Service unavailable: This dialog service does not support uniquely targeted dialog "
    "reads";

// The refusals every conformer keeps unless it implements the requirement itself.
void expectDefaultRefusals(DialogServiceProtocol& service) {
    const DialogInputExecutionRequest input(kTarget, "x", std::nullopt, false, kDefaultFocus);
    EXPECT_EQ(refusalOf([&] { service.enterText(input); }), kExactInput);
    EXPECT_EQ(refusalOf([&] { service.enterTextForegroundCompatible(input); }), kForeground);
    EXPECT_EQ(refusalOf([&] {
                  service.forceDismissDialog(DialogForcedDismissExecutionRequest(kTarget, kDefaultFocus));
              }),
              kForced);
    EXPECT_EQ(refusalOf([&] {
                  service.prepareDialogAction(DialogActionPreparationRequest(
                      kTarget, DialogPreparedActionKind::dismiss, std::nullopt));
              }),
              kReceipt);
    const PreparedDialogActionReceipt receipt{platform::UUID(), DialogPreparedActionKind::clickButton,
                                              exactWindow(), std::nullopt, std::nullopt};
    EXPECT_EQ(refusalOf([&] { service.performPreparedDialogAction(receipt); }), kReceipt);
    EXPECT_EQ(refusalOf([&] { service.listDialogElements(kTarget); }), kTargetedRead);
    EXPECT_EQ(refusalOf([&] { service.clickButton("OK", std::nullopt, std::nullopt, false); }),
              "This dialog service does not implement AX-only background button clicks");
    EXPECT_FALSE(service.supportsSystemAlertDiscovery());
    EXPECT_FALSE(service.supportsExactProcessIdentifierAppHint());
    EXPECT_FALSE(service.supportsBackgroundExactDialogInput());
    EXPECT_EQ(service.foregroundOutcomeRoute(), Outcome::Route::local);
}

TEST(DialogServiceProtocolTest, DefaultsForwardOnlyWhatTheyCanHonourAndRefuseTheRest) {
    RecordingDialogService service;
    expectDefaultRefusals(service);
    EXPECT_TRUE(service.calls.empty());

    service.clickButton("OK", "Save", "TextEdit", true);
    service.clickButton("Cancel", "Save");
    service.enterText(
        DialogLegacyInputExecutionRequest(" a ", " f ", true, "Save", "TextEdit", kDefaultFocus));
    service.enterText("b", std::nullopt, false, std::nullopt);
    EXPECT_EQ(service.calls,
              (std::vector<std::string>{"click OK Save TextEdit", "click Cancel Save -",
                                        "enter  a   f  clear Save TextEdit", "enter b - keep - -"}));
    EXPECT_TRUE(service.inMainDomain);

    // Any change to the default policy, down to one retry, is refused rather than dropped.
    const std::string custom =
        "refused runtime_incompatible: This dialog service cannot preserve a custom foreground "
        "focus policy. | Update the selected runtime host before retrying.";
    for (const DialogForegroundFocusPolicy& focus :
         {DialogForegroundFocusPolicy{true, 5.0, 2, false, false},
          DialogForegroundFocusPolicy{true, 5.000001, 3, false, false},
          DialogForegroundFocusPolicy{false, 5.0, 3, false, false},
          DialogForegroundFocusPolicy{true, 5.0, 3, true, false},
          DialogForegroundFocusPolicy{true, 5.0, 3, false, true}}) {
        EXPECT_EQ(refusalOf([&] {
                      service.enterText(DialogLegacyInputExecutionRequest("a", std::nullopt, false,
                                                                          std::nullopt, std::nullopt, focus));
                  }),
                  custom);
    }
    EXPECT_EQ(service.calls.size(), 4U);
}

TEST(DialogErrorTest, DescribesEveryCaseAndOffersNothingElse) {
    const std::vector<std::pair<DialogError, std::string>> cases = {
        {DialogError::buttonNotFound("Save"), "Button not found: Save"},
        {DialogError::fileVerificationFailed("/a/f.txt"),
         "Dialog reported success, but the saved file did not appear at: /a/f.txt"},
        {DialogError::fileSavedToUnexpectedDirectory("/a", "/b", "/b/f.txt"),
         "Saved file landed in '/b', expected '/a' (actual: /b/f.txt)"},
        {DialogError::noActiveDialog(), "No active dialog window found."},
        {DialogError::dialogNotFound(), "Dialog not found."},
        {DialogError::noFileDialog(), "No file dialog (Save/Open) found."},
        {DialogError::fieldNotFound(), "Field not found."},
        {DialogError::invalidFieldIndex(), "Invalid field index."},
        {DialogError::noTextFields(), "No text fields found in dialog."},
        {DialogError::noDismissButton(), "No dismiss button found in dialog."},
        {DialogError::inputSuppressedUnderTests(),
         "Dialog keyboard input is suppressed under tests; inject a typeCharacterHandler to record input."},
    };
    std::int64_t position = 0;
    for (const auto& [error, description] : cases) {
        EXPECT_EQ(error.localizedDescription(), description);
        EXPECT_FALSE(error.failureReason().has_value());
        EXPECT_FALSE(error.recoverySuggestion().has_value());
        EXPECT_FALSE(error.helpAnchor().has_value());
        EXPECT_EQ(error.code(), position++);
    }
}

} // namespace
} // namespace tovik::automation
