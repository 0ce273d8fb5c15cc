#pragma once

#include <map>
#include <string>
#include <vector>

#include "TovikAutomationKit/SnapshotStore/UIElement.hpp"

namespace tovik::automation {

// The text match and reading order both snapshot stores apply to a stored element map.
class SnapshotElementLookup {
public:
    SnapshotElementLookup() = delete;

    // The elements whose title, label, value and role, joined by single spaces and lower-cased,
    // contain `matching` lower-cased (a query empty after trimming finds nothing), in reading
    // order.
    static std::vector<UIElement> findElements(const std::map<std::string, UIElement>& uiMap,
                                               const std::string& matching);

    // Reading order by frame origin: a row (less than 10 points apart in y) by x, otherwise by
    // y. The comparison is no strict weak ordering, so the sort is a stable insertion sort,
    // which terminates and stays in bounds for any comparison.
    static void sortIntoReadingOrder(std::vector<UIElement>& elements);
};

} // namespace tovik::automation
