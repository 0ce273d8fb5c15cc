#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SystemIdentityResolver.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

// Whether something pinned earlier (a dialog inside its window, a field inside its dialog, a
// window in the window server's catalog) is still there, keeping a thing that is gone apart from
// one that could not be looked at. The probes hold no state, never throw and run on the main
// thread: every attribute copy is a blocking call into the target application.
class DialogService {
public:
#define TOVIK_DIALOG_PRESENCE_CASES(X) X(present, "present") X(absent, "absent") X(unreadable, "unreadable")
    PLATFORM_NESTED_ENUM(DialogPresence, TOVIK_DIALOG_PRESENCE_CASES)
#undef TOVIK_DIALOG_PRESENCE_CASES

    // A fresh reading of elements; `readable` false means some read behind it failed, so an
    // empty list proves nothing.
    struct ChildReading {
        std::vector<ulmark::Element> elements;
        bool readable = true;
    };

    // The attribute copied straight from the platform: no cache, no time-out of its own.
    static ChildReading elements(const std::string& for_, const ulmark::Element& on);
    // Sheets first, then children, each element once (the first occurrence stays).
    static ChildReading traversalChildren(const ulmark::Element& of);
    // A pre-order walk of the root's tree, ended only by its visited set: a failed reading
    // turns a miss into `unreadable` but never hides a match found elsewhere.
    static DialogPresence rawElementPresence(const ulmark::Element& element, const ulmark::Element& in);
    static DialogPresence windowServerPresence(const WindowMutationIdentity& identity);
    static DialogPresence
    windowServerPresence(const WindowMutationIdentity& identity,
                         const SystemIdentityResolver::WindowListProvider& windowListProvider);
};

} // namespace tovik::automation
