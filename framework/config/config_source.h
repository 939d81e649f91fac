// Where the configuration reader takes its bytes from: the file, or memory
// (tests and the fuzz target).
#pragma once

#include <cstddef>
#include <string>

class IConfigSource {
public:
    virtual ~IConfigSource() = default;
    // Up to size bytes into buffer; fewer only at the end.
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;
};

// A file opened for binary reading through the platform's file calls, as
// every file of the game: the name is a Windows path, mapped as the platform
// maps file names (separators, case), and what is no plain file (a pipe, a
// device, a folder) is refused before it is opened.
class CFileConfigSource : public IConfigSource {
public:
    explicit CFileConfigSource(const char* fileName);
    ~CFileConfigSource() override;
    CFileConfigSource(const CFileConfigSource&) = delete;
    CFileConfigSource& operator=(const CFileConfigSource&) = delete;
    bool IsOpen() const { return m_File != nullptr; }
    // Why the file did not open, when it is there but refused (null when it
    // opened or is missing).
    const char* Refusal() const { return m_Refusal; }
    std::size_t Read(char* buffer, std::size_t size) override;

private:
    void* m_File = nullptr;  // the platform's handle
    const char* m_Refusal = nullptr;
};

class CMemoryConfigSource : public IConfigSource {
public:
    CMemoryConfigSource(const char* data, std::size_t size) : m_Data(data), m_Size(size) {}
    std::size_t Read(char* buffer, std::size_t size) override;

private:
    const char* m_Data;
    std::size_t m_Size;
    std::size_t m_Position = 0;
};
