// The layering check as scripts/lint runs it, on a small tree of its own: a component whose
// folders include only those the conventions list below them passes; a loop, an include against
// the stated order, a folder the order leaves out, or a component with no stated order fails,
// naming what broke it; and an include counts however it is written.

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

// The conventions' entries, as docs/CONVENTIONS.md writes them: bottom to top.
constexpr const char* kConventions = "# Conventions\n\n"
                                     "- The folders of each component are layers. Bottom to top:\n"
                                     "  - `Base/`:\n"
                                     "    1. `Bottom/`: what names nothing.\n"
                                     "    2. `Middle/` and then\n"
                                     "       `Top/`.\n"
                                     "  - `Kit/`:\n"
                                     "    1. `A/`, `B/`\n"
                                     "    2. `C/`\n"
                                     "- Sources are globbed.\n";

class LayeringScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(tree.path("scripts"));
        std::filesystem::copy_file(std::string(ZEF_SOURCE_DIR) + "/scripts/layering", tree.path("scripts/layering"));
        write("CMakeLists.txt", "tovik_add_component(Kit)\ntovik_add_component(Base)\n");
        write("docs/CONVENTIONS.md", kConventions);
        // Base: Top -> Middle -> Bottom, as its entry states; Kit: C -> B -> A.
        source("Base", "Top/Top.cpp", {"Top/Top.hpp", "Middle/Middle.hpp"});
        source("Base", "Top/Top.hpp", {});
        source("Base", "Middle/Middle.hpp", {"Bottom/Bottom.hpp"});
        source("Base", "Bottom/Bottom.hpp", {});
        source("Kit", "C/C.cpp", {"B/B.hpp"});
        source("Kit", "B/B.hpp", {"A/A.hpp"});
        source("Kit", "A/A.hpp", {});
    }

    void write(const std::string& relative, const std::string& text) const {
        const std::filesystem::path path = tree.path(relative);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    // A source `name` of `component` that includes each of `includes` (component-relative).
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

TEST_F(LayeringScriptTest, TheStatedOrderPassesAndALoopAnIncludeAgainstItOrAFolderItLeavesOutFails) {
    // A test reaching up is no edge, nor a test helper only tests include.
    source("Base", "Bottom/BottomTests.cpp", {"Top/Top.hpp", "Bottom/BottomTesting.hpp"});
    source("Base", "Bottom/BottomTesting.hpp", {"Top/Top.hpp"});
    ProgramRun run = check();
    EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;

    // Bottom reaching up to Top closes a loop and goes against the order.
    source("Base", "Bottom/Bottom.cpp", {"Top/Top.hpp"});
    run = check();
    EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
    EXPECT_NE(run.errors.find("Base: its folders include each other in a loop"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("Bottom/Bottom.cpp includes Top/Top.hpp"), std::string::npos) << run.errors;
    std::filesystem::remove(tree.path("Base/Bottom/Bottom.cpp"));

    // No loop, but A includes C, which the entry lists above it; and B includes its peer A only
    // because the entry lists A first.
    source("Kit", "A/A.cpp", {"C/C.hpp"});
    run = check();
    EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
    EXPECT_NE(run.errors.find("Kit: A includes C (A/A.cpp includes C/C.hpp), which docs/CONVENTIONS.md lists "
                              "above it"),
              std::string::npos)
        << run.errors;
    std::filesystem::remove(tree.path("Kit/A/A.cpp"));

    // A folder the order leaves out, and a component with no order at all.
    source("Kit", "D/D.cpp", {"A/A.hpp"});
    write("CMakeLists.txt", "tovik_add_component(Kit)\ntovik_add_component(Base)\ntovik_add_component(Lone)\n");
    source("Lone", "Up/Up.cpp", {"Down/Down.hpp"});
    source("Lone", "Down/Down.hpp", {});
    run = check();
    EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
    EXPECT_NE(run.errors.find("Kit: the folder D is not in the order docs/CONVENTIONS.md states"), std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("Lone: docs/CONVENTIONS.md states no order of its folders"), std::string::npos)
        << run.errors;
}

// Every way of writing an include the compiler follows counts as that include; one it cannot
// follow, and a linked source, fail by themselves.
TEST_F(LayeringScriptTest, AnIncludeCountsHoweverItIsWritten) {
    struct Case {
        const char* name;
        const char* file;
        std::string text;
    };
    const std::string up = "Base/Top/Top.hpp";
    for (const Case& c : {
             Case{"angle brackets", "Bottom/Low.hpp", "#include <" + up + ">\n"},
             Case{"relative to the file", "Bottom/Low.hpp", "#include \"../Top/Top.hpp\"\n"},
             Case{"a comment inside", "Bottom/Low.hpp", "#include /* up */ \"" + up + "\"\n"},
             Case{"a comment after the hash", "Bottom/Low.hpp", "# /**/ include \"" + up + "\"\n"},
             Case{"a continued line", "Bottom/Low.hpp", "#include \\\n\"" + up + "\"\n"},
             Case{"the next of its name", "Bottom/Low.hpp", "#include_next \"" + up + "\"\n"},
             Case{"an import", "Bottom/Low.hpp", "#import \"" + up + "\"\n"},
             Case{"a path through another folder", "Bottom/Low.hpp", "#include \"Base/Bottom/../Top/Top.hpp\"\n"},
             Case{"doubled slashes", "Bottom/Low.hpp", "#include \"Base//Top/Top.hpp\"\n"},
             Case{"a byte-order mark", "Bottom/Low.hpp", "\xEF\xBB\xBF#include \"" + up + "\"\n"},
             Case{"an inline source", "Bottom/Low.inl", "#include \"" + up + "\"\n"},
             Case{"after a raw string", "Bottom/Low.hpp", "const char* j = R\"x( \" )x\";\n#include \"" + up + "\"\n"},
             Case{"through a test helper other code includes", "Bottom/LowTesting.hpp",
                  "#include \"" + up + "\"\n"},
             Case{"a computed include", "Bottom/Low.hpp", "#define UP \"" + up + "\"\n#include UP\n"},
         }) {
        SCOPED_TRACE(c.name);
        write(std::string("Base/") + c.file, c.text);
        if (std::string(c.file) == "Bottom/LowTesting.hpp")
            source("Base", "Bottom/Low.cpp", {"Bottom/LowTesting.hpp"});
        const ProgramRun run = check();
        EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
        std::filesystem::remove(tree.path(std::string("Base/") + c.file));
        std::filesystem::remove(tree.path("Base/Bottom/Low.cpp"));
    }
    // What only looks like an include is none.
    write("Base/Bottom/Low.hpp", "const char* text = \"#include \\\"" + up + "\\\"\";\n// #include \"" + up + "\"\n");
    ProgramRun run = check();
    EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
    std::filesystem::remove(tree.path("Base/Bottom/Low.hpp"));

    std::filesystem::create_symlink("../Top/Top.hpp", tree.path("Base/Bottom/Linked.hpp"));
    run = check();
    EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
    EXPECT_NE(run.errors.find("Base/Bottom/Linked.hpp is a symbolic link"), std::string::npos) << run.errors;
}

} // namespace
} // namespace zef::e2e
