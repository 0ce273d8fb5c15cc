/*
 * Builds, copies and codes the context that carries a detection's target and options. Both long
 * constructors end in the same initializer list, and they take the fresh-tree flag as a plain
 * bool, so a context built through them has it set. Decoding starts from the empty context instead
 * and fills in what the JSON holds, which keeps an absent flag absent. A new field has to be added
 * to the long constructor, encode and decode alike, or it is lost on one of those paths.
 */
#include "TovikAutomationKit/AutomationVocabulary/WindowContext.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

// Arguments are matched by position alone. The first four share one type, so two of them swapped
// would still compile and put, say, a bundle path where the bundle identifier belongs. The plain
// bool for the fresh-tree flag turns into a set optional, true or false, and is not left absent.
WindowContext::WindowContext(
    std::optional<std::string> givenApplicationName, std::optional<std::string> givenApplicationBundleId,
    std::optional<std::string> givenApplicationBundlePath,
    std::optional<std::string> givenApplicationExecutablePath,
    std::optional<std::int32_t> givenApplicationProcessId,
    std::optional<std::uint64_t> givenApplicationProcessStartIdentity,
    std::optional<std::string> givenWindowTitle, std::optional<std::int64_t> givenWindowID,
    std::optional<platform::Rect> givenWindowBounds,
    std::optional<WindowMutationIdentity> givenWindowMutationIdentity,
    std::optional<FocusedElementIdentity> givenFocusedElement, std::optional<bool> givenShouldFocusWebContent,
    std::optional<bool> givenIncludeMenuBarElements, std::optional<AXTraversalBudget> givenTraversalBudget,
    bool givenRequiresFreshAccessibilityTree, std::optional<double> givenAccessibilityTimeoutSeconds,
    std::optional<bool> givenAllowApplicationScopedAccessibilityFallback)
    : applicationName(std::move(givenApplicationName)),
      applicationBundleId(std::move(givenApplicationBundleId)),
      applicationBundlePath(std::move(givenApplicationBundlePath)),
      applicationExecutablePath(std::move(givenApplicationExecutablePath)),
      applicationProcessId(givenApplicationProcessId),
      applicationProcessStartIdentity(givenApplicationProcessStartIdentity),
      windowTitle(std::move(givenWindowTitle)), windowID(givenWindowID), windowBounds(givenWindowBounds),
      windowMutationIdentity(std::move(givenWindowMutationIdentity)),
      focusedElement(std::move(givenFocusedElement)), shouldFocusWebContent(givenShouldFocusWebContent),
      includeMenuBarElements(givenIncludeMenuBarElements), traversalBudget(givenTraversalBudget),
      requiresFreshAccessibilityTree(givenRequiresFreshAccessibilityTree),
      accessibilityTimeoutSeconds(givenAccessibilityTimeoutSeconds),
      allowApplicationScopedAccessibilityFallback(givenAllowApplicationScopedAccessibilityFallback) {}

// Delegates to the constructor above with std::nullopt in the budget's place, so there is one
// initializer list to maintain. The argument after the menu bar option is the fresh-tree bool here
// and the budget there; the two overloads differ by that one parameter.
WindowContext::WindowContext(
    std::optional<std::string> givenApplicationName, std::optional<std::string> givenApplicationBundleId,
    std::optional<std::string> givenApplicationBundlePath,
    std::optional<std::string> givenApplicationExecutablePath,
    std::optional<std::int32_t> givenApplicationProcessId,
    std::optional<std::uint64_t> givenApplicationProcessStartIdentity,
    std::optional<std::string> givenWindowTitle, std::optional<std::int64_t> givenWindowID,
    std::optional<platform::Rect> givenWindowBounds,
    std::optional<WindowMutationIdentity> givenWindowMutationIdentity,
    std::optional<FocusedElementIdentity> givenFocusedElement, std::optional<bool> givenShouldFocusWebContent,
    std::optional<bool> givenIncludeMenuBarElements, bool givenRequiresFreshAccessibilityTree,
    std::optional<double> givenAccessibilityTimeoutSeconds,
    std::optional<bool> givenAllowApplicationScopedAccessibilityFallback)
    : WindowContext(std::move(givenApplicationName), std::move(givenApplicationBundleId),
                    std::move(givenApplicationBundlePath), std::move(givenApplicationExecutablePath),
                    givenApplicationProcessId, givenApplicationProcessStartIdentity,
                    std::move(givenWindowTitle), givenWindowID, givenWindowBounds,
                    std::move(givenWindowMutationIdentity), std::move(givenFocusedElement),
                    givenShouldFocusWebContent, givenIncludeMenuBarElements, std::nullopt,
                    givenRequiresFreshAccessibilityTree, givenAccessibilityTimeoutSeconds,
                    givenAllowApplicationScopedAccessibilityFallback) {}

