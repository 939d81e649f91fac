#include "platform/d3d9/present/frame_writer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace qfd3d9 {

std::string FrameFileName(const std::string& directory, unsigned number) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%05u.png", number);
    return directory + name;
}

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
