#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which control a caller's words name, for every road that picks a control by its text.
//
// The rule, once: equality outranks containment. A road names the readings under which it
// compares a text with a control's texts (exact, then normalised, as that road normalises), and
// the first reading under which any control equals the text decides. Only when none does may a
// control that holds the text count, and only as the one control whose text begins with it as
// whole words and then says no more than its state, set off by a mark or a number ("Battery" in
// "Battery, 80%", "Wi-Fi" in "Wi-Fi: On"): never one that runs it into a word of its own ("Saved",
// "Documents" for "Docu"), never one with words before it, which may say its opposite in any
// language ("Don't Save", "Force Quit", "Nicht sichern", "Sticky Notes"), and never one whose name
// runs on past the asked words, which may say more or otherwise in words no list knows ("Cancel
// Subscription", "Fermer sans enregistrer", "Delete Forever", "Save As…", "Safari Technology
// Preview"), nor one whose state throws work away or widens the act ("Close, Don't Save", "Quit
// (and discard)", "Schließen, nicht sichern", "Fermer (sans enregistrer)"), read in each language
// whose cancel the library reads. Two such holders are no choice. A reading that leaves nothing of the asked
// text compares nothing: ellipses alone name only a control titled with those very ellipses.
//
// Every road that turns a caller's name for a thing (an application's name, a window's title, a
// button's name or identifier, a menu path, a Dock item, an element's query) into the thing it
// acts on, and the evidence each takes for that thing's identity. None takes a neighbour of it: a
// name that merely holds the caller's, a mark standing in for a title that says otherwise, or the
// first of a list.
//
// Applications, by `ApplicationIdentifierMatcher`, whose names tier is this chooser (exactly, then
// canonically caseless, equality only):
// - `ApplicationServiceProtocol::namedApplication` (`ApplicationService`'s own: the matcher's
//   `named`, its process id, bundle identifier, bundle path, name or executable equal to the
//   selector, never its fuzzy search; by default the search's answer when the selector names it
//   so, `requireNamed`): quit, activate (and the protocol's pinned activation), hide, unhide, hide
//   others and relaunch of `ApplicationService`; `MenuService::stableProcessIdentity` and the menu
//   clicks by path and by name (whose menus are then listed by the process found);
//   `DialogLocator::targetApplication` (the prepared and targeted dialog roads); and
//   `WindowManagementService::requireNamedOwner`, the owner of a window pinned by its
//   application's name. None equal: `TovikError.appNotFound` naming the nearest ("Sticky Notes
//   (PID:812)" for "Notes"); two: `ambiguousAppIdentifier` naming both.
// - The bridge client's `namedApplication` (the host's find, taken only when the selector names
//   it by equality) for `pinnedApplication` (quit, activate, hide), `clickMenuItemResult`,
//   `clickMenuItemByNameResult` and the owner of `resolvedPinnedWindowMutation`.
// - `DialogLocator::runningApplication` (the application whose dialog a hint names, its buttons
//   then pressed): its "PID:", a bundle identifier exactly, else a name exactly then in any case;
//   two equal are refused naming both, and a hint that names none is refused naming the running
//   applications whose names only hold it (`applicationsResembling`).
// - `DesktopTargetPlanning::ApplicationMutationSelector::select` (the client program's mutations):
//   a process id, a bundle identifier or an exact name; every other kind is refused.
// - `DockService::findBundleIdentifier`: the running application whose name is a Dock item's
//   title, for the bundle identifier the Dock listing and find report (an equal name only; equal
//   names under two identifiers leave it unknown), else the bundle of that file name.
// Roads that only list or search keep the matcher's fuzzy search (`findApplication`,
// `isApplicationRunning`): the listings of an application's windows and menus, the element and
// observation lookups, capture and element detection, the bridge's `findApplication`, and
// `FocusManagementService::findBestWindow` (a lookup no road acts through, by a title fragment).
// A launch by name opens the installed bundle of that file name, else the one the index names
// (`spotlightBestMatch`: a display or file name equal to the text in any case, never one that
// holds it; none equal: `TovikError.appNotFound`), and only then binds the running application
// by the matcher.
//
// Windows:
// - `WindowManagementService::pinnedWindowMutation` (every window mutation of the service: move,
//   resize, bounds, maximize, minimize, restore, close, focus) and the bridge client's
//   `resolvedPinnedWindowMutation`: a window id exactly; a title, alone or in an application, by
//   `WindowTitleChooser` (this chooser over the listed titles, exactly then in any case, else the
//   one holder stating no more; two refused naming both, titles that only contain it refused
//   naming them; a title alone is looked up among every application's windows, each application
//   listed by its process id, so two of one name are two listings); an application's name, its
//   first listed window, whose owner must be the application the name names by equality; an
//   index, that window of it; the frontmost, the best window of the frontmost process.
// - `windowsNamedByTitle`, for every dialog road that takes a window by its title: the title
//   exactly, else the named application's one window whose title this chooser's holder rule takes
//   (in any case, stating no more); the targeted dialog road refuses a lone window that only holds
//   it.
// - `DesktopTargetPlanning::WindowCandidateSelector` (the client program's window mutations): a
//   window id, an index, or a title by `WindowTitleChooser::named` (exactly, then in any case,
//   else the one holder stating no more; two refused as ambiguous, titles that only contain it
//   refused naming their windows' ids), the proof counted over the windows so named.
//
// Controls, by this chooser:
// - `DeterministicDesktopLeafSelector::select` (AccessibilityReading), a desktop leaf by
//   name: exact, normalised, dash-folded, then, where its caller allows it, the one holder. Its
//   callers: `DockService::selectDockLeaf` (a Dock item to launch, right-click or remove; holders
//   allowed, so "Notes" never reaches a lone "Sticky Notes" nor "Safari" a "Safari Technology
//   Preview"), `DockService::findDockItemImpl` (a Dock item to report; holders allowed) and the
//   bridge's check that a found Dock item answers its name (`dockItem`, the item the only
//   candidate), `DockService::findContextMenuItem` (an entry of a Dock item's menu to press,
//   "Remove from Dock" among them, by its whole title; holders allowed, so "Quit" never presses
//   "Force Quit", nor the Russian word for quit the Russian force quit that runs on from it),
//   `MenuBarItemSelector::select` (a menu-bar item to click, for the menu service, the
//   observation target resolver's background click and the bridge client; holders always
//   allowed) and `MenuService::resolveAXMenuExtra` (a menu extra to click; holders when the menu
//   service's partial matching is on).
// - `MenuService::menuItemMatchIndexes` (each level of a menu path to press) and
//   `NamedMenuPathSearch::collect` (a menu item named anywhere in the menus): equality only.
// - `MenuExtraOpenStateWalk` (whether an extra's menu is open, and its frame): the extra named by
//   an equal text, then, with partial matching on, the one holder; a desktop menu counts as the
//   extra's when one of its items speaks of the extra by its first words (`wordsToo`: nothing is
//   pressed by it, so "Battery Settings…" counts for "Battery").
// - `DialogLocator::resolveButton` (the button `clickButton` presses, and the file panels' action
//   button): exact, trimmed, normalised, then the one holder; the identifiers and the default
//   button stand in only after that, for "default", for a text that asks for a save or an export
//   by its first words (`wordsToo`: the caller's own text, "Save As", is read, not chosen) or a
//   cancel, and never for a button that throws work away. For a save or an export, the button
//   marked "OKButton", the default button or the one confirming button stands in only when its
//   title is blank or reads as that act (`meansSave`, `meansExport`: "Sichern" for "Save"), and
//   "CancelButton" only when its title is blank or reads as cancel; otherwise the press is refused,
//   naming the title.
// - The button a prepared click presses in its exact dialog (trimmed, then normalised equality)
//   and the one a discovered dialog's click presses (literal equality): equality only; a prepared
//   "default" takes the button marked "OKButton" only when its title does not throw work away
//   (`discardsWork`: "Erase", "Löschen"), otherwise it is refused naming the title.
// - `DialogLocator::dismissalReading`, for the prepared dismissal and `dismissDialog`: a button
//   that reads as cancel, or a Close or OK that is the dialog's only button; never "No" or any
//   other answer to the dialog's question.
// - `DialogLocator::namedTextFields`, for the field `DialogLocator::textField` takes and the
//   exact road's field (a text field to type into): a title, placeholder or description equal to
//   the label, else the one field whose text begins with it.
// - `DialogLocator::labelNames`, for the file panel's disclosure control (pressed to show the
//   details) and its name field (typed into): a label that names "Show Details" or the name,
//   never one that merely holds it.
// - `ElementQueryChooser` (an element taken by a caller's query: trimmed, then lower-cased
//   equality, then the one holder; two holders refused naming both; of equal ones the road's own
//   rank), for every road that acts on such an element:
//   `ClickService::resolveTargetElement` (the snapshot's element a click by query presses or
//   clicks, and the exact-element focus writes focus to), `ClickService::searchElement` (the live
//   element a query click without a snapshot reaches, through `chooseInTree`),
//   `AutomationElementResolver::resolve` by query (the live element of the snapshot's window a
//   click reaches when the snapshot names none, and the element a typed value is written to
//   without a snapshot), `TypeService::resolveTargetElement` and `searchTextFields` (the field a
//   typed text is clicked into or written to), `ScrollService::findElementFrame` and
//   `searchScrollableElement` (the element a foreground wheel scrolls), and
//   `findDetectedElements` / `chooseDetectedElement` (the element a background scroll, a set value
//   or a performed action is aimed at).
// Roads that only read or report keep containment, since nothing is pressed by them: the wait for
// an element's live walk (`UIAutomationService::searchElementRecursively`; its snapshot road is
// `ClickService::resolveTargetElement`, where two holders count as a miss) and the bridge's check
// of the element it reports (`TovikBridgeOperationReceiptSemantics::element`), the facade's
// `findElement` by label, the snapshot store's `findElements`, and Ulmark's `Element::findElement`
// and `searchElements`; Ulmark's locators and paths compare by the match type their caller names,
// exact unless containment is asked for.
// Containment that only refuses stays where it is: a request or a dialog that speaks of
// replacing is no plain press (`answersOverwriteConfirmation`, `ownsReplacingButton`), and a save
// is proven for any button whose title holds "save" (`isSaveLikeAction`). `titlesMatchPartial`
// and `menuTitleCandidatesContainNormalized` (AutomationVocabulary) hold substrings for no road:
// nothing picks a control with them.
namespace tovik::automation {

class ControlWordsChooser {
public:
    // One way of reading a text for comparison; what the road compares is the reading of the
    // asked text with the reading of each control's text, canonically composed.
    using Reading = std::function<std::string(std::string_view)>;

