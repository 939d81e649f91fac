#pragma once
// graphics/core/pipelines/ holds pipeline nodes, their compiler and execution,
// and the packet heap.
//
// The packet heap of the pipeline module (internal to graphics/core): memory
// blocks from which the cluster data of packets is taken during an execution
// and given back at its end. Each memory block holds a start sentinel, one
// free block and an end sentinel; free blocks are listed in the free-block
// table. Nothing in this system draws from it yet: it is set up, reset when
// marked dirty, and destroyed.
#include <cstddef>
#include <cstdint>

struct QfPacketHeapBlock {
    QfPacketHeapBlock* previous;
    QfPacketHeapBlock* next;
    size_t size;       // bytes of data after this header
    void* tableEntry;  // the block's free-block table entry, null while in use
};

struct QfPacketHeapTableEntry {
    size_t size;
    QfPacketHeapBlock* block;
};

struct QfPacketHeap {
    size_t size;                   // bytes of each memory block
    void* firstBlock;              // the memory block as allocated
    QfPacketHeapBlock* firstFree;  // free block of the first memory block
    QfPacketHeapTableEntry* table;
    int32_t tableCapacity;
    int32_t tableCount;
    int32_t dirty;  // something was taken since the last reset
};

constexpr size_t qfPACKETHEAPSIZE = 4096;
constexpr size_t qfPACKETHEAPALIGNMENT = 128;
constexpr size_t qfPACKETHEAPSPARE = 139;   // allocated beyond the size to align the data
constexpr int32_t qfPACKETHEAPTABLESTEP = 32;  // table entries added at a time

// size is rounded up to 32 and kept at least 1024. Null without memory.
QfPacketHeap* QfPacketHeapCreate(size_t size);
void QfPacketHeapDestroy(QfPacketHeap* heap);
// Rebuilds the single free block of every memory block and clears dirty.
void QfPacketHeapReset(QfPacketHeap* heap);
// The first byte of the memory block's data (on a 128-byte boundary).
uint8_t* QfPacketHeapData(const QfPacketHeap* heap);
