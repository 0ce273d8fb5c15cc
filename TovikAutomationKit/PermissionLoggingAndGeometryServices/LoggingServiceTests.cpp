#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Log/Level.hpp"
#include "Platform/Core/UUID.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/LoggingService.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/MockLoggingService.hpp"

namespace tovik::automation {
namespace {

using protocols::LogLevel;

LogEntry entry(LogLevel level, LogEntry::Metadata metadata = {},
               std::optional<std::string> correlationId = {}) {
    return LogEntry{
        level, "Captured", "Capture", std::move(metadata), platform::Date(), std::move(correlationId)};
}

TEST(LoggingServiceTest, MinimumLevelComesFromTheEnvironmentWhenTheServiceIsMade) {
    const struct {
        std::optional<std::string> value;
        LogLevel expected;
    } cases[] = {
        {std::nullopt, LogLevel::info}, {"WARN", LogLevel::warning}, {"warning", LogLevel::warning},
        {"Trace", LogLevel::trace},     {"verbose", LogLevel::info}, {"critical", LogLevel::critical},
        {"", LogLevel::info},
    };
    for (const auto& row : cases) {
        platform::testing::ScopedEnv env;
        if (row.value) {
            env.set("TOVIK_LOG_LEVEL", *row.value);
        } else {
            env.unset("TOVIK_LOG_LEVEL");
        }
        const auto service = std::make_shared<LoggingService>("app.tovik.core");
        EXPECT_EQ(service->minimumLogLevel(), row.expected) << row.value.value_or("<unset>");
        env.set("TOVIK_LOG_LEVEL", "error");
        EXPECT_EQ(service->minimumLogLevel(), row.expected) << "read only at construction";
    }
}

TEST(LoggingServiceTest, ComposesCorrelationMessageAndMetadataIntoOneLine) {
    EXPECT_EQ(LoggingService::formattedMessage(entry(LogLevel::info, {{"ms", 42}}, "r1")),
              "[r1] Captured | ms=42");
    EXPECT_EQ(LoggingService::formattedMessage(entry(LogLevel::info, {{"a", 1}, {"b", 2}})),
              "Captured | a=1 b=2");
    EXPECT_EQ(LoggingService::formattedMessage(entry(LogLevel::info)), "Captured");
    EXPECT_EQ(LoggingService::formattedMessage(
                  entry(LogLevel::info, {{"flag", true}, {"name", "x y"}, {"ratio", 0.5}, {"whole", 3.0}})),
              "Captured | flag=true name=x y ratio=0.5 whole=3.0");
}

TEST(LoggingServiceTest, WritesEnabledEntriesPrivatelyAtTheMappedUnifiedLogType) {
    platform::testing::ScopedEnv env;
    env.unset("TOVIK_LOG_LEVEL");
    platform::testing::LogCapture capture(platform::log::Level::trace);
    const auto service = std::make_shared<LoggingService>("app.tovik.core");

    service->debug("hidden", "Capture");
    EXPECT_TRUE(capture.records().empty()) << "below the minimum writes nothing";

    service->setMinimumLogLevel(LogLevel::trace);
    const struct {
        LogLevel level;
        platform::log::Level type;
    } cases[] = {
        {LogLevel::trace, platform::log::Level::debug}, {LogLevel::debug, platform::log::Level::debug},
        {LogLevel::info, platform::log::Level::info},   {LogLevel::warning, platform::log::Level::error},
        {LogLevel::error, platform::log::Level::error}, {LogLevel::critical, platform::log::Level::critical},
    };
    for (const auto& row : cases)
        service->log(entry(row.level, {{"ms", 42}}, "r1"));
    const auto records = capture.records();
    ASSERT_EQ(records.size(), std::size(cases));
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].level, cases[i].type);
        EXPECT_EQ(records[i].subsystem, "app.tovik.core");
        EXPECT_EQ(records[i].category, "Capture");
        EXPECT_EQ(records[i].message, "<private>");
    }
}

TEST(LoggingServiceTest, CategoryLoggerBindsCategoryAndDefaultCorrelation) {
    const auto mock = std::make_shared<MockLoggingService>();
    const CategoryLogger logger = mock->logger("Capture").withCorrelationId("req");
    EXPECT_EQ(mock->logger("Capture").defaultCorrelationId, std::nullopt);
    logger.info("first", {{"k", "v"}});
    logger.warning("second", {}, "explicit");
    logger.trace("third");
    const auto entries = mock->loggedEntries();
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[0].level, LogLevel::info);
    EXPECT_EQ(entries[0].category, "Capture");
    EXPECT_EQ(entries[0].correlationId, "req");
    EXPECT_EQ(entries[0].metadata, (LogEntry::Metadata{{"k", "v"}}));
    EXPECT_EQ(entries[1].correlationId, "explicit");
    EXPECT_EQ(entries[1].level, LogLevel::warning);
    EXPECT_EQ(entries[2].level, LogLevel::trace) << "the in-memory default minimum keeps trace";
    EXPECT_EQ(entries[2].correlationId, "req");

    mock->setMinimumLogLevel(LogLevel::error);
    logger.warning("dropped");
    EXPECT_EQ(mock->loggedEntries().size(), 3U);
}

