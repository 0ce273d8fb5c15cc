/*
 * Runs the rename modes against a real folder and checks both the error number and what the two
 * names hold afterwards. One loop walks a table: a row starts from a fresh "a" holding "source"
 * and, if asked, a "b" holding "target", so the text read back tells which file stands where.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "Platform/Core/Files/Rename.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::fs {
namespace {

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives 0 when nothing is thrown, so an expected 0 means success; an exception of another type
// passes through and fails the test.
template <typename F>
int errnoOf(F&& call) {
    try {
        call();
    } catch (const PosixError& error) {
        return error.errorNumber();
    }
    return 0;
}

class RenameTest : public ::testing::Test {
protected:
    // Declared before `dir`, whose initialiser needs the path, and so destroyed after it.
    platform::testing::TempDir temp;
    UniqueFd dir = openDirectory(temp.path());
};

TEST_F(RenameTest, ModesReplaceRefuseOrSwap) {
    struct Case {
        const char* name;
        RenameMode mode;
        bool targetExists;
        int error;
        const char* sourceAfter;  // nullptr: gone
        const char* targetAfter;
    };
    // A refused rename must leave both names alone: no-replace over "b" keeps "source" and
    // "target", and an exchange without "b" creates nothing.
    const Case cases[] = {
        {"replace over existing", RenameMode::replace, true, 0, nullptr, "source"},
        {"no-replace onto free name", RenameMode::noReplace, false, 0, nullptr, "source"},
        {"no-replace over existing", RenameMode::noReplace, true, EEXIST, "source", "target"},
        {"exchange", RenameMode::exchange, true, 0, "target", "source"},
        {"exchange with missing", RenameMode::exchange, false, ENOENT, "source", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(temp.path("a").c_str());
        ::unlink(temp.path("b").c_str());
        writeText(temp.path("a"), "source");
        if (c.targetExists) writeText(temp.path("b"), "target");

        EXPECT_EQ(errnoOf([&] { renameAt(dir.get(), "a", dir.get(), "b", c.mode); }), c.error);

        if (c.sourceAfter) {
            EXPECT_EQ(readText(temp.path("a")), c.sourceAfter);
        } else {
            EXPECT_NE(::access(temp.path("a").c_str(), F_OK), 0);
        }
        if (c.targetAfter) {
            EXPECT_EQ(readText(temp.path("b")), c.targetAfter);
        } else {
            EXPECT_NE(::access(temp.path("b").c_str(), F_OK), 0);
        }
    }
}

} // namespace
} // namespace platform::fs
