// Basic Win32 types and constants of the platform stand-in.
// Windows' LONG and DWORD are 32 bits wide; Linux's long is 64, so every
// Win32 integer type here is a fixed-width type.
#pragma once

#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using HRESULT = std::int32_t;
using LPCSTR = const char*;
using LPSTR = char*;
using LPVOID = void*;
using LPCVOID = const void*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using UINT_PTR = std::uintptr_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Opaque handles: distinct pointer types so that a window cannot be passed
// where a file is expected.
struct QfWin32Object;
using HANDLE = QfWin32Object*;
struct QfWin32Window;
using HWND = QfWin32Window*;
struct QfWin32Menu;
using HMENU = QfWin32Menu*;
struct QfWin32Instance;
using HINSTANCE = QfWin32Instance*;
using HMODULE = HINSTANCE;
struct QfWin32Monitor;
using HMONITOR = QfWin32Monitor*;

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct POINT {
    LONG x;
    LONG y;
};

struct SIZE {
    LONG cx;
    LONG cy;
};

struct LARGE_INTEGER {
    std::int64_t QuadPart;
};

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
