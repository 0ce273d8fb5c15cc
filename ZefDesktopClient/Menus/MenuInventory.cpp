/*
 * Turns the host's menu tree into flat rows, optionally narrowed to the subtree under one title
 * path, and writes the result as JSON. `make` flattens the tree once, then either keeps every row
 * or checks the path prefix by prefix before filtering. The check and the filter share one title
 * comparison, so the row that was counted is also the row kept. The encoders only read the
 * finished value.
 */
#include "ZefDesktopClient/Menus/MenuInventory.hpp"

#include <algorithm>

#include "Platform/Core/Text/Text.hpp"
#include "ZefDesktopClient/Menus/MenuError.hpp"

namespace zef::client {

namespace {

// The sizes are tested first because the canonical comparison is the costly one, and one long side
// is enough to skip it. Two titles of 1024 bytes are still compared canonically; if either has
// 1025, only identical bytes match.
bool menuTitlesMatch(const std::string& a, const std::string& b) {
    if (a.size() > MenuInventory::maximumCanonicalTitleBytes || b.size() > MenuInventory::maximumCanonicalTitleBytes)
        return a == b;
    return platform::text::canonicallyEquals(a, b);
}

// Whether `row` lies under the first `count` titles of `path` (the row itself included).
bool menuRowBeginsWith(const MenuRow& row, const std::vector<std::string>& path, std::size_t count) {
    // Needed before `std::equal`, which is given no end for `row.path` and would read past a row
    // shallower than `count`.
    if (row.path.size() < count)
        return false;
    return std::equal(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(count), row.path.begin(),
                      menuTitlesMatch);
}

} // namespace

MenuInventory MenuInventory::make(const tovik::automation::ApplicationProcessIdentity& identity,
                                  const tovik::automation::MenuStructure& structure,
                                  const std::optional<std::vector<std::string>>& path) {
    MenuInventory inventory;
    inventory.target =
        ManagementTarget{identity.processIdentifier, std::to_string(identity.processStartIdentity),
                         std::nullopt, std::nullopt, std::nullopt};
    inventory.applicationName = structure.application.name;
    inventory.bundleID = structure.application.bundleIdentifier;
    inventory.incompleteRead = structure.incompleteRead;
    std::vector<MenuRow> rows = MenuRow::flatten(structure);
    // Counted before any filtering and before the rows are moved out, so it is the full total with
    // or without a path.
    inventory.nativeRowCount = static_cast<std::int64_t>(rows.size());
    // An absent path is not the same as an empty one. An empty vector would skip the prefix loop,
    // match every row and still set `filter`; `MenuRequest::validate` refuses it.
    if (!path) {
        inventory.menus = std::move(rows);
        return inventory;
    }

    for (std::size_t length = 1; length <= path->size(); ++length) {
        const auto count = std::count_if(rows.begin(), rows.end(), [&](const MenuRow& row) {
            // The exact depth keeps descendants out of the count. For the prefix {"Format"}, the
            // rows "Format" and "Format/Font" both begin with it, but only the first has one
            // title, so the menu is not called ambiguous because of its own children.
            return row.path.size() == length && menuRowBeginsWith(row, *path, length);
        });
        if (count == 0)
            throw MenuError(
                "The requested menu path was not found in the returned native inventory; lazy menus or "
                "native limits may omit it.");
        if (count > 1)
            throw MenuError("The requested menu path is ambiguous in the returned native inventory.");
    }
    // Every prefix is now known to name one row, so what is kept is a single subtree in its
    // flattened order. Each row is tested before it is moved, and `rows` is not read again.
    for (MenuRow& row : rows)
        if (menuRowBeginsWith(row, *path, path->size()))
            inventory.menus.push_back(std::move(row));
    // Built after the loop because the matched count is the size of the kept rows, which is at
    // least 1 here.
    inventory.filter =
        MenuFilter{*path, inventory.nativeRowCount, static_cast<std::int64_t>(inventory.menus.size())};
    return inventory;
}

} // namespace zef::client

void platform::json::Coding<zef::client::MenuFilter>::encode(Encoder& encoder,
                                                             const zef::client::MenuFilter& value) {
    auto object = encoder.object();
    object.encode("path", value.path);
    object.encode("scope", std::string("returned_native_inventory"));
    object.encode("total", value.total);
    object.encode("matched", value.matched);
}

void platform::json::Coding<zef::client::MenuInventory>::encode(Encoder& encoder,
                                                                const zef::client::MenuInventory& value) {
    auto object = encoder.object();
    object.encode("target", value.target);
    object.encode("application_name", value.applicationName);
    object.encodeIfPresent("bundle_id", value.bundleID);
    object.encode("menus", value.menus);
    object.encode("native_row_count", value.nativeRowCount);
    object.encodeIfPresent("filter", value.filter);
    // The host reads menus from a short-lived cache and cannot vouch for lazy submenus or
    // attributes it failed to read, so every inventory says so; one its walk knows to be cut by
    // a read the application did not complete says that, marked as an observation marks it.
    object.encode("native_completeness", std::string(value.incompleteRead ? "incomplete" : "unknown"));
    object.encode("cache_may_be_used", true);
    object.encode("cache_ttl_ms", std::int64_t{2000});
    std::vector<std::string> warnings{
        "Native menu reads may reuse a cached structure; its observation time is "
        "unavailable. The cache expires 2 seconds after the original traversal finishes.",
        "Native completeness is unknown: lazy submenus, unavailable AX attributes and "
        "traversal limits may omit items. An empty subtree does not establish that no "
        "commands exist.",
        "Paths are literal title arrays for discovery, not input authority. Enabled and "
        "checked states are omitted because unavailable native attributes receive default "
        "values."};
    // The marker and its explanation go after the three fixed warnings, so those keep their
    // positions and a reader finds the marker at index 3.
    if (value.incompleteRead) {
        warnings.emplace_back("ax_incomplete_read");
        warnings.emplace_back("The application did not complete a read of its menus (it timed out or failed), so "
                              "items are missing here and an empty menu may not be empty. Read the menus again "
                              "before concluding that a command does not exist.");
    }
    object.encode("warnings", warnings);
}
