/*
 * Checks the hash lookup against a scripted backend, and once against the Linux one. Each backend
 * is installed through a ScopedBackends value held for the scope of the check, and the static
 * function under test reaches it through platform::codesign::backend().
 */
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeCodeSignatureIdentity.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CodeSigningBackend.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"

namespace tovik::bridge {
namespace {

// Answers one scripted live hash and records which processes were asked about.
class ScriptedCodeSigning final : public platform::codesign::Backend {
public:
    explicit ScriptedCodeSigning(std::optional<platform::Bytes> hash) : hash_(std::move(hash)) {}

    // The lookup calls only the liveHash overload that takes a process id, so the other overrides
    // just answer nothing or false.
    std::optional<platform::codesign::Code> copySelf() override { return std::nullopt; }
    std::optional<platform::codesign::Code> copyGuest(std::int32_t) override { return std::nullopt; }
    std::optional<platform::codesign::Code> copyGuestWithToken(std::span<const std::uint8_t>) override {
        return std::nullopt;
    }
    std::optional<platform::codesign::StaticCode> copyStaticCode(const platform::codesign::Code&) override {
        return std::nullopt;
    }
    std::optional<platform::codesign::StaticCode> createStaticCode(const std::string&) override { return std::nullopt; }
    std::optional<platform::Value> copySigningInformation(const platform::codesign::StaticCode&) override {
        return std::nullopt;
    }
    bool checkValidity(const platform::codesign::StaticCode&, std::uint32_t,
                       const std::optional<platform::codesign::Requirement>&) override {
        return false;
    }
    bool checkValidity(const platform::codesign::Code&, const std::optional<platform::codesign::Requirement>&) override {
        return false;
    }
    // The id is ignored and the same hash is given for any process, so refusing a foreign one is
    // left entirely to the code under test.
    std::optional<platform::Bytes> liveHash(std::int32_t) override {
        ++asked;
        return hash_;
    }
    std::optional<platform::Bytes> liveHash(std::span<const std::uint8_t>) override { return std::nullopt; }

    std::atomic<std::int64_t> asked{0};

private:
    std::optional<platform::Bytes> hash_;
};

std::int32_t ownProcess() { return static_cast<std::int32_t>(::getpid()); }

TEST(TovikBridgeCodeSignatureIdentity, AnswersTheOwnHashAsLowerCaseHexAndNothingForZeroOrMisSizedHashes) {
    struct Case {
        std::optional<platform::Bytes> hash;
        std::optional<std::string> expected;
    };
    platform::Bytes hash(20);
    // The bytes run from 0xA0 to 0xA0 + 19 = 0xB3. All differ, so a dropped or swapped byte would
    // change the text, and the letters in it pin the lower case.
    for (std::size_t index = 0; index < hash.size(); ++index) hash[index] = static_cast<std::uint8_t>(0xA0 + index);
    // Each refused case trips one check alone: the zero hash has the right length, the 32-byte one
    // is not zero, and the last has no hash to convert.
    const Case cases[] = {
        {hash, "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3"},
        {platform::Bytes(20, 0), std::nullopt},
        {platform::Bytes(32, 0xAB), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto backend = std::make_shared<ScriptedCodeSigning>(c.hash);
        const platform::ScopedBackends installed(platform::Backends{.codeSigning = backend});
        EXPECT_EQ(TovikBridgeCodeSignatureIdentity::codeSignatureHash(ownProcess()), c.expected);
    }
}

TEST(TovikBridgeCodeSignatureIdentity, AnswersNothingForAnyOtherProcess) {
    // This hash would pass the length and zero checks, so an empty answer below has to come from
    // the process id.
    const auto backend = std::make_shared<ScriptedCodeSigning>(platform::Bytes(20, 0x11));
    const platform::ScopedBackends installed(platform::Backends{.codeSigning = backend});
    // The ids are only compared with the caller's own, so it does not matter whether a process
    // with that number exists.
    for (std::int32_t other : {0, -1, 1, static_cast<std::int32_t>(::getppid()), ownProcess() + 1}) {
        EXPECT_EQ(TovikBridgeCodeSignatureIdentity::codeSignatureHash(other), std::nullopt) << other;
    }
    // Shows that the refusal comes before the backend is asked, not that an answer was fetched and
    // then dropped.
    EXPECT_EQ(backend->asked.load(), 0);
}

TEST(TovikBridgeCodeSignatureIdentity, TheOwnUnsignedTestProgramHasItsLiveHash) {
    const auto backend = std::make_shared<platform::linux_::CodeSigningBackend>(std::vector<platform::Bytes>{});
    const platform::ScopedBackends installed(platform::Backends{.codeSigning = backend});
    // The expected hash is read at run time from the same backend, as it belongs to whatever test
    // program is running.
    const auto expected = backend->liveHash(ownProcess());
    // Stops the test here when there is no hash, since the next line dereferences the optional.
    ASSERT_TRUE(expected);
    EXPECT_EQ(TovikBridgeCodeSignatureIdentity::codeSignatureHash(ownProcess()), platform::crypto::hexEncode(*expected));
}

} // namespace
} // namespace tovik::bridge
