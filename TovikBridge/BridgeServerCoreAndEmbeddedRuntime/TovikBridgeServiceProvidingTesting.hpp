#pragma once

// Service providers for bridge host tests: a facade whose capability flags are chosen per test,
// and providers that hand it out with nothing else behind them. Every operation that a test must
// not reach throws.

#include <memory>
#include <optional>

#include "TovikAutomationKit/SnapshotStore/SnapshotManagerProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CompositeTypeDeliveryServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementActionAutomationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ForegroundModifierClickServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PreparedClipboardGuardedExactWindowHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedClickServiceProtocol.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeBrowserConnectionResultProviding.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServiceProviding.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge::fakes {

// Expands to a complete function body, so it stands directly after override, with no semicolon
// needed. Because the body only throws, it fits any return type without building a value. The
// macro is undefined again at the end of the header, which keeps it from leaking into the tests
// that include it.
#define TOVIK_FAKE_UNREACHED                                                                                 \
    { throw TovikError::invalidInput("not reached in this test"); }

// The base requirements only: a facade without any capability protocol.
class BareAutomation : public virtual automation::UIAutomationServiceProtocol {
public:
    // Calls that detect, find, wait or send input throw, but two queries answer quietly:
    // hasAccessibilityPermission gives false and getFocusedElement gives nullopt.
    // CapabilityAutomation inherits both answers, so a facade with all its flags on still reports
    // no accessibility permission.
    automation::ElementDetectionResult detectElements(const platform::Bytes&, const std::optional<std::string>&,
                                                      const std::optional<automation::WindowContext>&) override
        TOVIK_FAKE_UNREACHED
    void click(const automation::ClickTarget&, ClickType, const std::optional<std::string>&) override
        TOVIK_FAKE_UNREACHED
    void type(const std::string&, const std::optional<std::string>&, bool, std::int64_t,
              const std::optional<std::string>&) override TOVIK_FAKE_UNREACHED
    automation::TypeResult typeActions(const std::vector<TypeAction>&, const TypingCadence&,
                                       const std::optional<std::string>&) override TOVIK_FAKE_UNREACHED
    void scroll(const automation::ScrollRequest&) override TOVIK_FAKE_UNREACHED
    void hotkey(const std::string&, std::int64_t) override TOVIK_FAKE_UNREACHED
    void swipe(platform::Point, platform::Point, std::int64_t, std::int64_t,
               const automation::MouseMovementProfile&) override TOVIK_FAKE_UNREACHED
    bool hasAccessibilityPermission() override { return false; }
    // Throws at once instead of waiting, so a test that gets here by mistake fails quickly and
    // does not hang.
    automation::WaitForElementResult waitForElement(const automation::ClickTarget&, double,
                                                    const std::optional<std::string>&) override TOVIK_FAKE_UNREACHED
    void drag(const automation::DragOperationRequest&) override TOVIK_FAKE_UNREACHED
    void moveMouse(platform::Point, std::int64_t, std::int64_t, const automation::MouseMovementProfile&) override
        TOVIK_FAKE_UNREACHED
    std::optional<automation::UIFocusInfo> getFocusedElement() override { return std::nullopt; }
    // Throws, where getFocusedElement returns an empty optional: this return type has no way to
    // say that nothing was found.
    automation::DetectedElement findElement(const automation::UIElementSearchCriteria&,
                                            const std::optional<std::string>&) override TOVIK_FAKE_UNREACHED
};

// The flags a capability facade reports.
struct CapabilityFlags {
    // Flags start out false, so a test names just the ones it wants. With textSelection alone set
    // to true, supportsTextSelection() returns true and the other methods that read a flag return
    // false.
    bool targetedClickAccessibilityValueDelivery = false;
    bool setValueResultTargetBinding = false;
    bool textSelection = false;
    bool processGenerationBoundElementMutations = false;
    // Governs the snapshot lease only. Support for the foreground modifier click itself has no
    // flag and is reported as true by CapabilityAutomation.
    bool foregroundModifierClickSnapshotLease = false;
    bool requestPinnedExactWindowScrollReceipt = false;
    bool backgroundCoordinateScroll = false;
    bool clipboardGuardedExactWindowHotkeys = false;
    // Independent of the flag above it: either can be set without the other, and nothing here
    // derives one from the other or rejects the combination.
    bool preparedClipboardGuardedExactWindowHotkeys = false;
    // Reported through supportsExactWindowCompositeTypeDelivery(), whose name is narrower than the
    // flag's.
    bool compositeTypeDelivery = false;

