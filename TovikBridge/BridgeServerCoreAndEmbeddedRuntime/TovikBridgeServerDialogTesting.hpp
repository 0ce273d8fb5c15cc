/*
 * Lets a test stand in for a host's dialogs and see which overload a request reached, because
 * calls are logged as short texts that tell the overloads apart. Mutations share one path: the
 * text is logged, then handed to the scripted answer, which returns a result or throws. Lookups
 * and listings are logged too, but return fixed, nearly empty values. Preparing stores a token
 * that performing must find and remove, so both have to run on the same instance, in that order.
 * One mutex guards the log and the tokens; the scripted members lie outside it and must not change
 * while calls run.
 */
#pragma once

// A dialog service for the bridge's dialog tests: every call recorded, every answer scripted,
// and prepared receipts kept as a host keeps them (each consumed once). Nothing here is used
// outside tests.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TovikAutomationKit/DialogLocation/DialogServiceProtocol.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServiceProvidingTesting.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge::fakes {

// The using declarations keep the inherited overloads visible on this type, since overriding one
// overload of a name hides the others.
class ScriptedDialogs final : public automation::DialogServiceProtocol {
public:
    using Result = automation::DialogActionResult;
    using automation::DialogServiceProtocol::clickButton;
    using automation::DialogServiceProtocol::dismissDialog;
    using automation::DialogServiceProtocol::enterText;
    using automation::DialogServiceProtocol::findActiveDialog;
    using automation::DialogServiceProtocol::handleFileDialog;
    using automation::DialogServiceProtocol::listDialogElements;

    // Both flags are read at each query, so a change between requests shows at the next one.
    bool systemAlerts = true;
    bool backgroundInput = true;
    // What every mutation answers; set by the test before it sends.
    std::function<Result(const std::string& call)> answer;
    // The receipt every prepare hands out (its token fresh each time).
    std::optional<automation::PreparedDialogActionReceipt> prepared;

    bool supportsSystemAlertDiscovery() const override { return systemAlerts; }
    bool supportsBackgroundExactDialogInput() const override { return backgroundInput; }

