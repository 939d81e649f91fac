#include "platform/win32/path_mapping.h"

#include "platform/win32/last_error.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

constexpr char kCurrentDrive = 'C';

struct DriveTable {
    std::mutex lock;
    std::array<std::string, 26> roots;
    std::array<bool, 26> loaded{};
};

DriveTable& Drives() {
    static DriveTable table;
    return table;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

int DriveIndex(char letter) {
    if (!std::isalpha(static_cast<unsigned char>(letter))) return -1;
    return std::toupper(static_cast<unsigned char>(letter)) - 'A';
}

// Caller holds the table's lock. The environment is read once per drive.
std::string& RootLocked(DriveTable& table, int index) {
    if (!table.loaded[index]) {
        table.loaded[index] = true;
        std::string variable = "QF_DRIVE_";
        variable += static_cast<char>('A' + index);
        if (const char* value = std::getenv(variable.c_str()); value && *value) {
            table.roots[index] = value;
        } else if (index == kCurrentDrive - 'A') {
            table.roots[index].assign(1, '/');
        }
    }
    return table.roots[index];
}

bool Exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

std::string Join(const std::string& base, const std::string& name) {
    if (base.empty()) return name;
    if (base.back() == '/') return base + name;
    return base + "/" + name;
}

// The entry of a directory equal to the name ignoring case; with several,
// the smallest in byte order, so that the answer never depends on the
// order of the directory.
bool FindIgnoringCase(const std::string& directory, const std::string& name, std::string* found) {
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (!dir) return false;
    bool any = false;
    while (struct dirent* entry = ::readdir(dir)) {
        if (::strcasecmp(entry->d_name, name.c_str()) != 0) continue;
        if (!any || *found > entry->d_name) *found = entry->d_name;
        any = true;
    }
    ::closedir(dir);
    return any;
}

// Adds one component of a path as Windows reads it: trailing dots and
// spaces are dropped, "." is nothing, ".." takes the previous component
// away and never climbs above the drive's root. A path relative to the
// working directory keeps up to `climbs` leading ".." (as many as lead from
// the working directory up to the drive's root); further ones are dropped.
void AddComponent(std::vector<std::string>& components, std::string piece, size_t climbs) {
    if (piece == "..") {
        if (!components.empty() && components.back() != "..") {
            components.pop_back();
        } else if (components.size() < climbs) {
            components.push_back(piece);
        }
        return;
    }
    while (!piece.empty() && (piece.back() == '.' || piece.back() == ' ')) piece.pop_back();
    if (!piece.empty()) components.push_back(piece);
}

// How many components the working directory lies below the root: what a
// relative path's leading ".." may climb. -1 when the working directory is
// not inside the root (or either cannot be resolved).
long DepthBelowRoot(const std::string& root) {
    char* real = ::realpath(root.c_str(), nullptr);
    char* here = ::getcwd(nullptr, 0);
    long depth = -1;
    if (real && here) {
        std::string base = real;
        std::string cwd = here;
        if (base.size() > 1 && base.back() == '/') base.pop_back();
        const bool inside = cwd == base || base == "/" ||
                            (cwd.compare(0, base.size(), base) == 0 && cwd[base.size()] == '/');
        if (inside) {
            depth = 0;
            for (size_t i = base == "/" ? 0 : base.size(); i < cwd.size(); ++i) {
                if (cwd[i] == '/' && i + 1 < cwd.size()) ++depth;
            }
        }
    }
    std::free(real);
    std::free(here);
    return depth;
}

}  // namespace

BOOL QfWin32SetDriveRoot(char letter, const char* directory) {
    int index = DriveIndex(letter);
    if (index < 0) return FALSE;
    DriveTable& table = Drives();
    std::lock_guard<std::mutex> guard(table.lock);
    table.loaded[index] = true;
    table.roots[index] = directory ? directory : "";
    return TRUE;
}

std::string QfWin32GetDriveRoot(char letter) {
    int index = DriveIndex(letter);
    if (index < 0) return {};
    DriveTable& table = Drives();
    std::lock_guard<std::mutex> guard(table.lock);
    return RootLocked(table, index);
}

char QfWin32GetCurrentDrive() { return kCurrentDrive; }

DWORD QfWin32MapPath(const char* path, std::string* linuxPath) {
    if (!path || !*path) return ERROR_INVALID_NAME;
    const char* rest = path;
    std::string base;  // empty: relative to the working directory
    bool rooted = false;
    bool current = true;  // a relative path is on the current drive
    if (DriveIndex(path[0]) >= 0 && path[1] == ':') {
        std::string root = QfWin32GetDriveRoot(path[0]);
        if (root.empty()) return ERROR_PATH_NOT_FOUND;
        rest = path + 2;
        current = std::toupper(static_cast<unsigned char>(path[0])) == kCurrentDrive;
        if (IsSeparator(*rest) || !current) {
            base = root;
            rooted = true;
        }
    } else if (IsSeparator(path[0])) {
        base = QfWin32GetDriveRoot(kCurrentDrive);
        if (base.empty()) return ERROR_PATH_NOT_FOUND;
        rooted = true;
    }
    // A path relative to the current drive's current directory starts from
    // the working directory when that lies inside the drive's root, and may
    // climb from there up to the root, no further; with the working
    // directory outside the root, the drive's current directory is its root.
    size_t climbs = 0;
    if (!rooted) {
        const std::string root = QfWin32GetDriveRoot(kCurrentDrive);
        if (root.empty()) return ERROR_PATH_NOT_FOUND;
        const long depth = DepthBelowRoot(root);
        if (depth < 0) {
            base = root;
            rooted = true;
        } else {
            climbs = static_cast<size_t>(depth);
        }
    }

    std::vector<std::string> components;
    std::string piece;
    for (const char* p = rest;; ++p) {
        if (*p == '\0' || IsSeparator(*p)) {
            AddComponent(components, piece, climbs);
            piece.clear();
            if (*p == '\0') break;
        } else {
            piece += *p;
        }
    }

    std::string written = base;
    for (const std::string& c : components) written = Join(written, c);
    if (written.empty()) written.assign(1, rooted ? '/' : '.');
    if (Exists(written)) {
        *linuxPath = written;
        return ERROR_SUCCESS;
    }

    std::string resolved = base;
    size_t i = 0;
    for (; i < components.size(); ++i) {
        const std::string& c = components[i];
        std::string candidate = Join(resolved, c);
        if (c == ".." || Exists(candidate)) {
            resolved = candidate;
            continue;
        }
        std::string match;
        if (!FindIgnoringCase(resolved, c, &match)) break;
        resolved = Join(resolved, match);
    }
    for (; i < components.size(); ++i) resolved = Join(resolved, components[i]);
    if (resolved.empty()) resolved.assign(1, rooted ? '/' : '.');
    *linuxPath = resolved;
    return ERROR_SUCCESS;
}
