/*
 * Reads the system clocks and converts dates to and from ISO 8601 text. Formatting floors the time
 * to whole seconds or milliseconds, splits it into days and a remainder, and turns the days into a
 * calendar date with civilFromDays. Parsing goes the other way: it checks the fields from left to
 * right, then combines daysFromCivil with the time of day and the zone offset. Results that cannot
 * be represented, and text that does not fit the format, come back as an empty optional.
 */
#include "Platform/Core/Time.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "Platform/Core/Checked.hpp"

namespace platform {

// The boot-time clock also advances while the system is suspended and is unaffected by changes to
// the wall time, so differences between readings measure real elapsed time.
ContinuousClock::time_point ContinuousClock::now() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

// Flooring keeps times before 1970 on the earlier millisecond: -0.0005 seconds is -0.5 ms and
// gives -1, where truncation would give 0.
std::optional<std::int64_t> Date::millisecondsSince1970Floor() const {
    return truncatingInteger<std::int64_t>(std::floor(timeIntervalSince1970() * 1000.0));
}

namespace {

// Days since 1970-01-01 for a civil date (proleptic Gregorian), and back.
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last, where it shifts no other month.
    y -= m <= 2;
    // Eras are blocks of 400 years. Division truncates toward zero, so negative years are shifted
    // first to round down, which keeps `yoe` within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Gives the day within the March-based year; the 153 days of each five-month run produce the
    // uneven month lengths. January 1 gives (153 * 10 + 2) / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 has era 4 and day 135080 within it: 4 * 146097 + 135080 = 719468, so subtracting
    // 719468 makes that date day 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

constexpr Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. Day 135080 of an era gives (135080 - 92 + 3
    // - 0) / 365 = 369, where a plain division would give 370.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February go back to the following calendar year, undoing the shift in
    // daysFromCivil.
    return {y + (m <= 2), m, d};
}

// Accepts exactly `count` ASCII digits, with no sign or space. `pos` and `out` change on success
// alone, so a failed read leaves both as they were.
bool readDigits(std::string_view text, std::size_t& pos, std::size_t count, unsigned& out) {
    if (pos + count > text.size())
        return false;
    unsigned value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    pos += count;
    out = value;
    return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

} // namespace

namespace {

// The internet date-time of whole seconds since 1970 and a millisecond fraction (none: no
// fraction written); nothing outside the years 0000 to 9999.
std::optional<std::string> formatISO8601(std::int64_t whole, std::optional<std::int64_t> milliseconds) {
    std::int64_t days = whole / 86400;
    std::int64_t rest = whole % 86400;
    // Division truncates toward zero, so times before 1970 leave a negative remainder. One second
    // before the epoch gives day 0 and rest -1, corrected to day -1 and 86399:
    // 1969-12-31T23:59:59Z.
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    const Civil civil = civilFromDays(days);
    // The format has four year digits, so years needing more, or a sign, are refused.
    if (civil.year < 0 || civil.year > 9999)
        return std::nullopt;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld",
                  static_cast<long long>(civil.year), civil.month, civil.day,
                  static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                  static_cast<long long>(rest % 60));
    std::string text(buffer);
    if (milliseconds) {
        std::snprintf(buffer, sizeof buffer, ".%03lld", static_cast<long long>(*milliseconds));
        text += buffer;
    }
    return text + "Z";
}

} // namespace

std::optional<std::string> Date::iso8601() const {
    const auto wholeSeconds = truncatingInteger<std::int64_t>(std::floor(timeIntervalSince1970()));
    if (!wholeSeconds)
        return std::nullopt;
    return formatISO8601(*wholeSeconds, std::nullopt);
}

std::optional<std::string> Date::iso8601WithMilliseconds() const {
    const auto milliseconds = millisecondsSince1970Floor();
    if (!milliseconds)
        return std::nullopt;
    std::int64_t whole = *milliseconds / 1000;
    std::int64_t fraction = *milliseconds % 1000;
    // Borrows a second so the fraction is never negative: -1 ms becomes second -1 and 999 ms,
    // written as 23:59:59.999 on the last day of 1969.
    if (fraction < 0) {
        fraction += 1000;
        whole -= 1;
    }
    return formatISO8601(whole, fraction);
}

// Takes a date, a capital T, a time to the second, an optional fraction and a mandatory zone. A
// fraction is refused outright unless `allowFraction` is set.
std::optional<Date> Date::parseISO8601(std::string_view text, bool allowFraction) {
    std::size_t pos = 0;
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, pos, 4, year) || !expect(text, pos, '-') || !readDigits(text, pos, 2, month) ||
        !expect(text, pos, '-') || !readDigits(text, pos, 2, day) || !expect(text, pos, 'T') ||
        !readDigits(text, pos, 2, hour) || !expect(text, pos, ':') || !readDigits(text, pos, 2, minute) ||
        !expect(text, pos, ':') || !readDigits(text, pos, 2, second)) {
        return std::nullopt;
    }
    // The month is checked before it indexes the table below. Second 60 is let through for leap
    // seconds and carries over, so 23:59:60 equals midnight of the next day.
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    static constexpr unsigned kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The table allows 29 days in February, so that day is checked separately against the leap
    // year rule: 2000 has it, 1900 does not.
    if (day > kDaysInMonth[month - 1] || (month == 2 && day == 29 && !leap))
        return std::nullopt;

    double fraction = 0;
    if (pos < text.size() && text[pos] == '.') {
        if (!allowFraction)
            return std::nullopt;
        ++pos;
        double scale = 0.1;
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Each digit weighs a tenth of the one before: .25 gives 2 * 0.1 + 5 * 0.01. The
            // number of digits is not limited, but a point with none after it is rejected.
            fraction += (text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start)
            return std::nullopt;
    }

    std::int64_t offsetSeconds = 0;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const bool negative = text[pos] == '-';
        ++pos;
        unsigned offHour = 0, offMinute = 0;
        if (!readDigits(text, pos, 2, offHour) || !expect(text, pos, ':') ||
            !readDigits(text, pos, 2, offMinute) || offHour > 23 || offMinute > 59) {
            return std::nullopt;
        }
        offsetSeconds = (static_cast<std::int64_t>(offHour) * 3600 + offMinute * 60) * (negative ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // Anything left after the zone makes the whole text invalid.
    if (pos != text.size())
        return std::nullopt;

    const std::int64_t days = daysFromCivil(year, month, day);
    // The offset is how far local time is ahead of UTC, so it is subtracted: 12:00:00+02:00 is
    // 10:00:00Z, and a negative offset moves the time later.
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    return Date::fromSecondsSince1970(static_cast<double>(seconds) + fraction);
}

namespace {
class SystemWallClock final : public WallClock {
public:
    Date now() const override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        // A double near present-day values resolves about a quarter of a microsecond, so the last
        // nanosecond digits are lost.
        return Date::fromSecondsSince1970(static_cast<double>(ts.tv_sec) +
                                          static_cast<double>(ts.tv_nsec) / 1e9);
    }
};
} // namespace

// Hands out a shared pointer to one clock for the whole process. The static is initialized once
// even when several threads make the first call together.
std::shared_ptr<const WallClock> WallClock::system() {
    // Never destroyed: detached threads may still read the clock while the process exits.
    static const auto* const clock =
        new std::shared_ptr<const WallClock>(std::make_shared<const SystemWallClock>());
    return *clock;
}

std::optional<std::chrono::nanoseconds> nanosecondsFromSeconds(double seconds) noexcept {
    // NaN needs its own test because comparing it with 0 is false and would let it through.
    // Negative durations are refused, not clamped to zero.
    if (std::isnan(seconds) || seconds < 0)
        return std::nullopt;
    auto count = truncatingInteger<std::int64_t>(seconds * 1e9);
    if (!count)
        return std::nullopt;
    return std::chrono::nanoseconds(*count);
}

} // namespace platform
