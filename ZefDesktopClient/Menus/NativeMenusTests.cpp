#include "ZefDesktopClient/Menus/NativeMenus.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "ZefDesktopClient/Client/ListingTesting.hpp"
#include "ZefDesktopClient/Menus/MenuError.hpp"
#include "ZefDesktopClient/Menus/MenuTesting.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ApplicationLeftOut.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ManagementError.hpp"

namespace zef::client {
namespace native_menus_tests {

namespace automation = tovik::automation;
namespace bridge = tovik::bridge;
using Operation = bridge::TovikBridgeOperation;
using Inventory = automation::DesktopTargetPlanning::Inventory<automation::ServiceApplicationInfo>;

constexpr const char* kGenerationUnverified = "The observed application generation could not be verified. List "
                                              "the running applications again (`apps`) and retry with the target "
                                              "it gives.";
constexpr const char* kReadUnattested = "The native menu response did not attest the requested application "
                                        "generation. List the running applications again (`apps`) and retry "
                                        "with the target it gives.";

constexpr std::int32_t kNotesPid = 812;
constexpr std::uint64_t kNotesStart = 17000000000000000001ull;

// A host scripted call by call: each call takes the next answer of its kind and sets the
// receipt the client would read next. Calls are recorded in order.
class ScriptedMenuBridge final : public MenuBridge {
public:
    struct InventoryAnswer {
        std::function<Inventory()> answer;
        std::optional<Operation> receipt = Operation::listApplications;
    };
    struct MenuAnswer {
        std::function<automation::MenuStructure()> answer;
        std::optional<Operation> receipt = Operation::listMenus;
    };
    std::deque<InventoryAnswer> inventories;
    std::deque<MenuAnswer> menus;
    std::vector<std::string> calls;

    Inventory listApplicationMutationInventory() override {
        calls.push_back("inventory");
        if (inventories.empty())
            throw std::logic_error("unexpected inventory call");
        InventoryAnswer next = inventories.front();
        inventories.pop_front();
        receipt_ = next.receipt;
        return next.answer();
    }
    automation::MenuStructure listMenus(const std::string& appIdentifier) override {
        calls.push_back("menus " + appIdentifier);
        if (menus.empty())
            throw std::logic_error("unexpected menu call");
        MenuAnswer next = menus.front();
        menus.pop_front();
        receipt_ = next.receipt;
        return next.answer();
    }
    std::optional<Operation> lastReceiptOperation() const override { return receipt_; }

private:
    std::optional<Operation> receipt_;
};

ScriptedMenuBridge::InventoryAnswer listing(std::vector<automation::ServiceApplicationInfo> items,
                                            std::optional<Operation> receipt = Operation::listApplications) {
    return {[items] { return Inventory::complete(items); }, receipt};
}

ScriptedMenuBridge::InventoryAnswer notesRunning() {
    return listing(
        {testing::application("Viewer", 813, 5), testing::application("Notes", kNotesPid, kNotesStart)});
}

ScriptedMenuBridge::MenuAnswer notesMenus(std::int32_t pid = kNotesPid,
                                          std::optional<std::uint64_t> start = kNotesStart,
                                          std::optional<Operation> receipt = Operation::listMenus) {
    return {[=] { return testing::editorMenus(pid, start); }, receipt};
}

MenuRequest notesRequest(std::optional<std::vector<std::string>> path = std::nullopt) {
    return MenuRequest{
        ManagementTarget{kNotesPid, std::to_string(kNotesStart), std::nullopt, std::nullopt, std::nullopt},
        std::move(path)};
}

// What the run returned (its row count) or the message of what it threw.
std::string menuRunOutcome(ScriptedMenuBridge& host, const MenuRequest& request) {
    try {
        return "rows " + std::to_string(readMenus(host, request).menus.size());
    } catch (const platform::Error& error) {
        return error.localizedDescription();
    }
}

TEST(NativeMenus, ProvesTheGenerationBeforeAndAfterTheAttestedReadThenFlattens) {
    ScriptedMenuBridge host;
    host.inventories = {notesRunning(), notesRunning()};
    host.menus = {notesMenus()};

    const MenuInventory inventory = readMenus(host, notesRequest(std::vector<std::string>{"Format", "Font"}));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"inventory", "menus PID:812", "inventory"}));
    EXPECT_EQ(inventory.target, (ManagementTarget{kNotesPid, "17000000000000000001", std::nullopt,
                                                  std::nullopt, std::nullopt}));
    EXPECT_EQ(inventory.applicationName, "Notes");
    EXPECT_EQ(inventory.bundleID, "com.example.Notes");
    EXPECT_EQ(inventory.menus.size(), 3u);
    EXPECT_EQ(inventory.nativeRowCount, 11);
}

