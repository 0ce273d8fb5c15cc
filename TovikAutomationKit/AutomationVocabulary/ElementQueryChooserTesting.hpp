#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Platform/Sim/Desktop.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation::testing {

// A query among controls named by their titles, in the order a road meets them, and what a road
// that acts on the element it names must do: act on `chosen`, find nothing, or refuse naming
// `refusedNaming` before anything is sent.
struct ElementQueryCase {
    std::string query;
    std::vector<std::string> titles;
    std::optional<std::string> chosen;
    std::vector<std::string> refusedNaming = {};
};

// The cases every road that clicks, types into or acts on an element by query answers alike.
inline const std::vector<ElementQueryCase>& elementQueryCases() {
    static const std::vector<ElementQueryCase> cases = {
        // A sheet without the button asked for: its opposite is no match.
        {"Save", {"Don't Save", "Cancel"}, std::nullopt},
        {"Save", {"Don\u2019t Save", "Cancel", "Save"}, "Save"},
        {"Save", {"Save", "Don't Save", "Cancel"}, "Save"},
        {"Quit", {"Force Quit"}, std::nullopt},
        {"quit", {"Force Quit", "Quit"}, "Quit"},
        {"Password", {"Password Hint"}, std::nullopt},
        {"password", {"Password Hint", "Password"}, "Password"},
        // An equal one met late outranks one met early that only begins with the query.
        {"save", {"Save As\u2026", "Save"}, "Save"},
        {"  Export\n", {"Export All", "Export"}, "Export"},
        // A name that runs on past the query is another control, alone or not.
        {"Save", {"Save As\u2026"}, std::nullopt},
        {"Delete", {"Delete Forever", "Keep"}, std::nullopt},
        // The one that begins with the query and then only states itself is the one named.
        {"Save", {"Save\u2026", "Cancel"}, "Save\u2026"},
        {"inbox", {"Archive", "Inbox (3)"}, "Inbox (3)"},
        // Two such are no choice.
        {"Inbox", {"Inbox (3)", "Inbox, 2 new"}, std::nullopt, {"Inbox (3)", "Inbox, 2 new"}},
        // A word inside a title names nothing.
        {"ave", {"Save"}, std::nullopt},
    };
    return cases;
}

// What a road answered for a case: the title of what it chose, nothing, or the refusal's text.
struct ElementQueryAnswer {
    std::optional<std::string> chosen;
    std::optional<std::string> refusal;
    friend bool operator==(const ElementQueryAnswer&, const ElementQueryAnswer&) = default;
    friend void PrintTo(const ElementQueryAnswer& answer, std::ostream* out) {
        *out << "chosen " << answer.chosen.value_or("(none)") << ", refusal " << answer.refusal.value_or("(none)");
    }
};

// What the case asks of every road: its choice, or the refusal naming the query and each control
// it answers alike.
inline ElementQueryAnswer expectedElementQueryAnswer(const ElementQueryCase& row) {
    if (row.refusedNaming.empty())
        return {row.chosen, std::nullopt};
    std::string named;
    for (const auto& title : row.refusedNaming)
        named += (named.empty() ? "'" : ", '") + title + "'";
    return {std::nullopt, "'" + row.query + "' (" + named + ")"};
}

// The answer of `choose` (the title chosen, or nothing), or the text of the ambiguity it throws;
// any other refusal is reported as such.
template <typename F> ElementQueryAnswer elementQueryAnswer(F&& choose) {
    try {
        return {choose(), std::nullopt};
    } catch (const TovikError& error) {
        const auto* ambiguous = error.as<TovikError::AmbiguousElement>();
        return {std::nullopt, ambiguous ? ambiguous->text : "other: " + error.localizedDescription()};
    }
}

// An application of its own whose window "sheet" holds one control of `role` per title, named
// "control0", "control1", … in order, side by side; `suffix` tells it from the others launched.
inline std::int32_t launchTitledControls(platform::sim::Desktop& desktop, const std::string& suffix,
                                         const std::vector<std::string>& titles,
                                         const std::string& role = "AXButton") {
    platform::sim::Desktop::WindowSpec window;
    window.name = "sheet";
    window.title = "Sheet";
    window.frame = platform::Rect(100, 400, 100 * static_cast<double>(titles.size() + 1), 120);
    for (std::size_t index = 0; index < titles.size(); ++index) {
        platform::sim::Desktop::NodeSpec control;
        control.name = "control" + std::to_string(index);
        control.role = role;
        control.title = titles[index];
        control.frame = platform::Rect(10 + 90 * static_cast<double>(index), 40, 80, 24);
        if (role == "AXTextField")
            control.text = "";
        window.children.push_back(control);
    }
    platform::sim::Desktop::AppSpec app;
    app.bundleIdentifier = "com.example.Sheet" + suffix;
    app.name = "Sheet" + suffix;
    app.windows = {window};
    return desktop.launch(app);
}

// The title of the control of `launchTitledControls` that `element` is, if it is one of them.
inline std::optional<std::string> titledControl(const platform::sim::Desktop& desktop, std::int32_t pid,
                                                const std::vector<std::string>& titles,
                                                const platform::ax::ElementRef& element) {
    for (std::size_t index = 0; index < titles.size(); ++index)
        if (desktop.element(pid, "control" + std::to_string(index)) == element)
            return titles[index];
    return std::nullopt;
}

} // namespace tovik::automation::testing
