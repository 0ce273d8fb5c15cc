#pragma once

#include <array>
#include <concepts>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowListData.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UnifiedToolOutput.hpp"

namespace tovik::automation::DesktopTargetPlanning {

// Whether the producer of an inventory vouches that its list is complete.
#define TOVIK_INVENTORY_COMPLETENESS_CASES(X) X(complete, "complete") X(partial, "partial")
PLATFORM_ENUM(InventoryCompleteness, TOVIK_INVENTORY_COMPLETENESS_CASES)
#undef TOVIK_INVENTORY_COMPLETENESS_CASES

template <typename Item> struct Inventory;

// The window inventory of one window listing (`Inventory::windowOutput`).
Inventory<ServiceWindowInfo> windowInventory(const UnifiedToolOutput<ServiceWindowListData>& output);

// Whether the window carries a receipt that names exactly this window (an id from 1 to
// 4294967295), a live owner generation and the bounds it is listed with (compared exactly).
bool hasCompleteMutationIdentity(const ServiceWindowInfo& window);

// The applications or windows a listing returned, with whether the list may be relied on.
// Planners select mutation targets only from an inventory that `isComplete`.
template <typename Item> struct Inventory {
    using Completeness = InventoryCompleteness;

    // In the listing's order, entries that produced warnings included.
    std::vector<Item> items;
    Completeness completeness = Completeness::partial;
    // Why the list may be incomplete or some entries unusable.
    std::vector<std::string> warnings;

    static Inventory complete(std::vector<Item> items) {
        return Inventory{std::move(items), Completeness::complete, {}};
    }
    static Inventory partial(std::vector<Item> items, std::vector<std::string> warnings) {
        return Inventory{std::move(items), Completeness::partial, std::move(warnings)};
    }

    // "complete" and without a single warning; never test `completeness` alone.
    bool isComplete() const { return completeness == Completeness::complete && warnings.empty(); }

    // Every listed window, complete only for a successful listing whose every window carries a
    // full, consistent mutation receipt. Never fails.
    static Inventory windowOutput(const UnifiedToolOutput<ServiceWindowListData>& output) requires
        std::same_as<Item, ServiceWindowInfo> {
        return windowInventory(output);
    }

    friend bool operator==(const Inventory&, const Inventory&) = default;

    // All three keys are required both ways; an empty warning list is still written.
    static constexpr std::string_view typeName = "Inventory";
    void encode(platform::json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encode("items", items);
        object.encode("completeness", completeness);
        object.encode("warnings", warnings);
    }
    static Inventory decode(const platform::json::Decoder& decoder) {
        auto object = decoder.object();
        return Inventory{object.decode<std::vector<Item>>("items"),
                         object.decode<Completeness>("completeness"),
                         object.decode<std::vector<std::string>>("warnings")};
    }
};

} // namespace tovik::automation::DesktopTargetPlanning
