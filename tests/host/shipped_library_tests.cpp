#include "simulated_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

}  // namespace
