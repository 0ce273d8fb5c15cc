// Open and save panels over the demo desktop: Notes shows the scripted panel, which writes real
// files below a temporary root. Waits advance a manual clock, so the 5 s saved-file poll runs at
// once; file times are real.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/ManualDeadlineClock.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/Url.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/DialogLocation/DialogError.hpp"
#include "TovikAutomationKit/FileDialogs/DialogFileDialogSteps.hpp"
#include "TovikAutomationKit/Dialogs/DialogService.hpp"
#include "TovikAutomationKit/Dialogs/DialogServiceTesting.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "Ulmark/AccessibilityElementCore/AttributeWriteValue.hpp"

namespace tovik::automation {
namespace dialog_service_file_dialog_tests {
namespace {

using platform::sim::Desktop;
using Outcome = DesktopActionOutcome;
using Spec = Desktop::FilePanelSpec;
using Text = DialogService::OptionalText;

// What a save whose panel is still there after its button was pressed is refused with.
const std::string kStayedOpen =
    "File dialog stayed open after its button was pressed, and nothing asks: the save did not happen.";

// The panel in a window of its own and as a sheet of its document window.
const std::vector<Spec::Presentation> kPresentations = {Spec::Presentation::window,
                                                        Spec::Presentation::sheet};

std::string presentationName(Spec::Presentation presentation) {
    return presentation == Spec::Presentation::sheet ? "sheet" : "window";
}

// Sets only the modification time of the file, exactly `secondsBefore` ahead of `reference`.
void setModificationTime(const std::string& path, double secondsBefore,
                         platform::Date reference = platform::WallClock::system()->now()) {
    const auto nanoseconds = std::llround((reference.timeIntervalSince1970() - secondsBefore) * 1e9);
    const timespec times[2] = {
        {0, UTIME_OMIT}, {static_cast<time_t>(nanoseconds / 1'000'000'000), nanoseconds % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::int64_t modificationNanoseconds(const std::string& path) {
    const auto time = platform::fs::statusFollowingLinks(path).modificationTime;
    return time.seconds * 1'000'000'000 + time.nanoseconds;
}

// Writes "old" into each file, 10 s in the past; answers each one's modification time.
std::map<std::string, std::int64_t> writeOldFiles(const std::vector<std::string>& files) {
    std::map<std::string, std::int64_t> times;
    for (const auto& file : files) {
        platform::fs::writeFileAtomically(file, platform::Bytes{'o', 'l', 'd'});
        setModificationTime(file, 10);
        times[file] = modificationNanoseconds(file);
    }
    return times;
}

// Each file still holds "old", untouched since `writeOldFiles`.
void expectOldFilesUntouched(const std::map<std::string, std::int64_t>& times) {
    for (const auto& [file, time] : times) {
        EXPECT_EQ(platform::fs::readFileCapped(file, 16), (platform::Bytes{'o', 'l', 'd'})) << file;
        EXPECT_EQ(modificationNanoseconds(file), time) << file;
    }
}

// The names a folder holds, sorted.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names =
        platform::fs::listDirectory(platform::fs::openDirectory(folder).get(), folder);
    std::sort(names.begin(), names.end());
    return names;
}

class FileDialogsOnTheDemoDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
        notes = pids.at(0);
        viewer = pids.at(1);
        backends.emplace(desktop.backends());
        platform::fs::createDirectories(temp.path("root"), 0700);
        platform::fs::createDirectories(temp.path("start"), 0700);
        root = platform::fs::resolvingSymlinksInPath(temp.path("root"));
        fallback = root + "/fallback";
        platform::fs::createDirectories(fallback, 0700);
        DialogDiscoveryReaders readers;
        // Never the machine's own temporary folder or home, which other programs write into.
        readers.savedFileFallbackDirectories = [this] { return std::vector<std::string>{fallback}; };
        readers.now = [this] { return clock; };
        // The operation's own budget too runs on a clock of the fixture's: a starved run never
        // spends it, and a test that spends it moves this clock.
        readers.operationClock = operationClock;
        readers.wallClock = [this] {
            return platform::WallClock::system()->now().addingTimeInterval(wallClockAhead);
        };
        readers.sleep = [this](std::chrono::nanoseconds duration) {
            clock += duration;
            waits.push_back(duration);
            if (onWait)
                std::exchange(onWait, nullptr)();
            if (cancelAtWait && *cancelAtWait == static_cast<std::int64_t>(waits.size()))
                cancelRun();
            platform::checkCancellation();
        };
        readers.fileDialogPause = [this](std::chrono::nanoseconds duration) {
            pauses.push_back(duration);
            if (onPause)
                asAnotherProgram(std::exchange(onPause, nullptr));
        };
        readers.windowPresence = [this](const WindowMutationIdentity& identity) {
            // Every look after Save for what may hold the save back starts here.
            if (onConfirmationLook)
                asAnotherProgram(std::exchange(onConfirmationLook, nullptr));
            return DialogDiscoveryReaders::defaultWindowPresence(identity);
        };
        readers.press = [this](const ulmark::Element& element) {
            ++presses;
            if (justBeforePress)
                std::exchange(justBeforePress, nullptr)();
            auto outcome = DialogDiscoveryReaders::defaultPress(element);
            if (justAfterPress)
                std::exchange(justAfterPress, nullptr)();
            // What the application did inside the press is done; only its return comes late.
            wallClockAhead += pressReturnsAfterSeconds;
            if (cancelAfterPress)
                cancelRun();
            return outcome;
        };
        auto applications = std::make_shared<ApplicationService>(
            std::make_shared<PermissionsService>(), std::make_shared<NoopAutomationFeedbackClient>());
        service = testing::makeTestDialogService(coordinator, std::move(readers), applications);
    }

    // A collapsed save panel of Notes, in its own window, starting outside the root.
    std::uint32_t openPanel(Spec spec = {}) {
        spec.root = root;
        if (spec.directory.empty())
            spec.directory = temp.path("start");
        return desktop.openFilePanel(notes, spec);
    }
    DialogActionResult save(const Text& path, const Text& filename, bool ensureExpanded = false,
                            const Text& actionButton = std::nullopt) {
        return service->handleFileDialog(path, filename, actionButton, ensureExpanded, "Notes");
    }
    bool panelOpen() const { return desktop.filePanelDirectory(notes).has_value(); }
    // The accessibility calls into `pid` since the call log was cleared: all of them, and those
    // that press or write.
    std::int64_t callsInto(std::int32_t pid) const {
        const auto calls = desktop.callLog();
        return std::count_if(calls.begin(), calls.end(), [&](const auto& call) { return call.pid == pid; });
    }
    std::int64_t changesInto(std::int32_t pid) const {
        const auto calls = desktop.callLog();
        return std::count_if(calls.begin(), calls.end(), [&](const auto& call) {
            return call.pid == pid &&
                   (call.function == "performAction" || call.function == "setAttributeValue");
        });
    }
    // Whether any event was posted since `markEvents` (the desktop keeps every one it was sent).
    void markEvents() { eventsMark = desktop.postedEvents().size(); }
    bool eventsPostedSinceMark() const { return desktop.postedEvents().size() != eventsMark; }
    // Cancels Notes' panel, in whichever presentation, when it is still open.
    void closePanel() {
        if (const auto cancel = desktop.element(notes, "filePanel.cancel"); cancel && panelOpen())
            desktop.backends().ax->performAction(*cancel, "AXPress");
        ASSERT_FALSE(panelOpen());
    }
    // Runs the save as a task of its own, which the hooks above cancel (before it starts when
    // `cancelFirst`), and answers what it threw.
    std::exception_ptr cancelledSave(bool cancelFirst = false) {
        platform::Latch handed(1);
        run = platform::Task<DialogActionResult>::detached([&] {
            handed.wait();
            return save(root + "/final.txt", std::string("final.txt"));
        });
        if (cancelFirst)
            run->cancel();
        handed.countDown();
        try {
            run->value();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    void cancelRun() {
        ASSERT_TRUE(run);
        run->cancel();
    }
    // The request of a search for a save to `path` named `filename` (resolved as a save resolves
    // them), whose Save was pressed when it started, on `startedOn`.
    // `taken`: something was at the expected path when Save was pressed.
    static SavedFileVerificationRequest
    searchRequest(const Text& path, const Text& filename, const Text& baseName, platform::Date startedAt,
                  platform::ContinuousClock::time_point startedOn, double timeout, bool taken = false,
                  const UIAutomationTarget::ExactWindow& target = unrelatedTarget()) {
        return {std::nullopt,
                std::nullopt,
                testing::DialogServiceInternals::resolveFileDialogDestination(path, filename),
                baseName,
                startedAt,
                startedOn,
                startedOn,
                timeout,
                taken,
                target};
    }
    // An exact window no search looks at.
    static UIAutomationTarget::ExactWindow unrelatedTarget() {
        return UIAutomationTarget::ExactWindow(
            WindowMutationIdentity{7, 42, 9, platform::Rect(0, 0, 10, 10), false},
            platform::Rect(0, 0, 10, 10), std::nullopt);
    }
    // S/final.txt, of an earlier save that may be left at its confirmation, and A/final.txt, the
    // file a save asks for now; both old.
    struct EarlierAndRequestedSaves {
        std::string earlier;
        std::string requested;
        std::map<std::string, std::int64_t> before;
    };
    EarlierAndRequestedSaves earlierAndRequestedSaves() const {
        const std::string earlier = root + "/S";
        const std::string requested = root + "/A";
        for (const auto& directory : {earlier, requested})
            platform::fs::createDirectories(directory, 0700);
        return {earlier, requested, writeOldFiles({earlier + "/final.txt", requested + "/final.txt"})};
    }
    // Runs `body` with the panel in each presentation, the application setting no document
    // first and then setting one (a save leaves the owner's document pointing at its file).
    void eachDocumentAndPresentation(const std::function<void(bool, Spec::Presentation)>& body) {
        for (const bool setsDocument : {false, true}) {
            for (const Spec::Presentation presentation : kPresentations) {
                SCOPED_TRACE(std::string(setsDocument ? "with" : "without") + " a document in a " +
                             presentationName(presentation));
                presses = 0;
                body(setsDocument, presentation);
            }
        }
    }
    // What the file dialog's refusals say of the two places at stake.
    static std::string places(const std::string& requested, const std::string& shown) {
        return "the save asks for " + requested + "; the file dialog shows " + shown;
    }
    // What a refusal says of the simulated panel's own confirmation about final.txt.
    static std::string finalTxtQuestion(const std::string& requested, const std::string& shown) {
        return "\u201Cfinal.txt\u201D already exists. Do you want to replace it? (" +
               places(requested, shown) + ")";
    }
    // What the simulated desktop writes for a save.
    static platform::Bytes savedBytes() {
        const std::string text = "saved by the simulated desktop\n";
        return platform::Bytes(text.begin(), text.end());
    }
    // A change the test makes while the save runs, made as another program makes it: off the main
    // actor, whose caller waits for it.
    static void asAnotherProgram(std::function<void()> change) {
        platform::Task<void>::detached(std::move(change)).value();
    }
    void resizePanel(std::uint32_t panel) {
        const auto element = *desktop.windowElement(panel);
        desktop.backends().ax->setAttributeValue(element, "AXSize",
                                                 platform::Value::box(platform::ValueBox::size({500, 420})));
    }

    Desktop desktop;
    std::optional<platform::ScopedBackends> backends;
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::int32_t notes = 0;
    std::int32_t viewer = 0;
    std::string root;
    std::string fallback; // the one folder a save without a folder is looked for in at the end
    platform::ContinuousClock::time_point clock = platform::ContinuousClock::now();
    std::shared_ptr<platform::ManualDeadlineClock> operationClock =
        platform::ManualDeadlineClock::aheadOfTheContinuousClock();
    std::vector<std::chrono::nanoseconds> pauses;
    std::vector<std::chrono::nanoseconds> waits;
    std::optional<std::int64_t> cancelAtWait;
    bool cancelAfterPress = false;
    std::optional<platform::Task<DialogActionResult>> run;
    std::function<void()> onPause;
    std::function<void()> onWait;
    std::function<void()> onConfirmationLook;
    // Run once, right before and right after the next accessibility press (Replace's).
    std::function<void()> justBeforePress;
    std::function<void()> justAfterPress;
    std::size_t eventsMark = 0;
    std::int64_t presses = 0;
    double pressReturnsAfterSeconds = 0;
    double wallClockAhead = 0; // what the wall clock the service reads is ahead of the real one
    std::shared_ptr<DialogService> service;
};

TEST_F(FileDialogsOnTheDemoDesktop, ACollapsedSavePanelIsExpandedNavigatedNamedSavedAndProven) {
    // Without a document first: a save leaves the owner pointing at its file.
    for (const bool setsDocument : {false, true}) {
        SCOPED_TRACE(setsDocument);
        const std::uint32_t panel = openPanel({.fileName = "Untitled", .setsDocument = setsDocument});
        const DialogActionResult result = save(root + "/final.txt", std::string("final.txt"));
        const std::string written = root + "/final.txt";
        EXPECT_EQ(platform::fs::statusFollowingLinks(written).permissions, 0600U);
        EXPECT_FALSE(panelOpen());
        EXPECT_TRUE(result.success);
        EXPECT_EQ(result.action, DialogActionType::handleFileDialog);
        const std::map<std::string, std::string> expected = {
            {"pid", std::to_string(notes)},
            {"window_id", std::to_string(panel)},
            {"found_via", "active_file_dialog"},
            {"path", root + "/final.txt"},
            {"path_navigation_method", "path_textfield_axvalue"},
            {"filename", "final.txt"},
            {"button_clicked", "Save"},
            {"button_identifier", "OKButton"},
            {"saved_path", written},
            {"saved_path_found_via", setsDocument ? "document_path" : "expected_path"},
            {"saved_path_matches_expected", "true"},
            {"saved_path_matches_expected_directory", "true"},
            {"saved_path_directory", root},
        };
        for (const auto& [key, value] : expected)
            EXPECT_EQ(result.details.at(key), value) << key;
        EXPECT_EQ(result.details.at("process_start_identity"),
                  result.details.at("process_start_identity_decimal"));
        EXPECT_EQ(result.details.count("ensure_expanded"), 0U);
        ASSERT_TRUE(result.outcome);
        EXPECT_EQ(result.outcome->state(), Outcome::State::dispatchedUnverified);
        ASSERT_TRUE(result.targetWindowBounds);
        EXPECT_EQ(result.targetWindowBounds->height(), 400); // the expanded panel
        ASSERT_TRUE(result.targetReceipt);
        EXPECT_EQ(result.targetReceipt->windowID, panel);
        EXPECT_EQ(presses, 0);
        platform::fs::removeTree(written);
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, ASaveEndsWhenItsBudgetIsSpentOnTheFixturesClockAlone) {
    // The operation's 20 s pass on the fixture's clock while the name goes in: the save ends with
    // the time-out before Save is pressed, whatever time has passed in the real world.
    openPanel();
    onPause = [&] { operationClock->advance(std::chrono::seconds(21)); };
    try {
        save(root + "/final.txt", std::string("final.txt"));
        FAIL() << "saved";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), "File-dialog handling failed after an earlier mutation was dispatched.");
        EXPECT_EQ(failure.causeDescription(),
                  "Operation timed out: Operation 'dialog hierarchy discovery' timed out after 20 seconds");
    }
    EXPECT_TRUE(panelOpen()) << "Save was never pressed";
    EXPECT_FALSE(platform::fs::itemExists(root + "/final.txt"));
}

TEST_F(FileDialogsOnTheDemoDesktop, AnOldFileIsReplacedOnceAndProvenByItsNewTime) {
    // Also when Replace returns long after the application wrote the file inside it, as a busy
    // application's does: the write still falls inside the time the answer is searched from.
    for (const double returnsAfter : {0.0, 5.0}) {
        SCOPED_TRACE(returnsAfter);
        pressReturnsAfterSeconds = returnsAfter;
        presses = 0;
        const std::string written = root + "/final.txt";
        platform::fs::writeFileAtomically(written, platform::Bytes{'o', 'l', 'd'});
        setModificationTime(written, 10);
        const std::int64_t before = modificationNanoseconds(written);
        openPanel();
        const DialogActionResult result = save(root + "/final.txt", std::string("final.txt"));
        EXPECT_EQ(presses, 1);
        EXPECT_GT(modificationNanoseconds(written), before);
        EXPECT_EQ(result.details.at("overwrite_confirmed"), "true");
        EXPECT_EQ(result.details.at("saved_path"), written);
        EXPECT_EQ(result.details.at("saved_path_matches_expected"), "true");
        EXPECT_FALSE(panelOpen());
        platform::fs::removeTree(written);
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, APanelResizedAfterNavigationIsNeverPressed) {
    const std::uint32_t panel = openPanel();
    onPause = [&] { resizePanel(panel); };
    try {
        save(root + "/final.txt", std::string("final.txt"));
        FAIL() << "saved";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(),
                  "File dialog changed its exact owning window before foreground dispatch.");
        EXPECT_EQ(failure.hint(), "List the file dialog again and retry against its current window.");
    }
    EXPECT_TRUE(panelOpen());
    EXPECT_FALSE(platform::fs::itemExists(root + "/final.txt"));
}

TEST_F(FileDialogsOnTheDemoDesktop, APathFieldThatShowsOtherThingsFallsBackToGoToFolder) {
    struct Case {
        Spec spec;
        std::string method;
    };
    for (const auto& [spec, method] :
         {Case{{.pathFieldShows = Spec::PathFieldShows::other, .otherDirectory = "/"},
               "path_textfield_axvalue+fallback_go_to_folder"},
          Case{{.pathFieldShows = Spec::PathFieldShows::empty},
               "path_textfield_axvalue+fallback_go_to_folder"},
          Case{{.pathFieldRefusesWrite = true}, "path_textfield_typed"}}) {
        SCOPED_TRACE(method);
        openPanel(spec);
        const DialogActionResult result = save(root + "/final.txt", std::string("final.txt"));
        EXPECT_EQ(result.details.at("path_navigation_method"), method);
        EXPECT_EQ(result.details.at("saved_path"), root + "/final.txt");
        platform::fs::removeTree(root + "/final.txt");
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, AnExpandedPanelIsLeftAsItIsAndKeepsItsWindow) {
    const std::uint32_t panel = openPanel({.expanded = true});
    const auto frame = desktop.windowFrame(panel);
    const DialogActionResult result = save(root + "/", std::string("kept.txt"), true);
    EXPECT_EQ(result.details.at("ensure_expanded"), "true");
    EXPECT_EQ(result.details.at("path_navigation_method"), "path_textfield_axvalue");
    EXPECT_EQ(result.targetWindowBounds, frame);
    EXPECT_TRUE(platform::fs::itemExists(root + "/kept.txt"));
}

TEST_F(FileDialogsOnTheDemoDesktop, WithoutAPanelOrWithAnotherDialogNothingIsDispatched) {
    EXPECT_THROW(service->handleFileDialog(root, std::string("x.txt"), std::nullopt, false, std::nullopt),
                 DialogError);
    Desktop::WindowSpec alert{.name = "alert", .title = "", .frame = platform::Rect(120, 140, 420, 120)};
    alert.chrome = false;
    alert.children.push_back(
        {.name = "ok", .role = "AXButton", .title = "OK", .frame = platform::Rect(10, 60, 80, 24)});
    desktop.openSheet(101, alert);
    try {
        service->handleFileDialog(std::nullopt, std::nullopt, std::nullopt, false, std::nullopt);
        FAIL() << "handled";
    } catch (const DialogError& error) {
        EXPECT_TRUE(error.is<DialogError::NoFileDialog>()) << error.localizedDescription();
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, APanelWithoutAnExactOwningWindowIsRefusedBeforeAnyInput) {
    const auto refusal = [&] {
        try {
            save(root, std::string("x.txt"));
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.hint(), "List the dialog again and prepare a fresh exact action.");
            EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
            return failure.message();
        }
        return std::string("handled");
    };
    // Without a panel, Notes' own "Save" button, which the title test alone would take, is never
    // taken for one: no file dialog is found at all.
    EXPECT_THROW(save(root, std::string("x.txt")), DialogError);
    const std::uint32_t panel = openPanel();
    desktop.setWindowNumberFault(*desktop.windowElement(panel), -25205);
    EXPECT_EQ(refusal(), "File dialog has no exact owning window receipt.");
    EXPECT_FALSE(desktop.element(notes, "filePanel.pathField"));
}

TEST_F(FileDialogsOnTheDemoDesktop, CancelPressesTheCancelButtonWithoutLookingForAFile) {
    // Nor is the document read: only a press that saves has a save to tell from an earlier one.
    openPanel();
    desktop.clearCallLog();
    const DialogActionResult result =
        service->handleFileDialog(std::nullopt, std::nullopt, std::string(" Cancel "), false, "Notes");
    EXPECT_EQ(result.details.at("button_clicked"), "Cancel");
    EXPECT_EQ(result.details.count("saved_path"), 0U);
    EXPECT_FALSE(panelOpen());
    const auto calls = desktop.callLog();
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const auto& call) { return call.detail == "AXDocument"; }));
}

TEST_F(FileDialogsOnTheDemoDesktop, OnlyExactlyOneEnabledReplaceOwnedByOneDialogIsPressed) {
    // Whatever a confirmation looks like, once Save raised it nothing else is proof: one it
    // cannot answer fails the save, with its words and both places, and nothing is written.
    const std::string cannotAnswer = "An overwrite confirmation is open that this save cannot answer.";
    struct Case {
        std::string name;
        Spec spec;
        std::optional<std::string> refusal; // absent: pressed once and saved
    };
    for (const auto& [name, spec, refusal] :
         {Case{"two",
               {.replaceButtons = 2},
               "Overwrite confirmation contains multiple eligible Replace controls."},
          Case{"disabled", {.replaceDisabled = true}, cannotAnswer},
          Case{"separate window",
               {.replaceSeparateWindow = true},
               "An overwrite confirmation is open in a window of its own, which this save cannot answer."},
          // The nested dialog owns the Replace and says nothing; the words naming the file are the
          // outer dialog's, which owns no Replace: two dialogs, neither answerable.
          Case{"nested", {.replaceNested = true}, cannotAnswer},
          Case{"one enabled Replace", {}, std::nullopt}}) {
        for (const Spec::Presentation presentation : kPresentations) {
            SCOPED_TRACE(name + " in a " + presentationName(presentation));
            presses = 0;
            const std::string written = root + "/final.txt";
            const auto before = writeOldFiles({written});
            Spec shown = spec;
            shown.presentation = presentation;
            openPanel(shown);
            try {
                const auto saved = save(root + "/final.txt", std::string("final.txt"));
                EXPECT_FALSE(refusal) << saved.details.at("saved_path_found_via");
                EXPECT_EQ(saved.details.at("overwrite_confirmed"), "true");
                EXPECT_EQ(platform::fs::readFileCapped(written, 64), savedBytes());
            } catch (const DesktopActionFailure& failure) {
                ASSERT_TRUE(refusal) << failure.message();
                EXPECT_EQ(failure.message(), *refusal);
                if (*refusal != "Overwrite confirmation contains multiple eligible Replace controls.") {
                    EXPECT_EQ(failure.causeDescription(),
                              "\u201Cfinal.txt\u201D already exists. Do you want to replace it? (" +
                                  places(written, root) + ")");
                }
                expectOldFilesUntouched(before);
                EXPECT_TRUE(desktop.element(notes, "filePanel.replace.cancel"))
                    << "still waiting for its answer";
            }
            EXPECT_EQ(presses, refusal ? 0 : 1);
            closePanel();
            platform::fs::removeTree(written);
        }
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, AnEntryProvesTheSaveOnlyWhenItIsNotTheOneRecordedRightBeforeThePress) {
    // final.txt stands in the folder asked for, so Save asks to replace it, and Replace writes
    // nothing; whatever else dates or writes final.txt, the save is never reported.
    const std::string file = root + "/final.txt";
    const std::string notAppeared = "Dialog reported success, but the saved file did not appear at: " + file;
    struct Case {
        std::string name;
        Spec spec;
        std::function<void()> prepare;
        bool staysOpen = false; // the panel is still there when the search ends
    };
    for (const auto& [name, spec, prepare, staysOpen] :
         {Case{"final.txt dated an hour ahead", {.replaceWritesNothing = true},
               [&] {
                   writeOldFiles({file});
                   setModificationTime(file, -3600);
               }},
          Case{"a fresh final.txt, and Replace's write fails", {.writeFails = true},
               [&] { platform::fs::writeFileAtomically(file, platform::Bytes{'o', 'l', 'd'}); }, true},
          Case{"another program rewrites final.txt while the confirmation waits", {.replaceWritesNothing = true},
               [&] {
                   writeOldFiles({file});
                   onConfirmationLook = [&] { platform::fs::writeFileAtomically(file, platform::Bytes{'o', 't', 'h'}); };
               }},
          Case{"the application's own save a moment before", {.replaceWritesNothing = true}, [&] {
                   openPanel({.setsDocument = true});
                   ASSERT_EQ(save(root, std::string("final.txt")).details.at("saved_path"), file);
               }}}) {
        for (const Spec::Presentation presentation : kPresentations) {
            SCOPED_TRACE(name + " in a " + presentationName(presentation));
            presses = 0;
            prepare();
            const platform::fs::FileStatus before = platform::fs::statusAt(AT_FDCWD, file);
            Spec shown = spec;
            shown.presentation = presentation;
            openPanel(shown);
            try {
                const DialogActionResult result = save(root, std::string("final.txt"));
                ADD_FAILURE() << "reported as saved via " << result.details.at("saved_path_found_via");
            } catch (const DesktopActionFailure& failure) {
                if (staysOpen)
                    EXPECT_EQ(failure.message(), kStayedOpen);
                else
                    EXPECT_EQ(failure.causeDescription(), notAppeared) << failure.message();
            }
            EXPECT_EQ(presses, 1) << "Replace was answered";
            if (!name.starts_with("another program")) {
                EXPECT_TRUE(platform::fs::statusAt(AT_FDCWD, file).hasSameStamps(before))
                    << "final.txt untouched by the save";
            } else {
                EXPECT_EQ(platform::fs::readFileCapped(file, 16), (platform::Bytes{'o', 't', 'h'}))
                    << "as the other program left it";
            }
            if (panelOpen())
                closePanel();
            onConfirmationLook = nullptr;
            platform::fs::removeTree(file);
        }
    }
    // Given no folder, a save whose collapsed panel shows none is looked for in the fallback
    // folder, where an old final.txt is dated ahead: it stood there before the press, and proves
    // nothing. (The application closes its panel and writes later.)
    const std::string aside = fallback + "/final.txt";
    writeOldFiles({aside});
    setModificationTime(aside, -3600);
    const platform::fs::FileStatus asideBefore = platform::fs::statusAt(AT_FDCWD, aside);
    openPanel({.directory = root, .fileName = "Untitled", .setsDocument = false, .holdsWrites = true});
    try {
        const DialogActionResult result = save(std::nullopt, std::string("final.txt"));
        ADD_FAILURE() << "reported as saved at " << result.details.at("saved_path");
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.causeDescription(), "Dialog reported success, but the saved file did not appear at: "
                                              "(unknown directory; name prefix: final)");
    }
    EXPECT_TRUE(platform::fs::statusAt(AT_FDCWD, aside).hasSameStamps(asideBefore));
    EXPECT_EQ(desktop.completeHeldFilePanelWrites(), 1);
}

TEST_F(FileDialogsOnTheDemoDesktop, TheRecordBeforeThePressHoldsUnderEverySpellingOfTheFilesPath) {
    // final.txt stands there; another program rewrites it while the confirmation waits, Replace
    // writes nothing, and the application's document then names final.txt through a link to the
    // folder: the very file recorded right before Replace, under another path. It proves nothing.
    const std::string file = root + "/final.txt";
    ASSERT_EQ(::symlink(root.c_str(), (root + "/link").c_str()), 0);
    const auto document = *desktop.windowElement(*desktop.windowID(notes, "untitled"));
    writeOldFiles({file});
    onConfirmationLook = [&] { platform::fs::writeFileAtomically(file, platform::Bytes{'o', 't', 'h'}); };
    justAfterPress = [&] {
        desktop.setAttribute(document, "AXDocument",
                             platform::Value::string(platform::Url::fileURL(root + "/link/final.txt").absoluteString()));
    };
    openPanel({.setsDocument = false, .replaceWritesNothing = true});
    try {
        const DialogActionResult result = save(root, std::string("final.txt"));
        ADD_FAILURE() << "reported as saved via " << result.details.at("saved_path_found_via");
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.causeDescription(), "Dialog reported success, but the saved file did not appear at: " + file)
            << failure.message();
    }
    EXPECT_EQ(platform::fs::readFileCapped(file, 16), (platform::Bytes{'o', 't', 'h'}));
}

TEST_F(FileDialogsOnTheDemoDesktop, ANumberedVariantWrittenAroundReplaceIsNeverTheSave) {
    // final.txt stands there, Replace writes nothing, and another program writes "final 2.txt"
    // just before or just after the press: the name the panel would have given a numbered save.
    // Nor is it the save when an earlier save left Notes' document naming "final 2.txt" (by the
    // folder's own path or through a link to it), which the application may name again by the
    // other spelling: a document that named it before the press proves nothing by naming it after.
    const std::string numbered = root + "/final 2.txt";
    const std::string link = temp.path("link");
    ASSERT_EQ(::symlink(root.c_str(), link.c_str()), 0);
    const auto owner = *desktop.windowElement(*desktop.windowID(notes, "untitled"));
    struct Case {
        std::string name;
        bool afterThePress;
        Text documentBefore;
        Text documentAfter;
    };
    for (const auto& [name, afterThePress, documentBefore, documentAfter] :
         {Case{"just before the press", false, std::nullopt, std::nullopt},
          Case{"just after the press", true, std::nullopt, std::nullopt},
          Case{"just after the press, the document naming it already", true, numbered, numbered},
          Case{"just after the press, the document naming it through a link", true, link + "/final 2.txt",
               numbered}}) {
        SCOPED_TRACE(name);
        presses = 0;
        const auto before = writeOldFiles({root + "/final.txt"});
        if (documentBefore) {
            writeOldFiles({numbered});
            desktop.setAttribute(owner, "AXDocument", platform::Value::string(*documentBefore));
        }
        openPanel({.setsDocument = false, .replaceWritesNothing = true});
        const auto write = [&] {
            platform::fs::writeFileAtomically(numbered, platform::Bytes{'o', 't', 'h'});
            if (documentAfter)
                desktop.setAttribute(owner, "AXDocument", platform::Value::string(*documentAfter));
        };
        (afterThePress ? justAfterPress : justBeforePress) = write;
        try {
            const DialogActionResult result = save(root, std::string("final.txt"));
            ADD_FAILURE() << "reported as saved at " << result.details.at("saved_path");
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.causeDescription(),
                      "Dialog reported success, but the saved file did not appear at: " + root + "/final.txt");
        }
        EXPECT_EQ(presses, 1);
        EXPECT_EQ(platform::fs::readFileCapped(numbered, 16), (platform::Bytes{'o', 't', 'h'}));
        expectOldFilesUntouched(before);
        desktop.setAttribute(owner, "AXDocument", platform::Value::null());
        platform::fs::removeTree(numbered);
        platform::fs::removeTree(root + "/final.txt");
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, EverySaveIsProvenWhateverItsButtonIsCalled) {
    // The panel speaks German or French: its Save reads "Sichern" or "Enregistrer", asked for by
    // that title or as the default button, and carries the OKButton identifier and the default
    // mark or neither. Its save is proven as any other: one a confirmation in words of its own
    // holds back, or one that wrote nothing, is never reported as done.
    const std::string file = root + "/final.txt";
    const std::string heldBack = "A dialog inside the file dialog is open that this save cannot answer.";
    struct Case {
        std::string name;
        Spec spec;
        Text filename;
        bool fileThere;
        std::string message; // empty: saved
    };
    for (const bool marked : {true, false}) {
        for (const auto& [title, asked] :
             {std::pair<std::string, Text>{"Sichern", std::nullopt},
              std::pair<std::string, Text>{"Enregistrer", std::string("Enregistrer")}}) {
            for (const auto& [name, spec, filename, fileThere, message] :
                 {Case{"a confirmation in its own words", {.replaceTitle = "Ersetzen"}, std::string("final.txt"),
                       true, heldBack},
                  Case{"a confirmation in its own words, the name left as it stands",
                       {.fileName = "final.txt", .replaceTitle = "Ersetzen"}, std::nullopt, true, heldBack},
                  Case{"nothing written", {.writeFails = true}, std::string("final.txt"), false, kStayedOpen},
                  Case{"nothing written, the name left as it stands",
                       {.fileName = "final.txt", .writeFails = true}, std::nullopt, false, kStayedOpen},
                  Case{"a save", {}, std::string("final.txt"), false, ""},
                  Case{"a save, the name left as it stands", {.fileName = "final.txt"}, std::nullopt, false, ""}}) {
                SCOPED_TRACE(title + (asked ? " asked for" : " as the default button") + (marked ? "" : ", unmarked") +
                             ", " + name);
                presses = 0;
                const auto before = fileThere ? writeOldFiles({file}) : std::map<std::string, std::int64_t>{};
                Spec shown = spec;
                shown.okTitle = title;
                shown.okMarked = marked;
                openPanel(shown);
                try {
                    const DialogActionResult result = save(root, filename, false, asked);
                    EXPECT_TRUE(message.empty()) << "reported as saved";
                    EXPECT_EQ(result.details.at("button_clicked"), title);
                    EXPECT_EQ(result.details.count("button_identifier"), marked ? 1U : 0U);
                    EXPECT_EQ(result.details.at("saved_path"), file);
                    EXPECT_EQ(platform::fs::readFileCapped(file, 64), savedBytes());
                } catch (const DesktopActionFailure& failure) {
                    EXPECT_FALSE(message.empty()) << failure.message();
                    EXPECT_EQ(failure.message(), message);
                    expectOldFilesUntouched(before);
                    EXPECT_FALSE(!fileThere && platform::fs::itemExists(file));
                }
                EXPECT_EQ(presses, 0);
                if (panelOpen())
                    closePanel();
                if (platform::fs::itemExists(file))
                    platform::fs::removeTree(file);
            }
        }
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, ASavePanelStillOpenAfterItsButtonWasPressedProvesNoSave) {
    // The application cannot write final.txt: its panel stays open after Save and asks nothing.
    // Meanwhile another program writes final.txt itself, or, with the application's document
    // named, the document's file too. Nothing proves the save, which is refused as not done; the
    // other program's file stays as it wrote it.
    const std::string file = root + "/final.txt";
    eachDocumentAndPresentation([&](bool setsDocument, Spec::Presentation presentation) {
        openPanel({.presentation = presentation, .setsDocument = setsDocument, .writeFails = true});
        const auto owner = *desktop.windowElement(*desktop.windowID(notes, "untitled"));
        onConfirmationLook = [&] {
            platform::fs::writeFileAtomically(file, platform::Bytes{'o', 't', 'h'});
            if (setsDocument)
                desktop.setAttribute(owner, "AXDocument", platform::Value::string(file));
        };
        try {
            const DialogActionResult result = save(root, std::string("final.txt"));
            ADD_FAILURE() << "reported as saved via " << result.details.at("saved_path_found_via");
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), kStayedOpen);
            EXPECT_EQ(failure.hint(),
                      "Observe the file dialog, which may show why the application could not save, before retrying.");
            EXPECT_TRUE(failure.outcome().dispatchState().mutationDispatched()) << "Save was pressed";
        }
        EXPECT_TRUE(panelOpen());
        EXPECT_EQ(presses, 0);
        EXPECT_EQ(platform::fs::readFileCapped(file, 16), (platform::Bytes{'o', 't', 'h'}));
        closePanel();
        desktop.setAttribute(owner, "AXDocument", platform::Value::null());
        onConfirmationLook = nullptr;
        platform::fs::removeTree(file);
    });
}

