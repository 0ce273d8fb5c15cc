#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/ControlWordsChooser.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

// Which element a caller's query names, for every road that clicks, types into, scrolls or acts
// on an element taken by a query, in a snapshot or in the live tree: `ControlWordsChooser` under
// the query roads' readings, the query and each text trimmed, then lower-cased too. An element
// with a text equal to the query outranks every other, whatever their order; of several equal
// ones the road's own ranking decides. Only where none is equal does an element whose text
// begins with the query count, as the one such element whose text then states no more than
// itself ("Save…", "Battery, 80%"): "Save" never reaches "Don't Save", "Quit" never "Force Quit",
// "Password" never "Password Hint". Two such elements are refused, naming both, before anything
// is sent.

namespace tovik::automation {

class ElementQueryChooser {
public:
    ElementQueryChooser() = delete;

    // Whether the element at position `a` goes before the one at `b`, both equal to the query.
    using Outranks = std::function<bool(std::size_t a, std::size_t b)>;

    // The chooser with the query roads' readings, for a road that judges the deciding tier itself.
    static const ControlWordsChooser& chooser();

    // The position of the element `query` names among `candidates`, each given by its texts (one
    // without texts never matches): of several equal ones the first by `outranks` (without it, the
    // first given). None when no element is named. Throws `ambiguity` when two or more only begin
    // with the query.
    static std::optional<std::size_t> choose(std::string_view query,
                                             const std::vector<std::vector<std::string>>& candidates,
                                             const Outranks& outranks = {});

    // The refusal of a query the elements at `matches` answer alike, naming each by the text of
    // its that answers it.
    static TovikError ambiguity(std::string_view query, const std::vector<std::vector<std::string>>& candidates,
                                const std::vector<std::size_t>& matches);
};

} // namespace tovik::automation
