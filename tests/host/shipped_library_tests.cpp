#include "simulated_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>

namespace {

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Players drop the .asi files alone into the game folder: no runtime DLL may be needed
// beside them, and none of them offers anything to other modules.
TEST(ShippedLibraries, ImportOnlyTheSystemLibrariesAndExportNothing) {
    for (const char* name : {"gaitwise", "speedometer", "rainquench", "vehiclefire"}) {
        SCOPED_TRACE(name);
        const sim::PeSummary summary = sim::inspectLibrary(sim::pluginPath(name));
        ASSERT_FALSE(summary.importedLibraries.empty());
        for (const std::string& library : summary.importedLibraries) {
            const std::string lower = lowerCase(library);
            EXPECT_TRUE(lower == "kernel32.dll" || lower == "msvcrt.dll") << library;
        }
        EXPECT_EQ(summary.exportedFunctions, 0u);
        EXPECT_EQ(summary.exportedNames, 0u);
    }
}

// "1.0.0" as the four numbers of a version resource's fixed part.
std::array<std::uint16_t, 4> versionNumbers(const std::string& text) {
    std::array<std::uint16_t, 4> numbers{};
    const char* p = text.c_str();
    for (std::size_t i = 0; i < numbers.size() && *p; ++i) {
        char* end = nullptr;
        numbers[i] = static_cast<std::uint16_t>(std::strtoul(p, &end, 10));
        p = *end == '.' ? end + 1 : end;
    }
    return numbers;
}

struct ShippedPlugin {
    const char* name;
    const char* description;  // what add_plugin gave it
};

// Players look in the file's properties for what a file is and which version they have:
// every plug-in says so, with the one project version.
TEST(ShippedLibraries, CarryTheProjectVersionInTheirVersionResource) {
    const ShippedPlugin plugins[] = {
        {"gaitwise", GAITWISE_DESCRIPTION},
        {"speedometer", SPEEDOMETER_DESCRIPTION},
        {"rainquench", RAINQUENCH_DESCRIPTION},
        {"vehiclefire", VEHICLEFIRE_DESCRIPTION},
    };
    const std::array<std::uint16_t, 4> projectVersion = versionNumbers(PROJECT_VERSION);
    ASSERT_NE(projectVersion, (std::array<std::uint16_t, 4>{}));
    constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
    constexpr std::uint32_t kFileTypeLibrary = 2;  // VFT_DLL

    for (const ShippedPlugin& plugin : plugins) {
        SCOPED_TRACE(plugin.name);
        const sim::PeSummary summary = sim::inspectLibrary(sim::pluginPath(plugin.name));
        ASSERT_TRUE(summary.version.has_value()) << "no version resource";
        const sim::VersionResource& version = *summary.version;
        EXPECT_EQ(version.signature, kFixedInfoSignature);
        EXPECT_EQ(version.fileVersion, projectVersion);
        EXPECT_EQ(version.productVersion, projectVersion);
        EXPECT_EQ(version.fileType, kFileTypeLibrary);

        const auto text = [&](const char* key) {
            const auto found = version.strings.find(key);
            return found == version.strings.end() ? std::string("<missing>") : found->second;
        };
        EXPECT_EQ(text("ProductName"), PLUGIN_PRODUCT_NAME);
        EXPECT_EQ(text("FileDescription"), plugin.description);
        EXPECT_FALSE(std::string(plugin.description).empty());
        EXPECT_EQ(text("FileVersion"), PROJECT_VERSION);
        EXPECT_EQ(text("ProductVersion"), PROJECT_VERSION);
        EXPECT_EQ(text("OriginalFilename"), std::string(plugin.name) + ".asi");
        EXPECT_NE(text("LegalCopyright").find("MIT"), std::string::npos) << text("LegalCopyright");
    }
}

}  // namespace
