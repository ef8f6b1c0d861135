#include "built_plugins.h"
#include "simulated_host.h"
#include "vehiclefire_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Players drop the .asi files alone into the game folder: no runtime DLL may be needed
// beside them, and none of them offers anything to other modules.
TEST(ShippedLibraries, ImportOnlyTheSystemLibrariesAndExportNothing) {
    for (const built_plugins::BuiltPlugin& plugin : built_plugins::kPlugins) {
        SCOPED_TRACE(plugin.name);
        const sim::PeSummary summary = sim::inspectLibrary(sim::pluginPath(plugin.name));
        ASSERT_FALSE(summary.importedLibraries.empty());
        for (const std::string& library : summary.importedLibraries) {
            const std::string lower = lowerCase(library);
            EXPECT_TRUE(lower == "kernel32.dll" || lower == "msvcrt.dll") << library;
        }
        EXPECT_EQ(summary.exportedFunctions, 0u);
        EXPECT_EQ(summary.exportedNames, 0u);
    }
}

// No plug-in carries C++ exception support or the thread library behind it. Those keep
// per-thread state in thread-local storage slots that an unloaded library never gives back
// (TlsAlloc, TlsSetValue among its imports), and in a game where another mod has brought
// MinGW's shared runtime in, that runtime takes over the unwinding of every MinGW library
// loaded after it: a throw finds no handler there and ends the game. The exception classes'
// type names (St9exception, St9bad_alloc) are in every image that can throw them.
TEST(ShippedLibraries, CarryNoExceptionOrThreadRuntime) {
    for (const built_plugins::BuiltPlugin& plugin : built_plugins::kPlugins) {
        SCOPED_TRACE(plugin.name);
        const sim::PeSummary summary = sim::inspectLibrary(sim::pluginPath(plugin.name));
        ASSERT_FALSE(summary.importedFunctions.empty());
        for (const char* function : {"TlsAlloc", "TlsSetValue", "TlsFree", "CreateEventA", "CreateSemaphoreA"}) {
            EXPECT_EQ(std::count(summary.importedFunctions.begin(), summary.importedFunctions.end(), function), 0)
                << "imports " << function;
        }
        for (const std::string typeName : {"St9exception", "St9bad_alloc"}) {
            EXPECT_EQ(std::search(summary.bytes.begin(), summary.bytes.end(), typeName.begin(), typeName.end()),
                      summary.bytes.end())
                << "holds the type " << typeName;
        }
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

// Players look in the file's properties for what a file is and which version they have:
// every plug-in says so, with the one project version.
TEST(ShippedLibraries, CarryTheProjectVersionInTheirVersionResource) {
    const std::array<std::uint16_t, 4> projectVersion = versionNumbers(PROJECT_VERSION);
    ASSERT_NE(projectVersion, (std::array<std::uint16_t, 4>{}));
    constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
    constexpr std::uint32_t kFileTypeLibrary = 2;  // VFT_DLL

    for (const built_plugins::BuiltPlugin& plugin : built_plugins::kPlugins) {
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

// Every plug-in library the build puts beside the tests is on the build's list, so that none
// is left out of the tests above and of the tests that take all plug-ins.
TEST(ShippedLibraries, EveryLibraryBuiltIsOnTheList) {
    std::vector<std::string> onTheList;
    for (const built_plugins::BuiltPlugin& plugin : built_plugins::kPlugins) {
        onTheList.push_back(lowerCase(plugin.name) + ".asi");
    }
    std::vector<std::string> built;
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA((sim::binaryFolder() + "*.asi").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
        built.push_back(lowerCase(found.cFileName));
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(onTheList.begin(), onTheList.end());
    std::sort(built.begin(), built.end());
    EXPECT_EQ(built, onTheList);
}

// vehiclefire's entry starts on a 32-byte boundary, so that its null path, the pass the game
// makes most, lies in one instruction fetch block (split over two it costs a quarter more).
TEST(ShippedLibraries, VehiclefiresEntryStartsOnA32ByteBoundary) {
    constexpr std::uintptr_t kFetchBlock = 32;
    vehiclefire_host::seedHost();
    sim::PluginLibrary library(sim::pluginPath("vehiclefire"));
    ASSERT_EQ(sim::peek<std::uint8_t>(vehiclefire_host::kSite), 0xE9);
    const std::uintptr_t entry = sim::relativeDestination(vehiclefire_host::kSite);
    EXPECT_EQ(entry % kFetchBlock, 0u) << "the entry lies at offset " << entry % kFetchBlock;
    library.unload();
    vehiclefire_host::seedHost();
}

}  // namespace
