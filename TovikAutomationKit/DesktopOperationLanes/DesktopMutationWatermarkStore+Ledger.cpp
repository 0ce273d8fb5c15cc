/*
 * Keeps a ledger of marks, each a cutoff and a generation, per scope, and holds it in step with a
 * legacy file that knows a single mark. A completion enters through apply, readers ask
 * relevantMark for what concerns them, and the ledger is pruned whenever it is written. The shadow
 * in the ledger remembers the legacy file's last known values, so a difference reveals a writer
 * that bypassed the ledger. No lock is taken here although several methods read and then write, so
 * callers must keep others out for the whole sequence.
 */
#include <algorithm>
#include <limits>
#include <map>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"

namespace tovik::automation {

using Store = DesktopMutationWatermarkStore;
using Files = DesktopMutationWatermarkFiles;
using ScopedMark = Files::ScopedMark;

namespace {

constexpr std::uint64_t kLargestGeneration = std::numeric_limits<std::uint64_t>::max();
constexpr double kPruneAgeSeconds = 3600;

// Stays at the maximum instead of wrapping to 0, which would read as "nothing completed yet".
std::uint64_t saturatingIncrement(std::uint64_t value) { return value == kLargestGeneration ? value : value + 1; }

// The later cutoff and the larger generation, each taken on its own.
void merge(std::optional<ScopedMark>& into, const ScopedMark& mark) {
    if (!into) {
        into = mark;
        return;
    }
    // {100, 5} merged with {90, 6} gives {100, 6}. Since only maxima are taken, the order of
    // merges doesn't matter and repeating one changes nothing.
    into->cutoffReferenceDateSeconds = std::max(into->cutoffReferenceDateSeconds, mark.cutoffReferenceDateSeconds);
    into->generation = std::max(into->generation, mark.generation);
}

void merge(std::optional<ScopedMark>& into, const std::optional<ScopedMark>& mark) {
    if (mark) merge(into, *mark);
}

std::string processKeyOf(const ApplicationProcessIdentity& identity) {
    return Files::processKey(identity.processIdentifier, identity.processStartIdentity);
}

template <typename Map>
const typename Map::mapped_type* find(const Map& map, const std::string& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

} // namespace

// Each completion raises the ledger's aggregate; where else it lands decides who sees it. In a
// process entry, direct holds what concerns all its windows, while aggregate also includes
// completions of single windows.
void Store::apply(const DesktopOperationScope& target, double cutoff, std::uint64_t generation,
                  Files::ScopedLedger& ledger) {
    const ScopedMark mark{cutoff, generation};
    merge(ledger.aggregate, mark);
    target.visit(platform::Overloaded{
        [&](const DesktopOperationScope::Global&) { merge(ledger.globalExclusive, mark); },
        [&](const DesktopOperationScope::Process& process) {
            Files::ScopedProcessMarks& marks = ledger.processes[processKeyOf(process.identity)];
            merge(marks.direct, mark);
            merge(marks.aggregate, mark);
        },
        [&](const DesktopOperationScope::Window& window) {
            // Only the process aggregate rises: sibling windows read direct, and this completion
            // does not concern them.
            merge(ledger.processes[processKeyOf(window.identity.processIdentity())].aggregate, mark);
            const auto [entry, inserted] = ledger.windows.try_emplace(Files::windowKey(window.identity), mark);
            if (!inserted) {
                std::optional<ScopedMark> merged = entry->second;
                merge(merged, mark);
                entry->second = *merged;
            }
        },
    });
}

std::optional<ScopedMark> Store::relevantMark(const Files::ScopedLedger& ledger, const DesktopOperationScope& scope) {
    return scope.visit(platform::Overloaded{
        [&](const DesktopOperationScope::Global&) { return ledger.aggregate; },
        [&](const DesktopOperationScope::Process& process) {
            // Starts from globalExclusive because ledger.aggregate also holds completions of
            // unrelated processes.
            std::optional<ScopedMark> mark = ledger.globalExclusive;
            if (const auto* marks = find(ledger.processes, processKeyOf(process.identity))) merge(mark, marks->aggregate);
            return mark;
        },
        [&](const DesktopOperationScope::Window& window) {
            std::optional<ScopedMark> mark = ledger.globalExclusive;
            if (const auto* marks = find(ledger.processes, processKeyOf(window.identity.processIdentity()))) {
                merge(mark, marks->direct);
            }
            if (const auto* own = find(ledger.windows, Files::windowKey(window.identity))) merge(mark, *own);
            return mark;
        },
    });
}

std::uint64_t Store::relevantGeneration(const Files::ScopedLedger& ledger, const DesktopOperationScope& scope) {
    const std::optional<ScopedMark> mark = relevantMark(ledger, scope);
    // 0 stands for no completion; nextCompletionGeneration hands out 1 at the least.
    return mark ? mark->generation : 0;
}

// Answers for two scopes what relevantMark answers from a ledger, so a change to the rules of one
// needs the same change in the other.
bool Store::isRelevant(const DesktopOperationScope& target, const DesktopOperationScope& reader) {
    if (reader.is<DesktopOperationScope::Global>() || target.is<DesktopOperationScope::Global>()) return true;
    if (const auto* process = reader.as<DesktopOperationScope::Process>()) {
        return target.processIdentity() == process->identity;
    }
    // Global and process readers have returned by now, so the reader is a window and the pointer
    // is not null.
    const WindowMutationIdentity& window = reader.as<DesktopOperationScope::Window>()->identity;
    if (const auto* owner = target.as<DesktopOperationScope::Process>()) {
        return owner->identity == window.processIdentity();
    }
    const WindowMutationIdentity& other = target.as<DesktopOperationScope::Window>()->identity;
    return other.windowID == window.windowID && other.processIdentity() == window.processIdentity();
}

// An old mark moves to a wider scope instead of vanishing. Readers may then see a completion that
// did not concern them, but they don't miss one that did.
void Store::pruneScopedEntries(Files::ScopedLedger& ledger, platform::Date now) {
    const double threshold = now.timeIntervalSinceReferenceDate() - kPruneAgeSeconds;
    const auto isOld = [&](const ScopedMark& mark) { return mark.cutoffReferenceDateSeconds < threshold; };

    std::map<std::string, std::optional<ScopedMark>> folds;
    for (auto it = ledger.windows.begin(); it != ledger.windows.end();) {
        if (!isOld(it->second)) {
            ++it;
            continue;
        }
        // Cutting 812:77:1 at the last colon gives the process key 812:77. A key without a process
        // part has no narrower place to go than the global mark.
        const std::size_t colon = it->first.rfind(':');
        if (colon == std::string::npos || colon == 0) {
            merge(ledger.globalExclusive, it->second);
        } else {
            merge(folds[it->first.substr(0, colon)], it->second);
        }
        it = ledger.windows.erase(it);
    }
    // Has to run before the processes are checked, so that a folded mark that is still old moves
    // on to global in the same pass. Both marks take it because window readers use direct and
    // process readers use aggregate.
    for (const auto& [processKey, mark] : folds) {
        Files::ScopedProcessMarks& marks = ledger.processes[processKey];
        merge(marks.direct, mark);
        merge(marks.aggregate, mark);
    }
    for (auto it = ledger.processes.begin(); it != ledger.processes.end();) {
        Files::ScopedProcessMarks& marks = it->second;
        // The two marks age separately, so a process can lose an old direct mark and keep a fresh
        // aggregate; its entry goes once neither is left.
        for (std::optional<ScopedMark>* mark : {&marks.direct, &marks.aggregate}) {
            if (*mark && isOld(**mark)) {
                merge(ledger.globalExclusive, **mark);
                mark->reset();
            }
        }
        it = marks.direct || marks.aggregate ? std::next(it) : ledger.processes.erase(it);
    }
}

// The legacy file and its reconciliation with the ledger.

struct Store::LegacyValue {
    double cutoff = 0;
    std::uint64_t generation = 0;
};

// An absent file gives nullopt, a readable record its cutoff, and an unreadable one the file's
// modification date. If the status can't be had either, the result is the same as for an absent
// file.
std::optional<platform::Date> Store::readUnlocked(std::int32_t directory) const {
    const Files::Read<Files::Record> read = Files::read<Files::Record>(directory, Files::watermarkFileName);
    if (!read.exists) return std::nullopt;
    if (read.value) return platform::Date::fromReferenceDateSeconds(read.value->cutoffReferenceDateSeconds);
    logger_.error("Desktop mutation watermark is unreadable; using its file timestamp instead");
    try {
        return platform::fs::statusAt(directory, std::string(Files::watermarkFileName)).modificationDate;
    } catch (const platform::Error&) {
        return std::nullopt;
    }
}

std::optional<Store::LegacyValue> Store::legacyValue(std::int32_t directory) const {
    const Files::Read<Files::Record> read = Files::read<Files::Record>(directory, Files::watermarkFileName);
    if (read.value) {
        return LegacyValue{read.value->cutoffReferenceDateSeconds, read.value->completionGeneration.value_or(0)};
    }
    if (const std::optional<platform::Date> fallback = readUnlocked(directory)) {
        // A timestamp can supply a cutoff but no generation, hence the 0.
        return LegacyValue{fallback->timeIntervalSinceReferenceDate(), 0};
    }
    return std::nullopt;
}

std::uint64_t Store::legacyGeneration(std::int32_t directory) const {
    const Files::Read<Files::Record> read = Files::read<Files::Record>(directory, Files::watermarkFileName);
    return read.value ? read.value->completionGeneration.value_or(0) : 0;
}

// Either source may be ahead, so the larger one counts: 9 in the legacy file and 7 in the ledger
// give 10.
std::uint64_t Store::nextCompletionGeneration(std::int32_t directory, const Files::ScopedLedger& ledger) const {
    const std::uint64_t ledgerGeneration = ledger.aggregate ? ledger.aggregate->generation : 0;
    return saturatingIncrement(std::max(legacyGeneration(directory), ledgerGeneration));
}

Files::ScopedLedger Store::readScopedLedger(std::int32_t directory) const {
    Files::Read<Files::ScopedLedger> read = Files::read<Files::ScopedLedger>(directory, Files::scopedLedgerFileName);
    // An unreadable ledger is treated like an absent one. Its shadow is then empty, so the next
    // reconciliation takes an existing legacy file as moved and counts it as a global mutation.
    return read.value ? std::move(*read.value) : Files::ScopedLedger::empty();
}

// Neither value can go down: with {200, 9} in the file, a date of 150 and a minimum of 4 leave
// {200, 9}.
platform::Date Store::writeUnlocked(std::int32_t directory, platform::Date through,
                                    std::optional<std::uint64_t> minimumCompletionGeneration) {
    const std::optional<platform::Date> current = readUnlocked(directory);
    const platform::Date cutoff = current ? std::max(*current, through) : through;
    const std::uint64_t generation = std::max(legacyGeneration(directory), minimumCompletionGeneration.value_or(0));
    Files::write(directory, Files::watermarkFileName,
                 Files::Record{Files::currentVersion, cutoff.timeIntervalSinceReferenceDate(), generation});
    return cutoff;
}

void Store::writeScopedLedgerUnlocked(std::int32_t directory, const Files::ScopedLedger& ledger) {
    // Only the written copy is pruned; the caller's ledger keeps its old entries.
    Files::ScopedLedger pruned = ledger;
    pruneScopedEntries(pruned, now());
    Files::write(directory, Files::scopedLedgerFileName, pruned);
}

// Belongs after the last write to the legacy file and before the ledger is written; otherwise the
// store's own write would later look like a foreign one.
void Store::refreshLegacyShadow(std::int32_t directory, Files::ScopedLedger& ledger) const {
    const std::optional<LegacyValue> value = legacyValue(directory);
    ledger.legacyShadow = value ? Files::LegacyShadow{value->cutoff, value->generation} : Files::LegacyShadow{};
}

void Store::reconcileForeignLegacyWriterUnlocked(std::int32_t directory, Files::ScopedLedger& ledger) {
    const std::optional<LegacyValue> value = legacyValue(directory);
    Files::LegacyShadow& shadow = ledger.legacyShadow;
    if (!value) {
        // With the legacy file gone, only the shadow is cleared and the marks stay. The ledger is
        // written just when the shadow held something.
        if (shadow.cutoffReferenceDateSeconds || shadow.completionGeneration != 0) {
            shadow = Files::LegacyShadow{};
            writeScopedLedgerUnlocked(directory, ledger);
        }
        return;
    }
    if (shadow.cutoffReferenceDateSeconds && *shadow.cutoffReferenceDateSeconds == value->cutoff &&
        shadow.completionGeneration == value->generation) {
        return;
    }
    // Somebody who knows only the legacy file moved it: count that as a global mutation.
    const std::uint64_t afterAggregate = ledger.aggregate ? saturatingIncrement(ledger.aggregate->generation) : 1;
    // The generation must exceed what readers may already have seen: a file with {200, 3} and an
    // aggregate at generation 7 give {200, 8}.
    const ScopedMark mark{value->cutoff, std::max(value->generation, afterAggregate)};
    merge(ledger.aggregate, mark);
    merge(ledger.globalExclusive, mark);
    // The shadow keeps the file's own generation, 3 in that example. With 8 the comparison above
    // would fail again, and each call would count another global mutation.
    shadow = Files::LegacyShadow{value->cutoff, value->generation};
    writeScopedLedgerUnlocked(directory, ledger);
}

// Returns false while the record has no resolution. A canceled one returns true with nothing
// changed, a completed one after its marks are stored; repeating it yields the same marks, as
// merging takes maxima.
bool Store::reconcileResolvedPendingRecordUnlocked(std::int32_t directory,
                                                   const Files::PendingMutationRecord& record) {
    if (!record.resolution) return false;
    const auto* completed = record.resolution->as<Files::PendingMutationResolution::Completed>();
    if (completed == nullptr) return true;
    const double cutoff = completed->cutoffReferenceDateSeconds;
    const std::uint64_t generation = completed->completionGeneration;

    Files::ScopedLedger ledger = readScopedLedger(directory);
    const std::optional<LegacyValue> value = legacyValue(directory);
    const Files::LegacyShadow& shadow = ledger.legacyShadow;
    // The legacy file may already hold exactly this completion while the shadow lags behind.
    // Treating that as foreign would spread a mutation of one window or process to everyone.
    const bool isOwnCompletion = value && value->cutoff == cutoff && value->generation == generation;
    const bool matchesShadow = value && shadow.cutoffReferenceDateSeconds &&
                               *shadow.cutoffReferenceDateSeconds == value->cutoff &&
                               shadow.completionGeneration == value->generation;
    const bool bothEmpty = !value && !shadow.cutoffReferenceDateSeconds && shadow.completionGeneration == 0;
    if (!isOwnCompletion && !matchesShadow && !bothEmpty) reconcileForeignLegacyWriterUnlocked(directory, ledger);

    const std::optional<platform::Date> legacy = readUnlocked(directory);
    // Either part lagging is enough to write, and the write keeps the larger of each: {300, 4} in
    // the file and a completion {200, 6} give {300, 6}.
    if (!legacy || legacy->timeIntervalSinceReferenceDate() < cutoff || legacyGeneration(directory) < generation) {
        writeUnlocked(directory, platform::Date::fromReferenceDateSeconds(cutoff), generation);
    }
    // A record without a target counts as global, the widest reading, so that no reader misses it.
    apply(record.target.value_or(DesktopOperationScope::global()), cutoff, generation, ledger);
    refreshLegacyShadow(directory, ledger);
    writeScopedLedgerUnlocked(directory, ledger);
    return true;
}

} // namespace tovik::automation
