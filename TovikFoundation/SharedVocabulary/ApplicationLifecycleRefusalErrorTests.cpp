#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleRefusalError.hpp"

#include <gtest/gtest.h>

#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleReadOnlyFailureError.hpp"
#include "TovikFoundation/SharedVocabulary/ErrorStandardizer.hpp"

namespace tovik {
namespace {

using Refusal = ApplicationLifecycleRefusalError;
using ReadOnly = ApplicationLifecycleReadOnlyFailureError;
using Metadata = ApplicationLifecycleFailureMetadata;
using Context = std::map<std::string, std::string>;

const std::string kForegroundHint = "Retry the relaunch with its launch set to activate the application, which brings it to the front.";
const std::string kUnhideHint = "Activate the application instead: activation shows it and brings it to the front.";

TEST(ApplicationLifecycleRefusalError, Factories) {
    struct Row {
        Refusal error;
        std::string message;
        std::string hint;
        std::string bridgeContext;
    };
    const Row rows[] = {
        {Refusal::backgroundLaunch("Launching Mail would bring it to the front."),
         "Launching Mail would bring it to the front.", kForegroundHint, "application_lifecycle_refusal:foreground"},
        {Refusal::unhideRequiresForegroundConsent(),
         "Unhiding an application can bring its windows forward and requires explicit foreground consent.",
         kUnhideHint, "application_lifecycle_refusal:unhide"},
        {Refusal::legacyBridgeUnhide(),
         "The legacy identifier-only Bridge unhide request carries no foreground consent and was refused before "
         "dispatch.",
         "This host unhides nothing by an identifier alone; activate the application instead, which shows "
         "it and brings it to the front.", "application_lifecycle_refusal:unhide"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        const Refusal& error = row.error;
        EXPECT_EQ(error.userMessage(), row.message);
        EXPECT_EQ(error.errorDescription(), row.message);
        EXPECT_EQ(error.hint(), row.hint);
        EXPECT_EQ(error.bridgeContext(), row.bridgeContext);
        EXPECT_EQ(error.standardCode(), StandardErrorCode::interactionFailed);
        EXPECT_EQ(error.recoverySuggestion(), std::nullopt);
        EXPECT_EQ(error.failureReason(), std::nullopt);
        const Context expected{{"effect", "refused"},
                               {"hint", row.hint},
                               {"mutation_dispatched", "false"},
                               {"retry_safe", "true"},
                               {"bridge_context", row.bridgeContext}};
        EXPECT_EQ(error.context(), expected);
        EXPECT_EQ(error.applicationLifecycleRefusalHint(), row.hint);
        EXPECT_EQ(error.applicationLifecycleFailureMetadata(),
                  (Metadata{"refused", StandardErrorCode::interactionFailed, row.hint, true, false}));
        // Through the interface the metadata is the same.
        const ApplicationLifecycleFailureMetadataProviding& provider = error;
        EXPECT_EQ(provider.applicationLifecycleFailureMetadata(), error.applicationLifecycleFailureMetadata());
    }
    // The legacy refusal keeps its own hint, while its bridge context maps back to the general one.
    EXPECT_NE(Refusal::legacyBridgeUnhide().hint(), Refusal::unhideRequiresForegroundConsent().hint());
    EXPECT_EQ(Refusal::hint(Refusal::legacyBridgeUnhide().bridgeContext()), kUnhideHint);
}

TEST(ApplicationLifecycleRefusalError, HintForBridgeContextIsExact) {
    struct Row {
        std::optional<std::string> context;
        std::optional<std::string> hint;
    };
    const Row rows[] = {
        {std::nullopt, std::nullopt},
        {"application_lifecycle_refusal:foreground", kForegroundHint},
        {"application_lifecycle_refusal:unhide", kUnhideHint},
        {"APPLICATION_LIFECYCLE_REFUSAL:FOREGROUND", std::nullopt},
        {"application_lifecycle_refusal:foreground ", std::nullopt},
        {"application_lifecycle_read_only:no_dispatch", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(Refusal::hint(row.context), row.hint) << row.context.value_or("<none>");
}

TEST(ApplicationLifecycleRefusalError, EqualityComparesAllFields) {
    EXPECT_EQ(Refusal("m", "h", "c"), Refusal("m", "h", "c"));
    EXPECT_FALSE(Refusal("m", "h", "c") == Refusal("x", "h", "c"));
    EXPECT_FALSE(Refusal("m", "h", "c") == Refusal("m", "x", "c"));
    EXPECT_FALSE(Refusal("m", "h", "c") == Refusal("m", "h", "x"));
}

// A refusal provider without a hint has no metadata.
class OptionalHint final : public ApplicationLifecycleRefusalMetadataProviding {
public:
    explicit OptionalHint(std::optional<std::string> hint) : hint_(std::move(hint)) {}
    std::optional<std::string> applicationLifecycleRefusalHint() const override { return hint_; }

private:
    std::optional<std::string> hint_;
};

TEST(ApplicationLifecycleRefusalMetadataProviding, MetadataOnlyWithAHint) {
    EXPECT_EQ(OptionalHint(std::nullopt).applicationLifecycleFailureMetadata(), std::nullopt);
    EXPECT_EQ(OptionalHint("h").applicationLifecycleFailureMetadata(),
              (Metadata{"refused", StandardErrorCode::interactionFailed, "h", true, false}));
}

TEST(ApplicationLifecycleReadOnlyFailureError, ReportsTheUnderlyingErrorAsUnverifiable) {
    const ReadOnly error(TovikError::appNotFound("Mail"));
    EXPECT_EQ(error.standardCode(), StandardErrorCode::applicationNotFound);
    EXPECT_EQ(error.userMessage(), "Application 'Mail' not found");
    EXPECT_EQ(error.errorDescription(), "Application 'Mail' not found");
    EXPECT_EQ(error.recoverySuggestion(), "Ensure the application is installed and running");
    EXPECT_EQ(error.failureReason(), std::nullopt);
    const Context expected{{"effect", "unverifiable"},
                           {"mutation_dispatched", "false"},
                           {"retry_safe", "true"},
                           {"bridge_context", "application_lifecycle_read_only:no_dispatch"}};
    EXPECT_EQ(error.context(), expected);
    EXPECT_EQ(error.applicationLifecycleFailureMetadata(),
              (Metadata{"unverifiable", StandardErrorCode::applicationNotFound, std::nullopt, true, false}));
    EXPECT_EQ(error.underlyingError(), TovikError::appNotFound("Mail"));

    const ReadOnly timeout(TovikError::captureTimeout());
    EXPECT_EQ(timeout.standardCode(), StandardErrorCode::timeout);
    EXPECT_EQ(timeout.recoverySuggestion(), "Try the operation again or increase the timeout");
    EXPECT_EQ(timeout.context().size(), 4u);
}

TEST(ApplicationLifecycleErrors, StandardizeUnchanged) {
    const auto refusal = ErrorStandardizer::standardize(std::make_exception_ptr(Refusal::legacyBridgeUnhide()));
    EXPECT_EQ(refusal->standardCode(), StandardErrorCode::interactionFailed);
    EXPECT_EQ(refusal->context().at("bridge_context"), "application_lifecycle_refusal:unhide");
    const auto readOnly =
        ErrorStandardizer::standardize(std::make_exception_ptr(ReadOnly(TovikError::windowNotFound("x"))));
    EXPECT_EQ(readOnly->standardCode(), StandardErrorCode::windowNotFound);
    EXPECT_EQ(readOnly->userMessage(), "Window not found: x");
}

TEST(ApplicationLifecycleFailureMetadata, EqualityComparesAllFiveFields) {
    const Metadata base{"refused", StandardErrorCode::interactionFailed, "h", true, false};
    EXPECT_EQ(base, base);
    const Metadata variants[] = {
        {"unverifiable", StandardErrorCode::interactionFailed, "h", true, false},
        {"refused", StandardErrorCode::timeout, "h", true, false},
        {"refused", StandardErrorCode::interactionFailed, std::nullopt, true, false},
        {"refused", StandardErrorCode::interactionFailed, "h", false, false},
        {"refused", StandardErrorCode::interactionFailed, "h", true, true},
    };
    for (const Metadata& variant : variants) EXPECT_FALSE(variant == base) << variant.effect;
}

} // namespace
} // namespace tovik
