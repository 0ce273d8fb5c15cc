/*
 * Checks which capability tags a bridge host advertises for a given service facade, protocol
 * ceiling, operation allow-list and host state. Each test fills an Environment and hands it with a
 * fake facade to computed(), which seeds one tag set from the protocol step and then runs six
 * update steps over that same set. Because the steps edit a shared set, a tag put in early can
 * still be withdrawn later, and many tests plant tags to prove it. The usual pattern is to
 * establish a tag, change one input and look again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/ElementActionAutomationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ForegroundModifierClickServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/PreparedClipboardGuardedExactWindowHotkeyServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedClickServiceProtocol.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeBrowserConnectionResultProviding.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServiceProvidingTesting.hpp"

namespace tovik::bridge {
namespace {

using fakes::CapabilityFlags;
using fakes::FakeServices;
using Op = TovikBridgeOperation;
using Tags = TovikBridgeServer::HostCapabilities;

// Default ceiling of an Environment. The tests expect all of the version-gated tags here, so
// lowering it below one of their gates would make them fail.
const TovikBridgeProtocolVersion kNewest{1, 43};

// Every row in its construction order, with the registration between rows 21 and 22.
struct Environment {
    // Tags handed in before any step runs. Tests plant tags here to see whether a later step
    // strips them, as with textSelection, or leaves them, as with desktopObservationOCR.
    Tags passed;
    TovikBridgeProtocolVersion upper = kNewest;
    // Empty unless a test fills it, so by default no operation is allowed and the tags that need
    // one stay absent.
    std::set<Op> allowed;
    std::optional<TovikBridgeHostIdentity> hostIdentity;
    bool servingSocketPath = false;
    bool agentExecutionRunner = false;
    // Null by default, which stands for a host without a bootstrap provider.
    std::shared_ptr<TovikBridgeBrowserSessionBootstrapProviding> bootstrap;
    // The outcome of the registration as a plain input, so a test can play a failed registration
    // without performing one.
    bool registeredOwnership = false;
};

// Takes the environment by const reference and builds a new set on each call, so a test can change
// one field and call again without leftovers from the previous result.
Tags computed(const TovikBridgeServiceProviding& services, const Environment& environment) {
    // The final false keeps explicitSnapshotPublication out of the seed. The version test calls
    // this function directly to cover true.
    auto tags = TovikBridgeServer::protocolHostCapabilities(environment.passed, environment.upper, false);
    // From here on each step receives the set as its predecessors left it. Keep the order: a tag
    // that refines another can only be judged correctly once the tag it leans on is settled.
    TovikBridgeServer::updateBrowserCapabilities(tags, services, environment.upper, environment.allowed,
                                                 environment.bootstrap);
    TovikBridgeServer::updateSnapshotAndElementCapabilities(tags, services, environment.upper, environment.allowed);
    TovikBridgeServer::updateIdentityAndDialogCapabilities(tags, services, environment.hostIdentity,
                                                           environment.allowed);
    // This step is given no protocol version, so capture tags are decided here by services,
    // allow-list and registration.
    TovikBridgeServer::updateCaptureCapabilities(tags, services, environment.allowed, environment.registeredOwnership);
    TovikBridgeServer::updatePolicyCapabilities(tags, services, environment.upper, environment.allowed,
                                                environment.servingSocketPath, environment.agentExecutionRunner);
    TovikBridgeServer::updateInputAndLifecycleCapabilities(tags, services, environment.upper, environment.allowed);
    return tags;
}

// Collects every enumerator instead of a hand-kept list, so a newly added operation is allowed
// without an edit here. Tests start from this full set and erase what they want withheld.
std::set<Op> everyCapabilityOperation() {
    std::set<Op> all;
    for (const auto op : platform::allCases<Op>())
        all.insert(op);
    return all;
}

// A tag belongs in this list only if its gate lies above 1.22 and no higher than 1.43, and if it
// survives all steps with an empty allow-list, since the test below allows no operation.
const std::vector<std::string> kVersionGated = {
    "desktopActionOutcomeProjection", "exactDialogInputExecution", "exactForcedDialogDismissExecution",
    "dialogInputFocusPolicy",         "plannerInventoryTransport", "exactWindowHeldPointerLifecycle",
    "exactWindowDrag",                "statelessClickVariants"};

TEST(TovikBridgeServerCapabilitiesTests, VersionGatesFollowTheUpperBoundOfTheSupportedRange) {
    FakeServices services(CapabilityFlags::all());
    // 2.0 shows that the major number is compared first: its minor 0 is below 22, yet the tags are
    // expected, so a check on the minor number alone would fail this row.
    for (const auto& [upper, expected] : std::vector<std::pair<TovikBridgeProtocolVersion, bool>>{
             {{1, 22}, false}, {{1, 43}, true}, {{2, 0}, true}}) {
        // A fresh environment per pass leaves the version as the only thing that differs between
        // the three cases.
        Environment environment;
        environment.upper = upper;
        const auto tags = computed(services, environment);
        for (const auto& tag : kVersionGated)
            EXPECT_EQ(tags.contains(tag), expected) << tag << " at " << upper.major << "." << upper.minor;
    }
    // 1.38 holds the handoff gate but not the drag gate.
    const auto at138 = TovikBridgeServer::protocolHostCapabilities({}, {1, 38}, true);
    // Together with the 1.43 case above, this places the drag gate above 1.38 and at or below
    // 1.43.
    EXPECT_FALSE(at138.contains("exactWindowDrag"));
    // No facade or provider has been consulted at this point, so the tag is provisional. The
    // browser step decides later whether it stays.
    EXPECT_TRUE(at138.contains("browserConnectionHandoff"));
    EXPECT_TRUE(at138.contains("explicitSnapshotPublication"));
    // The newest version does not bring the tag by itself; it follows the third argument, which
    // was true for the 1.38 set.
    EXPECT_FALSE(TovikBridgeServer::protocolHostCapabilities({}, {1, 43}, false).contains("explicitSnapshotPublication"));
}

// One row per service-dependent tag: with every capability on and every operation allowed the
// tag is advertised; turning off the one flag the row reads, or withdrawing its operation,
// removes it even though an earlier row or the caller put it in.
TEST(TovikBridgeServerCapabilitiesTests, AutomationTagsFollowTheFacadeAndTheAllowList) {
    struct Row {
        std::string tag;
        // A pointer to member, so that one loop can switch off a different flag for each row.
        bool CapabilityFlags::*flag;
        Op operation;
    };
    // Rows may share an operation: withdrawing targetedScroll must remove both scroll tags, and
    // withdrawing exactWindowTargetedHotkey both hotkey tags. A new row needs a tag that
    // disappears when either its flag or its operation is missing.
    const std::vector<Row> rows = {
        {"targetedClickAccessibilityValueDelivery", &CapabilityFlags::targetedClickAccessibilityValueDelivery,
         Op::targetedClick},
        {"setValueResultTargetBinding", &CapabilityFlags::setValueResultTargetBinding, Op::setValue},
        {"textSelection", &CapabilityFlags::textSelection, Op::selectText},
        {"foregroundModifierClickSnapshotLease", &CapabilityFlags::foregroundModifierClickSnapshotLease,
         Op::foregroundModifierClick},
        {"requestPinnedExactWindowScrollReceipt", &CapabilityFlags::requestPinnedExactWindowScrollReceipt,
         Op::targetedScroll},
        {"backgroundCoordinateScroll", &CapabilityFlags::backgroundCoordinateScroll, Op::targetedScroll},
        {"clipboardGuardedExactWindowHotkeys", &CapabilityFlags::clipboardGuardedExactWindowHotkeys,
         Op::exactWindowTargetedHotkey},
        {"preparedClipboardGuardedExactWindowHotkeys",
         &CapabilityFlags::preparedClipboardGuardedExactWindowHotkeys, Op::exactWindowTargetedHotkey},
    };
    Environment environment;
    environment.allowed = everyCapabilityOperation();
    // These two are planted by the caller, so their rows also prove that a passed tag is removed
    // when its support is missing, not merely left unadded.
    environment.passed = {"textSelection", "backgroundCoordinateScroll"};
    // The baseline with nothing withheld. It is read again further down, so the absences checked
    // there can be set against a case where the tag is present.
    const auto full = computed(FakeServices(CapabilityFlags::all()), environment);
    for (const auto& row : rows) {
        EXPECT_TRUE(full.contains(row.tag)) << row.tag;
        auto flags = CapabilityFlags::all();
        // The member access row.flag binds tighter than .*, so this writes the field of flags that
        // the row points at. For the first row only targetedClickAccessibilityValueDelivery
        // becomes false, and flags is rebuilt for the next row.
        flags.*row.flag = false;
        EXPECT_FALSE(computed(FakeServices(flags), environment).contains(row.tag)) << row.tag << " without its flag";
        // Erasing from a copy keeps the withdrawal from leaking into later rows.
        auto withdrawn = environment;
        withdrawn.allowed.erase(row.operation);
        EXPECT_FALSE(computed(FakeServices(CapabilityFlags::all()), withdrawn).contains(row.tag))
            << row.tag << " without its operation";
    }
    // Composite delivery is offered with any of the three typing operations allowed, and with
    // none of them withheld.
    EXPECT_TRUE(full.contains("compositeTypeDelivery"));
    // Each pass removes all three typing operations and then puts one back, so each is shown to be
    // enough alone. Erasing one at a time would prove nothing, because the other two would keep
    // the tag.
    for (const Op typing :
         {Op::targetedTypeActions, Op::exactWindowTargetedTypeActions, Op::exactWindowPixelFocusType}) {
        SCOPED_TRACE(platform::rawValue(typing));
        auto only = environment;
        only.allowed.erase(Op::targetedTypeActions);
        only.allowed.erase(Op::exactWindowTargetedTypeActions);
        only.allowed.erase(Op::exactWindowPixelFocusType);
        EXPECT_FALSE(computed(FakeServices(CapabilityFlags::all()), only).contains("compositeTypeDelivery"));
        only.allowed.insert(typing);
        EXPECT_TRUE(computed(FakeServices(CapabilityFlags::all()), only).contains("compositeTypeDelivery"));
    }
    // The reverse case: all three operations are allowed, but the facade lacks the flag, so the
    // operations do not suffice.
    auto plainTyping = CapabilityFlags::all();
    plainTyping.compositeTypeDelivery = false;
    EXPECT_FALSE(computed(FakeServices(plainTyping), environment).contains("compositeTypeDelivery"));
    // A facade without any capability protocol advertises none of them, passed or provisional.
    const auto bare = computed(FakeServices(std::nullopt), environment);
    // The environment still carries the two planted tags, so this loop covers their removal as
    // well.
    for (const auto& row : rows)
        EXPECT_FALSE(bare.contains(row.tag)) << row.tag << " on a bare facade";
    EXPECT_FALSE(bare.contains("processGenerationBoundElementMutations"));
    EXPECT_FALSE(bare.contains("producerBoundSnapshotReferences"));
    EXPECT_TRUE(full.contains("producerBoundSnapshotReferences"));
    // The facade alone is not enough for this tag either; it also needs ownsSnapshot on the
    // allow-list.
    auto withoutOwnership = environment;
    withoutOwnership.allowed.erase(Op::ownsSnapshot);
    EXPECT_FALSE(computed(FakeServices(CapabilityFlags::all()), withoutOwnership).contains("producerBoundSnapshotReferences"));
}

// Here a dependent tag keeps its own flag and operation while the tag it builds on is taken away.
TEST(TovikBridgeServerCapabilitiesTests, DependentTagsNeverOutliveTheTagTheyRefine) {
    Environment environment;
    environment.allowed = everyCapabilityOperation();
    auto flags = CapabilityFlags::all();
    // Only the two base flags go off. The prepared-hotkey and background-scroll flags stay on, so
    // their absence below can come only from the missing base tags.
    flags.clipboardGuardedExactWindowHotkeys = false;
    flags.requestPinnedExactWindowScrollReceipt = false;
    const auto tags = computed(FakeServices(flags), environment);
    EXPECT_FALSE(tags.contains("preparedClipboardGuardedExactWindowHotkeys"));
    EXPECT_FALSE(tags.contains("backgroundCoordinateScroll"));

    // Element mutations bound to a process generation gate set-value binding from 1.37 on only.
    flags = CapabilityFlags::all();
    // The set-value flag itself stays on, which leaves the missing process-generation support as
    // the only reason for losing the tag at 1.43.
    flags.processGenerationBoundElementMutations = false;
    EXPECT_FALSE(computed(FakeServices(flags), environment).contains("setValueResultTargetBinding"));
    // One minor version below the gate: the same flags now keep set-value binding, while the
    // process-generation tag stays absent because its own flag is off.
    environment.upper = {1, 36};
    const auto older = computed(FakeServices(flags), environment);
    EXPECT_TRUE(older.contains("setValueResultTargetBinding"));
    EXPECT_FALSE(older.contains("processGenerationBoundElementMutations"));

    environment.upper = kNewest;
    // Two of the operations behind the tag go first, leaving performAction. The tag must therefore
    // not require all of them together.
    environment.allowed.erase(Op::setValue);
    environment.allowed.erase(Op::selectText);
    EXPECT_TRUE(computed(FakeServices(CapabilityFlags::all()), environment).contains("processGenerationBoundElementMutations"))
        << "performAction alone keeps the tag";
    // With the last of the three gone the tag has no operation left to apply to, though the facade
    // still supports it.
    environment.allowed.erase(Op::performAction);
    EXPECT_FALSE(computed(FakeServices(CapabilityFlags::all()), environment).contains("processGenerationBoundElementMutations"));
}

TEST(TovikBridgeServerCapabilitiesTests, CaptureTagsComeOnlyFromTheAllowListAndTheRegistration) {
    // Planted in full and expected to vanish while desktopObservation is not allowed, whatever the
    // services support.
    const std::vector<std::string> cleared = {"desktopObservationInlinePixels", "desktopObservationFreshAccessibilityTree",
                                              "screenCaptureKitProcessOwnership", "screenCaptureKitOwnershipEnforcement",
                                              "classicCaptureWithoutScreenCaptureKit"};
    Environment environment;
    environment.passed = {cleared.begin(), cleared.end()};
    environment.passed.insert("desktopObservationOCR");
    // Registration and both service switches are on from the start, so the first round of absences
    // can be put down to the empty allow-list alone.
    environment.registeredOwnership = true;
    FakeServices services(CapabilityFlags::all());
    services.screenCaptureKitOwnership = true;
    services.classicCapture = true;
    const auto withoutObservation = computed(services, environment);
    for (const auto& tag : cleared)
        EXPECT_FALSE(withoutObservation.contains(tag)) << tag;
    EXPECT_TRUE(withoutObservation.contains("desktopObservationOCR")) << "a passed tag stays";

    // This one operation brings back four of the five tags. The classic tag stays off although
    // classicCapture is true, since the fake supports ScreenCaptureKit ownership as well.
    environment.allowed = {Op::desktopObservation};
    const auto registered = computed(services, environment);
    for (const auto& tag : cleared)
        EXPECT_EQ(registered.contains(tag), tag != "classicCaptureWithoutScreenCaptureKit") << tag;
    EXPECT_FALSE(registered.contains("desktopObservationCaptureEngine")) << "the fake capture is not engine-aware";

    // A failed registration costs the ownership tag but not the enforcement tag, so the two must
    // not be tied to one condition.
    environment.registeredOwnership = false;
    const auto failedRegistration = computed(services, environment);
    EXPECT_FALSE(failedRegistration.contains("screenCaptureKitProcessOwnership"));
    EXPECT_TRUE(failedRegistration.contains("screenCaptureKitOwnershipEnforcement"));
}

TEST(TovikBridgeServerCapabilitiesTests, HandoffNeedsTheNativeBindingAProviderAndItsOperations) {
    Environment environment;
    environment.allowed = everyCapabilityOperation();
    environment.passed = {"browserConnectionHandoff"};
    // This facade gets receipts without the native binding, which shows that the receipts tag does
    // not depend on it.
    FakeServices plain(CapabilityFlags::all());
    auto tags = computed(plain, environment);
    EXPECT_TRUE(tags.contains("browserConnectionReceipts"));
    EXPECT_FALSE(tags.contains("nativeBrowserConnectionBinding"));
    EXPECT_FALSE(tags.contains("browserConnectionHandoff")) << "a passed handoff tag is removed";

    fakes::FakeBrowserServices browser(CapabilityFlags::all());
    // The same provider type built with true yields the handoff and with false withholds it, so a
    // non-null provider is not enough.
    environment.bootstrap = std::make_shared<fakes::FakeBootstrapProvider>(true);
    EXPECT_TRUE(computed(browser, environment).contains("browserConnectionHandoff"));
    environment.bootstrap = std::make_shared<fakes::FakeBootstrapProvider>(false);
    EXPECT_FALSE(computed(browser, environment).contains("browserConnectionHandoff"));
    environment.bootstrap = std::make_shared<fakes::FakeBootstrapProvider>(true);
    // The working provider is restored first, so the loss of all three tags follows from the
    // missing browserDisconnect alone.
    environment.allowed.erase(Op::browserDisconnect);
    tags = computed(browser, environment);
    EXPECT_FALSE(tags.contains("nativeBrowserConnectionBinding"));
    EXPECT_FALSE(tags.contains("browserConnectionHandoff"));
    EXPECT_FALSE(tags.contains("browserConnectionReceipts"));
}

TEST(TovikBridgeServerCapabilitiesTests, IdentityAndPolicyTags) {
    FakeServices services(CapabilityFlags::all());
    Environment environment;
    environment.allowed = everyCapabilityOperation();
    environment.passed = {"agentExecutionTrace"};
    // The trace tag is planted and a runner is present, which leaves the socket path as the one
    // missing condition until it is set below.
    environment.agentExecutionRunner = true;
    environment.hostIdentity =
        TovikBridgeHostIdentity(42, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "abcdef", std::nullopt);
    auto tags = computed(services, environment);
    EXPECT_TRUE(tags.contains("codeSignatureBuildIdentity"));
    EXPECT_FALSE(tags.contains("hostGenerationIdentity"));
    EXPECT_FALSE(tags.contains("agentExecutionTrace")) << "no serving socket path";
    EXPECT_TRUE(tags.contains("processGenerationObservation"));
    EXPECT_TRUE(tags.contains("certificationProducerAttestation"));
    EXPECT_FALSE(tags.contains("systemAlertDialogDiscovery")) << "no dialog service";

    environment.servingSocketPath = true;
    // Without a host identity neither identity tag may appear, while the trace tag, now that a
    // socket path is served, does.
    environment.hostIdentity.reset();
    environment.allowed.erase(Op::certificationProducerAttestation);
    tags = computed(services, environment);
    EXPECT_TRUE(tags.contains("agentExecutionTrace"));
    EXPECT_FALSE(tags.contains("codeSignatureBuildIdentity") || tags.contains("hostGenerationIdentity"));
    EXPECT_FALSE(tags.contains("certificationProducerAttestation")) << "the provisional tag is withdrawn";
    // Only the version changes here, so the observation tag seen at 1.43 is lost to its gate,
    // which lies above 1.31.
    environment.upper = {1, 31};
    EXPECT_FALSE(computed(services, environment).contains("processGenerationObservation"));
}

} // namespace
} // namespace tovik::bridge