    // Positional aggregate initialization, one value for each field in declaration order. A field
    // added later without another true here would still compile, but would keep its default of
    // false, and all() would then no longer switch everything on.
    static CapabilityFlags all() { return {true, true, true, true, true, true, true, true, true, true}; }
};

// Conforms to every capability protocol the capability tags read, reporting the given flags.
class CapabilityAutomation final : public BareAutomation,
                                   public automation::TargetedClickServiceProtocol,
                                   public automation::ElementActionAutomationServiceProtocol,
                                   public automation::ForegroundModifierClickServiceProtocol,
                                   public automation::PreparedClipboardGuardedExactWindowHotkeyServiceProtocol,
                                   public automation::CompositeTypeDeliveryServiceProtocol {
public:
    using Target = automation::ClickTarget;
    using Snapshot = std::optional<std::string>;
    using Actions = std::vector<TypeAction>;
    // The default argument serves actions that produce no payload: Result<> is
    // UIAutomationActionResult<std::monostate>, while Result<automation::TypeResult> carries the
    // typing result.
    template <typename P = std::monostate> using Result = automation::UIAutomationActionResult<P>;
    using automation::TargetedClickServiceProtocol::click;
    using automation::PreparedClipboardGuardedExactWindowHotkeyServiceProtocol::clickWithOutcome;
    using automation::PreparedClipboardGuardedExactWindowHotkeyServiceProtocol::hotkeyWithOutcome;

    // Takes the flags by value and keeps its own copy. Changing the caller's struct afterwards has
    // no effect on this facade, so a test that needs other flags has to build a new one.
    explicit CapabilityAutomation(CapabilityFlags flags) : flags_(flags) {}

    bool supportsTargetedClickAccessibilityValueDelivery() const override {
        return flags_.targetedClickAccessibilityValueDelivery;
    }
    bool supportsSetValueResultTargetBinding() const override { return flags_.setValueResultTargetBinding; }
    bool supportsTextSelection() const override { return flags_.textSelection; }
    bool supportsProcessGenerationBoundElementMutations() const override {
        return flags_.processGenerationBoundElementMutations;
    }
    // Fixed at true and not driven by a flag, so even a facade built from default flags claims
    // this capability. Only the lease reported by the next method varies.
    bool supportsForegroundModifierClick() const override { return true; }
    bool supportsForegroundModifierClickSnapshotLease() const override {
        return flags_.foregroundModifierClickSnapshotLease;
    }
    // Must agree with supportsForegroundModifierClick(): as the click is reported as supported,
    // there is no reason to give for its absence.
    std::optional<std::string> foregroundModifierClickUnavailableReason() const override { return std::nullopt; }
    bool supportsRequestPinnedExactWindowScrollReceipt() const override {
        return flags_.requestPinnedExactWindowScrollReceipt;
    }
    bool supportsBackgroundCoordinateScroll() const override { return flags_.backgroundCoordinateScroll; }
    bool supportsClipboardGuardedExactWindowHotkeys() const override {
        return flags_.clipboardGuardedExactWindowHotkeys;
    }
    bool supportsPreparedClipboardGuardedExactWindowHotkeys() const override {
        return flags_.preparedClipboardGuardedExactWindowHotkeys;
    }
    bool supportsExactWindowCompositeTypeDelivery() const override { return flags_.compositeTypeDelivery; }

    // The overload with the trailing std::int32_t is implemented here, while the three-argument
    // click comes from BareAutomation. Declaring any click in this class hides the inherited ones
    // from name lookup, which is why the using declarations at the top of the class matter. From
    // here on the methods throw whatever the flags say: a flag set to true changes what is
    // advertised and makes no action work.
    void click(const Target&, ClickType, const Snapshot&, std::int32_t) override TOVIK_FAKE_UNREACHED
    automation::ElementActionResult setValue(const std::string&, const automation::UIElementValue&,
                                             const Snapshot&) override TOVIK_FAKE_UNREACHED
    automation::ElementActionResult performAction(const std::string&, const std::string&, const Snapshot&) override
        TOVIK_FAKE_UNREACHED
    Result<automation::ForegroundModifierClickResult>
    foregroundModifierClickWithOutcome(const automation::ForegroundModifierClickRequest&) override TOVIK_FAKE_UNREACHED
    Result<> clickWithOutcome(const Target&, ClickType, const Snapshot&) override TOVIK_FAKE_UNREACHED
    Result<> clickWithOutcome(const Target&, ClickType, const Snapshot&, std::int32_t) override TOVIK_FAKE_UNREACHED
    Result<> clickWithOutcome(const Target&, ClickType, const Snapshot&,
                              const automation::ApplicationProcessIdentity&) override TOVIK_FAKE_UNREACHED
    Result<> clickWithOutcome(const Target&, ClickType, const Snapshot&, const automation::WindowMutationIdentity&,
                              platform::Rect) override TOVIK_FAKE_UNREACHED
    Result<> typeWithOutcome(const std::string&, const Snapshot&, bool, std::int64_t, const Snapshot&) override
        TOVIK_FAKE_UNREACHED
    Result<automation::TypeResult> typeActionsWithOutcome(const Actions&, const TypingCadence&,
                                                          const Snapshot&) override TOVIK_FAKE_UNREACHED
    Result<automation::TypeResult> typeActionsWithOutcome(const Actions&, const TypingCadence&, const Snapshot&,
                                                          std::int32_t) override TOVIK_FAKE_UNREACHED
    Result<automation::TypeResult> typeActionsWithOutcome(const Actions&, const TypingCadence&, const Snapshot&,
                                                          const automation::ApplicationProcessIdentity&) override
        TOVIK_FAKE_UNREACHED
    Result<automation::TypeResult> typeActionsWithOutcome(const Actions&, const TypingCadence&, const Snapshot&,
                                                          const automation::WindowMutationIdentity&,
                                                          platform::Rect) override TOVIK_FAKE_UNREACHED
    Result<automation::TypeResult> typeActionsWithOutcome(const Actions&, const TypingCadence&, const Snapshot&,
                                                          const automation::ExactWindowKeyboardTarget&) override
        TOVIK_FAKE_UNREACHED
    Result<> scrollWithOutcome(const automation::ScrollRequest&) override TOVIK_FAKE_UNREACHED
    Result<> hotkeyWithOutcome(const std::string&, std::int64_t) override TOVIK_FAKE_UNREACHED
    Result<> hotkeyWithOutcome(const std::string&, std::int64_t, std::int32_t) override TOVIK_FAKE_UNREACHED
    Result<> hotkeyWithOutcome(const std::string&, std::int64_t, const automation::ApplicationProcessIdentity&) override
        TOVIK_FAKE_UNREACHED
    Result<> hotkeyWithOutcome(const std::string&, std::int64_t, const automation::WindowMutationIdentity&,
                               platform::Rect) override TOVIK_FAKE_UNREACHED
    Result<> hotkeyWithOutcome(const std::string&, std::int64_t, const automation::ExactWindowKeyboardTarget&) override
        TOVIK_FAKE_UNREACHED
    Result<> hotkeyWithOutcome(const std::string&, std::int64_t, const automation::UIAutomationTarget::ExactWindow&,
                               const automation::GeneralPasteboardWriteClaim&) override TOVIK_FAKE_UNREACHED
    Result<> hotkeyWithOutcome(const std::string&, std::int64_t, const automation::UIAutomationTarget::ExactWindow&,
                               const automation::GeneralPasteboardWriteClaim&,
                               automation::BackgroundWindowKeyboardPreparationMode) override TOVIK_FAKE_UNREACHED
    Result<automation::ElementActionResult> setValueWithOutcome(const std::string&, const automation::UIElementValue&,
                                                                const Snapshot&) override TOVIK_FAKE_UNREACHED
    Result<automation::ElementActionResult> performActionWithOutcome(const std::string&, const std::string&,
                                                                     const Snapshot&) override TOVIK_FAKE_UNREACHED

private:
    // Set by the constructor and only read after that, so the supports methods give the same
    // answers for the whole life of the facade.
    CapabilityFlags flags_;
};

