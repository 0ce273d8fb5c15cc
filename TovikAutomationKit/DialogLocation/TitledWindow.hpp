#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

// A window a dialog road may take by its title: the title, its owner's process and its
// application's name.
struct TitledWindow {
    std::string title;
    std::int32_t pid = 0;
    std::string application;
};
// The one rule by which every dialog road takes a window by a caller's title. The windows of
// `windows`, in their order, that the title names: those whose title is exactly it
// (`windowTitleEquals`); failing any, the one window of the named application (`named`) whose
// title holds it (ignoring case), when it alone does and its title is the text in any case or
// begins with it as whole words and then only states more (`ControlWordsChooser`). Nothing
// otherwise: a title that only holds the text may be any other document ("Report" in
// "Quarterly Report"), of the named application too. Every window
// whose title holds the text is then added to `partialMatches`, as the refusal names it.
// `holders` receives every window whose title is or holds the text, in their order.
std::vector<std::int64_t> windowsNamedByTitle(const std::vector<TitledWindow>& windows,
                                              const std::string& title,
                                              std::optional<std::int32_t> named,
                                              std::vector<std::string>* partialMatches,
                                              std::vector<std::int64_t>* holders = nullptr);
// The refusal of a window title that names no window exactly and only holds the text of
// the windows `partialMatches` describes.
DesktopActionFailure partialTitleRefusal(const std::string& title,
                                         const std::vector<std::string>& partialMatches);

} // namespace tovik::automation
