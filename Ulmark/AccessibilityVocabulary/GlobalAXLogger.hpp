#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Time.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogDetailLevel.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogEntry.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogOutputFormat.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogStore.hpp"

namespace ulmark {

// The accessibility layer's process-wide log. Requests from any thread wait in the store until
// a drain in the main domain turns them into entries; the logger keeps the entries its detail
// level admits, cuts long messages, folds runs of one message into summaries and, when JSON
// output is on, writes each kept entry's JSON line to standard error. Nothing is kept while
// logging is off, which is how it starts.
//
// Its state belongs to the main domain: every operation runs inside it (entering it when
// called from outside), except the reads of whether logging is on and of its detail level, which
// any thread makes without waiting for the main domain (code reading an application on a lane
// asks them before it describes an element for a message).
class GlobalAXLogger {
public:
    // Receives each line written to standard error (the banner and the JSON lines).
    using StandardErrorWriter = std::function<void(std::string_view)>;

    // The process's logger over the shared store; made on first use and never destroyed.
    static GlobalAXLogger& shared();
    // The process's one store, filled by the global log functions; never destroyed.
    static AXLogStore& sharedStore();

    // A logger over `store`, which must outlive it, stamping drained messages and summaries
    // with `clock`. Reads `ULMK_JSON_LOG_ENABLED` once: the word "true" in any letter case
    // switches JSON output on and writes the banner line.
    explicit GlobalAXLogger(AXLogStore& store, StandardErrorWriter standardError = writeToStandardError,
                            std::shared_ptr<const platform::WallClock> clock = platform::WallClock::system());
    GlobalAXLogger(const GlobalAXLogger&) = delete;
    GlobalAXLogger& operator=(const GlobalAXLogger&) = delete;

    bool isJSONLoggingEnabled() const;
    void setJSONLoggingEnabled(bool enabled);
    bool isLoggingEnabled() const;
    void setLoggingEnabled(bool enabled);
    AXLogDetailLevel detailLevel() const;
    void setDetailLevel(AXLogDetailLevel level);

    // Queues `entry` behind whatever waits in the store and drains; unless a drain is already
    // running on this thread, the entry is processed before this returns.
    void log(const AXLogEntry& entry);
    // Drains, then answers every kept entry, oldest first.
    std::vector<AXLogEntry> getEntries();
    // Queues a clear and drains.
    void clearEntries();
    // Drains, then answers the text or JSON line of every kept entry.
    std::vector<std::string> getLogsAsStrings(AXLogOutputFormat format);

    // Processes every queued request in order, until the queue stays empty. A call made while
    // a drain is running returns at once; the running drain picks up what was queued.
    void drainPending();

    static void writeToStandardError(std::string_view text);

private:
    struct Key {
        std::string message;
        AXLogLevel level;
        bool operator==(const Key&) const = default;
    };

    bool shouldLog(AXLogLevel level) const;
    void process(const AXLogEntry& entry);
    void keep(const AXLogEntry& entry);
    void append(const AXLogEntry& entry);
    AXLogEntry summary(std::string message, const AXLogEntry& source) const;
    void handle(const AXLogStore::Request& request);

    StandardErrorWriter standardError_;
    std::shared_ptr<const platform::WallClock> clock_;
    bool isJSONLoggingEnabled_ = false;
    // Written in the main domain only.
    std::atomic<bool> isLoggingEnabled_ = false;
    // Set by the first call that turns logging on, before any entry can be kept: a program that
    // never turns it on carries none of the keeping.
    void (GlobalAXLogger::*keep_)(const AXLogEntry&) = nullptr;
    // Written in the main domain only.
    std::atomic<AXLogDetailLevel> detailLevel_ = AXLogDetailLevel::normal;
    std::vector<AXLogEntry> rawEntries_;
    AXLogStore& store_;
    std::optional<Key> lastKey_;
    std::optional<AXLogEntry> lastEntry_;
    bool isDraining_ = false;
    std::int64_t duplicateCount_ = 0;
};

// The JSON line of an entry; a fixed error object when the entry cannot be written.
std::string jsonString(const AXLogEntry& entry);

} // namespace ulmark
