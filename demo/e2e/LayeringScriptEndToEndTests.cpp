// The layering check as scripts/lint runs it, on a small tree of its own: a component whose
// folders only point down passes, a loop in one that has none fails naming the loop, and in a
// component whose layers are still to be made, an edge its baseline does not hold fails while the
// ones it holds pass.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Testing/TempDir.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::process::Termination;

class LayeringScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(tree.path("scripts"));
        std::filesystem::copy_file(std::string(ZEF_SOURCE_DIR) + "/scripts/layering", tree.path("scripts/layering"));
        write("CMakeLists.txt", "tovik_add_component(Kit)\ntovik_add_component(Base)\n");
        write("scripts/layering-baseline", "");
    }

    void write(const std::string& relative, const std::string& text) const {
        const std::filesystem::path path = tree.path(relative);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    // A source of `folder` in `component` that includes each of `includes` (component-relative).
    void source(const std::string& component, const std::string& name, const std::vector<std::string>& includes) const {
        std::string text;
        for (const std::string& include : includes) text += "#include \"" + component + "/" + include + "\"\n";
        write(component + "/" + name, text);
    }

    // The check run from the tree's own folder, outside any checkout.
    ProgramRun check() const {
        return runProgram("/bin/sh", {"-c", "cd \"$0\" && exec perl scripts/layering --check", tree.path()});
    }

    platform::testing::TempDir tree;
};

TEST_F(LayeringScriptTest, ALoopFailsAComponentThatHasNoneAndOnlyAnEdgeItsBaselineLacksFailsOneThatHas) {
    // Base: Top -> Middle -> Bottom, no loop.
    source("Base", "Top/Top.cpp", {"Middle/Middle.hpp"});
    source("Base", "Middle/Middle.hpp", {"Bottom/Bottom.hpp"});
    source("Base", "Bottom/Bottom.hpp", {});
    // A test reaching up is no edge.
    source("Base", "Bottom/BottomTests.cpp", {"Top/Top.hpp"});
    ProgramRun run = check();
    EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;

    // Bottom reaching up to Top closes a loop in a component that had none.
    source("Base", "Bottom/Bottom.cpp", {"Top/Top.hpp"});
    run = check();
    EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
    EXPECT_NE(run.errors.find("Base"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("Bottom/Bottom.cpp includes Top/Top.hpp"), std::string::npos) << run.errors;
    std::filesystem::remove(tree.path("Base/Bottom/Bottom.cpp"));

    // Kit still has a loop, held by its baseline: its edges pass, and one more fails.
    source("Kit", "A/A.cpp", {"B/B.hpp"});
    source("Kit", "B/B.cpp", {"A/A.hpp"});
    write("scripts/layering-baseline", "Kit A -> B\nKit B -> A\n");
    run = check();
    EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
    source("Kit", "C/C.cpp", {"A/A.hpp"});
    source("Kit", "A/A2.cpp", {"C/C.hpp"});
    run = check();
    EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
    EXPECT_NE(run.errors.find("a new include edge A -> C (A/A2.cpp includes C/C.hpp)"), std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("a new include edge C -> A (C/C.cpp includes A/A.hpp)"), std::string::npos)
        << run.errors;
}

} // namespace
} // namespace zef::e2e