TEST(LoggingServiceTest, MeasurementsLogTheirTruncatedDurationOnce) {
    platform::testing::ScopedEnv env;
    env.unset("TOVIK_LOG_LEVEL");
    platform::testing::LogCapture capture(platform::log::Level::trace);
    const auto clock =
        std::make_shared<platform::FixedWallClock>(platform::Date::fromReferenceDateSeconds(0));
    const auto service = std::make_shared<LoggingService>("app.tovik.core", clock);
    service->setMinimumLogLevel(LogLevel::trace);

    const struct {
        double seconds;
        std::int64_t milliseconds;
        platform::log::Level type;
    } cases[] = {{1.2, 1200, platform::log::Level::error},
                 {0.3, 300, platform::log::Level::debug},
                 {1.0, 1000, platform::log::Level::debug}};
    for (const auto& row : cases) {
        clock->set(platform::Date::fromReferenceDateSeconds(0));
        const std::string id =
            service->logger("Capture").withCorrelationId("r9").startPerformanceMeasurement("capture");
        EXPECT_EQ(platform::UUID::make(id).value().uuidString(), id);
        clock->set(platform::Date::fromReferenceDateSeconds(row.seconds));
        const LogEntry::Metadata given{{"duration_ms", "given"}, {"operation", "given"}, {"x", 1}};
        const auto before = capture.records().size();
        service->endPerformanceMeasurement(id, given);
        service->endPerformanceMeasurement(id, given);
        const auto records = capture.records();
        ASSERT_EQ(records.size(), before + 1) << "a second end logs nothing";
        EXPECT_EQ(records.back().level, row.type);
        EXPECT_EQ(records.back().category, "Performance");
    }
    const auto before = capture.records().size();
    service->endPerformanceMeasurement("unknown");
    EXPECT_EQ(capture.records().size(), before);
}

// Keeps what the service hands to `log`, so the entries of measurements can be read whole.
class EntryKeepingLoggingService final : public LoggingService {
public:
    using LoggingService::LoggingService;
    void log(const LogEntry& entry) override { entries.push_back(entry); }
    std::vector<LogEntry> entries;
};

TEST(LoggingServiceTest, MeasurementEntryCarriesDurationOperationAndStoredCorrelation) {
    const auto clock =
        std::make_shared<platform::FixedWallClock>(platform::Date::fromReferenceDateSeconds(0));
    const auto service = std::make_shared<EntryKeepingLoggingService>("app.tovik.core", clock);
    const std::string id = service->startPerformanceMeasurement("capture", "r1");
    clock->set(platform::Date::fromReferenceDateSeconds(0.3));
    service->endPerformanceMeasurement(id, {{"duration_ms", "given"}, {"operation", "given"}, {"x", 1}});
    ASSERT_EQ(service->entries.size(), 1U);
    const LogEntry& entry = service->entries[0];
    EXPECT_EQ(entry.level, LogLevel::debug);
    EXPECT_EQ(entry.message, "Performance: capture completed");
    EXPECT_EQ(entry.category, "Performance");
    EXPECT_EQ(entry.correlationId, "r1");
    EXPECT_EQ(entry.metadata,
              (LogEntry::Metadata{{"duration_ms", std::int64_t{300}}, {"operation", "capture"}, {"x", 1}}));
    EXPECT_EQ(LoggingService::formattedMessage(entry),
              "[r1] Performance: capture completed | duration_ms=300 operation=capture x=1");
}

TEST(LoggingServiceTest, MockMeasurementRecordsDurationOnlyAtDebugWithoutCorrelation) {
    const auto clock =
        std::make_shared<platform::FixedWallClock>(platform::Date::fromReferenceDateSeconds(0));
    const auto mock = std::make_shared<MockLoggingService>(clock);
    const std::string id = mock->startPerformanceMeasurement("capture", "r1");
    clock->set(platform::Date::fromReferenceDateSeconds(1.2));
    mock->endPerformanceMeasurement(id, {{"x", 1}});
    mock->endPerformanceMeasurement(id);
    const auto entries = mock->loggedEntries();
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].level, LogLevel::debug);
    EXPECT_EQ(entries[0].message, "Performance: capture completed");
    EXPECT_EQ(entries[0].category, "Performance");
    EXPECT_EQ(entries[0].metadata, (LogEntry::Metadata{{"duration_ms", std::int64_t{1200}}, {"x", 1}}));
    EXPECT_EQ(entries[0].correlationId, std::nullopt);
    mock->setLoggedEntries({});
    EXPECT_TRUE(mock->loggedEntries().empty());
}

} // namespace
} // namespace tovik::automation
