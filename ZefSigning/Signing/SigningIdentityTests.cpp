#include "ZefSigning/Signing/SigningIdentity.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CodeSigningBackend.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Testing/ConnectedPeer.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/TestProgram.hpp"
#include "Platform/Testing/TestSigner.hpp"
#include "ZefSigning/Signing/SigningIdentityTesting.hpp"

namespace zef::signing {
namespace {

namespace codesign = platform::codesign;
using platform::Value;
using testing::information;
using testing::ScriptedSelf;

constexpr const char* kMessage =
    "Native desktop tools require Zef and its bundled client to be signed with an Apple Development or "
    "Developer ID identity.";

void expectSigningError(const std::shared_ptr<ScriptedSelf>& backend, const char* name) {
    const platform::ScopedBackends installed(platform::Backends{.codeSigning = backend});
    try {
        (void)SigningIdentity::current();
        ADD_FAILURE() << name << ": no error";
    } catch (const SigningError& error) {
        EXPECT_EQ(error.localizedDescription(), kMessage) << name;
    }
}

TEST(SigningIdentity, ReturnsTheSignaturesIdentityAfterCheckingTheRunningCodeAgainstExactlyIt) {
    const auto backend = std::make_shared<ScriptedSelf>();
    const platform::ScopedBackends installed(platform::Backends{.codeSigning = backend});
    const SigningIdentity identity = SigningIdentity::current();
    EXPECT_EQ(identity.identifier(), "app.tovik.client");
    EXPECT_EQ(identity.team(), "TEAMA12345");

    EXPECT_TRUE(backend->checkedRunningCode);
    EXPECT_FALSE(backend->checkedStaticCode);
    ASSERT_TRUE(backend->checkedRequirement.has_value());
    EXPECT_TRUE(backend->checkedRequirement->requiresAnchor());
    EXPECT_EQ(backend->checkedRequirement->identifier(), "app.tovik.client");
    EXPECT_EQ(backend->checkedRequirement->teamIdentifier(), "TEAMA12345");
}

TEST(SigningIdentity, EveryFailingStepIsTheOneSigningError) {
    struct Case {
        const char* name;
        void (*script)(ScriptedSelf&);
    };
    const Case cases[] = {
        {"no own code", [](ScriptedSelf& b) { b.hasCode = false; }},
        {"no static code", [](ScriptedSelf& b) { b.hasStaticCode = false; }},
        {"unsigned", [](ScriptedSelf& b) { b.signingInformation = std::nullopt; }},
        {"information not a dictionary",
         [](ScriptedSelf& b) { b.signingInformation = Value::array({Value::string("app.tovik.client")}); }},
        {"no Team ID", [](ScriptedSelf& b) { b.signingInformation = information(Value::string("app.x"), std::nullopt); }},
        {"empty Team ID",
         [](ScriptedSelf& b) { b.signingInformation = information(Value::string("app.x"), Value::string("")); }},
        {"Team ID not text",
         [](ScriptedSelf& b) { b.signingInformation = information(Value::string("app.x"), Value::integer(7)); }},
        {"no identifier",
         [](ScriptedSelf& b) { b.signingInformation = information(std::nullopt, Value::string("TEAMA12345")); }},
        {"empty identifier",
         [](ScriptedSelf& b) { b.signingInformation = information(Value::string(""), Value::string("TEAMA12345")); }},
        {"identifier not text",
         [](ScriptedSelf& b) {
             b.signingInformation = information(Value::data({0x61}), Value::string("TEAMA12345"));
         }},
        {"check fails", [](ScriptedSelf& b) { b.valid = false; }},
    };
    for (const Case& c : cases) {
        const auto backend = std::make_shared<ScriptedSelf>();
        c.script(*backend);
        expectSigningError(backend, c.name);
    }
}

TEST(SigningIdentity, QuotesAndBackslashesAreEscapedSoTheRequirementNamesExactlyTheValues) {
    EXPECT_EQ(SigningIdentity::requirementText("app.tovik.client", "TEAMA12345"),
              "anchor apple generic and identifier \"app.tovik.client\" and certificate leaf[subject.OU] = "
              "\"TEAMA12345\"");
    EXPECT_EQ(SigningIdentity::requirementText(R"(a\"b)", R"(T"\)"),
              R"(anchor apple generic and identifier "a\\\"b" and certificate leaf[subject.OU] = "T\"\\")");

    const auto backend = std::make_shared<ScriptedSelf>();
    backend->signingInformation = information(Value::string(R"(app "odd" \ id)"), Value::string(R"(TE\"AM)"));
    const platform::ScopedBackends installed(platform::Backends{.codeSigning = backend});
    const SigningIdentity identity = SigningIdentity::current();
    EXPECT_EQ(identity.identifier(), R"(app "odd" \ id)");
    EXPECT_EQ(identity.team(), R"(TE\"AM)");
    ASSERT_TRUE(backend->checkedRequirement.has_value());
    EXPECT_EQ(backend->checkedRequirement->identifier(), R"(app "odd" \ id)");
    EXPECT_EQ(backend->checkedRequirement->teamIdentifier(), R"(TE\"AM)");
}

// The real code identity of this machine, with a running signed program standing in for the
// running program itself.
class RunningAs final : public codesign::Backend {
public:
    RunningAs(std::vector<platform::Bytes> anchors, std::int32_t pid)
        : real_(std::make_shared<platform::linux_::CodeSigningBackend>(std::move(anchors))), pid_(pid) {}

