#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/PayloadEnum.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogEntry.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogOutputFormat.hpp"

namespace ulmark {

// The locked store every accessibility log request passes through. Any thread queues requests;
// one drain in the main domain takes them, turns them into records and puts the records back
// here, where readers on any thread find them. The store tells the queueing caller when a drain
// has to be arranged, so that at most one is outstanding.
class AXLogStore {
public:
    // A message queued off the main domain: it carries its source location but gets its
    // identifier and time only when a drain turns it into an entry.
    struct Message {
        AXLogLevel level;
        std::string message;
        std::optional<AXLogEntry::Details> details;
        std::string file;
        std::string function;
        std::int64_t line;
        bool operator==(const Message&) const = default;
    };

    class Request {
    public:
        struct Message {
            AXLogStore::Message message;
            bool operator==(const Message&) const = default;
        };
        struct Entry {
            AXLogEntry entry;
            bool operator==(const Entry&) const = default;
        };
        struct Clear {
            bool operator==(const Clear&) const = default;
        };

        static Request message(AXLogStore::Message value) { return Request(Message{std::move(value)}); }
        static Request entry(AXLogEntry value) { return Request(Entry{std::move(value)}); }
        static Request clear() { return Request(Clear{}); }

        PLATFORM_PAYLOAD_ACCESSORS(Request, Message, Entry, Clear)
    };

    // A kept entry with its text line and its JSON line.
    struct Record {
        AXLogEntry entry;
        std::string text;
        std::string json;
    };

    AXLogStore() = default;
    AXLogStore(const AXLogStore&) = delete;
    AXLogStore& operator=(const AXLogStore&) = delete;

    // Any thread. Queues the request; true when no drain was arranged yet, so the caller must
    // arrange one. Every later caller gets false until a drain takes the queue.
    bool enqueue(Request request);

    // Main domain (the drain). Takes every queued request, oldest first, and lets the next
    // enqueue arrange a new drain.
    std::vector<Request> takePending();
    // Main domain (the drain).
    void append(Record record);
    void clearRecords();

    // Any thread. The kept entries, oldest first.
    std::vector<AXLogEntry> getEntries() const;
    // Any thread. The text or JSON line of every kept entry, oldest first.
    std::vector<std::string> getLogsAsStrings(AXLogOutputFormat format) const;

private:
    mutable std::mutex lock_;
    std::vector<Request> pending_;
    bool drainScheduled_ = false;
    std::vector<Record> records_;
};

} // namespace ulmark
