#include "platform/d3d9/present/frame_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace qfd3d9 {

std::string FrameFileName(const std::string& directory, unsigned number) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%05u.png", number);
    return directory + name;
}

std::string FrameFolderRefusal(const std::string& directory) {
    namespace fs = std::filesystem;
    const fs::path folder = directory;
    for (fs::path probe = folder;; probe = probe.parent_path()) {
        std::error_code error;
        const fs::file_status status = fs::status(probe, error);
        if (status.type() != fs::file_type::not_found) {
            if (error) return error.message();
            if (!fs::is_directory(status)) {
                return probe == folder ? "a file has that name"
                                       : std::make_error_code(std::errc::not_a_directory).message();
            }
            if (probe != folder && ::access(probe.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
            return "";
        }
        // A link to nothing is no folder, and making one in its place
        // fails.
        if (fs::is_symlink(fs::symlink_status(probe, error))) {
            return probe == folder ? "a link to nothing has that name" : "a link to nothing is in its path";
        }
        if (probe == probe.parent_path()) return "";
    }
}

namespace {

// "frame_" and five digits, ".png": the names FrameFileName gives the
// first 100000 frames.
bool IsFrameFileName(const std::string& name) {
    constexpr std::size_t kLength = sizeof "frame_00000.png" - 1;
    if (name.size() != kLength || name.compare(0, 6, "frame_") != 0 || name.compare(11, 4, ".png") != 0) return false;
    return std::all_of(name.begin() + 6, name.begin() + 11, [](char c) { return c >= '0' && c <= '9'; });
}

// Makes the folder and removes the frames an earlier run left in it.
void PrepareFrameFolder(const std::string& directory) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) return;
    // Only plain files: an earlier run wrote nothing else, and a link or a
    // pipe under a frame's name was put there by someone on purpose.
    std::vector<fs::path> earlier;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind;
        if (IsFrameFileName(it->path().filename().string()) && it->symlink_status(kind).type() == fs::file_type::regular) {
            earlier.push_back(it->path());
        }
    }
    for (const fs::path& path : earlier) fs::remove(path, error);
}

}  // namespace

FrameWriter::FrameWriter(std::string directory, std::size_t depth, std::size_t threads)
    : m_Directory(std::move(directory)),
      m_Depth(depth == 0 ? 1 : depth),
      m_ThreadCount(std::clamp<std::size_t>(threads, 1, m_Depth)) {}

FrameWriter::~FrameWriter() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stop = true;
    }
    m_Changed.notify_all();
    for (std::thread& thread : m_Threads) thread.join();
}

double FrameWriter::Write(const Image& frame) {
    Job job;
    double waited = 0.0;
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (m_Pending.size() + m_Busy >= m_Depth) {
            const auto start = std::chrono::steady_clock::now();
            m_Changed.wait(lock, [this] { return m_Pending.size() + m_Busy < m_Depth; });
            waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            m_Report.waitSeconds += waited;
        }
        if (m_Report.handed == 0) PrepareFrameFolder(m_Directory);
        if (!m_Spare.empty()) {
            job.image = std::move(m_Spare.back());
            m_Spare.pop_back();
        }
        job.number = m_Report.handed++;
        // Counted now, filled below: the room is taken before the copy.
        ++m_Busy;
        // One more thread for each frame handed over until all run: a
        // writer that only ever holds one frame at a time keeps one.
        if (m_Threads.size() < std::min(m_ThreadCount, m_Pending.size() + m_Busy)) {
            m_Threads.emplace_back(&FrameWriter::Run, this);
        }
    }
    // The copy keeps the spare picture's memory when the sizes agree.
    job.image.width = frame.width;
    job.image.height = frame.height;
    job.image.pixels.assign(frame.pixels.begin(), frame.pixels.end());
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        --m_Busy;
        m_Pending.push_back(std::move(job));
    }
    m_Changed.notify_all();
    return waited;
}

FrameWriterReport FrameWriter::Flush() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait(lock, [this] { return m_Pending.empty() && m_Busy == 0; });
    return m_Report;
}

void FrameWriter::Run() {
    std::vector<unsigned char> bytes;
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;) {
        m_Changed.wait(lock, [this] { return m_Stop || !m_Pending.empty(); });
        if (m_Pending.empty()) return;  // stopped with nothing left
        Job job = std::move(m_Pending.front());
        m_Pending.pop_front();
        ++m_Busy;
        lock.unlock();
        const std::string path = FrameFileName(m_Directory, job.number);
        std::string reason;
        bool written = EncodePng(job.image, false, &bytes);
        if (!written) reason = "the picture cannot be encoded";
        else written = WriteFileBytes(path, bytes, &reason);
        lock.lock();
        if (written) {
            ++m_Report.written;
        } else if (m_Report.failed++ == 0 || job.number < m_FirstFailed) {
            // Threads finish out of order: the report names the earliest.
            m_FirstFailed = job.number;
            m_Report.firstFailure = path + ": " + reason;
        }
        m_Spare.push_back(std::move(job.image));
        --m_Busy;
        m_Changed.notify_all();
    }
}

}  // namespace qfd3d9
