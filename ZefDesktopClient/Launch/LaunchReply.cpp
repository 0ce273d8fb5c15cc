/*
 * Turns a launch or open reply into nested JSON. Encoding the reply encodes its result, which in
 * turn brings in the application and the error through the other specialisations here. The string
 * keys are the names a reader of the reply sees, so renaming one changes the output format even if
 * the struct field keeps its name.
 */
#include "ZefDesktopClient/Launch/LaunchReply.hpp"

namespace platform::json {

void Coding<zef::client::LaunchMessage>::encode(Encoder& encoder, const zef::client::LaunchMessage& value) {
    auto object = encoder.object();
    object.encode("code", value.code);
    object.encode("message", value.message);
    object.encodeIfPresent("hint", value.hint);
}

void Coding<zef::client::LaunchedApplication>::encode(Encoder& encoder,
                                                      const zef::client::LaunchedApplication& value) {
    auto object = encoder.object();
    object.encode("name", value.name);
    object.encodeIfPresent("bundle_id", value.bundle_id);
    object.encodeIfPresent("path", value.path);
    object.encode("target", value.target);
}

void Coding<zef::client::LaunchResult>::encode(Encoder& encoder, const zef::client::LaunchResult& value) {
    auto object = encoder.object();
    object.encode("action", value.action);
    object.encode("outcome", value.outcome);
    object.encodeIfPresent("native_outcome", value.native_outcome);
    object.encodeIfPresent("application", value.application);
    // Written even when false, unlike the optional fields around it, so a reader need not tell a
    // missing key from a negative answer.
    object.encode("requires_fresh_observation", value.requires_fresh_observation);
    object.encodeIfPresent("message", value.message);
    object.encodeIfPresent("error", value.error);
}

void Coding<zef::client::LaunchReply>::encode(Encoder& encoder, const zef::client::LaunchReply& value) {
    auto object = encoder.object();
    object.encode("success", value.success);
    object.encode("data", value.data);
    object.encodeIfPresent("target_receipt", value.target_receipt);
}

} // namespace platform::json