TEST_F(FileDialogsOnTheDemoDesktop, APathThatNamesTheFileIsSavedUnderThatName) {
    // Given "<root>/report.txt" and no file name, the panel, showing "Untitled", is given the name
    // report.txt and the save is proven there; one already there is replaced through its
    // confirmation. Nothing named Untitled is written.
    const std::string report = root + "/report.txt";
    eachDocumentAndPresentation([&](bool setsDocument, Spec::Presentation presentation) {
        for (const bool there : {false, true}) {
            SCOPED_TRACE(there ? "report.txt there" : "report.txt new");
            presses = 0;
            if (there)
                writeOldFiles({report});
            openPanel({.presentation = presentation, .fileName = "Untitled", .setsDocument = setsDocument});
            const DialogActionResult result = save(report, std::nullopt);
            EXPECT_EQ(result.details.at("saved_path"), report);
            EXPECT_EQ(result.details.at("saved_path_matches_expected"), "true");
            EXPECT_EQ(result.details.count("filename"), 0U);
            EXPECT_EQ(result.details.count("overwrite_confirmed"), there ? 1U : 0U);
            EXPECT_EQ(presses, there ? 1 : 0);
            EXPECT_EQ(platform::fs::readFileCapped(report, 64), savedBytes());
            EXPECT_EQ(folderEntries(root), (std::vector<std::string>{"fallback", "report.txt"}));
            platform::fs::removeTree(report);
        }
    });
    // A save panel with no field of its own to take the name is refused before anything is sent.
    Desktop::WindowSpec bare{.name = "bare",
                             .title = "Save",
                             .frame = platform::Rect(200, 120, 500, 200),
                             .subrole = "AXDialog"};
    bare.chrome = false;
    for (const auto& [name, title, identifier] :
         {std::tuple<std::string, std::string, std::string>{"bare.cancel", "Cancel", "CancelButton"},
          std::tuple<std::string, std::string, std::string>{"bare.save", "Save", "OKButton"}}) {
        bare.children.push_back({.name = name, .role = "AXButton", .title = title,
                                 .frame = platform::Rect(title == "Save" ? 400 : 310, 90, 80, 24)});
        bare.children.back().attributes.emplace("AXIdentifier", platform::Value::string(identifier));
        bare.children.back().actions["AXPress"] = {};
    }
    const std::uint32_t panel = desktop.openWindow(notes, bare);
    desktop.setAttribute(*desktop.windowElement(panel), "AXIdentifier", platform::Value::string("NSSavePanel"));
    desktop.clearCallLog();
    markEvents();
    try {
        save(report, std::nullopt);
        ADD_FAILURE() << "saved";
    } catch (const DialogError& error) {
        EXPECT_TRUE(error.is<DialogError::NoTextFields>()) << error.localizedDescription();
    }
    EXPECT_FALSE(eventsPostedSinceMark()) << "no click or key was sent";
    EXPECT_EQ(changesInto(notes), 0) << "nothing pressed or focused";
    desktop.closeWindow(panel);
}

