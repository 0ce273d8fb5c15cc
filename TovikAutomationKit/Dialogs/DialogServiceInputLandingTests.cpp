// Where the keys and clicks of the dialog roads land when another window or process comes forward
// at the moment they are sent: Notes shows the scripted panel on the demo desktop, and Viewer (or
// Notes' own document window) arrives right after a step the road took. Nothing of what arrived
// may receive a key or a click, and the road says what took the focus.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/ManualDeadlineClock.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGateTesting.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"
#include "TovikAutomationKit/Dialogs/DialogService.hpp"
#include "TovikAutomationKit/Dialogs/DialogServiceTesting.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace dialog_service_input_landing_tests {
namespace {

using platform::sim::Desktop;
using Outcome = DesktopActionOutcome;
using Spec = Desktop::FilePanelSpec;

const std::string kNotRefused = "no failure";

// One demo desktop with Notes' save panel open and a dialog service over it. Its waits pass at
// once; the step a test names runs at the wait or pause right after the step before it.
struct LandingDesktop {
    explicit LandingDesktop(Spec spec = {}) {
        const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
        notes = pids.at(0);
        viewer = pids.at(1);
        backends.emplace(desktop.backends());
        platform::fs::createDirectories(temp.path("root"), 0700);
        platform::fs::createDirectories(temp.path("start"), 0700);
        root = platform::fs::resolvingSymlinksInPath(temp.path("root"));
        DialogDiscoveryReaders readers;
        readers.operationClock = platform::ManualDeadlineClock::aheadOfTheContinuousClock();
        readers.sleep = [this](std::chrono::nanoseconds duration) { waited(duration); };
        readers.fileDialogPause = [this](std::chrono::nanoseconds duration) { waited(duration); };
        auto applications = std::make_shared<ApplicationService>(
            std::make_shared<PermissionsService>(), std::make_shared<NoopAutomationFeedbackClient>());
        service = testing::makeTestDialogService(coordinator, std::move(readers), applications);
        spec.root = root;
        spec.directory = temp.path("start");
        desktop.openFilePanel(notes, spec);
        desktop.setFocusedElement(*desktop.element(viewer, "scratchText"), std::nullopt);
        desktop.setFocusedElement(*desktop.element(notes, "filePanel.nameField"), std::nullopt);
    }

    void waited(std::chrono::nanoseconds duration) {
        if (onWait && duration == onWaitOf)
            std::exchange(onWait, nullptr)();
    }
    ulmark::Element element(const std::string& name) const { return ulmark::Element(*desktop.element(notes, name)); }
    ulmark::Element panel() const { return element("filePanel"); }

    // What comes forward: Viewer's scratch document, or Notes' own document window with its
    // text field focused. What it shows is recorded, and so is how many events were posted
    // until then.
    void arrive(bool anotherProcess) {
        if (anotherProcess) {
            desktop.activate(viewer);
        } else {
            desktop.setFocusedElement(*desktop.element(notes, "greeting"), std::nullopt);
        }
        eventsAtArrival = desktop.postedEvents().size();
        arrived = true;
    }
    // The arrival right after the `count`-th event posted from now on.
    void arriveAfterEvents(std::int64_t count, bool anotherProcess) {
        desktop.setInputHook(count, [this, anotherProcess] { arrive(anotherProcess); });
    }
    // What a road names as holding the keyboard in place of a field of the panel, or (`panelOnly`)
    // of the panel as a whole.
    std::string takenBy(bool anotherProcess, bool panelOnly = false) const {
        return anotherProcess ? "The application of process " + std::to_string(viewer) +
                                    " (com.example.Viewer) is frontmost, not the file dialog's process " +
                                    std::to_string(notes) + "."
                              : "The keyboard focus of process " + std::to_string(notes) + " is on AXTextField" +
                                    (panelOnly ? ", outside the file dialog." : ", not on the field the input is meant for.");
    }

    // What arrived received nothing, and nothing at all was posted once it had arrived.
    void expectNothingReachedWhatArrived() const {
        EXPECT_TRUE(arrived) << "the arrival never came";
        EXPECT_EQ(desktop.postedEvents().size(), eventsAtArrival) << "input was sent after the arrival";
        EXPECT_EQ(desktop.text(viewer, "scratchText"), "");
        EXPECT_EQ(desktop.text(notes, "greeting"), "Hello world");
    }

