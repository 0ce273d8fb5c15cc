/*
 * Finds a live accessibility element again, either the one a snapshot recorded or the one a text
 * query names. The process is settled first, then turned into starting elements, and one bounded
 * walk hands the readable elements below them to a callback. For a snapshot element the callback
 * keeps the highest score and stops at an exact match; for a query it gathers the candidates and
 * leaves the choice to ElementQueryChooser. A process or window that cannot be settled becomes an
 * empty list of roots, which ends as no element. Nothing found is kept between calls, so each
 * search reads the tree anew.
 */
#include "TovikAutomationKit/WindowManagementAndFocus/AutomationElementResolver.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXTreeCollector.hpp"
#include "TovikAutomationKit/AccessibilityReading/SnapshotElementIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementQueryChooser.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"

namespace tovik::automation {

namespace {

using Descriptor = AXDescriptorReader::Descriptor;
using RunningApplicationRef = std::shared_ptr<platform::workspace::RunningApplication>;

// Counts elements taken off the stack in one walk, over all its roots together. Unreadable
// elements, elements of another process and elements met twice use it up as well.
constexpr std::int64_t kResolverExaminationLimit = 4000;
constexpr float kResolverWindowLookupTimeout = 1.0F;
// A frame within 4 points of the snapshot's.
constexpr std::int64_t kResolverNearFrameScore = 180;

// Both sides of a text comparison must go through this, or " OK " and "ok" would differ.
std::string resolverNormalized(const std::string& text) {
    return platform::text::lowercased(platform::text::trimmingWhitespacesAndNewlines(text));
}

// A missing attribute gives no value, but one stored as an empty string is returned as such, so
// callers that need words must still check for blanks.
std::optional<std::string> resolverAttribute(const DetectedElement& element, const std::string& name) {
    const auto found = element.attributes.find(name);
    if (found == element.attributes.end())
        return std::nullopt;
    return found->second;
}

// The workspace can still hand out an object for a process that has ended; it is treated here like
// a process that was never found.
RunningApplicationRef liveApplication(std::int32_t pid) {
    auto application = platform::workspace::backend()->runningApplication(pid);
    if (application && application->isTerminated())
        return nullptr;
    return application;
}

} // namespace

std::optional<ulmark::Element>
SystemAutomationWindowRootResolver::window(std::uint32_t number, const RunningApplicationRef& of) const {
    const auto handle = windowIdentityService_.findWindow(number, of, kResolverWindowLookupTimeout);
    if (!handle)
        return std::nullopt;
    return handle->element;
}

// The menu bar roles decide at once, whatever the type or id. Other menu elements need more
// evidence, since a menu may also belong to a window: either a source of applicationmenubar or one
// of the two id prefixes. So "menu_file" is searched from the application, while a menuItem with
// the id "elem_3" and no source is searched from its window.
bool DetectedElementRootPolicy::requiresApplicationRoot(const DetectedElement& element) {
    const auto roleAttribute = resolverAttribute(element, "role");
    const auto role = roleAttribute ? std::optional<std::string>(platform::text::lowercased(*roleAttribute)) : std::nullopt;
    const bool prefixed = element.id.starts_with("menu_") || element.id.starts_with("menuitem_");
    if (role == "axmenubar" || role == "axmenubaritem")
        return true;
    const bool menuLike = element.type == ElementType::menu || element.type == ElementType::menuItem ||
                          role == "axmenu" || role == "axmenuitem" || prefixed;
    // The source attribute counts for menu-like elements only; a button that carries it still
    // starts from a window.
    if (!menuLike)
        return false;
    const auto source = resolverAttribute(element, "source");
    if (source && platform::text::lowercased(*source) == "applicationmenubar")
        return true;
    return prefixed;
}

AutomationElementResolver::AutomationElementResolver(std::shared_ptr<const AutomationWindowRootResolving> windowRootResolver,
                                                     std::shared_ptr<const AutomationElementTreeReading> treeReader)
    : windowRootResolver_(std::move(windowRootResolver)), treeReader_(std::move(treeReader)) {}

// A target process must not contradict the context: a different process identifier or bundle
// identifier gives null rather than a guess. Without a target the order is the context's process,
// then its bundle, then the frontmost application.
RunningApplicationRef AutomationElementResolver::application(const std::optional<WindowContext>& windowContext,
                                                             std::optional<std::int32_t> targetProcessIdentifier) const {
    const auto contextPid = windowContext ? windowContext->applicationProcessId : std::nullopt;
    const auto contextBundle = windowContext ? windowContext->applicationBundleId : std::nullopt;
    if (targetProcessIdentifier) {
        if (contextPid && *contextPid != *targetProcessIdentifier)
            return nullptr;
        auto application = liveApplication(*targetProcessIdentifier);
        if (!application)
            return nullptr;
        const auto bundle = application->bundleIdentifier();
        // The bundles are compared only when both are known, so an application without a bundle
        // identifier is accepted on its process identifier alone.
        if (contextBundle && bundle && *contextBundle != *bundle)
            return nullptr;
        return application;
    }
    if (!windowContext)
        return platform::workspace::backend()->frontmostApplication();
    if (contextPid) {
        // A process that is found but has terminated ends the search with null. One the workspace
        // does not know falls through to the bundle, which can lead to a relaunched application
        // under a new process identifier.
        if (auto application = platform::workspace::backend()->runningApplication(*contextPid))
            return application->isTerminated() ? nullptr : application;
    }
    if (contextBundle) {
        const auto matching = platform::workspace::backend()->runningApplications(*contextBundle);
        if (!matching.empty())
            return matching.front();
    }
    return platform::workspace::backend()->frontmostApplication();
}

// Gives the elements a walk starts from, narrowed as far as the context allows: the application
// alone for menu bar elements, one window for a window number, a titled window with the
// application, or all windows with the application. An empty list means there is nothing to
// search, and callers then find no element.
std::vector<ulmark::Element> AutomationElementResolver::roots(const std::optional<WindowContext>& windowContext,
                                                              std::optional<std::int32_t> targetProcessIdentifier,
                                                              const std::optional<DetectedElement>& detectedElement) const {
    const auto app = application(windowContext, targetProcessIdentifier);
    if (!app)
        return {};
    const ulmark::Element root(platform::ax::backend()->createApplication(app->processIdentifier()));
    // This comes before the window number is looked at, because a menu bar hangs from the
    // application element and a walk that starts at a window would not reach it.
    if (detectedElement && DetectedElementRootPolicy::requiresApplicationRoot(*detectedElement))
        return {root};
    if (windowContext && windowContext->windowID) {
        // Window numbers are 32 bits wide here while the context may hold a larger value.
        // 5,000,000,000 is above the limit of 4,294,967,295, so it gives no roots instead of being
        // cut down to some other window's number.
        const auto number = platform::narrow<std::uint32_t>(*windowContext->windowID);
        if (!number)
            return {};
        if (auto window = windowRootResolver_->window(*number, app))
            return {std::move(*window)};
        // A numbered window that is not found ends the search. Falling back to other windows could
        // return a similar control from the wrong one.
        return {};
    }
    // A failed read counts as having no windows; the application element is still added below, so
    // the search can go on.
    const auto windows = root.windows().value_or(std::vector<ulmark::Element>{});
    if (windowContext && windowContext->windowTitle) {
        // The context's title is trimmed, and a blank one counts as no title. The window's own
        // title is compared as it reads, case included, and the first equal window is taken.
        const auto title = platform::text::trimmingWhitespacesAndNewlines(*windowContext->windowTitle);
        if (!title.empty()) {
            for (const auto& window : windows)
                if (window.title() == title)
                    return {window, root};
        }
    }
    // The focused window can appear again among the windows and below the application element.
    // Searches must therefore expect to meet an element more than once.
    std::vector<ulmark::Element> result;
    if (auto focused = root.focusedWindow())
        result.push_back(std::move(*focused));
    result.insert(result.end(), windows.begin(), windows.end());
    result.push_back(root);
    return result;
}

// An explicit stack replaces recursion, so a deep tree cannot exhaust the call stack. It pops from
// the back: the last root, and the last child of an element, are examined first, which decides
// what "first met" means for equal scores.
void AutomationElementResolver::walk(const std::vector<ulmark::Element>& in,
                                     std::optional<std::int32_t> targetProcessIdentifier,
                                     const std::function<bool(const ulmark::Element&, const Descriptor&)>& stopsAt) const {
    std::vector<ulmark::Element> stack(in);
    for (std::int64_t examined = 0; !stack.empty() && examined < kResolverExaminationLimit; ++examined) {
        const auto element = std::move(stack.back());
        stack.pop_back();
        const auto read = treeReader_->descriptor(element);
        if (const auto* found = read.as<AXDescriptorReader::ReadResult::Descriptor>()) {
            // The process is read only when a target is given. If the read yields no value, it
            // does not equal the target and the element is not handed over.
            const bool samePid =
                !targetProcessIdentifier || treeReader_->processIdentifier(element) == targetProcessIdentifier;
            if (samePid && stopsAt(element, found->descriptor))
                return;
        }
        // Children are followed even when the element itself was unreadable or belonged to another
        // process, since elements below it may still qualify.
        for (auto& child : treeReader_->children(element))
            stack.push_back(std::move(child));
    }
}

// A scorer must give more than 0 for an element to be kept, because the best score starts there.
// The comparison is strict, so of equal scores the first one met stays, and meeting an element
// twice changes nothing.
std::optional<AutomationElement>
AutomationElementResolver::bestElement(const std::vector<ulmark::Element>& in,
                                       std::optional<std::int32_t> targetProcessIdentifier,
                                       const std::optional<DetectedElement>& exactSnapshotElement,
                                       const Scorer& scorer) const {
    std::optional<ulmark::Element> best;
    std::optional<ulmark::Element> exact;
    std::int64_t bestScore = 0;
    // Of the snapshot's element, only an element that shows its identity is taken, the words a
    // button has only inside it read from the live tree.
    const auto identity =
        exactSnapshotElement ? std::optional<SnapshotElementIdentity>(*exactSnapshotElement) : std::nullopt;
    // Without a snapshot element everything passes. The descendants are handed over as a callback,
    // so this extra read of the live tree happens only if agreesWith asks for it.
    const auto identified = [&](const ulmark::Element& element, const Descriptor& descriptor) {
        return !identity || identity->agreesWith(descriptor, [&element] {
            return AXTreeCollector::textualDescendants(element);
        });
    };
    walk(in, targetProcessIdentifier, [&](const ulmark::Element& element, const Descriptor& descriptor) {
        // The descriptor comparison stands first because it needs nothing more from the live tree.
        // An element that fails it can still be kept by its score below.
        if (exactSnapshotElement && isExactSnapshotMatch(descriptor, *exactSnapshotElement) &&
            identified(element, descriptor)) {
            exact = element;
            return true;
        }
        // Identity is asked last, only for an element that would become the new best, which spares
        // reading the descendants of the others.
        if (const auto score = scorer(descriptor);
            score && *score > bestScore && identified(element, descriptor)) {
            bestScore = *score;
            best = element;
        }
        return false;
    });
    if (exact)
        return AutomationElement(std::move(*exact));
    if (!best)
        return std::nullopt;
    return AutomationElement(std::move(*best));
}

// The snapshot element is used three times: to choose the roots, to recognise an exact match and
// to score what is only similar.
std::optional<AutomationElement>
AutomationElementResolver::resolve(const DetectedElement& detectedElement, const std::optional<WindowContext>& windowContext,
                                   std::optional<std::int32_t> targetProcessIdentifier) const {
    return bestElement(roots(windowContext, targetProcessIdentifier, detectedElement), targetProcessIdentifier,
                       detectedElement, [&](const Descriptor& descriptor) { return score(descriptor, detectedElement); });
}

// With no target process the walk does not filter by process; the context alone decides which
// application is searched.
std::optional<AutomationElement> AutomationElementResolver::resolve(const std::string& query,
                                                                    const std::optional<WindowContext>& windowContext,
                                                                    bool requireTextInput) const {
    return resolve(query, windowContext, std::nullopt, requireTextInput);
}

std::optional<AutomationElement> AutomationElementResolver::resolve(const std::string& query,
                                                                    const std::optional<WindowContext>& windowContext,
                                                                    std::optional<std::int32_t> targetProcessIdentifier,
                                                                    bool requireTextInput) const {
    // The normalised form serves the scores, while the chooser receives the query as it was given.
    // A query of blanks returns here, before the live tree is touched.
    const auto normalized = resolverNormalized(query);
    if (normalized.empty())
        return std::nullopt;
    // Every element is read before one is chosen: one equal to the query met late outranks one
    // met early that only begins with it; of equal ones the one with more texts answering it,
    // then the first met. The roots may overlap (the application and its window), and an element
    // met twice is still one candidate, never two that refuse each other.
    std::vector<ulmark::Element> elements;
    // elements, texts and scores run in parallel: index i means the same element in each. They
    // must be filled together, because the chooser answers with an index.
    std::vector<std::vector<std::string>> texts;
    std::vector<std::int64_t> scores;
    std::unordered_set<ulmark::Element> seen;
    walk(roots(windowContext, targetProcessIdentifier, std::nullopt), targetProcessIdentifier,
         [&](const ulmark::Element& element, const Descriptor& descriptor) {
             // The role is tested before the element is recorded as seen, so with requireTextInput
             // the set holds text inputs only. A second meeting of an element fails the insert and
             // is dropped.
             if ((requireTextInput && !isTextInput(descriptor.role)) || !seen.insert(element).second)
                 return false;
             auto own = ownTexts(descriptor);
             if (own.empty())
                 return false;
             elements.push_back(element);
             texts.push_back(std::move(own));
             // An element that scores nothing still enters with 0, since whether its texts answer
             // the query is for the chooser to decide. Skipping it here would also put the three
             // lists out of step.
             scores.push_back(score(descriptor, normalized).value_or(0));
             return false;
         });
    // The comparison puts the higher score ahead. An element whose title and label both equal the
    // query has 600 and goes ahead of one with 300 for its title alone.
    const auto chosen = ElementQueryChooser::choose(query, texts, [&](std::size_t a, std::size_t b) {
        return scores[a] > scores[b];
    });
    if (!chosen)
        return std::nullopt;
    return AutomationElement(elements[*chosen]);
}

// Describes what now stands at the snapshot element's place, judged by frame alone and without
// asking for its identity. No element with a frame score above 0 means no answer.
std::optional<std::string>
AutomationElementResolver::occupant(const DetectedElement& detectedElement,
                                    const std::optional<WindowContext>& windowContext,
                                    std::optional<std::int32_t> targetProcessIdentifier) const {
    std::optional<Descriptor> best;
    std::int64_t bestScore = 0;
    walk(roots(windowContext, targetProcessIdentifier, detectedElement), targetProcessIdentifier,
         [&](const ulmark::Element&, const Descriptor& descriptor) {
             const auto score = frameScore(descriptor.frame, detectedElement.bounds);
             const auto area = [](const platform::Rect& r) { return r.width() * r.height(); };
             // best is read only when the score equals a bestScore above 0, which implies that an
             // earlier element has set it. If a 300 by 60 group and a 100 by 20 button both score
             // 180, the button wins with an area of 2,000 against 18,000.
             if (score > bestScore ||
                 (score > 0 && score == bestScore && area(descriptor.frame) < area(best->frame))) {
                 bestScore = score;
                 best = descriptor;
             }
             return false;
         });
    if (!best)
        return std::nullopt;
    return SnapshotElementIdentity::described(*best);
}

// Repeated texts are kept: a title and a label that both read "Save" give two entries, and a query
// score counts both.
std::vector<std::string> AutomationElementResolver::ownTexts(const Descriptor& from) {
    std::vector<std::string> texts;
    for (const auto* text : {&from.identifier, &from.title, &from.label, &from.value, &from.description, &from.help,
                             &from.roleDescription, &from.placeholder}) {
        if (*text && !platform::text::trimmingWhitespacesAndNewlines(**text).empty())
            texts.push_back(**text);
    }
    return texts;
}

std::vector<std::string> AutomationElementResolver::candidates(const Descriptor& from) {
    auto read = ownTexts(from);
    for (auto& text : read)
        text = resolverNormalized(text);
    return read;
}

// Adds up evidence: 500 for an equal identifier, 180 for each expected text the element shows, 50
// for a fitting role, and the frame score. The identifier counts twice when it matches, as itself
// and as an expected text, which makes 680 before role and frame. A disagreeing identity ends the
// scoring before any of this.
std::optional<std::int64_t> AutomationElementResolver::score(const Descriptor& descriptor,
                                                             const DetectedElement& detected) {
    // The frame and the words only rank elements that are the snapshot's; an element the
    // snapshot names by no word is told by its role and its place.
    const SnapshotElementIdentity identity(detected);
    if (identity.agreement(descriptor) == SnapshotElementIdentity::Agreement::disagrees)
        return std::nullopt;
    const std::int64_t frame = frameScore(descriptor.frame, detected.bounds);
    // Without words only an exact frame (250) or a near one (180) will do; the weaker 100 could
    // belong to a neighbour.
    if (!identity.holdsWords() && frame < kResolverNearFrameScore)
        return std::nullopt;
    const auto texts = candidates(descriptor);
    const auto identifier = resolverAttribute(detected, "identifier");
    std::int64_t total = 0;
    if (identifier && descriptor.identifier &&
        platform::text::lowercased(*identifier) == platform::text::lowercased(*descriptor.identifier))
        total += 500;
    for (const auto& expected : {identifier, detected.label, detected.value, resolverAttribute(detected, "title"),
                                 resolverAttribute(detected, "description")}) {
        if (!expected)
            continue;
        const auto normalized = resolverNormalized(*expected);
        // A blank expected text earns nothing, because candidates holds no blank entries. Equal
        // expected texts each count, so a label and a title that both say "Archive" bring 360.
        if (std::find(texts.begin(), texts.end(), normalized) != texts.end())
            total += 180;
    }
    if (elementType(detected.type, descriptor.role))
        total += 50;
    total += frame;
    // One matching text or a near frame reaches this threshold alone. A fitting role with a frame
    // score of 100 makes 150 and is refused.
    if (total < 180)
        return std::nullopt;
    return total;
}

// The query must already be trimmed and lower-cased, as the candidates are, and must not be blank.
// Scores add up over the texts: for "save", a title "Save As" and a label "Save" give 100 + 300 =
// 400.
std::optional<std::int64_t> AutomationElementResolver::score(const Descriptor& descriptor, const std::string& query) {
    std::int64_t total = 0;
    for (const auto& candidate : candidates(descriptor)) {
        if (candidate == query)
            total += 300;
        else if (platform::text::canonicallyContains(candidate, query))
            total += 100;
    }
    if (total == 0)
        return std::nullopt;
    return total;
}

// Stricter than the score, because a match ends the walk at once: identifier, frame and role must
// all agree. A snapshot element without an identifier can never match exactly and is found by its
// score.
bool AutomationElementResolver::isExactSnapshotMatch(const Descriptor& descriptor, const DetectedElement& detected) {
    const auto identifier = resolverAttribute(detected, "identifier");
    if (detected.attributes.empty() || !identifier)
        return false;
    // Another control the application gave the same identifier is not it.
    if (SnapshotElementIdentity(detected).agreement(descriptor) ==
        SnapshotElementIdentity::Agreement::disagrees)
        return false;
    const auto expected = resolverNormalized(*identifier);
    // A blank identifier is no evidence, so it is refused before the comparison.
    if (expected.empty() || !descriptor.identifier || resolverNormalized(*descriptor.identifier) != expected)
        return false;
    if (!platform::exactlyEqualBounds(descriptor.frame, detected.bounds))
        return false;
    // A recorded role decides by itself and the type is not consulted. A blank one counts as
    // missing and leaves the decision to the type below.
    if (const auto role = resolverAttribute(detected, "role"); role && !resolverNormalized(*role).empty()) {
        const auto actual = resolverNormalized(descriptor.role);
        return !actual.empty() && actual == resolverNormalized(*role);
    }
    // The type other says too little about the role to prove an exact match.
    return detected.type != ElementType::other && elementType(detected.type, descriptor.role);
}

bool AutomationElementResolver::elementType(ElementType type, const std::string& matchesRole) {
    return SnapshotElementIdentity::typeMatchesRole(type, matchesRole);
}

bool AutomationElementResolver::isTextInput(const std::string& role) {
    return SnapshotElementIdentity::isTextInputRole(role);
}

// Rates how well two frames agree: 250 when equal, 180 with centres at most 4 points apart, 100 up
// to 12 points apart or with a large overlap, otherwise 0. The centre distance ignores size, so a
// large container centred on a small control also reaches 180.
std::int64_t AutomationElementResolver::frameScore(const platform::Rect& a, const platform::Rect& b) {
    // This must precede the equality test, or two empty frames at the same place would earn 250.
    // Written as a negated "greater than", the test also turns away sizes that are not a number.
    if (a.isNull() || b.isNull() || !(a.size.width > 0) || !(a.size.height > 0) || !(b.size.width > 0) ||
        !(b.size.height > 0))
        return 0;
    if (platform::exactlyEqualBounds(a, b))
        return 250;
    const double distance = std::hypot(a.midX() - b.midX(), a.midY() - b.midY());
    if (distance <= 4)
        return 180;
    if (distance <= 12)
        return 100;
    if (!a.intersects(b))
        return 0;
    const auto overlap = a.intersection(b);
    const double overlapArea = overlap.width() * overlap.height();
    // The overlap is measured against the smaller frame, so a frame wholly inside another has a
    // ratio of 1. Frames (0, 0, 100, 100) and (5, 5, 90, 200) share 90 by 95 = 8,550 of 10,000, a
    // ratio of 0.855, and score 100.
    const double smaller = std::min(a.width() * a.height(), b.width() * b.height());
    // Below an area of 1 the overlap itself is used, so nothing is divided by a tiny number.
    const double ratio = smaller < 1 ? overlapArea : overlapArea / smaller;
    return ratio >= 0.75 ? 100 : 0;
}

} // namespace tovik::automation
