#include "Platform/Linux/CodeManifest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/TestSigner.hpp"

namespace platform::linux_ {
namespace {

using testing::TempDir;
using testing::TestSigner;

json::Value info() {
    return json::parse(R"({"CFBundleIdentifier":"app.tovik.tool","CFBundleVersion":"7","nested":{"n":[1,true]}})");
}

struct ManifestFixture : ::testing::Test {
    TempDir dir;
    TestSigner signer{"ABCDE12345"};
    std::string executable = dir.path("tool");

    void SetUp() override { fs::writeFileAtomically(executable, bytesOf("#!/bin/true\nbytes"), 0755); }
};

TEST(CodeManifestHash, IsTheFirstTwentyBytesOfTheFilesSHA256) {
    TempDir dir;
    fs::writeFileAtomically(dir.path("abc"), bytesOf("abc"));
    const fs::UniqueFd fd = fs::openAt(fs::atCurrentDirectory, dir.path("abc"), O_RDONLY);
    ASSERT_EQ(::lseek(fd.get(), 2, SEEK_SET), 2);  // the offset does not matter
    EXPECT_EQ(crypto::hexEncode(codeHashOfFile(fd.get())), "ba7816bf8f01cfea414140de5dae2223b00361a3");

    // A million bytes: many reads, the last one short.
    fs::writeFileAtomically(dir.path("million"), Bytes(1'000'000, 'a'));
    const fs::UniqueFd million = fs::openAt(fs::atCurrentDirectory, dir.path("million"), O_RDONLY);
    EXPECT_EQ(crypto::hexEncode(codeHashOfFile(million.get())), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48");
}

TEST(TeamIdentifier, IsTenUpperCaseLettersOrDigits) {
    EXPECT_TRUE(isValidTeamIdentifier("ABCDE12345"));
    for (const char* bad : {"ABCDE1234", "ABCDE123456", "abcde12345", "ABCDE-1234", "ABCDE.1234", ""}) {
        EXPECT_FALSE(isValidTeamIdentifier(bad)) << bad;
    }
}

TEST_F(ManifestFixture, SignedManifestVerifiesOnlyAgainstItsAnchorAndReadsBackByteForByte) {
    const CodeManifest manifest = signer.sign(executable, "app.tovik.tool", info());
    EXPECT_TRUE(manifest.verifies({signer.anchorPublicKey()}));
    EXPECT_FALSE(manifest.verifies({}));
    EXPECT_FALSE(manifest.verifies({TestSigner().anchorPublicKey()}));
    EXPECT_TRUE(manifest.verifies({TestSigner().anchorPublicKey(), signer.anchorPublicKey()}));

    const auto read = CodeManifest::read(executable);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, manifest);
    EXPECT_EQ(read->fileContents(), manifest.fileContents());
    EXPECT_EQ(read->executableName, "tool");
    EXPECT_EQ(read->teamIdentifier, "ABCDE12345");

    // The same team key certified by an anchor that is not configured.
    EXPECT_FALSE(signer.withOtherAnchor().sign(executable, "app.tovik.tool").verifies({signer.anchorPublicKey()}));
}

TEST_F(ManifestFixture, AnyChangedFieldBreaksTheSignature) {
    const CodeManifest manifest = signer.sign(executable, "app.tovik.tool", info(), json::parse(R"({"e":true})"));
    const TeamCertificate otherCertificate = signer.otherTeam("ZZZZZ99999").certificate();
    const std::pair<const char*, std::function<void(CodeManifest&)>> changes[] = {
        {"identifier", [](CodeManifest& m) { m.identifier = "app.tovik.other"; }},
        {"team", [](CodeManifest& m) { m.teamIdentifier = "ZZZZZ99999"; }},
        {"hash", [](CodeManifest& m) { m.codeHash[0] ^= 1; }},
        {"executable", [](CodeManifest& m) { m.executableName = "other"; }},
        {"info", [](CodeManifest& m) { m.info.set("CFBundleVersion", "8"); }},
        {"entitlements", [](CodeManifest& m) { m.entitlements.reset(); }},
        {"certificate of another team", [&](CodeManifest& m) { m.certificate = otherCertificate; }},
        {"certificate team", [](CodeManifest& m) { m.certificate.teamIdentifier = "ZZZZZ99999"; }},
        {"signature", [](CodeManifest& m) { m.signature[5] ^= 1; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        CodeManifest changed = manifest;
        change(changed);
        EXPECT_FALSE(changed.verifies({signer.anchorPublicKey()}));
    }
}

TEST_F(ManifestFixture, ReadRefusesWhatIsNotThisExecutablesManifest) {
    const CodeManifest manifest = signer.sign(executable, "app.tovik.tool");
    const std::string manifestPath = dir.path(CodeManifest::fileName("tool"));
    const Bytes good = manifest.fileContents();

    const std::pair<const char*, std::function<void()>> cases[] = {
        {"missing", [&] { ::unlink(manifestPath.c_str()); }},
        {"a link to the manifest",
            [&] {
                fs::writeFileAtomically(dir.path("elsewhere"), good);
                ::unlink(manifestPath.c_str());
                ASSERT_EQ(::symlink(dir.path("elsewhere").c_str(), manifestPath.c_str()), 0);
            }},
        {"too large", [&] { fs::writeFileAtomically(manifestPath, Bytes(CodeManifest::kMaximumByteCount + 1, ' ')); }},
        {"not JSON", [&] { fs::writeFileAtomically(manifestPath, bytesOf("{")); }},
        {"another executable's",
            [&] {
                fs::writeFileAtomically(dir.path("other"), bytesOf("x"), 0755);
                signer.sign(dir.path("other"), "app.tovik.other");
                ::rename(dir.path(CodeManifest::fileName("other")).c_str(), manifestPath.c_str());
            }},
        {"a short hash",
            [&] {
                auto value = json::parse(stringOf(good));
                value.set("codeHash", "AAAA");
                fs::writeFileAtomically(manifestPath, bytesOf(json::write(value, json::CoderOptions::canonical())));
            }},
        {"a malformed team",
            [&] {
                auto value = json::parse(stringOf(good));
                value.set("teamIdentifier", "abcde12345");
                fs::writeFileAtomically(manifestPath, bytesOf(json::write(value, json::CoderOptions::canonical())));
            }},
    };
    for (const auto& [name, damage] : cases) {
        SCOPED_TRACE(name);
        fs::writeFileAtomically(manifestPath, good);
        ASSERT_TRUE(CodeManifest::read(executable).has_value());
        damage();
        EXPECT_FALSE(CodeManifest::read(executable).has_value());
    }
}

TEST_F(ManifestFixture, SigningRefusesAMismatchedCertificateAndMalformedTeams) {
    EXPECT_THROW(CodeManifest::sign(crypto::Ed25519PrivateKey::generate(), signer.certificate(), "id", "tool",
                     Bytes(kCodeHashByteCount), json::Value::object(), std::nullopt),
        std::invalid_argument);
    EXPECT_THROW(TeamCertificate::issue(crypto::Ed25519PrivateKey::generate(), "abcde12345",
                     crypto::Ed25519PrivateKey::generate().publicKey()),
        std::invalid_argument);
}

} // namespace
} // namespace platform::linux_