// A snapshot store that only reports its capabilities.
class CapabilitySnapshots final : public automation::SnapshotManagerProtocol {
public:
    using automation::SnapshotManagerProtocol::createSnapshot;
    using automation::SnapshotManagerProtocol::getMostRecentSnapshot;

    // One value drives both capabilities below, so this store cannot report snapshot leases
    // without producer-bound references, or the reverse.
    explicit CapabilitySnapshots(bool supported) : supported_(supported) {}

    bool supportsSnapshotMutationLeases() const override { return supported_; }
    bool supportsProducerBoundSnapshotReferences() const override { return supported_; }

    // The storage methods throw even where an empty answer would be possible, as with
    // listSnapshots or getMostRecentSnapshot. A test therefore cannot mistake this object for a
    // working store that happens to be empty.
    std::string createSnapshot() override TOVIK_FAKE_UNREACHED
    void storeDetectionResult(const std::string&, const automation::ElementDetectionResult&) override
        TOVIK_FAKE_UNREACHED
    std::optional<automation::ElementDetectionResult> getDetectionResult(const std::string&) override
        TOVIK_FAKE_UNREACHED
    std::optional<std::string> getMostRecentSnapshot() override TOVIK_FAKE_UNREACHED
    std::optional<std::string> getMostRecentSnapshot(const std::string&) override TOVIK_FAKE_UNREACHED
    std::vector<automation::SnapshotInfo> listSnapshots() override TOVIK_FAKE_UNREACHED
    void cleanSnapshot(const std::string&) override TOVIK_FAKE_UNREACHED
    std::int64_t cleanSnapshotsOlderThan(std::int64_t) override TOVIK_FAKE_UNREACHED
    std::int64_t cleanAllSnapshots() override TOVIK_FAKE_UNREACHED
    std::string getSnapshotStoragePath() const override TOVIK_FAKE_UNREACHED
    void storeScreenshot(const automation::SnapshotScreenshotRequest&) override TOVIK_FAKE_UNREACHED
    void storeAnnotatedScreenshot(const std::string&, const std::string&) override TOVIK_FAKE_UNREACHED
    std::optional<automation::UIElement> getElement(const std::string&, const std::string&) override
        TOVIK_FAKE_UNREACHED
    std::vector<automation::UIElement> findElements(const std::string&, const std::string&) override
        TOVIK_FAKE_UNREACHED
    std::optional<automation::UIAutomationSnapshot> getUIAutomationSnapshot(const std::string&) override
        TOVIK_FAKE_UNREACHED

private:
    bool supported_;
};