TEST_F(FileDialogsOnTheDemoDesktop, ASaveWithNoApplicationNamedIsLookedForWhereThePanelSavedIt) {
    // No application and no folder are named: the panel in front saves final.txt where it shows.
    // Its own process is asked for its document, and the folder it showed at the press is
    // searched; a collapsed panel shows none, and only its document can tell.
    struct Case {
        std::string name;
        bool expanded;
        bool setsDocument;
        std::string foundVia;
    };
    for (const auto& [name, expanded, setsDocument, foundVia] :
         {Case{"the folder it shows", true, false, "expected_path"},
          Case{"its own document", false, true, "document_path"}}) {
        for (const Spec::Presentation presentation : kPresentations) {
            SCOPED_TRACE(name + " in a " + presentationName(presentation));
            openPanel({.presentation = presentation, .directory = root, .expanded = expanded,
                       .setsDocument = setsDocument});
            desktop.activate(notes);
            const DialogActionResult result =
                service->handleFileDialog(std::nullopt, std::string("final.txt"), std::nullopt, false, std::nullopt);
            EXPECT_EQ(result.details.at("saved_path"), root + "/final.txt");
            EXPECT_EQ(result.details.at("saved_path_found_via"), foundVia);
            EXPECT_EQ(platform::fs::readFileCapped(root + "/final.txt", 64), savedBytes());
            EXPECT_FALSE(panelOpen());
            platform::fs::removeTree(root + "/final.txt");
        }
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, AFileNameGivenToAnOpenPanelOpensWithoutAnySearchForASave) {
    // An open panel writes nothing: the file it opens stands there before and after, so a search
    // for a save after it could only fail a sound open, or answer a dialog it was never meant
    // for. Its button, in whatever words, asked for or pressed as the default, just opens (a save
    // panel whose button reads so is still proven: EverySaveIsProvenWhateverItsButtonIsCalled).
    const std::string file = root + "/notes.txt";
    const auto before = writeOldFiles({file});
    for (const auto& [title, asked] : {std::pair<std::string, Text>{"Open", std::nullopt},
                                       std::pair<std::string, Text>{"Open", std::string("Open")},
                                       std::pair<std::string, Text>{"Öffnen", std::nullopt},
                                       std::pair<std::string, Text>{"Öffnen", std::string("Öffnen")}}) {
        SCOPED_TRACE(title + (asked ? " asked for" : " as the default button"));
        presses = 0;
        Spec spec{.kind = Spec::Kind::open, .directory = root};
        spec.okTitle = title;
        openPanel(spec);
        const DialogActionResult result = save(std::nullopt, std::string("notes.txt"), false, asked);
        EXPECT_TRUE(result.success);
        EXPECT_EQ(result.details.at("button_clicked"), title);
        for (const char* key : {"saved_path", "saved_path_found_via", "overwrite_confirmed"})
            EXPECT_EQ(result.details.count(key), 0U) << key;
        EXPECT_FALSE(panelOpen());
        EXPECT_EQ(presses, 0);
        expectOldFilesUntouched(before);
        EXPECT_EQ(folderEntries(root), (std::vector<std::string>{"fallback", "notes.txt"}));
        if (panelOpen())
            closePanel();
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, TheFocusingClickLandsOnlyOnThePanelItself) {
    // A window of Viewer's opens over Notes' panel, its "Discard Changes" button right where the
    // panel's centre is. The panel is raised through accessibility and clicked there once it lies
    // on top; one that does not come forward is refused before any click or key is sent. Viewer's
    // button is never pressed.
    Desktop::WindowSpec cover{.name = "cover", .title = "Unsaved Changes", .frame = platform::Rect(100, 80, 760, 560)};
    cover.chrome = false;
    cover.children.push_back({.name = "cover.discard",
                              .role = "AXButton",
                              .title = "Discard Changes",
                              .frame = platform::Rect(0, 0, 760, 500)});
    cover.children.back().actions["AXPress"] = {
        Desktop::Effect::setAttribute("cover.status", "AXValue", platform::Value::string("discarded"))};
    cover.children.push_back(
        {.name = "cover.status", .role = "AXStaticText", .frame = platform::Rect(0, 520, 760, 20)});
    cover.children.back().value = platform::Value::string("unsaved");
    for (const bool comesForward : {true, false}) {
        for (const Spec::Presentation presentation : kPresentations) {
            SCOPED_TRACE(std::string(comesForward ? "raised" : "never raised") + " in a " +
                         presentationName(presentation));
            openPanel({.presentation = presentation, .setsDocument = false});
            if (!comesForward) {
                for (const std::string name : {"filePanel", "untitled"}) {
                    const auto element = name == "filePanel" ? desktop.element(notes, name)
                                                             : desktop.windowElement(*desktop.windowID(notes, name));
                    desktop.setActionFault(*element, "AXRaise", platform::sim::ChangeFault{0, std::nullopt});
                }
            }
            const std::uint32_t covering = desktop.openWindow(viewer, cover);
            markEvents();
            try {
                const DialogActionResult result = save(root, std::string("final.txt"));
                EXPECT_TRUE(comesForward) << "saved under the cover";
                EXPECT_EQ(result.details.at("saved_path"), root + "/final.txt");
            } catch (const DesktopActionFailure& failure) {
                EXPECT_FALSE(comesForward) << failure.message();
                EXPECT_EQ(failure.message(), "Another window lies over the file dialog where it would be clicked.");
                EXPECT_EQ(failure.causeDescription(),
                          "An element of process " + std::to_string(viewer) + " lies at (480.0, 218.0).");
                EXPECT_FALSE(eventsPostedSinceMark()) << "no click or key was sent";
                EXPECT_TRUE(panelOpen());
                EXPECT_EQ(desktop.text(notes, "filePanel.nameField"), "Untitled");
                closePanel();
            }
            EXPECT_EQ(desktop.value(viewer, "cover.status"), platform::Value::string("unsaved"))
                << "Viewer's button was never pressed";
            desktop.closeWindow(covering);
            if (!comesForward) {
                for (const std::string name : {"untitled"})
                    desktop.setActionFault(*desktop.windowElement(*desktop.windowID(notes, name)), "AXRaise", std::nullopt);
            }
            if (platform::fs::itemExists(root + "/final.txt"))
                platform::fs::removeTree(root + "/final.txt");
        }
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, ANumberedReplacementIsProvenOnlyByTheDocumentThatNamesIt) {
    // Replace writes "final 2.txt" beside the old final.txt. The application's document naming it
    // proves it, a name mismatch in the right folder; without the document nothing does, since
    // another program could have written it as well.
    for (const bool setsDocument : {true, false}) {
        SCOPED_TRACE(setsDocument);
        const auto before = writeOldFiles({root + "/final.txt"});
        openPanel({.setsDocument = setsDocument, .replaceWritesNumbered = true});
        try {
            const DialogActionResult result = save(root + "/final.txt", std::string("final.txt"));
            EXPECT_TRUE(setsDocument) << "proven by " << result.details.at("saved_path_found_via");
            EXPECT_EQ(result.details.at("saved_path"), root + "/final 2.txt");
            EXPECT_EQ(result.details.at("saved_path_found_via"), "document_path");
            EXPECT_EQ(result.details.at("saved_path_matches_expected"), "false");
            EXPECT_EQ(result.details.at("saved_path_expected"), root + "/final.txt");
            EXPECT_EQ(result.details.at("saved_path_matches_expected_directory"), "true");
        } catch (const DesktopActionFailure& failure) {
            EXPECT_FALSE(setsDocument) << failure.message() << " " << failure.causeDescription().value_or("");
            EXPECT_EQ(failure.causeDescription(),
                      "Dialog reported success, but the saved file did not appear at: " + root + "/final.txt");
        }
        EXPECT_EQ(platform::fs::readFileCapped(root + "/final 2.txt", 64), savedBytes());
        expectOldFilesUntouched(before);
        platform::fs::removeTree(root + "/final 2.txt");
        platform::fs::removeTree(root + "/final.txt");
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, TheNameGoesIntoTheBestScoredFieldOrTheNamedOne) {
    // Fields as a panel without "saveAsNameTextField" shows them; the best is the one expected.
    struct Field {
        std::string name;
        std::map<std::string, std::string> labels;
        std::string text;
        double y;
        bool enabled = true;
    };
    struct Case {
        std::vector<Field> fields;
        std::string chosen;
    };
    const std::vector<Case> cases = {
        {{{"tags", {{"AXDescription", "Tags"}}, "", 10},
          {"untitled", {}, "Untitled", 40},
          {"empty", {}, "", 70}},
         "untitled"},
        {{{"empty", {}, "", 10}, {"saveAs", {{"AXPlaceholderValue", "Save As"}}, "", 40}}, "saveAs"},
        {{{"lower", {{"AXDescription", "file name"}}, "", 40},
          {"upper", {{"AXDescription", "name"}}, "", 10}},
         "upper"},
        {{{"tags", {{"AXDescription", "Tags"}}, "", 10}, {"off", {}, "", 40, false}}, "tags"},
        {{{"tags", {{"AXDescription", "Tags"}}, "", 10},
          {"named", {{"AXIdentifier", "saveAsNameTextField"}}, "", 40, false}},
         "named"},
    };
    std::int64_t index = 0;
    for (const auto& [fields, chosen] : cases) {
        SCOPED_TRACE(chosen);
        const std::string prefix = "case" + std::to_string(index++) + ".";
        Desktop::WindowSpec window{
            .name = prefix + "window", .title = "Save", .frame = platform::Rect(300, 300, 400, 200)};
        window.subrole = "AXDialog";
        for (const auto& field : fields) {
            Desktop::NodeSpec node{.name = prefix + field.name,
                                   .role = "AXTextField",
                                   .frame = platform::Rect(20, field.y, 300, 22)};
            for (const auto& [attribute, value] : field.labels)
                node.attributes.emplace(attribute, platform::Value::string(value));
            if (!field.enabled)
                node.attributes.emplace("AXEnabled", platform::Value::boolean(false));
            node.text = field.text;
            window.children.push_back(std::move(node));
        }
        const std::uint32_t id = desktop.openWindow(notes, window);
        const auto outcome = platform::MainActor::run([&] {
            return testing::DialogServiceInternals::updateFilename(
                testing::fileDialogDriver(*service), "Report.pdf",
                ulmark::Element(*desktop.windowElement(id)));
        });
        EXPECT_TRUE(outcome);
        EXPECT_EQ(desktop.text(notes, prefix + chosen), "Report.pdf");
        EXPECT_EQ(pauses.back(), std::chrono::milliseconds(150));
        desktop.closeWindow(id);
    }
}

TEST(FileDialogFailurePreservation, AFailureSaysWhatHadBeenDispatchedBeforeIt) {
    const UIAutomationTarget::ExactWindow target(
        WindowMutationIdentity{7, 42, 9, platform::Rect(0, 0, 10, 10), false}, platform::Rect(0, 0, 10, 10),
        std::nullopt);
    const auto preserved = [&](const DesktopActionSequenceAccumulator& steps, std::exception_ptr error) {
        return file_dialog_steps::preservingFileDialogFailure(std::move(error), steps, target);
    };
    const DesktopActionSequenceAccumulator nothing;
    DesktopActionSequenceAccumulator clicked;
    clicked.record(DesktopActionSequenceAccumulator::Step::outcome(Outcome::dispatchedUnverified(
        Outcome::Route::local,
        Outcome::Delivery{Outcome::Delivery::Mechanism::globalEvents, Outcome::Delivery::Mode::foreground},
        Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt)));
    const auto missing = std::make_exception_ptr(DialogError::buttonNotFound("Save"));
    EXPECT_EQ(preserved(nothing, missing), missing);
    try {
        std::rethrow_exception(preserved(clicked, missing));
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), "File-dialog handling failed after an earlier mutation was dispatched.");
        EXPECT_EQ(failure.hint(), "Observe the exact file dialog before retrying.");
        EXPECT_EQ(failure.causeDescription(), "Button not found: Save");
        EXPECT_EQ(failure.outcome().state(), Outcome::State::indeterminate);
        EXPECT_EQ(failure.targetReceipt(), (DesktopActionTargetReceipt{42, 9, 7}));
    }
    try {
        std::rethrow_exception(preserved(clicked, std::make_exception_ptr(platform::CancellationError())));
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), "File-dialog handling was cancelled after a mutation may have started.");
    }
    EXPECT_THROW(
        std::rethrow_exception(preserved(nothing, std::make_exception_ptr(platform::CancellationError()))),
        platform::CancellationError);
    const auto refusal = DesktopActionFailure::preDispatchRefusal(
        Outcome::Route::local, Outcome::RefusalReason::targetUnavailable, "Own message.", std::nullopt,
        std::nullopt, std::nullopt);
    try {
        std::rethrow_exception(preserved(clicked, std::make_exception_ptr(refusal)));
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), "Own message.");
        EXPECT_EQ(failure.hint(), "Observe the exact file dialog before retrying.");
        EXPECT_NE(failure.outcome().state(), Outcome::State::refused);
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, WhereACancellationLandsDecidesWhatItSays) {
    openPanel();
    // Before anything reached the desktop: the plain cancellation.
    EXPECT_THROW(std::rethrow_exception(cancelledSave(true)), platform::CancellationError);
    EXPECT_FALSE(desktop.element(notes, "filePanel.pathField"));
    EXPECT_TRUE(waits.empty());
    // During the wait after the disclosure press.
    cancelAtWait = 2;
    try {
        std::rethrow_exception(cancelledSave());
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), "File-dialog handling was cancelled after a mutation may have started.");
        EXPECT_EQ(failure.hint(), "Observe the exact file dialog before retrying.");
        ASSERT_TRUE(failure.targetReceipt());
        EXPECT_EQ(failure.targetReceipt()->processIdentifier, notes);
    }
    EXPECT_TRUE(panelOpen());
    EXPECT_FALSE(platform::fs::itemExists(root + "/final.txt"));
}

TEST_F(FileDialogsOnTheDemoDesktop, ACancellationRightAfterTheReplacePressSaysThePressMayHaveLanded) {
    const std::string written = root + "/final.txt";
    platform::fs::writeFileAtomically(written, platform::Bytes{'o', 'l', 'd'});
    setModificationTime(written, 10);
    openPanel();
    cancelAfterPress = true;
    try {
        std::rethrow_exception(cancelledSave());
        FAIL() << "saved";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(),
                  "Overwrite confirmation was cancelled after AXPress may have been dispatched.");
        EXPECT_EQ(failure.causeDescription(),
                  "Cancellation occurred after Replace entered native AX dispatch.");
    }
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(panelOpen());
}

TEST_F(FileDialogsOnTheDemoDesktop, AConfirmationInAPanelThatMovedIsRefusedUnpressed) {
    const std::string written = root + "/final.txt";
    platform::fs::writeFileAtomically(written, platform::Bytes{'o', 'l', 'd'});
    setModificationTime(written, 10);
    const std::uint32_t panel = openPanel();
    // The panel is resized as the save first looks for what holds it back after Save.
    onConfirmationLook = [&] { resizePanel(panel); };
    try {
        save(root + "/final.txt", std::string("final.txt"));
        FAIL() << "saved";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(),
                  "File-dialog exact window receipt changed before overwrite confirmation.");
        EXPECT_EQ(failure.hint(), "List the dialog again and prepare a fresh exact action.");
    }
    EXPECT_EQ(presses, 0);
    EXPECT_TRUE(panelOpen());
    EXPECT_EQ(platform::fs::readFileCapped(written, 16), (platform::Bytes{'o', 'l', 'd'}));
}

