/*
 * Drives a simulated save panel through accessibility actions and key events, then checks both the
 * panel's state and the real files on disk. The fixture builds a temporary tree with a permitted
 * root and a sibling directory outside it, and its helpers open a panel on that root and press or
 * type by element name. A test typically opens a panel, presses ok, answers the replace question
 * if one is raised, and then looks at the directory, the inode or the contents. The last test
 * builds a panel from a JSON scene on a desktop of its own instead.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Core/Url.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "Platform/Desktop/KeyboardKeyCodes.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Platform/Testing/TempDir.hpp"

// The scripted save panel: its fields, keys and buttons, and the real files it writes (only below
// its root).

namespace platform::sim {
namespace {

using Spec = Desktop::FilePanelSpec;

// googletest constructs a new fixture object for each test, so every test starts with its own
// temporary tree and nothing written by one test is seen by the next.
class SimFilePanel : public testing::EditorDesktopTest {
protected:
    void SetUp() override {
        EditorDesktopTest::SetUp();
        fs::createDirectories(temp.path("root/inner"), 0700);
        // A sibling of root, not a child, so that a panel can show an existing directory in which
        // it may not write.
        fs::createDirectories(temp.path("outside"), 0700);
    }

    // Returns the ID of the window that carries the panel; for a sheet that is the document
    // window's own ID. The spec is taken by value, so filling in the defaults leaves the caller's
    // copy alone, which matters to tests that loop over prepared specs.
    std::uint32_t open(Spec spec) {
        // The root is overwritten whatever the caller set, which keeps every write of these tests
        // inside the temporary tree. The directory is only a default, so a test can still show one
        // outside the root.
        spec.root = temp.path("root");
        if (spec.directory.empty())
            spec.directory = temp.path("root");
        return desktop.openFilePanel(editor, spec);
    }
    // Takes the name without its "filePanel." prefix, whereas setText and text take the full
    // element name. A failing ASSERT here returns from this helper only; the calling test runs on.
    void press(const std::string& name) {
        ASSERT_EQ(ax->performAction(el("filePanel." + name), "AXPress"), 0);
    }
    void setText(const std::string& name, const std::string& text) {
        ASSERT_EQ(ax->setAttributeValue(el(name), "AXValue", Value::string(text)), 0);
    }
    std::optional<std::string> text(const std::string& name) const { return desktop.text(editor, name); }
    void returnKey() { desktop.keyDown(keyboard::keycode::return_, 0, "\r"); }
    // A panel counts as open as long as the editor has a panel directory to report.
    bool panelOpen() const { return desktop.filePanelDirectory(editor).has_value(); }

    platform::testing::TempDir temp;
};

TEST_F(SimFilePanel, SaveWritesTheNamedFilePrivatelyPointsTheDocumentAtItAndCloses) {
    open({.fileName = "notes.txt"});
    press("ok");
    const std::string written = temp.path("root") + "/notes.txt";
    // 0600 lets the owner read and write and gives group and others nothing.
    EXPECT_EQ(fs::statusFollowingLinks(written).permissions, 0600U);
    EXPECT_FALSE(panelOpen());
    const auto document = read(window(), "AXDocument");
    ASSERT_TRUE(document.value && document.value->stringValue());
    // AXDocument holds a URL string, so it is parsed back to a path before it is compared with the
    // plain file path.
    EXPECT_EQ(Url::make(*document.value->stringValue())->path(), written);
}

TEST_F(SimFilePanel, ASheetPanelHangsFromItsDocumentWindowAndClosesAloneWhenItSaves) {
    // Taken before the panel opens, so that the ID returned by open can be compared with that of
    // the window already there.
    const std::uint32_t document = *desktop.windowID(editor, "document");
    EXPECT_EQ(open({.presentation = Spec::Presentation::sheet, .fileName = "sheet.txt"}), document);
    const auto panel = el("filePanel");
    EXPECT_EQ(read(panel, "AXRole").value, Value::string("AXSheet"));
    EXPECT_EQ(read(panel, "AXParent").value, Value::element(window()));
    EXPECT_EQ(read(window(), "AXSheets").value, Value::array({Value::element(panel)}));
    const auto windows = read(ax->createApplication(editor), "AXWindows").value;
    ASSERT_TRUE(windows && windows->arrayValue());
    const Value::Array& listed = *windows->arrayValue();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), Value::element(panel)), 0)
        << "listed by its window only";
    press("ok");
    EXPECT_TRUE(fs::itemExists(temp.path("root/sheet.txt")));
    EXPECT_FALSE(panelOpen());
    EXPECT_TRUE(desktop.windowFrame(document)) << "the document window stays";
    // An empty array is expected here, not a missing value: the attribute stays readable once the
    // sheet is gone.
    EXPECT_EQ(read(window(), "AXSheets").value, Value::array({}));
}

TEST_F(SimFilePanel, NothingIsWrittenOutsideTheRootAndThePanelStaysOpen) {
    open({.directory = temp.path("outside"), .fileName = "escape.txt"});
    press("ok");
    EXPECT_FALSE(fs::itemExists(temp.path("outside/escape.txt")));
    EXPECT_TRUE(panelOpen());
}

TEST_F(SimFilePanel, ANameThatIsNoEntryOfTheShownDirectoryWritesNothingAnywhere) {
    // A file beside the root that a name climbing out of it would replace, and one inside it.
    fs::writeFileAtomically(temp.path("victim.txt"), Bytes{'k', 'e', 'e', 'p'});
    fs::writeFileAtomically(temp.path("root/inner/kept.txt"), Bytes{'k', 'e', 'e', 'p'});
    // The directory handle is a temporary that lives to the end of the return expression, so it is
    // still open while the listing is read.
    const auto listing = [&](const std::string& directory) {
        return fs::listDirectory(fs::openDirectory(directory).get(), directory);
    };
    // Listings taken before and after reveal a new or missing entry under whatever name, and the
    // contents read at the end reveal a file replaced in place.
    const auto outside = listing(temp.path());
    const auto inside = listing(temp.path("root"));
    const auto inner = listing(temp.path("root/inner"));
    // From root, "../victim.txt" and "inner/../../victim.txt" both lead to the file beside root.
    // "inner/kept.txt" stays below root but is still refused, because it is not a direct entry of
    // the shown directory. The last name is given its length of 7, six characters and a NUL, since
    // a plain literal would end before the NUL.
    for (const std::string& name : std::vector<std::string>{
             "../victim.txt", "../escaped.txt", "inner/../../victim.txt", "inner/kept.txt", "inner/new.txt",
             "/victim.txt", ".", "..", std::string("ok.txt\0", 7)}) {
        SCOPED_TRACE(name);
        const std::uint32_t panel = open({.fileName = name});
        press("ok");
        EXPECT_TRUE(panelOpen());
        EXPECT_FALSE(desktop.element(editor, "filePanel.replace.button0")) << "nothing to replace";
        // The refused save leaves the panel open, so it is closed by hand before the next name
        // gets a panel of its own.
        desktop.closeWindow(panel);
    }
    EXPECT_EQ(listing(temp.path()), outside);
    EXPECT_EQ(listing(temp.path("root")), inside);
    EXPECT_EQ(listing(temp.path("root/inner")), inner);
    EXPECT_EQ(fs::readFileCapped(temp.path("victim.txt"), 16), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(fs::readFileCapped(temp.path("root/inner/kept.txt"), 16), (Bytes{'k', 'e', 'e', 'p'}));
}

TEST_F(SimFilePanel, DetailsShowThePathFieldWhoseReturnNavigates) {
    const std::uint32_t panel = open({});
    EXPECT_FALSE(desktop.element(editor, "filePanel.pathField"));
    press("disclosure");
    EXPECT_EQ(desktop.windowFrame(panel)->height(), 400);
    EXPECT_EQ(text("filePanel.pathField"), temp.path("root"));
    setText("filePanel.pathField", temp.path("root/inner"));
    // Return is sent to the desktop and not to an element, so the path field needs the focus first
    // for the key to act on its text.
    ASSERT_EQ(ax->setAttributeValue(el("filePanel.pathField"), "AXFocused", Value::boolean(true)), 0);
    returnKey();
    EXPECT_EQ(desktop.filePanelDirectory(editor), temp.path("root/inner"));
    press("disclosure");
    EXPECT_FALSE(desktop.element(editor, "filePanel.pathField"));
    EXPECT_EQ(desktop.windowFrame(panel)->height(), 200);
}

TEST_F(SimFilePanel, GoToFolderNavigatesAndGivesTheKeyboardBackToTheName) {
    // Starts outside the target so that ending up in root/inner proves a navigation took place.
    open({.directory = temp.path("outside")});
    const std::uint64_t commandShift =
        cg::EventFlags::command().inserting(cg::EventFlags::shift()).rawValue();
    desktop.keyDown(keyboard::keycode::g, commandShift, "g");
    ASSERT_TRUE(desktop.element(editor, "filePanel.goTo.field"));
    // The characters travel in the text argument, with key code 0 for each. The field is never
    // focused by the test, so this also shows that opening it takes the keyboard.
    for (const char c : temp.path("root/inner"))
        desktop.keyDown(0, 0, std::string(1, c));
    returnKey();
    EXPECT_FALSE(desktop.element(editor, "filePanel.goTo.sheet"));
    EXPECT_EQ(desktop.filePanelDirectory(editor), temp.path("root/inner"));
    desktop.keyDown(0, 0, "x");
    // The typed x lands after the default name, so the keyboard is back in the name field with its
    // insertion point at the end.
    EXPECT_EQ(text("filePanel.nameField"), "Untitledx");
}

TEST_F(SimFilePanel, AnExistingFileAsksToReplaceItFirst) {
    struct Case {
        Spec spec;
        std::string written;
        // Whether the replace goes through at all; a.txt itself changes only if written names it
        // too.
        bool replaced;
    };
    for (const auto& [spec, written, replaced] :
         {Case{{.fileName = "a.txt"}, "a.txt", true},
          Case{{.fileName = "a.txt", .replaceWritesNumbered = true}, "a 2.txt", true},
          Case{{.fileName = "a.txt", .replaceWritesNothing = true}, "", false}}) {
        SCOPED_TRACE(written);
        fs::writeFileAtomically(temp.path("root/a.txt"), Bytes{'o', 'l', 'd'});
        // An atomic write puts a new file in place of the old one, so a changed inode shows a
        // replacement. It is read after the line above, which itself renews a.txt in every pass.
        const auto before = fs::statusFollowingLinks(temp.path("root/a.txt")).inode;
        open(spec);
        press("ok");
        ASSERT_TRUE(panelOpen());
        ASSERT_TRUE(desktop.element(editor, "filePanel.replace.button0"));
        press("replace.button0");
        EXPECT_FALSE(panelOpen());
        // For "a 2.txt" the right side is true && false, so a.txt must keep its inode although the
        // save succeeded elsewhere.
        EXPECT_EQ(fs::statusFollowingLinks(temp.path("root/a.txt")).inode != before,
                  replaced && written == "a.txt");
        if (!written.empty() && written != "a.txt") {
            EXPECT_TRUE(fs::itemExists(temp.path("root/" + written)));
        }
    }
}

TEST_F(SimFilePanel, ANameWithoutAnExtensionIsSavedWithTheOneThePanelCompletes) {
    struct Case {
        std::string typed;
        std::string written;
    };
    for (const auto& [typed, written] : {Case{"notes", "notes.txt"}, Case{"notes.md", "notes.md"}}) {
        SCOPED_TRACE(typed);
        // What is there under the completed name is what the panel asks to replace.
        fs::writeFileAtomically(temp.path("root/" + written), Bytes{'o', 'l', 'd'});
        open({.fileName = typed, .completesExtension = "txt"});
        press("ok");
        ASSERT_TRUE(desktop.element(editor, "filePanel.replace.button0"));
        press("replace.button0");
        EXPECT_FALSE(panelOpen());
        // The old file held 3 bytes, so a size of 31 shows that its contents were replaced.
        EXPECT_EQ(fs::readFileCapped(temp.path("root/" + written), 64).size(), 31U);
        EXPECT_FALSE(fs::itemExists(temp.path("root/notes")));
        const auto document = read(window(), "AXDocument");
        ASSERT_TRUE(document.value && document.value->stringValue());
        EXPECT_EQ(Url::make(*document.value->stringValue())->path(), temp.path("root/" + written));
    }
}

TEST_F(SimFilePanel, AFailingWriteLeavesEverythingAsItWasAndThePanelOpen) {
    // Over nothing, and through Replace over an old file; the panel's Save reads as it is told.
    fs::writeFileAtomically(temp.path("root/old.txt"), Bytes{'o', 'l', 'd'});
    // The loop variable is a std::string, so the comparison with "old.txt" below compares text and
    // not pointers.
    for (const std::string name : {"new.txt", "old.txt"}) {
        SCOPED_TRACE(name);
        open({.fileName = name, .writeFails = true, .okTitle = "Sichern"});
        EXPECT_EQ(read(el("filePanel.ok"), "AXTitle").value, Value::string("Sichern"));
        press("ok");
        if (name == "old.txt")
            press("replace.button0");
        EXPECT_TRUE(panelOpen());
        // The failed replace withdraws its question, while the panel beneath it stays.
        EXPECT_FALSE(desktop.element(editor, "filePanel.replace.button0"));
        EXPECT_FALSE(read(window(), "AXDocument").value);
        press("cancel");
    }
    EXPECT_FALSE(fs::itemExists(temp.path("root/new.txt")));
    EXPECT_EQ(fs::readFileCapped(temp.path("root/old.txt"), 16), (Bytes{'o', 'l', 'd'}));
}

TEST_F(SimFilePanel, AHeldSaveClosesThePanelAndIsWrittenOnlyWhenCompleted) {
    open({.fileName = "later.txt", .holdsWrites = true});
    press("ok");
    EXPECT_FALSE(panelOpen());
    EXPECT_FALSE(fs::itemExists(temp.path("root/later.txt")));
    EXPECT_FALSE(read(window(), "AXDocument").value) << "the document is not pointed at it yet";
    // The result counts the writes completed by this call, so the second call, with none left,
    // gives 0.
    EXPECT_EQ(desktop.completeHeldFilePanelWrites(), 1);
    EXPECT_TRUE(fs::itemExists(temp.path("root/later.txt")));
    EXPECT_TRUE(read(window(), "AXDocument").value);
    EXPECT_EQ(desktop.completeHeldFilePanelWrites(), 0);
}

TEST_F(SimFilePanel, AFolderAtTheNameIsReplacedByAPackageOfItsOwn) {
    fs::createDirectories(temp.path("root/report.rtfd"), 0700);
    fs::writeFileAtomically(temp.path("root/report.rtfd/report.rtfd"), Bytes{'o', 'l', 'd'});
    open({.fileName = "report.rtfd"});
    press("ok");
    ASSERT_TRUE(desktop.element(editor, "filePanel.replace.button0"));
    press("replace.button0");
    EXPECT_FALSE(panelOpen());
    const std::string package = temp.path("root/report.rtfd");
    // The old folder held a file named report.rtfd; a listing of just "contents" shows that the
    // folder was replaced as a whole and not merged into.
    EXPECT_EQ(fs::listDirectory(fs::openDirectory(package).get(), package),
              (std::vector<std::string>{"contents"}));
    EXPECT_EQ(fs::statusAt(AT_FDCWD, package).type, fs::FileType::directory);
}

TEST_F(SimFilePanel, ARichTextPackageIsSavedAsAFolderOfItsOwn) {
    // Where nothing is, and over a file of that name, which the package replaces as a whole.
    for (const bool fileThere : {false, true}) {
        SCOPED_TRACE(fileThere);
        const std::string package = temp.path("root/fresh.rtfd");
        if (fileThere)
            fs::writeFileAtomically(package, Bytes{'o', 'l', 'd'});
        open({.fileName = "fresh.rtfd"});
        press("ok");
        if (fileThere)
            press("replace.button0");
        EXPECT_FALSE(panelOpen());
        EXPECT_EQ(fs::statusAt(AT_FDCWD, package).type, fs::FileType::directory);
        EXPECT_EQ(fs::readFileCapped(package + "/contents", 64).size(), 31U);
        const auto document = read(window(), "AXDocument");
        ASSERT_TRUE(document.value && document.value->stringValue());
        EXPECT_EQ(Url::make(*document.value->stringValue())->path(), package);
        // Clears the name for the second pass, which has to put a plain file where this pass left
        // a directory.
        fs::removeTree(package);
    }
    // Any other name is a plain file.
    open({.fileName = "plain.rtf"});
    press("ok");
    EXPECT_EQ(fs::statusAt(AT_FDCWD, temp.path("root/plain.rtf")).type, fs::FileType::regular);
}

TEST_F(SimFilePanel, AScenePanelWritesOnlyBelowTheRootItNames) {
    // A separate desktop, so that the scene's application and panel do not mix with the fixture's
    // editor.
    Desktop scened;
    const auto pids = Scene::parse(R"({"apps": [{"name": "Notes", "windows": [{"name": "doc", "title": "Doc",
        "frame": [[100, 100], [700, 500]]}], "filePanel": {"root": ")" +
                                   temp.path("root") + R"(", "directory": ")" + temp.path("root") +
                                   R"(", "fileName": "scene.txt", "expanded": true,
        "pathField": {"shows": "other", "otherDirectory": "/"}, "replace": {"buttons": 2}}}]})")
                          .apply(scened);
    EXPECT_EQ(scened.filePanelDirectory(pids.at(0)), temp.path("root"));
    // The scene sets expanded, so the path field is there without a press on the disclosure
    // button.
    ASSERT_TRUE(scened.element(pids.at(0), "filePanel.pathField"));
    // Bad values are rejected while parsing, before anything is applied to a desktop.
    EXPECT_THROW((void)Scene::parse(R"({"apps": [{"filePanel": {"replace": {"buttons": -1}}}]})"),
                 json::DecodingError);
    EXPECT_THROW((void)Scene::parse(R"({"apps": [{"filePanel": {"kind": "print"}}]})"), json::DecodingError);
}

} // namespace
} // namespace platform::sim
