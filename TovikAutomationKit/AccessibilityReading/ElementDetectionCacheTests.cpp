#include "TovikAutomationKit/AccessibilityReading/ElementDetectionCache.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tovik::automation {
namespace {

using platform::Date;
using Key = ElementDetectionCache::Key;

DetectedElement element(const std::string& id) {
    DetectedElement e;
    e.id = id;
    e.type = ElementType::button;
    e.isEnabled = true;
    return e;
}

DetectionTruncationInfo truncation(bool depth, bool count, bool children, bool deadline, bool incomplete) {
    return DetectionTruncationInfo{depth, count, children, deadline, incomplete};
}

// A cache of 1.5 s on a clock the test sets.
class ElementDetectionCacheTest : public ::testing::Test {
protected:
    void at(double seconds) { *now = Date::fromReferenceDateSeconds(seconds); }

    std::shared_ptr<Date> now = std::make_shared<Date>(Date::fromReferenceDateSeconds(1000));
    ElementDetectionCache cache{1.5, [clock = now] { return *clock; }};
    Key window = *ElementDetectionCache::key(7, 42, 99, false, true);
};

TEST_F(ElementDetectionCacheTest, AnEntryIsServedUpToItsTimeToLiveAndThenRemoved) {
    cache.store({element("a")}, std::nullopt, false, window);
    at(1001.5);
    EXPECT_EQ(cache.elements(window, std::nullopt), std::vector<DetectedElement>{element("a")});
    at(1001.501);
    EXPECT_EQ(cache.result(window, std::nullopt), std::nullopt);
    // Removed, not only hidden: going back in time does not bring it back.
    at(1000.5);
    EXPECT_EQ(cache.result(window, std::nullopt), std::nullopt);
}

TEST_F(ElementDetectionCacheTest, AClockThatWentBackCountsAsFresh) {
    cache.store({element("a")}, std::nullopt, std::nullopt, window);
    at(900);
    ASSERT_TRUE(cache.result(window, std::nullopt).has_value());
    EXPECT_EQ(cache.result(window, std::nullopt)->isDialog, std::nullopt);
}

TEST_F(ElementDetectionCacheTest, AnInvalidationDateRetiresEveryEntryStoredUpToIt) {
    cache.store({element("a")}, std::nullopt, false, window);
    EXPECT_TRUE(cache.result(window, Date::fromReferenceDateSeconds(999.999)).has_value());
    EXPECT_EQ(cache.result(window, Date::fromReferenceDateSeconds(1000)), std::nullopt);
    EXPECT_EQ(cache.result(window, std::nullopt), std::nullopt);
}

TEST_F(ElementDetectionCacheTest, WalksCutByTheirDeadlineOrIncompleteReadsAreNotKept) {
    struct Case {
        const char* what;
        DetectionTruncationInfo info;
        bool kept;
    };
    const Case cases[] = {
        {"depth", truncation(true, false, false, false, false), true},
        {"count", truncation(false, true, false, false, false), true},
        {"children", truncation(false, false, true, false, false), true},
        {"no flag", truncation(false, false, false, false, false), true},
        {"deadline", truncation(false, true, false, true, false), false},
        {"incomplete read", truncation(false, false, false, false, true), false},
    };
    for (const Case& c : cases) {
        cache.store({element("old")}, std::nullopt, true, window);
        cache.store({element("new")}, c.info, false, window);
        const auto cached = cache.result(window, std::nullopt);
        if (c.kept) {
            ASSERT_TRUE(cached.has_value()) << c.what;
            EXPECT_EQ(cached->elements, std::vector<DetectedElement>{element("new")}) << c.what;
            EXPECT_EQ(cached->truncationInfo, c.info) << c.what;
            EXPECT_EQ(cached->isDialog, false) << c.what;
        } else {
            EXPECT_EQ(cached, std::nullopt) << c.what << ": the older entry is removed too";
        }
    }
}

TEST_F(ElementDetectionCacheTest, KeysTellWindowsGenerationsAndOptionsApart) {
    EXPECT_EQ(ElementDetectionCache::key(std::nullopt, 42, 99, false, true), std::nullopt);
    cache.store({element("a")}, std::nullopt, false, window);
    for (const Key& other : {*ElementDetectionCache::key(8, 42, 99, false, true),
                             *ElementDetectionCache::key(7, 43, 99, false, true),
                             *ElementDetectionCache::key(7, 42, 100, false, true),
                             *ElementDetectionCache::key(7, 42, 99, true, true),
                             *ElementDetectionCache::key(7, 42, 99, false, false)})
        EXPECT_EQ(cache.result(other, std::nullopt), std::nullopt);
    EXPECT_TRUE(cache.result(window, std::nullopt).has_value());
    cache.removeAll();
    EXPECT_EQ(cache.result(window, std::nullopt), std::nullopt);
}

} // namespace
} // namespace tovik::automation