// Hands out a capability facade and a snapshot store that supports leases and producer-bound
// references (or, without flags, a bare facade and a store that supports neither), and nothing
// else.
class FakeServices : public virtual TovikBridgeServiceProviding {
public:
    // What counts is whether the optional holds a value, not what the flags in it say.
    // std::nullopt gives BareAutomation and a store built with false. CapabilityFlags{} has every
    // flag false but is still a value, so it gives CapabilityAutomation and a store built with
    // true. The first branch is converted to the protocol pointer explicitly, and the second then
    // converts to that same type.
    explicit FakeServices(std::optional<CapabilityFlags> flags)
        : automation_(flags ? std::shared_ptr<automation::UIAutomationServiceProtocol>(
                                  std::make_shared<CapabilityAutomation>(*flags))
                            : std::make_shared<BareAutomation>()),
          snapshots_(std::make_shared<CapabilitySnapshots>(flags.has_value())) {}

    // Public and read afresh on each call of the matching supports method, so a test can change it
    // after construction, even when the provider is already shared.
    bool screenCaptureKitOwnership = false;
    // Separate from the ownership switch above, so all four combinations can be set up.
    bool classicCapture = false;

    // Services that are not faked come back as null pointers and not as objects that throw, so
    // code handed one has to check it before use. A subclass can override single getters to fill
    // the gaps, as ReadServices does for applications and windows.
    std::shared_ptr<automation::PermissionsService> permissions() const override { return nullptr; }
    // Being null, this also makes the inherited supportsDesktopObservationCaptureEngine() return
    // false, whatever flags were chosen.
    std::shared_ptr<automation::ScreenCaptureServiceProtocol> screenCapture() const override { return nullptr; }
    // Hands out the same object on each call, typed as the base protocol. The capability protocols
    // are reachable only by casting, which succeeds for CapabilityAutomation; BareAutomation does
    // not itself derive from them.
    std::shared_ptr<automation::UIAutomationServiceProtocol> automation() const override { return automation_; }
    std::shared_ptr<automation::WindowManagementServiceProtocol> windows() const override { return nullptr; }
    std::shared_ptr<automation::ApplicationServiceProtocol> applications() const override { return nullptr; }
    std::shared_ptr<automation::MenuServiceProtocol> menu() const override { return nullptr; }
    std::shared_ptr<automation::DockServiceProtocol> dock() const override { return nullptr; }
    std::shared_ptr<automation::DialogServiceProtocol> dialogs() const override { return nullptr; }
    // Not null even without flags: the store then exists but reports both of its capabilities as
    // false.
    std::shared_ptr<automation::SnapshotManagerProtocol> snapshots() const override { return snapshots_; }
    std::shared_ptr<automation::DesktopObservationServiceProtocol> desktopObservation() const override {
        return nullptr;
    }
    // Replaces the base provider's constant false with the test's switch, which also starts out as
    // false.
    bool supportsScreenCaptureKitProcessOwnership() const override { return screenCaptureKitOwnership; }
    bool supportsClassicCaptureWithoutScreenCaptureKit() const override { return classicCapture; }

private:
    // Shared ownership: a facade already handed out stays alive after the provider that created it
    // is destroyed.
    std::shared_ptr<automation::UIAutomationServiceProtocol> automation_;
    std::shared_ptr<automation::SnapshotManagerProtocol> snapshots_;
};

