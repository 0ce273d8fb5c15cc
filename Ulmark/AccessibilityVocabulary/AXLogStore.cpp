/*
 * Implements the store as a queue of pending requests and a list of finished records, with one
 * mutex guarding both and the flag that says whether a drain is arranged.
 */
#include "Ulmark/AccessibilityVocabulary/AXLogStore.hpp"

namespace ulmark {

bool AXLogStore::enqueue(Request request) {
    std::lock_guard guard(lock_);
    pending_.push_back(std::move(request));
    // Read and set under the same lock as the push, so of several competing threads exactly one
    // sees false.
    const bool wasScheduled = drainScheduled_;
    drainScheduled_ = true;
    return !wasScheduled;
}

std::vector<AXLogStore::Request> AXLogStore::takePending() {
    std::vector<Request> taken;
    std::lock_guard guard(lock_);
    taken.swap(pending_);
    // Cleared under the same lock as the swap: a request is either in `taken` or finds the flag
    // false and arranges a new drain.
    drainScheduled_ = false;
    return taken;
}

void AXLogStore::append(Record record) {
    std::lock_guard guard(lock_);
    records_.push_back(std::move(record));
}

void AXLogStore::clearRecords() {
    std::lock_guard guard(lock_);
    records_.clear();
}

std::vector<AXLogEntry> AXLogStore::getEntries() const {
    std::lock_guard guard(lock_);
    std::vector<AXLogEntry> entries;
    entries.reserve(records_.size());
    for (const Record& record : records_) entries.push_back(record.entry);
    return entries;
}

std::vector<std::string> AXLogStore::getLogsAsStrings(AXLogOutputFormat format) const {
    std::lock_guard guard(lock_);
    std::vector<std::string> lines;
    lines.reserve(records_.size());
    for (const Record& record : records_) {
        switch (format) {
        case AXLogOutputFormat::text: lines.push_back(record.text); break;
        case AXLogOutputFormat::json: lines.push_back(record.json); break;
        }
    }
    return lines;
}

} // namespace ulmark
