// Title searches of window listing: a title empty once trimmed names no window, in the listing
// and in the searches that take the first window holding it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementServiceTesting.hpp"

namespace tovik::automation {
namespace window_management_listing_tests {
namespace {

using platform::Rect;
using testing::application;
using testing::listedWindow;
using testing::thrownText;
using testing::titleOf;

class WindowListingBlankTitles : public testing::SimulatedWindowServiceTest {
protected:
    void SetUp() override {
        // Every window but the untitled one holds a space; the untitled one equals the empty text.
        mail = desktop.launch(
            {.name = "Mail",
             .windows = {{.name = "draft", .title = "Draft Notes", .frame = Rect(0, 0, 400, 300)},
                         {.name = "untitled", .title = "", .frame = Rect(0, 320, 400, 300)}}});
        apps->applications = {application(mail, "Mail")};
        apps->windows["Mail"] = {listedWindow(1, "Draft Notes"), listedWindow(2, ""),
                                 listedWindow(3, "Old draft")};
        desktop.activate(mail);
    }

    std::int32_t mail = 0;
};

TEST_F(WindowListingBlankTitles, ABlankTitleListsAndFindsNoWindow) {
    for (const std::string blank : {"", " ", "\t", "\u00A0", " \n "}) {
        SCOPED_TRACE("'" + blank + "'");
        apps->calls.clear();
        EXPECT_TRUE(service.listWindows(WindowTarget::title(blank)).empty());
        // Not even the applications are listed for it.
        EXPECT_TRUE(apps->calls.empty());
        EXPECT_TRUE(service.listWindows(WindowTarget::applicationAndTitle("Mail", blank)).empty());
        platform::MainActor::run([&] {
            EXPECT_EQ(thrownText([&] { service.findWindowByTitle(blank, apps->applications); }),
                      "Window not found");
            EXPECT_EQ(thrownText([&] { service.findWindowByTitleInApp(blank, application(mail, "Mail")); }),
                      "Window not found: title containing '" + blank + "' in app 'Mail'");
        });
    }
    // A space inside a title still counts.
    EXPECT_EQ(service.listWindows(WindowTarget::title("t N")).size(), 1u);
    EXPECT_EQ(service.listWindows(WindowTarget::applicationAndTitle("Mail", "d d")).size(), 1u);
    platform::MainActor::run([&] {
        EXPECT_EQ(titleOf(service.findWindowByTitle("t N", apps->applications)), "Draft Notes");
        EXPECT_EQ(titleOf(service.findWindowByTitleInApp("t n", application(mail, "Mail"))), "Draft Notes");
    });
}

} // namespace
} // namespace window_management_listing_tests
} // namespace tovik::automation
