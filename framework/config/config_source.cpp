#include "framework/config/config_source.h"

#include <cstring>

#include "platform/win32/path_mapping.h"

CFileConfigSource::CFileConfigSource(const char* fileName) {
    std::string path;
    if (fileName == nullptr || QfWin32MapPath(fileName, &path) != 0) return;
    m_File = std::fopen(path.c_str(), "rb");
}

CFileConfigSource::~CFileConfigSource() {
    if (m_File != nullptr) std::fclose(m_File);
}

std::size_t CFileConfigSource::Read(char* buffer, std::size_t size) {
    return m_File == nullptr ? 0 : std::fread(buffer, 1, size, m_File);
}

std::size_t CMemoryConfigSource::Read(char* buffer, std::size_t size) {
    const std::size_t left = m_Size - m_Position;
    const std::size_t n = size < left ? size : left;
    if (n > 0) std::memcpy(buffer, m_Data + m_Position, n);
    m_Position += n;
    return n;
}
