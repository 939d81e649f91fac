// Files dropped on the window become open-file events.
#include <cstring>

#include "graphics/shared/skel/win/skeleton_state.h"
#include "graphics/toolkits/fs_manager.h"
#include "platform/win32/window/drag_drop.h"
#include "platform/win32/file_api.h"

namespace {

// A name with a drive (a colon) or a share (its third backslash) is one the
// "uncd" file system can open as it stands.
bool IsAbsolute(const char* name) {
    int backslashes = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == ':') return true;
        if (*c == '\\' && ++backslashes == 3) return true;
    }
    return false;
}

// One "uncd" file system serves every drop.
QfFileSystem* DropFileSystem() {
    QfFileSystem* fileSystem = QfFsManagerFindByName("uncd");
    return fileSystem != nullptr ? fileSystem : SkelMakeFileSystem("", "uncd");
}

}  // namespace

void SkelHandleDroppedFiles(HDROP drop) {
    QfFileSystem* previous = QfFsManagerGetDefault();
    const UINT count = DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = count; i-- > 0;) {
        // A longer name would be cut and name another file: skip it.
        if (DragQueryFileA(drop, i, nullptr, 0) > MAX_PATH) continue;
        char name[MAX_PATH + 1];
        if (DragQueryFileA(drop, i, name, sizeof(name)) == 0) continue;
        if (!IsAbsolute(name)) continue;
        QfFileSystem* fileSystem = DropFileSystem();
        if (fileSystem == nullptr) continue;
        QfFsManagerSetDefault(fileSystem);
        SkelDispatchEvent(SKEL_EVENT_OPEN_FILE, name);
    }
    QfFsManagerSetDefault(previous);
    DragFinish(drop);
}