TEST_F(FileDialogsOnTheDemoDesktop, NavigationWithoutAPathFieldTakesGoToFolder) {
    // A panel-like window that never shows a path field: Go to Folder is all there is.
    Desktop::WindowSpec window{.name = "bare", .title = "Save", .frame = platform::Rect(300, 300, 400, 200)};
    window.subrole = "AXDialog";
    window.children.push_back(
        {.name = "bare.name", .role = "AXTextField", .frame = platform::Rect(20, 20, 300, 22)});
    window.children.back().text = "";
    // Its "Go to Folder" sheet (away from its centre, where the focusing click lands), whose field
    // the application shows and focuses for the chord; the keys after the chord go only there.
    Desktop::NodeSpec goTo{.name = "bare.goTo", .role = "AXSheet", .frame = platform::Rect(20, 140, 150, 50)};
    goTo.children.push_back({.name = "bare.goTo.field",
                             .role = "AXTextField",
                             .title = "Go to the folder:",
                             .frame = platform::Rect(30, 150, 120, 22),
                             .text = "",
                             .hidden = true});
    goTo.actions["AXPress"] = {Desktop::Effect::reveal(""), Desktop::Effect::focus("bare.goTo.field")};
    window.children.push_back(goTo);
    using Disposition = FileDialogDriver::FileDialogNavigationResult::TargetDisposition;
    for (const bool ensureExpanded : {true, false}) {
        SCOPED_TRACE(ensureExpanded);
        const std::uint32_t id = desktop.openWindow(notes, window);
        desktop.setFocusedElement(*desktop.element(notes, "bare.name"), std::nullopt);
        // The chord is followed by a wait, when the application has opened the sheet.
        onWait = [&] {
            asAnotherProgram(
                [&] { desktop.backends().ax->performAction(*desktop.element(notes, "bare.goTo"), "AXPress"); });
        };
        const auto result = platform::MainActor::run([&] {
            return testing::DialogServiceInternals::navigateToDirectory(
                testing::fileDialogDriver(*service),
                testing::DialogServiceInternals::resolveFileDialogDestination(root, std::nullopt),
                ulmark::Element(*desktop.windowElement(id)), ensureExpanded, "Notes");
        });
        EXPECT_EQ(result.method, ensureExpanded ? "go_to_folder" : "go_to_folder+auto_expand");
        EXPECT_EQ(result.targetDisposition,
                  ensureExpanded ? Disposition::unchanged : Disposition::refreshAfterExpansion);
        ASSERT_TRUE(result.outcome);
        EXPECT_EQ(result.outcome->state(), Outcome::State::dispatchedUnverified);
        EXPECT_EQ(waits.back(), std::chrono::milliseconds(450));
        EXPECT_EQ(desktop.text(notes, "bare.goTo.field"), root);
        desktop.closeWindow(id);
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, ADirectoryReadBackThroughALinkIsTheSameDirectory) {
    ASSERT_EQ(::symlink(root.c_str(), temp.path("alias").c_str()), 0);
    openPanel();
    const DialogActionResult result = save(temp.path("alias") + "/final.txt", std::string("final.txt"));
    EXPECT_EQ(result.details.at("path_navigation_method"), "path_textfield_axvalue");
    EXPECT_EQ(result.details.at("saved_path"), root + "/final.txt");
    EXPECT_EQ(result.details.at("saved_path_matches_expected"), "true");
}

TEST_F(FileDialogsOnTheDemoDesktop, TheSavedFileSearchAcceptsOnlyAFileWrittenWithinTwoSecondsOfTheStart) {
    const std::string file = root + "/Quarterly Report.txt";
    platform::fs::writeFileAtomically(file, platform::Bytes{'x'});
    const platform::Date startedAt = platform::WallClock::system()->now();
    const auto verify = [&](const Text& expectedPath, const Text& baseName, double timeout,
                            bool taken = true) {
        return platform::MainActor::run([&] {
            return testing::DialogServiceInternals::verifySavedFile(
                testing::saveVerifier(*service),
                searchRequest(expectedPath ? Text(root) : std::nullopt,
                              baseName ? Text(*baseName + ".txt") : std::nullopt, baseName, startedAt, clock,
                              timeout, taken));
        });
    };
    const auto failureText = [&](const Text& expectedPath, const Text& baseName) {
        try {
            verify(expectedPath, baseName, 5);
        } catch (const DialogError& error) {
            return error.localizedDescription();
        }
        return std::string("found");
    };
    setModificationTime(file, 1.9, startedAt);
    EXPECT_EQ(verify(file, std::string("Quarterly Report"), 5).foundVia, "expected_path");
    setModificationTime(file, 2.1, startedAt);
    EXPECT_EQ(failureText(file, std::string("Quarterly Report")),
              "Dialog reported success, but the saved file did not appear at: " + file);
    EXPECT_EQ(
        failureText(std::nullopt, std::string("tovik-unmatched-name")),
        "Dialog reported success, but the saved file did not appear at: (unknown directory; name prefix: "
        "tovik-unmatched-name)");
    EXPECT_EQ(failureText(std::nullopt, std::nullopt),
              "Dialog reported success, but the saved file did not appear at: (unknown path)");
    // A numbered sibling written now is found by no search of the folder, taken name or not;
    // a time-out of 0 looks once and waits for nothing.
    platform::fs::writeFileAtomically(root + "/Quarterly Report 2.txt", platform::Bytes{'x'});
    for (const bool taken : {false, true})
        EXPECT_THROW(verify(file, std::string("Quarterly Report"), 0, taken), DialogError) << taken;
    setModificationTime(file, 1, startedAt);
    const std::size_t before = waits.size();
    EXPECT_EQ(verify(file, std::string("Quarterly Report"), 0).path, file);
    EXPECT_EQ(waits.size(), before);
}

TEST_F(FileDialogsOnTheDemoDesktop, ASaveThatCannotReachItsFolderNeverTouchesTheSameNamedFileItShows) {
    // The panel shows "start" below its root, where it would write, and which holds a final.txt
    // of its own: a Save or Replace pressed there would change it.
    const std::string start = root + "/start";
    platform::fs::createDirectories(start, 0700);
    const std::string shown = start + "/final.txt";
    platform::fs::writeFileAtomically(shown, platform::Bytes{'o', 'l', 'd'});
    setModificationTime(shown, 10);
    const std::int64_t before = modificationNanoseconds(shown);
    platform::fs::writeFileAtomically(root + "/plain.txt", platform::Bytes{'x'});
    platform::fs::createDirectories(root + "/unreached", 0700);
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(root.c_str()), 0);
    const platform::ScopeExit restore([&] { EXPECT_EQ(::chdir(previous), 0); });
    struct Case {
        std::string name;
        std::string path;
        Spec spec;
        std::string message;
        bool beforeAnyInput;
    };
    for (const auto& [name, path, spec, message, beforeAnyInput] :
         {Case{"missing",
               root + "/missing/final.txt",
               {},
               "File dialog destination folder does not exist.",
               true},
          Case{"missing, no extension",
               root + "/missing",
               {},
               "File dialog destination folder does not exist.",
               true},
          Case{
              "a file", root + "/plain.txt/final.txt", {}, "File dialog destination is not a folder.", true},
          Case{"not reached",
               root + "/unreached/final.txt",
               {.staysInDirectory = true},
               "File dialog does not show the requested folder after navigation.",
               false},
          // Its path field says "unreached", which names the requested folder only when read
          // against this process's working directory.
          Case{"not reached, shown as a relative folder",
               root + "/unreached/final.txt",
               {.pathFieldShows = Spec::PathFieldShows::other,
               .otherDirectory = "unreached",
               .staysInDirectory = true},
               "File dialog does not show the requested folder after navigation.",
               false}}) {
        SCOPED_TRACE(name);
        presses = 0;
        Spec shownStart = spec;
        shownStart.directory = start;
        const std::uint32_t panel = openPanel(shownStart);
        desktop.clearCallLog();
        markEvents();
        try {
            save(path, std::string("final.txt"));
            ADD_FAILURE() << "saved";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), message);
            EXPECT_EQ(failure.outcome().state() == Outcome::State::refused, beforeAnyInput);
        }
        EXPECT_EQ(eventsPostedSinceMark(), !beforeAnyInput);
        EXPECT_EQ(desktop.text(notes, "filePanel.nameField"), "Untitled") << "the name was never typed";
        EXPECT_TRUE(panelOpen()) << "Save was never pressed";
        EXPECT_EQ(presses, 0);
        EXPECT_EQ(platform::fs::readFileCapped(shown, 16), (platform::Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(modificationNanoseconds(shown), before);
        EXPECT_FALSE(platform::fs::itemExists(root + "/unreached/final.txt"));
        desktop.closeWindow(panel);
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, ReplaceIsPressedOnlyForTheRequestedFileInTheFolderThePanelShows) {
    // The panel shows "start" below its root (it writes nowhere else) and asks about its
    // final.txt; the request may name another one.
    const std::string start = root + "/start";
    platform::fs::createDirectories(start, 0700);
    struct Case {
        std::string name;
        std::string requested;
        bool requestedExists;
        bool pressed;
    };
    for (const auto& [name, requested, requestedExists, pressed] :
         {Case{"the requested file does not exist", root + "/final.txt", false, false},
          Case{"the requested file is in a folder the panel does not show", root + "/final.txt", true, false},
          Case{"another name in the folder shown", start + "/other.txt", true, false},
          Case{"the file the panel asks about", start + "/final.txt", true, true}}) {
        for (const Spec::Presentation presentation : kPresentations) {
            SCOPED_TRACE(name + " in a " + presentationName(presentation));
            presses = 0;
            auto files = writeOldFiles({start + "/final.txt"});
            if (requestedExists && requested != start + "/final.txt")
                files.merge(writeOldFiles({requested}));
            openPanel({.presentation = presentation,
                       .directory = start,
                       .fileName = "final.txt",
                       .expanded = true});
            // The panel's window is pinned, and what its owner shows noted, before Save is
            // pressed, as a save does.
            const auto request = platform::MainActor::run([&] {
                const auto resolution = testing::DialogServiceInternals::resolveFileDialogElementResolution(
                    testing::fileDialogDriver(*service), std::string("Notes"));
                auto search =
                    searchRequest(requested, platform::fs::lastPathComponent(requested),
                                  std::string("tovik-no-such-name"), platform::WallClock::system()->now(),
                                  clock, 1, platform::fs::itemExists(requested), resolution.target);
                search.beforePress = testing::saveVerifier(*service).savedFileEntriesBeforePress(
                    search.destination, std::nullopt);
                search.pressed =
                    testing::saveVerifier(*service).pressedFileDialog(resolution.target, resolution.element);
                return search;
            });
            desktop.backends().ax->performAction(*desktop.element(notes, "filePanel.ok"), "AXPress");
            ASSERT_TRUE(desktop.element(notes, "filePanel.replace.button0"));
            const auto verify = [&] {
                return platform::MainActor::run([&] {
                    DesktopActionSequenceAccumulator steps;
                    return testing::saveVerifier(*service).verifySavedFileAfterAction(request, steps);
                });
            };
            if (pressed) {
                EXPECT_TRUE(verify().overwriteConfirmed);
                EXPECT_FALSE(panelOpen());
                EXPECT_EQ(platform::fs::readFileCapped(requested, 64), savedBytes());
            } else {
                try {
                    verify();
                    ADD_FAILURE() << "confirmed";
                } catch (const DesktopActionFailure& failure) {
                    EXPECT_EQ(failure.message(),
                              "An overwrite confirmation is open that this save cannot answer.");
                    EXPECT_EQ(failure.causeDescription(),
                              "\u201Cfinal.txt\u201D already exists. Do you want to replace it? (" +
                                  places(requested, start) + ")");
                }
                expectOldFilesUntouched(files);
                EXPECT_EQ(platform::fs::itemExists(requested), requestedExists) << "nothing written for it";
                closePanel();
            }
            EXPECT_EQ(presses, pressed ? 1 : 0);
            for (const auto& file : {start + "/final.txt", requested}) {
                if (platform::fs::itemExists(file))
                    platform::fs::removeTree(file);
            }
        }
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, ASavePanelShownAsASheetIsTheOneSavedThrough) {
    // Notes' document window holds the sheet, and a "Save" button of its own; the panel is
    // answered by that window, which owns it. A file already there is replaced through the
    // confirmation inside the sheet.
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists);
        const std::string written = root + "/final.txt";
        if (exists) {
            platform::fs::writeFileAtomically(written, platform::Bytes{'o', 'l', 'd'});
            setModificationTime(written, 10);
        }
        const std::uint32_t document = openPanel({.presentation = Spec::Presentation::sheet});
        ASSERT_EQ(desktop.windowID(notes, "untitled"), document);
        const DialogActionResult result = save(root + "/final.txt", std::string("final.txt"));
        EXPECT_EQ(result.details.at("found_via"), "active_file_dialog");
        EXPECT_EQ(result.details.at("saved_path"), written);
        EXPECT_EQ(result.details.at("button_identifier"), "OKButton");
        EXPECT_EQ(result.details.count("overwrite_confirmed") != 0, exists);
        ASSERT_TRUE(result.targetReceipt);
        EXPECT_EQ(result.targetReceipt->windowID, document);
        EXPECT_EQ(result.details.at("window_id"), std::to_string(document));
        ASSERT_TRUE(result.targetWindowBounds);
        EXPECT_EQ(*result.targetWindowBounds, *desktop.windowFrame(document));
        const std::string text = "saved by the simulated desktop\n";
        EXPECT_EQ(platform::fs::readFileCapped(written, 64), platform::Bytes(text.begin(), text.end()));
        EXPECT_FALSE(panelOpen());
        EXPECT_TRUE(desktop.windowFrame(document)) << "only the sheet closed";
        platform::fs::removeTree(written);
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, APathOrNamePastTheSystemLimitsIsRefusedBeforeAnyInput) {
    std::string deep = root;
    while (deep.size() <= 4095)
        deep += "/" + std::string(200, 'd');
    // Components within NAME_MAX that reach past PATH_MAX once below the folder.
    std::string nested;
    while (root.size() + 1 + nested.size() <= 4095)
        nested += std::string(200, 'x') + "/";
    nested += "f.txt";
    const std::string longName(256, 'n');
    struct Case {
        std::string name;
        Text path;
        Text filename;
        std::string message;
    };
    for (const auto& [name, path, filename, message] :
         {Case{"a path past PATH_MAX", deep + "/report.pdf", std::string("final.txt"),
               "File dialog path is longer than the system allows (4095 bytes)."},
          Case{"a path component past NAME_MAX", root + "/" + longName + "/report.pdf",
               std::string("final.txt"),
               "File dialog path has a component longer than the system allows (255 bytes)."},
          Case{"a file name past NAME_MAX", root, longName + ".txt",
               "File dialog file name is longer than the system allows (255 bytes)."},
          Case{"a file name whose own component is past NAME_MAX", std::nullopt, "sub/" + longName,
               "File dialog file name is longer than the system allows (255 bytes)."},
          Case{"a file name past PATH_MAX with the folder", root, nested,
               "File dialog path is longer than the system allows (4095 bytes)."}}) {
        SCOPED_TRACE(name);
        const std::uint32_t panel = openPanel();
        desktop.clearCallLog();
        markEvents();
        try {
            save(path, filename);
            ADD_FAILURE() << "saved";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), message);
            EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
            EXPECT_EQ(failure.outcome().refusalReason(), Outcome::RefusalReason::invalidRequest);
        }
        EXPECT_FALSE(eventsPostedSinceMark());
        EXPECT_TRUE(waits.empty());
        EXPECT_FALSE(desktop.element(notes, "filePanel.pathField")) << "not even expanded";
        EXPECT_EQ(desktop.text(notes, "filePanel.nameField"), "Untitled");
        desktop.closeWindow(panel);
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, TheSavedFileSearchEndsItsTimeOutAfterTheSaveStartedNotAfterItself) {
    struct Case {
        std::chrono::milliseconds startedBefore;
        std::size_t waited; // 125 ms after each pass that ends inside the window
    };
    for (const auto& [startedBefore, waited] :
         {Case{std::chrono::milliseconds(0), 40}, Case{std::chrono::milliseconds(4000), 8},
          Case{std::chrono::milliseconds(4900), 1}, Case{std::chrono::milliseconds(6000), 0}}) {
        SCOPED_TRACE(startedBefore.count());
        waits.clear();
        const auto startedOn = clock - startedBefore;
        EXPECT_THROW(platform::MainActor::run([&] {
                         return testing::DialogServiceInternals::verifySavedFile(
                             testing::saveVerifier(*service),
                             searchRequest(root, std::string("never.txt"), std::string("tovik-never-written"),
                                           platform::WallClock::system()->now(), startedOn, 5));
                     }),
                     DialogError);
        EXPECT_EQ(waits.size(), waited);
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, AConfirmationThisCallsSaveDidNotRaiseIsNeverAnswered) {
    // An earlier save of S/final.txt was left at its confirmation; the save asked for now is of
    // A/final.txt, which exists as well. Replace there would write S/final.txt.
    const auto [earlier, requested, before] = earlierAndRequestedSaves();
    const std::string leftOpen =
        "File dialog already shows an overwrite confirmation that this save did not raise.";
    const std::string replaceAsked =
        "File dialog does not press Replace on request: only a confirmation its own Save raises is answered.";
    struct Case {
        std::string name;
        bool confirmationLeftOpen;
        bool confirmationRaisedBeforeSave;
        Text actionButton;
        std::string message;
        bool beforeAnyInput = true;
        std::string replaceTitle = "Replace";
        bool replaceDisabled = false;
    };
    for (const auto& [name, confirmationLeftOpen, confirmationRaisedBeforeSave, actionButton, message,
                      beforeAnyInput, replaceTitle, replaceDisabled] :
         {Case{"left open, the default button", true, false, std::nullopt, leftOpen},
          Case{"left open, Save", true, false, std::string("Save"), leftOpen},
          Case{"left open, Replace asked for", true, false, std::string(" Replace\u2026 "), leftOpen},
          Case{"none open, Replace asked for", false, false, std::string("replace"), replaceAsked},
          // Nothing there this service would press, but still a question waiting for its answer.
          Case{"left open under a longer title, a part of it asked for", true, false, std::string("File"),
               leftOpen, true, "Replace File"},
          Case{"left open with its Replace disabled", true, false, std::nullopt, leftOpen, true, "Replace",
               true},
          Case{"raised after the call started, before its Save", false, true, std::nullopt, leftOpen, false},
          Case{"raised under a longer title before its Save", false, true, std::nullopt, leftOpen, false,
               "Replace File"}}) {
        for (const Spec::Presentation presentation : kPresentations) {
            SCOPED_TRACE(name + " in a " + presentationName(presentation));
            presses = 0;
            openPanel({.presentation = presentation,
                       .directory = confirmationLeftOpen ? earlier : temp.path("start"),
                       .fileName = "final.txt",
                       .expanded = true,
                       .replaceDisabled = replaceDisabled,
                       .replaceTitle = replaceTitle});
            const auto okButton = *desktop.element(notes, "filePanel.ok");
            if (confirmationLeftOpen) {
                desktop.backends().ax->performAction(okButton, "AXPress");
                ASSERT_TRUE(desktop.element(notes, "filePanel.replace.button0"));
            }
            // The pause after the name is typed comes after navigation to A and before Save.
            if (confirmationRaisedBeforeSave)
                onPause = [&] { desktop.backends().ax->performAction(okButton, "AXPress"); };
            markEvents();
            try {
                save(requested + "/final.txt", std::string("final.txt"), false, actionButton);
                ADD_FAILURE() << "saved";
            } catch (const DesktopActionFailure& failure) {
                EXPECT_EQ(failure.message(), message);
                EXPECT_EQ(failure.outcome().state() == Outcome::State::refused, beforeAnyInput);
                // Its own words, once, and both places: which save it belongs to.
                if (message == leftOpen) {
                    EXPECT_EQ(
                        failure.causeDescription(),
                        "\u201Cfinal.txt\u201D already exists. Do you want to replace it? (" +
                            places(requested + "/final.txt", confirmationLeftOpen ? earlier : requested) +
                            ")");
                }
            }
            EXPECT_EQ(eventsPostedSinceMark(), !beforeAnyInput) << "refused before any input";
            EXPECT_EQ(presses, 0);
            EXPECT_EQ(desktop.element(notes, "filePanel.replace.button0").has_value(),
                      confirmationLeftOpen || confirmationRaisedBeforeSave)
                << "the confirmation is still waiting for its own answer";
            expectOldFilesUntouched(before);
            closePanel();
        }
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, AFolderWhoseNameHasAnExtensionIsSavedIntoNotBesideIt) {
    // Its parent holds a final.txt that a save navigated to the parent would be asked to replace.
    const std::string beside = root + "/final.txt";
    platform::fs::writeFileAtomically(beside, platform::Bytes{'o', 'l', 'd'});
    setModificationTime(beside, 10);
    const std::int64_t before = modificationNanoseconds(beside);
    for (const std::string folder : {"Photos.library", "proj.v2"}) {
        SCOPED_TRACE(folder);
        presses = 0;
        platform::fs::createDirectories(root + "/" + folder, 0700);
        openPanel();
        const DialogActionResult result = save(root + "/" + folder, std::string("final.txt"));
        const std::string inside = root + "/" + folder + "/final.txt";
        EXPECT_TRUE(platform::fs::itemExists(inside));
        EXPECT_EQ(result.details.at("saved_path"), inside);
        EXPECT_EQ(result.details.at("saved_path_directory"), root + "/" + folder);
        EXPECT_EQ(result.details.count("overwrite_confirmed"), 0U);
        EXPECT_EQ(presses, 0);
        EXPECT_EQ(platform::fs::readFileCapped(beside, 16), (platform::Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(modificationNanoseconds(beside), before);
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, AnotherFileWhoseNameBeginsLikeTheSavedOneNeverCountsForIt) {
    // final-notes.txt, written while the save runs (and later than it), in the folder asked for
    // or in the fallback folder; final.txt in the folder asked for waits for its Replace.
    struct Case {
        std::string name;
        std::string unrelated;
    };
    for (const auto& [name, unrelated] : {Case{"in the folder asked for", root + "/final-notes.txt"},
                                          Case{"in the fallback folder", fallback + "/final-notes.txt"}}) {
        SCOPED_TRACE(name);
        presses = 0;
        const std::string written = root + "/final.txt";
        platform::fs::writeFileAtomically(written, platform::Bytes{'o', 'l', 'd'});
        setModificationTime(written, 10);
        openPanel({.setsDocument = false});
        onPause = [&] {
            platform::fs::writeFileAtomically(unrelated, platform::Bytes{'n'});
            setModificationTime(unrelated, -1);
        };
        const DialogActionResult result = save(root + "/final.txt", std::string("final.txt"));
        EXPECT_EQ(presses, 1);
        EXPECT_EQ(result.details.at("overwrite_confirmed"), "true");
        EXPECT_EQ(result.details.at("saved_path"), written);
        EXPECT_EQ(result.details.at("saved_path_found_via"), "expected_path");
        EXPECT_EQ(platform::fs::readFileCapped(unrelated, 16), (platform::Bytes{'n'}));
        EXPECT_FALSE(panelOpen());
        platform::fs::removeTree(unrelated);
        platform::fs::removeTree(written);
    }
    // Without a folder the panel saves where it shows, here the fallback folder; the newer
    // final-notes.txt there is still not the file.
    openPanel({.directory = fallback, .fileName = "Untitled", .setsDocument = false});
    onPause = [&] {
        platform::fs::writeFileAtomically(fallback + "/final-notes.txt", platform::Bytes{'n'});
        setModificationTime(fallback + "/final-notes.txt", -1);
    };
    const DialogActionResult result = save(std::nullopt, std::string("final.txt"));
    EXPECT_EQ(result.details.at("saved_path"), fallback + "/final.txt");
    EXPECT_EQ(result.details.at("saved_path_found_via"), "fallback_search");
    // A fresh final.txt in the fallback folder is no proof of a save the panel still holds at
    // its confirmation in another folder: the confirmation is not passed over for it.
    const std::string held = root + "/held";
    platform::fs::createDirectories(held, 0700);
    platform::fs::writeFileAtomically(held + "/final.txt", platform::Bytes{'o', 'l', 'd'});
    setModificationTime(held + "/final.txt", 10);
    const std::int64_t heldBefore = modificationNanoseconds(held + "/final.txt");
    presses = 0;
    const std::uint32_t panel = openPanel({.directory = held, .fileName = "Untitled", .setsDocument = false});
    onPause = [&] { platform::fs::writeFileAtomically(fallback + "/final.txt", platform::Bytes{'n'}); };
    try {
        save(std::nullopt, std::string("final.txt"));
        ADD_FAILURE() << "saved";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), "An overwrite confirmation is open that this save cannot answer.");
        EXPECT_EQ(
            failure.causeDescription(),
            "\u201Cfinal.txt\u201D already exists. Do you want to replace it? (the save names no folder; "
            "the file dialog shows no readable folder)")
            << "a collapsed panel shows no path field";
    }
    EXPECT_TRUE(desktop.element(notes, "filePanel.replace.button0")) << "still waiting for its answer";
    EXPECT_EQ(platform::fs::readFileCapped(fallback + "/final.txt", 16), (platform::Bytes{'n'}));
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(modificationNanoseconds(held + "/final.txt"), heldBefore);
    desktop.closeWindow(panel);
}

TEST_F(FileDialogsOnTheDemoDesktop, TheSavedFileSearchTakesOnlyTheNameOrThePanelsNumberedVariantOfIt) {
    struct Case {
        std::string expected;
        std::string written;
        bool counts;
        bool completes = false; // the form the application completes a bare name to
    };
    const auto document = *desktop.windowElement(*desktop.windowID(notes, "untitled"));
    for (const auto& [expected, written, counts, completes] :
         {Case{"final.txt", "final.txt", true}, Case{"final.txt", "final 2.txt", true},
          Case{"final.txt", "final 12.txt", true}, Case{"README", "README 3", true},
          Case{"final.txt", "finalize.log", false}, Case{"final.txt", "final-notes.txt", false},
          Case{"final.txt", "final2.txt", false}, Case{"final.txt", "final 02.txt", false},
          Case{"final.txt", "final 2.md", false}, Case{"final.txt", "final .txt", false},
          Case{"final.txt", "final 2 copy.txt", false}, Case{"a", "archive.zip", false},
          Case{"README", "README.txt", false, true}}) {
        // In the folder asked for, a numbered variant is the save only when the application's
        // document names it and the name was taken at the press (a name that was free is saved
        // under itself); no search of a folder, the fallback folder included, takes one without
        // the document.
        const std::string folder = root + "/names";
        for (const auto& [directory, destinationFolder, taken, throughTheDocument] :
             std::vector<std::tuple<std::string, Text, bool, bool>>{{folder, folder, true, true},
                                                                    {folder, folder, false, true},
                                                                    {folder, folder, true, false},
                                                                    {fallback, std::nullopt, false, false}}) {
            SCOPED_TRACE(expected + " / " + written + (taken ? ", taken" : ", free") + " in " + directory +
                         (throughTheDocument ? ", named by the document" : ""));
            platform::fs::createDirectories(directory, 0700);
            platform::fs::writeFileAtomically(directory + "/" + written, platform::Bytes{'x'});
            desktop.setAttribute(document, "AXDocument",
                                 platform::Value::string(throughTheDocument
                                                             ? platform::Url::fileURL(directory + "/" + written)
                                                                   .absoluteString()
                                                             : ""));
            const auto found = [&]() -> Text {
                try {
                    return platform::MainActor::run([&] {
                               auto request = searchRequest(destinationFolder, expected, std::string("unused"),
                                                            platform::WallClock::system()->now(), clock, 0, taken);
                               request.appName = "PID:" + std::to_string(notes);
                               return testing::DialogServiceInternals::verifySavedFile(
                                   testing::saveVerifier(*service), request);
                           })
                        .path;
                } catch (const DialogError&) {
                    return std::nullopt;
                }
            }();
            const bool numbered = written != expected;
            const bool expectedFound = (counts && (!numbered || (taken && throughTheDocument))) ||
                                       (completes && throughTheDocument);
            EXPECT_EQ(found, expectedFound ? Text(directory + "/" + written) : std::nullopt);
            platform::fs::removeTree(directory + "/" + written);
        }
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, ASearchWhoseDeadlineIsSpentStillLooksOnce) {
    const std::string expected = root + "/spent.txt";
    const platform::Date startedAt = platform::WallClock::system()->now();
    // Save was pressed as the window opened, long ago.
    const auto verify = [&] {
        return platform::MainActor::run([&] {
            return testing::DialogServiceInternals::verifySavedFile(
                testing::saveVerifier(*service),
                searchRequest(root, std::string("spent.txt"), std::string("spent"), startedAt,
                              clock - std::chrono::seconds(10), 5, true));
        });
    };
    EXPECT_THROW(verify(), DialogError);
    platform::fs::writeFileAtomically(root + "/spent 2.txt", platform::Bytes{'x'});
    EXPECT_THROW(verify(), DialogError) << "a numbered variant proves nothing without the document";
    platform::fs::writeFileAtomically(expected, platform::Bytes{'x'});
    EXPECT_EQ(verify().foundVia, "expected_path");
    EXPECT_TRUE(waits.empty()) << "one pass, no poll";
    // A save whose window was used up before Save (the clock jumps while the name goes in).
    openPanel({.setsDocument = false});
    onPause = [&] { clock += std::chrono::seconds(10); };
    const DialogActionResult result = save(root + "/final.txt", std::string("final.txt"));
    EXPECT_EQ(result.details.at("saved_path"), root + "/final.txt");
    EXPECT_EQ(result.details.at("saved_path_found_via"), "expected_path");
}

// ---- One resolved destination ----

TEST_F(FileDialogsOnTheDemoDesktop, ASaveGoesOnlyIntoTheFolderItsRequestNamesOrIsRefusedBeforeAnyInput) {
    // Every folder a looser reading of the request would reach holds a final.txt of its own that a
    // save there would replace: the working directory (an empty or relative path), the parent of
    // a missing folder written with a trailing "/" (and of every request with a bad name), the
    // folder a link to a file points into, and the inside of a package named by its own path.
    const std::string working = root + "/working";
    const std::string base = root + "/base";
    const std::string linked = root + "/B";
    const std::string requested = root + "/A";
    const std::string package = base + "/report.rtfd";
    for (const auto& folder : {working + "/sub", base, linked, requested, package})
        platform::fs::createDirectories(folder, 0700);
    const auto before = writeOldFiles({working + "/final.txt", working + "/sub/final.txt",
                                       base + "/final.txt", linked + "/final.txt", linked + "/real.txt"});
    platform::fs::writeFileAtomically(package + "/report.rtfd", platform::Bytes{'o', 'l', 'd'});
    setModificationTime(package, 10);
    ASSERT_EQ(::symlink((linked + "/real.txt").c_str(), (requested + "/link.txt").c_str()), 0);
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(working.c_str()), 0);
    const platform::ScopeExit restore([&] { EXPECT_EQ(::chdir(previous), 0); });
    const std::string notOneEntry = "File dialog file name is not one entry of a folder.";
    struct Case {
        std::string name;
        Text path;
        Text filename;
        std::string refusal; // empty: saved at `saved`
        Text cause;
        std::string saved = {};
    };
    for (const auto& [name, path, filename, refusal, cause, saved] :
         {Case{"an empty path", std::string(), std::string("final.txt"), "File dialog path is empty.",
               std::nullopt},
          Case{"a relative path", std::string("sub/report.pdf"), std::string("final.txt"),
               "File dialog path is not absolute.", std::string("\"sub/report.pdf\"")},
          Case{"a missing folder written as a folder", base + "/new.library/", std::string("final.txt"),
               "File dialog destination folder does not exist.",
               "stat " + base + "/new.library/: ENOENT (No such file or directory)"},
          Case{"an empty name", base, std::string(), notOneEntry, std::string("\"\"")},
          Case{"the folder itself", base, std::string("."), notOneEntry, std::string("\".\"")},
          Case{"its parent", base, std::string(".."), notOneEntry, std::string("\"..\"")},
          Case{"a name reaching into another folder", root, std::string("base/final.txt"), notOneEntry,
               std::string("\"base/final.txt\"")},
          Case{"a link to a file", requested + "/link.txt", std::string("final.txt"), "", std::nullopt,
               requested + "/final.txt"},
          Case{"a package named by its own path", package, std::string("report.rtfd"), "", std::nullopt,
               package}}) {
        SCOPED_TRACE(name);
        presses = 0;
        const std::uint32_t panel = openPanel();
        desktop.clearCallLog();
        markEvents();
        try {
            const DialogActionResult result = save(path, filename);
            EXPECT_TRUE(refusal.empty()) << "saved";
            EXPECT_EQ(result.details.at("saved_path"), saved);
            EXPECT_EQ(result.details.at("saved_path_matches_expected"), "true");
            EXPECT_EQ(result.details.at("saved_path_directory"),
                      platform::fs::deletingLastPathComponent(saved));
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), refusal);
            EXPECT_EQ(failure.causeDescription(), cause);
            EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
            EXPECT_FALSE(eventsPostedSinceMark()) << "nothing typed";
            EXPECT_EQ(desktop.text(notes, "filePanel.nameField"), "Untitled");
            EXPECT_TRUE(panelOpen()) << "nothing pressed";
            EXPECT_EQ(presses, 0);
        }
        expectOldFilesUntouched(before);
        EXPECT_EQ(platform::fs::statusAt(AT_FDCWD, requested + "/link.txt").type,
                  platform::fs::FileType::symbolicLink);
        if (panelOpen())
            desktop.closeWindow(panel);
    }
    // The package was replaced as a whole, with the Replace its own Save raised; nothing was
    // written inside it.
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(platform::fs::itemExists(package + "/report.rtfd"));
    EXPECT_TRUE(platform::fs::itemExists(package + "/contents"));
}

TEST_F(FileDialogsOnTheDemoDesktop, OnlyWhatASaveWritesCountsAtTheExpectedPath) {
    // Each entry is fresh; only a regular file, or a document package (a folder carrying the
    // name's extension) where nothing was at the press, is a save. A folder's own times prove
    // nothing once one was there: a package that was to be replaced may still be the old one.
    platform::fs::createDirectories(root + "/elsewhere", 0700);
    struct Case {
        std::string name;
        std::string entry;
        std::function<void(const std::string&)> make;
        bool countsFree;  // when the name was free at the press
        bool countsTaken; // when something was there
    };
    const auto file = [](const std::string& at) {
        platform::fs::writeFileAtomically(at, platform::Bytes{'x'});
    };
    const auto folder = [](const std::string& at) { platform::fs::createDirectories(at, 0700); };
    const auto link = [&](const std::string& at) {
        file(root + "/elsewhere/written.txt");
        ASSERT_EQ(::symlink((root + "/elsewhere/written.txt").c_str(), at.c_str()), 0);
        const timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, at.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    for (const auto& [name, entry, make, countsFree, countsTaken] :
         {Case{"a file", "final.rtfd", file, true, true},
          Case{"a package", "final.rtfd", folder, true, false},
          Case{"an ordinary folder", "final", folder, false, false},
          Case{"an old link to a file written now", "final.rtfd", link, false, false}}) {
        for (const bool taken : {false, true}) {
            SCOPED_TRACE(name + (taken ? ", taken at the press" : ", free at the press"));
            const bool counts = taken ? countsTaken : countsFree;
            const auto request = searchRequest(root, entry, std::nullopt,
                                               platform::WallClock::system()->now(), clock, 0, taken);
            const auto verify = [&] {
                return platform::MainActor::run([&] {
                    return testing::DialogServiceInternals::verifySavedFile(testing::saveVerifier(*service),
                                                                            request);
                });
            };
            make(root + "/" + entry);
            if (counts) {
                EXPECT_EQ(verify().foundVia, "expected_path");
            } else {
                EXPECT_THROW(verify(), DialogError);
            }
            platform::fs::removeTree(root + "/" + entry);
            // The same as a numbered variant in the folder proves nothing without the document,
            // taken name or not.
            const std::string numbered = entry == "final" ? "final 2" : "final 2.rtfd";
            make(root + "/" + numbered);
            EXPECT_THROW(verify(), DialogError);
            platform::fs::removeTree(root + "/" + numbered);
        }
    }
}

// ---- Confirmations told apart by their place ----

TEST_F(FileDialogsOnTheDemoDesktop, AConfirmationLeftOpenIsRefusedBeforeAnyInputWhateverItsButtonSays) {
    // An earlier save of S/final.txt was left at its confirmation; the save asked for now is of
    // A/final.txt. Answering the confirmation, in whatever words, would write S/final.txt. One
    // without a replacing button is called what it is: a dialog inside the file dialog.
    const auto [earlier, requested, before] = earlierAndRequestedSaves();
    for (const std::string title : {"Replace", "Ersetzen", "Overwrite"}) {
        for (const Text& asked : {Text(), Text(title)}) {
            for (const Spec::Presentation presentation : kPresentations) {
                SCOPED_TRACE(title + (asked ? ", asked for" : ", the default button") + " in a " +
                             presentationName(presentation));
                presses = 0;
                openPanel({.presentation = presentation,
                           .directory = earlier,
                           .fileName = "final.txt",
                           .expanded = true,
                           .replaceTitle = title});
                desktop.backends().ax->performAction(*desktop.element(notes, "filePanel.ok"), "AXPress");
                ASSERT_TRUE(desktop.element(notes, "filePanel.replace.button0"));
                markEvents();
                try {
                    save(requested + "/final.txt", std::string("final.txt"), false, asked);
                    ADD_FAILURE() << "saved";
                } catch (const DesktopActionFailure& failure) {
                    EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
                    EXPECT_EQ(failure.message(), title == "Replace"
                                                     ? "File dialog already shows an overwrite confirmation "
                                                       "that this save did not raise."
                                                     : "A dialog inside the file dialog is already open, and "
                                                       "this save did not raise it.");
                    // Its own words, once, and both places, whatever button was asked for.
                    EXPECT_EQ(failure.causeDescription(),
                              "\u201Cfinal.txt\u201D already exists. Do you want to replace it? (" +
                                  places(requested + "/final.txt", earlier) + ")");
                }
                EXPECT_FALSE(eventsPostedSinceMark()) << "refused before any input";
                EXPECT_EQ(presses, 0);
                EXPECT_TRUE(desktop.element(notes, "filePanel.replace.button0"))
                    << "still waiting for its answer";
                expectOldFilesUntouched(before);
                closePanel();
            }
        }
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, AConfirmationRaisedBeforeSaveIsRefusedAndNoneOfItsButtonsIsPressed) {
    // The confirmation comes up once the name is in, before this call's Save: it is about
    // A/final.txt, but this save did not raise it. The button to press is resolved before any
    // input, in the panel alone, so a text that could only reach into the confirmation (its own
    // title) resolves nothing and is refused before anything is sent.
    const std::string requested = root + "/A";
    platform::fs::createDirectories(requested, 0700);
    const std::string file = requested + "/final.txt";
    const auto before = writeOldFiles({file});
    for (const std::string title : {"Ersetzen", "Overwrite"}) {
        for (const Text& asked : {Text(), Text("Save"), Text(title)}) {
            for (const Spec::Presentation presentation : kPresentations) {
                SCOPED_TRACE(title + ", asked for " + asked.value_or("the default button") + " in a " +
                             presentationName(presentation));
                presses = 0;
                openPanel({.presentation = presentation,
                           .fileName = "final.txt",
                           .expanded = true,
                           .replaceTitle = title});
                onPause = [&] {
                    desktop.backends().ax->performAction(*desktop.element(notes, "filePanel.ok"), "AXPress");
                };
                markEvents();
                const bool reachesOnlyTheConfirmation = asked == title;
                try {
                    save(file, std::string("final.txt"), false, asked);
                    ADD_FAILURE() << "saved";
                } catch (const DialogError& error) {
                    EXPECT_TRUE(reachesOnlyTheConfirmation) << error.localizedDescription();
                    EXPECT_EQ(error.localizedDescription(), "Button not found: " + title);
                } catch (const DesktopActionFailure& failure) {
                    EXPECT_FALSE(reachesOnlyTheConfirmation) << failure.message();
                    EXPECT_EQ(
                        failure.message(),
                        "A dialog inside the file dialog is already open, and this save did not raise it.");
                    EXPECT_EQ(failure.causeDescription(),
                              "\u201Cfinal.txt\u201D already exists. Do you want to replace it? (" +
                                  places(file, requested) + ")");
                }
                EXPECT_EQ(eventsPostedSinceMark(), !reachesOnlyTheConfirmation);
                EXPECT_EQ(presses, 0);
                EXPECT_EQ(desktop.element(notes, "filePanel.replace.button0").has_value(),
                          !reachesOnlyTheConfirmation)
                    << "raised only once the name is in, and still waiting for its answer";
                expectOldFilesUntouched(before);
                onPause = nullptr;
                closePanel();
            }
        }
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, ADocumentWindowsOwnReplaceIsNoConfirmationAndNeverBlocksASave) {
    // A find bar's Replace belongs to the document window the sheet panel hangs from: the save
    // goes ahead, and only the confirmation inside the sheet is ever answered.
    Desktop::WindowSpec document{
        .name = "report", .title = "Report", .frame = platform::Rect(100, 80, 760, 560)};
    Desktop::NodeSpec findBar{
        .name = "report.find", .role = "AXGroup", .frame = platform::Rect(0, 30, 760, 30)};
    findBar.children.push_back(
        {.name = "report.find.field", .role = "AXTextField", .frame = platform::Rect(10, 4, 300, 22)});
    findBar.children.back().text = "needle";
    findBar.children.push_back({.name = "report.find.replace",
                                .role = "AXButton",
                                .title = "Replace",
                                .frame = platform::Rect(320, 4, 80, 22)});
    findBar.children.back().actions["AXPress"] = {
        Desktop::Effect::setAttribute("report.find.field", "AXValue", platform::Value::string("replaced"))};
    document.children.push_back(std::move(findBar));
    const std::uint32_t window = desktop.openWindow(notes, document);
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists);
        presses = 0;
        const std::string written = root + "/final.txt";
        if (exists) {
            platform::fs::writeFileAtomically(written, platform::Bytes{'o', 'l', 'd'});
            setModificationTime(written, 10);
        }
        EXPECT_EQ(openPanel({.presentation = Spec::Presentation::sheet, .owner = "report"}), window);
        const DialogActionResult result = save(root + "/final.txt", std::string("final.txt"));
        EXPECT_EQ(result.details.at("saved_path"), written);
        EXPECT_EQ(result.details.count("overwrite_confirmed") != 0, exists);
        EXPECT_EQ(presses, exists ? 1 : 0);
        EXPECT_EQ(desktop.text(notes, "report.find.field"), "needle")
            << "the find bar's Replace is untouched";
        EXPECT_FALSE(panelOpen());
        platform::fs::removeTree(written);
    }
}

// ---- The proof of the save ----

TEST_F(FileDialogsOnTheDemoDesktop, AnExtensionTheApplicationCompletesCountsOnlyThroughItsOwnDocument) {
    // "final" is saved as final.txt. Another program writes final.md meanwhile; that never counts,
    // and neither does final.txt unless the application's document names it.
    for (const bool setsDocument : {false, true}) {
        SCOPED_TRACE(setsDocument);
        openPanel({.setsDocument = setsDocument, .completesExtension = "txt"});
        onPause = [&] {
            platform::fs::writeFileAtomically(root + "/final.md", platform::Bytes{'m'});
            setModificationTime(root + "/final.md", -1);
        };
        try {
            const DialogActionResult result = save(root, std::string("final"));
            EXPECT_TRUE(setsDocument) << result.details.at("saved_path_found_via");
            EXPECT_EQ(result.details.at("saved_path"), root + "/final.txt");
            EXPECT_EQ(result.details.at("saved_path_found_via"), "document_path");
            EXPECT_EQ(result.details.at("saved_path_matches_expected"), "false");
            EXPECT_EQ(result.details.at("saved_path_expected"), root + "/final");
            EXPECT_EQ(result.details.at("saved_path_matches_expected_directory"), "true");
        } catch (const DesktopActionFailure& failure) {
            EXPECT_FALSE(setsDocument);
            EXPECT_EQ(failure.causeDescription(),
                      "Dialog reported success, but the saved file did not appear at: " + root + "/final");
        }
        EXPECT_TRUE(platform::fs::itemExists(root + "/final.txt"));
        EXPECT_EQ(platform::fs::readFileCapped(root + "/final.md", 16), (platform::Bytes{'m'}));
        platform::fs::removeTree(root + "/final.txt");
        platform::fs::removeTree(root + "/final.md");
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, ANumberedFileAnotherProgramWritesNeverStandsInForAPendingReplace) {
    // final.txt is there, so this Save asks to replace it; meanwhile (at the first look for what
    // holds the save back) another program writes "final 2.txt" into the same folder. Its file
    // is proof neither while the confirmation waits nor once Replace is answered and the
    // application has yet to write (its write held until a few waits after the Replace press).
    const std::string written = root + "/final.txt";
    const std::string other = root + "/final 2.txt";
    for (const bool holdsWrites : {false, true}) {
        for (const Spec::Presentation presentation : kPresentations) {
            SCOPED_TRACE(std::string(holdsWrites ? "held write" : "write at once") + " in a " +
                         presentationName(presentation));
            presses = 0;
            platform::fs::writeFileAtomically(written, platform::Bytes{'o', 'l', 'd'});
            setModificationTime(written, 10);
            const std::int64_t before = modificationNanoseconds(written);
            openPanel({.presentation = presentation, .setsDocument = false, .holdsWrites = holdsWrites});
            std::int64_t waitsAfterReplace = 0;
            std::function<void()> releaseAfterReplace;
            releaseAfterReplace = [&] {
                if (presses == 1 && ++waitsAfterReplace == 6) {
                    EXPECT_EQ(desktop.completeHeldFilePanelWrites(), 1);
                    return;
                }
                onWait = releaseAfterReplace;
            };
            onConfirmationLook = [&] {
                platform::fs::writeFileAtomically(other, platform::Bytes{'o', 't', 'h'});
                if (holdsWrites)
                    onWait = releaseAfterReplace;
            };
            const DialogActionResult result = save(root + "/final.txt", std::string("final.txt"));
            EXPECT_EQ(presses, 1);
            EXPECT_EQ(result.details.at("overwrite_confirmed"), "true");
            EXPECT_EQ(result.details.at("saved_path"), written);
            EXPECT_EQ(result.details.at("saved_path_found_via"), "expected_path");
            EXPECT_GT(modificationNanoseconds(written), before);
            EXPECT_EQ(platform::fs::readFileCapped(written, 64), savedBytes());
            EXPECT_EQ(platform::fs::readFileCapped(other, 16), (platform::Bytes{'o', 't', 'h'}));
            EXPECT_FALSE(panelOpen());
            onWait = nullptr;
            platform::fs::removeTree(other);
        }
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, ALinkAtTheExpectedPathIsTimedByItselfNotByTheFileItPointsTo) {
    // final.txt is an old link to a log another program writes while the save runs; the save
    // asks to replace the link, and only the file it then writes is proof.
    const std::string log = root + "/log.txt";
    platform::fs::writeFileAtomically(log, platform::Bytes{'l', 'o', 'g'});
    setModificationTime(log, 10);
    const std::string written = root + "/final.txt";
    ASSERT_EQ(::symlink(log.c_str(), written.c_str()), 0);
    const timespec old[2] = {{0, UTIME_OMIT}, {0, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, written.c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
    openPanel({.setsDocument = false});
    onConfirmationLook = [&] { platform::fs::writeFileAtomically(log, platform::Bytes{'m', 'o', 'r', 'e'}); };
    const DialogActionResult result = save(root, std::string("final.txt"));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(result.details.at("overwrite_confirmed"), "true");
    EXPECT_EQ(result.details.at("saved_path"), written);
    EXPECT_EQ(platform::fs::statusAt(AT_FDCWD, written).type, platform::fs::FileType::regular);
    const std::string text = "saved by the simulated desktop\n";
    EXPECT_EQ(platform::fs::readFileCapped(written, 64), platform::Bytes(text.begin(), text.end()));
    EXPECT_EQ(platform::fs::readFileCapped(log, 16), (platform::Bytes{'m', 'o', 'r', 'e'}));
}

TEST_F(FileDialogsOnTheDemoDesktop, AnApplicationThatWritesJustAfterThePressIsFoundThoughTheWindowWasSpent) {
    // The window of the search is used up before Save (the clock jumps while the name goes in);
    // the application writes the file at the first wait after the press, or never.
    const auto waitsOf125 = [&] {
        return std::count(waits.begin(), waits.end(), std::chrono::milliseconds(125));
    };
    for (const bool writes : {true, false}) {
        SCOPED_TRACE(writes);
        waits.clear();
        openPanel({.setsDocument = false, .holdsWrites = true});
        std::function<void()> writeOnceHeld;
        writeOnceHeld = [&] {
            if (desktop.completeHeldFilePanelWrites() == 0)
                onWait = writeOnceHeld;
        };
        onPause = [&] {
            clock += std::chrono::seconds(10);
            if (writes)
                onWait = writeOnceHeld;
        };
        try {
            const DialogActionResult result = save(root + "/final.txt", std::string("final.txt"));
            EXPECT_TRUE(writes);
            EXPECT_EQ(result.details.at("saved_path"), root + "/final.txt");
            EXPECT_EQ(result.details.at("saved_path_found_via"), "expected_path");
            EXPECT_EQ(waitsOf125(), 1);
        } catch (const DesktopActionFailure& failure) {
            EXPECT_FALSE(writes);
            EXPECT_EQ(failure.causeDescription(),
                      "Dialog reported success, but the saved file did not appear at: " + root +
                          "/final.txt");
            // The stated minimum after the press, 125 ms apart: 1 s.
            EXPECT_EQ(waitsOf125(), testing::DialogServiceInternals::kSavedFileSearchAfterPress /
                                        std::chrono::milliseconds(125));
            EXPECT_EQ(desktop.completeHeldFilePanelWrites(), 1);
        }
        onWait = nullptr;
        platform::fs::removeTree(root + "/final.txt");
    }
}

// ---- Folders, owners and confirmations told apart by what they are ----

TEST_F(FileDialogsOnTheDemoDesktop, TwoFoldersWhoseNamesReadAlikeAreNeverTakenForOne) {
    // "café" with a precomposed é and with an e and a combining accent: two folders on this file
    // system, each with a final.txt of its own. The save asks for the first; the panel starts in
    // the second and, in the first cases, cannot leave it. Their names are canonically
    // equivalent, their folders are not.
    const std::string composed = root + "/caf\u00e9";
    const std::string decomposed = root + "/cafe\u0301";
    for (const auto& folder : {composed, decomposed})
        platform::fs::createDirectories(folder, 0700);
    for (const bool staysInTheOther : {true, false}) {
        for (const Spec::Presentation presentation : kPresentations) {
            SCOPED_TRACE(std::string(staysInTheOther ? "stays in the other" : "moves") + " in a " +
                         presentationName(presentation));
            presses = 0;
            const auto before = writeOldFiles({composed + "/final.txt", decomposed + "/final.txt"});
            openPanel({.presentation = presentation,
                       .directory = decomposed,
                       .expanded = true,
                       .staysInDirectory = staysInTheOther});
            try {
                const DialogActionResult result = save(composed + "/final.txt", std::string("final.txt"));
                EXPECT_FALSE(staysInTheOther) << "saved";
                EXPECT_EQ(result.details.at("saved_path"), composed + "/final.txt");
                EXPECT_EQ(result.details.at("saved_path_directory"), composed);
                EXPECT_EQ(result.details.at("overwrite_confirmed"), "true");
                EXPECT_EQ(presses, 1);
                EXPECT_EQ(platform::fs::readFileCapped(composed + "/final.txt", 64), savedBytes());
                expectOldFilesUntouched({{decomposed + "/final.txt", before.at(decomposed + "/final.txt")}});
            } catch (const DesktopActionFailure& failure) {
                EXPECT_TRUE(staysInTheOther) << failure.message();
                EXPECT_EQ(failure.message(),
                          "File dialog does not show the requested folder after navigation.");
                EXPECT_EQ(failure.causeDescription(), places(composed + "/final.txt", decomposed));
                EXPECT_EQ(desktop.text(notes, "filePanel.nameField"), "Untitled")
                    << "the name was never typed";
                EXPECT_EQ(presses, 0);
                expectOldFilesUntouched(before);
            }
            closePanel();
        }
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, ADotDotAfterALinkIsTakenAsTheFileSystemTakesIt) {
    // A/toB is a link to deep/B, so A/toB/.. is deep, not A; A's final.txt is never touched.
    const std::string a = root + "/A";
    const std::string deep = root + "/deep";
    platform::fs::createDirectories(a, 0700);
    platform::fs::createDirectories(deep + "/B", 0700);
    ASSERT_EQ(::symlink((deep + "/B").c_str(), (a + "/toB").c_str()), 0);
    const auto inA = writeOldFiles({a + "/final.txt"});
    for (const bool deepHasOne : {false, true}) {
        for (const Spec::Presentation presentation : kPresentations) {
            SCOPED_TRACE(std::string(deepHasOne ? "replacing deep's final.txt" : "a new final.txt") +
                         " in a " + presentationName(presentation));
            presses = 0;
            if (deepHasOne)
                writeOldFiles({deep + "/final.txt"});
            openPanel({.presentation = presentation});
            const DialogActionResult result = save(a + "/toB/../final.txt", std::string("final.txt"));
            EXPECT_EQ(result.details.at("path"), a + "/toB/../final.txt");
            EXPECT_EQ(result.details.at("saved_path"), deep + "/final.txt");
            EXPECT_EQ(result.details.at("saved_path_directory"), deep);
            EXPECT_EQ(result.details.count("overwrite_confirmed") != 0, deepHasOne);
            EXPECT_EQ(presses, deepHasOne ? 1 : 0);
            EXPECT_EQ(platform::fs::readFileCapped(deep + "/final.txt", 64), savedBytes());
            expectOldFilesUntouched(inA);
            platform::fs::removeTree(deep + "/final.txt");
        }
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, AMissingFolderIsAFolderWhateverItsNameUnlessItIsTheFileAskedFor) {
    // root holds an old final.txt and none of the folders below. A save of final.txt into one of
    // them is refused before any input, naming it; root's final.txt is never touched.
    const auto before = writeOldFiles({root + "/final.txt"});
    for (const std::string missing : {"v1.2", "report.pdf", "notes"}) {
        SCOPED_TRACE(missing);
        presses = 0;
        openPanel();
        markEvents();
        try {
            save(root + "/" + missing, std::string("final.txt"));
            ADD_FAILURE() << "saved";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), "File dialog destination folder does not exist.");
            EXPECT_EQ(failure.causeDescription(),
                      "stat " + root + "/" + missing + ": ENOENT (No such file or directory)");
            EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
        }
        EXPECT_FALSE(eventsPostedSinceMark()) << "refused before any input";
        EXPECT_EQ(presses, 0);
        EXPECT_EQ(desktop.text(notes, "filePanel.nameField"), "Untitled");
        expectOldFilesUntouched(before);
        closePanel();
    }
    // Named as the file itself, the missing entry is the file to write.
    openPanel({.setsDocument = false});
    const DialogActionResult result = save(root + "/v1.2", std::string("v1.2"));
    EXPECT_EQ(result.details.at("saved_path"), root + "/v1.2");
    EXPECT_EQ(platform::fs::readFileCapped(root + "/v1.2", 64), savedBytes());
    expectOldFilesUntouched(before);
}

TEST_F(FileDialogsOnTheDemoDesktop, AFolderReplacedAtItsPathAfterSaveIsNamedAsNoLongerTheOneAimedAt) {
    // Right after Save, A is renamed away and another A, holding a final.txt of its own, takes its
    // path. What the new A holds says nothing of the save, which is refused naming the folder.
    const std::string a = root + "/A";
    for (const bool setsDocument : {false, true}) {
        SCOPED_TRACE(setsDocument);
        platform::fs::createDirectories(a, 0700);
        openPanel({.setsDocument = setsDocument});
        onConfirmationLook = [&] {
            ASSERT_EQ(::rename(a.c_str(), (root + "/A-moved").c_str()), 0);
            platform::fs::createDirectories(a, 0700);
            platform::fs::writeFileAtomically(a + "/final.txt", platform::Bytes{'o', 't', 'h'});
        };
        try {
            const DialogActionResult result = save(a, std::string("final.txt"));
            ADD_FAILURE() << "reported as saved: " << result.details.at("saved_path");
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), "File dialog destination folder is no longer the folder the save was aimed at.");
            EXPECT_EQ(failure.causeDescription(), "\"" + a + "\"");
        }
        EXPECT_EQ(platform::fs::readFileCapped(root + "/A-moved/final.txt", 64), savedBytes());
        EXPECT_EQ(platform::fs::readFileCapped(a + "/final.txt", 16), (platform::Bytes{'o', 't', 'h'}));
        platform::fs::removeTree(a);
        platform::fs::removeTree(root + "/A-moved");
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, AFolderRenamedAwayAndReplacedWhileTheNameGoesInIsNeverSavedInto) {
    // The panel shows A by its path; while the name goes in, A is renamed away and a new A, with a
    // final.txt of its own, takes its name. The path now reaches another folder than the one
    // resolved, so Save is never pressed.
    const std::string a = root + "/A";
    platform::fs::createDirectories(a, 0700);
    const auto before = writeOldFiles({a + "/final.txt"});
    std::map<std::string, std::int64_t> replacement;
    openPanel({.expanded = true});
    onPause = [&] {
        ASSERT_EQ(::rename(a.c_str(), (root + "/A-moved").c_str()), 0);
        platform::fs::createDirectories(a, 0700);
        replacement = writeOldFiles({a + "/final.txt"});
    };
    try {
        save(a + "/final.txt", std::string("final.txt"));
        ADD_FAILURE() << "saved";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), "File dialog does not show the requested folder after navigation.");
        EXPECT_EQ(failure.causeDescription(), places(a + "/final.txt", a));
    }
    EXPECT_EQ(presses, 0);
    EXPECT_TRUE(panelOpen()) << "Save was never pressed";
    expectOldFilesUntouched({{root + "/A-moved/final.txt", before.at(a + "/final.txt")}});
    expectOldFilesUntouched(replacement);
}

TEST_F(FileDialogsOnTheDemoDesktop, AnOrdinaryFolderIsNeverReplacedByASaveOfItsName) {
    // notes is a folder with things in it, and notesLink a link to it: a save of either name would
    // replace the folder and all it holds. A package, a folder carrying the name's extension, is
    // the document a save of that name replaces, and is saved beside itself.
    const std::string notesFolder = root + "/notes";
    platform::fs::createDirectories(notesFolder + "/sub", 0700);
    const auto kept = writeOldFiles({notesFolder + "/a.txt", notesFolder + "/sub/b.txt"});
    ASSERT_EQ(::symlink(notesFolder.c_str(), (root + "/notesLink").c_str()), 0);
    // A link carrying a package's extension is no package, whether it reaches an ordinary folder
    // or a package elsewhere: a save through it would write where it points.
    ASSERT_EQ(::symlink(notesFolder.c_str(), (root + "/notes.rtfd").c_str()), 0);
    platform::fs::createDirectories(root + "/elsewhere/report.rtfd", 0700);
    const auto keptElsewhere = writeOldFiles({root + "/elsewhere/report.rtfd/old.txt"});
    ASSERT_EQ(::symlink((root + "/elsewhere/report.rtfd").c_str(), (root + "/linked.rtfd").c_str()), 0);
    struct Case {
        std::string path;
        std::string filename;
        std::string entry;
    };
    for (const auto& [path, filename, entry] :
         {Case{notesFolder, "notes", notesFolder}, Case{notesFolder + "/", "notes", notesFolder},
          Case{root, "notes", notesFolder}, Case{root + "/notesLink", "notesLink", root + "/notesLink"},
          Case{root + "/notesLink/", "notesLink", root + "/notesLink"},
          Case{root, "notes.rtfd", root + "/notes.rtfd"},
          Case{root + "/notes.rtfd/", "notes.rtfd", root + "/notes.rtfd"},
          Case{root, "linked.rtfd", root + "/linked.rtfd"}}) {
        SCOPED_TRACE(path + " named " + filename);
        presses = 0;
        openPanel();
        markEvents();
        try {
            save(path, filename);
            ADD_FAILURE() << "saved";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), "File dialog path names an existing folder with the file's name.");
            EXPECT_EQ(failure.hint(), "Name the folder to save into, or the file to write, before retrying.");
            EXPECT_EQ(failure.causeDescription(), "\"" + entry + "\"");
            EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
        }
        EXPECT_FALSE(eventsPostedSinceMark()) << "refused before any input";
        EXPECT_EQ(desktop.text(notes, "filePanel.nameField"), "Untitled");
        EXPECT_EQ(presses, 0);
        expectOldFilesUntouched(kept);
        expectOldFilesUntouched(keptElsewhere);
        EXPECT_EQ(platform::fs::statusAt(AT_FDCWD, notesFolder).type, platform::fs::FileType::directory);
        if (entry != notesFolder) {
            EXPECT_EQ(platform::fs::statusAt(AT_FDCWD, entry).type, platform::fs::FileType::symbolicLink)
                << "the link is left as it was";
        }
        closePanel();
    }
    // The package, named by its path with and without a trailing "/".
    const std::string package = root + "/report.rtfd";
    for (const std::string tail : {"", "/"}) {
        SCOPED_TRACE("a package" + tail);
        presses = 0;
        platform::fs::createDirectories(package, 0700);
        writeOldFiles({package + "/old.txt"});
        openPanel();
        const DialogActionResult result = save(package + tail, std::string("report.rtfd"));
        EXPECT_EQ(result.details.at("saved_path"), package);
        EXPECT_EQ(result.details.at("saved_path_found_via"), "document_path");
        EXPECT_EQ(presses, 1);
        EXPECT_EQ(platform::fs::readFileCapped(package + "/contents", 64), savedBytes());
        EXPECT_FALSE(platform::fs::itemExists(package + "/old.txt")) << "replaced as a whole";
        EXPECT_FALSE(platform::fs::itemExists(package + "/report.rtfd")) << "not saved inside itself";
        platform::fs::removeTree(package);
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, AFolderIsReplacedOnlyWhenTheDesktopKnowsItAsAPackage) {
    // Each folder holds keep.txt and sub/deep.txt, and a dot in its name: the desktop knows none
    // of them as a package (it knows ".rtfd"), so a save never takes one with all it holds,
    // whether named by its folder, by its own path, through the bare name the panel completes to
    // it, or once it takes the place of the file while the save runs.
    const std::string folderThere = "File dialog path names an existing folder with the file's name.";
    const std::string unanswered = "An overwrite confirmation is open that this save cannot answer.";
    enum class Swap : std::uint8_t { none, beforeSave, whileTheConfirmationWaits };
    struct Case {
        std::string name;
        std::string folder; // below root
        Text path;
        std::string filename;
        Spec spec;
        Swap swap;
        std::string message;
    };
    for (const auto& [name, folder, path, filename, spec, swap, message] :
         {Case{"named in its folder", "archive.2023", root, "archive.2023", {}, Swap::none, folderThere},
          Case{"named by its own path", "archive.2023", root + "/archive.2023", "archive.2023", {}, Swap::none,
               folderThere},
          Case{"a version", "v1.2", root, "v1.2", {}, Swap::none, folderThere},
          Case{"a host name", "example.com", root, "example.com", {}, Swap::none, folderThere},
          Case{"an old copy", "backup.old", root, "backup.old", {}, Swap::none, folderThere},
          Case{"the form a bare name is completed to", "final.txt", root, "final", {.completesExtension = "txt"},
               Swap::none, unanswered},
          Case{"a file swapped for it before Save", "archive.2023", root, "archive.2023", {}, Swap::beforeSave,
               folderThere},
          Case{"a file swapped for it while the confirmation waits", "archive.2023", root, "archive.2023", {},
               Swap::whileTheConfirmationWaits, unanswered}}) {
        SCOPED_TRACE(name);
        presses = 0;
        const std::string entry = root + "/" + folder;
        std::map<std::string, std::int64_t> kept;
        const auto makeFolder = [&] {
            if (platform::fs::itemExists(entry))
                platform::fs::removeTree(entry);
            platform::fs::createDirectories(entry + "/sub", 0700);
            kept = writeOldFiles({entry + "/keep.txt", entry + "/sub/deep.txt"});
        };
        if (swap == Swap::none)
            makeFolder();
        else
            writeOldFiles({entry});
        openPanel(spec);
        if (swap == Swap::beforeSave)
            onPause = makeFolder;
        if (swap == Swap::whileTheConfirmationWaits)
            onConfirmationLook = makeFolder;
        try {
            const DialogActionResult result = save(path, filename);
            ADD_FAILURE() << "saved to " << result.details.at("saved_path");
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), message);
            if (message == folderThere) {
                EXPECT_EQ(failure.causeDescription(), "\"" + entry + "\"");
            }
        }
        EXPECT_EQ(presses, 0);
        expectOldFilesUntouched(kept);
        EXPECT_EQ(folderEntries(entry), (std::vector<std::string>{"keep.txt", "sub"}));
        closePanel();
        platform::fs::removeTree(entry);
    }
    // The package the desktop knows is still saved, over the one there, as the document it is.
    const std::string package = root + "/report.rtfd";
    platform::fs::createDirectories(package, 0700);
    writeOldFiles({package + "/old.txt"});
    openPanel();
    const DialogActionResult result = save(root, std::string("report.rtfd"));
    EXPECT_EQ(result.details.at("saved_path"), package);
    EXPECT_EQ(platform::fs::readFileCapped(package + "/contents", 64), savedBytes());
    EXPECT_FALSE(platform::fs::itemExists(package + "/old.txt"));
}

