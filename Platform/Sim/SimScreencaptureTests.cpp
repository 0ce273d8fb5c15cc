/*
 * Runs the simulated screenshot tool as a child process of a simulated desktop and checks what a
 * caller can see: exit status, standard error and the PNG on disk. The fixture holds one desktop,
 * a scene built on it and a temporary output path, and each test builds its scene before
 * launching. The tests cover the command line, display numbering, scaling, refusals, the output
 * file, the faults and the capture hook. The path is shared by all runs of a test, so a check that
 * no file exists needs the earlier runs to have left none.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/ChildProcess.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/SimCaptureTestScene.hpp"
#include "Platform/Sim/SimRenderer.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Vision/TextLayerRecognizer.hpp"

namespace platform::sim {
namespace {

using process::LaunchRequest;
using process::Termination;
using testing::CaptureScene;
using Fault = Desktop::ScreencaptureFault;

// Bounds each wait, so a child that never ends fails its test instead of blocking the suite.
Deadline guard() { return Deadline::afterSeconds(60); }

// A file that is missing or cannot be opened reads as empty bytes, not as an error.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Member order matters: backends come from desktop and output from dir, so each source must be
// declared first. Destruction runs in reverse, so the child handle is released before the
// directory and the desktop.
class SimScreencapture : public ::testing::Test {
protected:
    void build(double mainScale, double leftScale = 1, bool mirror = false) {
        // Replaces an earlier scene, which lets one test build again at another scale on the same
        // desktop.
        scene.emplace(desktop, mainScale, leftScale, mirror);
    }

    std::shared_ptr<process::Child> start(std::vector<std::string> arguments) {
        // Adds the path last, where the tool looks for it; callers pass options only. It returns
        // without waiting, so a test can act on a running child.
        arguments.push_back(output);
        return backends.children->launch(
            LaunchRequest{std::string(Desktop::kScreencapturePath), std::move(arguments), false, false, true});
    }

    // Runs the tool to its end.
    Termination run(std::vector<std::string> arguments) {
        // Kept in the fixture so that the test can read the standard error afterwards; the next
        // run replaces it. On a timeout the status is -1, which none of the tests expects.
        child = start(std::move(arguments));
        const auto end = child->waitUntilExit(guard());
        EXPECT_TRUE(end.has_value());
        return end.value_or(Termination::exited(-1));
    }

    std::shared_ptr<const graphics::Image> decoded() { return graphics::decodePNG(readFile(output)); }

    Desktop desktop;
    Backends backends = desktop.backends();
    std::optional<CaptureScene> scene;
    platform::testing::TempDir dir;
    std::string output = dir.path("shot.png");
    std::shared_ptr<process::Child> child;
};

TEST_F(SimScreencapture, WindowCaptureWritesThePngOfTheWindowAtItsScale) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        build(scale);
        ASSERT_EQ(run({"-l", std::to_string(scene->editorWindow), "-o", "-a", "-x"}), Termination::exited(0));
        EXPECT_GE(child->processIdentifier(), process::kFirstSimulatedPid);
        CaptureScene::expectEditorRaster(decoded(), scale);
        struct stat status {};
        // Uses lstat so that a link at the path would be examined itself, not its target. The mask
        // 07777 includes the set-id and sticky bits, so those must be clear as well.
        ASSERT_EQ(::lstat(output.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600U);
    }
}

TEST_F(SimScreencapture, RecognizerReadsTheButtonFromTheToolsPngBytes) {
    build(1);
    ASSERT_EQ(run({"-l" + std::to_string(scene->editorWindow), "-x"}), Termination::exited(0));
    // The recognizer the simulated desktop serves reads the text layer the tool wrote.
    ASSERT_EQ(backends.textRecognizer, desktop.textRecognizer());
    const auto observations = backends.textRecognizer->recognizeText(
        decoded(), vision::RecognizeTextRequest{.recognitionLevel = vision::RequestTextRecognitionLevel::fast});
    const auto save = std::find_if(observations.begin(), observations.end(), [](const auto& observation) {
        const auto top = observation.topCandidates(1);
        return !top.empty() && top.front().string == "Save";
    });
    // Has to be an ASSERT: the lines below dereference the iterator.
    ASSERT_NE(save, observations.end());
    // The button's box, normalised with the origin at the bottom left.
    EXPECT_DOUBLE_EQ(save->boundingBox.minX(), 20.0 / 800);
    // The button covers y 60 to 84 from the top of a 600 pixel high image. Measured from the
    // bottom, its lower edge is 1 - 84/600 = 0.86 and its upper edge 0.86 + 24/600 = 0.9.
    EXPECT_DOUBLE_EQ(save->boundingBox.minY(), 1.0 - 84.0 / 600);
    EXPECT_DOUBLE_EQ(save->boundingBox.width(), 80.0 / 800);
    EXPECT_DOUBLE_EQ(save->boundingBox.height(), 24.0 / 600);
}

TEST_F(SimScreencapture, DisplayNumbersCountActiveDisplaysWithoutMirrors) {
    build(1, 2, true);
    // Display 1 is the main one; the mirror is skipped, so 2 is the display on the left.
    ASSERT_EQ(run({"-x", "-D", "2"}), Termination::exited(0));
    auto image = decoded();
    // The left display has scale 2, so 1600 by 1200 pixels stand for 800 by 600 points; the main
    // one below has scale 1.
    EXPECT_EQ(image->width(), 1600);
    EXPECT_EQ(image->height(), 1200);
    ASSERT_EQ(run({"-x", "-D1"}), Termination::exited(0));
    image = decoded();
    EXPECT_EQ(image->width(), 1440);
    EXPECT_EQ(image->height(), 900);
    // Would name a display if the mirror were counted, so the refusal confirms that it is not.
    EXPECT_EQ(run({"-x", "-D", "3"}), Termination::exited(1));
    EXPECT_EQ(stringOf(child->standardError()), "screencapture: Invalid display specified\n");
}

TEST_F(SimScreencapture, RegionRendersAtTheScaleOfItsDisplay) {
    build(1, 2);
    // The negative x puts the region on the left display at scale 2, so 200 by 100 points give 400
    // by 200 pixels. It also shows that a glued value may begin with a dash. The second region
    // lies on the main display and keeps its size.
    ASSERT_EQ(run({"-x", "-R-700,100,200,100"}), Termination::exited(0));
    auto image = decoded();
    EXPECT_EQ(image->width(), 400);
    EXPECT_EQ(image->height(), 200);
    ASSERT_EQ(run({"-x", "-R", "110,150,20,10"}), Termination::exited(0));
    image = decoded();
    EXPECT_EQ(image->width(), 20);
    EXPECT_EQ(image->height(), 10);
}

TEST_F(SimScreencapture, RefusesWhatItCannotDo) {
    build(1);
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The cases fail at different stages: most in parsing, the unknown window on acceptance, and
    // the far-off region only when rendering gives no image. In the two-target case window 5 is
    // not looked up, because parsing refuses first.
    const std::vector<Case> cases = {
        {{"-x", "-c"}, "screencapture: illegal option -- -c\n"},
        {{"-x", "-R", "1,2,3"}, "screencapture: invalid region 1,2,3\n"},
        {{"-x", "-R", "1,2,0,4"}, "screencapture: invalid region 1,2,0,4\n"},
        {{"-x", "-D", "two"}, "screencapture: invalid display number two\n"},
        {{"-l", "99999"}, "screencapture: could not create image from window\n"},
        {{"-l", "5", "-D", "1"}, "screencapture: only one of -D, -R and -l may be given\n"},
        {{"-x", "-R", "5000,5000,10,10"}, "screencapture: could not create image\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        EXPECT_EQ(run(c.arguments), Termination::exited(1));
        EXPECT_EQ(stringOf(child->standardError()), c.message);
        // Also keeps the cases independent, since they share one output path.
        EXPECT_NE(::access(output.c_str(), F_OK), 0);
    }
    // No output path.
    child = backends.children->launch(LaunchRequest{std::string(Desktop::kScreencapturePath), {"-x"}, false, false, true});
    EXPECT_EQ(child->waitUntilExit(guard()), Termination::exited(1));
    EXPECT_EQ(stringOf(child->standardError()), "screencapture: no file specified\n");
    // Without the screen-recording grant.
    desktop.setScreenRecordingAllowed(false);
    EXPECT_EQ(run({"-x"}), Termination::exited(1));
    EXPECT_EQ(stringOf(child->standardError()), "screencapture: could not create image from display\n");
}

TEST_F(SimScreencapture, NeverFollowsALinkAtTheOutputPath) {
    build(1);
    const std::string target = dir.path("target");
    { std::ofstream(target) << "keep"; }
    ASSERT_EQ(::symlink(target.c_str(), output.c_str()), 0);
    EXPECT_EQ(run({"-x"}), Termination::exited(1));
    EXPECT_EQ(stringOf(child->standardError()), "screencapture: cannot write file to intended destination, " + output + "\n");
    // The exit status alone would not show whether the target was truncated before the failure;
    // its unchanged content does.
    EXPECT_EQ(stringOf(readFile(target)), "keep");
}

TEST_F(SimScreencapture, FaultsAnswerAsSet) {
    build(1);
    const std::vector<std::string> window = {"-l", std::to_string(scene->editorWindow), "-o", "-a", "-x"};

    // The text is only blanks and line breaks, and must arrive unchanged, neither trimmed nor
    // replaced by another message.
    desktop.setScreencaptureFault({.kind = Fault::Kind::exitStatus, .status = 1, .standardError = " \n\n  \n"});
    EXPECT_EQ(run(window), Termination::exited(1));
    EXPECT_EQ(stringOf(child->standardError()), " \n\n  \n");

    desktop.setScreencaptureFault({.kind = Fault::Kind::standardErrorFlood, .status = 2, .standardErrorBytes = 100 * 1024});
    EXPECT_EQ(run(window), Termination::exited(2));
    // The count covers all 102400 bytes sent, 25 chunks of 4096, while the kept text stops at the
    // capture limit.
    EXPECT_EQ(child->standardErrorByteCount(), 100 * 1024);
    EXPECT_EQ(child->standardError().size(), static_cast<std::size_t>(process::CapturedOutput::limit));
    // With status 0 the flood is followed by a normal capture, so a PNG has to appear as well.
    desktop.setScreencaptureFault({.kind = Fault::Kind::standardErrorFlood, .status = 0, .standardErrorBytes = 100 * 1024});
    EXPECT_EQ(run(window), Termination::exited(0));
    EXPECT_EQ(child->standardErrorByteCount(), 100 * 1024);
    EXPECT_EQ(decoded()->width(), 800);
    // Clears the file just written; otherwise the noFile check below would find this leftover.
    ASSERT_EQ(::unlink(output.c_str()), 0);

    desktop.setScreencaptureFault({.kind = Fault::Kind::noFile});
    EXPECT_EQ(run(window), Termination::exited(0));
    EXPECT_NE(::access(output.c_str(), F_OK), 0);

    desktop.setScreencaptureFault({.kind = Fault::Kind::wrongSize});
    EXPECT_EQ(run(window), Termination::exited(0));
    EXPECT_EQ(decoded()->width(), 801);
    EXPECT_EQ(decoded()->height(), 601);

    for (const auto kind : {Fault::Kind::corruptOutput, Fault::Kind::truncatedOutput}) {
        desktop.setScreencaptureFault({.kind = kind});
        EXPECT_EQ(run(window), Termination::exited(0));
        // The tool reported success, so a caller learns of the damage only by decoding.
        EXPECT_THROW(decoded(), graphics::ImageCodecError);
    }

    desktop.setScreencaptureFault({.kind = Fault::Kind::absent});
    try {
        // The failure comes from the launch itself, as an exception with ENOENT, so there is no
        // child to wait for.
        start(window);
        ADD_FAILURE() << "the absent tool started";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.errorNumber(), ENOENT);
    }
}

TEST_F(SimScreencapture, HangsUntilTerminatedOrKilled) {
    build(1);
    desktop.setScreencaptureFault({.kind = Fault::Kind::hang});
    auto hanging = start({"-x"});
    EXPECT_TRUE(hanging->isRunning());
    hanging->terminate();
    // The program function returns exited(0) once it is released, yet the child must report the
    // signal that ended it.
    EXPECT_EQ(hanging->waitUntilExit(guard()), Termination::signalled(SIGTERM));

    desktop.setScreencaptureFault({.kind = Fault::Kind::ignoreTerminate});
    auto stubborn = start({"-x"});
    stubborn->terminate();
    // SIGTERM was sent just before and must have no effect here, so only kill ends this child.
    EXPECT_TRUE(stubborn->isRunning());
    stubborn->kill();
    EXPECT_EQ(stubborn->waitUntilExit(guard()), Termination::signalled(SIGKILL));
    EXPECT_NE(::access(output.c_str(), F_OK), 0);
}

TEST_F(SimScreencapture, HookMovingTheWindowGivesTheNewFrameWhole) {
    build(1);
    const auto element = *desktop.windowElement(scene->editorWindow);
    auto ax = backends.ax;
    std::vector<Desktop::CaptureRequest> seen;
    // Captures locals by reference, which holds because run waits for the child, and so for the
    // hook, before the test goes on.
    desktop.setCaptureHook([&](const Desktop::CaptureRequest& request) {
        seen.push_back(request);
        ax->setAttributeValue(element, "AXSize", Value::box(ValueBox::size(Size{400, 300})));
        ax->setAttributeValue(element, "AXPosition", Value::box(ValueBox::point(Point{50, 60})));
    });
    ASSERT_EQ(run({"-l", std::to_string(scene->editorWindow), "-x"}), Termination::exited(0));
    // One run must call the hook exactly once.
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].source, Desktop::CaptureRequest::Source::screencapture);
    EXPECT_EQ(seen[0].kind, Desktop::CaptureRequest::Kind::window);
    EXPECT_EQ(seen[0].target, scene->editorWindow);
    // The raster must have the size set inside the hook, 400 by 300, with nothing of the old 800
    // by 600 frame. The new position shows only in the window frame, as the window is captured
    // alone.
    CaptureScene::expectEditorRaster(decoded(), 1, Size{400, 300});
    EXPECT_EQ(desktop.windowFrame(scene->editorWindow), Rect(50, 60, 400, 300));
}

} // namespace
} // namespace platform::sim
