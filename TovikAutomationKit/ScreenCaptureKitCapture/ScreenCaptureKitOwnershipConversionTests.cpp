#include <gtest/gtest.h>

#include <stdexcept>

#include "TovikAutomationKit/ScreenCaptureKitCapture/LeaseError.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnershipConversion.hpp"

namespace tovik::automation {
namespace {

using Diagnostic = ScreenCaptureKitOwnershipDiagnostic;
using Conversion = ScreenCaptureKitOwnershipConversion;

TEST(ScreenCaptureKitOwnershipConversionTests, EachErrorBecomesItsDiagnostic) {
    EXPECT_EQ(LeaseError::preparationTimedOut(8).localizedDescription(),
              "ScreenCaptureKit owner preparation timed out after 8.0 seconds");

    const auto timedOut = Conversion::capturing(std::make_exception_ptr(LeaseError::preparationTimedOut(9)),
                                                Diagnostic::Stage::preparation, "prepare");
    EXPECT_EQ(timedOut, Diagnostic(Diagnostic::Kind::timedOut, Diagnostic::Stage::preparation,
                                   "ScreenCaptureKit owner preparation timed out after 9.0 seconds", "prepare",
                                   std::nullopt, std::nullopt, 9.0));

    const Diagnostic own(Diagnostic::Kind::ownedByAnotherProcess, Diagnostic::Stage::admission, "held");
    EXPECT_EQ(Conversion::capturing(std::make_exception_ptr(own), Diagnostic::Stage::registration, "other"), own)
        << "a diagnostic keeps its own stage and operation";

    const auto cancelled = Conversion::capturing(std::make_exception_ptr(platform::CancellationError()),
                                                 Diagnostic::Stage::entry, std::nullopt);
    EXPECT_EQ(cancelled.kind(), Diagnostic::Kind::cancelled);
    EXPECT_EQ(cancelled.message(), platform::CancellationError().localizedDescription());

    const auto other = Conversion::capturing(std::make_exception_ptr(std::runtime_error("disk")),
                                             Diagnostic::Stage::registration, "register");
    EXPECT_EQ(other.kind(), Diagnostic::Kind::unknown);
    EXPECT_EQ(other.operation(), "register");
    EXPECT_EQ(other.timeoutSeconds(), std::nullopt);
}

TEST(ScreenCaptureKitOwnershipConversionTests, EachLeaseErrorKeepsItsFacts) {
    using Evidence = Diagnostic::ProcessEvidence;
    using Kind = Diagnostic::Kind;
    Evidence owner;
    owner.processIdentifier = 812;
    owner.processStartIdentity = 99;
    owner.codeSignatureHash = "ab12";
    Evidence process;
    process.processIdentifier = 41;
    process.processStartIdentity = 7;
    process.executablePath = "/opt/tovik";
    Evidence host;
    host.processIdentifier = 5;
    host.socketPath = "/b.sock";
    host.buildIdentity = "sha256:x";
    struct Case {
        LeaseError error;
        Kind kind;
        std::optional<std::string> operation;
        std::optional<std::string> path;
        std::optional<std::int32_t> systemCode;
        std::vector<Evidence> blockers;
    };
    const Case cases[] = {
        {LeaseError::fileSystem("prepare directory", "/d", "no"), Kind::fileSystem, "prepare directory", "/d", std::nullopt, {}},
        {LeaseError::systemCall("probe", "/l", 13), Kind::systemCall, "probe", "/l", 13, {}},
        {LeaseError::unsafeDirectory("/d"), Kind::unsafeDirectory, "given", "/d", std::nullopt, {}},
        {LeaseError::unsafeLockFile("/l"), Kind::unsafeLockFile, "given", "/l", std::nullopt, {}},
        {LeaseError::invalidOwnerIdentity("x"), Kind::invalidOwnerIdentity, "given", std::nullopt, std::nullopt, {}},
        {LeaseError::invalidOwnerReceipt("/l", "stale process generation"), Kind::invalidOwnerReceipt, "given", "/l",
         std::nullopt, {}},
        {LeaseError::ownedByAnotherProcess("/l", {1, 812, 99, std::nullopt, "ab12"}), Kind::ownedByAnotherProcess, "given",
         "/l", std::nullopt, {owner}},
        {LeaseError::uncoordinatedProcesses({{41, 7, "/opt/tovik"}}), Kind::uncoordinatedProcesses, "given", std::nullopt,
         std::nullopt, {process}},
        {LeaseError::uncoordinatedHosts({{"/b.sock", 5, std::nullopt, "sha256:x"}}), Kind::uncoordinatedHosts, "given",
         std::nullopt, std::nullopt, {host}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.localizedDescription());
        const auto converted = Conversion::capturing(std::make_exception_ptr(c.error), Diagnostic::Stage::entry, "given");
        EXPECT_EQ(converted, Diagnostic(c.kind, Diagnostic::Stage::entry, c.error.localizedDescription(), c.operation,
                                        c.path, c.systemCode, std::nullopt, c.blockers));
    }
}

TEST(ScreenCaptureKitOwnershipConversionTests, ReadinessIsBlockedOnlyWhenAnotherProcessMayHoldCapture) {
    const auto clock = std::make_shared<platform::FixedWallClock>(platform::Date::fromSecondsSince1970(1000));
    const Diagnostic held(Diagnostic::Kind::ownedByAnotherProcess, Diagnostic::Stage::admission, "held");
    const auto blocked = Conversion::failed(std::make_exception_ptr(held), Diagnostic::Stage::preparation, clock);
    EXPECT_EQ(blocked.state, ScreenCaptureKitReadiness::State::blocked);
    EXPECT_EQ(blocked.observedAt, clock->now());
    EXPECT_EQ(blocked.failure, held);
    const auto reportedHost = LeaseError::uncoordinatedHosts({{"/b.sock", std::nullopt, std::nullopt, std::nullopt}});
    EXPECT_EQ(Conversion::failed(std::make_exception_ptr(reportedHost), Diagnostic::Stage::preparation, clock).state,
              ScreenCaptureKitReadiness::State::blocked);
    for (const auto& error : {std::make_exception_ptr(LeaseError::preparationTimedOut(1)),
                              std::make_exception_ptr(LeaseError::invalidOwnerReceipt("/l", "truncated receipt")),
                              std::make_exception_ptr(platform::CancellationError()),
                              std::make_exception_ptr(std::runtime_error("x"))})
        EXPECT_EQ(Conversion::failed(error, Diagnostic::Stage::preparation, clock).state,
                  ScreenCaptureKitReadiness::State::unavailable);
}

} // namespace
} // namespace tovik::automation
