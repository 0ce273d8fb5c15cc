/*
 * Writes the reply of an action run as JSON, the outer document nesting the result under "data"
 * through the result's own encoder. Optional members are left out when they hold no value, so a
 * reader must treat a missing key as nothing to report.
 */
#include "ZefDesktopClient/Action/ActionReply.hpp"

namespace platform::json {

void Coding<zef::client::ActionResult>::encode(Encoder& encoder, const zef::client::ActionResult& value) {
    auto object = encoder.object();
    object.encode("outcome", value.outcome);
    object.encode("action", value.action);
    object.encode("snapshot_id", value.snapshot_id);
    object.encodeIfPresent("native_outcome", value.native_outcome);
    object.encodeIfPresent("selected_leaf_evidence", value.selected_leaf_evidence);
    object.encodeIfPresent("selection", value.selection);
    // Presence decides, not truth: a held false is still written, and only an empty optional is
    // left out.
    object.encodeIfPresent("clipboard_changed", value.clipboard_changed);
    object.encodeIfPresent("clipboard_cleanup", value.clipboard_cleanup);
    object.encodeIfPresent("clipboard_ownership", value.clipboard_ownership);
    object.encodeIfPresent("consumption", value.consumption);
    // Written even when false.
    object.encode("requires_fresh_observation", value.requires_fresh_observation);
    object.encodeIfPresent("error", value.error);
}

void Coding<zef::client::ActionReply>::encode(Encoder& encoder, const zef::client::ActionReply& value) {
    auto object = encoder.object();
    object.encode("success", value.success);
    object.encode("data", value.data);
    object.encodeIfPresent("target_receipt", value.target_receipt);
}

} // namespace platform::json
