/*
 * Wires the game's host functions into the AI engine's CHostInterface record.
 */
#include "demo/host/host_interface_fill.h"

#include "demo/host/debug_lines.h"
#include "demo/host/host_clock.h"
#include "demo/host/host_memory.h"
#include "demo/host/world_rays.h"

void FillAIHostInterface(Tavo::CHostInterface* host) {
    if (host == nullptr) return;
    *host = Tavo::CHostInterface{};
    host->maxEntities = kAiHostMaxEntities;
    host->allocate = HostMalloc;
    host->reallocate = HostRealloc;
    host->free = HostFree;
    host->allocationHook = nullptr;
    host->freeHook = nullptr;
    host->childCapacity = kAiHostAllocatorTable;
    host->clock = HostGetTime;
    // The context is 0, and HostGetTime ignores its argument.
    host->clockContext = 0;
    host->rayCast = GameWorldRayCast;
    host->segmentClear = GameWorldSegmentClear;
    host->thickSegmentClear = GameWorldThickSegmentClear;
    host->drawLine = HostDrawLine;
    host->drawCross = HostDrawCross;
    host->fileOpen = HostFileOpen;
    host->fileClose = HostFileClose;
    host->fileEof = HostFileEof;
    host->fileGets = HostFileGets;
    host->fileWrite = HostFileWrite;
    host->fileRead = HostFileRead;
    host->fileSeek = HostFileSeek;
}