TEST_F(FileDialogsOnTheDemoDesktop, AFolderThatComesToStandAtTheEntryIsNeverReplaced) {
    // "notes" is a file, or nothing, when the save is resolved. An ordinary folder with things in
    // it takes its place while the name goes in, or while the confirmation of the file waits: Save,
    // or Replace, would now take the folder and all it holds with it.
    const std::string entry = root + "/notes";
    struct Case {
        std::string name;
        bool fileThere;
        bool duringTheConfirmation;
        std::string message;
    };
    for (const auto& [name, fileThere, duringTheConfirmation, message] :
         {Case{"nothing there, a folder made before Save", false, false,
               "File dialog path names an existing folder with the file's name."},
          Case{"a file there, swapped for a folder before Save", true, false,
               "File dialog path names an existing folder with the file's name."},
          Case{"a file there, swapped for a folder while its confirmation waits", true, true,
               "An overwrite confirmation is open that this save cannot answer."}}) {
        SCOPED_TRACE(name);
        presses = 0;
        if (fileThere)
            writeOldFiles({entry});
        std::map<std::string, std::int64_t> kept;
        const auto swap = [&] {
            if (platform::fs::itemExists(entry))
                platform::fs::removeTree(entry);
            platform::fs::createDirectories(entry, 0700);
            kept = writeOldFiles({entry + "/a.txt"});
        };
        openPanel();
        if (duringTheConfirmation)
            onConfirmationLook = swap;
        else
            onPause = swap;
        try {
            save(root, std::string("notes"));
            ADD_FAILURE() << "saved";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), message);
        }
        EXPECT_EQ(presses, 0);
        expectOldFilesUntouched(kept);
        EXPECT_EQ(platform::fs::statusAt(AT_FDCWD, entry).type, platform::fs::FileType::directory);
        closePanel();
        platform::fs::removeTree(entry);
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, AnotherApplicationsPanelIsNeverDriven) {
    // Viewer's panel is focused, in a window of its own or as a sheet, and holds the file the save
    // asks for in the folder it shows; Notes shows none. A save for Notes, for a name that runs
    // nothing, or for a blank one reads nothing of Viewer's panel and sends it nothing.
    const std::string requested = root + "/A";
    platform::fs::createDirectories(requested, 0700);
    const auto before = writeOldFiles({requested + "/final.txt"});
    struct Case {
        Text appName;
        bool noFileDialog; // else no active dialog
    };
    for (const auto& [appName, noFileDialog] :
         {Case{std::string("Notes"), true}, Case{std::string("Nonexistent"), false},
          Case{std::string(" "), false}, Case{std::string(""), false}}) {
        for (const Spec::Presentation presentation : kPresentations) {
            SCOPED_TRACE("'" + *appName + "' with Viewer's panel in a " + presentationName(presentation));
            desktop.openFilePanel(viewer, {.presentation = presentation,
                                           .root = root,
                                           .directory = requested,
                                           .fileName = "final.txt",
                                           .expanded = true});
            desktop.activate(viewer);
            desktop.clearCallLog();
            markEvents();
            try {
                service->handleFileDialog(requested + "/final.txt", std::string("final.txt"), std::nullopt,
                                          false, appName);
                ADD_FAILURE() << "handled";
            } catch (const DialogError& error) {
                if (noFileDialog) {
                    EXPECT_TRUE(error.is<DialogError::NoFileDialog>()) << error.localizedDescription();
                } else {
                    EXPECT_TRUE(error.is<DialogError::NoActiveDialog>()) << error.localizedDescription();
                }
            }
            EXPECT_FALSE(eventsPostedSinceMark()) << "nothing typed or clicked";
            EXPECT_EQ(changesInto(viewer), 0) << "nothing pressed or focused";
            EXPECT_EQ(desktop.text(viewer, "filePanel.nameField"), "final.txt");
            ASSERT_TRUE(desktop.filePanelDirectory(viewer)) << "Viewer's panel is still open";
            expectOldFilesUntouched(before);
            desktop.backends().ax->performAction(*desktop.element(viewer, "filePanel.cancel"), "AXPress");
        }
    }
    // With a panel of its own, Notes is saved through that one, and Viewer's is left alone.
    desktop.openFilePanel(viewer,
                          {.root = root, .directory = requested, .fileName = "final.txt", .expanded = true});
    openPanel();
    desktop.activate(viewer);
    desktop.clearCallLog();
    const DialogActionResult result = save(root + "/final.txt", std::string("final.txt"));
    EXPECT_EQ(result.details.at("pid"), std::to_string(notes));
    EXPECT_EQ(result.details.at("saved_path"), root + "/final.txt");
    EXPECT_EQ(changesInto(viewer), 0);
    EXPECT_EQ(desktop.text(viewer, "filePanel.nameField"), "final.txt");
    EXPECT_TRUE(desktop.filePanelDirectory(viewer));
    expectOldFilesUntouched(before);
}

