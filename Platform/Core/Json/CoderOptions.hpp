#pragma once

namespace platform::json {

// How dates travel.
enum class DateCoding {
    // ISO-8601 internet date-time in UTC, whole seconds, "Z" ("2024-03-01T12:00:00Z"); reading
    // refuses a fraction of seconds.
    iso8601,
    // Written as `iso8601`; reading also accepts a fraction of seconds right after the seconds.
    // Text that does not parse fails with "Invalid Tovik Bridge ISO-8601 date: <text as read>".
    iso8601AllowingFraction,
    // A JSON number of seconds since 2001-01-01 00:00:00 UTC (the platform's default).
    referenceDateSeconds,
};

// The settings of one encoding or decoding. The five presets are the only configurations the
// system uses; a record's Part names which one applies.
struct CoderOptions {
    bool prettyPrinted = false;
    // Members of every object in ascending order of their keys' UTF-8 bytes; otherwise in the
    // order they were written.
    bool sortedKeys = false;
    // "/" written as "\/" (the platform's default).
    bool escapeSlashes = true;
    DateCoding dates = DateCoding::referenceDateSeconds;

    // The automation library's shared coders: pretty-printed, sorted keys, "\/", ISO-8601
    // dates in whole seconds (a fraction is refused on reading).
    static constexpr CoderOptions shared() { return {true, true, true, DateCoding::iso8601}; }
    // The bridge's wire coders: compact, sorted keys, "\/", ISO-8601 dates (a fraction of
    // seconds accepted on reading).
    static constexpr CoderOptions bridge() { return {false, true, true, DateCoding::iso8601AllowingFraction}; }
    // The bytes that are signed and hashed: compact, sorted keys at every depth, "/" as is,
    // ISO-8601 dates. Decoding canonical bytes and encoding again gives the same bytes.
    static constexpr CoderOptions canonical() { return {false, true, false, DateCoding::iso8601}; }
    // The platform's defaults: compact, members in written order, "\/", dates as seconds since
    // 2001-01-01.
    static constexpr CoderOptions plain() { return {false, false, true, DateCoding::referenceDateSeconds}; }
    // The platform's defaults made pretty-printed, members still in written order: the text of
    // the accessibility query response (`ulmark::QueryResponse::jsonString`), its one user.
    static constexpr CoderOptions prettyWrittenOrder() {
        return {true, false, true, DateCoding::referenceDateSeconds};
    }

    friend constexpr bool operator==(const CoderOptions&, const CoderOptions&) = default;
};

} // namespace platform::json
