/*
 * Checks the registry through UTType's public calls: what known identifiers report, which types
 * they conform to, and what the lookups answer for names without a row. No setup is needed, since
 * the table is fixed.
 */
#include <gtest/gtest.h>

#include "Platform/Desktop/UTType.hpp"

namespace platform {
namespace {

TEST(UTType, KnownTypesTheirMIMETypesAndTransitiveConformance) {
    const auto png = UTType::make("public.png");
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->identifier(), "public.png");
    EXPECT_EQ(png->preferredMIMEType(), "image/png");
    EXPECT_EQ(png->preferredFilenameExtension(), "png");
    // Starts with the type itself, then covers both branches above public.image; public.item is
    // reached only by way of public.data.
    for (const char* parent : {"public.png", "public.image", "public.data", "public.item", "public.content"}) {
        EXPECT_TRUE(png->conforms(*UTType::make(parent))) << parent;
    }
    // public.text shares public.data and public.content with public.png, so this also shows that
    // common ancestors do not make one type conform to another.
    for (const char* other : {"public.jpeg", "public.text", "public.directory"}) {
        EXPECT_FALSE(png->conforms(*UTType::make(other))) << other;
    }
    // Conformance runs upwards only.
    EXPECT_FALSE(UTType::make("public.image")->conforms(*png));

    const struct {
        const char* identifier;
        const char* mime;
    } images[] = {{"public.jpeg", "image/jpeg"}, {"public.tiff", "image/tiff"}, {"com.compuserve.gif", "image/gif"},
                  {"public.heic", "image/heic"}};
    for (const auto& image : images) {
        const auto type = UTType::make(image.identifier);
        ASSERT_TRUE(type.has_value()) << image.identifier;
        EXPECT_EQ(type->preferredMIMEType(), image.mime);
        // public.heic gets here in two steps, through public.heif-standard.
        EXPECT_TRUE(type->conforms(*UTType::make("public.image"))) << image.identifier;
    }
    EXPECT_TRUE(UTType::make("public.utf8-plain-text")->conforms(*UTType::make("public.plain-text")));
    EXPECT_TRUE(UTType::make("public.file-url")->conforms(*UTType::make("public.url")));
    EXPECT_TRUE(UTType::make("com.apple.application-bundle")->conforms(*UTType::make("com.apple.application")));
}

TEST(UTType, UnknownIdentifiersAreNoType) {
    // Identifiers are compared exactly, so a change of case or a trailing space is enough to miss.
    for (const char* identifier : {"", "public.PNG", "com.example.unknown", "public.png "}) {
        EXPECT_EQ(UTType::make(identifier), std::nullopt) << identifier;
    }
    EXPECT_EQ(UTType::fromFilenameExtension("JPG"), UTType::make("public.jpeg"));
    EXPECT_EQ(UTType::fromFilenameExtension("nothing"), std::nullopt);
    EXPECT_EQ(UTType::fromMIMEType("Image/TIFF"), UTType::make("public.tiff"));
    EXPECT_EQ(UTType::make("public.image")->preferredMIMEType(), std::nullopt);
}

} // namespace
} // namespace platform