    enum class Kind { equal, beginsWithWords };

    // What may follow the asked words in a holder. A road that picks a control to act on takes
    // only a state set off from them; one that reads what a text speaks of ("Save As" asks for a
    // save, "Battery Settings" speaks of the battery) takes further words too, so long as they
    // neither throw work away nor widen the act.
    enum class Continuation { stateOnly, wordsToo };

    struct Choice {
        Kind kind;
        // For `equal`, the reading that decided, counted from 0; for `beginsWithWords`, the number
        // of equality readings.
        std::size_t reading;
        // The positions of the controls that matched at the deciding tier, in the order given.
        std::vector<std::size_t> matches;

        // The control chosen: the one match, or with `firstEqualWins` the first of several equal
        // ones. Never one of several holders.
        std::optional<std::size_t> chosen(bool firstEqualWins = false) const;
    };

    // The readings tried for equality, in order; the reading holders are judged by, or none when
    // the road admits equality only; and what may follow the asked words in a holder.
    ControlWordsChooser(std::vector<Reading> equalities, std::optional<Reading> containment,
                        Continuation continuation = Continuation::stateOnly);

    // The deciding tier for `asked` among the controls, each given by its texts (a control
    // without texts never matches); nothing when no control matches at any tier.
    std::optional<Choice> choose(std::string_view asked,
                                 const std::vector<std::vector<std::string>>& controls) const;

