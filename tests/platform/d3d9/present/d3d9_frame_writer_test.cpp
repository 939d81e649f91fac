#include "platform/d3d9/present/frame_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d9/present/image.h"

namespace {

class D3D9FrameWriter : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("qf_d3d9_frame_writer_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Frame(unsigned n) const { return qfd3d9::FrameFileName(dir_.string(), n); }

    std::filesystem::path dir_;
};

// Frame n: a picture of its own, opaque (the writer drops alpha), in two
// sizes so that reused pictures change size too.
qfd3d9::Image Picture(unsigned n) {
    qfd3d9::Image image;
    image.width = n % 3 == 2 ? 40 : 64;
    image.height = 48;
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = 0xFF000000u | static_cast<D3DCOLOR>((i * 2654435761u + n * 40503u) & 0xFFFFFFu);
    }
    return image;
}

std::vector<unsigned char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> Encoded(const qfd3d9::Image& image) {
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(qfd3d9::EncodePng(image, false, &bytes));
    return bytes;
}

TEST_F(D3D9FrameWriter, FilesHoldTheirFramesBytesWhateverTheTiming) {
    struct Case {
        const char* name;
        std::size_t depth;
        bool flushEach;  // else handed over as fast as the writer takes them
        std::size_t threads;
    };
    const Case cases[] = {{"one at a time", 1, true, 1},
                          {"queue of one, no pause", 1, false, 1},
                          {"queue of four, no pause", 4, false, 1},
                          {"four threads, one at a time", 4, true, 4},
                          {"four threads, queue of four, no pause", 4, false, 4},
                          {"more threads than the queue holds", 2, false, 8}};
    constexpr unsigned kFrames = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        qfd3d9::FrameWriterReport report;
        {
            qfd3d9::FrameWriter writer(dir_.string(), c.depth, c.threads);
            // One picture reused frame after frame, as a window's last frame
            // is: a file must hold the pixels as they were handed over.
            qfd3d9::Image shown;
            for (unsigned n = 0; n < kFrames; ++n) {
                shown = Picture(n);
                writer.Write(shown);
                if (c.flushEach) writer.Flush();
            }
            report = writer.Flush();
        }
        EXPECT_EQ(report.handed, kFrames);
        EXPECT_EQ(report.written, kFrames);
        EXPECT_EQ(report.failed, 0u);
        EXPECT_EQ(report.firstFailure, "");
        for (unsigned n = 0; n < kFrames; ++n) {
            EXPECT_EQ(FileBytes(Frame(n)), Encoded(Picture(n))) << Frame(n);
            qfd3d9::Image back;
            ASSERT_TRUE(qfd3d9::ReadPng(Frame(n), &back)) << Frame(n);
            EXPECT_EQ(back.pixels, Picture(n).pixels) << Frame(n);
        }
        EXPECT_FALSE(std::filesystem::exists(Frame(kFrames)));
    }
}

