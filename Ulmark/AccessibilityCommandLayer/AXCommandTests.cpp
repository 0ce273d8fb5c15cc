#include "Ulmark/AccessibilityCommandLayer/AXCommand.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Ulmark/AccessibilityCommandLayer/AXCommandEnvelope.hpp"

namespace ulmark {
namespace {

Locator anyLocator() { return Locator{}; }

TEST(AXCommand, TypeNamesEachCaseExactly) {
    const std::vector<std::pair<AXCommand, std::string>> rows = {
        {AXCommand::query(QueryCommand(std::nullopt, anyLocator(), std::nullopt, 1, std::nullopt)), "query"},
        {AXCommand::performAction(PerformActionCommand(std::nullopt, anyLocator(), "AXPress", std::nullopt, 1)),
         "performAction"},
        {AXCommand::getAttributes(GetAttributesCommand(std::nullopt, anyLocator(), {}, 1)), "getAttributes"},
        {AXCommand::describeElement(
             DescribeElementCommand(std::nullopt, anyLocator(), ValueFormatOption::smart, 1, 1, false, 1)),
         "describeElement"},
        {AXCommand::extractText(ExtractTextCommand(std::nullopt, anyLocator(), 1, std::nullopt, std::nullopt)),
         "extractText"},
        {AXCommand::batch(AXBatchCommand({})), "batch"},
        {AXCommand::setFocusedValue(SetFocusedValueCommand(std::nullopt, anyLocator(), "v", 1)), "setFocusedValue"},
        {AXCommand::getElementAtPoint(GetElementAtPointCommand(std::nullopt, 1.0F, 2.0F, std::nullopt, std::nullopt)),
         "getElementAtPoint"},
        {AXCommand::getFocusedElement(GetFocusedElementCommand(std::nullopt, std::nullopt, std::nullopt)),
         "getFocusedElement"},
        {AXCommand::observe(ObserveCommand(std::nullopt, std::nullopt, {}, false, false,
                                           AXNotification::valueChanged, std::nullopt, 1)),
         "observe"},
        {AXCommand::collectAll(CollectAllCommand(std::nullopt, std::nullopt, 1, std::nullopt, std::nullopt)),
         "collectAll"},
    };
    for (const auto& [command, type] : rows) EXPECT_EQ(command.type(), type);
}

TEST(AXCommand, ThePointCommandKeepsItsTwoFormsInStep) {
    const GetElementAtPointCommand fromPoint(platform::Point{10.5, 20.25}, "TextEditor", 7, std::nullopt, true);
    EXPECT_EQ(fromPoint.xCoordinate(), 10.5F);
    EXPECT_EQ(fromPoint.yCoordinate(), 20.25F);
    EXPECT_EQ(fromPoint.pid(), 7);

    const GetElementAtPointCommand fromFloats("TextEditor", 10.5F, 20.25F, std::nullopt, std::nullopt);
    EXPECT_EQ(fromFloats.point(), (platform::Point{10.5, 20.25}));
    EXPECT_EQ(fromFloats.pid(), std::nullopt);

    // The point stays exact; the coordinates are the nearest floats, and a value past the
    // float range is an infinity (or the largest float short of the rounding midpoint) instead
    // of an undefined conversion.
    constexpr float largest = std::numeric_limits<float>::max();
    const double pastMidpoint = std::ldexp(1.0, 128);
    const double belowMidpoint = static_cast<double>(largest) * (1 + 1e-9);
    struct Row {
        double coordinate;
        float expected;
    };
    const Row rows[] = {
        {0.1, 0.1F},
        {16777217.0, 16777216.0F},
        {-1e300, -std::numeric_limits<float>::infinity()},
        {pastMidpoint, std::numeric_limits<float>::infinity()},
        {belowMidpoint, largest},
        {-belowMidpoint, -largest},
    };
    for (const auto& row : rows) {
        const GetElementAtPointCommand command(platform::Point{row.coordinate, -row.coordinate}, std::nullopt,
                                               std::nullopt, std::nullopt, std::nullopt);
        EXPECT_EQ(command.point().x, row.coordinate);
        EXPECT_EQ(command.xCoordinate(), row.expected) << row.coordinate;
        EXPECT_EQ(command.yCoordinate(), -row.expected) << row.coordinate;
    }
    const GetElementAtPointCommand nan(platform::Point{std::nan(""), 1}, std::nullopt, std::nullopt, std::nullopt,
                                       std::nullopt);
    EXPECT_TRUE(std::isnan(nan.xCoordinate()));
}

TEST(AXCommand, PidIsAbsentOrKeptAsGivenAndANestedBatchIsAModelValue) {
    EXPECT_EQ(QueryCommand("A", anyLocator(), std::nullopt, 3, std::nullopt).pid(), std::nullopt);
    EXPECT_EQ(QueryCommand("A", anyLocator(), std::nullopt, 3, std::nullopt, 0).pid(), 0);
    EXPECT_EQ(CollectAllCommand(std::nullopt, std::nullopt, 2, std::nullopt, std::nullopt, -4).pid(), -4);

    const AXBatchCommand inner({AXBatchCommand::SubCommandEnvelope(
        "q", AXCommand::query(QueryCommand(std::nullopt, anyLocator(), std::nullopt, 1, std::nullopt)))});
    const AXCommandEnvelope outer("outer", AXCommand::batch(AXBatchCommand({{"nested", AXCommand::batch(inner)}})));
    const auto* batch = outer.command().as<AXCommand::Batch>();
    ASSERT_NE(batch, nullptr);
    ASSERT_EQ(batch->command.commands().size(), 1U);
    EXPECT_EQ(batch->command.commands()[0].commandID(), "nested");
    EXPECT_EQ(batch->command.commands()[0].command().type(), "batch");
}

} // namespace
} // namespace ulmark
