#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"

namespace tovik::automation {

// A menu listing pinned to one process generation: the identifier is exactly "PID:" and the
// generation's process id. Checked on construction and on decoding alike.
class MenuListRequest {
public:
    // Throws `TovikError.invalidInput` when the identifier is not the pinned text.
    MenuListRequest(std::string appIdentifier, ApplicationProcessIdentity expectedIdentity);

    const std::string& appIdentifier() const { return appIdentifier_; }
    const ApplicationProcessIdentity& expectedIdentity() const { return expectedIdentity_; }

    friend bool operator==(const MenuListRequest&, const MenuListRequest&) = default;

    static constexpr std::string_view typeName = "MenuListRequest";
    void encode(platform::json::Encoder& encoder) const;
    static MenuListRequest decode(const platform::json::Decoder& decoder);

private:
    std::string appIdentifier_;
    ApplicationProcessIdentity expectedIdentity_;
};

} // namespace tovik::automation
