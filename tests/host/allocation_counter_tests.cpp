#include "allocation_counter.h"
#include "simulated_host.h"

#include <gtest/gtest.h>

namespace {

TEST(AllocationCounter, SeesEveryHeapCallOfTheLibraryAndNothingElse) {
    sim::PluginLibrary probe(sim::binaryFolder() + "layer_probe.dll");
    using Allocate = void (*)();
    const auto allocate = reinterpret_cast<Allocate>(
        reinterpret_cast<void*>(GetProcAddress(probe.handle(), "probeAllocate")));
    ASSERT_NE(allocate, nullptr);
    {
        sim::AllocationCounter counter(probe.handle());
        EXPECT_GT(counter.redirectedImports(), 0u);
        delete new int(1);  // the driver's own allocations are not counted
        EXPECT_EQ(counter.allocations(), 0u);
        allocate();
        EXPECT_EQ(counter.allocations(), 3u) << "new, malloc, realloc";
        EXPECT_EQ(counter.releases(), 2u) << "delete, free";
    }
    // Unredirected again: the library still works with the real functions.
    allocate();
}

}  // namespace
