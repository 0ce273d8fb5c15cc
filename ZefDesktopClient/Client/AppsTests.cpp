/*
 * Checks the merge of inventory and presentation through Apps::make, and the JSON it encodes to. A
 * table of cases covers when activity is known and which list-wide warnings appear. Two further
 * tests cover the merging of warnings per entry and the full document for matched, unidentified
 * and zero-identity entries. The inventories are wrapped as complete, so the expectations turn on
 * the entries and the presentation list alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Testing/JsonTesting.hpp"
#include "ZefDesktopClient/Client/Apps.hpp"
#include "ZefDesktopClient/Client/ListingTesting.hpp"

namespace zef::client {
namespace {

namespace automation = tovik::automation;
using automation::ServiceApplicationInfo;
using platform::testing::expectJsonEquals;
using AppInventory = automation::DesktopTargetPlanning::Inventory<ServiceApplicationInfo>;

using testing::application;
using testing::kActivityUnknown;
using testing::kMetadataMissing;
using testing::kPresentationUnavailable;

// Sets the flag together with the value, since the merge copies visibility only when the flag is
// true. The argument is taken by value, so the caller's entry stays unchanged.
ServiceApplicationInfo hiddenKnown(ServiceApplicationInfo info, bool hidden) {
    info.isHiddenKnown = true;
    info.isHidden = hidden;
    return info;
}

ServiceApplicationInfo warned(ServiceApplicationInfo info, std::vector<std::string> warnings) {
    info.metadataWarnings = std::move(warnings);
    return info;
}

// Each case lists its expected warnings in the order make adds them: presentation unavailable,
// activity unknown, metadata missing. The vectors are compared whole, so reordering those steps in
// make breaks the test.
TEST(Apps, ActivityIsKnownOnlyForOneActiveApplicationOfAMatchedGeneration) {
    const auto notes = application("Notes", 10, 100);
    const auto viewer = application("Viewer", 20, 200);
    using Activity = std::vector<std::optional<bool>>; // per entry; absent when unknown
    struct Case {
        const char* name;
        std::vector<ServiceApplicationInfo> inventory;
        std::optional<std::vector<ServiceApplicationInfo>> presentation;
        std::vector<std::string> metadataWarnings;
        Activity activity;
    };
    // In the duplicate case, Notes appears twice as pid 10 with identity 100, so neither copy is
    // used. Only Viewer matches, 1 of 2 entries, which adds the missing-metadata warning, and the
    // one active entry has no match. In the other-generation case both entries do match, so only
    // the activity warning appears.
    const Case cases[] = {
        {"one active, both matched",
         {notes, viewer},
         {{application("Notes", 10, 100, true), viewer}},
         {},
         {true, false}},
        {"two active",
         {notes, viewer},
         {{application("Notes", 10, 100, true), application("Viewer", 20, 200, true)}},
         {kActivityUnknown},
         {std::nullopt, std::nullopt}},
        {"none active", {notes, viewer}, {{notes, viewer}}, {kActivityUnknown}, {std::nullopt, std::nullopt}},
        {"active without a start identity",
         {notes, viewer},
         {{application("Notes", 10, std::nullopt, true), viewer}},
         {kActivityUnknown, kMetadataMissing},
         {std::nullopt, std::nullopt}},
        {"active of another generation",
         {notes, viewer},
         {{notes, viewer, application("Notes", 10, 101, true)}},
         {kActivityUnknown},
         {std::nullopt, std::nullopt}},
        {"active but not inventoried",
         {notes},
         {{notes, application("Other", 30, 300, true)}},
         {kActivityUnknown},
         {std::nullopt}},
        {"duplicate presentation entries",
         {notes, viewer},
         {{application("Notes", 10, 100, true), application("Notes", 10, 100), viewer}},
         {kActivityUnknown, kMetadataMissing},
         {std::nullopt, std::nullopt}},
        {"presentation of the wrong generation only",
         {notes},
         {{application("Notes", 10, 99, true)}},
         {kActivityUnknown, kMetadataMissing},
         {std::nullopt}},
        {"empty inventory", {}, {{application("Notes", 10, 100, true)}}, {kActivityUnknown}, {}},
        {"empty inventory, no presentation",
         {},
         std::nullopt,
         {kPresentationUnavailable, kActivityUnknown},
         {}},
        {"no presentation",
         {notes},
         std::nullopt,
         {kPresentationUnavailable, kActivityUnknown, kMetadataMissing},
         {std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Apps merged = Apps::make(AppInventory::complete(c.inventory), c.presentation);
        EXPECT_EQ(merged.metadataWarnings, c.metadataWarnings);
        Activity activity;
        for (const App& app : merged.apps) {
            // The flag and the optional value must agree: a known activity always has a value, and
            // an unknown one never does.
            EXPECT_EQ(app.isActiveKnown, app.isActive.has_value()) << app.name;
            activity.push_back(app.isActive);
        }
        EXPECT_EQ(activity, c.activity);
    }
}

// A combines {b, a} with {a, c} into a, b, c. B has identity 22 against 23 in the presentation, so
// it takes nothing. C has no identity and keeps only its own warning, although its pid 3 is listed
// there.
TEST(Apps, EntryWarningsAreMergedUniqueAndSortedAndAbsentWhenNone) {
    const auto merged = Apps::make(
        AppInventory::complete({warned(application("A", 1, 11), {"b", "a"}), application("B", 2, 22),
                                warned(application("C", 3, std::nullopt), {"only"})}),
        {{warned(application("A", 1, 11, true), {"a", "c"}),
          warned(application("B", 2, 23), {"other generation"}),
          warned(application("C", 3, 33), {"never borrowed"})}});
    ASSERT_EQ(merged.apps.size(), 3u);
    EXPECT_EQ(merged.apps[0].warnings, (std::vector<std::string>{"a", "b", "c"}));
    // Expects an absent value, not an empty vector, because only absence drops the key from the
    // JSON.
    EXPECT_EQ(merged.apps[1].warnings, std::nullopt);
    EXPECT_EQ(merged.apps[2].warnings, std::vector<std::string>{"only"});
    // A single App is encoded because the listing's own keys, such as inventory_warnings, contain
    // the searched word and would always be found.
    const std::string document =
        platform::json::encode(merged.apps[1], platform::json::CoderOptions::plain());
    EXPECT_EQ(document.find("warnings"), std::string::npos);
}

// Notes matches and is the sole active entry, so activity is known and the only list-wide warning
// is for missing metadata: 1 match for 3 entries. Ghost has no identity. Zero has 0 on both sides,
// which still gives neither a match nor a target.
TEST(Apps, OnlyTheExactGenerationIsPinnedAndMergedAndZeroIsNoGeneration) {
    const std::vector<ServiceApplicationInfo> inventory = {
        warned(
            [] {
                // The identity is above the signed 64-bit maximum of 9223372036854775807, so a
                // signed conversion or a rounding through double would change the expected digits.
                auto n = application("Notes", 4194305, 17000000000000000001ull);
                n.bundleIdentifier = "app.example.Notes";
                return n;
            }(),
            {"z entry", "a shared"}),
        application("Ghost", 77, std::nullopt), application("Zero", 78, 0)};
    const std::vector<ServiceApplicationInfo> presentation = {
        warned(hiddenKnown(application("Notes", 4194305, 17000000000000000001ull, true), false),
               {"a shared", "m meta"}),
        application("Zero", 78, 0)};
    const std::string doc = platform::json::encode(
        Apps::make(AppInventory::complete(inventory), presentation), platform::json::CoderOptions::plain());
    // Hidden is known to be false for Notes, so its key must appear with the value false. Ghost
    // and Zero carry only their known flags, without value, identity, warnings or target keys. The
    // entries keep inventory order.
    expectJsonEquals(
        doc,
        R"({"apps":[{"name":"Notes","pid":4194305,"bundle_id":"app.example.Notes","is_active":true,"is_active_known":true,"is_hidden":false,"is_hidden_known":true,"process_start_identity_decimal":"17000000000000000001","warnings":["a shared","m meta","z entry"],"target":{"pid":4194305,"process_start_identity_decimal":"17000000000000000001"}},{"name":"Ghost","pid":77,"is_active_known":false,"is_hidden_known":false},{"name":"Zero","pid":78,"is_active_known":false,"is_hidden_known":false}],"inventory_completeness":"complete","inventory_warnings":[],"metadata_warnings":[")" +
            std::string(kMetadataMissing) + R"("]})");
}
} // namespace
} // namespace zef::client
