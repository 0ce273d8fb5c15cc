#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <optional>

#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowTarget.hpp"

namespace tovik::automation {

// Which listed window a caller's title names, for every road that acts on a window it names by
// its title: the chooser of a caller's words (`ControlWordsChooser`), never the first window of a
// list whose titles merely hold the text. A title equal to it decides, exactly and then in any
// case; only when none is equal does the one window whose title begins with it as whole words and
// then only states more ("Report (2)", "Report — Edited" does not) count. "Report" never names
// "Quarterly Report". Pure: callable from any thread.
class WindowTitleChooser {
public:
    // The windows `title` names at the chooser's deciding tier, in the order given: the ones
    // titled so (`equal`), else the ones whose titles begin with it and only state more; none when
    // no title names it so (one that only contains it never does). Never throws.
    struct Named {
        bool equal = false;
        std::vector<std::size_t> positions;
    };
    static Named named(const std::string& title, const std::vector<ServiceWindowInfo>& windows);

    // The position in `windows` of the window `title` names. Throws a pre-dispatch refusal
    // (`DesktopActionFailure`, nothing sent) naming the windows when two are titled so, when two
    // begin with it, or when titles only contain it; `TovikError.windowNotFound` with `criteria`
    // when no title holds it at all.
    static std::size_t choose(const std::string& title, const std::vector<ServiceWindowInfo>& windows,
                              const std::string& criteria);

    // For a window mutation to pin: the position, among the windows `target` lists, of the window
    // it names: of a title (alone or in an application), the one titled so; of anything else the
    // first listed. `TovikError.windowNotFound` ("No window matched " and the target) when none is
    // listed or no title holds the text.
    static std::size_t pinnedPosition(const WindowTarget& target,
                                      const std::vector<ServiceWindowInfo>& windows);

    // The name by which a target names the application that owns its window (an application, an
    // index in it or a title in it), where it names one: the owner of the window pinned must be
    // the application that name names by equality.
    static std::optional<std::string> namedOwner(const WindowTarget& target);
};

} // namespace tovik::automation