TEST(NativeMenus, AGenerationThatQuitsBetweenTheTwoInventoryChecksFailsAfterASuccessfulRead) {
    ScriptedMenuBridge host;
    // Relaunched under the same pid: a new generation is not the one read.
    host.inventories = {notesRunning(), listing({testing::application("Notes", kNotesPid, kNotesStart + 1)})};
    host.menus = {notesMenus()};
    EXPECT_EQ(menuRunOutcome(host, notesRequest()), kGenerationUnverified);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"inventory", "menus PID:812", "inventory"}));

    ScriptedMenuBridge gone;
    gone.inventories = {notesRunning(), listing({testing::application("Viewer", 813, 5)})};
    gone.menus = {notesMenus()};
    EXPECT_EQ(menuRunOutcome(gone, notesRequest()), kGenerationUnverified);
}

TEST(NativeMenus, TheFirstInventoryCheckGuardsTheRead) {
    struct Case {
        const char* name;
        ScriptedMenuBridge::InventoryAnswer first;
    };
    const Case cases[] = {
        {"not listed", listing({testing::application("Viewer", 813, 5)})},
        {"other generation", listing({testing::application("Notes", kNotesPid, kNotesStart - 1)})},
        {"listed without a start identity",
         listing({testing::application("Notes", kNotesPid, std::nullopt)})},
        {"receipt of another operation",
         listing({testing::application("Notes", kNotesPid, kNotesStart)}, Operation::listWindows)},
        {"no receipt", listing({testing::application("Notes", kNotesPid, kNotesStart)}, std::nullopt)},
    };
    for (const Case& c : cases) {
        ScriptedMenuBridge host;
        host.inventories = {c.first};
        EXPECT_EQ(menuRunOutcome(host, notesRequest()), kGenerationUnverified) << c.name;
        EXPECT_EQ(host.calls, std::vector<std::string>{"inventory"}) << c.name;
    }

    // The inventory's own failure passes unchanged, and nothing else is asked.
    ScriptedMenuBridge failing;
    failing.inventories = {{[]() -> Inventory {
        throw bridge::TovikBridgeErrorEnvelope(bridge::TovikBridgeErrorCode::serverBusy, "Inventory is busy");
    }}};
    EXPECT_EQ(menuRunOutcome(failing, notesRequest()), "Inventory is busy");
    EXPECT_EQ(failing.calls, std::vector<std::string>{"inventory"});
}

TEST(NativeMenus, AnApplicationTheListingLeftOutForNotAnsweringIsNamedAsSo) {
    const auto partial = [](std::vector<std::string> warnings) {
        return ScriptedMenuBridge::InventoryAnswer{
            [warnings] { return Inventory::partial({testing::application("Viewer", 813, 5)}, warnings); }};
    };
    const std::string omitted = "Application PID 812 metadata was unavailable and was omitted.";
    ScriptedMenuBridge hung;
    hung.inventories = {partial({"Application PID 8120 was slow.", omitted})};
    EXPECT_EQ(menuRunOutcome(hung, notesRequest()),
              "Application PID 812 is not answering the host, which left it out of the application listing (" +
                  omitted + "), so its menus were not read. Nothing was sent: try again once it answers.");
    EXPECT_EQ(hung.calls, std::vector<std::string>{"inventory"});

    // Stopped answering after the read: named the same way.
    ScriptedMenuBridge after;
    after.inventories = {notesRunning(), partial({omitted})};
    after.menus = {notesMenus()};
    EXPECT_EQ(menuRunOutcome(after, notesRequest()).rfind("Application PID 812 is not answering the host", 0), 0u);

    // A warning about another process, whose pid only begins alike, is no reason.
    ScriptedMenuBridge other;
    other.inventories = {partial({"Application PID 8120 metadata was unavailable and was omitted."})};
    EXPECT_EQ(menuRunOutcome(other, notesRequest()), kGenerationUnverified);
    EXPECT_EQ(applicationLeftOut({"PID 812"}, 812), "PID 812");
    EXPECT_EQ(applicationLeftOut({"PID 8121 and PID 81"}, 812), std::nullopt);
}

