#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Ulmark/AccessibilityVocabulary/AttributeValue.hpp"

namespace ulmark {

// A query's outcome over several elements: one attribute map per element found. It has no
// success flag.
struct MultiQueryResponse {
    std::string commandId;
    std::optional<std::vector<std::map<std::string, AttributeValue>>> elements{};
    std::optional<std::int64_t> count{};
    std::optional<std::string> error{};
    std::optional<std::vector<std::string>> debugLogs{};

    // Without a count, the number of elements when there are elements; a given count is kept
    // even when it differs.
    MultiQueryResponse(std::string id, std::optional<std::vector<std::map<std::string, AttributeValue>>> found,
                       std::optional<std::int64_t> number, std::optional<std::string> message,
                       std::optional<std::vector<std::string>> logs)
        : commandId(std::move(id)), elements(std::move(found)), count(number), error(std::move(message)),
          debugLogs(std::move(logs)) {
        if (!count && elements) count = static_cast<std::int64_t>(elements->size());
    }

    void encode(platform::json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encode("commandId", commandId);
        object.encodeIfPresent("elements", elements);
        object.encodeIfPresent("count", count);
        object.encodeIfPresent("error", error);
        object.encodeIfPresent("debugLogs", debugLogs);
    }
    static MultiQueryResponse decode(const platform::json::Decoder& decoder) {
        const auto object = decoder.object();
        auto elements = object.decodeIfPresent<std::vector<std::map<std::string, AttributeValue>>>("elements");
        // A count read stays as read, also when the elements are absent or number otherwise.
        const auto count = object.decodeIfPresent<std::int64_t>("count");
        MultiQueryResponse response(object.decode<std::string>("commandId"), std::move(elements), count,
                                    object.decodeIfPresent<std::string>("error"),
                                    object.decodeIfPresent<std::vector<std::string>>("debugLogs"));
        response.count = count;
        return response;
    }
    static constexpr std::string_view typeName = "MultiQueryResponse";
};

} // namespace ulmark
