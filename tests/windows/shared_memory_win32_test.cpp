/*
 * Checks NamedSharedMemory on Windows against the raw section objects. Names are placed under the
 * prefix read from TALVANE_IPC_NAMESPACE. Two mappings of one name see the same bytes. Failures
 * are reported as a Failure stage plus an errno value through the optional out-parameter. The
 * tests cover each creation mode, the refusal to enlarge a section, a creator-run initialiser with
 * a ready word, and how long the name lasts while mappings of this process hold it, with the
 * partner program writing from another process.
 */
#include "platform/shared_memory.h"

#include "win32_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace talvane {
namespace {

using test::Partner;

bool sectionExists(const std::string& fullName) {
    const HANDLE h = ::OpenFileMappingA(FILE_MAP_READ, FALSE, fullName.c_str());
    if (h == nullptr) return false;
    ::CloseHandle(h);
    return true;
}

TEST(SharedMemoryWin32, CreateOrOpenMakesOneSectionThatASecondOpenSharesUnderTheNamespacedName) {
    NamedSharedMemory a = NamedSharedMemory::createOrOpen("SharedMemoryArea", 9000);
    ASSERT_TRUE(a.valid());
    EXPECT_TRUE(a.created());
    EXPECT_EQ(a.size(), 9000u);
    EXPECT_EQ(a.name(), "SharedMemoryArea");

    NamedSharedMemory b = NamedSharedMemory::createOrOpen("SharedMemoryArea", 9000);
    ASSERT_TRUE(b.valid());
    EXPECT_FALSE(b.created());
    // Seven bytes (six letters and the NUL) at offset 8990 end at 8997, inside the 9000 bytes, so
    // the second mapping is shown to share the region's tail and not only its first page.
    std::memcpy(a.data() + 8990, "shared", 7);
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 8990), "shared");

    const std::string ns = std::getenv("TALVANE_IPC_NAMESPACE");
    // The section exists only under the prefix joined by a dot; the bare name finds nothing.
    EXPECT_TRUE(sectionExists(ns + ".SharedMemoryArea"));
    EXPECT_FALSE(sectionExists("SharedMemoryArea"));
}

TEST(SharedMemoryWin32, OpenExistingMapsTheWholeSectionOrFailsAtTheCreateStep) {
    // Starting at -1 makes it visible that openExisting writes the error even on failure.
    int error = -1;
    NamedSharedMemory missing = NamedSharedMemory::openExisting("TalvaneDebug", false, &error);
    EXPECT_FALSE(missing.valid());
    EXPECT_EQ(missing.failure(), NamedSharedMemory::Failure::Create);
    EXPECT_EQ(error, ENOENT);

    NamedSharedMemory made = NamedSharedMemory::createOrOpen("TalvaneDebug", 14036);
    ASSERT_TRUE(made.valid());
    // Index 14035 is the last of the 14036 bytes asked for.
    made.data()[14035] = 0x5A;
    NamedSharedMemory reader = NamedSharedMemory::openExisting("TalvaneDebug", false, &error);
    ASSERT_TRUE(reader.valid());
    EXPECT_EQ(error, 0);
    // The false argument asks for a read-only view; the partner passes true to write.
    EXPECT_FALSE(reader.writable());
    EXPECT_FALSE(reader.created());
    // A section's size is known in whole pages only.
    EXPECT_GE(reader.size(), 14036u);
    EXPECT_EQ(reader.data()[14035], 0x5A);
}

TEST(SharedMemoryWin32, ExclusiveCreationAndAttachingLargerThanTheSectionFail) {
    NamedSharedMemory first = NamedSharedMemory::createExclusive("Exclusive", 4096);
    ASSERT_TRUE(first.valid());
    EXPECT_TRUE(first.created());

    int error = 0;
    NamedSharedMemory again = NamedSharedMemory::createExclusive("Exclusive", 4096, &error);
    EXPECT_FALSE(again.valid());
    EXPECT_EQ(again.failure(), NamedSharedMemory::Failure::Create);
    EXPECT_EQ(error, EEXIST);

    // A section cannot grow (a POSIX object would): the larger view is refused.
    NamedSharedMemory larger = NamedSharedMemory::createOrOpen("Exclusive", 3 * 4096, &error);
    EXPECT_FALSE(larger.valid());
    // The name opens, so the failure comes at the Map stage: 12288 bytes cannot be mapped over a
    // 4096-byte section.
    EXPECT_EQ(larger.failure(), NamedSharedMemory::Failure::Map);
    EXPECT_NE(error, 0);
}

