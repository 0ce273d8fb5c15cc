/*
 * Exercises the defaults of ApplicationServiceProtocol through small fakes: one that implements
 * just the identifier-based operations, and two that add an optional interface on top of it. The
 * base fake appends a string to `calls` for the operations it serves, so a test can show which of
 * them a default reached, in what order, and that a refusal came before any of them ran. Requests
 * either fall through to such a plain operation or throw with a fixed text. The last test calls
 * through the protocol type, so the added interfaces have to be discovered from the object itself.
 */
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceProtocol.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationMutationInventoryProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceTargetedActionResultProviding.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

// Turns a throwing call into its description, so refusals are compared word for word; rewording
// one in the protocol means changing it here too.
const auto refusal = testing::thrownDescription;

// A process id can be reused, so the start identity tells one process from a later one with the
// same id. Passing std::nullopt models an application discovered without it.
ServiceApplicationInfo application(std::int32_t pid, std::optional<std::uint64_t> identity,
                                   std::string name) {
    ServiceApplicationInfo info;
    info.processIdentifier = pid;
    info.processStartIdentity = identity;
    info.name = std::move(name);
    return info;
}

// Implements only the identifier-based operations and records what it was asked.
class MinimalService : public virtual ApplicationServiceProtocol {
public:
    // Filled in call order. getFrontmostApplication and isApplicationRunning leave no trace here,
    // so an expected list says nothing about them.
    std::vector<std::string> calls;
    // Returned by find, launch and frontmost alike; a test reassigns it to change what discovery
    // reports.
    ServiceApplicationInfo found = application(42, 900, "Mixer");
    // Goes into the metadata of listApplications. While it is empty, a warning on the derived
    // inventory must have been added by the protocol's default.
    std::vector<std::string> listWarnings = {};

    UnifiedToolOutput<ServiceApplicationListData> listApplications() override {
        calls.push_back("list");
        return UnifiedToolOutput<ServiceApplicationListData>(
            ServiceApplicationListData{{application(1, 10, "A"), application(2, 20, "B")}},
            UnifiedToolOutput<ServiceApplicationListData>::Summary{"Found 2 running applications",
                                                                   std::nullopt,
                                                                   UnifiedToolOutputParts::Status::success,
                                                                   {},
                                                                   {}},
            UnifiedToolOutput<ServiceApplicationListData>::Metadata{0, listWarnings, {}});
    }
    ServiceApplicationInfo findApplication(const std::string& identifier) override {
        calls.push_back("find " + identifier);
        return found;
    }
    UnifiedToolOutput<ServiceWindowListData> listWindows(const std::string&, std::optional<float>) override {
        // Throws, so a default that came to depend on windows would fail its test instead of
        // passing on invented data.
        throw TovikError::notImplemented("windows");
    }
    ServiceApplicationInfo getFrontmostApplication() override { return found; }
    bool isApplicationRunning(const std::string&) override { return true; }
    using ApplicationServiceProtocol::launchApplication;
    // Without the using-declaration above, this override would hide the overload that takes an
    // ApplicationLaunchRequest, and calls with a request on a MinimalService would not compile.
    // Activate and quit need theirs for the same reason.
    ServiceApplicationInfo launchApplication(const std::string& identifier) override {
        calls.push_back("launch " + identifier);
        return found;
    }
    using ApplicationServiceProtocol::activateApplication;
    void activateApplication(const std::string& identifier) override {
        calls.push_back("activate " + identifier);
    }
    using ApplicationServiceProtocol::quitApplication;
    bool quitApplication(const std::string& identifier, bool force) override {
        // The suffix shows whether `force` survived the trip from the request: "quit Mixer force"
        // against "quit Mixer".
        calls.push_back("quit " + identifier + (force ? " force" : ""));
        return true;
    }
    void hideApplication(const std::string& identifier) override { calls.push_back("hide " + identifier); }
    void unhideApplication(const std::string& identifier) override {
        calls.push_back("unhide " + identifier);
    }
    void hideOtherApplications(const std::string& identifier) override {
        calls.push_back("hide others " + identifier);
    }
    void showAllApplications() override { calls.push_back("show all"); }
};

