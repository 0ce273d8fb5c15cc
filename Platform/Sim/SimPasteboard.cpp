/*
 * Keeps a pasteboard's items, declared types and change count in memory and plays the faults a
 * test sets. Public methods take the lock, except for the constant name, and the private helpers
 * rely on it being held. Operations an external writer can interrupt report to call or callBefore,
 * which count them and let land replace the contents at the chosen one. Clears, declarations and
 * takeovers raise the change count; data and item writes leave it alone.
 */
#include "Platform/Sim/SimPasteboard.hpp"

#include <algorithm>
#include <utility>

namespace platform::sim {

SimPasteboard::SimPasteboard(std::string name) : name_(std::move(name)) {}

std::string SimPasteboard::name() const {
    return name_;
}

std::int64_t SimPasteboard::changeCount() const {
    const std::lock_guard lock(mutex_);
    // Comes before the read, so a takeover here shows in the answer: a count of 3 is returned as
    // 4.
    call(Operation::changeCount);
    return changeCount_;
}

void SimPasteboard::setFaults(Faults faults) {
    const std::lock_guard lock(mutex_);
    faults_ = std::move(faults);
    // Counting starts over, so calls made before the faults were set do not bring the takeover
    // closer.
    calls_ = 0;
}

SimPasteboard::Held SimPasteboard::held() const {
    const std::lock_guard lock(mutex_);
    // Read directly, without call, so taking a snapshot neither counts as an operation nor sets
    // off the external writer.
    return Held{items_, declaredTypes_, changeCount_};
}

void SimPasteboard::restore(Held held) {
    const std::lock_guard lock(mutex_);
    items_ = std::move(held.items);
    declaredTypes_ = std::move(held.declaredTypes);
    // Put back as it was, so the count can go down here. The faults and the calls counted so far
    // stay as they are.
    changeCount_ = held.changeCount;
}

void SimPasteboard::call(Operation operation) const {
    if (!faults_.externalWriter || faults_.externalWriter->operation != operation ||
        faults_.externalWriter->beforeTheCall)
        return;
    // With atCall 2 the first matching call makes calls_ 1 and leaves; the second makes it 2 and
    // the takeover lands.
    if (++calls_ != faults_.externalWriter->atCall)
        return;
    land();
}

void SimPasteboard::callBefore(Operation operation) const {
    if (!faults_.externalWriter || faults_.externalWriter->operation != operation ||
        !faults_.externalWriter->beforeTheCall)
        return;
    if (++calls_ != faults_.externalWriter->atCall)
        return;
    land();
}

void SimPasteboard::land() const {
    pasteboard::PasteboardItem item;
    item.setString(faults_.externalWriter->text, pasteboard::stringType);
    items_.assign(1, std::move(item));
    // The other program declared nothing, so setData is no longer held to the earlier declared
    // types.
    declaredTypes_.reset();
    ++changeCount_;
    // The writer is dropped once it has landed, so it takes over at most once per setFaults. Its
    // text has to be read before this.
    faults_.externalWriter.reset();
}

std::int64_t SimPasteboard::accessBehavior() const {
    const std::lock_guard lock(mutex_);
    return accessBehavior_;
}

void SimPasteboard::setAccessBehavior(std::int64_t rawValue) {
    const std::lock_guard lock(mutex_);
    accessBehavior_ = rawValue;
}

std::int64_t SimPasteboard::clearContents() {
    const std::lock_guard lock(mutex_);
    // A takeover landing here is wiped by the clear that follows, but still counts: from 5 the
    // clear returns 7.
    callBefore(Operation::clearContents);
    return clearHeld();
}

std::optional<std::int64_t> SimPasteboard::clearContentsIfChangeCount(std::int64_t count) {
    const std::lock_guard lock(mutex_);
    // Must come before the comparison: with a count of 5 expected, a takeover makes it 6, the
    // clear is refused and the other program's text stays.
    callBefore(Operation::clearContents);
    if (changeCount_ != count)
        return std::nullopt;
    return clearHeld();
}

std::int64_t SimPasteboard::clearHeld() {
    items_.clear();
    declaredTypes_.reset();
    // Saved before call, so the caller gets the count of its own clear. If a takeover follows, it
    // gets 6 while the pasteboard stands at 7, and can tell the two apart.
    const std::int64_t count = ++changeCount_;
    call(Operation::clearContents);
    return count;
}

std::int64_t SimPasteboard::declareTypes(const std::vector<std::string>& types) {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> declared;
    std::vector<pasteboard::PasteboardItem::Representation> representations;
    for (const std::string& type : types) {
        // Repeats are dropped and the first order is kept: a, b, a becomes a, b.
        if (std::find(declared.begin(), declared.end(), type) != declared.end())
            continue;
        declared.push_back(type);
        // No data yet; the type is listed from now on and setData supplies the bytes.
        representations.push_back({type, std::nullopt});
    }
    items_.assign(1, pasteboard::PasteboardItem(std::move(representations)));
    // An empty list is still a declaration: setData then refuses every type, whereas after a clear
    // it has no list to check against.
    declaredTypes_ = std::move(declared);
    const std::int64_t count = ++changeCount_;
    call(Operation::declareTypes);
    return count;
}

std::optional<std::vector<pasteboard::PasteboardItem>> SimPasteboard::items() const {
    const std::lock_guard lock(mutex_);
    // Runs even when the answer is faked below, so absent and empty answers count as reads too.
    call(Operation::items);
    switch (faults_.items) {
    case ListAnswer::asHeld:
        return items_;
    case ListAnswer::absent:
        return std::nullopt;
    case ListAnswer::empty:
        return std::vector<pasteboard::PasteboardItem>{};
    }
    return items_;
}

std::optional<std::vector<std::string>> SimPasteboard::types() const {
    const std::lock_guard lock(mutex_);
    switch (faults_.types) {
    case ListAnswer::asHeld:
        break;
    case ListAnswer::absent:
        return std::nullopt;
    case ListAnswer::empty:
        return std::vector<std::string>{};
    }
    // An empty pasteboard answers with an empty list; an absent one comes only from the faults.
    if (items_.empty())
        return std::vector<std::string>{};
    return items_.front().types();
}

std::optional<Bytes> SimPasteboard::data(std::string_view type) const {
    const std::lock_guard lock(mutex_);
    if (items_.empty())
        return std::nullopt;
    // Only the first item is asked, as in types(); the list faults do not affect this read.
    return items_.front().data(type);
}

bool SimPasteboard::setData(Bytes data, std::string_view type) {
    const std::lock_guard lock(mutex_);
    bool written = false;
    // A type must pass both checks: not refused by the faults and, if types were declared, among
    // them.
    if (faults_.refusedTypes.count(std::string(type)) == 0 &&
        (!declaredTypes_ ||
         std::find(declaredTypes_->begin(), declaredTypes_->end(), type) != declaredTypes_->end())) {
        if (items_.empty())
            items_.emplace_back();
        items_.front().setData(std::move(data), type);
        written = true;
    }
    // Refused writes count too. A takeover here replaces the data just written, yet the result
    // still says it was written.
    call(Operation::setData);
    return written;
}

bool SimPasteboard::writeItems(std::vector<pasteboard::PasteboardItem> items) {
    const std::lock_guard lock(mutex_);
    callBefore(Operation::writeItems);
    // Decided for the whole list before anything is stored, so one refused type in one item keeps
    // all of them out.
    const bool refused =
        std::any_of(items.begin(), items.end(), [this](const pasteboard::PasteboardItem& item) {
            const auto& representations = item.representations();
            return std::any_of(representations.begin(), representations.end(),
                               [this](const auto& r) { return faults_.refusedTypes.count(r.type) != 0; });
        });
    if (!refused) {
        // Added after the items already held; a caller that wants to replace them clears first.
        for (auto& item : items)
            items_.push_back(std::move(item));
    }
    call(Operation::writeItems);
    return !refused;
}

std::vector<pasteboard::Pasteboard::RefusedRepresentation>
SimPasteboard::writeAcceptedRepresentations(std::vector<pasteboard::PasteboardItem> items) {
    const std::lock_guard lock(mutex_);
    callBefore(Operation::writeItems);
    return writeAcceptedHeld(std::move(items));
}

std::optional<std::vector<pasteboard::Pasteboard::RefusedRepresentation>>
SimPasteboard::writeAcceptedRepresentationsIfChangeCount(std::vector<pasteboard::PasteboardItem> items,
                                                         std::int64_t count) {
    const std::lock_guard lock(mutex_);
    callBefore(Operation::writeItems);
    // Nothing is written on a mismatch. The empty optional tells this apart from an empty list,
    // which means that every representation was taken.
    if (changeCount_ != count)
        return std::nullopt;
    return writeAcceptedHeld(std::move(items));
}

bool SimPasteboard::refusesType(std::string_view type) const {
    const std::lock_guard lock(mutex_);
    return faults_.refusedTypes.count(std::string(type)) != 0;
}

std::vector<pasteboard::Pasteboard::RefusedRepresentation>
SimPasteboard::writeAcceptedHeld(std::vector<pasteboard::PasteboardItem> items) {
    std::vector<RefusedRepresentation> refused;
    for (std::size_t index = 0; index < items.size(); ++index) {
        std::vector<pasteboard::PasteboardItem::Representation> taken;
        for (auto& representation : items[index].representations()) {
            // The index is the item's place in the caller's list. With type a refused, items {a}
            // and {a, b} report a at 0 and at 1, and one item holding b is stored.
            if (faults_.refusedTypes.count(representation.type) != 0)
                refused.push_back({static_cast<std::int64_t>(index), representation.type});
            else
                taken.push_back(representation);
        }
        // An item left with no representation is not stored, so places on the pasteboard can
        // differ from the reported indexes.
        if (!taken.empty())
            items_.emplace_back(std::move(taken));
    }
    call(Operation::writeItems);
    return refused;
}

} // namespace platform::sim
