#include "Ulmark/AccessibilityCommandLayer/CommandEnvelope.hpp"

namespace ulmark {

void CommandEnvelope::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("commandId", commandId);
    object.encode("command", command);
    object.encodeIfPresent("application", application);
    object.encodeIfPresent("attributes", attributes);
    object.encodeIfPresent("payload", payload);
    object.encode("debugLogging", debugLogging);
    object.encodeIfPresent("locator", locator);
    object.encodeIfPresent("pathHint", pathHint);
    object.encodeIfPresent("maxElements", maxElements);
    object.encodeIfPresent("maxDepth", maxDepth);
    object.encodeIfPresent("outputFormat", outputFormat);
    object.encodeIfPresent("actionName", actionName);
    object.encodeIfPresent("actionValue", actionValue);
    object.encodeIfPresent("subCommands", subCommands);
    object.encodeIfPresent("point", point);
    object.encodeIfPresent("pid", pid);
    object.encodeIfPresent("notifications", notifications);
    object.encodeIfPresent("includeElementDetails", includeElementDetails);
    object.encodeIfPresent("watchChildren", watchChildren);
    object.encodeIfPresent("filterCriteria", filterCriteria);
    object.encodeIfPresent("includeChildrenBrief", includeChildrenBrief);
    object.encodeIfPresent("includeChildrenInText", includeChildrenInText);
    object.encodeIfPresent("includeIgnoredElements", includeIgnoredElements);
}

CommandEnvelope CommandEnvelope::decode(const platform::json::Decoder& decoder) {
    using StringMap = std::map<std::string, std::string>;
    using Strings = std::vector<std::string>;
    const auto object = decoder.object();
    CommandEnvelope envelope;
    envelope.commandId = object.decode<std::string>("commandId");
    envelope.command = object.decode<CommandType>("command");
    envelope.application = object.decodeIfPresent<std::string>("application");
    envelope.attributes = object.decodeIfPresent<Strings>("attributes");
    envelope.payload = object.decodeIfPresent<StringMap>("payload");
    envelope.debugLogging = object.decodeIfPresent<bool>("debugLogging").value_or(false);
    envelope.locator = object.decodeIfPresent<Locator>("locator");
    envelope.pathHint = object.decodeIfPresent<Strings>("pathHint");
    envelope.maxElements = object.decodeIfPresent<std::int64_t>("maxElements");
    envelope.maxDepth = object.decodeIfPresent<std::int64_t>("maxDepth");
    envelope.outputFormat = object.decodeIfPresent<OutputFormat>("outputFormat");
    envelope.actionName = object.decodeIfPresent<std::string>("actionName");
    envelope.actionValue = object.decodeIfPresent<AnyCodable>("actionValue");
    envelope.subCommands = object.decodeIfPresent<std::vector<CommandEnvelope>>("subCommands");
    envelope.point = object.decodeIfPresent<platform::Point>("point");
    envelope.pid = object.decodeIfPresent<std::int32_t>("pid");
    envelope.notifications = object.decodeIfPresent<Strings>("notifications");
    envelope.includeElementDetails = object.decodeIfPresent<Strings>("includeElementDetails");
    envelope.watchChildren = object.decodeIfPresent<bool>("watchChildren");
    envelope.filterCriteria = object.decodeIfPresent<StringMap>("filterCriteria");
    envelope.includeChildrenBrief = object.decodeIfPresent<bool>("includeChildrenBrief");
    envelope.includeChildrenInText = object.decodeIfPresent<bool>("includeChildrenInText");
    envelope.includeIgnoredElements = object.decodeIfPresent<bool>("includeIgnoredElements");
    return envelope;
}

} // namespace ulmark