TEST(NativeMenus, TheReadMustBeAttestedAndNameTheRequestedGeneration) {
    struct Case {
        const char* name;
        ScriptedMenuBridge::MenuAnswer read;
    };
    const Case cases[] = {
        {"another pid", notesMenus(kNotesPid + 1)},
        {"another start identity", notesMenus(kNotesPid, kNotesStart + 1)},
        {"no start identity", notesMenus(kNotesPid, std::nullopt)},
        {"receipt of the inventory", notesMenus(kNotesPid, kNotesStart, Operation::listApplications)},
        {"no receipt", notesMenus(kNotesPid, kNotesStart, std::nullopt)},
    };
    for (const Case& c : cases) {
        ScriptedMenuBridge host;
        host.inventories = {notesRunning(), notesRunning()};
        host.menus = {c.read};
        EXPECT_EQ(menuRunOutcome(host, notesRequest()), kReadUnattested) << c.name;
        EXPECT_EQ(host.calls, (std::vector<std::string>{"inventory", "menus PID:812"})) << c.name;
    }

    ScriptedMenuBridge refused;
    refused.inventories = {notesRunning()};
    refused.menus = {{[]() -> automation::MenuStructure {
        throw bridge::TovikBridgeErrorEnvelope(bridge::TovikBridgeErrorCode::notFound,
                                               "Application not found");
    }}};
    EXPECT_EQ(menuRunOutcome(refused, notesRequest()), "Application not found");
}

TEST(NativeMenus, InvalidRequestsAndUnmatchedPathsAreRefusedInStepOrder) {
    // Before any bridge call: the path, the window target, then the target's own check.
    MenuRequest window = notesRequest(std::vector<std::string>{"File"});
    window.target.windowID = 202;
    MenuRequest badStart = notesRequest();
    badStart.target.processStartIdentityDecimal = "017";
    MenuRequest noTitles = notesRequest(std::vector<std::string>{});
    noTitles.target.processStartIdentityDecimal = "017";
    for (const auto& [request, message] : std::vector<std::pair<MenuRequest, std::string>>{
             {window, "Menu inventory takes an application target from desktop_apps."},
             {badStart, "The process_start_identity_decimal \"017\" is not one apps prints: decimal digits from 1 "
                        "to 18446744073709551615, without a sign, a space or a leading zero. List the running "
                        "applications again (`apps`) and retry with the target it gives."},
             {noTitles,
              "Menu path requires 1 to 8 nonblank literal titles of at most 512 UTF-16 code units each."}}) {
        ScriptedMenuBridge host;
        EXPECT_EQ(menuRunOutcome(host, request), message);
        EXPECT_TRUE(host.calls.empty());
    }

    // A path is matched only once the read is proven on both sides.
    ScriptedMenuBridge host;
    host.inventories = {notesRunning(), notesRunning()};
    host.menus = {notesMenus()};
    EXPECT_EQ(menuRunOutcome(host, notesRequest(std::vector<std::string>{"Window"})),
              "The requested menu path was not found in the returned native inventory; lazy menus or native "
              "limits may "
              "omit it.");
    EXPECT_EQ(host.calls.size(), 3u);
}

} // namespace native_menus_tests
} // namespace zef::client
