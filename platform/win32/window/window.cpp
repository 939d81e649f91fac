/*
 * Keeps a table of windows in memory, keyed by handle, and answers the Win32 window calls from it.
 * Each record holds the style, the extended style, the menu, the outer window rectangle and a
 * minimised flag. The client area is never stored: ClientOf derives it from the rectangle minus
 * the frame that Frame works out from the style, so a style change or a resize moves the client
 * area with it. WindowCreate adds records, and WindowDestroy and WindowDestroyAll close any
 * display window of the screen back end before they drop records.
 */
#include "platform/win32/window/window.h"

#include "platform/win32/window/screen.h"

#include <map>
#include <memory>

namespace {

// iconic and the WS_MINIMIZE bit in style are kept equal by WindowCreate, ShowWindow and
// SetWindowLongA.
struct WindowRecord {
    DWORD style;
    DWORD exStyle;
    HMENU menu;
    RECT rect;  // window rectangle while not minimised
    bool iconic;
};

// Where Windows parks a minimised window, and its size there.
constexpr LONG kIconicPosition = -32000;
// Only GetWindowRect reports this parked rectangle; rect itself is left alone, so a restore gets
// the old place back.
constexpr LONG kIconicWidth = 160;
constexpr LONG kIconicHeight = 28;

// Records live on the heap because a record's address becomes the handle before the record enters
// the map, and that address must not change.
struct WindowTable {
    std::map<HWND, std::unique_ptr<WindowRecord>> windows;
};

WindowTable& Table() {
    static WindowTable table;
    return table;
}

// Null for an unknown handle; each call below then answers FALSE or 0 and changes nothing.
WindowRecord* Find(HWND window) {
    auto it = Table().windows.find(window);
    return it == Table().windows.end() ? nullptr : it->second.get();
}

// The frame around the client area for a style: left, top, right, bottom.
RECT Frame(DWORD style, bool menu, DWORD exStyle) {
    // The three edges rule each other out in the order thick, dialog, border, and the client edge
    // adds to whichever applies. For WS_OVERLAPPEDWINDOW: thick gives 4, the caption adds 19 to
    // the top, so the frame is {4,23,4,4}.
    LONG edge = 0;
    if (style & WS_THICKFRAME) edge = qfwin32::kFrameThick;
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) edge = qfwin32::kFrameDialog;
    else if (style & WS_BORDER) edge = qfwin32::kFrameBorder;
    if (exStyle & WS_EX_CLIENTEDGE) edge += qfwin32::kClientEdge;
    LONG top = edge;
    // WS_CAPTION is WS_BORDER plus WS_DLGFRAME, so both bits are needed; WS_BORDER alone gets no
    // caption height.
    if ((style & WS_CAPTION) == WS_CAPTION) top += qfwin32::kCaption;
    if (menu) top += qfwin32::kMenuBar;
    return RECT{edge, top, edge, edge};
}

// With the frame {4,23,4,4}, a 648 by 507 rectangle gives a 640 by 480 client. A rectangle smaller
// than its frame gives 0, not a negative size.
RECT ClientOf(const WindowRecord& w) {
    if (w.iconic) return RECT{0, 0, 0, 0};
    const RECT f = Frame(w.style, w.menu != nullptr, w.exStyle);
    LONG width = (w.rect.right - w.rect.left) - f.left - f.right;
    LONG height = (w.rect.bottom - w.rect.top) - f.top - f.bottom;
    return RECT{0, 0, width > 0 ? width : 0, height > 0 ? height : 0};
}

}  // namespace

BOOL GetClientRect(HWND window, RECT* rect) {
    WindowRecord* w = Find(window);
    if (w == nullptr || rect == nullptr) return FALSE;
    *rect = ClientOf(*w);
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    WindowRecord* w = Find(window);
    if (w == nullptr || rect == nullptr) return FALSE;
    // For a minimised window this yields {-32000,-32000,-31840,-31972}.
    if (w->iconic) {
        *rect = RECT{kIconicPosition, kIconicPosition, kIconicPosition + kIconicWidth,
                     kIconicPosition + kIconicHeight};
    } else {
        *rect = w->rect;
    }
    return TRUE;
}

BOOL IsIconic(HWND window) {
    WindowRecord* w = Find(window);
    return w != nullptr && w->iconic ? TRUE : FALSE;
}

BOOL IsWindow(HWND window) { return Find(window) != nullptr ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND window) {
    WindowRecord* w = Find(window);
    return w != nullptr && (w->style & WS_VISIBLE) ? TRUE : FALSE;
}