    // Whether one control's text names `asked` under this chooser's rule, for the roads that judge
    // one control at a time: equal under a reading, or beginning with it as whole words followed
    // by what its continuation admits.
    bool names(std::string_view asked, std::string_view text) const;

    // Whether `text` begins with `asked` as whole words: the asked text, then the end, a blank or
    // a mark that ends a word (an apostrophe or a hyphen does not). Both are compared as given.
    static bool beginsWithWords(std::string_view text, std::string_view asked);

    // Whether a title throws work away: it declines a save ("Don't Save", "Do Not Save", "Close
    // Without Saving", "Nicht sichern", "Fermer sans enregistrer") or discards, deletes, erases,
    // reverts or moves to the trash ("Löschen", "Move to Trash"), in each language whose cancel
    // the library reads.
    static bool discardsWork(std::string_view title);

    // Whether a title reads as a save, or as an export, in the languages whose cancel the library
    // reads: it is the platform's word ("Save", "Sichern", "Enregistrer"; "Export",
    // "Exportieren"), or begins with it and goes on in words that neither throw work away nor
    // widen the act ("Save As…", "Sichern unter…"). A title it cannot read never does.
    static bool meansSave(std::string_view title);
    static bool meansExport(std::string_view title);

    // Whether a title reads as cancel, in the languages the library knows ("Cancel",
    // "Abbrechen", "Annuler", …); a title it cannot read never does.
    static bool meansCancel(std::string_view title);

    // Whether a title only acknowledges or closes ("OK", "Close", "Dismiss", "Schließen", …): as a
    // dialog's only button it lets the dialog go; beside another it may answer its question.
    static bool acknowledges(std::string_view title);

    // A title as the meanings read it: trimmed, without "…" and "...", typographic apostrophes made
    // straight, lower-cased, inner blanks collapsed to one space.
    static std::string meaningReading(std::string_view title);

private:
    std::vector<Reading> equalities_;
    std::optional<Reading> containment_;
    Continuation continuation_;
};

} // namespace tovik::automation
