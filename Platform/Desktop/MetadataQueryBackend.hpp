#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Desktop/Value.hpp"

namespace platform::metadata {

// Attribute names of metadata items.
inline constexpr std::string_view kMDItemPath = "kMDItemPath";
inline constexpr std::string_view kMDItemDisplayName = "kMDItemDisplayName";
inline constexpr std::string_view kMDItemFSName = "kMDItemFSName";
inline constexpr std::string_view kMDItemContentType = "kMDItemContentType";

// The search scopes: the indexed local computer and the indexed network.
inline constexpr std::string_view kIndexedLocalComputerScope = "kMDQueryScopeComputerIndexed";
inline constexpr std::string_view kIndexedNetworkScope = "kMDQueryScopeNetworkIndexed";

// What a query looks for, as values (never query text): items of one of `contentTypes` whose
// display name or file-system name contains `term`, compared without regard to case and
// diacritics, in `scopes` (all when empty).
struct QuerySpec {
    std::vector<std::string> contentTypes;
    std::string term;
    std::vector<std::string> scopes;
    friend bool operator==(const QuerySpec&, const QuerySpec&) = default;
};

// One metadata item: its attributes by name (a value of any kind, as the index holds it).
struct Item {
    std::vector<std::pair<std::string, Value>> attributes;
    // The attribute's value; nothing when the item has none.
    const Value* attribute(std::string_view name) const;
    friend bool operator==(const Item&, const Item&) = default;
};

// One entry of a query's results: an item, or (nothing) an entry that is no item.
using Result = std::optional<Item>;

// A query: started once, it gathers for a while and then holds its results. Thread-safe.
class Query {
public:
    virtual ~Query() = default;
    // Whether the query started; one that did not gathers nothing.
    virtual bool start() = 0;
    virtual bool isGathering() const = 0;
    // Ends the gathering; the results stay.
    virtual void stop() = 0;
    // The results in the index's order.
    virtual std::vector<Result> results() const = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::shared_ptr<Query> makeQuery(QuerySpec spec) = 0;
};

} // namespace platform::metadata
