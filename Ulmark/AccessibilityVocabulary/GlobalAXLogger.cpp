/*
 * Takes requests from the store in drainPending, sorts them by kind in handle and sends each entry
 * through process, keep and append. The filter in process uses the settings at the time of the
 * drain, keep compares the entry with the last kept key, and append records it and may write it
 * out. The key, the last entry and the repeat count survive from one drain to the next, so a run
 * of repeats can span many calls; a clear resets them.
 */
#include "Ulmark/AccessibilityVocabulary/GlobalAXLogger.hpp"

#include <cerrno>
#include <unistd.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/Text/Text.hpp"

namespace ulmark {

namespace {

// Counted in user-perceived characters, so a cut never splits a letter from its accent. The marker
// comes on top, so a shortened text is longer than this.
constexpr std::int64_t kMaximumKeyCharacters = 300;

constexpr std::string_view kBanner =
    R"({"ulmk_log_stream_type":"json_objects","status":"AXGlobalLogger initialized with JSON output to stderr."})"
    "\n";

// The message as kept: long messages are cut to their first 300 user-perceived characters and
// marked with their full length.
std::string keyText(const std::string& message) {
    const std::int64_t characters = platform::text::graphemeCount(message);
    if (characters <= kMaximumKeyCharacters) return message;
    return platform::text::graphemePrefix(message, kMaximumKeyCharacters) + "\u2026 (" + std::to_string(characters) +
           " chars)";
}

std::optional<std::string> validText(std::string text) {
    if (!platform::text::isValidUTF8(text)) return std::nullopt;
    return text;
}

} // namespace

// Tries three texts in turn: the entry, an error object with the failure's description, and a
// fixed literal that needs no encoding. A platform::Error from encoding therefore does not reach
// the caller.
std::string jsonString(const AXLogEntry& entry) {
    const platform::json::CoderOptions options = platform::json::CoderOptions::plain();
    try {
        if (auto text = validText(platform::json::encode(entry, options))) return *text;
        return R"({"error":"Invalid UTF-8 log output"})";
    } catch (const platform::Error& error) {
        try {
            const std::map<std::string, std::string> failure{
                {"error", "Failed to serialize log entry to JSON: " + error.localizedDescription()}};
            // If this text is not valid UTF-8 nothing is thrown; control simply leaves the block
            // and reaches the fixed text below.
            if (auto text = validText(platform::json::encode(failure, options))) return *text;
        } catch (const platform::Error&) {
            // Falls through to the fixed text.
        }
        return R"({"error":"Failed to serialize log entry to JSON"})";
    }
}

GlobalAXLogger& GlobalAXLogger::shared() {
    // A heap object behind a static reference is built once, even with several threads calling,
    // and has no destructor run at exit, so late calls still find it.
    static GlobalAXLogger& logger = *new GlobalAXLogger(sharedStore());
    return logger;
}

AXLogStore& GlobalAXLogger::sharedStore() {
    static AXLogStore& store = *new AXLogStore();
    return store;
}

GlobalAXLogger::GlobalAXLogger(AXLogStore& store, StandardErrorWriter standardError,
                               std::shared_ptr<const platform::WallClock> clock)
    : standardError_(std::move(standardError)), clock_(std::move(clock)), store_(store) {
    const std::optional<std::string> flag = platform::env::get("ULMK_JSON_LOG_ENABLED");
    // The value is lowercased but not trimmed, so "TRUE" counts and " true" does not.
    if (flag && platform::text::lowercased(*flag) == "true") {
        isJSONLoggingEnabled_ = true;
        // The banner does not depend on logging being on, and switching JSON output on later
        // through the setter does not write it.
        standardError_(kBanner);
    }
}

// One write may take only part of the text: if 4 of 10 bytes go out, the loop continues with the
// other 6. An interrupted call is repeated with the same bytes; any other failure, or a result of
// zero, drops the rest silently.
void GlobalAXLogger::writeToStandardError(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

bool GlobalAXLogger::isJSONLoggingEnabled() const {
    // This flag is a plain bool, so even reading it has to happen in the main domain.
    return platform::MainActor::run([&] { return isJSONLoggingEnabled_; });
}
void GlobalAXLogger::setJSONLoggingEnabled(bool enabled) {
    platform::MainActor::run([&] { isJSONLoggingEnabled_ = enabled; });
}
bool GlobalAXLogger::isLoggingEnabled() const { return isLoggingEnabled_.load(); }
void GlobalAXLogger::setLoggingEnabled(bool enabled) {
    platform::MainActor::run([&] {
        // Set before the flag, so that logging being on implies a usable pointer, which process
        // relies on. Switching off leaves it in place.
        if (enabled) keep_ = &GlobalAXLogger::keep;
        isLoggingEnabled_ = enabled;
    });
}
AXLogDetailLevel GlobalAXLogger::detailLevel() const { return detailLevel_.load(); }
void GlobalAXLogger::setDetailLevel(AXLogDetailLevel level) {
    platform::MainActor::run([&] { detailLevel_ = level; });
}

void GlobalAXLogger::log(const AXLogEntry& entry) {
    platform::MainActor::run([&] {
        store_.enqueue(AXLogStore::Request::entry(entry));
        drainPending();
    });
}

std::vector<AXLogEntry> GlobalAXLogger::getEntries() {
    return platform::MainActor::run([&] {
        // Called from within a drain, this returns at once and the answer holds only what has been
        // processed so far.
        drainPending();
        return rawEntries_;
    });
}

void GlobalAXLogger::clearEntries() {
    platform::MainActor::run([&] {
        // The clear takes its place in the queue, so messages queued earlier are processed first
        // and then removed with the rest, instead of turning up after it.
        store_.enqueue(AXLogStore::Request::clear());
        drainPending();
    });
}

std::vector<std::string> GlobalAXLogger::getLogsAsStrings(AXLogOutputFormat format) {
    return platform::MainActor::run([&] {
        drainPending();
        return store_.getLogsAsStrings(format);
    });
}

void GlobalAXLogger::drainPending() {
    platform::MainActor::run([&] {
        // The standard error writer may call log during a drain; its request stays queued and the
        // loop below takes it in a later batch.
        if (isDraining_) return;
        isDraining_ = true;
        // Resets the flag even when a request throws; left set, it would make every later drain
        // return at once.
        const platform::ScopeExit done([this]() noexcept { isDraining_ = false; });
        for (std::vector<AXLogStore::Request> batch = store_.takePending(); !batch.empty();
             batch = store_.takePending()) {
            for (const AXLogStore::Request& request : batch) handle(request);
        }
    });
}

void GlobalAXLogger::handle(const AXLogStore::Request& request) {
    request.visit(platform::Overloaded{
        [&](const AXLogStore::Request::Message& queued) {
            const AXLogStore::Message& message = queued.message;
            // Stamped now, when drained, not when queued.
            process(AXLogEntry(platform::UUID::random(), clock_->now(), message.level, message.message, message.file,
                               message.function, message.line, message.details));
        },
        [&](const AXLogStore::Request::Entry& queued) { process(queued.entry); },
        [&](const AXLogStore::Request::Clear&) {
            // With the key gone, the next message is kept even if it repeats the one before the
            // clear, and the open run gets no closing summary.
            lastKey_.reset();
            lastEntry_.reset();
            duplicateCount_ = 0;
            rawEntries_.clear();
            store_.clearRecords();
        },
    });
}

bool GlobalAXLogger::shouldLog(AXLogLevel level) const {
    if (!isLoggingEnabled_) return false;
    switch (detailLevel_.load()) {
    case AXLogDetailLevel::minimal: return level == AXLogLevel::error || level == AXLogLevel::critical;
    case AXLogDetailLevel::normal: return level != AXLogLevel::debug;
    case AXLogDetailLevel::verbose: return true;
    }
    return true;
}

void GlobalAXLogger::process(const AXLogEntry& entry) {
    if (shouldLog(entry.level)) (this->*keep_)(entry);
}

void GlobalAXLogger::keep(const AXLogEntry& entry) {
    // The key holds the shortened text, so long messages with the same first 300 characters and
    // the same length count as repeats.
    Key key{keyText(entry.message), entry.level};
    if (lastKey_ == key) {
        lastEntry_ = entry;
        ++duplicateCount_;
        // The first copy is not counted: six equal messages give a count of 5 and one summary,
        // eleven give two.
        if (duplicateCount_ % 5 == 0) append(summary("\u27F3 Previous message repeated 5 more times", entry));
        return;
    }
    // A run with fewer than five repeats ends without a trace. Ten copies end with a total of 9.
    if (duplicateCount_ >= 5 && lastEntry_) {
        append(summary("\u27F3 Previous message repeated " + std::to_string(duplicateCount_) + " times in total",
                       *lastEntry_));
    }
    AXLogEntry kept = entry;
    // Copied before the key is moved from on the next line.
    kept.message = key.message;
    lastKey_ = std::move(key);
    lastEntry_ = entry;
    duplicateCount_ = 0;
    append(kept);
}

AXLogEntry GlobalAXLogger::summary(std::string message, const AXLogEntry& source) const {
    return AXLogEntry(platform::UUID::random(), clock_->now(), source.level, std::move(message), source.file,
                      source.function, source.line);
}

void GlobalAXLogger::append(const AXLogEntry& entry) {
    const std::string json = jsonString(entry);
    // The record holds the entry as its JSON line reads back; when the line is the error
    // object, the entry without its details stands in.
    std::optional<AXLogEntry> readBack;
    try {
        readBack = platform::json::decode<AXLogEntry>(json, platform::json::CoderOptions::plain());
    } catch (const platform::Error&) {
        readBack = entry;
        readBack->details.reset();
    }
    rawEntries_.push_back(entry);
    store_.append(AXLogStore::Record{std::move(*readBack), entry.formattedForTextLog(), json});
    if (isJSONLoggingEnabled_) standardError_(json + "\n");
}

} // namespace ulmark
