#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Desktop/GuardedPasteboardWrites.hpp"
#include "Platform/Desktop/Pasteboard.hpp"

namespace platform::sim {

// A pasteboard held in memory, shared by everything that opens it by name. Thread-safe.
class SimPasteboard final : public pasteboard::Pasteboard, public pasteboard::GuardedPasteboardWrites {
public:
    explicit SimPasteboard(std::string name);

    std::string name() const override;
    std::int64_t changeCount() const override;
    std::int64_t accessBehavior() const override;
    // The behaviour the pasteboard reports from now on (any raw value).
    void setAccessBehavior(std::int64_t rawValue);

    // What the pasteboard does wrong. Its item and type lists may answer as held, absent or
    // empty whatever it holds; writes of some types are refused (a data write of that type, and
    // a whole item write when any item carries it); and another program (an external writer)
    // may take it over at the `atCall`-th call (from 1, counted from when the faults are set) of
    // one operation: it empties the pasteboard and writes one text item of its own, raising the
    // change count once. After a clear, a declaration or a write the takeover lands right after
    // the call's own effect, or, with `beforeTheCall`, right before the clear or the item write
    // reaches the pasteboard (after its caller's last look at it); for a change-count or item
    // read, right before the read.
    enum class ListAnswer : std::uint8_t { asHeld, absent, empty };
    enum class Operation : std::uint8_t {
        declareTypes,
        setData,
        changeCount,
        items,
        clearContents,
        writeItems
    };
    struct ExternalWriter {
        Operation operation = Operation::changeCount;
        std::int64_t atCall = 1;
        std::string text = {};
        bool beforeTheCall = false;
    };
    struct Faults {
        ListAnswer items = ListAnswer::asHeld;
        ListAnswer types = ListAnswer::asHeld;
        std::set<std::string> refusedTypes = {};
        std::optional<ExternalWriter> externalWriter = {};
    };
    void setFaults(Faults faults);
    // What the pasteboard holds, with its change count: a program that dies leaves the pasteboard
    // server as it was at that moment, so a test takes it then and puts it back after the rest of
    // the program's steps ran in-process.
    struct Held {
        std::vector<pasteboard::PasteboardItem> items;
        std::optional<std::vector<std::string>> declaredTypes;
        std::int64_t changeCount = 0;
    };
    Held held() const;
    void restore(Held held);
    std::int64_t clearContents() override;
    std::int64_t declareTypes(const std::vector<std::string>& types) override;
    std::optional<std::vector<pasteboard::PasteboardItem>> items() const override;
    std::optional<std::vector<std::string>> types() const override;
    std::optional<Bytes> data(std::string_view type) const override;
    bool setData(Bytes data, std::string_view type) override;
    bool writeItems(std::vector<pasteboard::PasteboardItem> items) override;
    // Counts as an item write for the external writer.
    std::vector<RefusedRepresentation>
    writeAcceptedRepresentations(std::vector<pasteboard::PasteboardItem> items) override;
    // Each under the one lock with its check: nothing another program does comes between them.
    // Counted as a clear or an item write for the external writer when made.
    std::optional<std::int64_t> clearContentsIfChangeCount(std::int64_t changeCount) override;
    std::optional<std::vector<RefusedRepresentation>>
    writeAcceptedRepresentationsIfChangeCount(std::vector<pasteboard::PasteboardItem> items,
                                              std::int64_t changeCount) override;
    // The refused types of the faults.
    bool refusesType(std::string_view type) const override;

private:
    const std::string name_;
    // An external writer may change hands on a read, so what it changes is mutable.
    mutable std::mutex mutex_;
    mutable std::int64_t changeCount_ = 0;
    std::int64_t accessBehavior_ = pasteboard::kAccessBehaviorDefault;
    mutable std::vector<pasteboard::PasteboardItem> items_;
    // The types declared since the last clear, when types were declared.
    mutable std::optional<std::vector<std::string>> declaredTypes_;
    mutable Faults faults_;
    mutable std::int64_t calls_ = 0; // of the external writer's operation

    // Counts a call of `operation`; at the writer's call the pasteboard changes hands (under the lock).
    void call(Operation operation) const;
    // The same for a writer that lands before the call: counted and landed only there.
    void callBefore(Operation operation) const;
    void land() const;
    // The clear and the accepted write, under the lock the caller holds.
    std::int64_t clearHeld();
    std::vector<RefusedRepresentation> writeAcceptedHeld(std::vector<pasteboard::PasteboardItem> items);
};

} // namespace platform::sim
