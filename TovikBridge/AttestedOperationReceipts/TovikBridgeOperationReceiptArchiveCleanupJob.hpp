#pragma once

#include <string>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/UUID.hpp"

namespace tovik::bridge {

// One directory to take out of the live archive: first moved into its quarantine and committed
// by its owner, then deleted. Jobs are identified by `id` alone.
struct TovikBridgeOperationReceiptArchiveCleanupJob {
#define TOVIK_CLEANUP_JOB_STAGE_CASES(X) X(quarantine, "quarantine") X(removeQuarantine, "removeQuarantine")
    PLATFORM_NESTED_ENUM(Stage, TOVIK_CLEANUP_JOB_STAGE_CASES)
#undef TOVIK_CLEANUP_JOB_STAGE_CASES

    // Whose directory it is: a retired session's, or one that belongs to no registered session.
    class Owner {
    public:
        struct RetiredSession {
            platform::UUID sessionID;
            friend bool operator==(const RetiredSession&, const RetiredSession&) = default;
        };
        struct Orphan {
            friend bool operator==(const Orphan&, const Orphan&) = default;
        };
        static Owner retiredSession(platform::UUID sessionID) { return Owner(RetiredSession{sessionID}); }
        static Owner orphan() { return Owner(Orphan{}); }
        PLATFORM_PAYLOAD_ACCESSORS(Owner, RetiredSession, Orphan)
    };

    platform::UUID id;
    Owner owner;
    std::string source;
    std::string quarantine;
    Stage stage = Stage::quarantine;

    friend bool operator==(const TovikBridgeOperationReceiptArchiveCleanupJob&,
                           const TovikBridgeOperationReceiptArchiveCleanupJob&) = default;

    // Retired-session work whose move and commit are still to be done.
    bool isUncommittedRetiredSessionWork() const {
        return owner.is<Owner::RetiredSession>() && stage == Stage::quarantine;
    }
};

} // namespace tovik::bridge
