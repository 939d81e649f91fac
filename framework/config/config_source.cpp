/*
 * Supplies configuration bytes from a file opened through Win32 calls or from a caller-owned
 * memory block. Both fill the caller's buffer and return fewer bytes only at the end, with zero
 * meaning nothing more.
 */
#include "framework/config/config_source.h"

#include <cstring>

#include "graphics/toolkits/fs_manager.h"
#include "platform/win32/file_api.h"

CFileConfigSource::CFileConfigSource(const char* fileName) {
    if (fileName == nullptr) return;
    HANDLE file = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_READONLY,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A missing file or path leaves m_Refusal null, so the caller can tell an absent file from
        // one that is there but unreadable.
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        if (!missing) {
            // Opening a folder with CreateFileA fails with access denied, so the attributes are
            // checked to report that case as a folder instead.
            const DWORD kind = error == ERROR_ACCESS_DENIED ? GetFileAttributesA(fileName) : INVALID_FILE_ATTRIBUTES;
            const bool folder = kind != INVALID_FILE_ATTRIBUTES && (kind & FILE_ATTRIBUTE_DIRECTORY);
            m_Refusal = QfFsManagerOsErrorText(folder ? ERROR_DIRECTORY_NOT_SUPPORTED : error);
        }
        return;
    }
    m_File = file;
}

CFileConfigSource::~CFileConfigSource() {
    if (m_File != nullptr) CloseHandle(static_cast<HANDLE>(m_File));
}

std::size_t CFileConfigSource::Read(char* buffer, std::size_t size) {
    if (m_File == nullptr) return 0;
    std::size_t total = 0;
    while (total < size) {
        // ReadFile takes a 32-bit count, so a large request is read in pieces of at most
        // 0x40000000 bytes; a short piece ends the loop as end of file.
        const std::size_t piece = size - total < 0x40000000 ? size - total : 0x40000000;
        DWORD got = 0;
        if (!ReadFile(static_cast<HANDLE>(m_File), buffer + total, static_cast<DWORD>(piece), &got, nullptr)) break;
        total += got;
        if (got < piece) break;
    }
    return total;
}

std::size_t CMemoryConfigSource::Read(char* buffer, std::size_t size) {
    // m_Position only grows by what was copied, so it never passes m_Size and left never wraps.
    const std::size_t left = m_Size - m_Position;
    const std::size_t n = size < left ? size : left;
    if (n > 0) std::memcpy(buffer, m_Data + m_Position, n);
    m_Position += n;
    return n;
}
