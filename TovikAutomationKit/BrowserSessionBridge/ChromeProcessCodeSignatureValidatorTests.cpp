/*
 * Runs signed copies of a test program as Chrome and puts them through the validator with the
 * Linux backends. The fixture signs with a test team and configures its anchor key, so a genuine
 * result can be had without Chrome itself. Two wrapping backends forward to real ones but change a
 * chosen reading, which is how a process or signature that changes in the middle of a validation
 * is produced. Most refusals vary one fact while the rest stays right, so that a refusal points at
 * one check. The requirement text is tested on its own, without a process.
 */
#include "TovikAutomationKit/BrowserSessionBridge/ChromeProcessCodeSignatureValidator.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/CodeManifest.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Testing/ConnectedPeer.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/TestProgram.hpp"
#include "Platform/Testing/TestSigner.hpp"

namespace tovik::automation {

// Reaches the validator's private steps.
struct ChromeProcessCodeSignatureValidatorTesting {
    // The validator names this struct as a friend, so it has to keep its name and stay in the
    // validator's own namespace.
    static std::optional<platform::codesign::Requirement>
    appleAnchoredRequirement(std::string_view identifier, std::string_view teamIdentifier) {
        return ChromeProcessCodeSignatureValidator::appleAnchoredRequirement(identifier, teamIdentifier);
    }
};

namespace chrome_signature_validator_tests {

namespace codesign = platform::codesign;
using Identity = ChromeProcessCodeSignatureValidator::Identity;
using platform::Value;

// The code-signing backend of this machine, with the answer of each signing-information
// reading passed through `alterInformation` (its reading number first, from 1).
class AlteringCodeSigning final : public codesign::Backend {
public:
    using Alteration = std::function<std::optional<Value>(int reading, std::optional<Value> information)>;

    AlteringCodeSigning(std::shared_ptr<codesign::Backend> inner, Alteration alterInformation)
        : inner_(std::move(inner)), alterInformation_(std::move(alterInformation)) {}

    std::optional<codesign::Code> copySelf() override { return inner_->copySelf(); }
    std::optional<codesign::Code> copyGuest(std::int32_t pid) override { return inner_->copyGuest(pid); }
    std::optional<codesign::Code> copyGuestWithToken(std::span<const std::uint8_t> token) override {
        return inner_->copyGuestWithToken(token);
    }
    std::optional<codesign::StaticCode> copyStaticCode(const codesign::Code& code) override {
        return inner_->copyStaticCode(code);
    }
    std::optional<codesign::StaticCode> createStaticCode(const std::string& path) override {
        return inner_->createStaticCode(path);
    }
    // The count runs over the wrapper's lifetime, not per validation. Readings 1 and 2 mean before
    // and after the validity checks only in a wrapper that has not been used yet.
    std::optional<Value> copySigningInformation(const codesign::StaticCode& code) override {
        return alterInformation_(++readings_, inner_->copySigningInformation(code));
    }
    bool checkValidity(const codesign::StaticCode& code, std::uint32_t flags,
                       const std::optional<codesign::Requirement>& requirement) override {
        return inner_->checkValidity(code, flags, requirement);
    }
    // Validity is still decided by the inner backend on the real signature, so a refusal under
    // this wrapper comes from the altered information.
    bool checkValidity(const codesign::Code& code,
                       const std::optional<codesign::Requirement>& requirement) override {
        return inner_->checkValidity(code, requirement);
    }
    std::optional<platform::Bytes> liveHash(std::int32_t pid) override { return inner_->liveHash(pid); }
    std::optional<platform::Bytes> liveHash(std::span<const std::uint8_t> token) override {
        return inner_->liveHash(token);
    }

private:
    std::shared_ptr<codesign::Backend> inner_;
    Alteration alterInformation_;
    int readings_ = 0;
};

// The processes of this machine, except that the start identity of each reading is passed
// through `alter` (its reading number first, from 1).
class AlteringProcesses final : public platform::process::Backend {
public:
    using Alteration =
        std::function<std::optional<std::uint64_t>(int reading, std::optional<std::uint64_t> identity)>;

    explicit AlteringProcesses(Alteration alter) : alter_(std::move(alter)) {}

