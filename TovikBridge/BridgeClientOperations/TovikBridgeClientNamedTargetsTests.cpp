// What the client pins is what the caller named: the host's lookup of an application searches and
// its listing of windows by a title holds every window whose title contains it, so the client takes
// an application only when the name names it by equality, and a window only when its title is the
// one asked (or begins with it and only states more). Nothing is sent for anything else.

#include <gtest/gtest.h>

#include "TovikBridge/BridgeClientOperations/ScriptedOperationsTest.hpp"
#include "TovikBridge/BridgeClientOperations/ScriptedReceiptOperationsTest.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {
namespace {

using automation::ServiceApplicationInfo;
using automation::ServiceWindowInfo;
using automation::WindowTarget;
using platform::testing::expectJsonEquals;
using testing::encoded;
using Outcome = DesktopActionOutcome;

ServiceApplicationInfo namedTargetsApplication(std::int32_t pid, std::string name) {
    ServiceApplicationInfo info;
    info.processIdentifier = pid;
    info.processStartIdentity = 9000;
    info.name = std::move(name);
    return info;
}

std::string namedTargetsApplicationReply(std::int32_t pid, std::string name) {
    return encoded(TovikBridgeResponse::application(namedTargetsApplication(pid, std::move(name))));
}

ServiceWindowInfo namedTargetsWindow(std::int64_t id, std::string title, std::int32_t owner = 812) {
    ServiceWindowInfo info;
    info.windowID = id;
    info.title = std::move(title);
    info.mutationIdentity = automation::WindowMutationIdentity{id, owner, 9000, std::nullopt, std::nullopt};
    return info;
}

std::string namedTargetsWindowsReply(std::vector<ServiceWindowInfo> windows) {
    return encoded(TovikBridgeResponse::windows(std::move(windows)));
}

class TovikBridgeClientNamedTargets : public testing::ScriptedOperationsTest {
protected:
    void SetUp() override { negotiateReceiptless(); }
};

TEST_F(TovikBridgeClientNamedTargets, AQuitOfANameIsNeverSentToAnApplicationThatOnlyHoldsIt) {
    // The host's search found Sticky Notes for "Notes" (alone, or as Mailplane for "Mail"): the
    // client names it and sends no quit; the lookup was the one request.
    struct Case {
        std::string asked;
        std::string found;
    };
    for (const auto& [asked, found] : std::vector<Case>{{"Notes", "Sticky Notes"}, {"Mail", "Mailplane"}}) {
        SCOPED_TRACE(asked);
        const auto refused = thrown<TovikError>([&] {
            exchange(namedTargetsApplicationReply(812, found),
                     [&] { client->quitApplication(asked, true, true); });
        });
        EXPECT_EQ(refused, TovikError::appNotFound(asked, {found + " (PID:812)"}));
    }
    // Beside it, the host finds the application named, in any case, and the quit is pinned to it.
    const auto requests = exchange({namedTargetsApplicationReply(813, "Notes"), boolReply(true)},
                                   [&] { EXPECT_TRUE(client->quitApplication("notes", true, true)); });
    ASSERT_EQ(requests.size(), 2u);
    expectJsonEquals(requests[1],
                     R"({"quitApplication":{"_0":{"identifier":"PID:813","force":true,)"
                     R"("expectedIdentity":{"processIdentifier":813,"processStartIdentity":9000}}}})");
}

TEST_F(TovikBridgeClientNamedTargets, AWindowNamedByItsTitleIsTheOneTitledSoNeverTheFirstThatHoldsIt) {
    // Beside "Report", "Quarterly Report" listed first is left open and "Report" is closed.
    auto requests = exchange({namedTargetsWindowsReply({namedTargetsWindow(42, "Quarterly Report"),
                                                        namedTargetsWindow(43, "Report")}),
                              okReply()},
                             [&] { client->closeWindow(WindowTarget::title("Report")); });
    ASSERT_EQ(requests.size(), 2u);
    const auto close = testing::decodedRequest(requests[1]);
    const auto* payload = close.payload<TovikBridgeRequest::BackgroundCloseWindow>();
    ASSERT_NE(payload, nullptr) << requests[1];
    EXPECT_EQ(payload->target, WindowTarget::windowId(43));

    // Alone, or beside another window whose title begins with it and runs on, it is refused
    // naming them; two of that title are no choice. Only the listing was sent.
    struct Case {
        std::vector<ServiceWindowInfo> listed;
        std::string message;
        std::string named;
    };
    const std::vector<Case> cases = {
        {{namedTargetsWindow(42, "Quarterly Report")},
         "No window is titled \"Report\"; the titles of other windows only contain it.",
         "Windows whose titles contain it: \"Quarterly Report\" (window 42)."},
        {{namedTargetsWindow(42, "Quarterly Report"), namedTargetsWindow(44, "Report Draft")},
         "No window is titled \"Report\"; the titles of other windows only contain it.",
         "Windows whose titles contain it: \"Quarterly Report\" (window 42), \"Report Draft\" (window 44)."},
        {{namedTargetsWindow(42, "Report"), namedTargetsWindow(43, "Report")},
         "Several windows are titled \"Report\"; none is acted on at a guess.",
         "Windows titled so: \"Report\" (window 42), \"Report\" (window 43)."},
        {{namedTargetsWindow(42, "Report (1)"), namedTargetsWindow(43, "Report (2)")},
         "No window is titled \"Report\"; several windows' titles begin with it.",
         "Windows whose titles begin with it: \"Report (1)\" (window 42), \"Report (2)\" (window 43)."},
    };
    for (const auto& [listed, message, named] : cases) {
        SCOPED_TRACE(message + " " + named);
        const auto refused = thrown<DesktopActionFailure>([&] {
            exchange(namedTargetsWindowsReply(listed),
                     [&] { client->closeWindow(WindowTarget::title("Report")); });
        });
        EXPECT_EQ(refused.message(), message);
        EXPECT_EQ(refused.causeDescription(), named);
        EXPECT_EQ(refused.outcome().state(), Outcome::State::refused);
    }
    // A title that begins with it and only states more is the window.
    requests = exchange({namedTargetsWindowsReply({namedTargetsWindow(42, "Quarterly Report"),
                                                   namedTargetsWindow(45, "Report (2)")}),
                         okReply()},
                        [&] { client->minimizeWindow(WindowTarget::title("report")); });
    const auto minimizing = testing::decodedRequest(requests.at(1));
    const auto* minimize = minimizing.payload<TovikBridgeRequest::MinimizeWindow>();
    ASSERT_NE(minimize, nullptr);
    EXPECT_EQ(minimize->target, WindowTarget::windowId(45));
}

TEST_F(TovikBridgeClientNamedTargets, AWindowOfAnApplicationNamedByItsNameIsPinnedOnlyAsThatApplications) {
    // The host listed Mailplane's window for "Mail"; asked for that application, it answers
    // Mailplane, which the name does not name: nothing is closed.
    const auto refused = thrown<TovikError>([&] {
        exchange({namedTargetsWindowsReply({namedTargetsWindow(42, "Inbox")}),
                  namedTargetsApplicationReply(812, "Mailplane")},
                 [&] { client->closeWindow(WindowTarget::application("Mail")); });
    });
    EXPECT_EQ(refused, TovikError::appNotFound("Mail", {"Mailplane (PID:812)"}));
    // The application named by equality, its window of another process: refused.
    const auto other = thrown<TovikError>([&] {
        exchange({namedTargetsWindowsReply({namedTargetsWindow(42, "Inbox", 812)}),
                  namedTargetsApplicationReply(900, "Mail")},
                 [&] { client->closeWindow(WindowTarget::application("Mail")); });
    });
    EXPECT_EQ(other, TovikError::serviceUnavailable(
                         "Bridge host listed window 42 of another application than Mail (PID 900)"));
    // Its own window is closed.
    const auto requests =
        exchange({namedTargetsWindowsReply({namedTargetsWindow(42, "Inbox", 900)}),
                  namedTargetsApplicationReply(900, "Mail"), okReply()},
                 [&] { client->closeWindow(WindowTarget::applicationAndTitle("Mail", "Inbox")); });
    ASSERT_EQ(requests.size(), 3u);
    expectJsonEquals(requests[1], R"({"findApplication":{"_0":{"identifier":"Mail"}}})");
}

// An attesting host: every pinned mutation of an application by its name, and the menu clicks.
class TovikBridgeClientSignedNamedTargets : public testing::ScriptedReceiptOperationsTest {
protected:
    void SetUp() override { negotiateSigning(); }

