/*
 * Puts an abstract interface between the management run and the host, with one concrete adapter
 * that hands each call to a TovikBridgeClient. A run first lists the applications, then makes at
 * most one changing call, and after each of the two asks for the latest operation receipt. That
 * order matters: the receipt describes the most recent call, so it has to be read before another
 * is made. Changing calls carry an expected identity next to the target, which ties them to the
 * application or window that was observed earlier.
 */
#pragma once

#include <optional>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationActivationRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationQuitRequest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning+Inventory.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowTarget.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceipt.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionResult.hpp"

namespace zef::client {

// The bridge calls of one `management` run, each its own connection to the host, and the
// receipt of the latest one. The command sees the host only through these, so its whole road
// can be driven by a scripted host.
class ManagementBridge {
public:
    // Virtual, so that an implementation can be destroyed through a pointer to this interface.
    virtual ~ManagementBridge() = default;

    // Made before the changing call. Its items give the process identifier and start identity that
    // the target is compared with, and its warnings tell of applications that were left out.
    virtual tovik::automation::DesktopTargetPlanning::Inventory<tovik::automation::ServiceApplicationInfo>
    listApplicationMutationInventory() = 0;
    // Empty when there is no receipt, which performManagement treats as a refusal rather than as
    // success.
    virtual std::optional<tovik::bridge::TovikBridgeOperationReceipt> lastOperationReceipt() = 0;

    // The result carries a target identity besides the outcome. The caller accepts it only if it
    // names the requested process and no window.
    virtual tovik::automation::UIAutomationActionResult<>
    activateApplicationTargetedResult(const tovik::automation::ApplicationActivationRequest& request) = 0;
    // The payload tells whether the application terminated, which is separate from the outcome: a
    // request can be accepted while the application still runs. The caller works out
    // `supportsPinnedQuit` from the handshake before it calls.
    virtual tovik::DesktopActionResult<bool>
    quitApplicationResult(const tovik::automation::ApplicationQuitRequest& request,
                          bool supportsPinnedQuit) = 0;
    // `expectedIdentity` describes the window seen earlier, so the window ID in `target` is not
    // the only thing that selects it. performManagement passes false for
    // `allowForegroundFallback`.
    virtual tovik::DesktopActionResult<>
    closeWindowResult(const tovik::automation::WindowTarget& target,
                      const tovik::automation::WindowMutationIdentity& expectedIdentity,
                      bool allowForegroundFallback) = 0;
    // Returns a target identity like activation does, and the caller demands that it names the
    // exact window. The other window calls are judged by outcome and signed receipt alone.
    virtual tovik::automation::UIAutomationActionResult<>
    focusWindowResult(const tovik::automation::WindowTarget& target,
                      const tovik::automation::WindowMutationIdentity& expectedIdentity) = 0;
    virtual tovik::DesktopActionResult<>
    minimizeWindowResult(const tovik::automation::WindowTarget& target,
                         const tovik::automation::WindowMutationIdentity& expectedIdentity) = 0;
    virtual tovik::DesktopActionResult<>
    restoreWindowResult(const tovik::automation::WindowTarget& target,
                        const tovik::automation::WindowMutationIdentity& expectedIdentity) = 0;
    // `to` is in desktop logical points and may be negative or fractional: x = -1200, y = 0.25 is
    // a valid position.
    virtual tovik::DesktopActionResult<>
    moveWindowResult(const tovik::automation::WindowTarget& target,
                     const tovik::automation::WindowMutationIdentity& expectedIdentity,
                     const platform::Point& to) = 0;
    // performManagement has already refused sizes that are not finite and above zero when this is
    // called.
    virtual tovik::DesktopActionResult<>
    resizeWindowResult(const tovik::automation::WindowTarget& target,
                       const tovik::automation::WindowMutationIdentity& expectedIdentity,
                       const platform::Size& to) = 0;
};

// The calls made through one negotiated bridge client, unchanged.
class ManagementBridgeClient final : public ManagementBridge {
public:
    // Keeps a reference and takes no ownership, so the client must outlive this object.
    explicit ManagementBridgeClient(tovik::bridge::TovikBridgeClient& client) : client_(client) {}

    tovik::automation::DesktopTargetPlanning::Inventory<tovik::automation::ServiceApplicationInfo>
    listApplicationMutationInventory() override {
        // Like the other overrides, adds no check, retry or translation: the client's result comes
        // back as it is, and what it throws passes through to the caller.
        return client_.listApplicationMutationInventory();
    }
    std::optional<tovik::bridge::TovikBridgeOperationReceipt> lastOperationReceipt() override {
        return client_.lastOperationReceipt();
    }
    tovik::automation::UIAutomationActionResult<> activateApplicationTargetedResult(
        const tovik::automation::ApplicationActivationRequest& request) override {
        return client_.activateApplicationTargetedResult(request);
    }
    tovik::DesktopActionResult<bool>
    quitApplicationResult(const tovik::automation::ApplicationQuitRequest& request,
                          bool supportsPinnedQuit) override {
        // The flag is forwarded without being compared with the handshake; that decision belongs
        // to the caller.
        return client_.quitApplicationResult(request, supportsPinnedQuit);
    }
    tovik::DesktopActionResult<>
    closeWindowResult(const tovik::automation::WindowTarget& target,
                      const tovik::automation::WindowMutationIdentity& expectedIdentity,
                      bool allowForegroundFallback) override {
        return client_.closeWindowResult(target, expectedIdentity, allowForegroundFallback);
    }
    tovik::automation::UIAutomationActionResult<>
    focusWindowResult(const tovik::automation::WindowTarget& target,
                      const tovik::automation::WindowMutationIdentity& expectedIdentity) override {
        return client_.focusWindowResult(target, expectedIdentity);
    }
    tovik::DesktopActionResult<>
    minimizeWindowResult(const tovik::automation::WindowTarget& target,
                         const tovik::automation::WindowMutationIdentity& expectedIdentity) override {
        return client_.minimizeWindowResult(target, expectedIdentity);
    }
    tovik::DesktopActionResult<>
    restoreWindowResult(const tovik::automation::WindowTarget& target,
                        const tovik::automation::WindowMutationIdentity& expectedIdentity) override {
        return client_.restoreWindowResult(target, expectedIdentity);
    }
    tovik::DesktopActionResult<>
    moveWindowResult(const tovik::automation::WindowTarget& target,
                     const tovik::automation::WindowMutationIdentity& expectedIdentity,
                     const platform::Point& to) override {
        return client_.moveWindowResult(target, expectedIdentity, to);
    }
    tovik::DesktopActionResult<>
    resizeWindowResult(const tovik::automation::WindowTarget& target,
                       const tovik::automation::WindowMutationIdentity& expectedIdentity,
                       const platform::Size& to) override {
        return client_.resizeWindowResult(target, expectedIdentity, to);
    }

private:
    // The receipt is read from this client and not stored here, so two adapters over one client
    // would see the same latest receipt.
    tovik::bridge::TovikBridgeClient& client_;
};

} // namespace zef::client