TEST_F(D3D9FrameWriter, HandingOverWaitsWhileTheQueueIsFull) {
    // A pipe in frame 0's place holds the writer at its first file until
    // the pipe is read: a disk that does not keep up.
    ASSERT_EQ(::mkfifo(Frame(0).c_str(), 0600), 0);
    qfd3d9::FrameWriter writer(dir_.string(), 2);
    writer.Write(Picture(0));
    writer.Write(Picture(1));
    std::atomic<bool> handed{false};
    double waited = 0.0;
    std::thread third([&] {
        waited = writer.Write(Picture(2));
        handed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(handed) << "a third frame was taken with two in the writer's hands";
    std::vector<unsigned char> piped;
    {
        const int fd = ::open(Frame(0).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        unsigned char buffer[4096];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) piped.insert(piped.end(), buffer, buffer + got);
        ::close(fd);
    }
    third.join();
    const qfd3d9::FrameWriterReport report = writer.Flush();
    EXPECT_TRUE(handed);
    EXPECT_EQ(piped, Encoded(Picture(0)));
    EXPECT_EQ(report.written, 3u);
    EXPECT_GT(waited, 0.05);
    EXPECT_EQ(report.waitSeconds, waited);
    EXPECT_EQ(FileBytes(Frame(2)), Encoded(Picture(2)));
}

TEST_F(D3D9FrameWriter, AFrameThatCannotBeWrittenIsNamedAndCounted) {
    struct Case {
        const char* name;
        unsigned frame;      // the first frame that fails
        unsigned failed;     // of five
        const char* reason;  // the system's words
    };
    const Case cases[] = {
        {"a folder in the frame's place", 1, 1, "Is a directory"},
        // Small frames stay in the file's buffer until it is closed: the
        // full disk shows only at the close.
        {"a full disk", 2, 1, "No space left on device"},
        {"a folder that cannot be made", 0, 5, "Not a directory"},
        {"an empty picture", 3, 1, "the picture cannot be encoded"},
    };
    // With several threads the frames fail out of order; the report still
    // names the earliest.
    for (const std::size_t threads : {1u, 2u}) for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(threads);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const std::string name = c.name;
        std::string folder = dir_.string();
        if (name == "a folder in the frame's place") std::filesystem::create_directory(Frame(c.frame));
        if (name == "a full disk") std::filesystem::create_symlink("/dev/full", Frame(c.frame));
        if (name == "a folder that cannot be made") {
            std::ofstream(dir_ / "plain") << "a file in the folder's way";
            folder += "/plain/frames";
        }
        qfd3d9::FrameWriter writer(folder, 2, threads);
        for (unsigned n = 0; n < 5; ++n) writer.Write(name == "an empty picture" && n == c.frame ? qfd3d9::Image() : Picture(n));
        const qfd3d9::FrameWriterReport report = writer.Flush();
        EXPECT_EQ(report.handed, 5u);
        EXPECT_EQ(report.failed, c.failed);
        EXPECT_EQ(report.written, 5u - c.failed);
        EXPECT_EQ(report.firstFailure, qfd3d9::FrameFileName(folder, c.frame) + ": " + c.reason);
        // The frames after the failed one are written all the same.
        if (c.failed == 1) {
            EXPECT_EQ(FileBytes(Frame(4)), Encoded(Picture(4)));
        }
        // No half-written file is left in the full disk's place.
        if (name == "a full disk") {
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Frame(c.frame))));
        }
    }
}

TEST_F(D3D9FrameWriter, AnEarlierFrameFailingLaterIsTheOneNamed) {
    // Frame 1 fails at once; frame 0 fails only after it, when the pipe in
    // its place is closed halfway through a picture larger than the pipe
    // holds. The report names frame 0 all the same.
    qfd3d9::Image large;
    large.width = 512;
    large.height = 512;
    large.pixels.resize(static_cast<std::size_t>(large.width) * large.height);
    std::uint32_t state = 12345u;
    for (D3DCOLOR& pixel : large.pixels) {
        state = state * 1664525u + 1013904223u;
        pixel = 0xFF000000u | (state >> 8);
    }
    ASSERT_GT(Encoded(large).size(), 256u * 1024u);
    ASSERT_EQ(::mkfifo(Frame(0).c_str(), 0600), 0);
    std::filesystem::create_directory(Frame(1));
    // A write to a pipe nobody reads any more fails instead of ending the
    // process.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old), 0);
    qfd3d9::FrameWriterReport report;
    {
        qfd3d9::FrameWriter writer(dir_.string(), 2, 2);
        std::thread reader([&] {
            // By then frame 1 has failed; frame 0 waits on the pipe.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const int fd = ::open(Frame(0).c_str(), O_RDONLY);
            if (fd < 0) return;
            unsigned char buffer[4096];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            EXPECT_GT(got, 0);
            ::close(fd);
        });
        writer.Write(large);
        writer.Write(Picture(1));
        report = writer.Flush();
        reader.join();
    }
    ::sigaction(SIGPIPE, &old, nullptr);
    EXPECT_EQ(report.handed, 2u);
    EXPECT_EQ(report.failed, 2u);
    EXPECT_EQ(report.written, 0u);
    EXPECT_EQ(report.firstFailure, Frame(0) + ": Broken pipe");
}

