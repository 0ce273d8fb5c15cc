#include "TovikAutomationKit/AutomationVocabulary/UnifiedToolOutput.hpp"

namespace tovik::automation {

namespace json = platform::json;

void UnifiedToolOutputParts::Highlight::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("label", label);
    object.encode("value", value);
    object.encode("kind", kind);
}

UnifiedToolOutputParts::Highlight UnifiedToolOutputParts::Highlight::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    return Highlight{object.decode<std::string>("label"), object.decode<std::string>("value"),
                     object.decode<HighlightKind>("kind")};
}

void UnifiedToolOutputParts::Summary::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("brief", brief);
    object.encodeIfPresent("detail", detail);
    object.encode("status", status);
    object.encode("counts", counts);
    object.encode("highlights", highlights);
}

UnifiedToolOutputParts::Summary UnifiedToolOutputParts::Summary::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    return Summary{object.decode<std::string>("brief"), object.decodeIfPresent<std::string>("detail"),
                   object.decode<Status>("status"),
                   object.decode<std::map<std::string, std::int64_t>>("counts"),
                   object.decode<std::vector<Highlight>>("highlights")};
}

void UnifiedToolOutputParts::Metadata::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("duration", duration);
    object.encode("warnings", warnings);
    object.encode("hints", hints);
}

UnifiedToolOutputParts::Metadata UnifiedToolOutputParts::Metadata::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    return Metadata{object.decode<double>("duration"), object.decode<std::vector<std::string>>("warnings"),
                    object.decode<std::vector<std::string>>("hints")};
}

json::CoderOptions UnifiedToolOutputParts::options(bool prettyPrinted) {
    json::CoderOptions options = json::CoderOptions::plain();
    options.prettyPrinted = prettyPrinted;
    options.sortedKeys = prettyPrinted;
    return options;
}

} // namespace tovik::automation