// A provider whose browser connect binds natively to the connection.
class FakeBrowserServices final : public FakeServices, public TovikBridgeBrowserConnectionResultProviding {
public:
    using FakeServices::FakeServices;

    // Answers true whatever flags the inherited constructor received, so binding support can be
    // tested together with a bare facade.
    bool supportsNativeBrowserConnectionBinding() const override { return true; }
    // Throws although binding is advertised: this provider serves tests that read the capability,
    // not tests that connect. It is a separate method from the browserConnect overloads, which
    // neither this class nor FakeServices overrides.
    DesktopActionResult<TovikBridgeBrowserStatus>
    browserConnectWithOutcome(const std::optional<std::string>&,
                              const std::optional<std::string>&) override TOVIK_FAKE_UNREACHED
};

// Stands in for the browser session bootstrap, with its availability chosen at construction. Only
// the support query answers; starting or cleaning up a session throws.
class FakeBootstrapProvider final : public TovikBridgeBrowserSessionBootstrapProviding {
public:
    explicit FakeBootstrapProvider(bool available) : available_(available) {}
    // Lets a test tell two cases apart: a provider that is present but reports no support, and no
    // provider at all, which is the null that browserSessionBootstrapProvider() returns by
    // default.
    bool supportsBrowserSessionBootstrap() const override { return available_; }
    // Throws even when available_ is true, and so does the clean-up method after it. Neither looks
    // at the context or the identifier it is given.
    void
    bootstrapBrowserSession(const TovikBridgeBrowserSessionBootstrapContext&) override TOVIK_FAKE_UNREACHED
        bool cleanUpBrowserSession(const platform::UUID&) override TOVIK_FAKE_UNREACHED

        private : bool available_;
};

#undef TOVIK_FAKE_UNREACHED

} // namespace tovik::bridge::fakes
