#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovik::automation {

// The texts an element's label is chosen from.
struct ElementLabelInfo {
    std::string role;
    std::optional<std::string> label;
    std::optional<std::string> title;
    std::optional<std::string> value;
    std::optional<std::string> roleDescription;
    std::optional<std::string> description;
    std::optional<std::string> identifier;
    std::optional<std::string> placeholder;
    friend bool operator==(const ElementLabelInfo&, const ElementLabelInfo&) = default;
};

// The one human-readable label of an element. Only buttons fall back to their children's texts
// and then to their identifier, turned readable by the caller's cleaner. Pure.
class ElementLabelResolver {
public:
    ElementLabelResolver() = delete;

    // Whether the caller should collect the texts of the element's descendants first.
    static bool needsChildTexts(const ElementLabelInfo& info);
    static std::optional<std::string> resolve(const ElementLabelInfo& info, const std::vector<std::string>& childTexts,
                                              const std::function<std::string(const std::string&)>& identifierCleaner);

private:
    static std::optional<std::string> firstNonGeneric(const std::vector<std::optional<std::string>>& candidates);
    static std::optional<std::string> normalize(const std::optional<std::string>& text);
};

} // namespace tovik::automation
