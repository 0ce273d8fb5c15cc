/*
 * Tests the logger at two depths. Where a LogCapture is alive, it sets the minimum level and
 * collects records as structured data, so a test compares levels and redacted messages without
 * parsing text. Where the written bytes matter, DescriptorCapture points a standard descriptor at
 * a pipe, and withoutTimestamps cuts the changing time stamp off each line before the comparison.
 * The minimum level belongs to the whole process, so a test that sets it directly must put it
 * back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <spdlog/spdlog.h>

#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Testing/LogCapture.hpp"

namespace {

using platform::log::Level;
using platform::log::Logger;
using platform::log::Private;
using platform::log::Public;
using platform::log::Record;
using platform::testing::LogCapture;

// A value whose formatting is observable, standing for a costly description.
struct Costly {
    // Points to a counter owned by the test, which must outlive the value. Formatting receives the
    // value as const, so the count has to be kept outside it.
    int* formatCount;
};

} // namespace

template <>
struct fmt::formatter<Costly> : fmt::formatter<std::string_view> {
    // Counts one call, then lets the inherited string formatter write the text, so width and
    // alignment options parsed by the base still apply to "costly".
    auto format(const Costly& value, fmt::format_context& ctx) const {
        ++*value.formatCount;
        return fmt::formatter<std::string_view>::format("costly", ctx);
    }
};

namespace {

// Sends one of the process's standard descriptors into a pipe until `finish` returns what was
// written to it.
class DescriptorCapture {
public:
    explicit DescriptorCapture(int fd) : fd_(fd) {
        // Text already buffered by stdio belongs to the old destination; without this flush it
        // would come out in the pipe later.
        std::fflush(nullptr);
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        readEnd_ = ends[0];
        saved_ = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        // After this the descriptor itself is the pipe's write end. Closing the extra copy below
        // leaves it as the only one this class holds, so restoring the descriptor lets the reader
        // reach end of input.
        dup2(ends[1], fd_);
        close(ends[1]);
    }
    DescriptorCapture(const DescriptorCapture&) = delete;
    DescriptorCapture& operator=(const DescriptorCapture&) = delete;
    ~DescriptorCapture() { restore(); }

    // Restores first: while the write end is open, the read loop would wait for more input instead
    // of ending. Nothing drains the pipe before this call, so the captured output has to fit in
    // the pipe's buffer or the writer blocks.
    std::string finish() {
        restore();
        std::string text;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(readEnd_, buffer, sizeof buffer);
            // A read interrupted by a signal is retried; zero means end of input, and any other
            // failure ends the loop with the text gathered so far.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        close(readEnd_);
        readEnd_ = -1;
        return text;
    }

private:
    // Runs from both finish and the destructor. The saved descriptor doubles as the flag: once it
    // is -1, a second call does nothing.
    void restore() {
        if (saved_ < 0) return;
        // Pushes buffered stdio text into the pipe while the descriptor still leads there.
        std::fflush(nullptr);
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
    }

    int fd_;
    int saved_ = -1;
    int readEnd_ = -1;
};

const Logger kLogger("app.tovik.core", "tests");

// The lines of standard error output, each stripped of its leading UTC time stamp
// ("2026-03-01T12:00:00.000000Z "); a line without a well-formed stamp is kept whole, so that
// it fails the comparison.
std::vector<std::string> withoutTimestamps(const std::string& text) {
    // A 'd' stands for any digit and every other character for itself, the final space included.
    constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd.ddddddZ ";
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        // A last line without a line break is still returned, while a closing break adds no empty
        // line: "a\n" gives one line, "a\nb" gives two.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(begin, end - begin);
        // Strictly longer, so a stamp with nothing after it is kept whole; the length check also
        // keeps the index below in range.
        bool stamped = line.size() > kShape.size();
        for (std::size_t i = 0; stamped && i < kShape.size(); ++i) {
            const char c = line[i];
            stamped = kShape[i] == 'd' ? (c >= '0' && c <= '9') : c == kShape[i];
        }
        lines.push_back(stamped ? line.substr(kShape.size()) : line);
        begin = end + 1;
    }
    return lines;
}

TEST(LogLevel, EnvironmentNamesSelectALevelAndOthersNone) {
    struct Case {
        std::string_view name;
        std::optional<Level> level;
    };
    // Matching ignores case but takes the whole name: surrounding spaces, a prefix such as "war"
    // and a longer word all fail. "notice" and "fault" name no level here, though the logger has
    // methods with those names.
    const Case cases[] = {
        {"trace", Level::trace},      {"DEBUG", Level::debug},      {"Info", Level::info},
        {"warning", Level::warning},  {"warn", Level::warning},     {"WARN", Level::warning},
        {"error", Level::error},      {"CriticaL", Level::critical}, {"notice", std::nullopt},
        {"fault", std::nullopt},      {"", std::nullopt},           {" info", std::nullopt},
        {"info ", std::nullopt},      {"informational", std::nullopt}, {"war", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::log::levelNamed(c.name), c.level) << "name \"" << c.name << '"';
    }
}

TEST(Logger, MinimumLevelFiltersRecords) {
    const LogCapture capture(Level::warning);
    for (const Level level : platform::allCases<Level>()) {
        kLogger.log(level, "at {}", Public{platform::rawValue(level)});
    }
    // fault is logged at the critical level, so it passes the warning threshold and the last
    // record carries critical.
    kLogger.fault("fault");
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"at warning", "at error", "at critical", "fault"}));
    EXPECT_EQ(capture.records().back().level, Level::critical);
    EXPECT_FALSE(Logger::isEnabled(Level::notice));
    EXPECT_TRUE(Logger::isEnabled(Level::warning));
}

TEST(Logger, CostlyTextIsBuiltOnlyWhenTheLevelIsEnabled) {
    int formatCount = 0;
    int builderCalls = 0;
    const auto builder = [&] {
        ++builderCalls;
        return std::string("built");
    };
    {
        const LogCapture capture(Level::info);
        kLogger.debug("{}", Public{Costly{&formatCount}});
        // Unmarked, this value would print as "<private>" without being formatted even at an
        // enabled level; the Public call above is the one that shows the level check comes first.
        kLogger.debug("{}", Costly{&formatCount});
        kLogger.debug(builder);
        kLogger.trace(builder);
        EXPECT_EQ(formatCount, 0);
        EXPECT_EQ(builderCalls, 0);
        EXPECT_TRUE(capture.records().empty());
    }
    {
        const LogCapture capture(Level::debug);
        kLogger.debug("{}", Public{Costly{&formatCount}});
        kLogger.debug(builder);
        // The counters carry over from the first block, so exactly one here also means the
        // disabled calls added nothing.
        EXPECT_EQ(formatCount, 1);
        EXPECT_EQ(builderCalls, 1);
        EXPECT_EQ(capture.messages(), (std::vector<std::string>{"costly", "built"}));
    }
}

TEST(Logger, ValuesArePrivateUnlessMarkedPublic) {
    const LogCapture capture(Level::info);
    const std::string secret = "hunter2";
    const std::string_view view = "view";
    const char* pointer = "pointer";
    int costlyCount = 0;

    // Privacy follows the argument's type, so even a string literal passed as an argument is
    // hidden; only the format text itself is shown.
    kLogger.info("text {} view {} chars {} literal {}", secret, view, pointer, "abc");
    kLogger.info("int {} double {} bool {} char {}", 42, 1.5, true, 'x');
    kLogger.info("public {} {} {}", Public{secret}, Public{view}, Public{"abc"});
    kLogger.info("private {} {}", Private{42}, Private{secret});
    // Format options act on shown values only: "ab" is padded to six characters, while the options
    // of the two hidden values are skipped and "<private>" is written unpadded.
    kLogger.info("specs [{:>6}] [{:08x}] [{:>6}]", Public{std::string("ab")}, Private{255}, secret);
    kLogger.info("object {}", Costly{&costlyCount});
    // The logger writes a builder's text as returned, so the redaction here comes from the format
    // call inside the lambda.
    kLogger.info(
        [&] { return platform::log::format("built {} {}", secret, Public{secret}); });

    EXPECT_EQ(capture.messages(), (std::vector<std::string>{
                                      "text <private> view <private> chars <private> literal <private>",
                                      "int 42 double 1.5 bool true char x",
                                      "public hunter2 view abc",
                                      "private <private> <private>",
                                      "specs [    ab] [<private>] [<private>]",
                                      "object <private>",
                                      "built <private> hunter2",
                                  }));
    EXPECT_EQ(costlyCount, 0) << "a hidden value is never formatted";
}

TEST(Logger, AFailingMessageIsRecordedWithoutThrowing) {
    const LogCapture capture(Level::info);
    const auto failing = []() -> std::string { throw std::runtime_error("no text"); };
    // A builder has no format text to fall back on, so the record holds the bare note, still at
    // the level of the call.
    EXPECT_NO_THROW(kLogger.error(failing));
    EXPECT_EQ(capture.records(), (std::vector<Record>{
                                     {Level::error, "app.tovik.core", "tests", "(message could not be formatted)"},
                                 }));
}

TEST(Logger, WritesOneLinePerRecordToStandardErrorAndNothingToStandardOutput) {
    const Level previous = platform::log::minimumLevel();
    platform::log::setMinimumLevel(Level::info);
    DescriptorCapture out(STDOUT_FILENO);
    DescriptorCapture err(STDERR_FILENO);
    const Logger bridge("app.tovik.bridge", "server");
    bridge.warning("peer {} went away", Public{7});
    bridge.info("two\nlines\rhere");
    bridge.debug("filtered");
    // Both descriptors are restored before the first expectation, so a failure report goes to the
    // real output and not into a pipe.
    const std::string written = err.finish();
    const std::string printed = out.finish();
    platform::log::setMinimumLevel(previous);

    EXPECT_EQ(printed, "");
    EXPECT_EQ(withoutTimestamps(written), (std::vector<std::string>{
                                              "warning app.tovik.bridge:server peer 7 went away",
                                              "info app.tovik.bridge:server two\\nlines\\rhere",
                                          }))
        << written;
    // The line splitter accepts an unterminated last line, so the closing line break is checked
    // separately.
    EXPECT_TRUE(written.ends_with("\n"));
}

// The library's own default logger is turned to standard error while the program loads, before
// anything is logged, so no worker has to set it up while the program exits. Each test runs in a
// process of its own: nothing here was logged through our logger before.
TEST(Logger, TheLibrarysDefaultLoggerWritesToStandardErrorBeforeAnyRecord) {
    DescriptorCapture out(STDOUT_FILENO);
    DescriptorCapture err(STDERR_FILENO);
    spdlog::default_logger()->error("through the library");
    spdlog::default_logger()->flush();
    const std::string written = err.finish();
    const std::string printed = out.finish();

    EXPECT_EQ(printed, "");
    EXPECT_NE(written.find("through the library"), std::string::npos) << written;
}

TEST(LogCapture, SeesRecordsFromOtherThreadsAndRestoresOnDestruction) {
    const Level previous = platform::log::minimumLevel();
    // Opened outside the capture's scope, so the pipe sees both what leaks out during the capture
    // and what is written after it ends.
    DescriptorCapture err(STDERR_FILENO);
    {
        const LogCapture capture(Level::trace);
        EXPECT_EQ(platform::log::minimumLevel(), Level::trace);
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([i] {
                const Logger ulmark("app.tovik.ulmark", "observer");
                ulmark.error("thread {}", Public{i});
            });
        }
        // Joining first ensures that all four records have been delivered before they are read.
        for (auto& thread : threads) thread.join();

        auto records = capture.records();
        // The threads may log in any order, so the records are sorted by message before comparing.
        std::sort(records.begin(), records.end(),
                  [](const Record& a, const Record& b) { return a.message < b.message; });
        EXPECT_EQ(records, (std::vector<Record>{
                               {Level::error, "app.tovik.ulmark", "observer", "thread 0"},
                               {Level::error, "app.tovik.ulmark", "observer", "thread 1"},
                               {Level::error, "app.tovik.ulmark", "observer", "thread 2"},
                               {Level::error, "app.tovik.ulmark", "observer", "thread 3"},
                           }));
    }
    EXPECT_EQ(platform::log::minimumLevel(), previous);
    kLogger.critical("after capture");
    const std::string written = err.finish();
    EXPECT_NE(written.find(" critical app.tovik.core:tests after capture\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("thread"), std::string::npos) << "captured records must not reach standard error";
}

// The inner capture lowers the process-wide level to debug, so the outer one, made for error,
// receives "inner" too. Once the inner ends, error is back and "dropped" reaches neither.
TEST(LogCapture, NestedCapturesBothReceiveAndUnwindInOrder) {
    const LogCapture outer(Level::error);
    {
        const LogCapture inner(Level::debug);
        kLogger.debug("inner");
        EXPECT_EQ(inner.messages(), std::vector<std::string>{"inner"});
    }
    EXPECT_EQ(platform::log::minimumLevel(), Level::error);
    kLogger.debug("dropped");
    kLogger.error("outer");
    EXPECT_EQ(outer.messages(), (std::vector<std::string>{"inner", "outer"}));
}

} // namespace