// Works on a full copy, so this context is untouched and a field added later is carried along
// without a change here.
WindowContext
WindowContext::replacingFocusedElement(const std::optional<FocusedElementIdentity>& identity) const {
    WindowContext copy = *this;
    // Assigns the whole optional, so std::nullopt removes an identity the copy brought with it.
    copy.focusedElement = identity;
    // Absent becomes false, while true and false stay as they are. A decoded context without the
    // flag therefore compares unequal to its copy even when the identity is the same, because an
    // empty optional differs from one holding false, and the copy encodes a key the source left
    // out.
    copy.requiresFreshAccessibilityTree = requiresFreshAccessibilityTree.value_or(false);
    return copy;
}

void WindowContext::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("applicationName", applicationName);
    object.encodeIfPresent("applicationBundleId", applicationBundleId);
    object.encodeIfPresent("applicationBundlePath", applicationBundlePath);
    object.encodeIfPresent("applicationExecutablePath", applicationExecutablePath);
    object.encodeIfPresent("applicationProcessId", applicationProcessId);
    object.encodeIfPresent("applicationProcessStartIdentity", applicationProcessStartIdentity);
    object.encodeIfPresent("windowTitle", windowTitle);
    object.encodeIfPresent("windowID", windowID);
    object.encodeIfPresent("windowBounds", windowBounds);
    object.encodeIfPresent("windowMutationIdentity", windowMutationIdentity);
    object.encodeIfPresent("focusedElement", focusedElement);
    object.encodeIfPresent("shouldFocusWebContent", shouldFocusWebContent);
    object.encodeIfPresent("includeMenuBarElements", includeMenuBarElements);
    object.encodeIfPresent("traversalBudget", traversalBudget);
    // A context from either long constructor writes this key even when the flag is false; one
    // decoded without it leaves it out again.
    object.encodeIfPresent("requiresFreshAccessibilityTree", requiresFreshAccessibilityTree);
    object.encodeIfPresent("accessibilityTimeoutSeconds", accessibilityTimeoutSeconds);
    object.encodeIfPresent("allowApplicationScopedAccessibilityFallback",
                           allowApplicationScopedAccessibilityFallback);
}

// Every field is read as optional, so an object with none of these keys gives a context equal to a
// default-constructed one. The keys must match those in encode letter for letter: a misspelt one
// would read as absent and drop the value without an error.
WindowContext WindowContext::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // The default constructor is needed here, since the long ones take a bool for the fresh-tree
    // flag and could not keep it absent.
    WindowContext context;
    context.applicationName = object.decodeIfPresent<std::string>("applicationName");
    context.applicationBundleId = object.decodeIfPresent<std::string>("applicationBundleId");
    context.applicationBundlePath = object.decodeIfPresent<std::string>("applicationBundlePath");
    context.applicationExecutablePath = object.decodeIfPresent<std::string>("applicationExecutablePath");
    context.applicationProcessId = object.decodeIfPresent<std::int32_t>("applicationProcessId");
    // Read as unsigned 64-bit to match the field; a signed type would lose the upper half of its
    // range.
    context.applicationProcessStartIdentity =
        object.decodeIfPresent<std::uint64_t>("applicationProcessStartIdentity");
    context.windowTitle = object.decodeIfPresent<std::string>("windowTitle");
    context.windowID = object.decodeIfPresent<std::int64_t>("windowID");
    context.windowBounds = object.decodeIfPresent<platform::Rect>("windowBounds");
    context.windowMutationIdentity = object.decodeIfPresent<WindowMutationIdentity>("windowMutationIdentity");
    context.focusedElement = object.decodeIfPresent<FocusedElementIdentity>("focusedElement");
    context.shouldFocusWebContent = object.decodeIfPresent<bool>("shouldFocusWebContent");
    context.includeMenuBarElements = object.decodeIfPresent<bool>("includeMenuBarElements");
    context.traversalBudget = object.decodeIfPresent<AXTraversalBudget>("traversalBudget");
    // No default is put in for a missing flag; replacingFocusedElement is where absent turns into
    // false.
    context.requiresFreshAccessibilityTree = object.decodeIfPresent<bool>("requiresFreshAccessibilityTree");
    context.accessibilityTimeoutSeconds = object.decodeIfPresent<double>("accessibilityTimeoutSeconds");
    context.allowApplicationScopedAccessibilityFallback =
        object.decodeIfPresent<bool>("allowApplicationScopedAccessibilityFallback");
    return context;
}

} // namespace tovik::automation