    Desktop desktop;
    std::optional<platform::ScopedBackends> backends;
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::int32_t notes = 0;
    std::int32_t viewer = 0;
    std::string root;
    std::function<void()> onWait;
    std::chrono::nanoseconds onWaitOf{0};
    std::size_t eventsAtArrival = 0;
    bool arrived = false;
    std::shared_ptr<DialogService> service;
};

// The failure a road ended with: its message, its cause and whether it claims nothing was sent.
struct LandingEnding {
    std::string message;
    std::optional<std::string> cause;
    bool refusedBeforeAnyInput = false;
};

template <typename F> LandingEnding landingEndingOf(F&& road) {
    try {
        platform::MainActor::run(std::forward<F>(road));
    } catch (const DesktopActionFailure& failure) {
        return {failure.message(), failure.causeDescription(),
                failure.outcome().state() == Outcome::State::refused};
    }
    return {kNotRefused, std::nullopt, false};
}

// The focusing click into a dialog window of Notes' (at (300, 300), 400 by 200, its middle at
// (500, 400)) holding `control` and the text "asking.status", which reads `status` until a press
// changes it; the events posted until the click count as what arrived.
LandingEnding focusingClickInto(LandingDesktop& world, const Desktop::NodeSpec& control, const std::string& status) {
    Desktop::WindowSpec window{.name = "asking", .title = "Save", .frame = platform::Rect(300, 300, 400, 200)};
    window.subrole = "AXDialog";
    window.chrome = false;
    window.children = {control, {.name = "asking.status", .role = "AXStaticText", .frame = platform::Rect(0, 0, 1, 1)}};
    window.children.back().value = platform::Value::string(status);
    const std::uint32_t id = world.desktop.openWindow(world.notes, window);
    world.eventsAtArrival = world.desktop.postedEvents().size();
    return landingEndingOf([&] {
        testing::DialogServiceInternals::ensureDialogFocus(testing::fileDialogDriver(*world.service),
                                                           ulmark::Element(*world.desktop.windowElement(id)),
                                                           std::string("Notes"));
    });
}

const std::string kRefusedBeforeTheKey = "The file dialog does not hold the keyboard focus its input is meant for.";
const std::string kStoppedBetweenKeys = "The file dialog lost the keyboard focus after its input started.";

// The three roads that type when a field refuses its value, each with another window arriving
// right after the refused write and, again, right after the first character typed.
TEST(DialogInputLanding, TypedInputGoesOnlyToThePanelsFieldWhateverCameForward) {
    enum class Road { fileName, pathField, goToFolder };
    for (const Road road : {Road::fileName, Road::pathField, Road::goToFolder}) {
        for (const bool anotherProcess : {true, false}) {
            for (const bool afterFirstCharacter : {false, true}) {
                SCOPED_TRACE(std::string(road == Road::fileName    ? "file name"
                                         : road == Road::pathField ? "path field"
                                                                   : "Go to Folder") +
                             (anotherProcess ? ", Viewer" : ", Notes' document") +
                             (afterFirstCharacter ? " after the first character" : " right before the keys"));
                LandingDesktop world(
                    Spec{.expanded = road != Road::fileName, .pathFieldRefusesWrite = road == Road::pathField});
                // The typing starts after the 75 ms pause that follows the select-all chord; its
                // first character is a key going down and up.
                const auto arriveAtTheFirstCharacter = [&] {
                    world.onWaitOf = std::chrono::milliseconds(75);
                    world.onWait = [&] { world.arriveAfterEvents(2, anotherProcess); };
                };
                LandingEnding ending;
                if (road == Road::goToFolder) {
                    // Right after the chord opened the sheet and the panel's focus was asserted
                    // again, or at the first character.
                    if (afterFirstCharacter)
                        arriveAtTheFirstCharacter();
                    ending = landingEndingOf([&] {
                        testing::DialogServiceInternals::performGoToFolderKeyboardNavigation(
                            testing::fileDialogDriver(*world.service), world.root, world.panel(), [&] {
                                auto focused = testing::DialogServiceInternals::ensureDialogFocus(
                                    testing::fileDialogDriver(*world.service), world.panel(),
                                    std::string("Notes"));
                                if (!afterFirstCharacter)
                                    world.arrive(anotherProcess);
                                return focused;
                            });
                    });
                } else {
                    const ulmark::Element field = world.element(road == Road::fileName ? "filePanel.nameField"
                                                                                       : "filePanel.pathField");
                    if (road == Road::fileName)
                        world.desktop.setWriteFault(field.underlyingElement, "AXValue",
                                                    platform::sim::ChangeFault{platform::ax::error::failure, std::nullopt});
                    world.desktop.afterAttributeWrite(field.underlyingElement, "AXValue", 1, [&] {
                        if (afterFirstCharacter)
                            arriveAtTheFirstCharacter();
                        else
                            world.arrive(anotherProcess);
                    });
                    ending = landingEndingOf([&] {
                        if (road == Road::fileName)
                            testing::DialogServiceInternals::updateFilename(
                                testing::fileDialogDriver(*world.service), "final.txt", world.panel());
                        else
                            testing::DialogServiceInternals::navigateToDirectory(
                                testing::fileDialogDriver(*world.service),
                                testing::DialogServiceInternals::resolveFileDialogDestination(world.root,
                                                                                              std::nullopt),
                                world.panel(), false, std::string("Notes"));
                    });
                }
                EXPECT_EQ(ending.message, afterFirstCharacter ? kStoppedBetweenKeys : kRefusedBeforeTheKey);
                // Before its keys, the Go to Folder road looks for the field its chord opened inside the panel.
                EXPECT_EQ(ending.cause,
                          world.takenBy(anotherProcess, road == Road::goToFolder && !afterFirstCharacter));
                // Every road had sent something before its keys: the file name's value write,
                // answered with an error, went out too and may land.
                EXPECT_FALSE(ending.refusedBeforeAnyInput);
                world.expectNothingReachedWhatArrived();
            }
        }
    }
}

// The name a save types into a panel of the receiver of a paste that may still be pending could show
// its payload in the receiver's field (the panel's own name field may be that receiver): the save
// is refused before anything is sent, naming the paste, and once the paste has ended it goes.
TEST(DialogInputLanding, NoNameGoesIntoAPanelOfTheReceiverOfAStandingPaste) {
    platform::testing::TempDir runtime;
    platform::testing::ScopedEnv environment;
    environment.set("XDG_RUNTIME_DIR", runtime.path());
    LandingDesktop world;
    const testing::HeldPendingPasteTiming held;
    const auto start = testing::ClipboardPasteGateTesting::processStartIdentity(world.notes);
    ASSERT_TRUE(start);
    testing::ClipboardPasteGateTesting::leavePasteStanding(ApplicationProcessIdentity{world.notes, *start}, 101);
    const auto save = [&] {
        world.service->handleFileDialog(world.root + "/final.txt", std::string("final.txt"), std::nullopt, false,
                                        std::string("Notes"));
    };
    const LandingEnding ending = landingEndingOf(save);
    EXPECT_EQ(ending.message, "A clipboard paste to process " + std::to_string(world.notes) +
                                  ", window 101 may still be pending, so no input was sent to that process.");
    EXPECT_TRUE(ending.refusedBeforeAnyInput);
    EXPECT_TRUE(world.desktop.postedEvents().empty());
    EXPECT_TRUE(world.desktop.filePanelDirectory(world.notes)) << "the panel was closed";
    EXPECT_FALSE(platform::fs::itemExists(world.root + "/final.txt"));

    world.desktop.setClipboard("copied by the user");
    testing::ClipboardPasteGateTesting::settlePendingPaste();
    EXPECT_EQ(landingEndingOf(save).message, kNotRefused);
    EXPECT_TRUE(platform::fs::itemExists(world.root + "/final.txt"));
}

TEST(DialogInputLanding, GoToFolderTypesOnlyIntoTheFieldItsChordOpened) {
    // Before the chord the panel must hold the keyboard; after it, the focus must be on a field the
    // panel did not have before: one left on the name field would take the path and its Return.
    LandingDesktop world;
    world.arrive(true);
    const LandingEnding before = landingEndingOf([&] {
        testing::DialogServiceInternals::performGoToFolderKeyboardNavigation(
            testing::fileDialogDriver(*world.service), world.root, world.panel(),
            [] { return std::nullopt; });
    });
    EXPECT_EQ(before.message, kRefusedBeforeTheKey);
    EXPECT_EQ(before.cause, world.takenBy(true));
    EXPECT_TRUE(before.refusedBeforeAnyInput);
    world.expectNothingReachedWhatArrived();

    LandingDesktop unopened;
    // The chord reaches the panel, whose focus goes back to its name field right after it.
    const auto nameField = *unopened.desktop.element(unopened.notes, "filePanel.nameField");
    const LandingEnding stayed = landingEndingOf([&] {
        testing::DialogServiceInternals::performGoToFolderKeyboardNavigation(
            testing::fileDialogDriver(*unopened.service), unopened.root, unopened.panel(), [&] {
                unopened.desktop.setFocusedElement(nameField, std::nullopt);
                unopened.eventsAtArrival = unopened.desktop.postedEvents().size();
                return std::nullopt;
            });
    });
    EXPECT_EQ(stayed.message, kRefusedBeforeTheKey);
    EXPECT_EQ(stayed.cause, "The keyboard focus of process " + std::to_string(unopened.notes) +
                                " is on AXTextField \"Save As:\", not on a field the file dialog opened for the key.");
    EXPECT_FALSE(stayed.refusedBeforeAnyInput) << "the chord was sent";
    EXPECT_EQ(unopened.desktop.postedEvents().size(), unopened.eventsAtArrival);
    EXPECT_EQ(unopened.desktop.text(unopened.notes, "filePanel.nameField"), "Untitled");
}

TEST(DialogInputLanding, TheNamedApplicationIsBroughtForwardOnlyWhenItIsThePanelsOwn) {
    // The caller names Viewer for Notes' panel: activating Viewer would hand it the panel's keys,
    // so only the panel's own process is ever brought forward, and the path goes into its field.
    LandingDesktop world(Spec{.expanded = true, .pathFieldRefusesWrite = true});
    // The panel never comes forward by itself: Viewer's windows, once in front, would stay over it.
    world.desktop.setActionFault(world.panel().underlyingElement, "AXRaise",
                                 platform::sim::ChangeFault{0, std::nullopt});
    const auto result = platform::MainActor::run([&] {
        return testing::DialogServiceInternals::navigateToDirectory(
            testing::fileDialogDriver(*world.service),
            testing::DialogServiceInternals::resolveFileDialogDestination(world.root, std::nullopt),
            world.panel(), false, std::string("Viewer"));
    });
    EXPECT_EQ(result.method, "path_textfield_typed");
    EXPECT_EQ(world.desktop.frontmostPid(), world.notes);
    EXPECT_EQ(world.desktop.filePanelDirectory(world.notes), world.root);
    EXPECT_EQ(world.desktop.text(world.viewer, "scratchText"), "");
}

TEST(DialogInputLanding, AControlIsNeverClickedThroughAWindowOverIt) {
    // Notes' Save button and disclosure control answer for no press action, so each road falls
    // back to a click at its centre; a window of Viewer's lies right there, its "Discard Changes"
    // filling it. Each road is refused before the click, and Viewer's button is never pressed.
    // The panel lies at (230, 118): Save at (630, 208) and the disclosure at (630, 138).
    enum class Road { save, saveButton, disclosure };
    for (const Road road : {Road::save, Road::saveButton, Road::disclosure}) {
        SCOPED_TRACE(road == Road::save ? "the save" : road == Road::saveButton ? "clickButton" : "the disclosure");
        LandingDesktop world;
        const bool disclosure = road == Road::disclosure;
        const auto control = world.element(disclosure ? "filePanel.disclosure" : "filePanel.ok");
        world.desktop.setActionNamesFault(control.underlyingElement, platform::ax::error::cannotComplete);
        Desktop::WindowSpec cover{.name = "cover",
                                  .title = "Unsaved Changes",
                                  .frame = disclosure ? platform::Rect(620, 130, 50, 40)
                                                      : platform::Rect(620, 200, 100, 40)};
        cover.chrome = false;
        cover.children.push_back({.name = "cover.discard",
                                  .role = "AXButton",
                                  .title = "Discard Changes",
                                  .frame = platform::Rect(0, 0, cover.frame.size.width, cover.frame.size.height)});
        cover.children.back().actions["AXPress"] = {
            Desktop::Effect::setAttribute("cover.status", "AXValue", platform::Value::string("discarded"))};
        cover.children.push_back({.name = "cover.status", .role = "AXStaticText", .frame = platform::Rect(0, 0, 1, 1)});
        cover.children.back().value = platform::Value::string("unsaved");
        // The save's own focusing click raises the panel over any window that came before it;
        // this one comes once the name is in, right before Save.
        const auto openCover = [&world, cover] {
            world.desktop.openWindow(world.viewer, cover);
            world.eventsAtArrival = world.desktop.postedEvents().size();
        };
        if (road == Road::save) {
            world.onWaitOf = std::chrono::milliseconds(150);
            world.onWait = openCover;
        } else {
            openCover();
        }
        const LandingEnding ending = landingEndingOf([&] {
            switch (road) {
            case Road::save:
                world.service->handleFileDialog(world.root + "/final.txt", std::string("final.txt"), std::nullopt,
                                                false, std::string("Notes"));
                break;
            case Road::saveButton:
                world.service->clickButton("Save", std::string("Save"), std::string("Notes"), true);
                break;
            case Road::disclosure:
                testing::DialogServiceInternals::ensureFileDialogExpandedIfNeeded(
                    testing::fileDialogDriver(*world.service), world.panel());
                break;
            }
        });
        EXPECT_EQ(ending.message, "Another window lies over the dialog control where it would be clicked.");
        EXPECT_EQ(ending.cause, "An element of process " + std::to_string(world.viewer) + " lies at " +
                                    (disclosure ? "(641.0, 149.0)." : "(670.0, 220.0)."));
        EXPECT_EQ(world.desktop.value(world.viewer, "cover.status"), platform::Value::string("unsaved"))
            << "Viewer's button was pressed";
        EXPECT_TRUE(world.desktop.filePanelDirectory(world.notes)) << "the panel was closed";
        EXPECT_FALSE(platform::fs::itemExists(world.root + "/final.txt"));
        EXPECT_EQ(world.desktop.postedEvents().size(), world.eventsAtArrival) << "input was sent after the cover came";
    }
}

TEST(DialogInputLanding, TheFocusingClickNeverLandsInASheetOfThePanel) {
    // A sheet hangs in the panel's middle, where the focusing click goes, its "Replace" right
    // there: the panel is raised and then refused, and Replace is never pressed.
    LandingDesktop world;
    Desktop::NodeSpec sheet{.name = "asking.sheet", .role = "AXSheet", .frame = platform::Rect(100, 50, 200, 100)};
    sheet.children.push_back(
        {.name = "asking.replace", .role = "AXButton", .title = "Replace", .frame = platform::Rect(100, 50, 200, 100)});
    sheet.children.back().actions["AXPress"] = {
        Desktop::Effect::setAttribute("asking.status", "AXValue", platform::Value::string("replaced"))};
    const LandingEnding ending = focusingClickInto(world, sheet, "asked");
    EXPECT_EQ(ending.message, "Another window lies over the file dialog where it would be clicked.");
    EXPECT_EQ(ending.cause, "A sheet inside the file dialog lies at (500.0, 400.0).");
    EXPECT_EQ(world.desktop.value(world.notes, "asking.status"), platform::Value::string("asked"));
    EXPECT_EQ(world.desktop.postedEvents().size(), world.eventsAtArrival) << "a click was sent";
}

TEST(DialogInputLanding, TheFocusingClickNeverPressesAControlOfThePanel) {
    // The panel's own "Delete" button fills its middle, where the focusing click goes, or its
    // label does: the hit test answers an element of the panel, of its process, yet a click there
    // presses the button. The panel is focused without it, and Delete is never pressed.
    for (const bool label : {false, true}) {
        SCOPED_TRACE(label ? "the button's label" : "the button");
        LandingDesktop world;
        Desktop::NodeSpec button{
            .name = "asking.delete", .role = "AXButton", .title = "Delete", .frame = platform::Rect(100, 50, 200, 100)};
        button.actions["AXPress"] = {
            Desktop::Effect::setAttribute("asking.status", "AXValue", platform::Value::string("deleted"))};
        if (label)
            button.children.push_back(
                {.name = "asking.label", .role = "AXStaticText", .frame = platform::Rect(100, 50, 200, 100)});
        const LandingEnding ending = focusingClickInto(world, button, "kept");
        EXPECT_EQ(ending.message, kNotRefused);
        EXPECT_EQ(world.desktop.value(world.notes, "asking.status"), platform::Value::string("kept"));
        EXPECT_EQ(world.desktop.postedEvents().size(), world.eventsAtArrival) << "a click was sent";
    }
}

} // namespace
} // namespace dialog_service_input_landing_tests
} // namespace tovik::automation
