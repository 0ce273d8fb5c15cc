#include "Ulmark/AccessibilityCommandLayer/SearchLogEntry.hpp"

#include <utility>

namespace ulmark {

namespace {
std::string_view key(SearchLogEntry::CodingKeys codingKey) {
    return platform::rawValue(codingKey);
}
} // namespace

SearchLogEntry::SearchLogEntry(std::int64_t depth, std::optional<std::string> elementRole,
                               std::optional<std::string> elementTitle,
                               std::optional<std::string> elementIdentifier, std::int64_t maxDepth,
                               std::optional<std::map<std::string, std::string>> criteria, std::string status,
                               std::optional<bool> isMatch)
    : depth_(depth), elementRole_(std::move(elementRole)), elementTitle_(std::move(elementTitle)),
      elementIdentifier_(std::move(elementIdentifier)), maxDepth_(maxDepth), criteria_(std::move(criteria)),
      status_(std::move(status)), isMatch_(isMatch) {}

void SearchLogEntry::encode(platform::json::Encoder& encoder) const {
    using Key = CodingKeys;
    auto object = encoder.object();
    object.encode(key(Key::depth), depth_);
    object.encodeIfPresent(key(Key::elementRole), elementRole_);
    object.encodeIfPresent(key(Key::elementTitle), elementTitle_);
    object.encodeIfPresent(key(Key::elementIdentifier), elementIdentifier_);
    object.encode(key(Key::maxDepth), maxDepth_);
    object.encodeIfPresent(key(Key::criteria), criteria_);
    object.encode(key(Key::status), status_);
    object.encodeIfPresent(key(Key::isMatch), isMatch_);
}

SearchLogEntry SearchLogEntry::decode(const platform::json::Decoder& decoder) {
    using Key = CodingKeys;
    const auto object = decoder.object();
    auto depth = object.decode<std::int64_t>(key(Key::depth));
    auto elementRole = object.decodeIfPresent<std::string>(key(Key::elementRole));
    auto elementTitle = object.decodeIfPresent<std::string>(key(Key::elementTitle));
    auto elementIdentifier = object.decodeIfPresent<std::string>(key(Key::elementIdentifier));
    auto maxDepth = object.decode<std::int64_t>(key(Key::maxDepth));
    auto criteria = object.decodeIfPresent<std::map<std::string, std::string>>(key(Key::criteria));
    auto status = object.decode<std::string>(key(Key::status));
    auto isMatch = object.decodeIfPresent<bool>(key(Key::isMatch));
    return SearchLogEntry(depth, std::move(elementRole), std::move(elementTitle),
                          std::move(elementIdentifier), maxDepth, std::move(criteria), std::move(status),
                          isMatch);
}

} // namespace ulmark
