/*
 * Reads and writes the process id and start identity as two required keys, without checking their
 * ranges.
 */
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void ApplicationProcessIdentity::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("processIdentifier", processIdentifier);
    object.encode("processStartIdentity", processStartIdentity);
}

ApplicationProcessIdentity ApplicationProcessIdentity::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // The values fill the aggregate by position, so their order must stay that of the fields in
    // the struct.
    return ApplicationProcessIdentity{object.decode<std::int32_t>("processIdentifier"),
                                      object.decode<std::uint64_t>("processStartIdentity")};
}

} // namespace tovik::automation
