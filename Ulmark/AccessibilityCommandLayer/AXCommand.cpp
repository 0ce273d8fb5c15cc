/*
 * Defines the two constructors of the point command and the name of each command kind. Each
 * constructor derives one form of the position from the other, so a point command holds both from
 * the start.
 */
#include "Ulmark/AccessibilityCommandLayer/AXCommand.hpp"

#include "Platform/Core/Checked.hpp"

namespace ulmark {

// The float coordinates are computed from the parameter, not from the stored point. The point
// keeps full precision: for x = 0.1 it holds the double 0.1, while the coordinate holds the
// nearest float, about 0.10000000149.
GetElementAtPointCommand::GetElementAtPointCommand(platform::Point point, std::optional<std::string> appIdentifier,
                                                   std::optional<std::int64_t> pid,
                                                   std::optional<std::vector<std::string>> attributesToReturn,
                                                   std::optional<bool> includeChildrenBrief)
    : point_(point), appIdentifier_(std::move(appIdentifier)), pid_(pid),
      xCoordinate_(platform::nearestFloat(point.x)), yCoordinate_(platform::nearestFloat(point.y)),
      attributesToReturn_(std::move(attributesToReturn)), includeChildrenBrief_(includeChildrenBrief) {}

// Widening a float to a double is exact, so here both forms are equal. The pid is not in the list
// and so starts as nullopt.
GetElementAtPointCommand::GetElementAtPointCommand(std::optional<std::string> appIdentifier, float x, float y,
                                                   std::optional<std::vector<std::string>> attributesToReturn,
                                                   std::optional<bool> includeChildrenBrief)
    : point_{static_cast<double>(x), static_cast<double>(y)}, appIdentifier_(std::move(appIdentifier)),
      xCoordinate_(x), yCoordinate_(y), attributesToReturn_(std::move(attributesToReturn)),
      includeChildrenBrief_(includeChildrenBrief) {}

// A new command kind needs a lambda here, or the visit does not compile.
std::string AXCommand::type() const {
    return visit(platform::Overloaded{
        [](const Query&) { return "query"; },
        [](const PerformAction&) { return "performAction"; },
        [](const GetAttributes&) { return "getAttributes"; },
        [](const DescribeElement&) { return "describeElement"; },
        [](const ExtractText&) { return "extractText"; },
        [](const Batch&) { return "batch"; },
        [](const SetFocusedValue&) { return "setFocusedValue"; },
        [](const GetElementAtPoint&) { return "getElementAtPoint"; },
        [](const GetFocusedElement&) { return "getFocusedElement"; },
        [](const Observe&) { return "observe"; },
        [](const CollectAll&) { return "collectAll"; },
    });
}

} // namespace ulmark
