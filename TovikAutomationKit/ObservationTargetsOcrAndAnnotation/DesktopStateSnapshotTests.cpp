#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopStateSnapshotProvider.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopStateSnapshotSummary.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/EmptyDesktopStateSnapshotProvider.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using Request = DesktopObservationTargetRequest;

const platform::Date kNow = platform::Date::fromSecondsSince1970(1e9);

ServiceApplicationInfo application(std::int32_t pid, std::string name) {
    ServiceApplicationInfo info;
    info.processIdentifier = pid;
    info.name = std::move(name);
    return info;
}

// Answers the two reads the provider may make and counts them; every other operation is a fault.
class FakeApplications final : public ApplicationServiceProtocol {
public:
    using ApplicationServiceProtocol::activateApplication;
    using ApplicationServiceProtocol::launchApplication;
    using ApplicationServiceProtocol::quitApplication;

    std::vector<ServiceApplicationInfo> listed;
    std::optional<ServiceApplicationInfo> frontmost;
    std::vector<std::string> calls;

    UnifiedToolOutput<ServiceApplicationListData> listApplications() override {
        calls.emplace_back("list");
        return UnifiedToolOutput<ServiceApplicationListData>(ServiceApplicationListData{listed}, {}, {});
    }
    ServiceApplicationInfo getFrontmostApplication() override {
        calls.emplace_back("frontmost");
        if (!frontmost) throw TovikError::appNotFound("frontmost");
        return *frontmost;
    }
    ServiceApplicationInfo findApplication(const std::string&) override { throw unexpected(); }
    UnifiedToolOutput<ServiceWindowListData> listWindows(const std::string&, std::optional<float>) override {
        throw unexpected();
    }
    bool isApplicationRunning(const std::string&) override { throw unexpected(); }
    ServiceApplicationInfo launchApplication(const std::string&) override { throw unexpected(); }
    void activateApplication(const std::string&) override { throw unexpected(); }
    bool quitApplication(const std::string&, bool) override { throw unexpected(); }
    void hideApplication(const std::string&) override { throw unexpected(); }
    void unhideApplication(const std::string&) override { throw unexpected(); }
    void hideOtherApplications(const std::string&) override { throw unexpected(); }
    void showAllApplications() override { throw unexpected(); }

private:
    static std::logic_error unexpected() { return std::logic_error("unexpected application service call"); }
};

struct Fixture {
    std::shared_ptr<FakeApplications> applications = std::make_shared<FakeApplications>();
    DesktopStateSnapshotProvider provider{applications, std::make_shared<platform::FixedWallClock>(kNow)};
};

TEST(DesktopStateSnapshotProvider, ReadsOnlyWhatTheRequestNeeds) {
    struct Case {
        std::string name;
        Request request;
        std::vector<std::string> calls;
        std::int64_t runningApplicationCount;
        bool frontmost;
    };
    const std::vector<Case> cases = {
        {"app", Request::app("Editor", std::nullopt), {"list"}, 2, false},
        {"app pinning a window id", Request::app("Editor", WindowSelection::id(7)), {"list"}, 2, false},
        {"pid", Request::pid(501, std::nullopt), {"list"}, 2, false},
        {"pid automatic", Request::pid(501, WindowSelection::automatic()), {"list"}, 2, false},
        {"pid index", Request::pid(501, WindowSelection::index(1)), {"list"}, 2, false},
        {"pid title", Request::pid(501, WindowSelection::title("Notes")), {"list"}, 2, false},
        {"pid pinning a window id", Request::pid(501, WindowSelection::id(7)), {}, 0, false},
        {"frontmost", Request::frontmost(), {"frontmost"}, 0, true},
        {"screen", Request::screen(0), {}, 0, false},
        {"all screens", Request::allScreens(), {}, 0, false},
        {"window id", Request::windowID(7), {}, 0, false},
        {"area", Request::area(platform::Rect(0, 0, 10, 10)), {}, 0, false},
        {"menu bar", Request::menubar(), {}, 0, false},
        {"menu bar popover", Request::menubarPopover({"Wi-Fi"}, std::nullopt), {}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        fixture.applications->listed = {application(501, "Editor"), application(501, "Editor")};
        fixture.applications->frontmost = application(77, "Mail");
        const auto snapshot = fixture.provider.snapshot(c.request);
        EXPECT_EQ(fixture.applications->calls, c.calls);
        const DesktopStateSnapshotSummary summary(snapshot);
        EXPECT_EQ(summary.capturedAt(), kNow);
        EXPECT_EQ(summary.runningApplicationCount(), c.runningApplicationCount);
        EXPECT_EQ(summary.frontmostApplication().has_value(), c.frontmost);
        EXPECT_EQ(summary.displayCount(), 0);
        EXPECT_EQ(summary.windowCount(), 0);
        EXPECT_EQ(summary.frontmostWindow(), std::nullopt);
    }
}

TEST(DesktopStateSnapshotProvider, KeepsTheListedApplicationsAndPassesErrorsThrough) {
    Fixture fixture;
    auto full = application(612, "Notes");
    full.processStartIdentity = 99;
    full.bundleIdentifier = "com.example.notes";
    fixture.applications->listed = {application(501, "Editor"), full};
    const auto snapshot = fixture.provider.snapshot(Request::app("Notes", std::nullopt));
    platform::testing::expectJsonEquals(json::encode(snapshot, json::CoderOptions::shared()), R"({
        "capturedAt": "2001-09-09T01:46:40Z", "displays": [], "windows": [],
        "runningApplications": [
            {"processIdentifier": 501, "name": "Editor"},
            {"processIdentifier": 612, "processStartIdentity": 99, "bundleIdentifier": "com.example.notes",
             "name": "Notes"}]})");
    EXPECT_EQ(json::decode<DesktopStateSnapshot>(json::encode(snapshot, json::CoderOptions::shared()),
                                                 json::CoderOptions::shared()),
              snapshot);

    fixture.applications->frontmost.reset();
    try {
        (void)fixture.provider.snapshot(Request::frontmost());
        ADD_FAILURE() << "nothing thrown";
    } catch (const TovikError& error) {
        EXPECT_EQ(error, TovikError::appNotFound("frontmost"));
    }
}

TEST(DesktopStateSnapshotSummary, CountsTheListsAndKeepsTheFrontmostRecordsWhole) {
    auto snapshot = DesktopStateSnapshot::empty(kNow);
    snapshot.displays = {DisplayIdentity{0, std::nullopt, platform::Rect(0, 0, 1440, 900), 2.0}};
    snapshot.runningApplications = {ApplicationIdentity::from(application(501, "Editor"))};
    snapshot.frontmostApplication = ApplicationIdentity::from(application(77, "Mail"));
    const DesktopStateSnapshotSummary summary(snapshot);
    const auto text = json::encode(summary, json::CoderOptions::shared());
    platform::testing::expectJsonEquals(text, R"({
        "capturedAt": "2001-09-09T01:46:40Z", "displayCount": 1, "runningApplicationCount": 1, "windowCount": 0,
        "frontmostApplication": {"processIdentifier": 77, "name": "Mail"}})");
    EXPECT_EQ(json::decode<DesktopStateSnapshotSummary>(text, json::CoderOptions::shared()), summary);

    EXPECT_EQ(EmptyDesktopStateSnapshotProvider(std::make_shared<platform::FixedWallClock>(kNow))
                  .snapshot(Request::frontmost()),
              DesktopStateSnapshot::empty(kNow));
}

} // namespace
} // namespace tovik::automation
