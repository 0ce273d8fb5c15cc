#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuStructure.hpp"
#include "ZefDesktopClient/Menus/MenuRow.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ManagementTarget.hpp"

namespace zef::client {

// How a path narrowed the rows: the path, over what, and how many rows before and after.
struct MenuFilter {
    std::vector<std::string> path;
    std::int64_t total = 0;
    std::int64_t matched = 0;

    friend bool operator==(const MenuFilter&, const MenuFilter&) = default;
};

// The `data` of `menus`: the rows of one verified application generation's menu bar, all of
// them or the subtree under one literal title path.
struct MenuInventory {
    ManagementTarget target;
    std::string applicationName;
    std::optional<std::string> bundleID;
    std::vector<MenuRow> menus;
    std::int64_t nativeRowCount = 0;
    std::optional<MenuFilter> filter;
    // The host's walk was cut by a read the application did not complete: rows are missing.
    bool incompleteRead = false;

    // The longest title (UTF-8 bytes) compared under canonical equivalence. Real menu titles,
    // document names in a Window menu included, stay far below it; a longer one (of either side)
    // is compared by its exact text, so a title of reversed combining marks cannot stall the
    // client in normalisation.
    static constexpr std::size_t maximumCanonicalTitleBytes = 1024;

    // The rows of `structure` for the generation `identity`. With a path, every prefix of it
    // must name exactly one row (titles compared under canonical equivalence, untrimmed and
    // case-sensitive, up to `maximumCanonicalTitleBytes`); the shortest prefix that does not
    // decides the MenuError thrown. The rows kept are the matched row and everything beneath it.
    static MenuInventory make(const tovik::automation::ApplicationProcessIdentity& identity,
                              const tovik::automation::MenuStructure& structure,
                              const std::optional<std::vector<std::string>>& path);

    friend bool operator==(const MenuInventory&, const MenuInventory&) = default;
};

} // namespace zef::client

// Written only: the agent reads them.
template <> struct platform::json::Coding<zef::client::MenuFilter> {
    static void encode(Encoder& encoder, const zef::client::MenuFilter& value);
};
template <> struct platform::json::Coding<zef::client::MenuInventory> {
    static void encode(Encoder& encoder, const zef::client::MenuInventory& value);
};
