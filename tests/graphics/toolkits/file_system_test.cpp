#include "graphics/core/engine/engine.h"
#include "graphics/core/memory/memory.h"
#include "graphics/toolkits/fs_manager.h"
#include "graphics/toolkits/fs_stdio.h"
#include "graphics/toolkits/win32_fs.h"
#include "platform/win32/last_error.h"
#include "platform/win32/path_mapping.h"
#include "tests/graphics/core/counting_allocator.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

int OpenDescriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (readdir(dir)) ++count;
    closedir(dir);
    return count;
}

// A temporary directory as drive T, a file system "T" rooted at "T:" and a
// default "unc" rooted at the directory itself (ending in a backslash, as the
// framework roots it at the working directory).
class FileSystems : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QfEngineInit(nullptr, 0, 0));
        char pattern[] = "/tmp/qf_fs_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        QfWin32SetDriveRoot('T', dir_.c_str());
        ASSERT_EQ(QfFsManagerOpen(0), 1);
        drive_ = QfWin32FsCreate(20, "T:", "T");
        ASSERT_NE(drive_, nullptr);
        ASSERT_EQ(QfFsManagerRegister(drive_), 1);
        unc_ = QfWin32FsCreate(20, (dir_ + "\\").c_str(), "unc");
        ASSERT_NE(unc_, nullptr);
        ASSERT_EQ(QfFsManagerRegister(unc_), 1);
        QfFsManagerSetDefault(unc_);
    }
    void TearDown() override {
        QfFsManagerClose();
        QfWin32SetDriveRoot('T', nullptr);
        fs::remove_all(dir_);
        QfEngineTerm();
    }
    void Put(const std::string& relative, const std::string& bytes) {
        fs::create_directories(fs::path(dir_ + "/" + relative).parent_path());
        std::ofstream(dir_ + "/" + relative, std::ios::binary) << bytes;
    }
    std::string Get(const std::string& relative) {
        std::ifstream in(dir_ + "/" + relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string ReadAll(QfFsFile* file) {
        std::string text;
        char buffer[64];
        std::size_t n;
        while ((n = QfFsFRead(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
        return text;
    }
    std::string dir_;
    QfFileSystem* drive_ = nullptr;
    QfFileSystem* unc_ = nullptr;
};

TEST_F(FileSystems, RoutingByRootThenDefault) {
    struct Case {
        const char* path;
        QfFileSystem* want;
    } cases[] = {
        {"T:\\data\\a.bmp", drive_},
        {"t:/data/a.bmp", drive_},  // roots compare ignoring case
        {"data\\a.bmp", unc_},      // relative: the default
        {"X:\\data\\a.bmp", unc_},  // a colon no root claims
        {"x:T:\\a.bmp", unc_},      // prefixes run from the start
    };
    for (const Case& c : cases) EXPECT_EQ(QfFsManagerRoute(c.path), c.want) << c.path;
    QfFsManagerSetDefault(nullptr);
    EXPECT_EQ(QfFsManagerRoute("data\\a.bmp"), nullptr);
    EXPECT_EQ(QfFsFOpen("data\\a.bmp", "rb"), nullptr);
    EXPECT_EQ(QfFsFExists("data\\a.bmp"), 0);
    EXPECT_EQ(QfFsManagerRoute("T:\\a"), drive_);
}

TEST_F(FileSystems, MixedCaseAndSlashesReachTheSameFile) {
    Put("Data/Textures/particle.png", "PNG!");
    const char* paths[] = {
        "T:\\Data\\Textures\\particle.png", "T:/data/textures/PARTICLE.PNG",
        "t:\\DATA/Textures\\Particle.png",  "Data\\Textures\\PARTICLE.PNG",
        "X:/data/textures/particle.png",  // on the default: root + text after the colon
    };
    for (const char* path : paths) {
        QfFsFile* file = QfFsFOpen(path, "rb");
        ASSERT_NE(file, nullptr) << path;
        EXPECT_EQ(ReadAll(file), "PNG!") << path;
        EXPECT_EQ(QfFsFClose(file), 0);
        EXPECT_EQ(QfFsFExists(path), 1) << path;
    }
}

TEST_F(FileSystems, TwentyFirstOpenFailsUntilOneCloses) {
    Put("a.txt", "a");
    std::vector<QfFsFile*> files;
    for (int i = 0; i < 20; ++i) {
        files.push_back(QfFsFOpen("T:\\a.txt", "rb"));
        ASSERT_NE(files.back(), nullptr) << i;
    }
    EXPECT_EQ(QfFsFOpen("T:\\a.txt", "rb"), nullptr);
    // The other file system's pool is its own.
    QfFsFile* other = QfFsFOpen("a.txt", "rb");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(QfFsFClose(other), 0);
    EXPECT_EQ(QfFsFClose(files[7]), 0);
    files[7] = QfFsFOpen("T:\\a.txt", "rb");
    EXPECT_NE(files[7], nullptr);
    for (QfFsFile* f : files) QfFsFClose(f);
}

TEST_F(FileSystems, FailedOpensLeaveTheSlotFree) {
    for (int i = 0; i < 30; ++i) EXPECT_EQ(QfFsFOpen("T:\\missing.txt", "rb"), nullptr);
    Put("a.txt", "a");
    QfFsFile* file = QfFsFOpen("T:\\a.txt", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file, &drive_->slots[0]);
    QfFsFClose(file);
    // A name past 255 characters is refused before the system sees it.
    std::string longName = "T:\\" + std::string(300, 'n');
    EXPECT_EQ(QfFsFOpen(longName.c_str(), "wb"), nullptr);
    EXPECT_EQ(QfFsFExists(longName.c_str()), 0);
    EXPECT_EQ(drive_->slots[0].state, QF_FS_FILE_FREE);
}

TEST_F(FileSystems, GetsTurnsCrLfIntoLfAndStopsAfterTheLine) {
    Put("lines.txt", "ab\r\ncd");
    QfFsFile* file = QfFsFOpen("T:\\lines.txt", "rb");
    ASSERT_NE(file, nullptr);
    char buffer[10];
    ASSERT_EQ(QfFsFGets(buffer, sizeof buffer, file), buffer);
    EXPECT_STREQ(buffer, "ab\n");
    EXPECT_EQ(file->position, 4u);  // at the c
    ASSERT_EQ(QfFsFGets(buffer, sizeof buffer, file), buffer);
    EXPECT_STREQ(buffer, "cd");
    EXPECT_TRUE(QfFsFEof(file));
    EXPECT_EQ(QfFsFGets(buffer, sizeof buffer, file), nullptr);
    QfFsFClose(file);
}

TEST_F(FileSystems, GetsCountsRemovedCarriageReturnsWhenSeekingBack) {
    Put("lines.txt", "a\r\nb\r\r\nc\r\nd");
    QfFsFile* file = QfFsFOpen("T:\\lines.txt", "rb");
    ASSERT_NE(file, nullptr);
    char buffer[64];
    const char* want[] = {"a\n", "b\r\n", "c\n", "d"};
    for (const char* line : want) {
        ASSERT_EQ(QfFsFGets(buffer, sizeof buffer, file), buffer);
        EXPECT_STREQ(buffer, line);
    }
    EXPECT_EQ(QfFsFGets(buffer, sizeof buffer, file), nullptr);
    // A line longer than the buffer comes in pieces.
    Put("long.txt", "abcdefgh\n");
    QfFsFile* longFile = QfFsFOpen("T:\\long.txt", "rb");
    ASSERT_NE(longFile, nullptr);
    char small[4];
    ASSERT_NE(QfFsFGets(small, sizeof small, longFile), nullptr);
    EXPECT_STREQ(small, "abc");
    ASSERT_NE(QfFsFGets(small, sizeof small, longFile), nullptr);
    EXPECT_STREQ(small, "def");
    QfFsFClose(longFile);
    QfFsFClose(file);
}

TEST_F(FileSystems, WriteModes) {
    Put("log.txt", "one\n");
    QfFsFile* file = QfFsFOpen("T:\\log.txt", "a");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(QfFsFWrite("two\n", 1, 4, file), 4u);
    QfFsFClose(file);
    EXPECT_EQ(Get("log.txt"), "one\ntwo\n");

    file = QfFsFOpen("T:\\log.txt", "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(QfFsFWrite("abcdef", 2, 3, file), 3u);  // whole elements
    QfFsFClose(file);
    EXPECT_EQ(Get("log.txt"), "abcdef");

    // "r+" keeps the contents and starts at the end, and creates a missing file.
    file = QfFsFOpen("T:\\log.txt", "r+");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->position, 6u);
    EXPECT_EQ(QfFsFWrite("g", 1, 1, file), 1u);
    QfFsFClose(file);
    EXPECT_EQ(Get("log.txt"), "abcdefg");
    file = QfFsFOpen("T:\\fresh.txt", "r+");
    ASSERT_NE(file, nullptr);
    QfFsFClose(file);
    EXPECT_TRUE(fs::exists(dir_ + "/fresh.txt"));

    // Reading a file opened only for writing gives nothing and fails the
    // slot; a failed slot answers no more reads until it is closed.
    file = QfFsFOpen("T:\\log.txt", "ab");
    ASSERT_NE(file, nullptr);
    char c;
    EXPECT_EQ(QfFsFRead(&c, 1, 1, file), 0u);
    EXPECT_EQ(file->state, QF_FS_FILE_FAILED);
    EXPECT_EQ(QfFsFSeek(file, 0, 0), 0);
    EXPECT_EQ(QfFsFRead(&c, 1, 1, file), 0u);
    EXPECT_EQ(QfFsFClose(file), 0);
    EXPECT_EQ(file->state, QF_FS_FILE_FREE);
}

// Writing past the end grows the file's size: back at the start the file
// is not at its end.
TEST_F(FileSystems, WritingPastTheEndGrowsTheSize) {
    QfFsFile* file = QfFsFOpen("T:\\grown.bin", "w+");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size, 0u);
    EXPECT_EQ(QfFsFWrite("abcde", 1, 5, file), 5u);
    EXPECT_EQ(file->size, 5u);
    ASSERT_EQ(QfFsFSeek(file, 0, 0), 0);
    EXPECT_EQ(QfFsFEof(file), 0);
    ASSERT_EQ(QfFsFSeek(file, 0, 2), 0);
    EXPECT_NE(QfFsFEof(file), 0);
    EXPECT_EQ(QfFsFClose(file), 0);
}

// A slot still being opened (reserved) is not the caller's: closing it is
// refused and leaves it reserved.
TEST_F(FileSystems, ClosingAReservedSlotIsRefused) {
    QfFsFile* slot = drive_->getSlot(drive_, 0);
    ASSERT_EQ(slot->state, QF_FS_FILE_FREE);
    slot->state = QF_FS_FILE_RESERVED;
    EXPECT_EQ(QfFsFClose(slot), -1);
    EXPECT_EQ(slot->state, QF_FS_FILE_RESERVED);
    slot->state = QF_FS_FILE_FREE;
}

TEST_F(FileSystems, ModeFlags) {
    struct Case {
        const char* mode;
        std::uint32_t flags;
    } cases[] = {{"r", 1},    {"rb", 1},   {"br", 1},   {"r+", 0xB}, {"w", 6},   {"wb", 6},
                 {"w+", 7},   {"a", 0xA},  {"ab", 0xE}, {"a+", 0xB}, {"a+b", 0xF}};
    for (const Case& c : cases) EXPECT_EQ(QfFsModeFlags(c.mode), c.flags) << c.mode;
}

TEST_F(FileSystems, SeekOriginsAreMappedAndEofFollows) {
    Put("ten.bin", "0123456789");
    QfFsFile* file = QfFsFOpen("T:\\ten.bin", "rb");
    ASSERT_NE(file, nullptr);
    char c;
    struct Case {
        std::int64_t offset;
        int origin;
        char want;
    } cases[] = {{2, 0, '2'}, {3, 1, '6'}, {-1, 2, '9'}, {-10, 2, '0'}, {0, 0, '0'}};
    for (const Case& s : cases) {
        ASSERT_EQ(QfFsFSeek(file, s.offset, s.origin), 0);
        ASSERT_EQ(QfFsFRead(&c, 1, 1, file), 1u);
        EXPECT_EQ(c, s.want) << s.offset << " from " << s.origin;
    }
    EXPECT_EQ(QfFsFSeek(file, 0, 3), -1);
    EXPECT_EQ(QfFsFSeek(file, -1, 0), -1);  // before the start: refused
    EXPECT_FALSE(QfFsFEof(file));
    ASSERT_EQ(QfFsFSeek(file, 0, 2), 0);
    EXPECT_TRUE(QfFsFEof(file));
    ASSERT_EQ(QfFsFSeek(file, 5, 2), 0);  // past the end: allowed, at end of file
    EXPECT_TRUE(QfFsFEof(file));
    EXPECT_EQ(QfFsFRead(&c, 1, 1, file), 0u);
    EXPECT_EQ(QfFsFRead(&c, 0, 1, file), 0u);  // element size 0
    // Positions are 64-bit: 5 GiB from the start (nothing is written there).
    const std::int64_t far = std::int64_t{5} << 30;
    ASSERT_EQ(QfFsFSeek(file, far, 0), 0);
    EXPECT_EQ(file->position, static_cast<std::uint64_t>(far));
    ASSERT_EQ(QfFsFSeek(file, -far + 1, 1), 0);
    ASSERT_EQ(QfFsFRead(&c, 1, 1, file), 1u);
    EXPECT_EQ(c, '1');
    QfFsFClose(file);
}

TEST_F(FileSystems, ClosingTwiceIsRefused) {
    Put("a.txt", "a");
    QfFsFile* file = QfFsFOpen("T:\\a.txt", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(QfFsFClose(file), 0);
    EXPECT_EQ(QfFsFClose(file), -1);
    EXPECT_EQ(file->state, QF_FS_FILE_FREE);
    char c;
    EXPECT_EQ(QfFsFRead(&c, 1, 1, file), 0u);
    EXPECT_EQ(QfFsFWrite("x", 1, 1, file), 0u);
    EXPECT_EQ(file->state, QF_FS_FILE_FREE);
}

TEST_F(FileSystems, ExistsCountsDirectories) {
    Put("Sub/file.txt", "x");
    EXPECT_EQ(QfFsFExists("T:\\sub"), 1);
    EXPECT_EQ(QfFsFExists("T:\\SUB\\FILE.TXT"), 1);
    EXPECT_EQ(QfFsFExists("sub"), 1);
    EXPECT_EQ(QfFsFExists("T:\\nothing"), 0);
}

TEST_F(FileSystems, RegistrationRules) {
    // Names: at most 7 characters, unique (case-sensitive); roots unique
    // ignoring case.
    EXPECT_EQ(QfWin32FsCreate(4, "Q:", "eightchr"), nullptr);
    EXPECT_EQ(QfWin32FsCreate(4, "Q:", ""), nullptr);
    EXPECT_EQ(QfWin32FsCreate(4, "Q:", "T"), nullptr);
    EXPECT_EQ(QfWin32FsCreate(4, "t:", "other"), nullptr);
    QfFileSystem* seven = QfWin32FsCreate(4, "Q:", "sevench");
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(QfFsManagerRegister(seven), 1);
    EXPECT_EQ(QfFsManagerFindByName("sevench"), seven);
    EXPECT_EQ(QfFsManagerFindByName("SEVENCH"), nullptr);
    EXPECT_EQ(QfFsManagerIsNameInUse("T"), 1);
    EXPECT_EQ(QfFsManagerFindByRoot("q:"), seven);
    EXPECT_EQ(QfFsManagerRoute("q:\\x"), seven);  // newest first
}

// Routing holds its prefixes in one temporary block of the engine's memory
// functions, given back before it answers; without memory nothing is routed.
TEST(FileSystemManager, RoutingAllocatesThroughTheEngine) {
    QfCountingAllocator::Reset();
    const QfMemoryFunctions functions = QfCountingAllocator::Functions();
    ASSERT_TRUE(QfEngineInit(&functions, 0, 0));
    ASSERT_EQ(QfFsManagerOpen(0), 1);
    QfFileSystem* q = QfWin32FsCreate(1, "Q:", "Q");
    QfFileSystem* other = QfWin32FsCreate(1, "other:", "o");
    ASSERT_NE(q, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(QfFsManagerRegister(q), 1);
    ASSERT_EQ(QfFsManagerRegister(other), 1);
    QfFsManagerSetDefault(other);
    const int64_t live = QfCountingAllocator::live;
    struct Case {
        const char* path;
        QfFileSystem* want;
    } cases[] = {{"Q:\\a.txt", q}, {"q:x:y", q}, {"none:Q:\\a", other}, {"plain.txt", other}};
    for (const Case& c : cases) {
        const int64_t allocations = QfCountingAllocator::allocations;
        EXPECT_EQ(QfFsManagerRoute(c.path), c.want) << c.path;
        EXPECT_EQ(QfCountingAllocator::live, live) << c.path;
        if (QfCountingAllocator::allocations > allocations) {
            EXPECT_EQ(QfCountingAllocator::hints.back(), kQfFsTemporaryHint) << c.path;
            EXPECT_EQ(QfCountingAllocator::sizes.back(), std::strlen(c.path) + 1) << c.path;
        }
    }
    QfCountingAllocator::failAt = QfCountingAllocator::allocations + 1;
    EXPECT_EQ(QfFsManagerRoute("Q:\\a.txt"), nullptr);
    EXPECT_EQ(QfCountingAllocator::live, live);
    QfCountingAllocator::failAt = 0;
    QfFsManagerClose();
    QfEngineTerm();
    EXPECT_EQ(QfCountingAllocator::live, 0);
    QfEngine->memoryFunctions = QfMemoryFunctionsCLibrary;
}

TEST(FileSystemManager, LimitOnFileSystems) {
    ASSERT_TRUE(QfEngineInit(nullptr, 0, 0));
    ASSERT_EQ(QfFsManagerOpen(2), 1);
    QfFileSystem* a = QfWin32FsCreate(1, "A:", "A");
    QfFileSystem* b = QfWin32FsCreate(1, "B:", "B");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(QfFsManagerRegister(a), 1);
    EXPECT_EQ(QfFsManagerRegister(b), 1);
    EXPECT_EQ(QfWin32FsCreate(1, "C:", "C"), nullptr);  // the manager is full
    QfFsManagerClose();
    QfEngineTerm();
}

TEST_F(FileSystems, ManagerCloseReleasesOpenFiles) {
    Put("a.txt", "a");
    int before = OpenDescriptors();
    for (int i = 0; i < 5; ++i) ASSERT_NE(QfFsFOpen("T:\\a.txt", "rb"), nullptr);
    EXPECT_EQ(OpenDescriptors(), before + 5);
    QfFsManagerClose();
    EXPECT_EQ(OpenDescriptors(), before);
    ASSERT_EQ(QfFsManagerOpen(0), 1);  // TearDown closes it again
}

// The slot's life: free, idle once open, failed after an operating-system
// failure (reads then answer nothing, a write may be tried again), free
// after close whatever its state.
TEST_F(FileSystems, SlotStatesAndTheLastOsError) {
    Put("log.txt", "12345");
    QfFsFile* file = QfFsFOpen("T:\\log.txt", "ab");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->state, QF_FS_FILE_IDLE);
    EXPECT_EQ(file->openMarker, 2);
    EXPECT_EQ(file->overlapped, 0);
    EXPECT_EQ(file->fileSystem, drive_);
    EXPECT_EQ(file->size, 5u);
    EXPECT_EQ(file->position, 5u);  // "a" starts at the end

    char c;
    EXPECT_EQ(QfFsFRead(&c, 1, 1, file), 0u);  // opened without read access
    EXPECT_EQ(file->state, QF_FS_FILE_FAILED);
    EXPECT_EQ(QfFsManagerGetLastOsError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(drive_->ops.status(file), QF_FS_FILE_FAILED);
    EXPECT_EQ(drive_->ops.wait(file), QF_FS_FILE_FAILED);
    EXPECT_EQ(file->position, 5u);

    EXPECT_EQ(QfFsFWrite("6", 1, 1, file), 1u);
    EXPECT_EQ(file->state, QF_FS_FILE_IDLE);
    EXPECT_EQ(file->position, 6u);
    EXPECT_EQ(QfFsFRead(&c, 1, 1, file), 0u);
    EXPECT_EQ(file->state, QF_FS_FILE_FAILED);
    EXPECT_EQ(QfFsFRead(&c, 1, 1, file), 0u);  // failed: not tried again
    EXPECT_EQ(QfFsFClose(file), 0);
    EXPECT_EQ(file->state, QF_FS_FILE_FREE);
    EXPECT_EQ(Get("log.txt"), "123456");

    // A refused open leaves the slot free and the system's error kept.
    EXPECT_EQ(QfFsFOpen("T:\\none.txt", "rb"), nullptr);
    EXPECT_EQ(QfFsManagerGetLastOsError(), ERROR_FILE_NOT_FOUND);
    for (int i = 0; i < drive_->maxOpenFiles; ++i) EXPECT_EQ(drive_->slots[i].state, QF_FS_FILE_FREE) << i;
    EXPECT_EQ(drive_->getSlot(drive_, drive_->maxOpenFiles), nullptr);
    EXPECT_EQ(drive_->getSlot(drive_, 0), &drive_->slots[0]);
}

// A path without a colon opens on the default: its file name is the
// default's root followed by the path. With a drive-letter root that is
// relative to the drive (the stand-in resolves a non-current drive's
// relative path below its root).
TEST_F(FileSystems, RelativePathsOnADriveDefault) {
    Put("Sub/b.txt", "bee");
    QfFsManagerSetDefault(drive_);
    EXPECT_EQ(QfFsManagerGetDefault(), drive_);
    const char* paths[] = {"sub\\b.txt", "SUB/B.TXT", "Sub\\b.txt"};
    for (const char* path : paths) {
        QfFsFile* file = QfFsFOpen(path, "rb");
        ASSERT_NE(file, nullptr) << path;
        EXPECT_EQ(file->fileSystem, drive_) << path;
        EXPECT_EQ(ReadAll(file), "bee") << path;
        EXPECT_EQ(QfFsFClose(file), 0);
    }
}

// The stdio-like layer passes whole elements and maps every seek origin; the
// seek operation itself takes 1 start, 2 current, anything else the end.
TEST_F(FileSystems, SeekOperationTypes) {
    Put("ten.bin", "0123456789");
    QfFsFile* file = QfFsFOpen("T:\\ten.bin", "rb");
    ASSERT_NE(file, nullptr);
    struct Case {
        std::int64_t offset;
        int type;
        std::int64_t position;
    } cases[] = {{4, QF_FS_SEEK_START, 4}, {2, QF_FS_SEEK_CURRENT, 6}, {-3, QF_FS_SEEK_END, 7},
                 {-1, 7, 9},  // another type: from the end
                 {0, QF_FS_SEEK_START, 0}};
    for (const Case& s : cases) {
        EXPECT_EQ(drive_->ops.seek(file, s.offset, s.type), s.position) << s.offset << "/" << s.type;
        EXPECT_EQ(file->position, static_cast<std::uint64_t>(s.position));
    }
    // Whole elements: 10 bytes as 3-byte elements are 3 of them.
    char buffer[12];
    EXPECT_EQ(QfFsFRead(buffer, 3, 4, file), 3u);
    EXPECT_EQ(file->position, 10u);
    EXPECT_TRUE(QfFsFEof(file));
    EXPECT_EQ(drive_->ops.isEof(file), 1);
    QfFsFClose(file);
}

// Registration: refused for a full manager or a name in use (the name
// compared case-sensitively); the register hook runs with the name, and the
// manager's close runs the term hook, then the unregister hook with the name.
std::vector<std::string> gHookLog;

TEST(FileSystemManager, RegisterRefusalsAndHooks) {
    ASSERT_TRUE(QfEngineInit(nullptr, 0, 0));
    ASSERT_EQ(QfFsManagerOpen(2), 1);
    EXPECT_EQ(QfFsManagerOpen(2), 0);  // already open: the list is kept
    QfFileSystem* a = QfWin32FsCreate(1, "A:", "A");
    QfFileSystem* twin = QfWin32FsCreate(1, "Z:", "A");
    QfFileSystem* other = QfWin32FsCreate(1, "B:", "a");
    QfFileSystem* late = QfWin32FsCreate(1, "C:", "C");
    ASSERT_TRUE(a && twin && other && late);
    a->registerHook = [](const char* name) { gHookLog.push_back(std::string("register ") + name); };
    a->unregisterHook = [](const char* name) { gHookLog.push_back(std::string("unregister ") + name); };
    void (*winTerm)(QfFileSystem*) = a->term;
    static void (*sWinTerm)(QfFileSystem*) = nullptr;
    sWinTerm = winTerm;
    a->term = [](QfFileSystem* f) {
        gHookLog.push_back(std::string("term ") + f->name);
        sWinTerm(f);
    };
    gHookLog.clear();
    EXPECT_EQ(QfFsManagerRegister(a), 1);
    EXPECT_EQ(gHookLog, std::vector<std::string>{"register A"});
    EXPECT_EQ(QfFsManagerRegister(twin), 0);   // "A" is in use
    EXPECT_EQ(QfFsManagerRegister(other), 1);  // "a" is another name
    EXPECT_EQ(QfFsManagerRegister(late), 0);   // the manager is full
    EXPECT_EQ(QfFsManagerFindByName("a"), other);
    EXPECT_EQ(QfFsManagerFindByName("A"), a);
    EXPECT_EQ(QfFsManagerFindByRoot("b:"), other);
    for (QfFileSystem* refused : {twin, late}) {
        refused->term(refused);
        QfFree(refused->root);
        QfFree(refused);
    }
    QfFsManagerClose();
    EXPECT_EQ(gHookLog, (std::vector<std::string>{"register A", "term A", "unregister A"}));
    EXPECT_EQ(QfFsManagerFindByName("A"), nullptr);
    QfEngineTerm();
}

}  // namespace
