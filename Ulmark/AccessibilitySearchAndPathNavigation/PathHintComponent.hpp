#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ulmark {

// One segment of a text path hint read into attribute criteria: "role:AXButton, title:'OK'",
// or "role=AXButton" when the segment has no colon pairs. Short keys written exactly as in
// `PathUtils::attributeKeyMappings` become their accessibility attribute; other keys stay as
// written. Read-only once made.
class PathHintComponent {
public:
    // Nothing (after a warning in the accessibility log) when the segment yields no criteria.
    // Main domain only: it logs.
    [[nodiscard]] static std::optional<PathHintComponent> make(std::string_view pathSegment);

    // Attribute to expected value; never empty.
    const std::map<std::string, std::string>& criteria() const { return criteria_; }
    // The segment exactly as given.
    const std::string& originalSegment() const { return originalSegment_; }

private:
    PathHintComponent(std::map<std::string, std::string> criteria, std::string originalSegment)
        : criteria_(std::move(criteria)), originalSegment_(std::move(originalSegment)) {}

    // The same table as the text path hints' short keys.
    static const std::map<std::string, std::string>& attributeAliases();

    std::map<std::string, std::string> criteria_;
    std::string originalSegment_;
};

} // namespace ulmark
