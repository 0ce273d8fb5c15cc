// The screenshot an observation writes takes its name only with a reply that reports it: signed
// (on the attested road) and encoded. The host's own writer writes it; the reply decides.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/FolderListing.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationOutputWriter.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerAttestedRoadTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerObservationTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"

namespace tovik::bridge {
namespace {

using platform::testing::folderListing;

// The listener's authority, whose archive is full while `archiveFull` is set.
class FillingArchiveAuthority final : public TovikBridgeOperationReceiptAuthority {
public:
    using TovikBridgeOperationReceiptAuthority::TovikBridgeOperationReceiptAuthority;

    // Looked at on each signing, so a test can fill the archive, watch a reply fail and then free
    // it within the same session.
    bool archiveFull = false;

    TovikBridgeOperationReceipt signAndArchive(const TovikBridgeOperationReceiptPayload& payload,
                                               const std::shared_ptr<TovikBridgeOperationSessionClaim>& claim) override {
        // Thrown before the base class is called, so a full archive leaves neither a signature nor
        // an archived receipt.
        if (archiveFull) throw TovikBridgeOperationReceiptError::archiveWriteFailed("No space left on device");
        return TovikBridgeOperationReceiptAuthority::signAndArchive(payload, claim);
    }
};

// Observes window 42 and writes the screenshot its request asks for through the host's writer,
// reporting `outcome` with the window as its target.
class WritingObservation final : public fakes::PlainObservation,
                                 public automation::DesktopObservationActionResultProviding {
public:
    // Empty means that the observation reports no outcome.
    std::optional<DesktopActionOutcome> outcome;

    automation::DesktopObservationResult observe(const automation::DesktopObservationRequest& request) override {
        // Takes the same path, screenshot included, and drops the outcome and the target.
        return observeActionResult(request).payload;
    }
    automation::UIAutomationActionResult<automation::DesktopObservationResult>
    observeActionResult(const automation::DesktopObservationRequest& request) override {
        // Recorded before anything is written, so the count includes an observation whose writing
        // throws.
        requests.push_back(request);
        automation::DesktopObservationResult observed = fakes::observedWindow42();
        // The writer runs during the observation, but the requested name is not yet taken when
        // this returns. That is what lets a later failure to sign leave the folder untouched.
        observed.files = writer_.write(observed.capture, std::nullopt, request.output).files;
        return automation::UIAutomationActionResult<automation::DesktopObservationResult>(
            observed.attestingCaptureContent(), outcome, fakes::observedWindow42Identity());
    }

private:
    automation::ObservationOutputWriter writer_{nullptr,
                                                std::make_shared<automation::ObservationAnnotationRenderer>(false)};
};

class ObservationOutputOnTheRoad : public bridge::testing::AuthorityTest {
protected:
    void SetUp() override {
        // The server already exists by now. It shares `services`, so it finds this observation
        // when it serves a request.
        services->observation = observation;
        std::filesystem::create_directory(folder);
        // The folder has to exist first, as a file stream creates none. The temporary stream
        // closes at the end of the statement, so the content is written before the test begins.
        std::ofstream(folder + "/shot.png") << "PLANTED";
    }

    TovikBridgeRequest observing(const std::string& path) const {
        automation::DesktopObservationRequest request = fakes::observationOfWindow42();
        request.output.path = path;
        request.output.saveRawScreenshot = true;
        return TovikBridgeRequest::desktopObservation(request);
    }
    fakes::AttestedRoadAnswer served(const TovikBridgeRequest& request) {
        // Each request uses up one sequence number, beginning at 0, so no two requests of a test
        // share one within the session.
        return fakes::serveOnAttestedRoad(*server, authority, session, TovikBridgeOperationSessionSequence(sequence++),
                                          request, peer);
    }
    // Nothing in the caller's folder changed and no folder was made.
    bool asPlanted() const {
        // The whole listing is compared, so a leftover under another name fails this just as a
        // changed shot.png would. Parent folders made for the fresh path must be gone too.
        return folderListing(folder) == std::map<std::string, std::string>{{"/shot.png", "PLANTED"}} &&
               !platform::fs::itemExists(temp.path("fresh"));
    }

