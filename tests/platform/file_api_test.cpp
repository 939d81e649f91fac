#include "platform/win32/critical_section.h"
#include "platform/win32/file_api.h"
#include "platform/win32/path_mapping.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Open hook: the plain file the open looked at becomes a pipe nobody has
// opened, just before the open.
std::atomic<int> pipeSwaps{0};
void SwapForAPipe(const char* path) {
    if (::unlink(path) == 0 && ::mkfifo(path, 0600) == 0) ++pipeSwaps;
}

// A temporary directory given to drive T for the length of one test.
class Win32Files : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qf_win32_files_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_TRUE(QfWin32SetDriveRoot('T', dir_.c_str()));
    }
    void TearDown() override {
        qfwin32::FileSetOpenHook(nullptr);
        QfWin32SetDriveRoot('T', nullptr);
        fs::remove_all(dir_);
    }
    void Put(const std::string& relative, const std::string& bytes) {
        fs::create_directories(fs::path(dir_ + "/" + relative).parent_path());
        std::ofstream(dir_ + "/" + relative, std::ios::binary) << bytes;
    }
    std::string Get(const std::string& relative) {
        std::ifstream in(dir_ + "/" + relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string dir_;
};

TEST_F(Win32Files, PathsResolveAcrossSeparatorsAndCase) {
    Put("Data/Textures/PARTICLE.PNG", "png");
    const std::string want = dir_ + "/Data/Textures/PARTICLE.PNG";
    struct Case {
        const char* path;
    } cases[] = {
        {"T:\\Data\\Textures\\PARTICLE.PNG"},
        {"T:/Data/Textures/PARTICLE.PNG"},
        {"T:\\data/textures\\particle.png"},
        {"t:\\DATA\\TEXTURES\\Particle.Png"},
        {"T:\\\\Data\\.\\Textures\\particle.png"},
    };
    for (const Case& c : cases) {
        std::string mapped;
        ASSERT_EQ(QfWin32MapPath(c.path, &mapped), ERROR_SUCCESS) << c.path;
        EXPECT_EQ(mapped, want) << c.path;
    }
}

// ".." and "." are read lexically and never climb above the drive's root;
// trailing dots and spaces of a component are dropped.
TEST_F(Win32Files, ParentComponentsStayInsideTheDrive) {
    Put("etc/passwd", "inside");
    Put("Data/a.txt", "a");
    struct Case {
        const char* path;
        std::string want;
    } cases[] = {
        {"T:\\..\\..\\etc\\passwd", dir_ + "/etc/passwd"},
        {"T:\\Data\\..\\..\\..\\etc\\passwd", dir_ + "/etc/passwd"},
        {"T:..\\etc\\passwd", dir_ + "/etc/passwd"},
        {"T:\\Data\\.\\..\\Data\\a.txt", dir_ + "/Data/a.txt"},
        {"T:\\Data. \\a.txt . .", dir_ + "/Data/a.txt"},
        {"T:\\..", dir_},
        {"T:\\Data\\...\\a.txt", dir_ + "/Data/a.txt"},
        {"t:/Data\\..//..\\etc/passwd", dir_ + "/etc/passwd"},
        {"T:\\.. \\.. .\\etc\\passwd", dir_ + "/etc/passwd"},
        {"T:\\DATA\\..\\..\\Data\\A.TXT", dir_ + "/Data/a.txt"},
        {"T:\\Data\\..\\..\\", dir_},
    };
    for (const Case& c : cases) {
        std::string mapped;
        ASSERT_EQ(QfWin32MapPath(c.path, &mapped), ERROR_SUCCESS) << c.path;
        EXPECT_EQ(mapped, c.want) << c.path;
    }
    // A path that does not exist yet is kept inside the root as well.
    std::string mapped;
    ASSERT_EQ(QfWin32MapPath("T:\\..\\..\\New\\..\\made.txt", &mapped), ERROR_SUCCESS);
    EXPECT_EQ(mapped, dir_ + "/made.txt");
    // A relative path keeps its leading "..": it starts from the working
    // directory, below the current drive's root.
    ASSERT_EQ(QfWin32MapPath("..\\x\\..\\y", &mapped), ERROR_SUCCESS);
    EXPECT_EQ(mapped, "../y");
}

// Very long paths, many ".." after deep names and mixed separators: the
// answer is still inside the root, and a drive with nothing after it maps
// to its root.
TEST_F(Win32Files, LongAndDeepPathsStayInsideTheDrive) {
    Put("etc/passwd", "inside");
    std::string climb = "T:";
    for (int i = 0; i < 5000; ++i) climb += i % 2 ? "..\\" : "../";
    climb += "etc\\passwd";
    std::string deep = "T:\\";
    for (int i = 0; i < 3000; ++i) deep += i % 3 ? "a\\" : "b/";
    for (int i = 0; i < 3001; ++i) deep += i % 2 ? ".\\..\\" : "..//";
    deep += "etc/passwd";
    const std::string wide = "T:\\" + std::string(100000, 'x') + "\\..\\..\\etc\\passwd";
    const std::string empties = "T:\\\\\\.\\\\..\\\\etc\\\\\\passwd";
    for (const std::string& path : {climb, deep, wide, empties}) {
        std::string mapped;
        ASSERT_EQ(QfWin32MapPath(path.c_str(), &mapped), ERROR_SUCCESS) << path.substr(0, 80);
        EXPECT_EQ(mapped, dir_ + "/etc/passwd") << path.substr(0, 80);
    }
    std::string mapped;
    ASSERT_EQ(QfWin32MapPath("T:", &mapped), ERROR_SUCCESS);
    EXPECT_EQ(mapped, dir_);
    EXPECT_EQ(QfWin32MapPath("", &mapped), ERROR_INVALID_NAME);
}

// Two names that differ only in case, neither written as asked: the
// smallest in byte order is chosen, whatever order the directory lists.
TEST_F(Win32Files, CaseInsensitiveLookupPicksTheSmallestName) {
    Put("data.TXT", "upper extension");
    Put("Data.txt", "capital");
    Put("dir/Sub/x", "1");
    Put("dir/SUB/x", "2");
    std::string mapped;
    ASSERT_EQ(QfWin32MapPath("T:\\DATA.txt", &mapped), ERROR_SUCCESS);
    EXPECT_EQ(mapped, dir_ + "/Data.txt");
    ASSERT_EQ(QfWin32MapPath("T:\\dir\\sub\\X", &mapped), ERROR_SUCCESS);
    EXPECT_EQ(mapped, dir_ + "/dir/SUB/x");
}

TEST_F(Win32Files, NewFileKeepsItsCaseUnderAnExistingDirectory) {
    fs::create_directories(dir_ + "/Saves");
    std::string mapped;
    ASSERT_EQ(QfWin32MapPath("T:\\SAVES\\New.Dat", &mapped), ERROR_SUCCESS);
    EXPECT_EQ(mapped, dir_ + "/Saves/New.Dat");
}

TEST_F(Win32Files, DrivesAndRootedPaths) {
    std::string mapped;
    EXPECT_EQ(QfWin32MapPath("Q:\\x", &mapped), ERROR_PATH_NOT_FOUND);  // no root given
    EXPECT_EQ(QfWin32MapPath("", &mapped), ERROR_INVALID_NAME);
    EXPECT_EQ(QfWin32MapPath(nullptr, &mapped), ERROR_INVALID_NAME);
    // The current drive maps to the Linux root unless told otherwise.
    EXPECT_EQ(QfWin32GetCurrentDrive(), 'C');
    ASSERT_EQ(QfWin32MapPath("C:\\tmp", &mapped), ERROR_SUCCESS);
    EXPECT_EQ(mapped, "/tmp");
    ASSERT_EQ(QfWin32MapPath("\\tmp", &mapped), ERROR_SUCCESS);
    EXPECT_EQ(mapped, "/tmp");
    // "T:x" on a drive that is not current is relative to its root.
    Put("a.txt", "x");
    ASSERT_EQ(QfWin32MapPath("T:A.TXT", &mapped), ERROR_SUCCESS);
    EXPECT_EQ(mapped, dir_ + "/a.txt");
}

TEST_F(Win32Files, CurrentDriveRelativePathUsesWorkingDirectory) {
    Put("work/rel.txt", "r");
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir((dir_ + "/work").c_str()), 0);
    std::string mapped;
    EXPECT_EQ(QfWin32MapPath("C:REL.TXT", &mapped), ERROR_SUCCESS);
    EXPECT_EQ(mapped, "rel.txt");
    EXPECT_EQ(QfWin32MapPath("Rel.txt", &mapped), ERROR_SUCCESS);
    EXPECT_EQ(mapped, "rel.txt");
    ASSERT_EQ(::chdir(previous), 0);
}