TEST_F(FileDialogsOnTheDemoDesktop, WhatAnotherProgramWritesWhileAConfirmationWaitsIsNeverTheSave) {
    // final.txt is there, so Save raises a confirmation this save cannot answer: its button is
    // not a replacing one, it sits in a window of its own, or its Replace is disabled. Meanwhile
    // another program writes the expected file itself (just before Save) or a numbered variant
    // of it (after Save). Neither is the save, which fails naming the confirmation and both places.
    const std::string expected = root + "/final.txt";
    const std::string numbered = root + "/final 2.txt";
    struct Form {
        std::string name;
        Spec spec;
        std::string message;
    };
    struct Write {
        std::string name;
        std::string path;
        bool beforeSave;
    };
    for (const auto& [form, spec, message] :
         {Form{"Ersetzen",
               {.replaceTitle = "Ersetzen"},
               "A dialog inside the file dialog is open that this save cannot answer."},
          Form{"a window of its own",
               {.replaceSeparateWindow = true},
               "An overwrite confirmation is open in a window of its own, which this save cannot answer."},
          Form{"a disabled Replace",
               {.replaceDisabled = true},
               "An overwrite confirmation is open that this save cannot answer."}}) {
        for (const auto& [write, path, beforeSave] :
             {Write{"the expected file", expected, true}, Write{"a numbered variant", numbered, false}}) {
            for (const Spec::Presentation presentation : kPresentations) {
                SCOPED_TRACE(form + ", another program writing " + write + " in a " +
                             presentationName(presentation));
                presses = 0;
                auto before = writeOldFiles({expected});
                Spec shown = spec;
                shown.presentation = presentation;
                openPanel(shown);
                const auto writeOther = [&] {
                    platform::fs::writeFileAtomically(path, platform::Bytes{'o', 't', 'h'});
                };
                if (beforeSave)
                    onPause = writeOther;
                else
                    onConfirmationLook = writeOther;
                try {
                    const DialogActionResult result = save(root + "/final.txt", std::string("final.txt"));
                    ADD_FAILURE() << "reported as saved: " << result.details.at("saved_path");
                } catch (const DesktopActionFailure& failure) {
                    EXPECT_EQ(failure.message(), message);
                    EXPECT_EQ(failure.causeDescription(),
                              "\u201Cfinal.txt\u201D already exists. Do you want to replace it? (" +
                                  places(expected, root) + ")");
                }
                EXPECT_EQ(presses, 0);
                EXPECT_EQ(platform::fs::readFileCapped(path, 16), (platform::Bytes{'o', 't', 'h'}));
                if (!beforeSave)
                    expectOldFilesUntouched(before);
                EXPECT_TRUE(desktop.element(notes, "filePanel.replace.cancel"))
                    << "still waiting for its answer";
                closePanel();
                for (const auto& file : {expected, numbered}) {
                    if (platform::fs::itemExists(file))
                        platform::fs::removeTree(file);
                }
            }
        }
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, ASheetThatAnotherWindowOfTheApplicationShowsAfterSaveHoldsTheSaveBack) {
    // Save leaves the panel open (its folder lies outside the tree it writes into); right after,
    // Notes shows a sheet on another of its windows, and another program writes the very file
    // the save asks for. That file is not the save: the sheet may be the question it waits on.
    const std::string outside = temp.path("outside");
    platform::fs::createDirectories(outside, 0700);
    const std::string expected = platform::fs::resolvingSymlinksInPath(outside) + "/final.txt";
    Desktop::WindowSpec other{.name = "other", .title = "Other", .frame = platform::Rect(600, 400, 300, 200)};
    const std::uint32_t otherWindow = desktop.openWindow(notes, other);
    for (const Spec::Presentation presentation : kPresentations) {
        SCOPED_TRACE(presentationName(presentation));
        presses = 0;
        std::optional<std::uint32_t> keep;
        openPanel({.presentation = presentation, .owner = "untitled", .expanded = true});
        onConfirmationLook = [&] {
            Desktop::WindowSpec sheet{.name = "keep." + presentationName(presentation),
                                      .frame = platform::Rect(620, 420, 260, 100)};
            sheet.chrome = false;
            sheet.children.push_back({.name = "keep." + presentationName(presentation) + ".text",
                                      .role = "AXStaticText",
                                      .frame = platform::Rect(10, 10, 240, 20)});
            sheet.children.back().value = platform::Value::string("Keep both documents?");
            sheet.children.push_back({.name = "keep." + presentationName(presentation) + ".ok",
                                      .role = "AXButton",
                                      .title = "Keep Both",
                                      .frame = platform::Rect(10, 60, 80, 24)});
            keep = desktop.openSheet(otherWindow, sheet);
            platform::fs::writeFileAtomically(expected, platform::Bytes{'o', 't', 'h'});
        };
        try {
            const DialogActionResult result = save(outside + "/final.txt", std::string("final.txt"));
            ADD_FAILURE() << "reported as saved: " << result.details.at("saved_path");
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(),
                      "A dialog in another window of the file dialog's application is open, "
                      "which this save cannot answer.");
            EXPECT_EQ(failure.causeDescription(),
                      "Keep both documents? (" +
                          places(expected, platform::fs::deletingLastPathComponent(expected)) + ")");
        }
        EXPECT_EQ(presses, 0);
        EXPECT_EQ(platform::fs::readFileCapped(expected, 16), (platform::Bytes{'o', 't', 'h'}));
        closePanel();
        platform::fs::removeTree(expected);
        ASSERT_TRUE(keep);
        desktop.closeWindow(*keep);
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, APackageIsProvenAsTheDocumentItIsOrByWhatWasNotThereBefore) {
    // report.rtfd is saved as a folder of its own into the folder asked for. Saved where nothing
    // was, it is proven; saved again, over the first, only the application's document proves it:
    // a folder's own times say nothing of whether it was replaced.
    const std::string package = root + "/report.rtfd";
    eachDocumentAndPresentation([&](bool setsDocument, Spec::Presentation presentation) {
        openPanel({.presentation = presentation, .setsDocument = setsDocument});
        const DialogActionResult first = save(root, std::string("report.rtfd"));
        EXPECT_EQ(first.details.at("saved_path"), package);
        EXPECT_EQ(first.details.at("saved_path_found_via"), setsDocument ? "document_path" : "expected_path");
        EXPECT_EQ(first.details.count("overwrite_confirmed"), 0U);
        EXPECT_EQ(presses, 0);
        EXPECT_EQ(platform::fs::readFileCapped(package + "/contents", 64), savedBytes());
        // The retry asks to replace the first save, and is answered.
        writeOldFiles({package + "/contents"});
        openPanel({.presentation = presentation, .setsDocument = setsDocument});
        try {
            const DialogActionResult again = save(root, std::string("report.rtfd"));
            EXPECT_TRUE(setsDocument) << again.details.at("saved_path_found_via");
            EXPECT_EQ(again.details.at("saved_path"), package);
            EXPECT_EQ(again.details.at("saved_path_found_via"), "document_path");
            EXPECT_EQ(again.details.at("overwrite_confirmed"), "true");
        } catch (const DesktopActionFailure& failure) {
            EXPECT_FALSE(setsDocument) << failure.message();
            EXPECT_EQ(failure.causeDescription(),
                      "Dialog reported success, but the saved file did not appear at: " + package);
        }
        EXPECT_EQ(presses, 1);
        EXPECT_EQ(platform::fs::readFileCapped(package + "/contents", 64), savedBytes());
        platform::fs::removeTree(package);
    });
}

TEST_F(FileDialogsOnTheDemoDesktop, ABareNameWhoseCompletedFormIsThereIsAnsweredAndProvenThroughTheDocument) {
    // "final" is saved as final.txt, which is there: the confirmation this Save raises names
    // final.txt in the folder asked for, and is answered. Only the application's document, which
    // then names final.txt, proves the save; final itself is never written.
    const std::string completed = root + "/final.txt";
    eachDocumentAndPresentation([&](bool setsDocument, Spec::Presentation presentation) {
        writeOldFiles({completed});
        openPanel({.presentation = presentation, .setsDocument = setsDocument, .completesExtension = "txt"});
        try {
            const DialogActionResult result = save(root, std::string("final"));
            EXPECT_TRUE(setsDocument) << result.details.at("saved_path_found_via");
            EXPECT_EQ(result.details.at("saved_path"), completed);
            EXPECT_EQ(result.details.at("saved_path_found_via"), "document_path");
            EXPECT_EQ(result.details.at("overwrite_confirmed"), "true");
            EXPECT_EQ(result.details.at("saved_path_expected"), root + "/final");
        } catch (const DesktopActionFailure& failure) {
            EXPECT_FALSE(setsDocument) << failure.message();
            EXPECT_EQ(failure.causeDescription(),
                      "Dialog reported success, but the saved file did not appear at: " + root + "/final");
        }
        EXPECT_EQ(presses, 1);
        EXPECT_EQ(platform::fs::readFileCapped(completed, 64), savedBytes());
        EXPECT_FALSE(platform::fs::itemExists(root + "/final"));
        platform::fs::removeTree(completed);
    });
}

TEST_F(FileDialogsOnTheDemoDesktop, TheActionButtonIsResolvedBeforeAnyInput) {
    // A blank text, ellipses alone, or a title the panel does not show resolve no button: the call
    // is refused before the panel is focused, expanded, navigated or named.
    for (const std::string asked : {"", " ", "\t", " \n ", "\u2026", "...", "Frobnicate"}) {
        SCOPED_TRACE("'" + asked + "'");
        presses = 0;
        openPanel();
        markEvents();
        try {
            save(root + "/final.txt", std::string("final.txt"), true, asked);
            ADD_FAILURE() << "handled";
        } catch (const DialogError& error) {
            EXPECT_TRUE(error.is<DialogError::ButtonNotFound>());
            EXPECT_TRUE(error.localizedDescription().starts_with("Button not found:"))
                << error.localizedDescription();
            // The refusal names the buttons the panel offers, for the reply to name them.
            if (const auto* missing = error.as<DialogError::ButtonNotFound>()) {
                EXPECT_EQ(missing->offeredButtons, (std::vector<std::string>{"Cancel", "Save"}));
            }
        }
        EXPECT_FALSE(eventsPostedSinceMark()) << "nothing typed or clicked";
        EXPECT_FALSE(desktop.element(notes, "filePanel.pathField")) << "not even expanded";
        EXPECT_EQ(desktop.text(notes, "filePanel.nameField"), "Untitled");
        EXPECT_TRUE(waits.empty());
        EXPECT_FALSE(platform::fs::itemExists(root + "/final.txt"));
        closePanel();
    }
}

// ---- What typing, other dialogs and an application's own words could reach ----

TEST_F(FileDialogsOnTheDemoDesktop, AControlCharacterInTheFolderOrTheNameIsRefusedBeforeAnyInput) {
    // Typed into a panel, a line break is Return and a tab moves to another field: "final\n.txt"
    // typed into the name field wrote final.txt, and a folder "a\nb" typed into Go to Folder took
    // the panel to "a" and put "b" into the name. Here neither field takes a value, so both would
    // be typed; nothing is, and nothing is written.
    const std::string parted = root + "/a\nb";
    platform::fs::createDirectories(parted, 0700);
    platform::fs::createDirectories(root + "/a", 0700);
    ASSERT_EQ(::symlink(parted.c_str(), (root + "/parted").c_str()), 0);
    const std::vector<std::string> entries = folderEntries(root);
    const std::string inRequest = "File dialog path or file name holds a control character.";
    struct Case {
        std::string name;
        std::string path;
        std::string filename;
        std::string message;
        Text cause;
    };
    for (const auto& [name, path, filename, message, cause] :
         {Case{"a line break in the name", root, "final\n.txt", inRequest, std::nullopt},
          Case{"a tab in the name", root, "final\t.txt", inRequest, std::nullopt},
          Case{"a carriage return in the name", root, "final\r.txt", inRequest, std::nullopt},
          Case{"a delete in the name", root, "final\x7F.txt", inRequest, std::nullopt},
          Case{"a line break in the folder", parted + "/final.txt", "final.txt", inRequest, std::nullopt},
          Case{"a link to a folder whose name holds a line break", root + "/parted/final.txt", "final.txt",
               "File dialog destination folder's path holds a control character.",
               "\"" + root + "/parted/final.txt\""}}) {
        SCOPED_TRACE(name);
        openPanel({.pathFieldRefusesWrite = true});
        desktop.setWriteFault(*desktop.element(notes, "filePanel.nameField"), "AXValue",
                              platform::sim::ChangeFault{-25200});
        markEvents();
        try {
            save(path, filename);
            ADD_FAILURE() << "saved";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), message);
            EXPECT_EQ(failure.hint(), "Name a folder and a file without line breaks, tabs or other control "
                                      "characters before retrying.");
            EXPECT_EQ(failure.causeDescription(), cause);
            EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
        }
        EXPECT_FALSE(eventsPostedSinceMark()) << "nothing typed";
        EXPECT_EQ(desktop.text(notes, "filePanel.nameField"), "Untitled");
        EXPECT_EQ(desktop.filePanelDirectory(notes), temp.path("start")) << "never navigated";
        EXPECT_EQ(folderEntries(root), entries) << "nothing written";
        closePanel();
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, AnotherFileDialogOfTheApplicationLeavesTheSaveRefusedBeforeAnyInput) {
    // An earlier save of S/final.txt was left at a confirmation in a window of its own, in front
    // of its panel. Taken for the panel (it is the active dialog, and Notes' first), its default
    // button "Ersetzen" answered it and wrote S/final.txt. A second panel of Notes leaves the one
    // to drive as unknown. Nothing is sent to either.
    const auto [earlier, requested, before] = earlierAndRequestedSaves();
    const std::string more =
        "File dialog's application shows more than one file dialog, so which one to drive is not known.";
    const std::string question = "\u201Cfinal.txt\u201D already exists. Do you want to replace it?";
    const std::string asked = places(requested + "/final.txt", earlier);
    const std::string unnamed = "the save names no folder; the file dialog shows " + earlier;
    Desktop::WindowSpec other{.name = "other", .title = "Other", .frame = platform::Rect(600, 400, 300, 200)};
    desktop.openWindow(notes, other);
    const auto leftAtItsConfirmation = [&](const std::string& title) {
        return [&, title] {
            openPanel({.directory = earlier,
                       .fileName = "final.txt",
                       .expanded = true,
                       .replaceSeparateWindow = true,
                       .replaceTitle = title});
            desktop.backends().ax->performAction(*desktop.element(notes, "filePanel.ok"), "AXPress");
            ASSERT_TRUE(desktop.element(notes, "filePanel.replace.button0"));
        };
    };
    const auto twoPanels = [&] {
        openPanel({.name = "first",
                   .presentation = Spec::Presentation::sheet,
                   .owner = "other",
                   .directory = earlier,
                   .fileName = "first",
                   .expanded = true});
        openPanel({.name = "second", .fileName = "second"});
    };
    struct Case {
        std::string name;
        std::function<void()> open;
        Text appName;
        Text path;
        Text filename;
        std::string message;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"its confirmation says Ersetzen, the default button asked of Notes",
         leftAtItsConfirmation("Ersetzen"), std::string("Notes"), std::nullopt, std::nullopt, more,
         "AXWindow|AXDialog|Replace; AXWindow|AXDialog|Save: " + question + " (" + unnamed + ")"},
        {"its confirmation says Ersetzen, the default button of the active dialog",
         leftAtItsConfirmation("Ersetzen"), std::nullopt, std::nullopt, std::nullopt, more,
         "AXWindow|AXDialog|Replace; AXWindow|AXDialog|Save: " + question + " (" + unnamed + ")"},
        {"its confirmation says Ersetzen, a save asked for", leftAtItsConfirmation("Ersetzen"),
         std::string("Notes"), requested + "/final.txt", std::string("final.txt"), more,
         "AXWindow|AXDialog|Replace; AXWindow|AXDialog|Save: " + question + " (" + asked + ")"},
        {"its confirmation says Replace", leftAtItsConfirmation("Replace"), std::string("Notes"),
         requested + "/final.txt", std::string("final.txt"),
         "File dialog already shows an overwrite confirmation that this save did not raise.",
         question + " (" + places(requested + "/final.txt", "no readable folder") + ")"},
        {"a second panel", twoPanels, std::string("Notes"), requested + "/final.txt",
         std::string("final.txt"), more,
         "AXWindow|AXDialog|Save; AXSheet|AXDialog|Save: (the dialog shows no text) (" +
             places(requested + "/final.txt", earlier) + ")"},
    };
    for (const auto& [name, open, appName, path, filename, message, cause] : cases) {
        SCOPED_TRACE(name);
        presses = 0;
        open();
        desktop.activate(notes);
        desktop.clearCallLog();
        markEvents();
        try {
            service->handleFileDialog(path, filename, std::nullopt, false, appName);
            ADD_FAILURE() << "handled";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), message);
            EXPECT_EQ(failure.causeDescription(), cause);
            EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
        }
        EXPECT_FALSE(eventsPostedSinceMark()) << "nothing typed or clicked";
        for (const auto& call : desktop.callLog()) {
            EXPECT_NE(call.function, "performAction") << call.detail;
            EXPECT_NE(call.function, "setAttributeValue") << call.detail;
        }
        EXPECT_EQ(presses, 0);
        expectOldFilesUntouched(before);
        EXPECT_FALSE(platform::fs::itemExists(requested + "/first")) << "neither panel saved";
        for (const std::string panel : {"filePanel", "first", "second"}) {
            if (const auto cancel = desktop.element(notes, panel + ".replace.cancel"))
                desktop.backends().ax->performAction(*cancel, "AXPress");
            if (const auto cancel = desktop.element(notes, panel + ".cancel"))
                desktop.backends().ax->performAction(*cancel, "AXPress");
        }
        ASSERT_FALSE(panelOpen());
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, AConfirmationThatAlsoNamesAnotherFileIsNeverAnswered) {
    // The confirmation this Save raises is worded by the application. One that names another file
    // beside the requested one may be about that file, and its Replace would write it; one that
    // names the folder the file is in is still about the file.
    const std::string written = root + "/final.txt";
    const std::string folderName = platform::fs::lastPathComponent(root);
    struct Case {
        std::string text;
        bool answered;
    };
    for (const auto& [text, answered] :
         {Case{"\u201Cother.txt\u201D will be replaced by \u201Cfinal.txt\u201D.", false},
          Case{"Replace \u201Cfinal.txt\u201D with \"final copy.txt\"?", false},
          Case{"\u201Cfinal.txt\u201D already exists in \u201C" + folderName + "\u201D. Replace it?", true},
          Case{"\u201Cfinal.txt\u201D already exists. Do you want to replace it?", true}}) {
        for (const Spec::Presentation presentation : kPresentations) {
            SCOPED_TRACE(text + " in a " + presentationName(presentation));
            presses = 0;
            const auto before = writeOldFiles({written, root + "/other.txt"});
            openPanel({.presentation = presentation, .setsDocument = false});
            onConfirmationLook = [&] {
                desktop.setAttribute(*desktop.element(notes, "filePanel.replace.text"), "AXValue",
                                     platform::Value::string(text));
            };
            try {
                const DialogActionResult result = save(root, std::string("final.txt"));
                EXPECT_TRUE(answered) << "answered";
                EXPECT_EQ(result.details.at("overwrite_confirmed"), "true");
                EXPECT_EQ(platform::fs::readFileCapped(written, 64), savedBytes());
            } catch (const DesktopActionFailure& failure) {
                EXPECT_FALSE(answered) << failure.message();
                EXPECT_EQ(failure.message(),
                          "An overwrite confirmation is open that this save cannot answer.");
                EXPECT_EQ(failure.causeDescription(), text + " (" + places(written, root) + ")");
                expectOldFilesUntouched(before);
                closePanel();
            }
            EXPECT_EQ(presses, answered ? 1 : 0);
            EXPECT_FALSE(panelOpen());
        }
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, AConfirmationOfACompletedNameThatWasNotThereAtThePressIsNeverAnswered) {
    // "final" is saved as final.txt, which another program writes right after the press was
    // prepared and before the application looked: the confirmation names final.txt in the folder
    // asked for, but what it would replace is no file this save knew of.
    for (const Spec::Presentation presentation : kPresentations) {
        SCOPED_TRACE(presentationName(presentation));
        presses = 0;
        openPanel({.presentation = presentation,
                   .directory = root,
                   .fileName = "final",
                   .expanded = true,
                   .completesExtension = "txt"});
        const auto request = platform::MainActor::run([&] {
            const auto resolution = testing::DialogServiceInternals::resolveFileDialogElementResolution(
                testing::fileDialogDriver(*service), std::string("Notes"));
            auto search =
                searchRequest(root, std::string("final"), std::string("final"),
                              platform::WallClock::system()->now(), clock, 1, false, resolution.target);
            search.beforePress =
                testing::saveVerifier(*service).savedFileEntriesBeforePress(search.destination, std::nullopt);
            search.pressed =
                testing::saveVerifier(*service).pressedFileDialog(resolution.target, resolution.element);
            return search;
        });
        const auto written = writeOldFiles({root + "/final.txt"});
        desktop.backends().ax->performAction(*desktop.element(notes, "filePanel.ok"), "AXPress");
        ASSERT_TRUE(desktop.element(notes, "filePanel.replace.button0"));
        try {
            platform::MainActor::run([&] {
                DesktopActionSequenceAccumulator steps;
                return testing::saveVerifier(*service).verifySavedFileAfterAction(request, steps);
            });
            ADD_FAILURE() << "confirmed";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), "An overwrite confirmation is open that this save cannot answer.");
            EXPECT_EQ(failure.causeDescription(), finalTxtQuestion(root + "/final", root));
        }
        EXPECT_EQ(presses, 0);
        expectOldFilesUntouched(written);
        closePanel();
        platform::fs::removeTree(root + "/final.txt");
    }
}

