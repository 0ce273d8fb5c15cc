/*
 * Sorts browser tool calls into read-only and mutating ones by looking the tool name up in fixed
 * tables. Each table is built on first use and then shared by reference, and allToolNames is the
 * union of the other three. classify tries the two fixed tables first and consults the caller's
 * lookup just for the two tools whose effect depends on an argument.
 */
#include "TovikFoundation/SharedVocabulary/BrowserToolActionSemantics.hpp"

namespace tovik {

const BrowserToolActionSemantics::Names& BrowserToolActionSemantics::readOnlyToolNames() {
    // Never destroyed: detached threads may still plan a request while the process exits.
    static const auto* const names = new Names{
        "close_heapsnapshot",
        "compare_heapsnapshots",
        "get_console_message",
        "get_css_styles",
        "get_heapsnapshot_class_nodes",
        "get_heapsnapshot_details",
        "get_heapsnapshot_dominators",
        "get_heapsnapshot_duplicate_strings",
        "get_heapsnapshot_edges",
        "get_heapsnapshot_object_details",
        "get_heapsnapshot_retainers",
        "get_heapsnapshot_retaining_paths",
        "get_heapsnapshot_summary",
        "get_network_request",
        "get_os_app_state",
        "get_tab_id",
        "list_3p_developer_tools",
        "list_console_messages",
        "list_extensions",
        "list_network_requests",
        "list_pages",
        "list_webmcp_tools",
        "performance_analyze_insight",
        "performance_stop_trace",
        "query_heapsnapshot_objects",
        "screencast_start",
        "screencast_stop",
        "take_heapsnapshot",
        "take_screenshot",
        "take_snapshot",
        "wait_for",
    };
    return *names;
}

const BrowserToolActionSemantics::Names& BrowserToolActionSemantics::mutatingToolNames() {
    // Never destroyed: detached threads may still plan a request while the process exits.
    static const auto* const names = new Names{
        "click",
        "click_at",
        "close_page",
        "drag",
        "emulate",
        "evaluate_script",
        "execute_3p_developer_tool",
        "execute_webmcp_tool",
        "fill",
        "fill_form",
        "handle_dialog",
        "hover",
        "install_extension",
        "install_pwa",
        "launch_pwa",
        "lighthouse_audit",
        "navigate_page",
        "new_page",
        "press_key",
        "reload_extension",
        "resize_page",
        "trigger_extension_action",
        "type_text",
        "uninstall_extension",
        "uninstall_pwa",
        "upload_file",
    };
    return *names;
}

// classify compares these two names itself, so a name added only here would still come back
// without a class.
const BrowserToolActionSemantics::Names& BrowserToolActionSemantics::argumentDependentToolNames() {
    // Never destroyed, as the other tables.
    static const auto* const names = new Names{"performance_start_trace", "select_page"};
    return *names;
}

const BrowserToolActionSemantics::Names& BrowserToolActionSemantics::allToolNames() {
    // Never destroyed, as the other tables.
    static const auto* const names = [] {
        // Starts from a copy, so the read-only table stays as it is; a set keeps one entry per
        // name, and the union has 31 + 26 + 2 = 59 entries while the tables stay disjoint.
        auto* all = new Names(readOnlyToolNames());
        all->insert(mutatingToolNames().begin(), mutatingToolNames().end());
        all->insert(argumentDependentToolNames().begin(), argumentDependentToolNames().end());
        return all;
    }();
    return *names;
}

std::optional<BrowserToolActionSemantics> BrowserToolActionSemantics::classify(
    std::string_view toolName,
    const std::function<std::optional<bool>(const std::string&)>& booleanArgument) {
    // An empty std::function throws when called; here it counts as an argument that was not given.
    const auto argument = [&](const std::string& name) -> std::optional<bool> {
        if (!booleanArgument)
            return std::nullopt;
        return booleanArgument(name);
    };
    // This table is asked first, so a name also listed as mutating would be classed as read-only.
    // contains takes the string_view directly because Names uses std::less<>.
    if (readOnlyToolNames().contains(toolName))
        return readOnly;
    if (mutatingToolNames().contains(toolName))
        return mutating;
    if (toolName == "select_page") {
        // Absent counts as false: only an explicit true makes the call mutating.
        return argument("bringToFront").value_or(false) ? mutating : readOnly;
    }
    if (toolName == "performance_start_trace") {
        // Absent counts as true, so only an explicit false gives readOnly.
        return argument("reload").value_or(true) ? mutating : readOnly;
    }
    return std::nullopt;
}

} // namespace tovik