    // The host's lookup of `asked`, answering `found` with the proof of its search.
    static ScriptedReceipt foundFor(const std::string& asked, const std::string& found, std::int32_t pid) {
        return ScriptedReceipt{
            TovikBridgeResponse::application(provenApplication(namedTargetsApplication(pid, found), asked))};
    }
};

TEST_F(TovikBridgeClientSignedNamedTargets,
       NoMutationOrMenuClickOfANameIsBuiltForAnApplicationThatOnlyHoldsIt) {
    struct Form {
        std::string label;
        std::string asked;
        std::function<void()> call;
    };
    const std::vector<Form> forms = {
        {"activate", "Notes", [&] { client->activateApplication(std::string("Notes")); }},
        {"hide", "Notes", [&] { client->hideApplication("Notes"); }},
        {"quit", "Notes", [&] { client->quitApplication("Notes", true, true); }},
        {"named menu item click", "Mail",
         [&] { client->clickMenuItemByNameResult("Mail", "Erase Deleted Items"); }},
        {"menu item click", "Mail",
         [&] { client->clickMenuItemResult("Mail", "Mailbox>Erase Deleted Items"); }},
    };
    for (const auto& [label, asked, call] : forms) {
        SCOPED_TRACE(label);
        const std::string found = asked == "Mail" ? "Mailplane" : "Sticky Notes";
        std::optional<TovikError> refused;
        const auto sent = scriptedExchange(std::vector<ScriptedReceipt>{foundFor(asked, found, 812)},
                                           [&] { refused = thrown<TovikError>(call); });
        ASSERT_EQ(sent.size(), 1u);
        expectJsonEquals(wireForm(sent[0]),
                         R"({"findApplication":{"_0":{"identifier":")" + asked + R"("}}})");
        EXPECT_EQ(refused, TovikError::appNotFound(asked, {found + " (PID:812)"}));
    }
    // Beside it, the named menu item is clicked in the application the name names.
    const auto sent = scriptedExchange({foundFor("Mail", "Mail", 813), {TovikBridgeResponse::ok()}}, [&] {
        client->clickMenuItemByNameResult("Mail", "Erase Deleted Items");
    });
    ASSERT_EQ(sent.size(), 2u);
    expectJsonEquals(
        wireForm(unwrapped(sent[1])),
        R"({"clickMenuItemByName":{"_0":{"appIdentifier":"PID:813","itemName":"Erase Deleted Items",)"
        R"("expectedIdentity":{"processIdentifier":813,"processStartIdentity":9000},)"
        R"("deliveryMode":"background"}}})");
}

} // namespace
} // namespace tovik::bridge
