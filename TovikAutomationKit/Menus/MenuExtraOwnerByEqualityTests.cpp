// A menu extra is its owner's by equality alone: an extra titled "Mail" is Mail's, never
// Mailplane's, whether the two run beside each other or either runs alone, and an identifier that
// only holds a bundle identifier names no owner.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/Menus/MenuService.hpp"

namespace tovik::automation {
namespace menu_extra_owner_by_equality_tests {
namespace {

using Owner = MenuService::MenuExtraOwner;

Owner menuExtraOwner(std::int32_t pid, const std::string& name, const std::string& bundle) {
    Owner owner;
    owner.processIdentifier = pid;
    owner.metadata.name = name;
    owner.metadata.bundleIdentifier = bundle;
    owner.metadata.activationPolicy = ServiceApplicationActivationPolicy::accessory;
    return owner;
}

const Owner kMailOwner = menuExtraOwner(11, "Mail", "com.apple.mail");
const Owner kMailplaneOwner = menuExtraOwner(12, "Mailplane", "com.apple.mailplane");

std::optional<std::int32_t> menuExtraOwnerPID(const std::string& title, const std::optional<std::string>& identifier,
                                              const std::vector<Owner>& owners) {
    const auto owner = MenuService::matchMenuExtraApp(title, identifier, owners);
    return owner ? std::optional(owner->processIdentifier) : std::nullopt;
}

TEST(MenuExtraOwnerByEquality, AnExtraIsItsOwnersByNameOrBundleIdentifierAndNeverANeighboursThatHoldsIt) {
    struct Case {
        const char* title;
        std::optional<std::string> identifier;
        std::vector<Owner> owners;
        std::optional<std::int32_t> owner;
    };
    const std::vector<Case> cases = {
        // Beside each other, in either order, each extra is its own application's.
        {"Mail", std::nullopt, {kMailplaneOwner, kMailOwner}, 11},
        {"Mailplane", std::nullopt, {kMailOwner, kMailplaneOwner}, 12},
        {"Unknown", std::string("com.apple.mailplane"), {kMailOwner, kMailplaneOwner}, 12},
        {"Unknown", std::string("com.apple.mail"), {kMailplaneOwner, kMailOwner}, 11},
        // Alone, the other application is nobody's owner of it.
        {"Mail", std::nullopt, {kMailplaneOwner}, std::nullopt},
        {"Unknown", std::string("com.apple.mail"), {kMailplaneOwner}, std::nullopt},
        {"Mailplane", std::nullopt, {kMailOwner}, std::nullopt},
        {"Unknown", std::string("com.apple.mailplane.status"), {kMailOwner}, std::nullopt},
        {"Unknown", std::string("com.apple.mailplane.status"), {kMailOwner, kMailplaneOwner}, std::nullopt},
        {"mail", std::nullopt, {kMailOwner}, 11},
        // The identifier decides before the title; two owners of one name are neither's.
        {"Mail", std::string("com.apple.mailplane"), {kMailOwner, kMailplaneOwner}, 12},
        {"Mail", std::nullopt, {kMailOwner, menuExtraOwner(13, "Mail", "com.example.mail")}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " / " + c.identifier.value_or("-") + " among " +
                     std::to_string(c.owners.size()));
        EXPECT_EQ(menuExtraOwnerPID(c.title, c.identifier, c.owners), c.owner);
    }
}

} // namespace
} // namespace menu_extra_owner_by_equality_tests
} // namespace tovik::automation
