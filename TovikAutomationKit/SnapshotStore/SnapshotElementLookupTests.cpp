#include "TovikAutomationKit/SnapshotStore/SnapshotElementLookup.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tovik::automation {
namespace {

UIElement lookupElement(std::string id, std::string role, std::optional<std::string> label, double y) {
    UIElement element;
    element.id = std::move(id);
    element.role = std::move(role);
    element.label = std::move(label);
    element.frame = platform::Rect(0, y, 10, 10);
    return element;
}

// The label and the role are joined by a space, so every element holds one: a blank query must
// name none of them, while a space inside a real query still matches across the join.
TEST(SnapshotElementLookupText, AQueryEmptyAfterTrimmingFindsNothing) {
    const std::map<std::string, UIElement> uiMap{
        {"a", lookupElement("a", "AXButton", "Save As", 0)},
        {"b", lookupElement("b", "AXButton", "Open", 40)},
    };
    struct Row {
        std::string query;
        std::vector<std::string> ids;
    };
    for (const Row& row : std::vector<Row>{
             {"", {}},
             {" ", {}},
             {"  \n\t", {}},
             {"e a", {"a"}},
             {"open axbutton", {"b"}},
             {" axbutton", {"a", "b"}},
         }) {
        SCOPED_TRACE("query '" + row.query + "'");
        std::vector<std::string> ids;
        for (const auto& element : SnapshotElementLookup::findElements(uiMap, row.query))
            ids.push_back(element.id);
        EXPECT_EQ(ids, row.ids);
    }
}

} // namespace
} // namespace tovik::automation