// Requests that need more than the string operations can express are refused, while a request that
// amounts to a plain launch or quit is handed to those operations.
TEST(ApplicationServiceProtocolTest, AMinimalConformerAnnouncesNothingAndServesOnlyPlainRequests) {
    MinimalService service;
    // The flags are joined in one expectation, so a single default that turns true fails it,
    // though the failure does not say which one.
    EXPECT_FALSE(
        service.supportsApplicationLaunchOptions() || service.supportsSafeBackgroundApplicationLaunchNoOp() ||
        service.supportsNewApplicationInstanceLaunch() || service.supportsApplicationWindowReadiness() ||
        service.supportsApplicationRelaunch() || service.supportsProcessGenerationPinnedApplicationQuit() ||
        service.supportsProcessGenerationPinnedApplicationActivation() ||
        service.supportsProcessGenerationPinnedApplicationHide());

    const std::string launchRefusal = "Service unavailable: This application service does not support launch "
                                      "options; update the Tovik runtime host";
    ApplicationLaunchRequest background;
    // Differs from `plain` below just in leaving `activates` at its default. That is enough for a
    // refusal, because the string overload has no way to ask for a launch without activation.
    background.applicationIdentifier = "Mixer";
    EXPECT_EQ(refusal([&] { service.launchApplication(background); }), launchRefusal);
    ApplicationLaunchRequest bundleOnly;
    // This one does activate, but it names the application by bundle identifier alone. The default
    // refuses rather than pass that on as the identifier string.
    bundleOnly.applicationBundleIdentifier = "app.tovik.mixer";
    bundleOnly.activates = true;
    EXPECT_EQ(refusal([&] { service.launchApplication(bundleOnly); }), launchRefusal);
    // Both refusals must come before anything starts; a check made after the launch would have
    // left "launch Mixer" here.
    EXPECT_TRUE(service.calls.empty());
    ApplicationLaunchRequest plain;
    plain.applicationIdentifier = "Mixer";
    plain.activates = true;
    // Each launchApplicationResult call launches anew, so this line and the next account for the
    // two "launch Mixer" entries expected at the end.
    EXPECT_EQ(service.launchApplicationResult(plain).payload, service.found);
    EXPECT_EQ(service.launchApplicationResult(plain).outcome, std::nullopt);

    // A default-constructed request gets the refusal about support, not a complaint about its
    // empty contents.
    EXPECT_EQ(
        refusal([&] { service.relaunchApplication(ApplicationRelaunchRequest{}); }),
        "Service unavailable: This application service does not support atomic relaunch; update the Tovik "
        "runtime host");
    // Equal to the process id and start identity of `found`, so the refusals below come from
    // missing support and not from a mismatch.
    const ApplicationProcessIdentity pinned{42, 900};
    EXPECT_EQ(refusal([&] { service.activateApplication(ApplicationActivationRequest("Mixer", pinned)); }),
              "Service unavailable: This application service does not support process-generation-pinned "
              "activation");
    EXPECT_EQ(
        refusal([&] {
            service.quitApplication(ApplicationQuitRequest{"Mixer", false, pinned});
        }),
        "Service unavailable: This application service does not support process-generation-pinned quit; "
        "update the runtime host");

    // The same kind of request without a pinned process is served: it goes to the string overload
    // with its `force` flag, and the outcome stays empty because a bare bool carries no evidence.
    const auto quit = service.quitApplicationResult(ApplicationQuitRequest{"Mixer", true, std::nullopt});
    EXPECT_TRUE(quit.payload);
    EXPECT_EQ(quit.outcome, std::nullopt);
    // The pinned activation and the pinned quit have left no entry, which shows that they were not
    // quietly downgraded to unpinned ones.
    EXPECT_EQ(service.calls, (std::vector<std::string>{"launch Mixer", "launch Mixer", "quit Mixer force"}));
}

