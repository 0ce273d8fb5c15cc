#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::json {

// One step of a coding path: an object key, or an array index (whose text is "Index <n>",
// as the platform names it).
struct CodingKey {
    std::string stringValue;
    std::optional<std::int64_t> intValue;

    static CodingKey key(std::string name) { return CodingKey{std::move(name), std::nullopt}; }
    static CodingKey index(std::int64_t position) {
        return CodingKey{"Index " + std::to_string(position), position};
    }

    friend bool operator==(const CodingKey&, const CodingKey&) = default;
};

// The keys from the top of a document down to a value.
using CodingPath = std::vector<CodingKey>;

// The path's keys by their text, joined with "." ("request._0.frame"); empty for the top.
std::string codingPathText(const CodingPath& path);

// The path as whoever wrote the document reads it: member names joined with ".", array positions
// in brackets ("apps[0].windows[2].title"); empty for the top.
std::string memberPathText(const CodingPath& path);

} // namespace platform::json