    // One validation takes up to two readings: number 1 before the signature checks and number 2
    // after them. As above, a wrapper serves one validation.
    std::optional<std::uint64_t> startIdentity(std::int32_t pid) override {
        return alter_(++readings_, real_.startIdentity(pid));
    }
    std::optional<std::uint64_t> uniqueIdentity(std::int32_t pid) override {
        return real_.uniqueIdentity(pid);
    }
    bool isAlive(std::int32_t pid) override { return real_.isAlive(pid); }
    std::optional<std::string> executablePath(std::int32_t pid) override { return real_.executablePath(pid); }

private:
    platform::linux_::ProcessBackend real_;
    Alteration alter_;
    int readings_ = 0;
};

// Running stand-ins for Chrome: signed copies of the test program under a throwaway team named
// like Google's, whose anchor the code-signing backend is configured with.
class ChromeStandIns : public ::testing::Test {
protected:
    // Declaration order matters from here on: the initializers below use dir and googleTeam, so
    // these two must be constructed first.
    platform::testing::TempDir dir;
    platform::testing::TestSigner googleTeam{
        std::string(ChromeProcessCodeSignatureValidator::googleChromeTeamIdentifier)};
    // Holds only this team's anchor key, so a certificate that chains to another key is refused.
    std::shared_ptr<platform::linux_::CodeSigningBackend> codeSigning =
        std::make_shared<platform::linux_::CodeSigningBackend>(
            std::vector<platform::Bytes>{googleTeam.anchorPublicKey()});
    std::shared_ptr<platform::linux_::ProcessBackend> processes =
        std::make_shared<platform::linux_::ProcessBackend>();

    // GoogleTest builds a new fixture for each test, so every test signs its own copy in its own
    // directory.
    std::string betaPath = googleTeam.signedCopy(platform::testing::testProgramPath(), dir.path(),
                                                 "Google Chrome Beta", "com.google.Chrome.beta");

    // What a test needs to ask about one running copy, and the hash it should get back.
    struct RunningStandIn {
        platform::testing::ConnectedPeer peer;
        std::int32_t pid = 0;
        std::uint64_t start = 0;
        platform::Bytes codeHash;
    };

    // Starts the program at the path and records its pid, start and hash. The hash is read from
    // the file's manifest and not through the validator, so it is an independent expectation.
    RunningStandIn run(const std::string& path) {
        RunningStandIn standIn{platform::testing::connectPeer(dir, path), 0, 0, {}};
        standIn.pid = standIn.peer.processIdentifier();
        // A missing start becomes 0, which the expectation below reports; the validator would
        // refuse it anyway.
        standIn.start = processes->startIdentity(standIn.pid).value_or(0);
        standIn.codeHash = platform::linux_::CodeManifest::read(path)->codeHash;
        EXPECT_NE(standIn.start, 0U);
        return standIn;
    }

