/*
 * Drives the bridge server's application handler with typed requests and checks both halves of its
 * answer: the response value and the record of what was mutated. Most tests run against service
 * fakes that log their calls, so a test can also prove that a refused request never reached the
 * service. Later tests put the embedded services on a simulated desktop and read the effect back
 * from it. A context flag selects the attested or the legacy result form, and many tests send the
 * same request in both because the handler judges outcomes differently in each. Fixture members
 * are declared in dependency order, since the servers are built by member initialisers from what
 * stands above them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationMutationInventoryProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceActionResultProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceTargetedActionResultProviding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerReadTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServices.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServicesTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleRefusalError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {
namespace {

using namespace automation;
using Request = TovikBridgeRequest;
using Response = TovikBridgeResponse;

// Derives the start identity from the pid, so a record and a process identity written by hand in a
// test agree without any lookup: pid 11 gives 1011, pid 21 gives 1021. A test that needs another
// generation of the same process changes only the start identity.
ServiceApplicationInfo info(std::int32_t pid, std::string name, bool active = false) {
    ServiceApplicationInfo application;
    application.processIdentifier = pid;
    application.processStartIdentity = 1000 + static_cast<std::uint64_t>(pid);
    application.name = std::move(name);
    application.isActive = active;
    return application;
}

// Answers the reads from fixed records and logs every call it gets; with `complete`, it also
// reports a complete mutation inventory of its own.
class RecordingApplications : public virtual ApplicationServiceProtocol {
public:
    using ApplicationServiceProtocol::activateApplication;
    using ApplicationServiceProtocol::launchApplication;
    using ApplicationServiceProtocol::quitApplication;

    // One log in call order for reads and mutations alike. Tests compare it whole, so an extra
    // lookup by a handler fails them just as a missing call does.
    std::vector<std::string> calls;
    // The order matters: the frontmost read answers the first element and the inventory fake
    // answers the last. Both records have different pids and names, so an answer shows which one
    // was used.
    std::vector<ServiceApplicationInfo> listed{info(11, "Notes", true), info(12, "Viewer")};
    // Echoes the identifier as the name under a fixed pid, which makes the answer prove what text
    // was passed in. Looking up "Viewer" gives pid 11 named "Viewer", not the listed pid 12. Tests
    // replace the function to make lookups throw.
    std::function<ServiceApplicationInfo(const std::string&)> finder = [](const std::string& identifier) {
        return info(11, identifier);
    };

    UnifiedToolOutput<ServiceApplicationListData> listApplications() override {
        calls.push_back("listApplications");
        return UnifiedToolOutput<ServiceApplicationListData>(ServiceApplicationListData{listed}, {}, {});
    }
    ServiceApplicationInfo findApplication(const std::string& identifier) override {
        calls.push_back("findApplication " + identifier);
        return finder(identifier);
    }
    // Logs before it throws, so a handler that wrongly asked for windows would leave a trace in
    // the log as well as an error.
    UnifiedToolOutput<ServiceWindowListData> listWindows(const std::string&, std::optional<float>) override {
        calls.push_back("listWindows");
        throw TovikError::invalidInput("not reached");
    }
    ServiceApplicationInfo getFrontmostApplication() override {
        calls.push_back("getFrontmostApplication");
        return listed.front();
    }
    // Answers from the identifier text alone and not from the listed records, so "Viewer" counts
    // as not running here even though it is listed.
    bool isApplicationRunning(const std::string& identifier) override {
        calls.push_back("isApplicationRunning " + identifier);
        return identifier == "Notes";
    }
    // The plain mutations share one helper and one log entry. Tests over this fake can therefore
    // tell that something was mutated, but not which mutation it was.
    ServiceApplicationInfo launchApplication(const std::string&) override { return mutated(); }
    void activateApplication(const std::string&) override { mutated(); }
    bool quitApplication(const std::string&, bool) override {
        mutated();
        return true;
    }
    void hideApplication(const std::string&) override { mutated(); }
    void unhideApplication(const std::string&) override { mutated(); }
    void hideOtherApplications(const std::string&) override { mutated(); }
    void showAllApplications() override { mutated(); }

private:
    // Pid 99 is not among the listed records, so an answer or an observed pid of 99 can only have
    // come from a mutation and not from a read.
    ServiceApplicationInfo mutated() {
        calls.push_back("mutation");
        return info(99, "Mutated");
    }
};

// Adds the inventory interface to the recording fake. The service is virtually inherited by its
// base, and the handler is handed the same base type as before, so the richer inventory has to be
// discovered from the object itself.
class InventoryApplications final : public RecordingApplications,
                                    public ApplicationMutationInventoryProviding {
public:
    DesktopTargetPlanning::Inventory<ServiceApplicationInfo> applicationMutationInventory() override {
        calls.push_back("applicationMutationInventory");
        // Holds just the last listed record, pid 12. An answer built from the ordinary listing
        // would hold two records, so the two sources cannot be mistaken for each other.
        return DesktopTargetPlanning::Inventory<ServiceApplicationInfo>::complete({listed.back()});
    }
};

class TovikBridgeServerApplicationRequests : public ::testing::Test {
protected:
    // Takes the service as a parameter so that a test can build a second server over another fake
    // while sharing the fixture's temporary directory.
    std::shared_ptr<TovikBridgeServer> serverOver(std::shared_ptr<RecordingApplications> service) {
        return fakes::makeServer(
            fakes::serverParameters(std::make_shared<fakes::ReadServices>(std::move(service)), temp));
    }

    // Pins the generation {11, 1011} whatever name is given, matching what the default finder
    // returns for that name.
    static TovikBridgeAppIdentifierRequest identifier(std::string value) {
        return TovikBridgeAppIdentifierRequest(std::move(value), ApplicationProcessIdentity{11, 1011});
    }

    // Must stay above the server member: the server's initialiser calls serverOver, which reads
    // this directory, and members are initialised in declaration order. The same holds for the
    // applications fake.
    platform::testing::TempDir temp;
    std::shared_ptr<RecordingApplications> applications = std::make_shared<RecordingApplications>();
    std::shared_ptr<TovikBridgeServer> server = serverOver(applications);
};

// Sends four kinds of read in each result form and expects the same values and the same service
// calls, so the attested flag has no influence on reads.
TEST_F(TovikBridgeServerApplicationRequests, ReadsAnswerTheServiceValueUnchangedInBothResultForms) {
    for (const bool attested : {false, true}) {
        SCOPED_TRACE(attested ? "attested" : "legacy");
        // The fake outlives the pass, so without this the second pass would compare its calls
        // against a log that still held the first five.
        applications->calls.clear();
        // The flag is bound for the duration of the callback, which is why the requests are sent
        // inside it. A failing ASSERT in the callback leaves only the callback, and the call
        // comparison after it still runs.
        TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(attested, [&] {
            const auto list = server->handleApplicationRequest(Request::listApplications());
            ASSERT_TRUE(list.response.is<Response::Applications>());
            EXPECT_EQ(list.response.as<Response::Applications>()->value, applications->listed);
            fakes::expectPlainRead(list);

            const auto found =
                server->handleApplicationRequest(Request::findApplication(identifier("Viewer")));
            ASSERT_TRUE(found.response.is<Response::Application>());
            // Pid 11 and not the listed 12, because the value comes from the finder's echo. It
            // shows that the handler passed on the service's answer instead of matching the
            // listing itself.
            EXPECT_EQ(found.response.as<Response::Application>()->value, info(11, "Viewer"));
            fakes::expectPlainRead(found);

            const auto front = server->handleApplicationRequest(Request::getFrontmostApplication());
            ASSERT_TRUE(front.response.is<Response::Application>());
            EXPECT_EQ(front.response.as<Response::Application>()->value, info(11, "Notes", true));
            fakes::expectPlainRead(front);

            // One running and one missing name, so a handler that answered a constant would fail
            // on one of them.
            for (const auto& [name, running] : {std::pair{"Notes", true}, std::pair{"Gone", false}}) {
                const auto answer =
                    server->handleApplicationRequest(Request::isApplicationRunning(identifier(name)));
                ASSERT_TRUE(answer.response.is<Response::Bool>());
                EXPECT_EQ(answer.response.as<Response::Bool>()->value, running) << name;
                fakes::expectPlainRead(answer);
            }
        });
        // Only the identifier reaches the service; the pinned generation is not a read's concern.
        EXPECT_EQ(
            applications->calls,
            (std::vector<std::string>{"listApplications", "findApplication Viewer", "getFrontmostApplication",
                                      "isApplicationRunning Notes", "isApplicationRunning Gone"}));
    }
}

// Sends one request over two services. The first has no inventory interface, so its listing is
// wrapped as partial with a stated reason; the second has one, and its answer is passed on as
// complete.
TEST_F(TovikBridgeServerApplicationRequests, TheMutationInventoryIsTheServicesOwnOrAPartialListing) {
    const auto partial = server->handleApplicationRequest(Request::listApplicationMutationInventory());
    ASSERT_TRUE(partial.response.is<Response::ApplicationMutationInventory>());
    EXPECT_EQ(partial.response.as<Response::ApplicationMutationInventory>()->value,
              DesktopTargetPlanning::Inventory<ServiceApplicationInfo>::partial(
                  applications->listed,
                  {"Application mutation inventory completeness was not reported by this service."}));
    fakes::expectPlainRead(partial);

    auto inventory = std::make_shared<InventoryApplications>();
    const auto complete =
        serverOver(inventory)->handleApplicationRequest(Request::listApplicationMutationInventory());
    ASSERT_TRUE(complete.response.is<Response::ApplicationMutationInventory>());
    EXPECT_EQ(complete.response.as<Response::ApplicationMutationInventory>()->value,
              DesktopTargetPlanning::Inventory<ServiceApplicationInfo>::complete({info(12, "Viewer")}));
    // The log holds a single entry: once the service offers its own inventory, the ordinary
    // listing is not consulted as well.
    EXPECT_EQ(inventory->calls, std::vector<std::string>{"applicationMutationInventory"});
}

// The service's own error type must come out of the handler. The catch names that type, so an
// error wrapped in a bridge envelope would escape it and fail the test.
TEST_F(TovikBridgeServerApplicationRequests, ServiceErrorsPassUnchanged) {
    applications->finder = [](const std::string& identifier) -> ServiceApplicationInfo {
        throw TovikError::appNotFound(identifier);
    };
    try {
        server->handleApplicationRequest(Request::findApplication(identifier("Nowhere")));
        // Returns from the test body at once, so an answered request is reported as a failure
        // instead of passing silently.
        FAIL() << "answered";
    } catch (const TovikError& error) {
        EXPECT_EQ(error, TovikError::appNotFound("Nowhere"));
    }
}

// The refusal rests on the request's kind and not on the pinned identity, which is present and
// matches the application here. Both forms get the same envelope, including a hint for the caller
// to use activation instead.
TEST_F(TovikBridgeServerApplicationRequests, ALegacyUnhideIsRefusedBeforeDispatchInBothResultForms) {
    for (const bool attested : {false, true}) {
        SCOPED_TRACE(attested ? "attested" : "legacy");
        const auto envelope = fakes::thrownEnvelope(
            [&] {
                TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(attested, [&] {
                    server->handleApplicationRequest(Request::unhideApplication(identifier("Notes")));
                });
            },
            TovikBridgeOperation::unhideApplication);
        EXPECT_EQ(envelope.message(),
                  "The legacy identifier-only Bridge unhide request carries no foreground consent "
                  "and was refused before dispatch.");
        EXPECT_EQ(envelope.context(), "application_lifecycle_refusal:unhide");
        EXPECT_EQ(envelope.actionFailureHint(),
                  "This host unhides nothing by an identifier alone; activate the application instead, which "
                  "shows it and brings it to the front.");
        // Tells the client that nothing was sent, so a refusal is not confused with a request
        // whose effect is unknown.
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
    }
    // Checked after both passes and against the full log, so not even a lookup may come before the
    // refusal.
    EXPECT_TRUE(applications->calls.empty());
}

// Gives a window request to the application handler. The request is well formed, so the error
// comes from the mismatch of operation and handler, and the message names the operation that was
// received.
TEST_F(TovikBridgeServerApplicationRequests, ARequestOfAnotherOperationIsAnInvalidRequest) {
    try {
        server->handleApplicationRequest(Request::listWindows(
            TovikBridgeWindowTargetRequest(WindowTarget::application("Notes"), std::nullopt)));
        FAIL() << "answered";
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::invalidRequest);
        EXPECT_EQ(envelope.message(), "Unexpected request for operation listWindows");
    }
    // The fake would have logged "listWindows" before throwing, so an empty log shows that the
    // request was turned away without trying the service.
    EXPECT_TRUE(applications->calls.empty());
}

// ---- Mutations

using MutationOutcome = DesktopActionOutcome;
using MutationMode = DesktopActionOutcome::Delivery::Mode;
using MutationDisposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;

// Shared by the scripted outcomes and by the expectations, so a test can check that a failure
// built by the handler kept the delivery the service reported.
const MutationOutcome::Delivery kMutationsForeground{MutationOutcome::Delivery::Mechanism::nativeFramework,
                                                     MutationMode::foreground};

// The plain success of these tests: a local change, confirmed, with one dispatch unit. Comparing
// the whole value means a handler that altered the route, delivery or count would be noticed.
MutationOutcome mutationsConfirmed() {
    return MutationOutcome::confirmedChange(MutationOutcome::Route::local, kMutationsForeground,
                                            MutationOutcome::DispatchUnitCount::one());
}
// Local route, refused state and unavailable target together are what the quit handling reads as
// an application declining. The predicate test further down changes these one at a time.
MutationOutcome mutationsDeclined() {
    return MutationOutcome::refused(MutationOutcome::Route::local,
                                    MutationOutcome::RefusalReason::targetUnavailable);
}

// Serves every launch it is asked for (the plain protocol serves only the plainest), still
// without reporting an outcome.
class OptionsApplications final : public RecordingApplications {
public:
    using RecordingApplications::activateApplication;
    using RecordingApplications::launchApplication;
    using RecordingApplications::quitApplication;
    // Keeps whole requests, so a test can check that the options arrived unaltered and not just
    // that a launch took place.
    std::vector<ApplicationLaunchRequest> launches;
    bool supportsSafeBackgroundApplicationLaunchNoOp() const override { return true; }
    // Answers pid 31 where the identifier-only launch answers 99, so the returned or observed pid
    // tells which overload the handler chose.
    ServiceApplicationInfo launchApplication(const ApplicationLaunchRequest& request) override {
        launches.push_back(request);
        return info(31, "Launched");
    }
    // Unpacks the request and forwards to the identifier overload, so the base's "mutation" entry
    // is still logged. The quit overload below does the same with its force flag.
    void activateApplication(const ApplicationActivationRequest& request) override {
        activateApplication(request.identifier);
    }
    bool quitApplication(const ApplicationQuitRequest& request) override {
        return quitApplication(request.identifier, request.force);
    }
};

// Reports through both result interfaces whatever the test scripts: one outcome and target for
// every mutation, and the application a launch or relaunch returns.
class ReportingApplications final : public RecordingApplications,
                                    public ApplicationServiceActionResultProviding,
                                    public ApplicationServiceTargetedActionResultProviding {
public:
    using ApplicationServiceTargetedActionResultProviding::hideApplicationTargetedActionResult;

    // Empty by default, which stands for a service that acted but did not say how it went. The
    // handler must treat that silence differently from a reported success or refusal.
    std::optional<DesktopActionOutcome> outcome;
    // The same generation that the fixture's identifier helper pins. A test makes the service
    // report a wrong target by changing the start identity, or none by resetting it.
    std::optional<DesktopTargetIdentity> target = DesktopTargetIdentity(ApplicationProcessIdentity{11, 1011});
    // Pid 21 with start identity 1021, apart from pid 11 used for the other targets, so a launch
    // receipt cannot be confused with the requested application.
    ServiceApplicationInfo launched = info(21, "Calculator");
    // The quit's own flag, scripted apart from the outcome, because the handler carries both: the
    // flag in the response and the outcome in the mutation record.
    bool terminated = true;
    bool safeNoOp = true;
    // Kept apart from the inherited call log, where lookups such as findApplication are written.
    // Expecting this list to be empty therefore still allows a handler to look an application up
    // before refusing.
    std::vector<std::string> mutations;

    bool supportsSafeBackgroundApplicationLaunchNoOp() const override { return safeNoOp; }

    // Logs the requested identifier, or "-" if the request names the application in another way,
    // such as by bundle identifier.
    DesktopActionResult<ServiceApplicationInfo>
    launchApplicationActionResult(const ApplicationLaunchRequest& request) override {
        mutations.push_back("launch " + request.applicationIdentifier.value_or("-"));
        return {launched, outcome};
    }
    DesktopActionResult<ServiceApplicationInfo>
    relaunchApplicationActionResult(const ApplicationRelaunchRequest&) override {
        mutations.push_back("relaunch");
        return {launched, outcome};
    }
    // The untargeted activation. Its log text differs from that of the targeted one below, so a
    // test can see which interface a result form went through.
    DesktopActionResult<> activateApplicationActionResult(const ApplicationActivationRequest&) override {
        mutations.push_back("activate");
        return DesktopActionResult<>(outcome);
    }
    DesktopActionResult<bool> quitApplicationActionResult(const ApplicationQuitRequest& request) override {
        mutations.push_back("quit " + request.identifier);
        return {terminated, outcome};
    }
    DesktopActionResult<> hideApplicationActionResult(const std::string& identifier) override {
        mutations.push_back("hide " + identifier);
        return DesktopActionResult<>(outcome);
    }
    DesktopActionResult<> unhideApplicationActionResult(const std::string&) override {
        mutations.push_back("unhide");
        return DesktopActionResult<>(outcome);
    }
    // Returns the scripted target along with the outcome. The attested form needs this to prove
    // which process was acted on, while the untargeted variant has no place for it.
    UIAutomationActionResult<>
    activateApplicationTargetedActionResult(const ApplicationActivationRequest& request) override {
        mutations.push_back("activate targeted " + request.identifier);
        return {std::monostate{}, outcome, target};
    }
    UIAutomationActionResult<> hideApplicationTargetedActionResult(const std::string&) override {
        mutations.push_back("hide targeted");
        return {std::monostate{}, outcome, target};
    }
    // The hide that carries an expected generation. The log text separates it from the hide by
    // bare identifier above.
    UIAutomationActionResult<>
    hideApplicationTargetedActionResult(const ApplicationHideRequest& request) override {
        mutations.push_back("hide pinned " + request.identifier());
        return {std::monostate{}, outcome, target};
    }
    DesktopActionResult<> hideOtherApplicationsActionResult(const std::string&) override {
        mutations.push_back("hide others");
        return DesktopActionResult<>(outcome);
    }
    DesktopActionResult<> showAllApplicationsActionResult() override {
        mutations.push_back("show all");
        return DesktopActionResult<>(outcome);
    }
};

// The handlers over a plain and a reporting service, with an activity observer that logs the
// pids it is told, on the simulated desktop's process seam (whose own pid is this process's).
class TovikBridgeServerApplicationMutations : public ::testing::Test {
protected:
    // The observer captures the fixture and both servers append to the same vector, so pids from
    // the plain and the reporting server appear in the order in which the requests were sent.
    std::shared_ptr<TovikBridgeServer> observedServer(std::shared_ptr<RecordingApplications> service) {
        auto parameters =
            fakes::serverParameters(std::make_shared<fakes::ReadServices>(std::move(service)), temp);
        parameters.automationActivityObserver = [this](std::int32_t pid) { observed.push_back(pid); };
        return fakes::makeServer(std::move(parameters));
    }
    // Binds the result form around a single request, so two calls in a row can use different forms
    // without one leaking into the next.
    static TovikBridgeHandledResponse handled(TovikBridgeServer& server, const Request& request,
                                              bool attested) {
        return TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(
            attested, [&] { return server.handleApplicationRequest(request); });
    }
    // The failure the request is answered with.
    static DesktopActionFailure failure(TovikBridgeServer& server, const Request& request, bool attested) {
        // Catches the action failure alone. An envelope thrown instead escapes and fails the test,
        // which keeps the two ways of refusing apart; tests that expect an envelope use the
        // thrownEnvelope helper.
        try {
            handled(server, request, attested);
        } catch (const DesktopActionFailure& thrown) {
            return thrown;
        }
        ADD_FAILURE() << "answered";
        // A value-returning function cannot use FAIL, so the missing failure is recorded above and
        // a recognisable placeholder is returned to let the caller's checks finish.
        return DesktopActionFailure::preDispatchRefusal(MutationOutcome::Route::local,
                                                        MutationOutcome::RefusalReason::invalidRequest,
                                                        "answered", std::nullopt, std::nullopt, std::nullopt);
    }
    static TovikBridgeAppIdentifierRequest identifier(std::string value) {
        return TovikBridgeAppIdentifierRequest(std::move(value), ApplicationProcessIdentity{11, 1011});
    }
    // Also requires the two evidence fields of reads to be empty, so an answer cannot pass as a
    // mutation while still carrying read evidence.
    static void expectMutation(const TovikBridgeHandledResponse& answer, const MutationOutcome& outcome,
                               const MutationDisposition& target) {
        ASSERT_TRUE(answer.mutation.has_value());
        EXPECT_EQ(answer.mutation->outcome, outcome);
        EXPECT_EQ(answer.mutation->target, target);
        EXPECT_FALSE(answer.selectedLeafEvidence.has_value());
        EXPECT_FALSE(answer.readTargetIdentity.has_value());
    }

    // The desktop has to exist before the backends that are taken from it, and both stand above
    // the servers so that these are built with the simulated process seam already in place.
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    // Declared before the servers whose observers write to it, so it is constructed before them
    // and destroyed after them.
    std::vector<std::int32_t> observed;
    std::shared_ptr<OptionsApplications> plain = std::make_shared<OptionsApplications>();
    std::shared_ptr<ReportingApplications> reporting = std::make_shared<ReportingApplications>();
    std::shared_ptr<TovikBridgeServer> plainServer = observedServer(plain);
    std::shared_ptr<TovikBridgeServer> reportingServer = observedServer(reporting);
};

// A service without result interfaces gets a fallback outcome made by the server. One that does
// offer them is held to its word: returning without an outcome is a failure even though the launch
// was performed.
TEST_F(TovikBridgeServerApplicationMutations,
       APlainLaunchGetsTheFallbackAndAReportingServiceMustReportInBothForms) {
    const Request launch = Request::launchApplication(identifier("Calculator"));
    for (const bool attested : {false, true}) {
        SCOPED_TRACE(attested ? "attested" : "legacy");
        observed.clear();
        const auto answer = handled(*plainServer, launch, attested);
        ASSERT_TRUE(answer.response.is<Response::Application>());
        // Pid 99 shows that a request with only an identifier goes to the identifier overload, as
        // the overload taking options would have answered 31.
        EXPECT_EQ(answer.response.as<Response::Application>()->value, info(99, "Mutated"));
        expectMutation(answer, TovikBridgeServer::applicationFallbackOutcome(MutationMode::foreground),
                       MutationDisposition::responseResolved());

        // The observer hears of the launched process before the silence fails the request.
        const auto silent = failure(*reportingServer, launch, attested);
        // The failure comes after the launch, so it carries a receipt of the launched process,
        // {21, 1021}. The route is the bridge because the server, not the service, made this
        // outcome.
        EXPECT_EQ(silent.message(),
                  "Launch application result provider returned without a canonical outcome.");
        EXPECT_EQ(silent.outcome().route(), MutationOutcome::Route::bridge);
        EXPECT_EQ(silent.targetReceipt(), (DesktopActionTargetReceipt{21, 1021, std::nullopt}));
        EXPECT_EQ(observed, (std::vector<std::int32_t>{99, 21}));
    }
    // One launch for each form: the silence is detected after the service has acted, and the
    // handler does not try again.
    EXPECT_EQ(reporting->mutations, (std::vector<std::string>{"launch Calculator", "launch Calculator"}));

    // Only the attested form judges what was reported.
    reporting->outcome = mutationsDeclined();
    // The legacy form answers normally and records the refusal as the outcome, leaving the client
    // to read it. The next check sends the same request in the attested form, where the same
    // refusal becomes a failure.
    expectMutation(handled(*reportingServer, launch, false), mutationsDeclined(),
                   MutationDisposition::responseResolved());
    EXPECT_EQ(failure(*reportingServer, launch, true).outcome(), mutationsDeclined());
}

// The fallback cannot know how the launch was delivered, so its mode follows the request:
// activates true gives foreground and false gives background. The target comes from the response
// in both cases.
TEST_F(TovikBridgeServerApplicationMutations, LaunchWithOptionsFallsBackInTheModeItsActivationAsksFor) {
    ApplicationLaunchRequest open;
    open.applicationIdentifier = "Notes";
    // With a URL to open, a launch in the background is still recorded as a mutation. The request
    // in the next test opens nothing and is answered as a plain read.
    open.openURLs = {*platform::Url::make("file:///Users/demo/notes.txt")};
    for (const auto& [activates, mode] :
         {std::pair{true, MutationMode::foreground}, std::pair{false, MutationMode::background}}) {
        open.activates = activates;
        const auto answer = handled(*plainServer, Request::launchApplicationWithOptions(open), true);
        expectMutation(answer, TovikBridgeServer::applicationFallbackOutcome(mode),
                       MutationDisposition::responseResolved());
        EXPECT_EQ(plain->launches.back(), open);
    }
    // Both launches reach the observer, the background one included, with pid 31 from the overload
    // that takes options.
    EXPECT_EQ(observed, (std::vector<std::int32_t>{31, 31}));
}

// A background launch with nothing to open serves as a check that must send nothing. The attested
// form accepts it only with a confirmed no-change outcome, and the other cases show what each
// different report is answered with.
TEST_F(TovikBridgeServerApplicationMutations, TheSafeBackgroundCheckAcceptsOnlyAProvenNoDispatch) {
    ApplicationLaunchRequest check;
    check.applicationBundleIdentifier = "com.example.Notes";
    check.waitUntilReady = true;
    const Request request = Request::launchApplicationWithOptions(check);

    // A service that cannot promise it is never asked.
    reporting->safeNoOp = false;
    // The capability is asked for first, and a missing one gives an envelope instead of an action
    // failure because no action was begun.
    const auto envelope = fakes::thrownEnvelope([&] { handled(*reportingServer, request, true); },
                                                TovikBridgeOperation::launchApplicationWithOptions);
    EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::operationNotSupported);
    EXPECT_EQ(envelope.message(),
              "Application service cannot guarantee a no-dispatch background launch check");
    EXPECT_FALSE(envelope.operationMayHaveCompleted());
    EXPECT_TRUE(reporting->mutations.empty());
    reporting->safeNoOp = true;

    // Expected in each failing case: although the check is rejected, the failure still names the
    // application that the service returned, pid 21 with start identity 1021.
    const DesktopActionTargetReceipt launched{21, 1021, std::nullopt};
    // Delivery was accepted but the effect was not confirmed. It must be rejected because
    // something was sent, which already breaks the promise of a check.
    const auto unverified =
        MutationOutcome::dispatchedUnverified(MutationOutcome::Route::local, kMutationsForeground,
                                              MutationOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                              MutationOutcome::DispatchUnitCount::one());
    struct Case {
        const char* name;
        std::optional<MutationOutcome> outcome;
        const char* message; // none: accepted
    };
    // The cases cover an accepted no-change, a dispatch without confirmation, a confirmed change,
    // a missing outcome and a refusal. The first two dispatching ones get different messages, so a
    // client can tell an unproven effect from a proven contradiction.
    const Case cases[] = {
        {"no change", MutationOutcome::confirmedNoChange(MutationOutcome::Route::local), nullptr},
        {"dispatched", unverified,
         "Safe background application check returned a non-success or dispatching outcome."},
        {"changed", mutationsConfirmed(),
         "Safe background application check contradicted its no-dispatch contract."},
        {"silent", std::nullopt,
         "Safe background application check result provider returned without a canonical outcome."},
        // The success check's own failure, carrying the refusal.
        {"refused", mutationsDeclined(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reporting->outcome = c.outcome;
        if (c.message == nullptr) {
            const auto answer = handled(*reportingServer, request, true);
            ASSERT_TRUE(answer.response.is<Response::Application>());
            // The service did report an outcome, yet no mutation is recorded, since an accepted
            // check changed nothing and is answered like a read.
            fakes::expectPlainRead(answer);
        } else {
            const auto thrown = failure(*reportingServer, request, true);
            if (*c.message != '\0') {
                EXPECT_EQ(thrown.message(), c.message);
            } else {
                EXPECT_EQ(thrown.outcome(), *c.outcome);
            }
            EXPECT_EQ(thrown.targetReceipt(), launched);
        }
        // Neither the legacy form nor a service that cannot report checks anything.
        fakes::expectPlainRead(handled(*reportingServer, request, false));
    }
    // The plain fake supports the check but has no way to report an outcome, so even the attested
    // form answers it as a plain read.
    fakes::expectPlainRead(handled(*plainServer, request, true));
}

// Two refusals are checked, first for a request without an identity and then for one that names
// the host. The reporting service's log stays empty through both.
TEST_F(TovikBridgeServerApplicationMutations,
       QuitNeedsAGenerationOtherThanTheHostsOwnBeforeTheServiceIsAsked) {
    const auto unpinned = fakes::thrownEnvelope(
        [&] {
            handled(*reportingServer,
                    Request::quitApplication(TovikBridgeQuitAppRequest("Notes", false, std::nullopt)), true);
        },
        TovikBridgeOperation::quitApplication);
    EXPECT_EQ(unpinned.message(),
              "Bridge application quit requires a process-generation identity (protocol 1.16 or "
              "newer); update the client");
    // The simulated desktop reports this test process as its own, so the real pid is what the
    // handler must recognise as the host.
    const auto self = static_cast<std::int32_t>(::getpid());
    const auto own = fakes::thrownEnvelope(
        [&] {
            // The pid is what matters: the start identity 5 was not read from the process, and the
            // force flag does not get round the refusal.
            handled(*reportingServer,
                    Request::quitApplication(
                        TovikBridgeQuitAppRequest("Host", true, ApplicationProcessIdentity{self, 5})),
                    true);
        },
        TovikBridgeOperation::quitApplication);
    EXPECT_EQ(own.message(), "A runtime host cannot quit itself");
    EXPECT_FALSE(own.operationMayHaveCompleted());
    // Refused before anything is sent, safe to ask again of another application.
    ASSERT_TRUE(own.actionOutcome().has_value());
    // Checks that the envelope also holds a structured outcome, so a client can see a bridge
    // refusal without having to parse the message.
    EXPECT_EQ(own.actionOutcome()->outcome(),
              DesktopActionOutcome::refused(DesktopActionOutcome::Route::bridge,
                                            DesktopActionOutcome::RefusalReason::invalidRequest));
    EXPECT_TRUE(reporting->mutations.empty());
}

// Quit has no fallback, so a missing outcome fails even for the plain service. With an outcome,
// the response carries the service's flag and the record is pinned to the generation given in the
// request.
TEST_F(TovikBridgeServerApplicationMutations,
       QuitAnswersTheTerminatedFlagPinnedOrTheDeclineAsFalseInTheLegacyForm) {
    const Request quit = Request::quitApplication(
        TovikBridgeQuitAppRequest("Viewer", false, ApplicationProcessIdentity{12, 1012}));
    const DesktopActionTargetReceipt expected{12, 1012, std::nullopt};

    // No outcome fails whatever the service is.
    for (auto* server : {plainServer.get(), reportingServer.get()}) {
        const auto silent = failure(*server, quit, false);
        EXPECT_EQ(silent.message(), "Quit application returned without a canonical outcome.");
        EXPECT_EQ(silent.outcome().route(), MutationOutcome::Route::bridge);
        EXPECT_EQ(silent.targetReceipt(), expected);
    }

    reporting->outcome = mutationsConfirmed();
    const auto quitted = handled(*reportingServer, quit, true);
    ASSERT_TRUE(quitted.response.is<Response::Bool>());
    EXPECT_TRUE(quitted.response.as<Response::Bool>()->value);
    expectMutation(quitted, mutationsConfirmed(), MutationDisposition::requestPinned());

    // An application that declined before anything was sent.
    reporting->outcome = mutationsDeclined();
    reporting->terminated = false;
    // The legacy form turns this one kind of refusal into an ordinary false, with the refusal kept
    // in the mutation record. The attested request that follows gets the same refusal as a failure
    // with the receipt {12, 1012}.
    const auto declined = handled(*reportingServer, quit, false);
    ASSERT_TRUE(declined.response.is<Response::Bool>());
    EXPECT_FALSE(declined.response.as<Response::Bool>()->value);
    expectMutation(declined, mutationsDeclined(), MutationDisposition::requestPinned());
    const auto attested = failure(*reportingServer, quit, true);
    EXPECT_EQ(attested.outcome(), mutationsDeclined());
    EXPECT_EQ(attested.targetReceipt(), expected);
    // Quit reports no activity.
    EXPECT_TRUE(observed.empty());
}

// Starts from the outcome that counts as a decline and then varies the route, the reason and the
// state in turn. Each change alone is enough for the predicate to say no, so a refusal from
// elsewhere is not answered as a plain false.
TEST_F(TovikBridgeServerApplicationMutations,
       NativeQuitRejectionIsALocalUndispatchedTargetUnavailableRefusal) {
    const auto rejection = [](const MutationOutcome& outcome) {
        // Wraps the outcome in a failure because the predicate judges failures. The result of make
        // is dereferenced directly, so the outcomes passed here must be ones it accepts.
        return TovikBridgeServer::isNativeQuitRequestRejection(
            *DesktopActionFailure::make(outcome, "declined"));
    };
    EXPECT_TRUE(rejection(mutationsDeclined()));
    EXPECT_FALSE(rejection(MutationOutcome::refused(MutationOutcome::Route::bridge,
                                                    MutationOutcome::RefusalReason::targetUnavailable)));
    EXPECT_FALSE(rejection(MutationOutcome::refused(MutationOutcome::Route::local,
                                                    MutationOutcome::RefusalReason::permissionDenied)));
    EXPECT_FALSE(rejection(MutationOutcome::indeterminate(
        MutationOutcome::Route::local, std::nullopt,
        MutationOutcome::IndeterminateEvidence::completionUnknown, std::nullopt)));
}

// Walks through the conditions of an attested hide in order: an identity must be given, the
// identifier must spell the same pid, the service must report that same generation, and the
// service must be able to pin at all.
TEST_F(TovikBridgeServerApplicationMutations, AnAttestedHideIsPinnedToTheExpectedGenerationOnly) {
    const auto pinned = [](std::string id, std::optional<ApplicationProcessIdentity> identity) {
        return Request::hideApplication(TovikBridgeAppIdentifierRequest(std::move(id), identity));
    };
    // An action failure with a local route, unlike the mismatch that follows, which is an
    // envelope. The identifier is in the right form here, so only the missing identity can be the
    // cause.
    const auto unpinned = failure(*reportingServer, pinned("PID:11", std::nullopt), true);
    EXPECT_EQ(unpinned.message(), "Attested application hide requires a process-generation identity.");
    EXPECT_EQ(unpinned.outcome().refusalReason(), MutationOutcome::RefusalReason::invalidRequest);
    EXPECT_EQ(unpinned.outcome().route(), MutationOutcome::Route::local);
    const auto mismatched = fakes::thrownEnvelope(
        [&] {
            // "Notes" may well name pid 11, but an exact hide accepts only the form that repeats
            // the pid, "PID:11" for the identity {11, 1011}. Otherwise the name and the identity
            // could point to different processes.
            handled(*reportingServer, pinned("Notes", ApplicationProcessIdentity{11, 1011}), true);
        },
        TovikBridgeOperation::hideApplication);
    EXPECT_EQ(mismatched.message(),
              "Exact application hide identifier must match its process-generation identity");
    EXPECT_TRUE(reporting->mutations.empty());

    reporting->outcome = mutationsConfirmed();
    const auto hidden =
        handled(*reportingServer, pinned("PID:11", ApplicationProcessIdentity{11, 1011}), true);
    expectMutation(hidden, mutationsConfirmed(), MutationDisposition::requestPinned());
    // The two refused requests above added nothing, so the observer heard only of the hide that
    // was carried out.
    EXPECT_EQ(observed, std::vector<std::int32_t>{11});

    // Same pid, other start identity: 9999 instead of 1011. It stands for a process that reused
    // the pid, which a comparison of pids alone would accept.
    reporting->target = DesktopTargetIdentity(ApplicationProcessIdentity{11, 9999});
    const auto other =
        failure(*reportingServer, pinned("PID:11", ApplicationProcessIdentity{11, 1011}), true);
    EXPECT_EQ(other.message(), "Application hide returned a different process-generation target.");
    EXPECT_EQ(other.outcome().route(), MutationOutcome::Route::local);
    // The service had already acted when the mismatch was found, so the failure keeps the reported
    // delivery instead of claiming that nothing was sent.
    EXPECT_EQ(other.outcome().delivery(), kMutationsForeground);
    // A plain service cannot pin hide: refused before anything is sent.
    EXPECT_EQ(failure(*plainServer, pinned("PID:11", ApplicationProcessIdentity{11, 1011}), true)
                  .outcome()
                  .refusalReason(),
              MutationOutcome::RefusalReason::runtimeIncompatible);
    // Counts only mutation entries, because the log may also hold lookups, which do no harm before
    // a refusal.
    EXPECT_EQ(std::count(plain->calls.begin(), plain->calls.end(), "mutation"), 0);
}

// The legacy hide works by name and pins nothing, so its target is recorded as external. Without a
// reported outcome there is no record at all, since hide has no fallback outcome here.
TEST_F(TovikBridgeServerApplicationMutations,
       ALegacyHideRecordsOnlyAReportedOutcomeAndAnUnfoundAppIsNotObserved) {
    const Request hide = Request::hideApplication(identifier("Notes"));
    fakes::expectPlainRead(handled(*plainServer, hide, false));
    reporting->outcome = mutationsConfirmed();
    expectMutation(handled(*reportingServer, hide, false), mutationsConfirmed(),
                   MutationDisposition::external());
    // The pid comes from looking the name up, which gives 11 for both services. It is told to the
    // observer whether or not an outcome was reported.
    EXPECT_EQ(observed, (std::vector<std::int32_t>{11, 11}));

    observed.clear();
    // Makes the lookup fail while the hide itself still succeeds. The failed lookup costs only the
    // activity report: the request is answered as before and the observer hears nothing.
    reporting->finder = [](const std::string& name) -> ServiceApplicationInfo {
        throw TovikError::appNotFound(name);
    };
    expectMutation(handled(*reportingServer, hide, false), mutationsConfirmed(),
                   MutationDisposition::external());
    EXPECT_TRUE(observed.empty());
}

// Compares four ways an activation can end: by fallback, by a legacy report, without a target, and
// refused. The attested form uses the targeted interface of a reporting service, the legacy form
// the untargeted one.
TEST_F(TovikBridgeServerApplicationMutations,
       AttestedActivationResolvesItsTargetAndLegacyActivationReportsWhatItGot) {
    const Request activate = Request::activateApplication(identifier("Notes"));
    // A plain service: the fallback outcome and the generation discovery pinned.
    const auto fallback = handled(*plainServer, activate, true);
    // The plain fake returns no target, so the recorded identity {11, 1011} is the one its finder
    // gives for "Notes".
    expectMutation(
        fallback, TovikBridgeServer::applicationFallbackOutcome(MutationMode::foreground),
        MutationDisposition::handlerResolved(DesktopTargetIdentity(ApplicationProcessIdentity{11, 1011})));
    // The same plain service in the legacy form gets no fallback outcome, so the activation
    // happens but is not recorded. A plain launch, by contrast, is recorded in both forms.
    fakes::expectPlainRead(handled(*plainServer, activate, false));

    reporting->outcome = mutationsConfirmed();
    expectMutation(handled(*reportingServer, activate, false), mutationsConfirmed(),
                   MutationDisposition::external());
    // A confirmed change is not enough in the attested form: without a target the server cannot
    // say which process changed. The target stays empty for the refused case below.
    reporting->target.reset();
    const auto untargeted = failure(*reportingServer, activate, true);
    EXPECT_EQ(untargeted.message(),
              "The activate application service completed without an exact target identity.");
    // The success check comes before the target requirement.
    reporting->outcome = mutationsDeclined();
    // Both the outcome and the target would fail this request. Getting the service's refusal back
    // shows which is judged first, so the client sees the real reason.
    const auto refused = failure(*reportingServer, activate, true);
    EXPECT_EQ(refused.outcome(), mutationsDeclined());
    EXPECT_NE(refused.message().find("Activate application"), std::string::npos) << refused.message();
    EXPECT_EQ(reporting->mutations,
              (std::vector<std::string>{"activate", "activate targeted Notes", "activate targeted Notes"}));
    // Every activation told the observer, failed ones included.
    EXPECT_EQ(observed.size(), 5u);
}

// The service's answer is varied one property at a time, from the same generation to an incomplete
// one, a new one, and a new one reported as no change. Only a new, complete generation with a
// confirmed change is accepted.
TEST_F(TovikBridgeServerApplicationMutations,
       AnAttestedRelaunchNeedsTheOldGenerationAndMustReturnANewOneThatChanged) {
    ApplicationRelaunchRequest relaunch;
    relaunch.targetIdentifier = "Calculator";
    const auto unpinned = failure(*reportingServer, Request::relaunchApplicationWithOptions(relaunch), true);
    EXPECT_EQ(unpinned.message(), "Application relaunch requires the selected process-generation receipt.");
    EXPECT_EQ(unpinned.outcome().route(), MutationOutcome::Route::bridge);
    EXPECT_EQ(unpinned.outcome().refusalReason(), MutationOutcome::RefusalReason::invalidRequest);
    EXPECT_TRUE(reporting->mutations.empty());

    relaunch.expectedTargetIdentity = ApplicationProcessIdentity{21, 1021};
    const Request request = Request::relaunchApplicationWithOptions(relaunch);
    reporting->outcome = mutationsConfirmed();
    // The fake still returns {21, 1021}, which is exactly the generation the request names as the
    // old one, so nothing was relaunched as far as the handler can tell.
    EXPECT_EQ(failure(*reportingServer, request, true).message(),
              "Application relaunch did not return a distinct exact process generation.");
    // Without a start identity the process cannot be told from the old one with the same pid, so
    // the answer is treated the same as an unchanged generation.
    reporting->launched.processStartIdentity.reset();
    EXPECT_EQ(failure(*reportingServer, request, true).message(),
              "Application relaunch did not return a distinct exact process generation.");
    // Only the start identity differs: a distinct generation.
    reporting->launched.processStartIdentity = 2021;
    expectMutation(handled(*reportingServer, request, true), mutationsConfirmed(),
                   MutationDisposition::responseResolved());
    // The generation is new, but the outcome says that nothing changed. The two statements cannot
    // both be true, so the request fails instead of trusting either.
    reporting->outcome = MutationOutcome::confirmedNoChange(MutationOutcome::Route::local);
    EXPECT_EQ(failure(*reportingServer, request, true).message(),
              "Application relaunch returned a new process generation with a no-change outcome.");
    // The legacy form checks nothing of the generation.
    reporting->outcome.reset();
    fakes::expectPlainRead(handled(*reportingServer, request, false));
    // Five service calls, five reports: three that failed, the accepted one and the legacy one.
    // The request without an identity was refused before the service and is missing here.
    EXPECT_EQ(observed, (std::vector<std::int32_t>{21, 21, 21, 21, 21}));
}

// These two operations act on many applications, so there is no single target: the attested record
// says global, the failure has no receipt and the observer is told no pid.
TEST_F(TovikBridgeServerApplicationMutations,
       HideOthersAndShowAllAreGlobalWhenAttestedAndUnrecordedOtherwise) {
    for (const Request& request : std::vector<Request>{Request::hideOtherApplications(identifier("Notes")),
                                                       Request::showAllApplications()}) {
        SCOPED_TRACE(platform::rawValue(request.operation()));
        // Relies on the outcome being empty at the start of each pass: it is so by default for the
        // first request and through the reset below for the second.
        fakes::expectPlainRead(handled(*reportingServer, request, false));
        reporting->outcome = mutationsConfirmed();
        expectMutation(handled(*reportingServer, request, true), mutationsConfirmed(),
                       MutationDisposition::global());
        reporting->outcome.reset();
        // Unlike the legacy form, which accepted the same silence a moment ago as a plain read,
        // the attested form requires an outcome.
        const auto silent = failure(*reportingServer, request, true);
        EXPECT_FALSE(silent.targetReceipt().has_value());
        EXPECT_EQ(silent.outcome().route(), MutationOutcome::Route::bridge);
    }
    EXPECT_TRUE(observed.empty());
}

// The embedded services on the demo desktop (Notes in front, Viewer behind, Calculator only
// catalogued) behind a server: relaunch and visibility reach the real application service, and
// what it did is what the desktop shows.
class TovikBridgeServerEmbeddedApplicationMutations : public TovikBridgeServerApplicationMutations {
protected:
    // Runs after the members are built, so the server exists before the desktop has any
    // applications. The pids come in the scene's order, Notes first and Viewer second.
    void SetUp() override {
        const auto pids = scene.apply(desktop);
        notes = pids.at(0);
        viewer = pids.at(1);
    }
    // Repeats the observer wiring of the base fixture with the real embedded services in place of
    // a fake. The directory and the vector it uses belong to the base and so exist before this
    // member is built.
    std::shared_ptr<TovikBridgeServer> embeddedServer() {
        auto parameters = fakes::embeddedServicesParameters(temp);
        parameters.automationActivityObserver = [this](std::int32_t pid) { observed.push_back(pid); };
        return fakes::makeServer(std::move(parameters));
    }
    // Adds an application that offers the accessibility hide commands. The scene's Viewer does
    // not, so the two together let a test reach both the accessibility path and the native one.
    std::int32_t launchMixer() {
        return desktop.launch(
            {.bundleIdentifier = "app.tovik.Mixer", .name = "Mixer", .offersHideActions = true});
    }
    // Reads the current generation from the process seam. The pid must belong to a running
    // process, since the optional is dereferenced without a check.
    static ApplicationProcessIdentity identityOf(std::int32_t pid) {
        return {pid, *SystemIdentityResolver::processStartIdentity(pid)};
    }
    // Builds the identifier from the identity itself, so the two agree as the attested hide
    // demands: pid 11 becomes "PID:11".
    static TovikBridgeAppIdentifierRequest pinned(const ApplicationProcessIdentity& identity) {
        return TovikBridgeAppIdentifierRequest("PID:" + std::to_string(identity.processIdentifier), identity);
    }
    // Leaves the generation out, for requests that are allowed to select an application by name or
    // bundle identifier alone.
    static TovikBridgeAppIdentifierRequest named(std::string identifier) {
        return TovikBridgeAppIdentifierRequest(std::move(identifier), std::nullopt);
    }
    // Asks the backend again on each call instead of keeping the object, so the checks see the
    // desktop as it is after the request.
    static std::shared_ptr<platform::workspace::RunningApplication> running(std::int32_t pid) {
        return platform::workspace::backend()->runningApplication(pid);
    }
    // A pid may be unknown or may belong to an object already marked as terminated, and both count
    // as not alive. The hidden check below makes no such test and needs a pid that is known to
    // run.
    static bool alive(std::int32_t pid) {
        const auto application = running(pid);
        return application && !application->isTerminated();
    }
    static bool hidden(std::int32_t pid) { return running(pid)->isHidden(); }
    // Sets the state directly through the workspace backend, not through the server, so the
    // preparation of a test does not depend on the code being tested.
    static void hideAll(std::initializer_list<std::int32_t> pids) {
        for (const std::int32_t pid : pids)
            ASSERT_TRUE(running(pid)->hide());
    }
    static void showAll(std::initializer_list<std::int32_t> pids) {
        for (const std::int32_t pid : pids)
            ASSERT_TRUE(running(pid)->unhide());
    }
    // Compares state, route, delivery and target but not the rest of the outcome. It suits the
    // unverified outcomes, for which the tests do not spell out the evidence or the unit count.
    static void expectOutcome(const TovikBridgeHandledResponse& answer, MutationOutcome::State state,
                              const MutationOutcome::Delivery& delivery, const MutationDisposition& target) {
        ASSERT_TRUE(answer.mutation.has_value());
        EXPECT_EQ(answer.mutation->outcome.state(), state);
        EXPECT_EQ(answer.mutation->outcome.route(), MutationOutcome::Route::local);
        EXPECT_EQ(answer.mutation->outcome.delivery(), delivery);
        EXPECT_EQ(answer.mutation->target, target);
    }

    platform::sim::Scene scene = platform::sim::Scene::load(platform::testing::demoSceneFile());
    std::int32_t notes = 0;
    std::int32_t viewer = 0;
    // Built by a member function that uses only base members, so it does not matter that the
    // scene's pids are still zero at this point.
    std::shared_ptr<TovikBridgeServer> embedded = embeddedServer();
};

// What a native request in the background looks like. Together with the accessibility variant
// below it lets a test tell from the outcome which way the service took.
const MutationOutcome::Delivery kEmbeddedNativeBackground{
    MutationOutcome::Delivery::Mechanism::nativeFramework, MutationMode::background};
const MutationOutcome::Delivery kEmbeddedAccessibilityBackground{
    MutationOutcome::Delivery::Mechanism::accessibilityAction, MutationMode::background};

// Relaunches Notes twice, once in each form, and checks the answer against the desktop. Then a
// request with an outdated generation must leave the running process alone.
TEST_F(TovikBridgeServerEmbeddedApplicationMutations,
       ARelaunchQuitsTheSelectedGenerationAndAnswersTheNewOneWithTheServicesOutcome) {
    for (const bool attested : {true, false}) {
        SCOPED_TRACE(attested ? "attested" : "legacy");
        observed.clear();
        // Has to be read before the request, because afterwards the pid may be free or may belong
        // to the new process.
        const ApplicationProcessIdentity before = identityOf(notes);
        ApplicationRelaunchRequest relaunch;
        relaunch.targetIdentifier = "PID:" + std::to_string(notes);
        // The legacy pass sends the expected generation too, so the two passes differ only in how
        // the answer is recorded.
        relaunch.expectedTargetIdentity = before;
        relaunch.launchRequest.applicationBundleIdentifier = "com.example.Notes";
        relaunch.launchRequest.activates = true;
        const auto answer = handled(*embedded, Request::relaunchApplicationWithOptions(relaunch), attested);
        ASSERT_TRUE(answer.response.is<Response::Application>());
        const auto& relaunched = answer.response.as<Response::Application>()->value;
        // The old generation is gone (the desktop may hand its pid to the new one) and one Notes
        // runs, the generation answered.
        ASSERT_TRUE(relaunched.processIdentity());
        EXPECT_NE(*relaunched.processIdentity(), before);
        // Covers both possibilities for the old pid: if it is free there is no start identity, and
        // if it was reused the start identity is a different one. A check for a missing process
        // would fail in the second case.
        EXPECT_NE(SystemIdentityResolver::processStartIdentity(before.processIdentifier),
                  before.processStartIdentity);
        EXPECT_TRUE(alive(relaunched.processIdentifier));
        EXPECT_EQ(relaunched.processStartIdentity,
                  SystemIdentityResolver::processStartIdentity(relaunched.processIdentifier));
        // Exactly one instance must run: none would mean the launch failed, and two would mean the
        // old one was never quit.
        EXPECT_EQ(platform::workspace::backend()->runningApplications("com.example.Notes").size(), 1u);
        // The quit's background unit and the launch's foreground one, as the service counted them.
        expectMutation(answer,
                       MutationOutcome::confirmedChange(MutationOutcome::Route::local, kMutationsForeground,
                                                        *MutationOutcome::DispatchUnitCount::make(2)),
                       attested ? MutationDisposition::responseResolved() : MutationDisposition::external());
        EXPECT_EQ(observed, std::vector<std::int32_t>{relaunched.processIdentifier});
        // The next pass and the stale request need the process that runs now, as the old pid may
        // no longer name anything.
        notes = relaunched.processIdentifier;
    }

    // A generation that is no longer the running one is refused before anything is quit.
    ApplicationRelaunchRequest stale;
    stale.targetIdentifier = "PID:" + std::to_string(notes);
    // The pid is right and the start identity is one too high, so the refusal can only come from
    // comparing generations and not from a missing process.
    stale.expectedTargetIdentity =
        ApplicationProcessIdentity{notes, identityOf(notes).processStartIdentity + 1};
    stale.launchRequest.applicationBundleIdentifier = "com.example.Notes";
    stale.launchRequest.activates = true;
    const auto refused = fakes::thrownEnvelope(
        [&] { handled(*embedded, Request::relaunchApplicationWithOptions(stale), true); },
        TovikBridgeOperation::relaunchApplicationWithOptions);
    EXPECT_EQ(refused.message(),
              "Command failed: The relaunch target changed process generation after initial selection");
    EXPECT_FALSE(refused.operationMayHaveCompleted());
    // Shows on the desktop what the envelope claims, namely that the running application was not
    // quit before the generation was compared.
    EXPECT_TRUE(alive(notes));
}

// Hides Viewer by bundle identifier and Mixer by generation, and confirms each on the desktop. The
// delivery in the outcome differs because only Mixer offers the accessibility action.
TEST_F(TovikBridgeServerEmbeddedApplicationMutations,
       AHideReachesTheApplicationInBothFormsWhileAnUnhideStaysRefused) {
    // By bundle identifier: Viewer offers no "AXHide", so the service asked natively.
    const auto legacy = handled(*embedded, Request::hideApplication(named("com.example.Viewer")), false);
    EXPECT_TRUE(hidden(viewer));
    expectMutation(legacy,
                   MutationOutcome::confirmedChange(MutationOutcome::Route::local, kEmbeddedNativeBackground,
                                                    MutationOutcome::DispatchUnitCount::one()),
                   MutationDisposition::external());

    // Pinned: a generation other than the running one is refused before anything is sent.
    const std::int32_t mixer = launchMixer();
    const ApplicationProcessIdentity identity = identityOf(mixer);
    // Off by one in the start identity only. The request itself is consistent, since the
    // identifier and the identity are built from the same pid, so it passes the form checks and is
    // refused by the comparison with the running process.
    const auto stale = failure(*embedded,
                               Request::hideApplication(pinned(
                                   ApplicationProcessIdentity{mixer, identity.processStartIdentity + 1})),
                               true);
    EXPECT_EQ(stale.outcome().state(), MutationOutcome::State::refused);
    EXPECT_EQ(stale.message(),
              "The application visibility target changed process generation before dispatch.");
    EXPECT_FALSE(hidden(mixer));

    const auto attested = handled(*embedded, Request::hideApplication(pinned(identity)), true);
    EXPECT_TRUE(hidden(mixer));
    expectMutation(attested,
                   MutationOutcome::confirmedChange(MutationOutcome::Route::local,
                                                    kEmbeddedAccessibilityBackground,
                                                    MutationOutcome::DispatchUnitCount::one()),
                   MutationDisposition::requestPinned());
    // The hide must touch only the application it was pinned to; Notes was in front the whole time
    // and stays visible.
    EXPECT_FALSE(hidden(notes));

    // Mixer is hidden at this point, so an unhide that slipped through would have a visible
    // effect. The last check finds it still hidden after both forms were refused.
    for (const bool form : {false, true}) {
        const auto envelope = fakes::thrownEnvelope(
            [&] { handled(*embedded, Request::unhideApplication(pinned(identity)), form); },
            TovikBridgeOperation::unhideApplication);
        EXPECT_EQ(envelope.context(), "application_lifecycle_refusal:unhide");
    }
    EXPECT_TRUE(hidden(mixer));
}

// Runs the operation by accessibility command in both forms and then by the native fallback. The
// named application must stay visible each time, while the others are hidden.
TEST_F(TovikBridgeServerEmbeddedApplicationMutations,
       HideOthersHidesEveryOtherApplicationOrAnswersTheFallbacksCount) {
    const std::int32_t mixer = launchMixer();
    // Mixer's element offers "AXHideOthers": one command, never read back.
    const auto attested = handled(*embedded, Request::hideOtherApplications(named("app.tovik.Mixer")), true);
    // A command that was accepted but not confirmed still counts as success in the attested form,
    // unlike in the safe launch check, where any dispatch is rejected.
    expectOutcome(attested, MutationOutcome::State::dispatchedUnverified, kEmbeddedAccessibilityBackground,
                  MutationDisposition::global());
    EXPECT_TRUE(hidden(notes));
    EXPECT_TRUE(hidden(viewer));
    EXPECT_FALSE(hidden(mixer));

    // Both must be visible again before the next request, or the checks after it would pass on
    // what the previous request left behind.
    showAll({notes, viewer});
    // The plain read means only that nothing was recorded. The desktop checks after it show that
    // the command was carried out all the same.
    fakes::expectPlainRead(
        handled(*embedded, Request::hideOtherApplications(named("app.tovik.Mixer")), false));
    EXPECT_TRUE(hidden(notes));
    EXPECT_TRUE(hidden(viewer));

    // Viewer's element offers no such command: each other application is asked natively, and
    // the answer is the service's indeterminate count.
    showAll({notes, viewer});
    // Named from Viewer's side, the others are Notes and Mixer, which gives the two requests in
    // the expected message. Mixer was never hidden, so both start out visible.
    const auto fallback =
        failure(*embedded, Request::hideOtherApplications(named("com.example.Viewer")), true);
    EXPECT_EQ(fallback.outcome().state(), MutationOutcome::State::indeterminate);
    // Accepting both requests does not prove their effect, so the attested form reports a failure
    // although the checks below find both applications hidden. A client must not read this failure
    // as nothing having happened.
    EXPECT_EQ(fallback.message(),
              "Hide-other-applications has mixed unknown effects after accepting 2 of 2 fallback requests.");
    EXPECT_TRUE(hidden(notes));
    EXPECT_TRUE(hidden(mixer));
    EXPECT_FALSE(hidden(viewer));
    EXPECT_TRUE(observed.empty());
}

// Hides applications directly and has the server show them again, first through the native
// fallback, then through the system-wide command in the attested form and last in the legacy form.
TEST_F(TovikBridgeServerEmbeddedApplicationMutations, ShowAllShowsEveryHiddenApplicationInBothForms) {
    // Without "AXShowAll" on the system-wide element each hidden application is asked natively.
    hideAll({notes, viewer});
    const auto fallback = failure(*embedded, Request::showAllApplications(), true);
    EXPECT_EQ(fallback.outcome().state(), MutationOutcome::State::indeterminate);
    // The count is of applications that were hidden, here Notes and Viewer. The answer is
    // indeterminate even though both are found visible afterwards.
    EXPECT_EQ(fallback.message(),
              "Show-all-applications has mixed unknown effects after accepting 2 of 2 fallback requests.");
    EXPECT_FALSE(hidden(notes));
    EXPECT_FALSE(hidden(viewer));

    // From here on the system-wide element offers the command, so the same request takes the
    // accessibility route and ends as unverified instead of indeterminate.
    desktop.setSystemWideShowAllOffered(true);
    hideAll({notes, viewer});
    const auto attested = handled(*embedded, Request::showAllApplications(), true);
    expectOutcome(attested, MutationOutcome::State::dispatchedUnverified, kEmbeddedAccessibilityBackground,
                  MutationDisposition::global());
    EXPECT_FALSE(hidden(notes));
    EXPECT_FALSE(hidden(viewer));

    hideAll({viewer});
    // The command is still offered, and the legacy form records no outcome for it, so the desktop
    // check is the only evidence that it worked.
    fakes::expectPlainRead(handled(*embedded, Request::showAllApplications(), false));
    EXPECT_FALSE(hidden(viewer));
}

// The embedded services on the simulated TextEditor scene behind a server: the reads answer
// what the desktop shows.
class TovikBridgeServerEmbeddedReads : public ::testing::Test {
protected:
    // The scene is applied after the server has been built. The reads below are answered from the
    // desktop at the time of the request, so they still find the application.
    void SetUp() override { pid = scene.apply(desktop).at(0); }

    // Declared before the backends and the server that depend on it. The server comes last because
    // it is built from the temporary directory with the simulated backends already installed.
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    // The inventory and the window listing never meet a real-clock deadline.
    automation::testing::HeldDetachedReads detachedReads;
    platform::sim::Scene scene = platform::sim::Scene::load(platform::testing::sceneFile("TextEditor.json"));
    std::int32_t pid = 0;
    platform::testing::TempDir temp;
    std::shared_ptr<TovikBridgeServer> server = fakes::embeddedServicesServer(temp);
};

// The scene runs a single application, so the listing must hold exactly one entry, with the pid
// the desktop assigned. The running check then finds the same application by bundle identifier
// without any generation.
TEST_F(TovikBridgeServerEmbeddedReads, ApplicationsAreTheRunningOnes) {
    const auto list = server->handleApplicationRequest(Request::listApplications());
    ASSERT_TRUE(list.response.is<Response::Applications>());
    const auto& listed = list.response.as<Response::Applications>()->value;
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].processIdentifier, pid);
    EXPECT_EQ(listed[0].bundleIdentifier, "com.example.TextEditor");

    const auto running = server->handleApplicationRequest(Request::isApplicationRunning(
        TovikBridgeAppIdentifierRequest("com.example.TextEditor", std::nullopt)));
    ASSERT_TRUE(running.response.is<Response::Bool>());
    EXPECT_TRUE(running.response.as<Response::Bool>()->value);
}

// Goes through the window handler, which is the one that accepts the request the application
// handler refused earlier as belonging to another operation.
TEST_F(TovikBridgeServerEmbeddedReads, WindowsAreListedAsTheDesktopShowsThem) {
    const auto list = server->handleWindowRequest(Request::listWindows(
        TovikBridgeWindowTargetRequest(WindowTarget::application("com.example.TextEditor"), std::nullopt)));
    ASSERT_TRUE(list.response.is<Response::Windows>());
    const auto& listed = list.response.as<Response::Windows>()->value;
    // Takes the expected id from the desktop by the window's name in the scene, and widens it to
    // the signed 64-bit type for the comparison with the listed ids.
    const auto document = static_cast<std::int64_t>(*desktop.windowID(pid, "document"));
    // Searches by id instead of taking a position, so the test depends neither on the order of the
    // listing nor on how many windows it holds.
    const auto found = std::find_if(listed.begin(), listed.end(),
                                    [&](const ServiceWindowInfo& info) { return info.windowID == document; });
    ASSERT_NE(found, listed.end());
    EXPECT_EQ(found->title, "Untitled");
    // Origin (100, 80) and size 640 by 480, so the listing has to carry the window's geometry over
    // unchanged along with its title.
    EXPECT_EQ(found->bounds, (platform::Rect{{100, 80}, {640, 480}}));
}

} // namespace
} // namespace tovik::bridge