TEST_F(D3D9FrameWriter, AFrameHeldUpLetsTheOtherThreadsWrite) {
    // Frame 0's file is a pipe nobody reads for a while: one thread waits
    // there while the other writes the frames after it.
    ASSERT_EQ(::mkfifo(Frame(0).c_str(), 0600), 0);
    std::atomic<bool> handedAll{false};
    std::atomic<bool> handedBeforeRead{false};
    std::vector<unsigned char> piped;
    std::thread reader([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!handedAll && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        handedBeforeRead = handedAll.load();
        const int fd = ::open(Frame(0).c_str(), O_RDONLY);
        if (fd < 0) return;
        unsigned char buffer[4096];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) piped.insert(piped.end(), buffer, buffer + got);
        ::close(fd);
    });
    qfd3d9::FrameWriter writer(dir_.string(), 2, 2);
    for (unsigned n = 0; n < 4; ++n) writer.Write(Picture(n));
    handedAll = true;
    // Frame 3's hand-over waited for room: frames 1 and 2 were written
    // while frame 0 waited for its reader.
    for (unsigned n = 1; n < 3; ++n) EXPECT_EQ(FileBytes(Frame(n)), Encoded(Picture(n))) << Frame(n);
    const qfd3d9::FrameWriterReport report = writer.Flush();
    reader.join();
    EXPECT_TRUE(handedBeforeRead) << "the frames after a held-up one waited for it";
    EXPECT_EQ(piped, Encoded(Picture(0)));
    EXPECT_EQ(report.written, 4u);
    EXPECT_EQ(FileBytes(Frame(3)), Encoded(Picture(3)));
}

TEST_F(D3D9FrameWriter, AWriterGoneWritesWhatItWasHanded) {
    {
        qfd3d9::FrameWriter writer(dir_.string(), 3);
        for (unsigned n = 0; n < 3; ++n) writer.Write(Picture(n));
    }
    for (unsigned n = 0; n < 3; ++n) EXPECT_EQ(FileBytes(Frame(n)), Encoded(Picture(n))) << Frame(n);
    // A writer never handed a frame starts no thread and writes nothing,
    // and leaves an earlier run's frames and a missing folder as they were.
    { qfd3d9::FrameWriter idle(dir_.string(), 1); }
    EXPECT_FALSE(std::filesystem::exists(Frame(3)));
    EXPECT_EQ(FileBytes(Frame(2)), Encoded(Picture(2)));
    {
        qfd3d9::FrameWriter idle((dir_ / "never").string(), 1);
        EXPECT_EQ(idle.Flush().handed, 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "never"));
}

