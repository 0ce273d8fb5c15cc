// The demo script chaining commands against one host: a later command's request is filled from
// the replies printed before it.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Testing/ScopedEnv.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;

// Gives a fallback value instead of a null pointer when the key is missing, so lookups can be
// nested without a check at each level. The fallback is static because the returned reference must
// outlive the call; otherwise the reference points into `object`, which has to stay alive while it
// is used.
const Value& chainedMember(const Value& object, std::string_view key) {
    static const Value none;
    const auto* member = object.find(key);
    return member != nullptr ? *member : none;
}

// Tries the signed form first, then the unsigned one. A missing or non-integer member gives -1,
// which cannot equal the positive identifiers expected below, so it fails the comparison instead
// of crashing.
std::int64_t chainedInteger(const Value& object, std::string_view key) {
    const Value& value = chainedMember(object, key);
    if (const auto* signedValue = value.asInteger())
        return *signedValue;
    if (const auto* unsignedValue = value.asUnsignedInteger())
        return static_cast<std::int64_t>(*unsignedValue);
    return -1;
}

TEST_F(EndToEndTest, OneDemoRunActsOnTheSnapshotItsOwnInspectMade) {
    // Kept apart from `directory`, so the picture written here does not upset the checks that
    // `directory` ends up empty.
    const platform::testing::TempDir screenshots;
    platform::testing::ScopedEnv environment;
    useBuiltDemoPrograms(environment);
    environment.unset("XDG_RUNTIME_DIR");
    environment.set("TMPDIR", directory.path());
    const std::string demo = std::string(ZEF_SOURCE_DIR) + "/scripts/demo";

    const auto run =
        runProgram(demo, {"inspect", "4194305", "101", screenshots.path("notes.png"), "--then", "action",
                          R"(--input={"op":"click","snapshot":"{snapshot_id}","element":"{element:Save}"})"});
    ASSERT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
    const auto lines = outputLines(run.output);
    // Each of the two commands prints one line. This must stop the test on failure, because both
    // lines are indexed next.
    ASSERT_EQ(lines.size(), 2u) << run.output;
    const Value inspected = platform::json::parse(lines[0]);
    const Value acted = platform::json::parse(lines[1]);
    const std::string snapshot = stringMember(chainedMember(inspected, "data"), "snapshot_id");
    // Two empty strings would compare equal below, so an empty identifier has to end the test
    // here.
    ASSERT_FALSE(snapshot.empty()) << lines[0];
    // The action named that very snapshot, and was answered about the inspected window.
    EXPECT_EQ(stringMember(chainedMember(acted, "data"), "action"), "click") << lines[1];
    EXPECT_EQ(stringMember(chainedMember(acted, "data"), "snapshot_id"), snapshot) << lines[1];
    const Value& receipt = chainedMember(acted, "target_receipt");
    EXPECT_EQ(chainedInteger(receipt, "pid"), 4194305) << lines[1];
    EXPECT_EQ(chainedInteger(receipt, "window_id"), 101) << lines[1];
    // The expected value is taken from the inspect reply, so this tests that the two replies
    // agree, not a fixed number.
    EXPECT_EQ(stringMember(receipt, "process_start_identity_decimal"),
              stringMember(chainedMember(inspected, "target_receipt"), "process_start_identity_decimal"));
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));

    // A placeholder that nothing printed so far fills stops the run before that command.
    const auto unfilled = runProgram(demo, {"apps", "--then", "windows", "{pid:Nowhere}", "--then", "apps"});
    EXPECT_EQ(unfilled.termination, Termination::exited(2)) << unfilled.output << unfilled.errors;
    // Of the three commands only the first `apps` printed a reply; neither `windows` nor the
    // `apps` after it did.
    EXPECT_EQ(outputLines(unfilled.output).size(), 1u) << unfilled.output;
    EXPECT_NE(unfilled.errors.find("scripts/demo: no earlier reply fills {pid:Nowhere}"), std::string::npos)
        << unfilled.errors;
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

} // namespace
} // namespace zef::e2e
