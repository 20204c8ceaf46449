// Linux's L2 size from the kernel's cache descriptions, where the C library has no answer (arm64's
// glibc): written out as sysfs lays them out, one folder of files per cache.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shared/system.h"

namespace {

struct CacheFiles {
    int index;
    const char *level, *type, *size;
};

struct L2Case {
    const char* name;
    std::vector<CacheFiles> caches;
    size_t bytes;
};

const L2Case CASES[] = {
    {"a Cortex-A72's: the L1 pair, then the shared L2",
     {{0, "1", "Data", "32K"}, {1, "1", "Instruction", "48K"}, {2, "2", "Unified", "1024K"}}, size_t{1} << 20},
    {"the L3 after it is not taken", {{0, "3", "Unified", "16384K"}, {1, "2", "Unified", "512K"}}, 512u << 10},
    {"a level-2 instruction cache is no L2 for data", {{0, "2", "Instruction", "256K"}, {1, "2", "Data", "2M"}},
     size_t{2} << 20},
    {"a folder missing from the numbering", {{0, "1", "Data", "64K"}, {3, "2", "Unified", "4096K"}}, 4096u << 10},
    {"no level-2 cache described", {{0, "1", "Data", "64K"}, {1, "3", "Unified", "8192K"}}, 0},
    {"a size that is no size", {{0, "2", "Unified", "big"}}, 0},
    {"a size with an unknown unit", {{0, "2", "Unified", "512Q"}}, 0},
    {"no caches at all", {}, 0},
};

TEST(L2CacheBytesFrom, ReadsTheLevel2DataCache) {
    char folder_template[] = "/tmp/tavrin-caches-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    const std::filesystem::path root = folder_template;
    for (const L2Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = root / std::to_string(&c - CASES);
        std::filesystem::create_directories(folder);
        for (const CacheFiles& cache : c.caches) {
            const std::filesystem::path index = folder / ("index" + std::to_string(cache.index));
            std::filesystem::create_directories(index);
            std::ofstream(index / "level") << cache.level << "\n";
            std::ofstream(index / "type") << cache.type << "\n";
            std::ofstream(index / "size") << cache.size << "\n";
        }
        EXPECT_EQ(L2CacheBytesFrom(folder.c_str()), c.bytes);
    }
    EXPECT_EQ(L2CacheBytesFrom((root / "absent").c_str()), 0u);
    std::filesystem::remove_all(root);
}

// Where the kernel describes an L2, the pool learns a size, whatever the C library says (arm64's
// glibc says 0, and the pool would take its fallback without a word).
TEST(L2CacheBytes, NoneIsLostWhereTheKernelDescribesOne) {
    const size_t described = L2CacheBytesFrom("/sys/devices/system/cpu/cpu0/cache");
    if (described == 0) GTEST_SKIP() << "this system's kernel describes no L2 for cpu0";
    EXPECT_GT(L2CacheBytes(), 0u);
}

}  // namespace
