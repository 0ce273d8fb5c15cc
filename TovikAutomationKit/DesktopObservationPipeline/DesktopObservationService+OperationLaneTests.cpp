#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationError.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationServiceTesting.hpp"

namespace tovik::automation {
namespace {

using namespace testing;
using Target = DesktopObservationTargetRequest;
using Plan = DesktopObservationLanePlan;

constexpr std::uint32_t kWindow = static_cast<std::uint32_t>(kWindowID);
const char* const kWindowChanged =
    "the exact window owner, process generation, or bounds changed during observation";
const char* const kProcessChanged = "the target process generation changed during observation";

Plan windowPlan() {
    return Plan{DesktopOperationScope::window(windowIdentity()), DesktopOperationAccess::read,
                ApplicationProcessIdentity{kPid, kStart}, windowIdentity()};
}
Plan processPlan(std::int32_t pid = kPid, std::uint64_t start = kStart) {
    return Plan{DesktopOperationScope::process({pid, start}), DesktopOperationAccess::read,
                ApplicationProcessIdentity{pid, start}, std::nullopt};
}

std::string targetChangedDetail(const std::function<void()>& check) {
    try {
        check();
    } catch (const DesktopObservationError& error) {
        if (const auto* changed = error.as<DesktopObservationError::TargetChanged>())
            return changed->detail;
        return "other observation error";
    }
    return "";
}

TEST(DesktopObservationLane, PlanFollowsFocusWebFocusTargetAndLiveIdentities) {
    struct Case {
        std::string name;
        DesktopObservationRequest request;
        std::function<void(ObservationRig&)> desktop;
        Plan plan;
    };
    const auto background = [](Target target) {
        return observationRequest(CaptureFocus::background, DetectionMode::accessibility, false,
                                  std::move(target));
    };
    const auto otherOwner = [](ObservationRig& rig) {
        rig.windows[kWindow] = WindowMutationIdentity{kWindowID, 900, 5, kWindowBounds, false};
        rig.processes[900] = 5;
    };
    const std::vector<Case> cases = {
        {"exact window of a live generation", background(Target::windowID(kWindow)), {}, windowPlan()},
        {"automatic focus owns the desktop",
         observationRequest(CaptureFocus::auto_, DetectionMode::accessibility, false,
                            Target::windowID(kWindow)),
         {},
         Plan::global()},
        {"web-focus detection owns the desktop",
         observationRequest(CaptureFocus::background, DetectionMode::accessibility, true,
                            Target::windowID(kWindow)),
         {},
         Plan::global()},
        {"web focus without detection does not",
         observationRequest(CaptureFocus::background, DetectionMode::none, true, Target::windowID(kWindow)),
         {},
         windowPlan()},
        {"window without captured bounds", background(Target::windowID(kWindow)),
         [](ObservationRig& rig) { rig.windows[kWindow].capturedBounds = std::nullopt; }, Plan::global()},
        {"owner restarted", background(Target::windowID(kWindow)),
         [](ObservationRig& rig) { rig.processes[kPid] = kStart + 1; }, Plan::global()},
        {"unknown window", background(Target::windowID(99)), {}, Plan::global()},
        {"application by window id",
         background(Target::app("Clock", WindowSelection::id(kWindow))),
         {},
         windowPlan()},
        {"application by title",
         background(Target::app("Clock", WindowSelection::title("Clock"))),
         {},
         Plan::global()},
        {"process with its own window",
         background(Target::pid(kPid, WindowSelection::id(kWindow))),
         {},
         windowPlan()},
        {"process with another process's window", background(Target::pid(kPid, WindowSelection::id(kWindow))),
         otherOwner, processPlan()},
        {"process by index", background(Target::pid(kPid, WindowSelection::index(0))), {}, processPlan()},
        {"process that exited", background(Target::pid(kPid, std::nullopt)),
         [](ObservationRig& rig) { rig.processes.clear(); }, Plan::global()},
        {"screen", background(Target::screen(0)), {}, Plan::global()},
        {"frontmost", background(Target::frontmost()), {}, Plan::global()},
        {"menu bar popover", background(popoverTarget(false)), {}, Plan::global()},
        {"area", background(Target::area(kWindowBounds)), {}, Plan::global()},
    };
    for (const Case& c : cases) {
        ObservationRig rig;
        if (c.desktop)
            c.desktop(rig);
        EXPECT_EQ(rig.service()->operationLanePlan(c.request), c.plan) << c.name;
    }
}

TEST(DesktopObservationLane, PinnedIdentityChecks) {
    struct Case {
        std::string name;
        std::optional<Plan> plan;
        std::function<void(ObservationRig&)> desktop;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {"unchanged window", windowPlan(), {}, ""},
        {"minimized but unchanged", windowPlan(),
         [](ObservationRig& rig) { rig.windows[kWindow].isMinimized = true; }, ""},
        {"moved by one point", windowPlan(),
         [](ObservationRig& rig) {
             rig.windows[kWindow].capturedBounds = platform::Rect(101, 200, 800, 600);
         },
         kWindowChanged},
        {"window gone", windowPlan(), [](ObservationRig& rig) { rig.windows.clear(); }, kWindowChanged},
        {"window owner restarted", windowPlan(),
         [](ObservationRig& rig) { rig.windows[kWindow].ownerProcessStartIdentity = kStart + 1; },
         kWindowChanged},
        {"window id beyond 32 bits",
         Plan{DesktopOperationScope::global(), DesktopOperationAccess::read,
              ApplicationProcessIdentity{kPid, kStart},
              WindowMutationIdentity{std::int64_t{1} << 32, kPid, kStart, kWindowBounds, false}},
         [](ObservationRig& rig) {
             rig.windows[0] = WindowMutationIdentity{0, kPid, kStart, kWindowBounds, false};
         },
         kWindowChanged},
        {"unchanged process", processPlan(), {}, ""},
        {"process restarted", processPlan(), [](ObservationRig& rig) { rig.processes[kPid] = kStart + 1; },
         kProcessChanged},
        {"global plan", Plan::global(), [](ObservationRig& rig) { rig.windows.clear(); }, ""},
        {"no plan", std::nullopt, {}, ""},
    };
    for (const Case& c : cases) {
        ObservationRig rig;
        if (c.desktop)
            c.desktop(rig);
        const auto service = rig.service();
        EXPECT_EQ(targetChangedDetail([&] { service->validateCurrentLaneIdentity(c.plan); }), c.detail)
            << c.name;
    }
}

TEST(DesktopObservationLane, ResolvedTargetMustLieInsideThePin) {
    const char* const windowDetail =
        "the resolved exact window no longer matched its process-generation lane";
    const char* const pidDetail = "the resolved PID no longer matched its process-generation lane";
    struct Case {
        std::string name;
        ResolvedObservationTarget target;
        std::optional<Plan> plan;
        std::string detail;
    };
    WindowContext movedContext = windowContext(platform::Rect(100, 200, 800, 601));
    WindowContext otherWindow = windowContext();
    otherWindow.windowID = kWindowID + 1;
    const std::vector<Case> cases = {
        {"the pinned window", resolvedExactWindow(), windowPlan(), ""},
        {"another generation", resolvedWindow(windowContext(), application(kPid, kStart + 1)), windowPlan(),
         windowDetail},
        {"another window in the context", resolvedWindow(otherWindow), windowPlan(), windowDetail},
        {"receipt at other bounds", resolvedWindow(movedContext), windowPlan(), windowDetail},
        {"no context", resolvedWindow(std::nullopt), windowPlan(), windowDetail},
        {"the pinned process", resolvedWindow(), processPlan(), ""},
        {"process without context", resolvedWindow(std::nullopt), processPlan(), pidDetail},
        {"process of another generation", resolvedWindow(windowContext(), application(kPid, std::nullopt)),
         processPlan(), pidDetail},
        {"global plan", resolvedWindow(std::nullopt, std::nullopt), Plan::global(), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            targetChangedDetail([&] { DesktopObservationService::validateResolvedTarget(c.target, c.plan); }),
            c.detail)
            << c.name;
}

TEST(DesktopObservationLane, RunsOnceInsideTheLaneWithThePinCheckedAroundIt) {
    ObservationRig rig;
    const auto service = rig.service();
    const auto request = windowRequest();
    const std::string domain = rig.lanes.coordinationDomain();

    std::vector<std::optional<Plan>> received;
    const int answer = service->withDesktopOperationLane(request, [&](const std::optional<Plan>& plan) {
        received.push_back(plan);
        EXPECT_EQ(DesktopOperationLaneCoordinator::activeCoordinationDomains().get().count(domain), 1U);
        return 7;
    });
    EXPECT_EQ(answer, 7);
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0], windowPlan());
    EXPECT_EQ(DesktopOperationLaneCoordinator::activeCoordinationDomains().get().count(domain), 0U);