TEST(ApplicationServiceProtocolTest, FallbacksNeverClaimMoreThanTheBaseOperationsSaid) {
    MinimalService service;
    // Built from listApplications, as the "list" entry below confirms. A plain list does not say
    // whether it is whole, so the default marks the inventory partial and adds a warning, although
    // the list itself succeeded.
    const auto inventory = service.mutationApplicationInventory();
    EXPECT_EQ(inventory.items, (std::vector{application(1, 10, "A"), application(2, 20, "B")}));
    EXPECT_EQ(inventory.completeness, DesktopTargetPlanning::InventoryCompleteness::partial);
    EXPECT_EQ(inventory.warnings,
              std::vector<std::string>{
                  "Application mutation inventory completeness was not reported by this service."});

    // The braced list runs both calls, left to right, before the loop body starts, which fixes
    // "hide others Mixer" ahead of "show all" in the record.
    for (const auto& result :
         {service.hideOtherApplicationsResult("Mixer"), service.showAllApplicationsResult()}) {
        ASSERT_TRUE(result.outcome);
        // The base operations return void, so a normal return proves that the request was accepted
        // but not that the desktop changed. A stronger state here would be a claim without
        // evidence.
        EXPECT_EQ(result.outcome->state(), DesktopActionOutcome::State::dispatchedUnverified);
        EXPECT_EQ(result.outcome->evidence(), DesktopActionOutcome::Evidence::deliveryAccepted);
        EXPECT_EQ(
            result.outcome->delivery(),
            (DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::accessibilityAction,
                                            DesktopActionOutcome::Delivery::Mode::background}));
    }
    // Hiding or unhiding a single application reports no outcome at all, in contrast to the two
    // desktop-wide operations above.
    EXPECT_EQ(service.hideApplicationResult("Mixer").outcome, std::nullopt);
    EXPECT_EQ(service.unhideApplicationResult("Mixer").outcome, std::nullopt);
    EXPECT_EQ(service.calls, (std::vector<std::string>{"list", "hide others Mixer", "show all", "hide Mixer",
                                                       "unhide Mixer"}));
}

// The default looks the application up first, requires a start identity, compares it with the one
// the caller pinned, and then asks for a pinned activation. The three cases stop at successive
// steps of that path.
TEST(ApplicationServiceProtocolTest, TargetedActivationPinsWhatDiscoveryFoundOrRefuses) {
    const std::string unstable = "Service unavailable: Application discovery did not return a stable "
                                 "process-generation identity for exact activation";
    MinimalService service;
    // A process id without a start identity cannot be pinned, so the lookup result is rejected
    // even though the caller pinned nothing.
    service.found = application(42, std::nullopt, "Mixer");
    EXPECT_EQ(
        refusal([&] { service.activateApplicationTargetedResult(ApplicationActivationRequest("Mixer")); }),
        unstable);
    service.found = application(42, 900, "Mixer");
    // The process id agrees but the generation does not: the caller pinned 42/899 and discovery
    // found 42/900. That is a different process, and it is refused with the same words as a
    // missing identity.
    EXPECT_EQ(refusal([&] {
                  service.activateApplicationTargetedResult(
                      ApplicationActivationRequest("Mixer", ApplicationProcessIdentity{42, 899}));
              }),
              unstable);
    // Pinned activation reaches the default, which refuses before activating anything.
    EXPECT_EQ(
        refusal([&] { service.activateApplicationTargetedResult(ApplicationActivationRequest("Mixer")); }),
        "Service unavailable: This application service does not support process-generation-pinned "
        "activation");
    // One lookup for each attempt and no "activate Mixer": the default does not fall back to
    // activating by name when pinning fails.
    EXPECT_EQ(service.calls, (std::vector<std::string>{"find Mixer", "find Mixer", "find Mixer"}));

    // Checks the reason and hint that the hide refusals share, and returns the message for the
    // caller to compare. A call that goes through yields "served", which matches neither expected
    // message, and an exception of another type escapes and fails the test.
    const auto hideRefusal = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome().refusalReason(),
                      DesktopActionOutcome::RefusalReason::runtimeIncompatible);
            EXPECT_EQ(failure.hint(), "Update the runtime host before retrying this application mutation.");
            return failure.message();
        }
        return std::string("served");
    };
    EXPECT_EQ(hideRefusal([&] { service.hideApplicationTargetedResult("Mixer"); }),
              "The application service cannot return an exact hide target.");
    // Pinning the request changes the message: the first refusal is about naming the target
    // afterwards, this one about holding to the caller's process.
    EXPECT_EQ(hideRefusal([&] {
                  service.hideApplicationTargetedResult(
                      ApplicationHideRequest("PID:42", ApplicationProcessIdentity{42, 900}));
              }),
              "The application service cannot pin hide to the caller's process generation.");
}