TEST_F(FileDialogsOnTheDemoDesktop, ADocumentNamedByARelativePathIsNoProof) {
    // The application holds its write, and meanwhile names its document "final.txt", a path of no
    // folder; this process's working directory holds a fresh final.txt another program wrote.
    // That file is no save of the application's.
    const std::string working = root + "/working";
    platform::fs::createDirectories(working, 0700);
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(working.c_str()), 0);
    const platform::ScopeExit restore([&] { EXPECT_EQ(::chdir(previous), 0); });
    openPanel({.directory = root, .holdsWrites = true});
    onConfirmationLook = [&] {
        platform::fs::writeFileAtomically(working + "/final.txt", platform::Bytes{'o', 't', 'h'});
        desktop.setAttribute(*desktop.windowElement(*desktop.windowID(notes, "untitled")), "AXDocument",
                             platform::Value::string("final.txt"));
    };
    try {
        const DialogActionResult result = save(std::nullopt, std::string("final.txt"));
        ADD_FAILURE() << "reported as saved: " << result.details.at("saved_path");
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.causeDescription(),
                  "Dialog reported success, but the saved file did not appear at: "
                  "(unknown directory; name prefix: final)");
    }
    EXPECT_EQ(platform::fs::readFileCapped(working + "/final.txt", 16), (platform::Bytes{'o', 't', 'h'}));
    EXPECT_EQ(desktop.completeHeldFilePanelWrites(), 1);
}

