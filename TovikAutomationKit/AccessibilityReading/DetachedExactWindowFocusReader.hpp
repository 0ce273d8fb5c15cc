#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXDescriptorReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/ExactKeyWindowSnapshot.hpp"
#include "TovikAutomationKit/AccessibilityReading/ExactWindowFocusSnapshot.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/KeyboardFocusValidationPhase.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"

// Which element of which exact window holds the focus, read without hanging on an application
// that does not answer: every message of a snapshot or key-window read is capped at 50 ms (or at
// the time left before a caller's deadline, after which late answers are dropped). Synchronous,
// callable from any thread, no state between calls; asked on the main actor, the reads go to the
// application's read lane, a snapshot or key window not read within its bound is absent, and a
// search or value read ends with a time-out naming the application. The messaging time-outs set here live on the
// element references passed in.
namespace tovik::automation::DetachedExactWindowFocusReader {

using Instant = platform::ContinuousClock::time_point;
// A budget's deadline, checked here on the clock the caller counted it on: an instant alone is
// one of the read-budget clock. None: no deadline; each message is capped by the 50 ms messaging
// time-out alone.
using Deadline = std::optional<platform::ReadBudgetClock::Deadline>;
using SingleAttributeRead = AXDescriptorReader::SingleAttributeRead;
using Metadata = std::map<std::string, SingleAttributeRead>;

// "AXPosition", "AXSize", "AXWindow", "AXRole", "AXSubrole", "AXTitle", "AXIdentifier".
const std::vector<std::string>& metadataAttributeNames();

struct SubroleObservation {
    std::optional<std::string> value;
    bool isReadable = false;
    friend bool operator==(const SubroleObservation&, const SubroleObservation&) = default;
};

std::optional<ExactWindowFocusSnapshot> read(const platform::ax::ElementRef& element, std::int32_t processIdentifier,
                                             Deadline deadline);
std::optional<ExactKeyWindowSnapshot> readKeyWindow(std::int32_t processIdentifier);
std::optional<platform::Value> attribute(std::string_view name, const platform::ax::ElementRef& of, Deadline deadline);
// "AXFocusedUIElement" of an application element; sets no messaging time-out of its own.
std::optional<platform::ax::ElementRef> focusedElementReference(const platform::ax::ElementRef& application);
// Text values of secure text fields are never read.
bool allowsValueRead(const ExactWindowFocusSnapshot& snapshot);
SubroleObservation subroleObservation(const std::optional<SingleAttributeRead>& read);
std::optional<bool> focusedAttributeValue(const std::optional<platform::Value>& value);

// The two steps of `read`, with their reads passed in. A reader answering none was cut by the
// deadline.
using CopyAttributes = std::function<std::optional<platform::ax::Result<platform::Value::Array>>(
    const std::vector<std::string>&)>;
using CopyAttribute = std::function<std::optional<SingleAttributeRead>(const std::string&)>;
std::optional<Metadata> readMetadata(const CopyAttributes& copyAttributes, const CopyAttribute& copyAttribute);
ExactWindowFocusSnapshot snapshot(const platform::ax::ElementRef& element, std::int32_t processIdentifier,
                                  const Metadata& metadata,
                                  const std::function<std::optional<std::int64_t>(const platform::ax::ElementRef&)>&
                                      resolveWindowID);

// Single reads shared with the focused-element search.
// None only when cut by the deadline.
std::optional<SingleAttributeRead> attributeRead(std::string_view name, const platform::ax::ElementRef& of,
                                                 Deadline deadline);
std::optional<bool> boolAttribute(std::string_view name, const platform::ax::ElementRef& of);
std::vector<platform::ax::ElementRef> elementArrayAttribute(std::string_view name, const platform::ax::ElementRef& of);
// The window number of an element; none when the call fails or was cut by the deadline, with a
// deadline the element's time-out is reset afterwards.
std::optional<std::int64_t> windowNumber(const platform::ax::ElementRef& element, Deadline deadline);

// ---- The expected focused element of an exact window (+FocusedElement.cpp) ----------------
// Proves that an element observed earlier is still the focused element of that exact window, or
// names the first check that failed. Every message is capped at 50 ms. The search of the window
// ends with the deadline of the desktop operation (desktopOperationDeadline) when one is bound:
// once it has passed, before the first message or between two elements, it throws
// TovikError::timeout instead of answering.

// A snapshot, or the receipt error of the first failing check.
using FocusResolution = std::variant<ExactWindowFocusSnapshot, FocusedElementReceiptError>;
// The private element-to-window call: the platform's code and the number.
using WindowNumberCall = std::function<platform::ax::Result<std::uint32_t>(const platform::ax::ElementRef&)>;
WindowNumberCall platformWindowNumberCall();

FocusResolution read(const FocusedElementIdentity& expected, KeyboardFocusValidationPhase phase);
// The same with the operation's deadline read on `clock`.
FocusResolution read(const FocusedElementIdentity& expected, KeyboardFocusValidationPhase phase,
                     const std::shared_ptr<const ElementDetectionClock>& clock);
// The element's text value, read only between two snapshots that agree and with the focus
// confirmed on both sides (and never for a secure text field).
FocusResolution readValue(const FocusedElementIdentity& expected,
                          const std::optional<RetainedFocusElement>& retainedElement);

// The steps of the search.
std::variant<platform::ax::ElementRef, FocusedElementReceiptError> targetWindow(
    std::int64_t windowID, const std::optional<SingleAttributeRead>& windows, const WindowNumberCall& windowNumberCall);
std::optional<FocusedElementReceiptError> validateOwningWindow(const std::optional<SingleAttributeRead>& window,
                                                               std::int64_t windowID,
                                                               const WindowNumberCall& windowNumberCall);
std::variant<std::int64_t, FocusedElementReceiptError> windowIdentifier(
    const platform::ax::ElementRef& element, FocusedElementReceiptError::WindowObservationStage stage,
    const WindowNumberCall& windowNumberCall);
std::optional<std::size_t> selectContinuationReceiver(const std::vector<platform::Rect>& frames,
                                                      const std::vector<bool>& focused,
                                                      const platform::Rect& expectedFrame);
// Throws the FocusedElementReceiptError of the first failing check.
void validateValueSnapshot(const ExactWindowFocusSnapshot& snapshot, const FocusedElementIdentity& expected,
                           KeyboardFocusValidationPhase phase);

} // namespace tovik::automation::DetachedExactWindowFocusReader