// The name lives as long as some mapping of this process keeps it: through a move, and until
// the last mapping goes (the section handles are kept beside the views).
TEST(SharedMemoryWin32, TheNameLastsAsLongAsAMappingAndGoesWithTheLast) {
    NamedSharedMemory moved;
    {
        NamedSharedMemory made = NamedSharedMemory::createOrOpen("SharedMemoryArea", 4096);
        ASSERT_TRUE(made.valid());
        // The moved-from object is destroyed at the brace, and the name must survive it.
        moved = std::move(made);
    }
    ASSERT_TRUE(moved.valid());
    Partner writer({"write", "SharedMemoryArea", "from the partner"});
    ASSERT_TRUE(writer.started());
    EXPECT_EQ(writer.exitCode(), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(moved.data()), "from the partner");

    // Assigning an empty object drops the process's last mapping, so the section and its name go.
    moved = NamedSharedMemory();
    int error = 0;
    EXPECT_FALSE(NamedSharedMemory::openExisting("SharedMemoryArea", false, &error).valid());
    EXPECT_EQ(error, ENOENT);
}

TEST(SharedMemoryWin32, ALeakedMappingKeepsTheName) {
    NamedSharedMemory made = NamedSharedMemory::createOrOpen("Leaked", 4096);
    ASSERT_TRUE(made.valid());
    // The object turns invalid but keeps the section open, so the name stays for the rest of the
    // process.
    made.leakMapping();
    EXPECT_FALSE(made.valid());
    EXPECT_TRUE(NamedSharedMemory::openExisting("Leaked", false).valid());
}

TEST(SharedMemoryWin32, InitialisedObjectRunsInitOnceAndPublishesReady) {
    int runs = 0;
    const auto init = [&runs](std::uint8_t* bytes) {
        ++runs;
        bytes[8] = 0xAB;
        return true;
    };
    NamedSharedMemory creator = NamedSharedMemory::createOrAttachInitialised("Initialised", 64, init);
    ASSERT_TRUE(creator.valid());
    EXPECT_TRUE(creator.created());
    NamedSharedMemory attached = NamedSharedMemory::createOrAttachInitialised("Initialised", 64, init);
    ASSERT_TRUE(attached.valid());
    EXPECT_FALSE(attached.created());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(attached.data()[8], 0xAB);
    std::uint32_t ready = 0;
    // The first four bytes hold the ready word, which is why the initialiser marks byte 8 and not
    // one of them.
    std::memcpy(&ready, attached.data(), sizeof ready);
    EXPECT_EQ(ready, 1u);
}

TEST(SharedMemoryWin32, InitialisationThatFailsLeavesNoObjectAndAnAttacherTimesOut) {
    int error = 0;
    NamedSharedMemory refused = NamedSharedMemory::createOrAttachInitialised(
        "Refused", 64,
        [](std::uint8_t*) {
            // The errno set inside the initialiser is what comes back through error.
            errno = ENOSPC;
            return false;
        },
        std::chrono::milliseconds(1000), &error);
    EXPECT_FALSE(refused.valid());
    EXPECT_EQ(refused.failure(), NamedSharedMemory::Failure::Create);
    EXPECT_EQ(error, ENOSPC);
    // A failed initialisation leaves no section behind under the name.
    EXPECT_FALSE(NamedSharedMemory::openExisting("Refused", false).valid());

    // A section whose creator never publishes ready: the attacher gives up.
    NamedSharedMemory halfMade = NamedSharedMemory::createOrOpen("HalfMade", 64);
    ASSERT_TRUE(halfMade.valid());
    NamedSharedMemory waiting = NamedSharedMemory::createOrAttachInitialised(
        "HalfMade", 64, [](std::uint8_t*) { return true; }, std::chrono::milliseconds(20), &error);
    EXPECT_FALSE(waiting.valid());
    EXPECT_EQ(error, ETIMEDOUT);
}

}  // namespace
}  // namespace talvane
