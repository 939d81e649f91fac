// platform/d3d9/present/ holds presenting, present parameters, swap chains and
// the frame images.
//
// The frame writer of the headless run: the frames handed over become
// "<directory>/frame_<n>.png" (n from 0 in the order they were handed over)
// on threads of their own, so the frame loop does not wait for the
// compression. The folder is made at the first frame, not before (a run
// that plays none leaves no folder), and the frame files an earlier run
// left there are removed then, so that the folder holds one run's frames.
// Compressing a frame takes longer than the game takes to draw one, so
// with more than one thread frames are compressed side by side, each into
// its own file. At most `depth` frames are in the writer's hands;
// handing over one more waits until one of them is written. No frame is
// dropped, memory stays bounded, and each file's bytes are those EncodePng
// makes of its pixels whatever the timing. A frame that cannot be written is
// counted, and the first one by number is reported by its file and the
// system's reason.
//
// One thread hands frames over (the presenting one); Flush and the report
// may be asked from it at any time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d9/present/image.h"

namespace qfd3d9 {

struct FrameWriterReport {
    unsigned handed = 0;       // frames handed over
    unsigned written = 0;      // of those, written whole
    unsigned failed = 0;       // not written (no file is left for them)
    std::string firstFailure;  // "<path>: <reason>" of the first failed frame
    double waitSeconds = 0.0;  // how long hand-overs waited for room
};

// "<directory>/frame_<n>.png", n in five digits at least.
std::string FrameFileName(const std::string& directory, unsigned number);

// Why the writer could not make the folder at its first frame, or empty
// when it can: the folder exists, or the nearest folder above it that
// exists takes new entries. Nothing is made; checked before a run so that
// a name that cannot become a folder is told before any frame is played.
std::string FrameFolderRefusal(const std::string& directory);

class FrameWriter {
public:
    // `depth` and `threads` of at least 1 (0 counts as 1); no more threads
    // than `depth` run. The threads start as frames are handed over.
    FrameWriter(std::string directory, std::size_t depth, std::size_t threads = 1);
    // Writes what was handed over, then stops the threads.
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Copies the frame and hands it over; waits while `depth` frames are
    // pending, and answers how long it waited (seconds). An empty frame is
    // handed over and fails. The first frame first makes the folder when
    // it is missing and removes from it the plain files named
    // "frame_<n>.png" with n in exactly five digits; nothing else there
    // (other files, folders, links, pipes) is touched. A folder that cannot
    // be made fails the frames, each with the system's reason.
    double Write(const Image& frame);
    // Waits until every frame handed over is written or has failed.
    FrameWriterReport Flush();

private:
    struct Job {
        Image image;
        unsigned number = 0;
    };
    void Run();

    const std::string m_Directory;
    const std::size_t m_Depth;
    const std::size_t m_ThreadCount;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    // Bookkeeping, under the mutex: frames waiting, those being written,
    // pictures kept for reuse, the report and the number of its first
    // failure.
    std::deque<Job> m_Pending;
    std::size_t m_Busy = 0;
    std::vector<Image> m_Spare;
    FrameWriterReport m_Report;
    unsigned m_FirstFailed = 0;
    bool m_Stop = false;
    std::vector<std::thread> m_Threads;
};

}  // namespace qfd3d9
