/*
 * Gives each kind of command its own record and wraps them all in AXCommand, so that a single
 * value can carry any one of them. A caller builds a record and passes it to the matching
 * AXCommand factory; a reader gets it back by visiting the command. Batches make the types
 * recursive: a command may hold a batch, whose envelopes each hold a command, and this dictates
 * the order of the declarations below. The records check no ranges and fill in no defaults, so an
 * absent option reaches the reader as nullopt.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Ulmark/AccessibilityElementCore/AXNotification.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/Locator.hpp"
#include "Ulmark/AccessibilityVocabulary/AnyCodable.hpp"
#include "Ulmark/AccessibilityVocabulary/ValueFormatOption.hpp"

// The typed, in-memory commands of the accessibility runner. Every record is an immutable value
// set by its constructors; those that address an application carry both selectors, and giving
// both is refused when the command runs, not here. None has a JSON form.

namespace ulmark {

// Asks for the element a locator describes. The records below follow the same pattern: a
// constructor without a pid, one with it, and read-only accessors.
class QueryCommand {
public:
    // Delegates with an absent pid, so the members are initialised in one place only. The number
    // of arguments picks the constructor.
    QueryCommand(std::optional<std::string> appIdentifier, Locator locator,
                 std::optional<std::vector<std::string>> attributesToReturn, std::int64_t maxDepthForSearch,
                 std::optional<bool> includeChildrenBrief)
        : QueryCommand(std::move(appIdentifier), std::move(locator), std::move(attributesToReturn), maxDepthForSearch,
                       includeChildrenBrief, std::nullopt) {}
    // The pid comes last in the parameters but second among the members. Each initialiser reads
    // only its own parameter, so the moves do not affect one another.
    QueryCommand(std::optional<std::string> appIdentifier, Locator locator,
                 std::optional<std::vector<std::string>> attributesToReturn, std::int64_t maxDepthForSearch,
                 std::optional<bool> includeChildrenBrief, std::optional<std::int64_t> pid)
        : appIdentifier_(std::move(appIdentifier)), pid_(pid), locator_(std::move(locator)),
          attributesToReturn_(std::move(attributesToReturn)), maxDepthForSearch_(maxDepthForSearch),
          includeChildrenBrief_(includeChildrenBrief) {}

    // Returned by reference, here and in the other accessors for strings, lists and locators: the
    // reference is valid only while the command lives, so one taken from a temporary must not be
    // kept.
    const std::optional<std::string>& appIdentifier() const { return appIdentifier_; }
    std::optional<std::int64_t> pid() const { return pid_; }
    const Locator& locator() const { return locator_; }
    // An absent list and an empty list are different values, and the record keeps them apart.
    const std::optional<std::vector<std::string>>& attributesToReturn() const { return attributesToReturn_; }
    // Stored as given; zero and negative numbers are accepted here.
    std::int64_t maxDepthForSearch() const { return maxDepthForSearch_; }
    // Has three states: absent, true and false. Testing the optional itself asks whether the
    // option was given, not whether it is true.
    std::optional<bool> includeChildrenBrief() const { return includeChildrenBrief_; }

private:
    std::optional<std::string> appIdentifier_;
    std::optional<std::int64_t> pid_;
    Locator locator_;
    std::optional<std::vector<std::string>> attributesToReturn_;
    std::int64_t maxDepthForSearch_;
    std::optional<bool> includeChildrenBrief_;
};

// Names an action for the located element, with an optional value to go with it. The action is
// kept as plain text and is not compared with any list of known actions here.
class PerformActionCommand {
public:
    // The value has no default: a caller without one must pass std::nullopt, because leaving it
    // out shifts the arguments after it.
    PerformActionCommand(std::optional<std::string> appIdentifier, Locator locator, std::string action,
                         std::optional<AnyCodable> value, std::int64_t maxDepthForSearch)
        : PerformActionCommand(std::move(appIdentifier), std::move(locator), std::move(action), std::move(value),
                               maxDepthForSearch, std::nullopt) {}
    PerformActionCommand(std::optional<std::string> appIdentifier, Locator locator, std::string action,
                         std::optional<AnyCodable> value, std::int64_t maxDepthForSearch,
                         std::optional<std::int64_t> pid)
        : appIdentifier_(std::move(appIdentifier)), pid_(pid), locator_(std::move(locator)),
          action_(std::move(action)), value_(std::move(value)), maxDepthForSearch_(maxDepthForSearch) {}

    const std::optional<std::string>& appIdentifier() const { return appIdentifier_; }
    std::optional<std::int64_t> pid() const { return pid_; }
    const Locator& locator() const { return locator_; }
    const std::string& action() const { return action_; }
    // Absence means that no value was given at all, which is distinct from holding an AnyCodable
    // of whatever content.
    const std::optional<AnyCodable>& value() const { return value_; }
    std::int64_t maxDepthForSearch() const { return maxDepthForSearch_; }

private:
    std::optional<std::string> appIdentifier_;
    std::optional<std::int64_t> pid_;
    Locator locator_;
    std::string action_;
    std::optional<AnyCodable> value_;
    std::int64_t maxDepthForSearch_;
};

// Lists the attributes to read from the located element.
class GetAttributesCommand {
public:
    GetAttributesCommand(std::optional<std::string> appIdentifier, Locator locator, std::vector<std::string> attributes,
                         std::int64_t maxDepthForSearch)
        : GetAttributesCommand(std::move(appIdentifier), std::move(locator), std::move(attributes), maxDepthForSearch,
                               std::nullopt) {}
    GetAttributesCommand(std::optional<std::string> appIdentifier, Locator locator, std::vector<std::string> attributes,
                         std::int64_t maxDepthForSearch, std::optional<std::int64_t> pid)
        : appIdentifier_(std::move(appIdentifier)), pid_(pid), locator_(std::move(locator)),
          attributes_(std::move(attributes)), maxDepthForSearch_(maxDepthForSearch) {}

    const std::optional<std::string>& appIdentifier() const { return appIdentifier_; }
    std::optional<std::int64_t> pid() const { return pid_; }
    const Locator& locator() const { return locator_; }
    // Not optional, unlike attributesToReturn in QueryCommand, so an empty list is the only way to
    // name no attributes. Order and duplicates are kept as given.
    const std::vector<std::string>& attributes() const { return attributes_; }
    std::int64_t maxDepthForSearch() const { return maxDepthForSearch_; }

private:
    std::optional<std::string> appIdentifier_;
    std::optional<std::int64_t> pid_;
    Locator locator_;
    std::vector<std::string> attributes_;
    std::int64_t maxDepthForSearch_;
};

// Describes the located element in a chosen value format. It carries three separate depth numbers,
// none derived from or checked against another.
class DescribeElementCommand {
public:
    DescribeElementCommand(std::optional<std::string> appIdentifier, Locator locator, ValueFormatOption formatOption,
                           std::int64_t maxDepthForSearch, std::int64_t depth, bool includeIgnored,
                           std::int64_t maxSearchDepth)
        : DescribeElementCommand(std::move(appIdentifier), std::move(locator), formatOption, maxDepthForSearch, depth,
                                 includeIgnored, maxSearchDepth, std::nullopt) {}
    // The depth numbers share one type, and integers and booleans convert to each other, so
    // arguments in the wrong order can still compile. The order is maxDepthForSearch, depth,
    // includeIgnored, maxSearchDepth, then the pid.
    DescribeElementCommand(std::optional<std::string> appIdentifier, Locator locator, ValueFormatOption formatOption,
                           std::int64_t maxDepthForSearch, std::int64_t depth, bool includeIgnored,
                           std::int64_t maxSearchDepth, std::optional<std::int64_t> pid)
        : appIdentifier_(std::move(appIdentifier)), pid_(pid), locator_(std::move(locator)),
          formatOption_(formatOption), maxDepthForSearch_(maxDepthForSearch), depth_(depth),
          includeIgnored_(includeIgnored), maxSearchDepth_(maxSearchDepth) {}

    const std::optional<std::string>& appIdentifier() const { return appIdentifier_; }
    std::optional<std::int64_t> pid() const { return pid_; }
    const Locator& locator() const { return locator_; }
    ValueFormatOption formatOption() const { return formatOption_; }
    // Distinct from maxSearchDepth despite the similar name: each returns the number passed for
    // it.
    std::int64_t maxDepthForSearch() const { return maxDepthForSearch_; }
    std::int64_t depth() const { return depth_; }
    bool includeIgnored() const { return includeIgnored_; }
    std::int64_t maxSearchDepth() const { return maxSearchDepth_; }

private:
    std::optional<std::string> appIdentifier_;
    std::optional<std::int64_t> pid_;
    Locator locator_;
    ValueFormatOption formatOption_;
    std::int64_t maxDepthForSearch_;
    std::int64_t depth_;
    bool includeIgnored_;
    std::int64_t maxSearchDepth_;
};

// Carries two limits: maxDepthForSearch, which must be given, and maxDepth, which may be absent.
class ExtractTextCommand {
public:
    // With five arguments the last one is maxDepth, never the pid: ending the call with true, 4242
    // sets maxDepth to 4242 and leaves the pid absent.
    ExtractTextCommand(std::optional<std::string> appIdentifier, Locator locator, std::int64_t maxDepthForSearch,
                       std::optional<bool> includeChildren, std::optional<std::int64_t> maxDepth)
        : ExtractTextCommand(std::move(appIdentifier), std::move(locator), maxDepthForSearch, includeChildren,
                             maxDepth, std::nullopt) {}
    // The last two parameters have the same type, so a caller who gives only a pid must still pass
    // std::nullopt for maxDepth before it.
    ExtractTextCommand(std::optional<std::string> appIdentifier, Locator locator, std::int64_t maxDepthForSearch,
                       std::optional<bool> includeChildren, std::optional<std::int64_t> maxDepth,
                       std::optional<std::int64_t> pid)
        : appIdentifier_(std::move(appIdentifier)), pid_(pid), locator_(std::move(locator)),
          maxDepthForSearch_(maxDepthForSearch), includeChildren_(includeChildren), maxDepth_(maxDepth) {}

    const std::optional<std::string>& appIdentifier() const { return appIdentifier_; }
    std::optional<std::int64_t> pid() const { return pid_; }
    const Locator& locator() const { return locator_; }
    std::int64_t maxDepthForSearch() const { return maxDepthForSearch_; }
    // Absent is distinct from false, so a reader has to decide what a missing choice means.
    std::optional<bool> includeChildren() const { return includeChildren_; }
    std::optional<std::int64_t> maxDepth() const { return maxDepth_; }

private:
    std::optional<std::string> appIdentifier_;
    std::optional<std::int64_t> pid_;
    Locator locator_;
    std::int64_t maxDepthForSearch_;
    std::optional<bool> includeChildren_;
    std::optional<std::int64_t> maxDepth_;
};

// Carries the text to set together with a locator, which is required here although the name speaks
// of the focused value.
class SetFocusedValueCommand {
public:
    SetFocusedValueCommand(std::optional<std::string> appIdentifier, Locator locator, std::string value,
                           std::int64_t maxDepthForSearch)
        : SetFocusedValueCommand(std::move(appIdentifier), std::move(locator), std::move(value), maxDepthForSearch,
                                 std::nullopt) {}
    SetFocusedValueCommand(std::optional<std::string> appIdentifier, Locator locator, std::string value,
                           std::int64_t maxDepthForSearch, std::optional<std::int64_t> pid)
        : appIdentifier_(std::move(appIdentifier)), pid_(pid), locator_(std::move(locator)), value_(std::move(value)),
          maxDepthForSearch_(maxDepthForSearch) {}

    const std::optional<std::string>& appIdentifier() const { return appIdentifier_; }
    std::optional<std::int64_t> pid() const { return pid_; }
    const Locator& locator() const { return locator_; }
    // Always present, unlike the optional value of PerformActionCommand; an empty string is stored
    // like any other text.
    const std::string& value() const { return value_; }
    std::int64_t maxDepthForSearch() const { return maxDepthForSearch_; }

private:
    std::optional<std::string> appIdentifier_;
    std::optional<std::int64_t> pid_;
    Locator locator_;
    std::string value_;
    std::int64_t maxDepthForSearch_;
};

// Holds its point twice: as given (`point`) and as single-precision coordinates; each
// constructor keeps the two in step.
class GetElementAtPointCommand {
public:
    // The coordinates are the point's, rounded to the nearest float (an infinity beyond the
    // float range).
    GetElementAtPointCommand(platform::Point point, std::optional<std::string> appIdentifier,
                             std::optional<std::int64_t> pid, std::optional<std::vector<std::string>> attributesToReturn,
                             std::optional<bool> includeChildrenBrief);
    // The point is the coordinates widened; no pid.
    GetElementAtPointCommand(std::optional<std::string> appIdentifier, float x, float y,
                             std::optional<std::vector<std::string>> attributesToReturn,
                             std::optional<bool> includeChildrenBrief);

    // Keeps the full precision of a point passed to the constructor. The coordinates below may
    // differ from it by the rounding to float, so code comparing the two should not expect
    // equality.
    platform::Point point() const { return point_; }
    const std::optional<std::string>& appIdentifier() const { return appIdentifier_; }
    // Present only if the constructor that takes a point was given one; the one that takes
    // coordinates leaves it absent.
    std::optional<std::int64_t> pid() const { return pid_; }
    float xCoordinate() const { return xCoordinate_; }
    float yCoordinate() const { return yCoordinate_; }
    const std::optional<std::vector<std::string>>& attributesToReturn() const { return attributesToReturn_; }
    std::optional<bool> includeChildrenBrief() const { return includeChildrenBrief_; }

private:
    platform::Point point_;
    std::optional<std::string> appIdentifier_;
    std::optional<std::int64_t> pid_;
    // Derived once, at construction. No setter changes the point or the coordinates separately,
    // which keeps the two forms consistent.
    float xCoordinate_;
    float yCoordinate_;
    std::optional<std::vector<std::string>> attributesToReturn_;
    std::optional<bool> includeChildrenBrief_;
};

// Addresses an application only: it has no locator and no search depth, since the element wanted
// is the one with the focus.
class GetFocusedElementCommand {
public:
    GetFocusedElementCommand(std::optional<std::string> appIdentifier,
                             std::optional<std::vector<std::string>> attributesToReturn,
                             std::optional<bool> includeChildrenBrief)
        : GetFocusedElementCommand(std::move(appIdentifier), std::move(attributesToReturn), includeChildrenBrief,
                                   std::nullopt) {}
    // A caller who wants a pid but no other option passes std::nullopt for the three parameters
    // before it.
    GetFocusedElementCommand(std::optional<std::string> appIdentifier,
                             std::optional<std::vector<std::string>> attributesToReturn,
                             std::optional<bool> includeChildrenBrief, std::optional<std::int64_t> pid)
        : appIdentifier_(std::move(appIdentifier)), pid_(pid), attributesToReturn_(std::move(attributesToReturn)),
          includeChildrenBrief_(includeChildrenBrief) {}

    const std::optional<std::string>& appIdentifier() const { return appIdentifier_; }
    std::optional<std::int64_t> pid() const { return pid_; }
    const std::optional<std::vector<std::string>>& attributesToReturn() const { return attributesToReturn_; }
    std::optional<bool> includeChildrenBrief() const { return includeChildrenBrief_; }

private:
    std::optional<std::string> appIdentifier_;
    std::optional<std::int64_t> pid_;
    std::optional<std::vector<std::string>> attributesToReturn_;
    std::optional<bool> includeChildrenBrief_;
};

// Describes what to watch and which details to report. The locator is optional here, so a reader
// must check it before use.
class ObserveCommand {
public:
    ObserveCommand(std::optional<std::string> appIdentifier, std::optional<Locator> locator,
                   std::vector<std::string> notifications, bool includeDetails, bool watchChildren,
                   AXNotification notificationName, std::optional<std::vector<std::string>> includeElementDetails,
                   std::int64_t maxDepthForSearch)
        : ObserveCommand(std::move(appIdentifier), std::move(locator), std::move(notifications), includeDetails,
                         watchChildren, notificationName, std::move(includeElementDetails), maxDepthForSearch,
                         std::nullopt) {}
    // The two booleans are neighbours, includeDetails first and watchChildren second, and swapping
    // them would compile unnoticed.
    ObserveCommand(std::optional<std::string> appIdentifier, std::optional<Locator> locator,
                   std::vector<std::string> notifications, bool includeDetails, bool watchChildren,
                   AXNotification notificationName, std::optional<std::vector<std::string>> includeElementDetails,
                   std::int64_t maxDepthForSearch, std::optional<std::int64_t> pid)
        : appIdentifier_(std::move(appIdentifier)), pid_(pid), locator_(std::move(locator)),
          notifications_(std::move(notifications)), includeDetails_(includeDetails), watchChildren_(watchChildren),
          notificationName_(notificationName), includeElementDetails_(std::move(includeElementDetails)),
          maxDepthForSearch_(maxDepthForSearch) {}

    const std::optional<std::string>& appIdentifier() const { return appIdentifier_; }
    std::optional<std::int64_t> pid() const { return pid_; }
    const std::optional<Locator>& locator() const { return locator_; }
    // A list of names as plain text, stored apart from the single typed notificationName. The
    // constructor does not check that the two agree, and the list may be empty.
    const std::vector<std::string>& notifications() const { return notifications_; }
    bool includeDetails() const { return includeDetails_; }
    bool watchChildren() const { return watchChildren_; }
    AXNotification notificationName() const { return notificationName_; }
    // Independent of the includeDetails flag: the flag may be false while this list holds names,
    // or true while the list is absent.
    const std::optional<std::vector<std::string>>& includeElementDetails() const { return includeElementDetails_; }
    std::int64_t maxDepthForSearch() const { return maxDepthForSearch_; }

private:
    std::optional<std::string> appIdentifier_;
    std::optional<std::int64_t> pid_;
    std::optional<Locator> locator_;
    std::vector<std::string> notifications_;
    bool includeDetails_;
    bool watchChildren_;
    AXNotification notificationName_;
    std::optional<std::vector<std::string>> includeElementDetails_;
    std::int64_t maxDepthForSearch_;
};

// Gathers elements across an application rather than from one located element, so it has no
// locator; maxDepth is its one depth limit.
class CollectAllCommand {
public:
    CollectAllCommand(std::optional<std::string> appIdentifier, std::optional<std::vector<std::string>> attributesToReturn,
                      std::int64_t maxDepth, std::optional<std::map<std::string, std::string>> filterCriteria,
                      std::optional<ValueFormatOption> valueFormatOption)
        : CollectAllCommand(std::move(appIdentifier), std::move(attributesToReturn), maxDepth,
                            std::move(filterCriteria), valueFormatOption, std::nullopt) {}
    CollectAllCommand(std::optional<std::string> appIdentifier, std::optional<std::vector<std::string>> attributesToReturn,
                      std::int64_t maxDepth, std::optional<std::map<std::string, std::string>> filterCriteria,
                      std::optional<ValueFormatOption> valueFormatOption, std::optional<std::int64_t> pid)
        : appIdentifier_(std::move(appIdentifier)), pid_(pid), attributesToReturn_(std::move(attributesToReturn)),
          maxDepth_(maxDepth), filterCriteria_(std::move(filterCriteria)), valueFormatOption_(valueFormatOption) {}

    const std::optional<std::string>& appIdentifier() const { return appIdentifier_; }
    std::optional<std::int64_t> pid() const { return pid_; }
    const std::optional<std::vector<std::string>>& attributesToReturn() const { return attributesToReturn_; }
    std::int64_t maxDepth() const { return maxDepth_; }
    // Being a std::map, it holds each key once and iterates in key order, not in the order in
    // which the criteria were added. An absent map is distinct from an empty one.
    const std::optional<std::map<std::string, std::string>>& filterCriteria() const { return filterCriteria_; }
    // Optional here, while DescribeElementCommand requires a format; the reader chooses what an
    // absent format means.
    std::optional<ValueFormatOption> valueFormatOption() const { return valueFormatOption_; }

private:
    std::optional<std::string> appIdentifier_;
    std::optional<std::int64_t> pid_;
    std::optional<std::vector<std::string>> attributesToReturn_;
    std::int64_t maxDepth_;
    std::optional<std::map<std::string, std::string>> filterCriteria_;
    std::optional<ValueFormatOption> valueFormatOption_;
};

// A list of sub-commands run in order. Any kind is admitted as a sub-command, a batch
// included; refusing a nested batch is the batch handler's business.
class AXBatchCommand {
public:
    // Only declared at this point, because the envelope contains an AXCommand, which in turn
    // contains this class.
    class SubCommandEnvelope;

    // Explicit, so a list of envelopes does not turn into a batch by accident. An empty list is
    // accepted.
    explicit AXBatchCommand(std::vector<SubCommandEnvelope> commands);
    // Defined once the sub-command is complete: a batch holds commands that may hold batches.
    AXBatchCommand(const AXBatchCommand& other);
    // Marked noexcept so that containers which grow may move batches instead of copying them.
    AXBatchCommand(AXBatchCommand&& other) noexcept;
    AXBatchCommand& operator=(const AXBatchCommand& other);
    AXBatchCommand& operator=(AXBatchCommand&& other) noexcept;
    // Declared here and defined below, since destroying the vector needs the complete envelope
    // type.
    ~AXBatchCommand();

    const std::vector<SubCommandEnvelope>& commands() const { return commands_; }

private:
    // A std::vector member may name an incomplete element type because its elements live outside
    // the object. Its own members may be used only once that type is complete, which is why the
    // special members are not defined inside the class.
    std::vector<SubCommandEnvelope> commands_;
};

// Exactly one command, of one of eleven kinds.
class AXCommand {
public:
    // Each kind wraps its record in a struct of its own, so that the variant tells kinds apart by
    // type and a visitor reaches the record through the same member name, command.
    struct Query {
        QueryCommand command;
    };
    struct PerformAction {
        PerformActionCommand command;
    };
    struct GetAttributes {
        GetAttributesCommand command;
    };
    struct DescribeElement {
        DescribeElementCommand command;
    };
    struct ExtractText {
        ExtractTextCommand command;
    };
    // The batch class is complete here even though its envelope is not, so it can be held by value
    // like the other records.
    struct Batch {
        AXBatchCommand command;
    };
    struct SetFocusedValue {
        SetFocusedValueCommand command;
    };
    struct GetElementAtPoint {
        GetElementAtPointCommand command;
    };
    struct GetFocusedElement {
        GetFocusedElementCommand command;
    };
    struct Observe {
        ObserveCommand command;
    };
    struct CollectAll {
        CollectAllCommand command;
    };

    // The factories take the record by value and move it in, so a caller passing a temporary, or
    // using std::move on its record, avoids a copy.
    static AXCommand query(QueryCommand command) { return AXCommand(Query{std::move(command)}); }
    static AXCommand performAction(PerformActionCommand command) {
        return AXCommand(PerformAction{std::move(command)});
    }
    static AXCommand getAttributes(GetAttributesCommand command) {
        return AXCommand(GetAttributes{std::move(command)});
    }
    static AXCommand describeElement(DescribeElementCommand command) {
        return AXCommand(DescribeElement{std::move(command)});
    }
    static AXCommand extractText(ExtractTextCommand command) { return AXCommand(ExtractText{std::move(command)}); }
    // Accepts a batch that itself contains batches; the nesting is not inspected here.
    static AXCommand batch(AXBatchCommand command) { return AXCommand(Batch{std::move(command)}); }
    static AXCommand setFocusedValue(SetFocusedValueCommand command) {
        return AXCommand(SetFocusedValue{std::move(command)});
    }
    static AXCommand getElementAtPoint(GetElementAtPointCommand command) {
        return AXCommand(GetElementAtPoint{std::move(command)});
    }
    static AXCommand getFocusedElement(GetFocusedElementCommand command) {
        return AXCommand(GetFocusedElement{std::move(command)});
    }
    static AXCommand observe(ObserveCommand command) { return AXCommand(Observe{std::move(command)}); }
    static AXCommand collectAll(CollectAllCommand command) { return AXCommand(CollectAll{std::move(command)}); }

    // The case's name exactly: "query", "performAction", ..., "collectAll".
    std::string type() const;

    // The variant without equality is used because the records define no comparison operators. A
    // new kind must be added to this list, besides getting its struct, its factory and its name in
    // type().
    PLATFORM_PAYLOAD_ACCESSORS_WITHOUT_EQUALITY(AXCommand, Query, PerformAction, GetAttributes, DescribeElement,
                                                ExtractText, Batch, SetFocusedValue, GetElementAtPoint,
                                                GetFocusedElement, Observe, CollectAll)
};

// One sub-command: its identifier and its command.
class AXBatchCommand::SubCommandEnvelope {
public:
    // The identifier is stored as given: it may be empty, and the batch does not check that
    // identifiers differ from one another.
    SubCommandEnvelope(std::string commandID, AXCommand command)
        : commandID_(std::move(commandID)), command_(std::move(command)) {}

    const std::string& commandID() const { return commandID_; }
    // May be of any kind, so code that walks a batch has to be ready to meet another batch here.
    const AXCommand& command() const { return command_; }

private:
    std::string commandID_;
    AXCommand command_;
};

// These definitions must stay after the envelope class, where the vector's element type is
// complete. They are inline because the header may be included in several source files, which
// would otherwise each define the same functions.
inline AXBatchCommand::AXBatchCommand(std::vector<SubCommandEnvelope> commands) : commands_(std::move(commands)) {}
// Copies every envelope with its command, so a nested batch is copied at all its levels and the
// copy shares no envelopes with the source.
inline AXBatchCommand::AXBatchCommand(const AXBatchCommand& other) = default;
// Takes over the vector's storage without touching the envelopes, and leaves the source batch with
// an empty list.
inline AXBatchCommand::AXBatchCommand(AXBatchCommand&& other) noexcept = default;
inline AXBatchCommand& AXBatchCommand::operator=(const AXBatchCommand& other) = default;
inline AXBatchCommand& AXBatchCommand::operator=(AXBatchCommand&& other) noexcept = default;
// Destroys nested batches recursively, one level of calls for each level of nesting.
inline AXBatchCommand::~AXBatchCommand() = default;

} // namespace ulmark