TEST_F(D3D9FrameWriter, TheFirstFrameMakesTheFolderAndClearsAnEarlierRunsFrames) {
    namespace fs = std::filesystem;
    struct Entry {
        const char* name;
        enum Kind { kFile, kFolder, kLink, kPipe } kind;
        bool kept;
    };
    // An earlier run's frames are plain files named "frame_" and five
    // digits, ".png": those go, whatever their number. Nothing else does.
    const Entry entries[] = {
        {"frame_00000.png", Entry::kFile, false},     {"frame_00001.png", Entry::kFile, false},
        {"frame_00005.png", Entry::kFile, false},     {"frame_00299.png", Entry::kFile, false},
        {"frame_99999.png", Entry::kFile, false},     {"frame_1.png", Entry::kFile, true},
        {"frame_0001.png", Entry::kFile, true},       {"frame_123456.png", Entry::kFile, true},
        {"frame_00001.png.bak", Entry::kFile, true},  {"frame_0000x.png", Entry::kFile, true},
        {"Frame_00002.png", Entry::kFile, true},      {"frame_00002.PNG", Entry::kFile, true},
        {"xframe_00002.png", Entry::kFile, true},     {"frame_00002.pngx", Entry::kFile, true},
        {"notes.txt", Entry::kFile, true},            {"frame_00003.png", Entry::kFolder, true},
        {"frame_00004.png", Entry::kLink, true},      {"frame_00006.png", Entry::kPipe, true},
    };
    const fs::path outside = dir_ / "outside.png";
    std::ofstream(outside) << "the link's own";
    for (const char* folder : {"earlier", "new/deeper"}) {
        SCOPED_TRACE(folder);
        const fs::path path = dir_ / folder;
        const bool earlier = std::string(folder) == "earlier";
        if (earlier) {
            fs::create_directories(path);
            for (const Entry& e : entries) {
                const fs::path entry = path / e.name;
                if (e.kind == Entry::kFile) std::ofstream(entry) << "an earlier run's";
                if (e.kind == Entry::kFolder) {
                    fs::create_directory(entry);
                    std::ofstream(entry / "frame_00000.png") << "an earlier run's";
                }
                if (e.kind == Entry::kLink) fs::create_symlink(outside, entry);
                if (e.kind == Entry::kPipe) {
                    ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
                }
            }
        }
        qfd3d9::FrameWriter writer(path.string(), 2, 2);
        // Nothing is made or removed before the first frame.
        EXPECT_EQ(fs::exists(path), earlier);
        if (earlier) {
            EXPECT_TRUE(fs::exists(path / "frame_00299.png"));
        }
        for (unsigned n = 0; n < 2; ++n) writer.Write(Picture(n));
        const qfd3d9::FrameWriterReport report = writer.Flush();
        EXPECT_EQ(report.written, 2u);
        EXPECT_EQ(report.failed, 0u);
        std::vector<std::string> held;
        for (const auto& entry : fs::recursive_directory_iterator(path)) {
            held.push_back(entry.path().lexically_relative(path).string());
        }
        std::vector<std::string> expected = {"frame_00000.png", "frame_00001.png"};
        if (earlier) {
            for (const Entry& e : entries) {
                if (e.kept) expected.push_back(e.name);
            }
            expected.push_back("frame_00003.png/frame_00000.png");
        }
        std::sort(held.begin(), held.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(held, expected);
        for (unsigned n = 0; n < 2; ++n) {
            EXPECT_EQ(FileBytes(qfd3d9::FrameFileName(path.string(), n)), Encoded(Picture(n)));
        }
        if (earlier) {
            for (const Entry& e : entries) {
                if (e.kept && e.kind == Entry::kFile) {
                    EXPECT_EQ(Text(path / e.name), "an earlier run's") << e.name;
                }
            }
            EXPECT_EQ(Text(path / "frame_00003.png/frame_00000.png"), "an earlier run's");
            EXPECT_TRUE(fs::is_symlink(path / "frame_00004.png"));
            EXPECT_EQ(Text(outside), "the link's own");
        }
    }
}

TEST_F(D3D9FrameWriter, AFolderThatCannotBeMadeIsToldBeforeAnyFrame) {
    namespace fs = std::filesystem;
    std::ofstream(dir_ / "plain") << "not a folder";
    fs::create_directory_symlink(dir_, dir_ / "link");
    fs::create_symlink(dir_ / "loop", dir_ / "loop");
    fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
    const struct {
        const char* folder;
        const char* reason;  // empty: the writer can make it
    } cases[] = {
        {"", ""},
        {"missing", ""},
        {"missing/deeper", ""},
        {"link/missing", ""},
        {"plain", "a file has that name"},
        {"plain/frames", "Not a directory"},
        {"plain/frames/deeper", "Not a directory"},
        {"loop/frames", "Too many levels of symbolic links"},
        {"dangling", "a link to nothing has that name"},
        {"dangling/frames", "a link to nothing is in its path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(qfd3d9::FrameFolderRefusal((dir_ / c.folder).string()), c.reason);
    }
    // Nothing was made.
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

}  // namespace