    // Returns a copy made under the lock, so the caller can walk it while further calls are
    // logged.
    std::vector<std::string> calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }

    // An absent title is logged as "-" but answered as "Save": no title with the app "Notes" logs
    // "findActiveDialog - Notes".
    automation::DialogInfo findActiveDialog(const OptionalText& windowTitle,
                                            const OptionalText& appName) override {
        record("findActiveDialog " + text(windowTitle) + " " + text(appName));
        automation::DialogInfo info;
        info.title = windowTitle.value_or("Save");
        return info;
    }
    Result clickButton(const std::string& buttonText, const OptionalText&, const OptionalText&) override {
        return mutation("clickButton " + buttonText);
    }
    // The last word separates this overload from the one above: "OK" logs "clickButton OK
    // background" without the fallback, and plain "clickButton OK" there. The window and app are
    // dropped from both texts.
    Result clickButton(const std::string& buttonText, const OptionalText&, const OptionalText&,
                       bool allowGlobalFallback) override {
        return mutation("clickButton " + buttonText + (allowGlobalFallback ? " global" : " background"));
    }
    Result enterText(const std::string& value, const OptionalText&, bool, const OptionalText&,
                     const OptionalText&) override {
        return mutation("enterText " + value);
    }
    // The word after "enterText" names the route taken (focused, background or foreground); the
    // overload with loose arguments adds none.
    Result enterText(const automation::DialogLegacyInputExecutionRequest& request) override {
        return mutation("enterText focused " + request.text());
    }
    Result enterText(const automation::DialogInputExecutionRequest& request) override {
        return mutation("enterText background " + request.text());
    }
    Result enterTextForegroundCompatible(const automation::DialogInputExecutionRequest& request) override {
        return mutation("enterText foreground " + request.text());
    }
    Result forceDismissDialog(const automation::DialogForcedDismissExecutionRequest&) override {
        return mutation("forceDismissDialog");
    }
    Result handleFileDialog(const OptionalText& path, const OptionalText&, const OptionalText&,
                            bool ensureExpanded, const OptionalText&) override {
        return mutation("handleFileDialog " + text(path) + (ensureExpanded ? " expanded" : " as shown"));
    }
    // A forced dismissal through this overload logs "dismissDialog forced", distinct from the
    // "forceDismissDialog" of the exact request.
    Result dismissDialog(bool force, const OptionalText&, const OptionalText&) override {
        return mutation(force ? "dismissDialog forced" : "dismissDialog");
    }
    automation::DialogElements listDialogElements(const OptionalText& windowTitle,
                                                  const OptionalText&) override {
        record("listDialogElements " + text(windowTitle));
        return automation::DialogElements(automation::DialogInfo{}, {}, {}, {}, {});
    }
    automation::DialogElements listDialogElements(const automation::DialogTargetSelector&) override {
        record("listDialogElements target");
        return automation::DialogElements(automation::DialogInfo{}, {}, {}, {}, {});
    }
    automation::PreparedDialogActionReceipt
    prepareDialogAction(const automation::DialogActionPreparationRequest& request) override {
        // Throws before anything is logged, so a refused prepare leaves no trace in the calls,
        // unlike a mutation without an answer.
        if (!prepared)
            throw TovikError::invalidInput("not reached in this test: prepareDialogAction");
        automation::PreparedDialogActionReceipt receipt = *prepared;
        // Token and kind are replaced on the copy; the target and the rest stay as the test
        // scripted them.
        receipt.token = platform::UUID::random();
        receipt.kind = request.kind();
        const std::lock_guard lock(mutex_);
        calls_.push_back("prepareDialogAction " + std::string(platform::rawValue(request.kind())));
        retained_.insert(receipt.token.uuidString());
        return receipt;
    }
    Result performPreparedDialogAction(const automation::PreparedDialogActionReceipt& receipt) override {
        {
            // The block releases the lock before the answer runs. The mutex is not recursive, so
            // an answer that reads the calls would otherwise deadlock.
            const std::lock_guard lock(mutex_);
            calls_.push_back("performPreparedDialogAction " + std::string(platform::rawValue(receipt.kind)));
            // The token is spent before the answer is asked, so a throwing answer still consumes
            // it and a second attempt is refused. A receipt built by hand, whose token no prepare
            // stored, is refused too, though its call is already logged.
            if (retained_.erase(receipt.token.uuidString()) == 0)
                throw TovikError::invalidInput(
                    "Prepared dialog receipt is missing, expired, or already consumed.");
        }
        // The answer sees the bare name, while the log also holds the kind; a script that matches
        // on the text must allow for that.
        return answered("performPreparedDialogAction");
    }

private:
    static std::string text(const OptionalText& value) { return value.value_or("-"); }
    void record(std::string call) {
        const std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    Result mutation(std::string call) {
        record(call);
        return answered(call);
    }
    // With no answer set, a mutation fails with an error naming the call, which is in the log by
    // then.
    Result answered(const std::string& call) {
        if (!answer)
            throw TovikError::invalidInput("not reached in this test: " + call);
        return answer(call);
    }

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::set<std::string> retained_;
};

// A prepared receipt of `kind` for a sheet: window 42 of process 501 (start identity 77).
inline automation::PreparedDialogActionReceipt
preparedSheetReceipt(automation::DialogPreparedActionKind kind,
                     platform::UUID token = platform::UUID::random()) {
    automation::WindowMutationIdentity identity;
    identity.windowID = 42;
    identity.ownerProcessIdentifier = 501;
    identity.ownerProcessStartIdentity = 77;
    // Same rectangle as the bounds given to the exact window below; change both together to keep
    // the receipt consistent.
    identity.capturedBounds = platform::Rect(10, 10, 400, 300);
    return automation::PreparedDialogActionReceipt{
        token, kind,
        automation::UIAutomationTarget::ExactWindow(identity, platform::Rect(10, 10, 400, 300), std::nullopt),
        std::nullopt, std::nullopt};
}

// Hands out the dialog service; every other service is the bare fakes'.
class DialogServices final : public FakeServices {
public:
    // The service is shared, so a test can keep its own pointer to script answers and read the
    // calls; a null pointer is handed out as it is.
    explicit DialogServices(std::shared_ptr<automation::DialogServiceProtocol> dialogs)
        : FakeServices(std::nullopt), dialogs_(std::move(dialogs)) {}
    std::shared_ptr<automation::DialogServiceProtocol> dialogs() const override { return dialogs_; }

private:
    std::shared_ptr<automation::DialogServiceProtocol> dialogs_;
};

} // namespace tovik::bridge::fakes
