/*
 * Turns metadata reads of running processes into application records or omission warnings, and
 * assembles both into the listing answer. A read first reduces the provider's result or exception
 * to an `Outcome`. From that outcome and the candidate, `applicationInfo` makes a full record, a
 * degraded one or none, and for none `applicationOmissionWarning` words the reason by testing the
 * same conditions. `listingOutput` then sorts, counts and summarises what it is given. The
 * functions keep no state between calls.
 */
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationInventory.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationMetadataAdmissionError.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation::ApplicationInventory {

namespace {

std::string pid(const Candidate& candidate) {
    return std::to_string(candidate.processIdentifier);
}

// Gives the sort the same ordering that the duplicate check in `listingOutput` uses.
bool textLess(const std::string& a, const std::string& b) {
    return platform::text::canonicalCompare(a, b) < 0;
}

// Rethrows the stored exception so that the handlers can sort it by type. Errors that match no
// specific case end as unavailable.
Outcome outcomeOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::CancellationError&) {
        // A throw inside a handler is not caught by the handlers beside it, so cancellation leaves
        // this function and does not reach the catch-all.
        throw;
    } catch (const ApplicationMetadataAdmissionError&) {
        return Outcome::overloaded();
    } catch (const CaptureError& capture) {
        // Other capture errors fall out of the handler to the final return, as do `TovikError`
        // values other than a stale snapshot.
        if (const auto* timedOut = capture.as<CaptureError::DetectionTimedOut>())
            return Outcome::timedOut(timedOut->seconds);
    } catch (const TovikError& tovik) {
        if (tovik.is<TovikError::SnapshotStale>())
            return Outcome::processChanged();
    } catch (...) {
    }
    return Outcome::unavailable();
}

} // namespace

Read readApplicationMetadata(const Candidate& candidate, const MetadataProvider& provider, double timeout) {
    try {
        auto metadata = provider(candidate.processIdentifier, candidate.processStartIdentity, timeout);
        // Being inside the try, a cancellation raised here goes through `outcomeOf`, which throws
        // it on, and the metadata just read is discarded.
        platform::checkCancellation();
        return Read{candidate, Outcome::metadata(std::move(metadata))};
    } catch (...) {
        return Read{candidate, outcomeOf(std::current_exception())};
    }
}

std::string capacityExhausted(std::int32_t processIdentifier) {
    return "Application metadata capacity was exhausted for PID " + std::to_string(processIdentifier);
}

std::string budgetExhausted(double seconds) {
    // Two decimals are always shown, so 1.5 reads as "1.50s".
    return fmt::format("Application inventory did not complete within its {:.2f}s observation budget; native "
                       "inventory work may still be in progress",
                       seconds);
}

std::optional<ServiceApplicationInfo> applicationInfo(const Read& read) {
    const Candidate& candidate = read.candidate;
    std::vector<std::string> warnings;
    std::optional<std::vector<std::int64_t>> windowIDs;
    // An empty list means the catalog was read and gave no windows; an absent list means there was
    // no catalog.
    if (candidate.windowCatalogAvailable)
        windowIDs.emplace(candidate.windowIDs.begin(), candidate.windowIDs.end());
    else
        warnings.push_back("Window inventory was unavailable for PID " + pid(candidate));
    if (!candidate.processStartIdentity)
        warnings.push_back("Process-generation identity was unavailable for PID " + pid(candidate));

    ServiceApplicationInfo record;
    record.processIdentifier = candidate.processIdentifier;
    record.processStartIdentity = candidate.processStartIdentity;
    record.isActive = candidate.isActive;
    // The count is 0 both for no windows and for no catalog, so a reader has to look at
    // `windowIDs` or the warning to tell them apart.
    record.windowCount = static_cast<std::int64_t>(candidate.windowIDs.size());
    record.windowIDs = std::move(windowIDs);

    if (const auto* metadata = read.outcome.as<Outcome::Metadata>()) {
        const DetachedApplicationMetadata& m = metadata->value;
        // A successful read without a name gives no record, even if the candidate has a fallback
        // name; the fallback serves failed reads only.
        if (!m.name || m.name->empty())
            return std::nullopt;
        record.bundleIdentifier = m.bundleIdentifier;
        record.name = *m.name;
        record.bundlePath = m.bundlePath;
        record.isHidden = m.isHidden;
        record.isHiddenKnown = true;
        record.activationPolicy = m.activationPolicy;
        record.isFinishedLaunching = m.isFinishedLaunching;
        // The field stays absent when there is nothing to warn about. A missing start identity
        // only adds a warning on this path, because the metadata itself was read.
        if (!warnings.empty())
            record.metadataWarnings = std::move(warnings);
        return record;
    }
    // From here on the record rests on the candidate alone, so it is refused if the process
    // generation changed or was never known.
    if (read.outcome.is<Outcome::ProcessChanged>() || !candidate.processStartIdentity)
        return std::nullopt;
    const std::string unknown = "; hidden state and activation policy are unknown";
    // A 2 second timeout for pid 812 gives "Application metadata timed out after 2.00s for PID
    // 812", followed by the text on unknown state.
    if (const auto* timedOut = read.outcome.as<Outcome::TimedOut>())
        warnings.push_back(fmt::format("Application metadata timed out after {:.2f}s for PID {}",
                                       timedOut->seconds, candidate.processIdentifier) +
                           unknown);
    else if (read.outcome.is<Outcome::Overloaded>())
        warnings.push_back(capacityExhausted(candidate.processIdentifier) + unknown);
    else
        warnings.push_back("Application metadata was unavailable for PID " + pid(candidate) + unknown);
    // With no application name in the window catalog, pid 812 is listed as "PID 812".
    record.name = candidate.fallbackName.value_or("PID " + pid(candidate));
    // This false is only a filler; `isHiddenKnown` tells readers not to rely on it.
    record.isHidden = false;
    record.isHiddenKnown = false;
    record.metadataWarnings = std::move(warnings);
    return record;
}

