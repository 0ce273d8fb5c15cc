#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeHandledResponse.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using Disposition = TovikBridgeHandledResponse::Mutation::TargetDisposition;
using automation::ApplicationProcessIdentity;
using automation::DesktopTargetIdentity;

const DesktopTargetIdentity kProcess(ApplicationProcessIdentity{501, 18446744073709551615ULL});
const DesktopTargetIdentity kOtherGeneration(ApplicationProcessIdentity{501, 7});

TovikBridgeBrowserConnectionReceipt browserReceipt(const std::string& endpoint) {
    return TovikBridgeBrowserConnectionReceipt(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                               endpoint, std::nullopt, std::nullopt, std::nullopt,
                                               std::nullopt);
}

// Which case a disposition is, as the finalisation and the receipt authority tell them apart.
std::string caseOf(const Disposition& disposition) {
    return disposition.visit(platform::Overloaded{
        [](const Disposition::HandlerResolved&) { return std::string("handlerResolved"); },
        [](const Disposition::ExternalBrowser&) { return std::string("externalBrowser"); },
        [](const Disposition::Global&) { return std::string("global"); },
        [](const Disposition::RequestPinned&) { return std::string("requestPinned"); },
        [](const Disposition::ResponseResolved&) { return std::string("responseResolved"); },
        [](const Disposition::External&) { return std::string("external"); },
    });
}

TEST(TovikBridgeHandledResponse, AReadKeepsItsObservedTargetWithoutAMutation) {
    const TovikBridgeHandledResponse read{TovikBridgeResponse::window(std::nullopt), std::nullopt,
                                          std::nullopt, kProcess};
    EXPECT_FALSE(read.mutation);
    EXPECT_EQ(read.readTargetIdentity, kProcess);
    EXPECT_EQ(json::encode(read.response, json::CoderOptions::bridge()), R"({"window":{}})");
}

TEST(TovikBridgeHandledResponse, DispositionsAreDistinctAndCompareTheirPayloads) {
    const std::vector<Disposition> all{Disposition::handlerResolved(kProcess),
                                       Disposition::externalBrowser(browserReceipt("http://127.0.0.1:9222")),
                                       Disposition::global(),
                                       Disposition::requestPinned(),
                                       Disposition::responseResolved(),
                                       Disposition::external()};
    std::vector<std::string> names;
    for (const Disposition& disposition : all)
        names.push_back(caseOf(disposition));
    EXPECT_EQ(names, (std::vector<std::string>{"handlerResolved", "externalBrowser", "global",
                                               "requestPinned", "responseResolved", "external"}));
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (std::size_t j = 0; j < all.size(); ++j)
            EXPECT_EQ(all[i] == all[j], i == j) << names[i] << " vs " << names[j];
    }
    // Another generation of the same process, or another browser endpoint, is another target.
    EXPECT_NE(Disposition::handlerResolved(kProcess), Disposition::handlerResolved(kOtherGeneration));
    EXPECT_NE(Disposition::externalBrowser(browserReceipt("http://127.0.0.1:9222")),
              Disposition::externalBrowser(browserReceipt("http://127.0.0.1:9223")));

    const DesktopActionOutcome dispatched = DesktopActionOutcome::dispatchedUnverified(
        DesktopActionOutcome::Route::bridge,
        {DesktopActionOutcome::Delivery::Mechanism::clipboardTransaction,
         DesktopActionOutcome::Delivery::Mode::background},
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt);
    const TovikBridgeHandledResponse write{
        TovikBridgeResponse::ok(), TovikBridgeHandledResponse::Mutation{dispatched, Disposition::global()},
        std::nullopt, std::nullopt};
    ASSERT_TRUE(write.mutation);
    EXPECT_EQ(write.mutation->outcome, dispatched);
    EXPECT_TRUE(write.mutation->target.is<Disposition::Global>());
}

} // namespace
} // namespace tovik::bridge
