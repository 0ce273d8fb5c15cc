/*
 * Exercises the validator's rules against real directories, files and symbolic links in a
 * temporary root. The cases build on one another: first which names may be children, then which
 * file types, then the marker that proves ownership, and last what cleaning may remove. Refusal
 * cases tend to differ from an accepted one in a single respect, so a failure points at the rule
 * that broke.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Core/Files/Path.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotPathValidator.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotStoreTesting.hpp"

namespace tovik::automation {
namespace {

using testing::makeMarkedDirectory;
using testing::writeTextFile;
using Validator = SnapshotPathValidator;
const std::string kId = "ps1_0123456789abcdef0123456789abcdef";

// GoogleTest constructs this fixture anew for each test, so entries made by one test never affect
// another.
class SnapshotPathValidatorTest : public ::testing::Test {
protected:
    platform::testing::TempDir temp;
    // The validator returns paths under the resolved root, so the expected strings must start from
    // the resolved path too. `temp` has to stay declared first, because this initializer reads it.
    std::string root = platform::fs::resolvingSymlinksInPath(temp.path());
};

TEST_F(SnapshotPathValidatorTest, ChildNamesAreSingleComponentsWithoutControlOrFormatCharacters) {
    for (const std::string name : {"", ".", "..", "a/b", "/", "line\nfeed", "zero\u200Bwidth", "nul\x01"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Validator::directChildURL(name, root));
    }
    // A child that does not exist yet is accepted, which lets a caller obtain the path before
    // creating the directory.
    EXPECT_EQ(Validator::directChildURL("not-yet", root), root + "/not-yet");
    ASSERT_EQ(::symlink(root.c_str(), temp.path("via-link").c_str()), 0);
    EXPECT_EQ(Validator::directChildURL("not-yet", temp.path("via-link")), root + "/not-yet")
        << "a root reached through a link is resolved";
}

TEST_F(SnapshotPathValidatorTest, OnlyRealDirectoriesAreChildren) {
    ASSERT_EQ(::mkdir(temp.path("real").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(temp.path("real").c_str(), temp.path("linked").c_str()), 0);
    writeTextFile(temp.path("file"), "x");
    EXPECT_EQ(Validator::directChildURL("real", root), root + "/real");
    // The link's target is itself an acceptable child, so only the refusal to follow links can
    // reject it.
    EXPECT_FALSE(Validator::directChildURL("linked", root));
    EXPECT_FALSE(Validator::directChildURL("file", root));
}

TEST_F(SnapshotPathValidatorTest, OwnershipNeedsTheExactIdInARegularMarker) {
    makeMarkedDirectory(root, kId, kId);
    EXPECT_EQ(Validator::producerOwnedDirectChildURL(kId, root), root + "/" + kId);

    const std::string trailing = "ps1_11111111111111111111111111111111";
    // The marker is one byte longer than the id; a comparison that trimmed whitespace would
    // wrongly accept it.
    makeMarkedDirectory(root, trailing, trailing + "\n");
    EXPECT_FALSE(Validator::producerOwnedDirectChildURL(trailing, root));

    const std::string linked = "ps1_22222222222222222222222222222222";
    ASSERT_EQ(::mkdir(temp.path(linked).c_str(), 0700), 0);
    // The link's target holds exactly the right bytes, so the refusal must come from the marker
    // not being a regular file.
    writeTextFile(temp.path("elsewhere"), linked);
    ASSERT_EQ(
        ::symlink(temp.path("elsewhere").c_str(), temp.path(linked + "/.producer-bound-reference").c_str()),
        0);
    EXPECT_FALSE(Validator::producerOwnedDirectChildURL(linked, root));

    const std::string upper = "ps1_ABCDEF0123456789ABCDEF0123456789";
    // Name and marker agree here, leaving the upper-case hex digits as the reason for refusal.
    makeMarkedDirectory(root, upper, upper);
    EXPECT_FALSE(Validator::producerOwnedDirectChildURL(upper, root));
    const std::string other = "ps1_33333333333333333333333333333333";
    // A well-formed marker naming another snapshot confers no ownership.
    makeMarkedDirectory(root, other, kId);
    EXPECT_FALSE(Validator::producerOwnedDirectChildURL(other, root));
}

TEST_F(SnapshotPathValidatorTest, CleaningReachesStagingAndLegacyDirectoriesOnly) {
    const std::string staging = ".pending-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    // Same UUID as above with only the letter case changed.
    const std::string lowerStaging = ".pending-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    ASSERT_EQ(::mkdir(temp.path(staging).c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(temp.path(lowerStaging).c_str(), 0700), 0);
    EXPECT_EQ(Validator::cleanupEligibleDirectChildURL(staging, root), root + "/" + staging);
    EXPECT_FALSE(Validator::cleanupEligibleDirectChildURL(lowerStaging, root));

    const std::string legacy = "1700000000000-1234";
    // Matches the legacy name form but gets no "snapshot.json", showing that the name alone does
    // not make a directory removable.
    const std::string emptyLegacy = "1700000000001-1234";
    ASSERT_EQ(::mkdir(temp.path(legacy).c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(temp.path(emptyLegacy).c_str(), 0700), 0);
    writeTextFile(temp.path(legacy + "/snapshot.json"), "{}");
    EXPECT_EQ(Validator::cleanupEligibleDirectChildURL(legacy, root), root + "/" + legacy);
    EXPECT_FALSE(Validator::cleanupEligibleDirectChildURL(emptyLegacy, root));
    EXPECT_FALSE(Validator::cleanupEligibleDirectChildURL("foreign", root));

    // Most refused names keep the valid total of 18 characters, so a length check alone would not
    // pass: "170000000000-12345" splits 12 and 5, "17000000000001-234" splits 14 and 3. The last
    // is one digit short.
    for (const auto& [name, legacyForm] :
         std::vector<std::pair<std::string, bool>>{{"1700000000000-1234", true},
                                                   {"170000000000-12345", false},
                                                   {"1700000000000_1234", false},
                                                   {"17000000000001-234", false},
                                                   {"1700000000000-12a4", false},
                                                   {"1700000000000-123", false}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Validator::isLegacyTimestampSnapshotID(name), legacyForm);
    }
}

} // namespace
} // namespace tovik::automation
