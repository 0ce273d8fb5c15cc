#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "TovikAutomationKit/DetachedAccessibilityWorkers/DeterministicDesktopLeafSelector.hpp"
#include "TovikAutomationKit/Dock/DockContextMenuSelection.hpp"
#include "TovikAutomationKit/Dock/DockGenerationBoundElement.hpp"
#include "TovikAutomationKit/Dock/DockItem.hpp"
#include "TovikAutomationKit/Dock/DockLeafSnapshot.hpp"

namespace tovik::automation {

// The Dock, read through the Dock process's accessibility tree. Bound to the main domain. An
// item is chosen by name through the deterministic leaf selector, and every action is pinned to
// the Dock process generation and the chosen leaf, both read again just before the event.
class DockService final {
public:
    // "/Applications", "/System/Applications", "/Applications/Utilities" and "~/Applications",
    // the tilde expanded.
    static std::vector<std::string> defaultApplicationFolders();

    // Bundles of Dock titles that no running application names are looked up in
    // `applicationFolders`, in order.
    explicit DockService(std::vector<std::string> applicationFolders = defaultApplicationFolders());

    // ---- Items and their discovery.
    // The first running application whose bundle identifier is "com.apple.dock".
    std::shared_ptr<platform::workspace::RunningApplication> findDockRunningApplication() const;
    // The titled, framed children of the Dock's item list; throws DockError::dockListNotFound.
    std::vector<DockLeafSnapshot> dockLeafSnapshots(const ulmark::Element& in) const;
    // The four bit patterns of the rectangle, each as 16 lower-case hexadecimal digits, joined
    // by ":".
    static std::string canonicalDockFrame(const platform::Rect& rect);
    DeterministicDesktopLeafSelector::Selection<DockLeafSnapshot>
    selectDockLeaf(const std::string& named, const std::vector<DockLeafSnapshot>& snapshots) const;
    // Refuses unless the Dock runs now under the identity's pid and start identity.
    void validateDockProcessIdentity(const ApplicationProcessIdentity& identity) const;
    DockGenerationBoundElement resolveDockElement(const std::string& appName) const;
    // Refuses unless both records name the same generation, element and resolved leaf.
    void validateDockLeafRefresh(const DockGenerationBoundElement& expected,
                                 const DockGenerationBoundElement& refreshed,
                                 const std::string& appName) const;
    ulmark::Element findDockElement(const std::string& appName) const;
    static DockItemType determineItemType(const std::string& role, const std::string& subrole,
                                          const std::string& title);
    // A running application of that localized name, else one whose name holds the title, else
    // a bundle of that name in the application folders.
    std::optional<std::string> findBundleIdentifier(const std::string& for_) const;
    std::optional<DockItem> makeDockItem(const ulmark::Element& from, std::int64_t index,
                                         bool includeAll) const;
    std::vector<DockItem> listDockItemsImpl(bool includeAll) const;
    DockItem findDockItemImpl(const std::string& name) const;

    // ---- Actions.
    // Presses the item; gives the evidence of the leaf pressed.
    DesktopSelectedLeafEvidence launchFromDockImpl(const DockGenerationBoundElement& target,
                                                   const std::string& appName) const;
    // Right-clicks the item and, with `menuItem`, presses that entry of the menu it opens; gives
    // the item's evidence, then the entry's.
    std::vector<DesktopSelectedLeafEvidence>
    rightClickDockItemImpl(const DockGenerationBoundElement& target, const std::string& appName,
                           const std::optional<std::string>& menuItem) const;
    DockContextMenuSelection findContextMenuItem(const std::string& selector, const ulmark::Element& for_,
                                                 const ApplicationProcessIdentity& processIdentity,
                                                 std::uint64_t delayNanoseconds) const;
    void clickContextMenuItem(const std::string& selector, const ulmark::Element& for_) const;

    const std::vector<std::string>& applicationFolders() const { return applicationFolders_; }

private:
    std::vector<std::string> applicationFolders_;
};

} // namespace tovik::automation