TEST_F(FileDialogsOnTheDemoDesktop, AWindowOfAnotherProcessThatTheApplicationListsIsNeverTakenForItsOwn) {
    // Notes lists a window of Viewer's among its own: Viewer's panel, which shows the folder asked
    // for and holds the name, or Viewer's document window, whose document Viewer has just written.
    // Neither is read, driven or taken as Notes' save.
    const std::string requested = root + "/A";
    platform::fs::createDirectories(requested, 0700);
    const auto before = writeOldFiles({requested + "/final.txt"});
    for (const bool notesHasAPanel : {false, true}) {
        SCOPED_TRACE(notesHasAPanel ? "Notes shows a panel of its own" : "Notes shows none");
        const std::uint32_t viewerPanel = desktop.openFilePanel(
            viewer, {.root = root, .directory = requested, .fileName = "final.txt", .expanded = true});
        if (notesHasAPanel)
            openPanel({.setsDocument = false});
        desktop.setAdditionalWindows(notes, {*desktop.windowElement(viewerPanel)});
        desktop.clearCallLog();
        try {
            const DialogActionResult result = save(root + "/final.txt", std::string("final.txt"));
            EXPECT_TRUE(notesHasAPanel) << "saved through Viewer's panel";
            EXPECT_EQ(result.details.at("pid"), std::to_string(notes));
            EXPECT_EQ(result.details.at("saved_path"), root + "/final.txt");
        } catch (const DialogError& error) {
            EXPECT_FALSE(notesHasAPanel) << error.localizedDescription();
            EXPECT_TRUE(error.is<DialogError::NoFileDialog>()) << error.localizedDescription();
        }
        EXPECT_EQ(callsInto(viewer), 0) << "Viewer's window was read";
        EXPECT_EQ(desktop.text(viewer, "filePanel.nameField"), "final.txt");
        expectOldFilesUntouched(before);
        desktop.setAdditionalWindows(notes, {});
        desktop.backends().ax->performAction(*desktop.element(viewer, "filePanel.cancel"), "AXPress");
        if (platform::fs::itemExists(root + "/final.txt"))
            platform::fs::removeTree(root + "/final.txt");
    }
    // "final" is saved as final.txt by an application that holds its write; meanwhile Viewer writes
    // final.txt and names it as its document, in a window Notes lists.
    openPanel({.directory = root, .setsDocument = false, .completesExtension = "txt", .holdsWrites = true});
    const auto scratch = *desktop.windowElement(*desktop.windowID(viewer, "scratch"));
    desktop.setAdditionalWindows(notes, {scratch});
    onConfirmationLook = [&] {
        platform::fs::writeFileAtomically(root + "/final.txt", platform::Bytes{'v'});
        desktop.setAttribute(
            scratch, "AXDocument",
            platform::Value::string(platform::Url::fileURL(root + "/final.txt").absoluteString()));
    };
    try {
        const DialogActionResult result = save(root, std::string("final"));
        ADD_FAILURE() << "reported as saved: " << result.details.at("saved_path_found_via");
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.causeDescription(),
                  "Dialog reported success, but the saved file did not appear at: " + root + "/final");
    }
    EXPECT_EQ(platform::fs::readFileCapped(root + "/final.txt", 16), (platform::Bytes{'v'}));
    desktop.setAdditionalWindows(notes, {});
    EXPECT_EQ(desktop.completeHeldFilePanelWrites(), 1);
}

TEST_F(FileDialogsOnTheDemoDesktop, AnElementOfAnotherProcessInThePanelsTreeIsNeverWrittenOrPressed) {
    // Notes' panel lists Viewer's name field, path field and disclosure control before its own, and
    // then its confirmation lists Viewer's Replace in place of its own buttons. The name and the
    // folder went into Viewer's fields, whose folder then read as the one reached, and Notes' panel
    // was saved unnamed where it stood; Viewer's Replace would have written Viewer's file.
    const std::string other = root + "/other";
    platform::fs::createDirectories(other, 0700);
    const auto viewerFiles = writeOldFiles({other + "/viewer.txt"});
    desktop.openFilePanel(viewer,
                          {.root = root, .directory = other, .fileName = "viewer.txt", .expanded = true});
    desktop.backends().ax->performAction(*desktop.element(viewer, "filePanel.ok"), "AXPress");
    ASSERT_TRUE(desktop.element(viewer, "filePanel.replace.button0")) << "Viewer asks to replace its file";
    const auto elements = [&](const std::vector<std::pair<std::int32_t, std::string>>& named) {
        std::vector<platform::Value> values;
        for (const auto& [pid, name] : named)
            values.push_back(platform::Value::element(*desktop.element(pid, name)));
        return platform::Value::array(std::move(values));
    };
    const auto expectViewerUntouched = [&] {
        EXPECT_EQ(changesInto(viewer), 0);
        EXPECT_EQ(desktop.text(viewer, "filePanel.nameField"), "viewer.txt");
        EXPECT_EQ(desktop.text(viewer, "filePanel.pathField"), other);
        EXPECT_TRUE(desktop.element(viewer, "filePanel.replace.button0")) << "still waiting for its answer";
        expectOldFilesUntouched(viewerFiles);
    };
    for (const Spec::Presentation presentation : kPresentations) {
        SCOPED_TRACE(presentationName(presentation));
        openPanel({.presentation = presentation, .expanded = true});
        desktop.setAttribute(*desktop.element(notes, "filePanel"), "AXChildren",
                             elements({{viewer, "filePanel.nameField"},
                                       {viewer, "filePanel.pathField"},
                                       {viewer, "filePanel.disclosure"},
                                       {notes, "filePanel.nameField"},
                                       {notes, "filePanel.tagsField"},
                                       {notes, "filePanel.disclosure"},
                                       {notes, "filePanel.cancel"},
                                       {notes, "filePanel.ok"},
                                       {notes, "filePanel.pathField"}}));
        desktop.clearCallLog();
        const DialogActionResult result = save(root + "/final.txt", std::string("final.txt"));
        EXPECT_EQ(result.details.at("saved_path"), root + "/final.txt");
        EXPECT_EQ(platform::fs::readFileCapped(root + "/final.txt", 64), savedBytes());
        expectViewerUntouched();
        platform::fs::removeTree(root + "/final.txt");
    }
    // The confirmation Notes' Save raises shows its words and Viewer's Replace, and no button of its own.
    const auto before = writeOldFiles({root + "/final.txt"});
    presses = 0;
    openPanel();
    onConfirmationLook = [&] {
        desktop.setAttribute(
            *desktop.element(notes, "filePanel.replace.dialog"), "AXChildren",
            elements({{notes, "filePanel.replace.text"}, {viewer, "filePanel.replace.button0"}}));
    };
    desktop.clearCallLog();
    try {
        save(root, std::string("final.txt"));
        ADD_FAILURE() << "saved";
    } catch (const DesktopActionFailure& failure) {
        // Without a replacing button of its own it is a dialog like any other.
        EXPECT_EQ(failure.message(), "A dialog inside the file dialog is open that this save cannot answer.");
        EXPECT_EQ(failure.causeDescription(), finalTxtQuestion(root + "/final.txt", root));
    }
    EXPECT_EQ(presses, 0);
    expectOldFilesUntouched(before);
    expectViewerUntouched();
    closePanel();
}

TEST_F(FileDialogsOnTheDemoDesktop, ADialogTheApplicationOpensWhileTheSaveRunsHoldsItBeforeSave) {
    // While the name goes in, Notes opens a question in words this service does not know, in a
    // window of its own or as a sheet of another of its windows. Once Save was pressed nothing
    // would tell it from one that was always there, and another program's final.txt would pass
    // for the save of an application that holds its write: Save is never pressed. The same
    // question open before the call began is not this save's, and holds nothing back.
    Desktop::WindowSpec other{.name = "other", .title = "Other", .frame = platform::Rect(600, 400, 300, 200)};
    const std::uint32_t otherWindow = desktop.openWindow(notes, other);
    std::int64_t asked = 0;
    const auto question = [&] {
        const std::string n = "ask" + std::to_string(++asked);
        Desktop::WindowSpec ask{.name = n, .title = "Ersetzen?", .frame = platform::Rect(620, 420, 260, 100)};
        ask.subrole = "AXDialog";
        ask.chrome = false;
        ask.children.push_back(
            {.name = n + ".text", .role = "AXStaticText", .frame = platform::Rect(10, 10, 240, 20)});
        ask.children.back().value = platform::Value::string("\u201Efinal.txt\u201C ersetzen?");
        for (const std::string title : {"Abbrechen", "Ersetzen"})
            ask.children.push_back({.name = n + "." + title,
                                    .role = "AXButton",
                                    .title = title,
                                    .frame = platform::Rect(10, 60, 80, 24)});
        return ask;
    };
    const std::string written = root + "/final.txt";
    struct Case {
        std::string name;
        bool sheet;
        bool beforeTheCall;
    };
    for (const auto& [name, sheet, beforeTheCall] :
         {Case{"a window of its own", false, false}, Case{"a sheet of another window", true, false},
          Case{"a window of its own, open before the call", false, true},
          Case{"a sheet of another window, open before the call", true, true}}) {
        for (const Spec::Presentation presentation : kPresentations) {
            SCOPED_TRACE(name + " with the panel in a " + presentationName(presentation));
            presses = 0;
            std::optional<std::uint32_t> raised;
            const auto raise = [&] {
                raised = sheet ? desktop.openSheet(otherWindow, question())
                               : desktop.openWindow(notes, question());
            };
            openPanel({.presentation = presentation,
                       .owner = "untitled",
                       .setsDocument = false,
                       .holdsWrites = !beforeTheCall});
            if (beforeTheCall) {
                raise();
            } else {
                onPause = raise;
                onConfirmationLook = [&] {
                    platform::fs::writeFileAtomically(written, platform::Bytes{'o', 't', 'h'});
                };
            }
            try {
                const DialogActionResult result = save(root, std::string("final.txt"));
                EXPECT_TRUE(beforeTheCall)
                    << "reported as saved: " << result.details.at("saved_path_found_via");
                EXPECT_EQ(result.details.at("saved_path"), written);
                EXPECT_EQ(platform::fs::readFileCapped(written, 64), savedBytes());
            } catch (const DesktopActionFailure& failure) {
                EXPECT_FALSE(beforeTheCall) << failure.message();
                EXPECT_EQ(failure.message(),
                          "A dialog of the file dialog's application opened while this save "
                          "ran, and this save did not raise it.");
                EXPECT_EQ(failure.hint(), "Answer or close that dialog before saving again.");
                EXPECT_EQ(failure.causeDescription(),
                          "\u201Efinal.txt\u201C ersetzen? (" + places(written, root) + ")");
                EXPECT_TRUE(panelOpen()) << "Save was never pressed";
                EXPECT_FALSE(platform::fs::itemExists(written));
                closePanel();
            }
            EXPECT_EQ(presses, 0);
            onPause = nullptr;
            onConfirmationLook = nullptr;
            ASSERT_TRUE(raised);
            desktop.closeWindow(*raised);
            if (platform::fs::itemExists(written))
                platform::fs::removeTree(written);
        }
    }
}

// ---- Rules without a panel ----

TEST(FileDialogSavedPaths, ThePathNavigatedToIsTheDirectoryTheFileIsExpectedIn) {
    // The demo desktop's workspace says which folders are packages.
    Desktop desktop;
    platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
    const platform::ScopedBackends backends(desktop.backends());
    platform::testing::TempDir temp;
    platform::fs::createDirectories(temp.path("Photos.library"), 0700);
    platform::fs::createDirectories(temp.path("Projects"), 0700);
    platform::fs::createDirectories(temp.path("B"), 0700);
    platform::fs::createDirectories(temp.path("A"), 0700);
    platform::fs::writeFileAtomically(temp.path("README"), platform::Bytes{'x'});
    platform::fs::writeFileAtomically(temp.path("notes.txt"), platform::Bytes{'x'});
    platform::fs::writeFileAtomically(temp.path("B/real.txt"), platform::Bytes{'x'});
    ASSERT_EQ(::symlink(temp.path("Projects").c_str(), temp.path("link").c_str()), 0);
    // A link with an extension in its name to a folder is that folder.
    ASSERT_EQ(::symlink(temp.path("Projects").c_str(), temp.path("site.com").c_str()), 0);
    // A link to a file names a file in the folder it was written in, not in its target's.
    ASSERT_EQ(::symlink(temp.path("B/real.txt").c_str(), temp.path("A/link.txt").c_str()), 0);
    // A ".." after a link leaves the link's target, as the file system takes it.
    platform::fs::createDirectories(temp.path("Photos.library/inner"), 0700);
    ASSERT_EQ(::symlink(temp.path("Photos.library/inner").c_str(), temp.path("deeplink").c_str()), 0);
    const std::string base = platform::fs::resolvingSymlinksInPath(temp.path());
    struct Case {
        std::string path;
        std::string directory;
    };
    for (const auto& [path, directory] :
         {Case{temp.path("final.pdf"), base}, Case{temp.path("Projects"), base + "/Projects"},
          Case{temp.path("Projects/"), base + "/Projects"},
          Case{temp.path("Photos.library"), base + "/Photos.library"},
          Case{temp.path("Photos.library/final.pdf"), base + "/Photos.library"},
          Case{temp.path("README"), base},
          Case{temp.path("notes.txt"), base}, Case{temp.path("site.com"), base + "/Projects"},
          Case{temp.path("link"), base + "/Projects"}, Case{temp.path("link/final.pdf"), base + "/Projects"},
          Case{temp.path("A/link.txt"), base + "/A"}, Case{temp.path("A/./link.txt"), base + "/A"},
          Case{temp.path("Projects/.."), base}, Case{temp.path("deeplink/.."), base + "/Photos.library"},
          Case{temp.path("deeplink/../final.pdf"), base + "/Photos.library"},
          Case{temp.path("A/../deeplink/../"), base + "/Photos.library"}}) {
        SCOPED_TRACE(path);
        const auto destination =
            testing::DialogServiceInternals::resolveFileDialogDestination(path, std::string("final.pdf"));
        EXPECT_EQ(file_dialog_steps::fileDialogNavigationDirectory(destination), directory);
        EXPECT_EQ(file_dialog_steps::expectedSavedPath(destination), directory + "/final.pdf");
        EXPECT_TRUE(destination.isFolderAt(directory));
        EXPECT_FALSE(destination.isFolderAt(base + "/Photos.library/inner"));
    }
    // A missing last component other than the file name is a missing folder, whatever its
    // name; without a file name, one with an extension is the file.
    for (const std::string missing : {"new.library", "v1.2", "report.pdf", "plain"}) {
        SCOPED_TRACE(missing);
        try {
            testing::DialogServiceInternals::resolveFileDialogDestination(temp.path(missing),
                                                                          std::string("final.pdf"));
            ADD_FAILURE() << "resolved";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), "File dialog destination folder does not exist.");
            EXPECT_EQ(failure.causeDescription(),
                      "stat " + temp.path(missing) + ": ENOENT (No such file or directory)");
        }
        if (missing == "plain") {
            EXPECT_THROW(testing::DialogServiceInternals::resolveFileDialogDestination(temp.path(missing),
                                                                                       std::nullopt),
                         DesktopActionFailure);
        } else {
            // That last component is then the entry saved, under its own name.
            const auto named = testing::DialogServiceInternals::resolveFileDialogDestination(
                temp.path(missing), std::nullopt);
            EXPECT_EQ(named.folder(), base);
            EXPECT_EQ(named.entryName(), missing);
            EXPECT_TRUE(named.entryNamedByPath());
            EXPECT_EQ(file_dialog_steps::expectedSavedPath(named), base + "/" + missing);
        }
    }
    // So is an existing file's, or a link's to one; a folder names no entry, and a file name
    // given beside any of them is the entry.
    for (const auto& [path, entry] : {std::pair<std::string, Text>{temp.path("notes.txt"), std::string("notes.txt")},
                                      std::pair<std::string, Text>{temp.path("A/link.txt"), std::string("link.txt")},
                                      std::pair<std::string, Text>{temp.path("Projects"), std::nullopt},
                                      std::pair<std::string, Text>{temp.path("Photos.library"), std::nullopt}}) {
        SCOPED_TRACE(path);
        const auto destination =
            testing::DialogServiceInternals::resolveFileDialogDestination(path, std::nullopt);
        EXPECT_EQ(destination.entryName(), entry);
        EXPECT_EQ(destination.entryNamedByPath(), entry.has_value());
        const auto given =
            testing::DialogServiceInternals::resolveFileDialogDestination(path, std::string("final.pdf"));
        EXPECT_EQ(given.entryName(), "final.pdf");
        EXPECT_FALSE(given.entryNamedByPath());
    }
    // A path that ends in the file name names the file, whatever is there: a package is saved
    // beside its siblings, not inside itself, and is the one entry a directory may stand for.
    platform::fs::createDirectories(temp.path("report.rtfd"), 0700);
    // Written as a folder ("report.rtfd/"), the path still names the entry, which must then be
    // a folder.
    for (const std::string name : {"report.rtfd", "notes.txt", "fresh.txt"}) {
        for (const std::string tail : {"", "/"}) {
            SCOPED_TRACE(name + tail);
            const bool isFolder = name == "report.rtfd";
            try {
                const auto named = testing::DialogServiceInternals::resolveFileDialogDestination(
                    temp.path(name) + tail, name);
                EXPECT_TRUE(tail.empty() || isFolder) << "resolved";
                EXPECT_EQ(named.folder(), base);
                EXPECT_EQ(file_dialog_steps::expectedSavedPath(named), base + "/" + name);
                EXPECT_TRUE(named.isFolderAt(base));
            } catch (const DesktopActionFailure& failure) {
                EXPECT_FALSE(tail.empty() || isFolder);
                EXPECT_EQ(failure.message(),
                          "File dialog path is written as a folder, and no folder is there.");
                EXPECT_EQ(failure.causeDescription(), "\"" + temp.path(name) + "/\"");
            }
        }
    }
    EXPECT_EQ(file_dialog_steps::fileDialogNavigationDirectory(
                  testing::DialogServiceInternals::resolveFileDialogDestination(std::string("~/report.pdf"),
                                                                                std::nullopt)),
              platform::fs::resolvingSymlinksInPath(platform::fs::standardizedPath("~")));
    const auto expected = [](const Text& path, const Text& filename) {
        return file_dialog_steps::expectedSavedPath(
            testing::DialogServiceInternals::resolveFileDialogDestination(path, filename));
    };
    EXPECT_EQ(expected(std::nullopt, std::string("a.txt")), std::nullopt);
    EXPECT_EQ(expected(temp.path(), std::nullopt), std::nullopt);
    EXPECT_EQ(file_dialog_steps::fileDialogNavigationDirectory(
                  testing::DialogServiceInternals::resolveFileDialogDestination(std::nullopt,
                                                                                std::string("a.txt"))),
              std::nullopt);
    try {
        expected(temp.path(), std::string("a\0b", 3));
        ADD_FAILURE() << "resolved";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), "File dialog path or file name holds a NUL character.");
    }
    EXPECT_EQ(file_dialog_steps::expectedSavedBaseName(std::string("report.final.txt"), std::nullopt),
              "report.final");
    EXPECT_EQ(file_dialog_steps::expectedSavedBaseName(std::nullopt, std::string("/a/Notes")), "Notes");
    EXPECT_EQ(file_dialog_steps::expectedSavedBaseName(std::nullopt, std::nullopt), std::nullopt);
}

TEST(FileDialogSavedPaths, RecordingSetsTheKeysAndRefusesAnotherDirectory) {
    platform::testing::TempDir temp;
    platform::fs::createDirectories(temp.path("a"), 0700);
    platform::fs::createDirectories(temp.path("b"), 0700);
    const std::string a = platform::fs::resolvingSymlinksInPath(temp.path("a"));
    const std::string b = platform::fs::resolvingSymlinksInPath(temp.path("b"));
    const UIAutomationTarget::ExactWindow target(
        WindowMutationIdentity{7, 42, 9, platform::Rect(0, 0, 10, 10), false}, platform::Rect(0, 0, 10, 10),
        std::nullopt);
    const auto destination =
        testing::DialogServiceInternals::resolveFileDialogDestination(a, std::string("x.txt"));
    std::map<std::string, std::string> details;
    file_dialog_steps::recordSavedFileVerification(
        {{a + "/x 2.txt", "expected_directory_scan"}, true, target}, destination, details);
    EXPECT_EQ(details.at("overwrite_confirmed"), "true");
    EXPECT_EQ(details.at("saved_path_matches_expected"), "false");
    EXPECT_EQ(details.at("saved_path_expected"), a + "/x.txt");
    EXPECT_EQ(details.at("saved_path_expected_directory"), a);
    details.clear();
    try {
        file_dialog_steps::recordSavedFileVerification({{b + "/x.txt", "fallback_search"}, false, target},
                                                       destination, details);
        FAIL() << "recorded";
    } catch (const DialogError& error) {
        EXPECT_EQ(error.localizedDescription(),
                  "Saved file landed in '" + b + "', expected '" + a + "' (actual: " + b + "/x.txt)");
    }
    EXPECT_EQ(details.at("saved_path_matches_expected_directory"), "false");
    EXPECT_EQ(details.count("overwrite_confirmed"), 0U);
    // A folder named without a file name is still the only one a save may land in.
    details.clear();
    EXPECT_THROW(file_dialog_steps::recordSavedFileVerification(
                     {{b + "/x.txt", "document_path"}, false, target},
                     testing::DialogServiceInternals::resolveFileDialogDestination(a, std::nullopt), details),
                 DialogError);
    EXPECT_EQ(details.count("saved_path_matches_expected"), 0U);
}

} // namespace
} // namespace dialog_service_file_dialog_tests
} // namespace tovik::automation