    std::optional<codesign::Code> copySelf() override { return real_->copyGuest(pid_); }
    std::optional<codesign::Code> copyGuest(std::int32_t pid) override { return real_->copyGuest(pid); }
    std::optional<codesign::Code> copyGuestWithToken(std::span<const std::uint8_t> token) override {
        return real_->copyGuestWithToken(token);
    }
    std::optional<codesign::StaticCode> copyStaticCode(const codesign::Code& code) override {
        return real_->copyStaticCode(code);
    }
    std::optional<codesign::StaticCode> createStaticCode(const std::string& path) override {
        return real_->createStaticCode(path);
    }
    std::optional<Value> copySigningInformation(const codesign::StaticCode& code) override {
        return real_->copySigningInformation(code);
    }
    bool checkValidity(const codesign::StaticCode& code, std::uint32_t flags,
                       const std::optional<codesign::Requirement>& requirement) override {
        return real_->checkValidity(code, flags, requirement);
    }
    bool checkValidity(const codesign::Code& code, const std::optional<codesign::Requirement>& requirement) override {
        return real_->checkValidity(code, requirement);
    }
    std::optional<platform::Bytes> liveHash(std::int32_t pid) override { return real_->liveHash(pid); }
    std::optional<platform::Bytes> liveHash(std::span<const std::uint8_t> token) override {
        return real_->liveHash(token);
    }

private:
    std::shared_ptr<platform::linux_::CodeSigningBackend> real_;
    std::int32_t pid_;
};

struct SignedProgram : ::testing::Test {
    platform::testing::TempDir dir;
    platform::testing::TestSigner signer{"TEAMA12345"};


    // The identity `current()` reports while `executable` is the running program, or the
    // error's message.
    std::string readAs(const std::string& executable) {
        platform::testing::ConnectedPeer peer = platform::testing::connectPeer(dir, executable);
        const platform::ScopedBackends installed(platform::Backends{
            .codeSigning = std::make_shared<RunningAs>(std::vector<platform::Bytes>{signer.anchorPublicKey()},
                                                        peer.processIdentifier()),
        });
        try {
            const SigningIdentity identity = SigningIdentity::current();
            return identity.identifier() + " / " + identity.team();
        } catch (const SigningError& error) {
            return error.localizedDescription();
        }
    }
};

TEST_F(SignedProgram, ASignedProgramReportsItsSignaturesIdentifierAndTeam) {
    const std::string path =
        signer.signedCopy(platform::testing::testProgramPath(), dir.path(), "client", "app.tovik.zef-desktop-client");
    EXPECT_EQ(readAs(path), "app.tovik.zef-desktop-client / TEAMA12345");

    const std::string odd = signer.signedCopy(platform::testing::testProgramPath(), dir.path(), "odd", R"(app."q"\b)");
    EXPECT_EQ(readAs(odd), R"(app."q"\b / TEAMA12345)");
}

TEST_F(SignedProgram, UnsignedAndForeignAnchoredProgramsAreRefused) {
    const std::string unsignedCopy = dir.path("unsigned");
    platform::testing::copyFile(platform::testing::testProgramPath(), unsignedCopy, 0755);
    EXPECT_EQ(readAs(unsignedCopy), kMessage);

    const std::string foreign = signer.withOtherAnchor().signedCopy(platform::testing::testProgramPath(), dir.path(),
                                                                    "foreign", "app.tovik.zef-desktop-client");
    EXPECT_EQ(readAs(foreign), kMessage);
}

} // namespace
} // namespace zef::signing
