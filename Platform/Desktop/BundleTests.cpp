/*
 * Builds small bundles in temporary directories and checks what Bundle reads from them and what it
 * leaves out. makeBundle lays out the directories, the dictionary and optionally an executable;
 * tests then break one part, by bad JSON, a link, a wrong name or a wrong type, and expect the
 * values that depend on it to be absent. The last two tests start from an executable's path and
 * check which bundle a process running it would get.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/Bundle.hpp"
#include "Platform/Linux/ProcessInformation.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform {
namespace {

using testing::TempDir;

// Returns void because a fatal ASSERT can only return from a void function; a failure ends this
// helper and marks the test failed, but the caller carries on.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good()) << path;
}

// mkdir creates one level and fails if the directory exists, so parents come first and each bundle
// in a root needs its own name.
void makeDirectory(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }

// "<root>/<name>.app" with the dictionary `info` and, when `executable` is given, that file in
// Contents/MacOS.
std::string makeBundle(const TempDir& root, const std::string& name, const std::string& info,
                       const std::string& executable = {}) {
    const std::string bundle = root.path(name + ".app");
    makeDirectory(bundle);
    makeDirectory(bundle + "/Contents");
    makeDirectory(bundle + "/Contents/MacOS");
    writeFile(bundle + "/Contents/Info.json", info);
    // A regular file of this name is enough for Bundle::make, which checks neither its text nor
    // its mode.
    if (!executable.empty()) writeFile(bundle + "/Contents/MacOS/" + executable, "#!/bin/true\n");
    return bundle;
}

TEST(Bundle, ReadsTheStandInLayout) {
    TempDir root;
    const std::string path = makeBundle(
        root, "Editor",
        R"({"CFBundleIdentifier": "com.example.Editor", "CFBundleExecutable": "Editor", "CFBundleVersion": "57",
            "Numbers": [1, 2.5, true, null]})",
        "Editor");
    const auto bundle = Bundle::make(path + "/");
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(bundle->bundlePath(), path);
    EXPECT_EQ(bundle->bundleIdentifier(), "com.example.Editor");
    EXPECT_EQ(bundle->executablePath(), path + "/Contents/MacOS/Editor");
    EXPECT_EQ(bundle->executableURL(), Url::fileURL(path + "/Contents/MacOS/Editor"));
    EXPECT_EQ(bundle->bundleURL().absoluteString(), Url::fileURL(path, true).absoluteString());
    ASSERT_TRUE(bundle->infoDictionary().has_value());
    EXPECT_EQ(*bundle->infoDictionary(),
              Value::dictionary({
                  {Value::string("CFBundleIdentifier"), Value::string("com.example.Editor")},
                  {Value::string("CFBundleExecutable"), Value::string("Editor")},
                  {Value::string("CFBundleVersion"), Value::string("57")},
                  {Value::string("Numbers"),
                   Value::array({Value::integer(1), Value::real(2.5), Value::boolean(true), Value::null()})},
              }));
    // The same bundle through its file URL; other URLs name no bundle.
    EXPECT_EQ(Bundle::make(Url::fileURL(path, true)), bundle);
    // Same path, different scheme: the directory does exist, so the refusal has to come from the
    // scheme.
    EXPECT_EQ(Bundle::make(*Url::make("https://example.com" + path)), std::nullopt);
}

TEST(Bundle, WithoutAReadableDictionaryABundleHasNoIdentifierAndNoExecutable) {
    TempDir root;
    TempDir elsewhere;
    const std::string outside = elsewhere.path("Info.json");
    // A complete dictionary outside the bundle: if a link were followed, "planted" would appear as
    // the identifier, so an absent one shows that the link was refused.
    writeFile(outside, R"({"CFBundleIdentifier": "planted", "CFBundleExecutable": "x"})");

    struct Row {
        std::string name;
        std::string info;
    };
    // The first is broken JSON, the second valid JSON but an array, and in the third the padding
    // alone is 1048576 bytes, the whole read limit, so the text around it pushes the file over.
    const Row rows[] = {
        {"NotJson", "{"},
        {"NotAnObject", R"(["CFBundleIdentifier"])"},
        {"Oversized", R"({"CFBundleIdentifier": "big", "pad": ")" + std::string(1024 * 1024, 'x') + R"("})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto bundle = Bundle::make(makeBundle(root, row.name, row.info, "x"));
        ASSERT_TRUE(bundle.has_value());
        EXPECT_EQ(bundle->infoDictionary(), std::nullopt);
        EXPECT_EQ(bundle->bundleIdentifier(), std::nullopt);
        EXPECT_EQ(bundle->executablePath(), std::nullopt);
    }

    // Links inside the bundle are never followed out of it.
    const std::string linkedInfo = makeBundle(root, "LinkedInfo", "{}", "x");
    ASSERT_EQ(::unlink((linkedInfo + "/Contents/Info.json").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (linkedInfo + "/Contents/Info.json").c_str()), 0);
    EXPECT_EQ(Bundle::make(linkedInfo)->bundleIdentifier(), std::nullopt);

    const std::string linkedContents = root.path("LinkedContents.app");
    makeDirectory(linkedContents);
    // Here Contents itself is the link, and its target holds Info.json at the very place where a
    // bundle would have it.
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), (linkedContents + "/Contents").c_str()), 0);
    EXPECT_EQ(Bundle::make(linkedContents)->bundleIdentifier(), std::nullopt);

    // An empty directory is a bundle without anything.
    const std::string empty = root.path("Empty.app");
    makeDirectory(empty);
    EXPECT_EQ(Bundle::make(empty), Bundle(empty, std::nullopt, std::nullopt));

    // A missing path or a file is no bundle.
    EXPECT_EQ(Bundle::make(root.path("Missing.app")), std::nullopt);
    // Exists but is a file, so opening it as a directory fails.
    EXPECT_EQ(Bundle::make(outside), std::nullopt);
    EXPECT_EQ(Bundle::make(std::string()), std::nullopt);
}

TEST(Bundle, TheExecutableMustBeOneRegularFileInContentsMacOS) {
    TempDir root;
    TempDir elsewhere;
    writeFile(elsewhere.path("tool"), "#!/bin/true\n");
    // The auto return type copies the optional out; a reference would dangle once the temporary
    // Bundle is gone.
    const auto executableOf = [&](const std::string& name, const std::string& executable) {
        return Bundle::make(makeBundle(root, name,
                                       R"({"CFBundleIdentifier": "a.b", "CFBundleExecutable": ")" + executable + R"("})"))
            ->executablePath();
    };
    EXPECT_EQ(executableOf("Missing", "tool"), std::nullopt);
    EXPECT_EQ(executableOf("Parent", "../../../" + elsewhere.path("tool").substr(1)), std::nullopt);
    EXPECT_EQ(executableOf("Dot", "."), std::nullopt);
    EXPECT_EQ(executableOf("Blank", ""), std::nullopt);

    const std::string linked = makeBundle(root, "Linked", R"({"CFBundleExecutable": "tool"})");
    // The target is a regular file, so a check that followed the link would accept it; the link's
    // own type is what gets it refused.
    ASSERT_EQ(::symlink(elsewhere.path("tool").c_str(), (linked + "/Contents/MacOS/tool").c_str()), 0);
    EXPECT_EQ(Bundle::make(linked)->executablePath(), std::nullopt);

    // 7 is found under both keys but is not a string, so each lookup reports nothing while the
    // dictionary itself is still read.
    const std::string notString = makeBundle(root, "Number", R"({"CFBundleExecutable": 7, "CFBundleIdentifier": 7})");
    EXPECT_EQ(Bundle::make(notString)->executablePath(), std::nullopt);
    EXPECT_EQ(Bundle::make(notString)->bundleIdentifier(), std::nullopt);
}

TEST(Bundle, MainBundleOfAnExecutable) {
    TempDir root;
    const std::string app =
        makeBundle(root, "Host", R"({"CFBundleIdentifier": "app.tovik.mac", "CFBundleExecutable": "Host"})", "Host");
    // Lies beside Host but is not the name in CFBundleExecutable, so the app must not be taken as
    // its bundle.
    writeFile(app + "/Contents/MacOS/helper", "#!/bin/true\n");

    // The bundle's own executable: the enclosing bundle.
    const Bundle inside = Bundle::mainOfExecutable(app + "/Contents/MacOS/Host");
    EXPECT_EQ(inside.bundlePath(), app);
    EXPECT_EQ(inside.bundleIdentifier(), "app.tovik.mac");
    EXPECT_EQ(inside.executablePath(), app + "/Contents/MacOS/Host");

    // Another executable of the bundle, or one outside any bundle: its directory, without a
    // dictionary (these executables carry no manifest).
    for (const std::string& executable : {app + "/Contents/MacOS/helper", root.path("tovik")}) {
        SCOPED_TRACE(executable);
        const Bundle outside = Bundle::mainOfExecutable(executable);
        // Cuts at the last slash: for the helper this leaves a path ending in
        // "Host.app/Contents/MacOS", not the app directory.
        EXPECT_EQ(outside.bundlePath(), executable.substr(0, executable.rfind('/')));
        EXPECT_EQ(outside.executablePath(), executable);
        EXPECT_EQ(outside.infoDictionary(), std::nullopt);
        EXPECT_EQ(outside.bundleIdentifier(), std::nullopt);
    }
}

TEST(Bundle, MainBundleComesFromThisProcessExecutable) {
    // Not from the first argument: a starter may put anything there.
    ScopedBackends none({});
    // With no process backend installed, Bundle::main() has to fall back to the running
    // executable.
    const auto executable = linux_::currentExecutablePath();
    ASSERT_TRUE(executable.has_value());
    const Bundle main = Bundle::main();
    EXPECT_EQ(main.executablePath(), executable);
    // Holds as long as the test binary is not itself the named executable of a bundle.
    EXPECT_EQ(main.bundlePath(), executable->substr(0, executable->rfind('/')));
    EXPECT_EQ(main, Bundle::mainOfCurrentExecutable());
}

} // namespace
} // namespace platform