    std::shared_ptr<fakes::ObservationServices> services = std::make_shared<fakes::ObservationServices>();
    std::shared_ptr<WritingObservation> observation = std::make_shared<WritingObservation>();
    // Runs while the fixture is being constructed, so it may use only members declared above it
    // and those of the base class.
    std::shared_ptr<TovikBridgeServer> server = [this] {
        auto parameters = fakes::serverParameters(services, temp);
        parameters.allowedOperations = {TovikBridgeOperation::desktopObservation};
        parameters.permissionStatusEvaluator = [](bool) { return automation::PermissionsStatus{true, true, true, true}; };
        // Window 42 of process 812, started at 777, where the observation finds it.
        parameters.windowOwnerProcessIdentifierProvider = [](std::uint32_t window) {
            return window == 42 ? std::optional<std::int32_t>(812) : std::nullopt;
        };
        parameters.windowBoundsProvider = [](std::uint32_t window) {
            return window == 42 ? std::optional(fakes::kObservedBounds) : std::nullopt;
        };
        parameters.processStartIdentityProvider = [](std::int32_t pid) {
            return pid == 812 ? std::optional<std::uint64_t>(777) : std::nullopt;
        };
        return fakes::makeServer(std::move(parameters));
    }();
    std::shared_ptr<FillingArchiveAuthority> authority = std::make_shared<FillingArchiveAuthority>(
        bridge::testing::kSocketPath, 16384, 64, 4, 16, files.fileSystem(),
        TovikBridgeOperationReceiptAuthority::defaultSessionAttestationWriter(), temp.path());
    TovikBridgePeer peer = bridge::testing::peerOf(bridge::testing::ownProcess());
    // Needs `authority` and `peer`, and so has to stay declared after both.
    TovikBridgeOperationSessionAttestation session = [this] {
        TovikBridgeNegotiatedSessionCapabilities capabilities;
        capabilities.protocolVersion = {1, 43};
        return authority->createSession(platform::UUID::random(), peer, capabilities, std::nullopt);
    }();
    std::uint64_t sequence = 0;
    const std::string folder = temp.path("shots");
};

TEST_F(ObservationOutputOnTheRoad, AReplyThatCannotBeSignedLeavesTheNamedFileAsItWas) {
    authority->archiveFull = true;
    // One path has a file to lose and the other has no parent folders yet, so both replacing and
    // creating are covered.
    for (const std::string& path : {folder + "/shot.png", temp.path("fresh/sub/shot.png")}) {
        SCOPED_TRACE(path);
        const auto answer = served(observing(path));
        EXPECT_FALSE(answer.bundle) << "answered unsigned";
        ASSERT_NE(answer.response.as<TovikBridgeResponse::Error>(), nullptr);
        EXPECT_TRUE(asPlanted());
    }
    // Without this count, an unchanged folder could simply mean that nothing had been observed or
    // written.
    EXPECT_EQ(observation->requests.size(), 2U) << "both were observed and written before the signing";

    // Signed, the same observation takes its name.
    authority->archiveFull = false;
    const auto answer = served(observing(folder + "/shot.png"));
    ASSERT_TRUE(answer.bundle);
    const auto* observed = answer.response.as<TovikBridgeResponse::DesktopObservation>();
    ASSERT_NE(observed, nullptr);
    EXPECT_EQ(observed->value.files.rawScreenshotPath, folder + "/shot.png");
    // PLANTED has given way to the new pixels, and no second file stays beside it.
    EXPECT_EQ(folderListing(folder), (std::map<std::string, std::string>{{"/shot.png", "window pixels"}}));
}

TEST_F(ObservationOutputOnTheRoad, AFailureSignedInPlaceOfTheObservationLeavesTheNamedFileAsItWas) {
    // A read that claims to have changed the desktop is answered as a failure, signed.
    observation->outcome = DesktopActionOutcome::dispatchedUnverified(
        DesktopActionOutcome::Route::local,
        DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::capturePipeline,
                                       DesktopActionOutcome::Delivery::Mode::background},
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        DesktopActionOutcome::DispatchUnitCount::one());
    const auto answer = served(observing(folder + "/shot.png"));
    EXPECT_EQ(observation->requests.size(), 1U);
    // The reply is signed and yet an error, so a signature alone does not place the file: the
    // signed reply has to report the observation.
    EXPECT_TRUE(answer.bundle);
    EXPECT_NE(answer.response.as<TovikBridgeResponse::Error>(), nullptr);
    EXPECT_TRUE(asPlanted());
}

TEST_F(ObservationOutputOnTheRoad, AnUnsignedReplyPlacesTheFileOnceItIsEncoded) {
    // Goes straight to the server with a request that is not wrapped as attested, so no receipt is
    // involved and encoding is the last step before the file is placed.
    const platform::Bytes reply = server->handleDecoded(observing(folder + "/shot.png"), peer);
    const auto decoded = platform::json::decode<TovikBridgeResponse>(reply, platform::json::CoderOptions::bridge());
    ASSERT_NE(decoded.as<TovikBridgeResponse::DesktopObservation>(), nullptr) << platform::stringOf(reply);
    EXPECT_EQ(folderListing(folder), (std::map<std::string, std::string>{{"/shot.png", "window pixels"}}));

    // A FIFO where the file was is refused, named, and left as it is.
    ASSERT_EQ(::unlink((folder + "/shot.png").c_str()), 0);
    observation->outcome = std::nullopt;
    const std::string fifo = folder + "/shot.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const platform::Bytes refused = server->handleDecoded(observing(fifo), peer);
    const auto answered = platform::json::decode<TovikBridgeResponse>(refused, platform::json::CoderOptions::bridge());
    const auto* error = answered.as<TovikBridgeResponse::Error>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->value.message(), "The screenshot's output path " + fifo +
                                          " names a FIFO, which is not replaced: only a file or a link of the user "
                                          "there is.");
    // The listing shows the FIFO as "special", so it was neither replaced nor removed, and nothing
    // was left beside it.
    EXPECT_EQ(folderListing(folder), (std::map<std::string, std::string>{{"/shot.png", "special"}}));
}