// Both bases inherit ApplicationServiceProtocol virtually, so there is one protocol subobject and
// the conversion to a protocol reference in the last test is unambiguous.
class TargetedService : public MinimalService, public ApplicationServiceTargetedActionResultProviding {
public:
    UIAutomationActionResult<>
    activateApplicationTargetedActionResult(const ApplicationActivationRequest&) override {
        // Ignores the request and answers with an identity that MinimalService never produces, so
        // seeing 7/70 proves that the result came from here.
        return UIAutomationActionResult<>(std::monostate{}, std::nullopt,
                                          DesktopTargetIdentity(ApplicationProcessIdentity{7, 70}));
    }
    using ApplicationServiceTargetedActionResultProviding::hideApplicationTargetedActionResult;
    // Overrides the identifier form alone. The form taking an ApplicationHideRequest keeps its
    // default, which the last test shows refusing.
    UIAutomationActionResult<> hideApplicationTargetedActionResult(const std::string&) override {
        return UIAutomationActionResult<>(std::monostate{}, std::nullopt);
    }
    DesktopActionResult<> hideOtherApplicationsActionResult(const std::string&) override {
        // An empty outcome differs from the dispatchedUnverified that the protocol's own default
        // reports, so the test can tell which of the two ran.
        return DesktopActionResult<>(std::nullopt);
    }
    DesktopActionResult<> showAllApplicationsActionResult() override {
        return DesktopActionResult<>(std::nullopt);
    }
};

class InventoryService : public MinimalService, public ApplicationMutationInventoryProviding {
public:
    DesktopTargetPlanning::Inventory<ServiceApplicationInfo> applicationMutationInventory() override {
        return DesktopTargetPlanning::Inventory<ServiceApplicationInfo>::complete({application(3, 30, "C")});
    }
};

TEST(ApplicationServiceProtocolTest, RefinementsAreFoundAtRunTime) {
    TargetedService targeted;
    // Calls go through the protocol type, as an ordinary caller's would, so the targeted interface
    // has to be found from the dynamic type.
    ApplicationServiceProtocol& service = targeted;
    EXPECT_EQ(service.activateApplicationTargetedResult(ApplicationActivationRequest("x")).targetIdentity,
              DesktopTargetIdentity(ApplicationProcessIdentity{7, 70}));
    EXPECT_EQ(service.hideOtherApplicationsResult("x").outcome, std::nullopt);
    // Refused although 7/70 is the identity this fake reports for activation: implementing the
    // targeted interface does not by itself promise pinned hiding, and the identifier overload is
    // not used as a substitute.
    EXPECT_EQ(refusal([&] {
                  service.hideApplicationTargetedResult(
                      ApplicationHideRequest("PID:7", ApplicationProcessIdentity{7, 70}));
              }),
              "The application service cannot pin hide to the caller's process generation.");
    // No lookup and no plain operation ran, so the refinement replaced the fallback path instead
    // of adding to it.
    EXPECT_TRUE(targeted.calls.empty());

    InventoryService inventory;
    // The inventory reported by the conformer is used as it stands: it stays complete, and
    // listApplications is not consulted, as the empty record shows.
    EXPECT_TRUE(
        static_cast<ApplicationServiceProtocol&>(inventory).mutationApplicationInventory().isComplete());
    EXPECT_TRUE(inventory.calls.empty());
}

} // namespace
} // namespace tovik::automation
