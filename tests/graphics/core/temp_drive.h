#pragma once
// A fresh temporary folder served as drive S: through the file-system
// manager (its default file system), for tests that read and write files by
// their Windows names ("S:\\name"). Open after the engine's memory is up;
// Close (before the engine stops) closes the manager and removes the folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "graphics/toolkits/fs_manager.h"
#include "graphics/toolkits/win32_fs.h"
#include "platform/win32/path_mapping.h"

namespace qftest {

class TempDrive {
public:
    // Call through ASSERT_NO_FATAL_FAILURE.
    void Open() {
        char pattern[] = "/tmp/qf_drive_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        QfWin32SetDriveRoot('S', dir_.c_str());
        ASSERT_EQ(QfFsManagerOpen(0), 1);
        QfFileSystem* drive = QfWin32FsCreate(4, "S:", "S");
        ASSERT_NE(drive, nullptr);
        ASSERT_EQ(QfFsManagerRegister(drive), 1);
        QfFsManagerSetDefault(drive);
    }
    void Close() {
        QfFsManagerClose();
        QfWin32SetDriveRoot('S', nullptr);
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
        dir_.clear();
    }
    // The folder on the Linux side.
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

}  // namespace qftest
