/*
 * Each drop's names sit in a record owned by a map keyed by the record's own address, which is the
 * HDROP handed out. DropMake adds a record and DragFinish frees it; queries on a finished or
 * unknown handle answer 0. A set holds the windows that accept files.
 */
#include "platform/win32/window/drag_drop.h"

#include <cstring>
#include <map>
#include <memory>
#include <set>

struct QfWin32Drop {
    std::vector<std::string> names;
};

namespace {

struct DropState {
    std::map<HDROP, std::unique_ptr<QfWin32Drop>> drops;
    std::set<HWND> accepting;
};

DropState& State() {
    static DropState state;
    return state;
}

QfWin32Drop* Find(HDROP drop) {
    auto it = State().drops.find(drop);
    return it == State().drops.end() ? nullptr : it->second.get();
}

}  // namespace

void DragAcceptFiles(HWND window, BOOL accept) {
    // Because the windows are kept in a set, accepting twice and then refusing once leaves the
    // window refusing.
    if (accept) State().accepting.insert(window);
    else State().accepting.erase(window);
}

UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size) {
    QfWin32Drop* d = Find(drop);
    if (d == nullptr) return 0;
    if (index == 0xFFFFFFFFu) return static_cast<UINT>(d->names.size());
    if (index >= d->names.size()) return 0;
    const std::string& name = d->names[index];
    if (buffer == nullptr) return static_cast<UINT>(name.size());
    if (size == 0) return 0;
    // At most size - 1 characters are copied before the terminator: "a.txt" with size 4 copies
    // "a.t" and answers 3, and size 1 copies only the terminator.
    const std::size_t n = name.size() < size - 1 ? name.size() : size - 1;
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return static_cast<UINT>(n);
}

void DragFinish(HDROP drop) { State().drops.erase(drop); }

namespace qfwin32 {

HDROP DropMake(const std::vector<std::string>& names) {
    auto record = std::make_unique<QfWin32Drop>();
    record->names = names;
    HDROP handle = record.get();
    State().drops[handle] = std::move(record);
    return handle;
}

bool DragAccepted(HWND window) { return State().accepting.count(window) != 0; }

int DropsAlive() { return static_cast<int>(State().drops.size()); }

void DropReset() { State() = DropState{}; }

}  // namespace qfwin32