// One attested observation per refusal, each with one allocation of the serving thread refused in
// turn, from the first, until one meets none: whenever the reply is not the signed observation,
// the caller's folder is as it was; when it is, the file is in place. In a child process of the
// test's own, where the refusal is armed.
TEST_F(ObservationOutputOnTheRoad, AReplyRefusedAnAllocationAtAnyStepPlacesTheFileOnlyWithTheSignedObservation) {
    // In this style the child starts the test program again and runs this test from its beginning,
    // so it has its own fixture, folder and session.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [this] {
        using platform::testing::AllocationRefusal;
        std::string complaints;
        std::int64_t refused = 0;
        // The upper bound only keeps the sweep from running forever. It normally ends at the first
        // ordinal that meets no refusal, or at the first complaint.
        for (std::int64_t ordinal = 1; ordinal <= 100000 && complaints.empty(); ++ordinal) {
            // Odd ordinals write to the fresh path and even ones over the planted file: 1 goes to
            // fresh/sub, 2 to shots, 3 to fresh/sub again.
            const std::string path = ordinal % 2 == 0 ? folder + "/shot.png" : temp.path("fresh/sub/shot.png");
            // Only the host's own allocations are refused: the reply is read afterwards.
            const TovikBridgeRequest request = TovikBridgeRequest::attestedOperation(fakes::attestedRequest(
                authority->attestation().listenerInstanceID, session, TovikBridgeOperationSessionSequence(sequence++),
                observing(path)));
            std::optional<platform::Bytes> reply;
            AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
            // An exception is one of the accepted results. The reply then stays empty, and the
            // folder must be as it was.
            try {
                reply = TovikBridgeRequestContext::operationReceiptAuthority().withValue(
                    authority, [&] { return server->handleDecoded(request, peer); });
            } catch (...) {
            }
            // Lifted before the reply is decoded and the folders are listed, so that the test's
            // own allocations are not refused. A true result from lift means that the refusal was
            // never met.
            const bool met = !AllocationRefusal::lift();
            const AllocationRefusal::Pause pause;
            bool observed = false;
            if (reply) {
                const auto decoded = platform::json::decode<TovikBridgeResponse>(*reply, platform::json::CoderOptions::bridge());
                // Null for any other kind of reply, so an unsigned error counts as not observed
                // without being looked into.
                const auto* signed_ = decoded.as<TovikBridgeResponse::AttestedOperation>();
                observed = signed_ && signed_->value->response.as<TovikBridgeResponse::DesktopObservation>() != nullptr;
            }
            const std::string step = "allocation " + std::to_string(ordinal);
            // Covers both a reply that reports something else and no reply at all.
            if (!observed && !asPlanted())
                complaints += step + ": " + (reply ? "answered" : "unanswered") +
                              " without the observation, and the folder changed\n";
            // Lists the folder of this round's own path, either shots or fresh/sub, which must
            // hold the screenshot and nothing else.
            if (observed && folderListing(platform::fs::deletingLastPathComponent(path)) !=
                                std::map<std::string, std::string>{{"/shot.png", "window pixels"}})
                complaints += step + ": answered with the observation, without its file\n";
            // No refusal was met, so every allocation has had its turn. If serving made 300,
            // ordinal 301 stops here with `refused` at 300. The checks stand above this, so the
            // undisturbed reply is judged as well.
            if (!met)
                break;
            ++refused;
            // A round that succeeded has replaced the planted file or made the fresh folder. Both
            // are reset, or the next round's asPlanted would fail for an old reason. remove_all
            // accepts a path that does not exist.
            std::ofstream(folder + "/shot.png") << "PLANTED";
            std::filesystem::remove_all(temp.path("fresh"));
        }
        platform::testing::endSweepWithVerdict(complaints, refused, "every reply without the observation left the file");
    };
    // The child must exit with 0 and print this text to standard error. It has to stay the same as
    // the text given to endSweepWithVerdict.
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every reply without the observation left the file");
}

} // namespace
} // namespace tovik::bridge
