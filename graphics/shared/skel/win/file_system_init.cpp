// The engine's file systems: one named "unc" at the current directory and
// one per drive.
#include <cctype>
#include <cstring>

#include "graphics/shared/skel/win/skeleton_state.h"
#include "graphics/toolkits/fs_manager.h"
#include "graphics/toolkits/win32_fs.h"
#include "platform/win32/file_api.h"
#include "platform/win32/process.h"

// When registering fails the new file system is terminated, so a null answer leaves nothing
// behind.
QfFileSystem* SkelMakeFileSystem(const char* root, const char* name) {
    QfFileSystem* fileSystem = QfWin32FsCreate(kSkelMaxOpenFiles, root, name);
    if (fileSystem == nullptr) return nullptr;
    if (!QfFsManagerRegister(fileSystem)) {
        if (fileSystem->term != nullptr) fileSystem->term(fileSystem);
        return nullptr;
    }
    return fileSystem;
}

std::int32_t SkelInitFileSystem() {
    char directory[MAX_PATH];
    // Too small a buffer makes the call answer the size it needs, which is past MAX_PATH and so
    // fails the check below.
    const DWORD length = GetCurrentDirectoryA(MAX_PATH, directory);
    // The separator and the terminator must fit after the text.
    if (length == 0 || length + 2 > MAX_PATH) return SKEL_RESULT_FAIL;
    directory[length] = '\\';
    directory[length + 1] = '\0';

    QfFileSystem* unc = SkelMakeFileSystem(directory, "unc");
    if (unc == nullptr) return SKEL_RESULT_FAIL;
    // Upper-cased only after unc is made, so that its drive letter compares with the loop's
    // upper-case letters.
    CharUpperA(directory);

    QfFileSystem* currentDrive = nullptr;
    const DWORD drives = GetLogicalDrives();
    // Drive A is never given a file system; bit n stands for letter 'A' + n, so C tests 1u << 2.
    for (char letter = 'B'; letter <= 'Z'; ++letter) {
        if ((drives & (1u << (letter - 'A'))) == 0) continue;
        const char rootPath[4] = {letter, ':', '\\', '\0'};
        const UINT type = GetDriveTypeA(rootPath);
        if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR) continue;
        const char root[3] = {letter, ':', '\0'};
        const char name[2] = {letter, '\0'};
        QfFileSystem* drive = SkelMakeFileSystem(root, name);
        if (drive == nullptr) return SKEL_RESULT_FAIL;
        if (directory[1] == ':' && directory[0] == letter) currentDrive = drive;
    }
    // Without a drive letter, as on a share, unc becomes the default; on a drive that got no file
    // system the default is left as it was.
    if (directory[1] != ':') QfFsManagerSetDefault(unc);
    else if (currentDrive != nullptr) QfFsManagerSetDefault(currentDrive);
    return SKEL_RESULT_SUCCESS;
}
