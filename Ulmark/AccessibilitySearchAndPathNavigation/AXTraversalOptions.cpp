/*
 * Keeps one process-wide set of search defaults behind a mutex. Readers get a copy of the whole
 * set and setters change one field in place, both through the same store created on first use, so
 * the lock is not held while a search runs.
 */
#include "Ulmark/AccessibilitySearchAndPathNavigation/AXTraversalOptions.hpp"

#include <mutex>

namespace ulmark {

namespace {

struct TraversalDefaultsStore {
    std::mutex mutex;
    AXTraversalOptions options = AXTraversalOptions::standard();
};

// Never destroyed: any thread may still read the defaults while the process exits.
TraversalDefaultsStore& traversalDefaultsStore() {
    static auto* store = new TraversalDefaultsStore();
    return *store;
}

// `change` runs with the lock held, and std::mutex is not recursive, so it must not call the
// readers or setters below.
template <typename Change> void changeTraversalDefaults(Change change) {
    auto& store = traversalDefaultsStore();
    std::lock_guard lock(store.mutex);
    change(store.options);
}

} // namespace

AXTraversalOptions ulmkTraversalDefaults() {
    auto& store = traversalDefaultsStore();
    std::lock_guard lock(store.mutex);
    return store.options;
}

// Each of these takes the lock on its own, so a change can fall between two calls; use
// `ulmkTraversalDefaults` when the fields must belong together.
double ulmkTraversalTimeout() { return ulmkTraversalDefaults().timeout; }
bool ulmkScanAll() { return ulmkTraversalDefaults().scanAll; }
bool ulmkStopAtFirstMatch() { return ulmkTraversalDefaults().stopAtFirstMatch; }

void setUlmkTraversalTimeout(double timeout) {
    changeTraversalDefaults([&](AXTraversalOptions& options) { options.timeout = timeout; });
}

void setUlmkScanAll(bool scanAll) {
    changeTraversalDefaults([&](AXTraversalOptions& options) { options.scanAll = scanAll; });
}

void setUlmkStopAtFirstMatch(bool stopAtFirstMatch) {
    changeTraversalDefaults([&](AXTraversalOptions& options) { options.stopAtFirstMatch = stopAtFirstMatch; });
}

} // namespace ulmark