// Meant for reads that gave no record. The missing identity is tested first, so a read lacking
// both identity and name is reported for its identity. A read that does give a record, such as a
// timeout with a known identity, would get the last, general sentence.
std::string applicationOmissionWarning(const Read& read) {
    std::string warning = "Application PID " + pid(read.candidate);
    if (!read.candidate.processStartIdentity)
        return warning + " lacked process-generation identity and was omitted.";
    if (const auto* metadata = read.outcome.as<Outcome::Metadata>();
        metadata && (!metadata->value.name || metadata->value.name->empty()))
        return warning + " metadata lacked a usable name and was omitted.";
    if (read.outcome.is<Outcome::ProcessChanged>())
        return warning + " changed process generation during metadata discovery and was omitted.";
    return warning + " could not be represented in the inventory and was omitted.";
}

std::vector<std::string> uniqueWarnings(const std::vector<ServiceApplicationInfo>& records) {
    std::vector<std::string> warnings;
    // The set decides what is new by exact text, while the vector keeps the order of first
    // appearance.
    std::set<std::string> seen;
    for (const auto& record : records)
        for (const auto& warning : record.metadataWarnings.value_or(std::vector<std::string>{}))
            if (seen.insert(warning).second)
                warnings.push_back(warning);
    return warnings;
}

UnifiedToolOutput<ServiceApplicationListData> listingOutput(std::vector<ServiceApplicationInfo> records,
                                                            const std::vector<std::string>& omissionWarnings,
                                                            double duration) {
    using Output = UnifiedToolOutput<ServiceApplicationListData>;
    // Equal names fall back to the pid: two entries called "Terminal" with pids 900 and 812 come
    // out as 812, then 900.
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        const auto order = platform::text::canonicalCompare(a.name, b.name);
        return order < 0 || (order == 0 && a.processIdentifier < b.processIdentifier);
    });

    std::vector<std::string> warnings = uniqueWarnings(records);
    warnings.insert(warnings.end(), omissionWarnings.begin(), omissionWarnings.end());
    // `std::unique` drops only neighbours, so equal texts have to be brought together first, under
    // the same comparison.
    std::stable_sort(warnings.begin(), warnings.end(), textLess);
    warnings.erase(
        std::unique(warnings.begin(), warnings.end(),
                    [](const auto& a, const auto& b) { return platform::text::canonicalCompare(a, b) == 0; }),
        warnings.end());

    // The count and the totals below must be taken before the records are moved into the result.
    const auto n = static_cast<std::int64_t>(records.size());
    std::int64_t withWindows = 0;
    std::int64_t totalWindows = 0;
    std::int64_t incomplete = 0;
    for (const auto& record : records) {
        withWindows += record.windowCount > 0 ? 1 : 0;
        totalWindows += record.windowCount;
        // Counts records with at least one warning, however many each has.
        incomplete += record.metadataWarnings && !record.metadataWarnings->empty() ? 1 : 0;
    }
    std::vector<Output::Highlight> highlights;
    // The search runs after the sort, so if several records are active the first by name is
    // highlighted.
    const auto active =
        std::find_if(records.begin(), records.end(), [](const auto& r) { return r.isActive; });
    if (active != records.end())
        highlights.push_back(Output::Highlight{active->name,
                                               std::to_string(active->windowCount) + " window" +
                                                   (active->windowCount == 1 ? "" : "s"),
                                               Output::HighlightKind::primary});

    // A single warning, from a degraded record or an omission, makes the status partial.
    // `omittedApplications` counts the omission warnings as passed in, before duplicates are
    // removed, so it can exceed the number of such texts shown.
    Output::Summary summary{"Found " + std::to_string(n) + " running application" + (n == 1 ? "" : "s"),
                            std::nullopt,
                            warnings.empty() ? Output::Status::success : Output::Status::partial,
                            {{"applications", n},
                             {"appsWithWindows", withWindows},
                             {"totalWindows", totalWindows},
                             {"incompleteApplications", incomplete},
                             {"omittedApplications", static_cast<std::int64_t>(omissionWarnings.size())}},
                            std::move(highlights)};
    // Records and warnings are given away here, after the summary has read what it needs from
    // them.
    return Output(ServiceApplicationListData{std::move(records)}, std::move(summary),
                  Output::Metadata{
                      duration, std::move(warnings), {"Use app name or PID to target specific application"}});
}

} // namespace tovik::automation::ApplicationInventory