// With the current drive rooted at a directory, ".." never leaves that root
// in any form: absolute, drive-relative and relative, from a working
// directory inside the root and from one outside it.
TEST_F(Win32Files, ParentComponentsStayInsideTheCurrentDrivesRoot) {
    Put("root/etc/passwd", "inside");
    Put("root/work/deep/x.txt", "x");
    Put("etc/passwd", "outside");
    Put("elsewhere/x", "");
    const std::string root = fs::canonical(dir_ + "/root").string();
    const std::string savedRoot = QfWin32GetDriveRoot('C');
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_TRUE(QfWin32SetDriveRoot('C', root.c_str()));
    struct Case {
        const char* workingDirectory;  // below dir_
        const char* path;
        std::string want;  // the file reached, below dir_
    } cases[] = {
        {"root/work/deep", "C:..\\..\\..\\..\\etc\\passwd", "root/etc/passwd"},
        {"root/work/deep", "C:..\\..\\etc\\passwd", "root/etc/passwd"},
        {"root/work/deep", "..\\..\\..\\..\\etc\\passwd", "root/etc/passwd"},
        {"root/work/deep", "../../../etc/passwd", "root/etc/passwd"},
        {"root/work/deep", "x\\..\\..\\..\\..\\..\\etc\\passwd", "root/etc/passwd"},
        {"root/work/deep", "C:\\..\\..\\etc\\passwd", "root/etc/passwd"},
        {"root/work/deep", "\\..\\..\\etc\\passwd", "root/etc/passwd"},
        {"root/work/deep", "C:..\\deep\\X.TXT", "root/work/deep/x.txt"},
        {"root/work/deep", "x.txt", "root/work/deep/x.txt"},
        {"root", "C:..\\etc\\passwd", "root/etc/passwd"},
        {"root", "..\\etc\\passwd", "root/etc/passwd"},
        {"elsewhere", "C:..\\..\\etc\\passwd", "root/etc/passwd"},
        {"elsewhere", "..\\etc\\passwd", "root/etc/passwd"},
        {"elsewhere", "work\\deep\\x.txt", "root/work/deep/x.txt"},
        {"elsewhere", "\\..\\etc\\passwd", "root/etc/passwd"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::chdir((dir_ + "/" + c.workingDirectory).c_str()), 0);
        std::string mapped;
        EXPECT_EQ(QfWin32MapPath(c.path, &mapped), ERROR_SUCCESS) << c.path;
        std::error_code error;
        EXPECT_EQ(fs::canonical(mapped, error).string(), fs::canonical(dir_ + "/" + c.want).string())
            << c.workingDirectory << " " << c.path << " -> " << mapped;
    }
    ASSERT_EQ(::chdir(previous), 0);
    QfWin32SetDriveRoot('C', savedRoot.c_str());
}

