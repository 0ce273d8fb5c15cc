#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Desktop/PasteboardItem.hpp"

namespace platform::pasteboard {

// The name of the general pasteboard (the clipboard).
inline constexpr std::string_view generalPasteboardName = "Apple CFPasteboard general";

// The raw values of a pasteboard's access behaviour: whether the system asks the user before a
// program reads it. Other values may appear and mean a behaviour unknown to the caller.
inline constexpr std::int64_t kAccessBehaviorDefault = 0;
inline constexpr std::int64_t kAccessBehaviorAsk = 1;
inline constexpr std::int64_t kAccessBehaviorAlwaysAllow = 2;
inline constexpr std::int64_t kAccessBehaviorAlwaysDeny = 3;

// One named pasteboard, shared by every process that opens it by name.
//
// The change count moves only when the contents change hands: clearing and declaring types
// each raise it by one and return the new count; writing data into the current contents
// leaves it unchanged. Callers guard their own writes by comparing the count before and after.
class Pasteboard {
public:
    virtual ~Pasteboard();

    virtual std::string name() const = 0;
    virtual std::int64_t changeCount() const = 0;
    // The access behaviour's raw value (kAccessBehaviorDefault unless the pasteboard says
    // otherwise). Asking reads nothing and never prompts.
    virtual std::int64_t accessBehavior() const;

    // Empties the pasteboard.
    virtual std::int64_t clearContents() = 0;
    // Empties the pasteboard and declares one item with these types and no data yet; from
    // then on only declared types may be written until the next clear.
    virtual std::int64_t declareTypes(const std::vector<std::string>& types) = 0;

    // The items in order; nothing when the pasteboard cannot list them.
    virtual std::optional<std::vector<PasteboardItem>> items() const = 0;
    // The types of the first item (empty for an empty pasteboard); nothing when the pasteboard
    // cannot list them.
    virtual std::optional<std::vector<std::string>> types() const = 0;
    // The first item's data under `type`.
    virtual std::optional<Bytes> data(std::string_view type) const = 0;
    virtual std::optional<std::string> string(std::string_view type) const;

    // Writes into the first item (making one on an empty pasteboard). False when refused: the
    // type was not declared.
    virtual bool setData(Bytes data, std::string_view type) = 0;
    virtual bool setString(std::string_view text, std::string_view type);
    // Appends items after the current ones; false, with nothing appended, when the pasteboard
    // refuses any of their representations.
    virtual bool writeItems(std::vector<PasteboardItem> items) = 0;

    // A representation the pasteboard would not take: the type, in the item at `item` (from 0)
    // of the items handed over.
    struct RefusedRepresentation {
        std::int64_t item = 0;
        std::string type;
        friend bool operator==(const RefusedRepresentation&, const RefusedRepresentation&) = default;
    };
    // Appends the items, each with the representations the pasteboard takes, and answers the
    // ones it refused (in item and representation order); an item none of whose representations
    // it takes is left out. So what can be written is, whatever else is refused.
    virtual std::vector<RefusedRepresentation> writeAcceptedRepresentations(std::vector<PasteboardItem> items) = 0;
};

} // namespace platform::pasteboard