// SW_MINIMIZE on a hidden window leaves it hidden. Commands that fall to the default case show the
// window but do not restore it, so SW_SHOW on a minimised window leaves it minimised.
BOOL ShowWindow(HWND window, int command) {
    WindowRecord* w = Find(window);
    if (w == nullptr) return FALSE;
    const BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    switch (command) {
    case SW_HIDE: w->style &= ~static_cast<DWORD>(WS_VISIBLE); break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        w->iconic = true;
        if (command != SW_MINIMIZE || wasVisible) w->style |= WS_VISIBLE;
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        w->iconic = false;
        w->style |= WS_VISIBLE;
        break;
    default: w->style |= WS_VISIBLE; break;
    }
    // This keeps GetWindowLongA's style in step with IsIconic.
    if (w->iconic) w->style |= WS_MINIMIZE;
    else w->style &= ~static_cast<DWORD>(WS_MINIMIZE);
    return wasVisible;
}

LONG GetWindowLongA(HWND window, int index) {
    WindowRecord* w = Find(window);
    if (w == nullptr) return 0;
    if (index == GWL_STYLE) return static_cast<LONG>(w->style);
    if (index == GWL_EXSTYLE) return static_cast<LONG>(w->exStyle);
    return 0;
}

LONG SetWindowLongA(HWND window, int index, LONG value) {
    WindowRecord* w = Find(window);
    if (w == nullptr) return 0;
    DWORD* slot = index == GWL_STYLE ? &w->style : index == GWL_EXSTYLE ? &w->exStyle : nullptr;
    if (slot == nullptr) return 0;
    const LONG previous = static_cast<LONG>(*slot);
    // Like Windows, a new style keeps the window rectangle; the client area
    // follows from the new frame.
    *slot = static_cast<DWORD>(value);
    // Writing a style with or without WS_MINIMIZE minimises or restores the window, while the
    // rectangle stays as it was.
    if (index == GWL_STYLE) w->iconic = (*slot & WS_MINIMIZE) != 0;
    return previous;
}

HMENU GetMenu(HWND window) {
    WindowRecord* w = Find(window);
    return w == nullptr ? nullptr : w->menu;
}

// Takes the same frame as ClientOf; {0,0,640,480} with WS_OVERLAPPEDWINDOW becomes
// {-4,-23,644,484}.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (rect == nullptr) return FALSE;
    const RECT f = Frame(style, menu != FALSE, exStyle);
    rect->left -= f.left;
    rect->top -= f.top;
    rect->right += f.right;
    rect->bottom += f.bottom;
    return TRUE;
}

// insertAfter is ignored. A move shifts right and bottom so that the size is kept, and a negative
// size is clamped to 0. On a minimised window this changes the rectangle that is restored later.
BOOL SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags) {
    WindowRecord* w = Find(window);
    if (w == nullptr) return FALSE;
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
        r.right += x - r.left;
        r.bottom += y - r.top;
        r.left = x;
        r.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        r.right = r.left + (cx > 0 ? cx : 0);
        r.bottom = r.top + (cy > 0 ? cy : 0);
    }
    w->rect = r;
    if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    return TRUE;
}

namespace qfwin32 {

// For (10,20,640,480) with WS_OVERLAPPEDWINDOW, AdjustWindowRectEx gives {6,-3,654,504}. Shifting
// it back to the requested corner gives {10,20,658,527}.
HWND WindowCreate(LONG x, LONG y, LONG clientWidth, LONG clientHeight, DWORD style,
                  DWORD exStyle, HMENU menu) {
    auto record = std::make_unique<WindowRecord>();
    RECT r{x, y, x + clientWidth, y + clientHeight};
    AdjustWindowRectEx(&r, style, menu != nullptr, exStyle);
    // Keep the window where it was asked to be.
    r.right += x - r.left;
    r.bottom += y - r.top;
    r.left = x;
    r.top = y;
    *record = WindowRecord{style, exStyle, menu, r, (style & WS_MINIMIZE) != 0};
    // The record's address is the handle: unique while the window lives.
    HWND handle = reinterpret_cast<HWND>(record.get());
    Table().windows[handle] = std::move(record);
    return handle;
}

// The display window goes first so that it never outlives its record; ScreenClose returns at once
// when there is none.
void WindowDestroy(HWND window) {
    ScreenClose(window);
    Table().windows.erase(window);
}

// The left and top edges stay put and the frame of the current style is added back around the new
// client size. The screen back end calls this when the display window changes size.
void WindowResizeClient(HWND window, LONG clientWidth, LONG clientHeight) {
    WindowRecord* w = Find(window);
    if (w == nullptr) return;
    const RECT f = Frame(w->style, w->menu != nullptr, w->exStyle);
    w->rect.right = w->rect.left + clientWidth + f.left + f.right;
    w->rect.bottom = w->rect.top + clientHeight + f.top + f.bottom;
}

// Goes through ShowWindow, so minimising a hidden window keeps it hidden, and restoring makes it
// visible.
void WindowMinimize(HWND window, bool minimized) {
    ShowWindow(window, minimized ? SW_MINIMIZE : SW_RESTORE);
}

// Display windows are closed before the records go; the last close also lets the screen back end
// stop its video.
void WindowDestroyAll() {
    ScreenCloseAll();
    Table().windows.clear();
}

}  // namespace qfwin32