TEST_F(Win32Files, CreateWriteSeekReadRoundTrip) {
    HANDLE h = CreateFileA("T:\\f.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
    EXPECT_EQ(n, 11u);
    EXPECT_EQ(GetFileSize(h, nullptr), 11u);
    EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    char buf[16] = {};
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 5u);  // a short read at the end is a success
    EXPECT_EQ(std::string(buf, n), "world");
    ASSERT_TRUE(ReadFile(h, buf, 4, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
    EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_CURRENT), 4u);
    // Before the start: refused, the position stays.
    EXPECT_EQ(SetFilePointer(h, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 4u);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(Get("f.bin"), "hello world");
}

TEST_F(Win32Files, SixtyFourBitSeeksUseTheHighWord) {
    HANDLE h = CreateFileA("T:\\big.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LONG high = 1;  // 4 GiB + 16: sparse, nothing written
    EXPECT_EQ(SetFilePointer(h, 16, &high, FILE_BEGIN), 16u);
    EXPECT_EQ(high, 1);
    // Without a high word a position past 32 bits cannot be answered.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    high = -1;  // back by 4 GiB
    EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_CURRENT), 16u);
    EXPECT_EQ(high, 0);
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(Win32Files, CreationDispositions) {
    Put("old.txt", "contents");
    // OPEN_EXISTING on a missing file, and below a missing directory.
    EXPECT_EQ(CreateFileA("T:\\none.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(CreateFileA("T:\\nodir\\x.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // OPEN_ALWAYS keeps the contents and says the file was there.
    HANDLE h = CreateFileA("T:\\OLD.TXT", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GetFileSize(h, nullptr), 8u);
    // Read from a handle opened for writing only is refused.
    char c;
    DWORD n = 7;
    EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(CloseHandle(h));
    // CREATE_ALWAYS truncates.
    h = CreateFileA("T:\\old.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    EXPECT_TRUE(CloseHandle(h));
    // A directory is not a file.
    fs::create_directories(dir_ + "/sub");
    EXPECT_EQ(CreateFileA("T:\\sub", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// Every way of opening an existing name: each must refuse what is no plain
// file without waiting on it.
struct Access {
    DWORD rights;
    DWORD creation;
};
const Access kAccesses[] = {{GENERIC_READ, OPEN_EXISTING},
                            {GENERIC_WRITE, OPEN_EXISTING},
                            {GENERIC_WRITE, CREATE_ALWAYS},
                            {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS},
                            {GENERIC_WRITE, TRUNCATE_EXISTING}};

// Only plain files open: a pipe with nobody at its other end, a device and
// a folder are refused before they are opened, whatever the access, so a
// reader is never left waiting for a writer. A watchdog opens the pipe's
// ends after two seconds, so an open that waits fails the test rather than
// hanging it.
TEST_F(Win32Files, OnlyPlainFilesAreOpened) {
    const std::string pipe = dir_ + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir_ + "/zero");
    fs::create_symlink("pipe", dir_ + "/to_pipe");
    fs::create_directories(dir_ + "/folder");
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> guard(lock);
        while (!done.wait_for(guard, std::chrono::seconds(2), [&] { return finished; })) {
            const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            if (reader >= 0) ::close(reader);
        }
    });
    struct Case {
        const char* name;
        DWORD error;
    };
    const Case cases[] = {{"T:\\pipe", ERROR_BAD_FILE_TYPE},
                          {"T:\\to_pipe", ERROR_BAD_FILE_TYPE},
                          {"T:\\zero", ERROR_BAD_FILE_TYPE},
                          {"T:\\folder", ERROR_ACCESS_DENIED}};
    const auto start = std::chrono::steady_clock::now();
    for (const Case& c : cases) {
        for (const Access& a : kAccesses) {
            SCOPED_TRACE(std::string(c.name) + " access " + std::to_string(a.rights) + " creation " +
                         std::to_string(a.creation));
            SetLastError(ERROR_SUCCESS);
            HANDLE h = CreateFileA(c.name, a.rights, 0, nullptr, a.creation, 0, nullptr);
            EXPECT_EQ(h, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), c.error);
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    {
        std::lock_guard<std::mutex> guard(lock);
        finished = true;
    }
    done.notify_one();
    watchdog.join();
    EXPECT_LT(seconds, 1.0);
    // Nothing was made or changed on the way: the pipe is still a pipe and
    // no file stands beside it.
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_TRUE(fs::is_directory(dir_ + "/folder"));
    EXPECT_TRUE(fs::is_empty(dir_ + "/folder"));
    // A plain file reached through a link still opens.
    Put("plain.txt", "x");
    fs::create_symlink("plain.txt", dir_ + "/to_plain");
    HANDLE plain = CreateFileA("T:\\to_plain", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(plain, INVALID_HANDLE_VALUE);
    char c = 0;
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(plain, &c, 1, &n, nullptr));
    EXPECT_EQ(c, 'x');
    EXPECT_TRUE(CloseHandle(plain));
}

// The open's own look: a name that turns from a plain file into a pipe
// between the look before the open and the open itself is still refused,
// never waited on; a plain file opened so is read as usual, its descriptor
// blocking again. A watchdog frees an open that waits on the pipe.
TEST_F(Win32Files, ANameThatBecomesAPipeWhileOpeningIsRefusedWithoutWaiting) {
    Put("plain", "x");
    const std::string pipe = dir_ + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string name = dir_ + "/name";
    const std::string spare = dir_ + "/spare";
    ASSERT_EQ(::symlink("plain", name.c_str()), 0);
    std::atomic<bool> finished{false};
    std::thread swapper([&] {
        for (bool toPipe = true; !finished; toPipe = !toPipe) {
            ::unlink(spare.c_str());
            if (::symlink(toPipe ? "pipe" : "plain", spare.c_str()) == 0) ::rename(spare.c_str(), name.c_str());
        }
    });
    std::thread watchdog([&] {
        while (!finished) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            if (reader >= 0) ::close(reader);
        }
    });
    int opened = 0, refused = 0, waited = 0, other = 0;
    for (int i = 0; i < 4000 && waited == 0; ++i) {
        const auto start = std::chrono::steady_clock::now();
        HANDLE h = CreateFileA("T:\\name", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        const DWORD error = GetLastError();
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(100)) ++waited;
        if (h != INVALID_HANDLE_VALUE) {
            char c = 0;
            DWORD n = 0;
            if (ReadFile(h, &c, 1, &n, nullptr) && n == 1 && c == 'x') {
                ++opened;
            } else {
                ++other;
            }
            CloseHandle(h);
        } else if (error == ERROR_BAD_FILE_TYPE) {
            ++refused;
        } else if (error != ERROR_FILE_NOT_FOUND) {
            ++other;
        }
    }
    finished = true;
    swapper.join();
    watchdog.join();
    EXPECT_EQ(waited, 0);
    EXPECT_EQ(other, 0);
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);

    // The plain file's descriptor is left blocking.
    HANDLE h = CreateFileA("T:\\plain", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    int flags = -1;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        if (fs::read_symlink(entry.path(), ignored) == fs::path(dir_ + "/plain")) {
            flags = ::fcntl(std::stoi(entry.path().filename().string()), F_GETFL);
        }
    }
    ASSERT_GE(flags, 0);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    CloseHandle(h);
}

// The same swap made certain: a plain file turns into a pipe with neither
// end open exactly between the look and the open, where an open that could
// wait for the other end would wait every time. A watchdog frees such an
// open after two seconds by opening the pipe's ends, and the test fails.
TEST_F(Win32Files, APlainFileSwappedForAPipeJustBeforeTheOpenIsRefusedWithoutWaiting) {
    const std::string name = dir_ + "/name";
    for (const Access& a : kAccesses) {
        SCOPED_TRACE("access " + std::to_string(a.rights) + " creation " + std::to_string(a.creation));
        std::error_code ignored;
        fs::remove(name, ignored);
        Put("name", "x");
        pipeSwaps = 0;
        qfwin32::FileSetOpenHook(SwapForAPipe);
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        bool freed = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> guard(lock);
            if (done.wait_for(guard, std::chrono::seconds(2), [&] { return finished; })) return;
            freed = true;
            do {
                const int reader = ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
                const int writer = ::open(name.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) ::close(writer);
                if (reader >= 0) ::close(reader);
            } while (!done.wait_for(guard, std::chrono::milliseconds(100), [&] { return finished; }));
        });
        SetLastError(ERROR_SUCCESS);
        HANDLE h = CreateFileA("T:\\name", a.rights, 0, nullptr, a.creation, 0, nullptr);
        const DWORD error = GetLastError();
        qfwin32::FileSetOpenHook(nullptr);
        {
            std::lock_guard<std::mutex> guard(lock);
            finished = true;
        }
        done.notify_one();
        watchdog.join();
        EXPECT_EQ(pipeSwaps, 1);
        EXPECT_FALSE(freed) << "the open waited for the pipe's other end";
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(error, ERROR_BAD_FILE_TYPE);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        // The pipe is left as it is, nothing truncated or made beside it.
        EXPECT_TRUE(fs::is_fifo(name));
    }
}

TEST_F(Win32Files, StaleAndBogusHandlesAreRefused) {
    Put("a.txt", "a");
    HANDLE h = CreateFileA("T:\\a.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));
    // The slot is reused by the next open, yet the old handle stays dead.
    HANDLE again = CreateFileA("T:\\a.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_NE(again, h);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    char c;
    DWORD n;
    EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr));
    EXPECT_EQ(GetFileSize(INVALID_HANDLE_VALUE, nullptr), INVALID_FILE_SIZE);
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_TRUE(CloseHandle(again));
}

TEST_F(Win32Files, Attributes) {
    Put("Dir/file.txt", "x");
    EXPECT_EQ(GetFileAttributesA("T:\\dir"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA("T:\\DIR\\FILE.TXT"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesA("T:\\dir\\missing"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Win32CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);  // the owner may enter again
    int counter = 0;
    std::thread other([&] {
        EnterCriticalSection(&section);
        counter += 1;
        LeaveCriticalSection(&section);
    });
    // The other thread cannot get in while we hold it twice.
    counter = 10;
    LeaveCriticalSection(&section);
    EXPECT_EQ(counter, 10);
    LeaveCriticalSection(&section);
    other.join();
    EXPECT_EQ(counter, 11);
    DeleteCriticalSection(&section);
}

}  // namespace