    ChromeProcessCodeSignatureValidator live() const {
        return ChromeProcessCodeSignatureValidator::live(codeSigning, processes);
    }
};

// Checks acceptance and refusal on the same process, so that the channel is the only thing that
// differs.
TEST_F(ChromeStandIns, TheBetaStandInIsBetaAndNoOtherChannel) {
    const auto beta = run(betaPath);
    const auto identity = live().validate(beta.pid, beta.start, ChromeChannelIdentity::beta);
    ASSERT_TRUE(identity.has_value());
    // Compares the whole identity, so a wrong hash fails the test even when the identifier and
    // team are right.
    EXPECT_EQ(*identity, (Identity{"com.google.Chrome.beta", "EQHXZ8M8AV", beta.codeHash}));
    EXPECT_EQ(beta.codeHash.size(), 20U);
    for (const auto channel :
         {ChromeChannelIdentity::stable, ChromeChannelIdentity::dev, ChromeChannelIdentity::canary})
        EXPECT_EQ(live().validate(beta.pid, beta.start, channel), std::nullopt)
            << platform::rawValue(channel);

    // The stable identifier, com.google.Chrome, is a prefix of the beta one. Refusing each under
    // the other's channel shows that identifiers are compared whole and not by their beginning.
    const auto stable = run(googleTeam.signedCopy(platform::testing::testProgramPath(), dir.path(),
                                                  "Google Chrome", "com.google.Chrome"));
    EXPECT_EQ(live().validate(stable.pid, stable.start, ChromeChannelIdentity::stable),
              (Identity{"com.google.Chrome", "EQHXZ8M8AV", stable.codeHash}));
    EXPECT_EQ(live().validate(stable.pid, stable.start, ChromeChannelIdentity::beta), std::nullopt);
}

// Takes away the team, the anchor and the signature in turn, while the requested channel stays
// beta.
TEST_F(ChromeStandIns, OnlyATeamCertificateOfAConfiguredAnchorCounts) {
    // Another team of the same anchor, with Chrome Beta's identifier.
    const auto otherTeam = run(googleTeam.otherTeam("ZZZZZ99999")
                                   .signedCopy(platform::testing::testProgramPath(), dir.path(),
                                               "Other Team Beta", "com.google.Chrome.beta"));
    // The identifier and anchor are right here, so the team is what fails.
    EXPECT_EQ(live().validate(otherTeam.pid, otherTeam.start, ChromeChannelIdentity::beta), std::nullopt);

    // Google's team name on a certificate from an anchor nobody configured.
    const auto unanchored = run(googleTeam.withOtherAnchor().signedCopy(
        platform::testing::testProgramPath(), dir.path(), "Unanchored Beta", "com.google.Chrome.beta"));
    // The identifier and team text both match, so the anchor has to make the difference.
    EXPECT_EQ(live().validate(unanchored.pid, unanchored.start, ChromeChannelIdentity::beta), std::nullopt);

    // With no anchor configured nothing validates, not even the genuine stand-in.
    const auto beta = run(betaPath);
    const auto noAnchors = ChromeProcessCodeSignatureValidator::live(
        std::make_shared<platform::linux_::CodeSigningBackend>(std::vector<platform::Bytes>{}), processes);
    EXPECT_EQ(noAnchors.validate(beta.pid, beta.start, ChromeChannelIdentity::beta), std::nullopt);
    EXPECT_TRUE(live().validate(beta.pid, beta.start, ChromeChannelIdentity::beta).has_value());

    // An unsigned program.
    const auto unsigned_ = run(platform::testing::testProgramPath());
    EXPECT_EQ(live().validate(unsigned_.pid, unsigned_.start, ChromeChannelIdentity::beta), std::nullopt);
}

// A pid can be used again by a later process, so the pid counts only together with the start
// identity recorded for it.
TEST_F(ChromeStandIns, OnlyTheExactGenerationThatStillRuns) {
    auto beta = run(betaPath);
    struct Case {
        const char* name;
        std::int32_t pid;
        std::uint64_t start;
    };
    // The first case passes the range check and fails on comparing the start. The other three are
    // refused before a backend is asked.
    for (const Case& c : {Case{"another start", beta.pid, beta.start + 1}, Case{"no start", beta.pid, 0},
                          Case{"pid 0", 0, beta.start}, Case{"negative pid", -beta.pid, beta.start}})
        EXPECT_EQ(live().validate(c.pid, c.start, ChromeChannelIdentity::beta), std::nullopt) << c.name;

    // The process replaced before the checks, or during them (the second reading differs).
    for (const int changedReading : {1, 2}) {
        // A new wrapper for each round makes its readings count from 1 again.
        const auto replaced = ChromeProcessCodeSignatureValidator::live(
            codeSigning, std::make_shared<AlteringProcesses>(
                             [changedReading](int reading, std::optional<std::uint64_t> start) {
                                 // With changedReading 2 the first reading returns the true start
                                 // and passes; the one after the signature checks returns start +
                                 // 1 and is refused. With 1 the validation ends at the first
                                 // comparison.
                                 return reading == changedReading && start ? std::optional(*start + 1)
                                                                           : start;
                             }));
        EXPECT_EQ(replaced.validate(beta.pid, beta.start, ChromeChannelIdentity::beta), std::nullopt)
            << changedReading;
    }

    beta.peer.letGo();
    EXPECT_EQ(live().validate(beta.pid, beta.start, ChromeChannelIdentity::beta), std::nullopt);
}

TEST_F(ChromeStandIns, SigningInformationMustBeCompleteAndTheSameInBothReadings) {
    const auto beta = run(betaPath);
    const auto entry = [](std::string_view key, Value value) {
        return std::pair(Value::string(std::string(key)), std::move(value));
    };
    // Wraps the entries in an optional, because an alteration may also answer with nothing.
    const auto with = [&](std::vector<std::pair<Value, Value>> entries) {
        return std::optional(Value::dictionary(std::move(entries)));
    };
    // The alterations below capture these values by reference, so they must outlive the
    // validations in the loop.
    const Value identifier = Value::string("com.google.Chrome.beta");
    const Value team = Value::string("EQHXZ8M8AV");
    const Value hash = Value::data(beta.codeHash);
    struct Case {
        const char* name;
        AlteringCodeSigning::Alteration alteration;
        bool validates;
    };
    // The unaltered case is the control: it shows that the wrapper itself does not make a
    // validation fail.
    const std::vector<Case> cases{
        {"unaltered", [](int, std::optional<Value> information) { return information; }, true},
        {"only the facts read",
         [&](int, std::optional<Value>) {
             // Three entries are enough, so the validator depends on nothing else in the
             // dictionary. Both readings get the same answer, so they also compare equal.
             return with({entry(codesign::kSecCodeInfoIdentifier, identifier),
                          entry(codesign::kSecCodeInfoTeamIdentifier, team),
                          entry(codesign::kSecCodeInfoUnique, hash)});
         },
         true},
        {"another hash in the second reading",
         [&](int reading, std::optional<Value> information) {
             if (reading == 1)
                 return information;
             // The replacement hash has 20 bytes like the real one, so the refusal rests on its
             // content and not its length.
             return with({entry(codesign::kSecCodeInfoIdentifier, identifier),
                          entry(codesign::kSecCodeInfoTeamIdentifier, team),
                          entry(codesign::kSecCodeInfoUnique, Value::data(platform::Bytes(20, 7)))});
         },
         false},
        {"no second reading",
         [](int reading, std::optional<Value> information) {
             // The first reading succeeds and both validity checks pass; the absent second one
             // then differs from it.
             return reading == 1 ? information : std::nullopt;
         },
         false},
        {"no information", [](int, std::optional<Value>) { return std::optional<Value>(); }, false},
        {"not a dictionary", [&](int, std::optional<Value>) { return std::optional(identifier); }, false},
        {"a key that is not text",
         [&](int, std::optional<Value>) {
             // The three needed entries are right, so only the extra integer key can cause the
             // refusal.
             return with({entry(codesign::kSecCodeInfoIdentifier, identifier),
                          entry(codesign::kSecCodeInfoTeamIdentifier, team),
                          entry(codesign::kSecCodeInfoUnique, hash),
                          std::pair(Value::integer(1), Value::integer(1))});
         },
         false},
        {"an empty hash",
         [&](int, std::optional<Value>) {
             // Both readings would agree on the empty hash, so comparing them could not catch
             // this; the test for emptiness does.
             return with({entry(codesign::kSecCodeInfoIdentifier, identifier),
                          entry(codesign::kSecCodeInfoTeamIdentifier, team),
                          entry(codesign::kSecCodeInfoUnique, Value::data({}))});
         },
         false},
        {"a team that is not text",
         [&](int, std::optional<Value>) {
             // The entry exists but holds bytes, so finding it is not enough: its type is checked
             // as well.
             return with({entry(codesign::kSecCodeInfoIdentifier, identifier),
                          entry(codesign::kSecCodeInfoTeamIdentifier, Value::data({1})),
                          entry(codesign::kSecCodeInfoUnique, hash)});
         },
         false},
        {"no identifier",
         [&](int, std::optional<Value>) {
             return with({entry(codesign::kSecCodeInfoTeamIdentifier, team),
                          entry(codesign::kSecCodeInfoUnique, hash)});
         },
         false},
        {"the information of another team",
         [&](int, std::optional<Value>) {
             // The information is well formed and the same twice, and the real signature meets the
             // requirement. What refuses it is the final comparison of the team in liveValidate.
             return with({entry(codesign::kSecCodeInfoIdentifier, identifier),
                          entry(codesign::kSecCodeInfoTeamIdentifier, Value::string("ZZZZZ99999")),
                          entry(codesign::kSecCodeInfoUnique, hash)});
         },
         false},
    };
    for (const Case& c : cases) {
        // The wrapper is new for each case, since the cases that look at the reading number rely
        // on counting from 1.
        const auto validator = ChromeProcessCodeSignatureValidator::live(
            std::make_shared<AlteringCodeSigning>(codeSigning, c.alteration), processes);
        EXPECT_EQ(validator.validate(beta.pid, beta.start, ChromeChannelIdentity::beta).has_value(),
                  c.validates)
            << c.name;
    }
}

// Asks the one shared validator twice under different installed backends. The differing answers
// show that it looks them up at each call and does not keep those of its first use.
TEST_F(ChromeStandIns, TheSharedLiveValidatorUsesTheInstalledBackends) {
    const auto beta = run(betaPath);
    {
        // The inner block ends this installation before the next one is made, so the two do not
        // overlap.
        const platform::ScopedBackends installed(
            platform::Backends{.process = processes, .codeSigning = codeSigning});
        EXPECT_EQ(ChromeProcessCodeSignatureValidator::live().validate(beta.pid, beta.start,
                                                                       ChromeChannelIdentity::beta),
                  (Identity{"com.google.Chrome.beta", "EQHXZ8M8AV", beta.codeHash}));
    }
    // The process and its signature are the same as before; only the configured anchor belongs to
    // another signer.
    const platform::ScopedBackends otherAnchor(platform::Backends{
        .process = processes,
        .codeSigning = std::make_shared<platform::linux_::CodeSigningBackend>(
            std::vector<platform::Bytes>{platform::testing::TestSigner().anchorPublicKey()})});
    EXPECT_EQ(ChromeProcessCodeSignatureValidator::live().validate(beta.pid, beta.start,
                                                                   ChromeChannelIdentity::beta),
              std::nullopt);
}

// Needs no fixture, as building a requirement involves neither a process nor a signature.
TEST(ChromeProcessCodeSignatureValidatorRequirement, IsBuiltOnlyFromPlainIdentifiers) {
    const auto requirement = ChromeProcessCodeSignatureValidatorTesting::appleAnchoredRequirement(
        "com.google.Chrome.beta", "EQHXZ8M8AV");
    ASSERT_TRUE(requirement.has_value());
    // Reads the values back from the finished requirement, which shows that the composed text was
    // understood as intended.
    EXPECT_EQ(requirement->identifier(), "com.google.Chrome.beta");
    EXPECT_EQ(requirement->teamIdentifier(), "EQHXZ8M8AV");
    EXPECT_TRUE(requirement->requiresAnchor());
    // Uses the three punctuation marks allowed in an identifier, and a short team in lower case:
    // neither length nor case is restricted.
    EXPECT_TRUE(
        ChromeProcessCodeSignatureValidatorTesting::appleAnchoredRequirement("a-b_c.9", "9z").has_value());

    struct Case {
        const char* identifier;
        const char* team;
    };
    // In the fifth pair the quote would close the identifier early and turn the rest into further
    // clauses. The accented letters are encoded as bytes outside the ASCII ranges. A hyphen or
    // dot, allowed in an identifier, is refused in a team.
    for (const Case& c :
         {Case{"", "EQHXZ8M8AV"}, Case{"com.google.Chrome", ""}, Case{"com.google Chrome", "EQHXZ8M8AV"},
          Case{"com.google.Chrome\"", "EQHXZ8M8AV"},
          Case{"com.google.Chrome\" and anchor apple generic and identifier \"x", "EQHXZ8M8AV"},
          Case{"com.google.Chr\u00f4me", "EQHXZ8M8AV"}, Case{"com.google.Chrome\\", "EQHXZ8M8AV"},
          Case{"com.google.Chrome", "EQHXZ8M8A-"}, Case{"com.google.Chrome", "EQHXZ8M8AV "},
          Case{"com.google.Chrome", "EQHXZ8M8A\""}, Case{"com.google.Chrome", "EQHXZ8M8A."},
          Case{"com.google.Chrome", "\u00c9QHXZ8M8AV"}})
        EXPECT_EQ(ChromeProcessCodeSignatureValidatorTesting::appleAnchoredRequirement(c.identifier, c.team),
                  std::nullopt)
            << c.identifier << " / " << c.team;
}

} // namespace chrome_signature_validator_tests
} // namespace tovik::automation