    // Lookups so far: plan, check before, check after. Moved between planning (lookup 3) and the
    // first check (lookup 4): the operation never runs.
    rig.onWindowLookup = [&](std::int64_t lookup) {
        if (lookup == 4)
            rig.windows[kWindow].capturedBounds = platform::Rect(101, 200, 800, 600);
    };
    received.clear();
    EXPECT_EQ(targetChangedDetail([&] {
                  service->withDesktopOperationLane(request, [&](const std::optional<Plan>& plan) {
                      received.push_back(plan);
                      return 0;
                  });
              }),
              kWindowChanged);
    EXPECT_TRUE(received.empty());

    // Moved while the operation ran (plan 5, before 6, after 7): its result is discarded, and the
    // lane is free again.
    rig.windows[kWindow] = windowIdentity();
    rig.onWindowLookup = [&](std::int64_t lookup) {
        if (lookup == 7)
            rig.windows[kWindow].capturedBounds = platform::Rect(101, 200, 800, 600);
    };
    EXPECT_EQ(targetChangedDetail([&] {
                  service->withDesktopOperationLane(request, [&](const std::optional<Plan>& plan) {
                      received.push_back(plan);
                      return 0;
                  });
              }),
              kWindowChanged);
    EXPECT_EQ(received.size(), 1U);
    EXPECT_EQ(rig.lanes.run(DesktopOperationScope::global(), DesktopOperationAccess::write, [] { return 1; }),
              1);
}

TEST(DesktopObservationLane, ACaptureServiceThatTakesTheGateItselfGetsNoLaneAndNoPlan) {
    ObservationRig rig;
    rig.capture->owner = CaptureTransactionGateOwner::service;
    rig.windows.clear();
    const auto service = rig.service();
    std::vector<std::optional<Plan>> received;
    service->withDesktopOperationLane(windowRequest(), [&](const std::optional<Plan>& plan) {
        received.push_back(plan);
        EXPECT_TRUE(DesktopOperationLaneCoordinator::activeCoordinationDomains().get().empty());
        return 0;
    });
    ASSERT_EQ(received.size(), 1U);
    EXPECT_FALSE(received[0].has_value());
}

} // namespace
} // namespace tovik::automation
