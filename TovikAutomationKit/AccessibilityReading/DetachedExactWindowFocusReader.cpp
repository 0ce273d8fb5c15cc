/*
 * Takes a snapshot of one element, or of an application's key window, through accessibility
 * messages. The public reads hand the work to WindowReadLane, which runs snapshotHere or
 * keyWindowHere; the former reads the attributes in a batch or one by one and then turns them into
 * plain fields. Calls under a deadline pass through bounded, which sets the element's messaging
 * timeout for each call, while reads without one rely on a cap set beforehand. A wrong process, a
 * failed batch or a passed deadline gives no snapshot, but a single unreadable attribute just
 * leaves its field empty.
 */
#include "TovikAutomationKit/AccessibilityReading/DetachedExactWindowFocusReader.hpp"

#include <algorithm>

#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/AccessibilityReading/WindowReadLane.hpp"

namespace tovik::automation::DetachedExactWindowFocusReader {

namespace {

namespace code = platform::ax::error;
using platform::Value;
using platform::ax::ElementRef;

// In seconds, for one message. The longest snapshot without a deadline makes ten calls: the
// process identifier, the batch, seven single attributes and the window number. At this cap that
// is 0.5 s, half of the lane's bound below.
constexpr float kFocusMessageCap = 0.05f;
// What the messages of one snapshot or key-window read take at most at their cap, with room to
// spare: the bound of such a read made on the application's lane for a caller on the main actor.
constexpr double kFocusLaneSeconds = 1.0;

// One call to `element`'s process under the caller's deadline: capped at the time left (at most
// 50 ms), not started once the deadline has passed, and its answer dropped when it lands late.
template <typename Call, typename R = std::invoke_result_t<Call>>
std::optional<R> bounded(const ElementRef& element, const Deadline& deadline, Call call) {
    // Without a deadline the call runs under whatever messaging timeout the element already has,
    // so the caller must have set the cap.
    if (!deadline)
        return call();
    const float remaining = static_cast<float>(platform::secondsFrom(deadline->remaining()));
    // Zero must not reach setMessagingTimeout, where it means the default timeout and would lift
    // the bound. With 30 ms left the timeout becomes 0.03, with 200 ms left it stays at 0.05.
    if (!(remaining > 0))
        return std::nullopt;
    if (platform::ax::backend()->setMessagingTimeout(element, std::min(remaining, kFocusMessageCap)) != code::success)
        return std::nullopt;
    // Time has gone by since the remaining time was taken, so the deadline is checked once more
    // before the message is sent.
    if (deadline->hasPassed())
        return std::nullopt;
    R result = call();
    if (deadline->hasPassed())
        return std::nullopt;
    return result;
}

// A timeout of 0 returns the element to the default, so the short cap doesn't linger for later
// users of the same element.
void resetMessagingTimeout(const ElementRef& element) {
    platform::ax::backend()->setMessagingTimeout(element, 0);
}

// In a batch, an attribute that could not be read arrives as a boxed error in its own slot. This
// unpacks it into the form a single read would give, so later steps needn't know which way the
// metadata came. A box whose error can't be taken out counts as a general failure.
SingleAttributeRead metadataEntry(const Value& entry) {
    const platform::ValueBox* box = entry.boxValue();
    if (box == nullptr || box->type() != platform::BoxType::axError)
        return {code::success, entry};
    const auto error = box->errorValue();
    if (!error)
        return {code::failure, std::nullopt};
    if (*error != code::success)
        return {*error, std::nullopt};
    return {code::success, entry};
}

// The pointer refers into the map and is valid only while the metadata lives. A name that is
// missing, failed or empty gives null.
const Value* metadataValue(const Metadata& metadata, const std::string& name) {
    const auto found = metadata.find(name);
    if (found == metadata.end() || found->second.error != code::success || !found->second.value)
        return nullptr;
    return &*found->second.value;
}

std::optional<std::string> text(const Value* value) {
    return AXDescriptorReader::stringValue(value ? std::optional(*value) : std::nullopt);
}

} // namespace

// The batch's answers are matched to these names by position and count, so the same list must
// serve both the request and the unpacking. A name that snapshot() looks up has to be here, or its
// field stays empty.
const std::vector<std::string>& metadataAttributeNames() {
    static const std::vector<std::string> names = {"AXPosition", "AXSize",     "AXWindow",    "AXRole",
                                                   "AXSubrole",  "AXTitle",    "AXIdentifier"};
    return names;
}

// An empty result means that the deadline left no answer in time, while a result with an error
// code means that the read was answered with a failure. readMetadata depends on the difference.
std::optional<SingleAttributeRead> attributeRead(std::string_view name, const ElementRef& of, Deadline deadline) {
    const auto read = bounded(of, deadline, [&] { return platform::ax::backend()->copyAttributeValue(of, name); });
    // Reset only when bounded may have changed the timeout; without a deadline the cap set by the
    // caller must stay for its next messages.
    if (deadline)
        resetMessagingTimeout(of);
    return read;
}

std::optional<std::int64_t> windowNumber(const ElementRef& element, Deadline deadline) {
    const auto read = bounded(element, deadline, [&] { return platform::ax::backend()->getWindow(element); });
    if (deadline)
        resetMessagingTimeout(element);
    if (!read || read->error != code::success || !read->value)
        return std::nullopt;
    return std::int64_t{*read->value};
}

// Folds a read cut by the deadline and one that failed into the same absence, for callers that
// need only the value.
std::optional<Value> attribute(std::string_view name, const ElementRef& of, Deadline deadline) {
    auto read = attributeRead(name, of, deadline);
    if (!read || read->error != code::success)
        return std::nullopt;
    return std::move(read->value);
}

std::optional<bool> boolAttribute(std::string_view name, const ElementRef& of) {
    const auto read = platform::ax::backend()->copyAttributeValue(of, name);
    if (read.error != code::success)
        return std::nullopt;
    return focusedAttributeValue(read.value);
}

std::vector<ElementRef> elementArrayAttribute(std::string_view name, const ElementRef& of) {
    const auto read = platform::ax::backend()->copyAttributeValue(of, name);
    if (read.error != code::success || !read.value || read.value->arrayValue() == nullptr)
        return {};
    std::vector<ElementRef> elements;
    for (const Value& item : *read.value->arrayValue()) {
        // One item that is not an element discards the whole list, so a partial list is never
        // returned as if it were complete. An empty result can therefore also mean a failed read.
        if (item.elementValue() == nullptr)
            return {};
        elements.push_back(*item.elementValue());
    }
    return elements;
}

std::optional<ElementRef> focusedElementReference(const ElementRef& application) {
    const auto read = platform::ax::backend()->copyAttributeValue(application, "AXFocusedUIElement");
    if (read.error != code::success || !read.value || read.value->elementValue() == nullptr)
        return std::nullopt;
    return *read.value->elementValue();
}

// A secure field may show itself by role or by subrole, so a subrole that could not be learnt
// refuses the value read. An element known to have no subrole passes that part.
bool allowsValueRead(const ExactWindowFocusSnapshot& snapshot) {
    return snapshot.subroleIsReadable && snapshot.role != "AXSecureTextField" &&
           snapshot.subrole != "AXSecureTextField";
}

// Separates an element that has no subrole from one whose subrole is unknown. The codes for no
// value and for an unsupported attribute are definite answers and count as readable; a missing
// read, another error or a value that is not a string does not.
SubroleObservation subroleObservation(const std::optional<SingleAttributeRead>& read) {
    if (!read)
        return {std::nullopt, false};
    if (read->error == code::success) {
        if (read->value && read->value->stringValue() != nullptr)
            return {*read->value->stringValue(), true};
        return {std::nullopt, false};
    }
    if (read->error == code::noValue || read->error == code::attributeUnsupported)
        return {std::nullopt, true};
    return {std::nullopt, false};
}

std::optional<bool> focusedAttributeValue(const std::optional<Value>& value) {
    return AXDescriptorReader::boolValue(value);
}

// Asks for everything in one message and turns to single reads only when the batch itself proves
// unusable. The two calls are passed in, so the choice between them doesn't depend on how the
// messages are sent or timed.
std::optional<Metadata> readMetadata(const CopyAttributes& copyAttributes, const CopyAttribute& copyAttribute) {
    const auto& names = metadataAttributeNames();
    const auto batch = copyAttributes(names);
    if (!batch)
        return std::nullopt;
    const std::int32_t error = batch->error;
    // These codes say that the batch call failed or isn't supported, which single reads may get
    // round. A success with the wrong number of values, say six for seven names, is treated alike,
    // since positions would no longer match names.
    const bool fallback = error == code::failure || error == code::parameterizedAttributeUnsupported ||
                          error == code::notImplemented || error == code::attributeUnsupported ||
                          (error == code::success && (!batch->value || batch->value->size() != names.size()));
    // Other errors, such as cannotComplete, end the read here instead of sending seven more
    // messages.
    if (!fallback && error != code::success)
        return std::nullopt;
    Metadata metadata;
    if (!fallback) {
        for (std::size_t index = 0; index < names.size(); ++index)
            metadata.emplace(names[index], metadataEntry((*batch->value)[index]));
        return metadata;
    }
    for (const std::string& name : names) {
        auto read = copyAttribute(name);
        // Only a read cut by the deadline abandons the metadata. One that was answered with an
        // error is stored with its code, which subroleObservation needs later.
        if (!read)
            return std::nullopt;
        metadata.emplace(name, std::move(*read));
    }
    return metadata;
}

// Sends no messages itself: the window number is left to resolveWindowID, so the caller decides
// its timeout. Attributes that are missing or of the wrong type leave their fields unset and don't
// fail the snapshot.
ExactWindowFocusSnapshot snapshot(const ElementRef& element, std::int32_t processIdentifier, const Metadata& metadata,
                                  const std::function<std::optional<std::int64_t>(const ElementRef&)>& resolveWindowID) {
    ExactWindowFocusSnapshot result;
    result.processIdentifier = processIdentifier;
    const Value* position = metadataValue(metadata, "AXPosition");
    const Value* size = metadataValue(metadata, "AXSize");
    const auto origin = AXDescriptorReader::cgPointValue(position ? std::optional(*position) : std::nullopt);
    const auto extent = AXDescriptorReader::cgSizeValue(size ? std::optional(*size) : std::nullopt);
    // Position and size are needed together; with one of them missing the frame stays unset.
    if (origin && extent)
        result.frame = platform::Rect(*origin, *extent);
    if (const Value* window = metadataValue(metadata, "AXWindow"); window && window->elementValue() != nullptr)
        result.windowID = resolveWindowID(*window->elementValue());
    result.role = text(metadataValue(metadata, "AXRole"));
    result.title = text(metadataValue(metadata, "AXTitle"));
    result.identifier = text(metadataValue(metadata, "AXIdentifier"));
    const auto subrole = metadata.find("AXSubrole");
    const auto observation =
        subroleObservation(subrole == metadata.end() ? std::nullopt : std::optional(subrole->second));
    result.subrole = observation.value;
    result.subroleIsReadable = observation.isReadable;
    result.nativeElement = RetainedFocusElement{element};
    return result;
}

namespace {

std::optional<ExactWindowFocusSnapshot> snapshotHere(const ElementRef& element, std::int32_t processIdentifier,
                                                     const Deadline& deadline) {
    if (deadline && deadline->hasPassed())
        return std::nullopt;
    const auto ax = platform::ax::backend();
    // Registered before the cap is set, so every later return puts the default timeout back.
    const platform::ScopeExit reset([&]() noexcept { resetMessagingTimeout(element); });
    if (!deadline)
        ax->setMessagingTimeout(element, kFocusMessageCap);
    const auto pid = ax->getPid(element);
    // An element of another process, or one whose process can't be told, is refused before its
    // attributes are read, so a snapshot is not filed under the wrong process.
    if (pid.error != code::success || pid.value != processIdentifier)
        return std::nullopt;
    const auto metadata = readMetadata(
        [&](const std::vector<std::string>& names) {
            return bounded(element, deadline, [&] { return ax->copyMultipleAttributeValues(element, names, 0); });
        },
        [&](const std::string& name) { return attributeRead(name, element, deadline); });
    if (!metadata)
        return std::nullopt;
    auto result = snapshot(element, processIdentifier, *metadata, [&](const ElementRef& window) {
        // Messaging timeouts belong to a single element, so the cap set on the focused element
        // doesn't cover its window.
        if (!deadline)
            ax->setMessagingTimeout(window, kFocusMessageCap);
        return windowNumber(window, deadline);
    });
    // A window number cut off by the deadline only leaves windowID empty. Without this last check,
    // such a snapshot would pass for a finished one of an element with no window.
    if (deadline && deadline->hasPassed())
        return std::nullopt;
    return result;
}

std::optional<ExactKeyWindowSnapshot> keyWindowHere(std::int32_t processIdentifier) {
    const auto ax = platform::ax::backend();
    const ElementRef application = ax->createApplication(processIdentifier);
    // The application, its window and a sheet's parent are separate elements, so each is given the
    // cap before its first message.
    ax->setMessagingTimeout(application, kFocusMessageCap);
    const auto focused = attribute("AXFocusedWindow", application, std::nullopt);
    if (!focused || focused->elementValue() == nullptr)
        return std::nullopt;
    const ElementRef window = *focused->elementValue();
    ax->setMessagingTimeout(window, kFocusMessageCap);
    const auto pid = ax->getPid(window);
    if (pid.error != code::success || !pid.value || *pid.value != processIdentifier)
        return std::nullopt;
    const auto role = attribute("AXRole", window, std::nullopt);
    ExactKeyWindowSnapshot result;
    result.processIdentifier = *pid.value;
    result.windowID = windowNumber(window, std::nullopt);
    result.isSheet = role && role->stringValue() != nullptr && *role->stringValue() == "AXSheet";
    result.hasAttachedSheet = !elementArrayAttribute("AXSheets", window).empty();
    // Only a sheet has its parent looked up. If the parent or its number can't be read,
    // sheetParentWindowID stays unset and the rest of the snapshot is still returned.
    if (result.isSheet) {
        const auto parent = attribute("AXParent", window, std::nullopt);
        if (parent && parent->elementValue() != nullptr) {
            ax->setMessagingTimeout(*parent->elementValue(), kFocusMessageCap);
            result.sheetParentWindowID = windowNumber(*parent->elementValue(), std::nullopt);
        }
    }
    return result;
}

} // namespace

// Time left below zero is raised to 0 before it becomes the lane's bound. Choosing the lane by the
// element's own process keeps a slow owner on its own lane even when the caller expects another
// process; snapshotHere then refuses the mismatch.
std::optional<ExactWindowFocusSnapshot> read(const ElementRef& element, std::int32_t processIdentifier,
                                             Deadline deadline) {
    // On the main actor the snapshot is read on the application's lane, for no longer than its
    // deadline allows (or its messages would take at their cap); a snapshot not read in time is
    // one cut by the deadline.
    const double seconds =
        deadline ? std::max(0.0, platform::secondsFrom(deadline->remaining())) : kFocusLaneSeconds;
    // The lane is the element's own process's, whatever process the caller expects it in.
    const std::int32_t owner = element.pid() > 0 ? element.pid() : processIdentifier;
    // The captures are copies, so the job doesn't lean on this call's variables if it is still
    // running when the wait ends. The lane's missing answer and an empty snapshot are folded into
    // one absence.
    return WindowReadLane::read(owner, seconds,
                                [element, processIdentifier, deadline] {
                                    return snapshotHere(element, processIdentifier, deadline);
                                })
        .value_or(std::nullopt);
}

std::optional<ExactKeyWindowSnapshot> readKeyWindow(std::int32_t processIdentifier) {
    // Identifiers below 1 name no single application, so they are turned away before a lane is
    // asked for.
    if (processIdentifier < 1)
        return std::nullopt;
    return WindowReadLane::read(processIdentifier, kFocusLaneSeconds,
                                [processIdentifier] { return keyWindowHere(processIdentifier); })
        .value_or(std::nullopt);
}

} // namespace tovik::automation::DetachedExactWindowFocusReader
