#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Log/Privacy.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgePrivateReceiptArchive.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

void TovikBridgeClient::exportOperationReceiptIfRequested(const TovikBridgeOperationReceiptBundle& bundle,
                                                          const std::optional<std::string>& directory) {
    if (!directory) return;
    const std::string name = platform::text::lowercased(bundle.receipt.payload.requestID().uuidString()) + ".json";
    TovikBridgePrivateReceiptArchive::writeAtomically(
        bundle.canonicalEncodedData(), platform::fs::join(platform::fs::standardizedPath(*directory), name));
}

namespace {

// What is wrong with the folder in which a missing receipt folder would be made, in the words of
// what the person running the client sees of it.
std::string receiptParentFolderFault(platform::fs::FileCheckFailure failure) {
    using Failure = platform::fs::FileCheckFailure;
    switch (failure) {
    case Failure::wrongType:
        return "is not a folder";
    case Failure::wrongOwner:
        return "is another user's";
    case Failure::forbiddenPermissions:
        return "may be written by others";
    case Failure::unexpectedPermissions:
        return "has other permissions than a private folder";
    case Failure::multipleLinks:
        return "has more than one name";
    case Failure::mountPoint:
        return "is a mount point";
    }
    return "is no place for it";
}

// Why a receipt could not be kept in the folder the person running the client named, and, when
// the folder itself is no place for receipts (not private, or to be made where others may write),
// which folder is: they have only this line to put it right.
std::string receiptExportFailureText(const std::exception_ptr& error) {
    const std::string remedy = ". Name a folder private to you (yours, mode 0700) that stands below folders "
                               "nobody else may write, such as one inside your home folder; a missing one is "
                               "made there";
    if (const auto* unsafe = platform::errorAs<platform::fs::UnsafeFileError>(error))
        return "The folder " + unsafe->path() + ", in which the receipt folder would be made, " +
               receiptParentFolderFault(unsafe->failure()) + remedy;
    std::string text = platform::localizedDescriptionOf(error);
    const auto* archive = platform::errorAs<TovikBridgeOperationReceiptError>(error);
    if (archive != nullptr && archive->is<TovikBridgeOperationReceiptError::UnsafeArchive>())
        text += remedy;
    return text;
}

} // namespace

void TovikBridgeClient::recordAndExport(const TovikBridgeOperationReceiptBundle& bundle,
                                        const TovikBridgeClientOperationSessionReservation& reservation) {
    recordOperationReceiptBundle(bundle, reservation);
    const auto& directory = operationReceiptExportDirectory_;
    try {
        exportOperationReceiptIfRequested(bundle, directory);
    } catch (...) {
        const auto error = std::current_exception();
        const std::string requestID = platform::text::lowercased(reservation.requestID.uuidString());
        const std::string message = receiptExportFailureText(error);
        const std::string folder = directory ? platform::fs::standardizedPath(*directory) : "<none>";
        actor_.run([&] {
            latestOperationReceiptExportFailure_ =
                TovikBridgeOperationReceiptExportFailure{reservation.requestID, folder, message};
        });
        // The folder is the one the person running the client named, and the reason is all they
        // have to put it right: both are shown.
        logger_.error("Bridge operation receipt export failed request_id={} folder={} error={}",
                      platform::log::Public{requestID}, platform::log::Public{folder}, platform::log::Public{message});
        return;
    }
    if (directory) actor_.run([&] { latestOperationReceiptExportFailure_.reset(); });
}

} // namespace tovik::bridge
