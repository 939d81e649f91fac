#include "graphics/core/memory/freelist.h"

#include <bit>
#include <cstring>

#include "graphics/core/memory/memory.h"

namespace {

// Every freelist alive, except the freelist of freelist records.
QfLink globalFreeLists = {&globalFreeLists, &globalFreeLists};
// Records of freelists that do not bring their own.
QfFreeList recordFreeList;
bool recordFreeListExists = false;
bool preallocate = true;

constexpr int32_t recordsPerBlock = 16;

QfFreeList* FromGlobalLink(QfLink* link) {
    return reinterpret_cast<QfFreeList*>(reinterpret_cast<char*>(link) -
                                         offsetof(QfFreeList, globalLink));
}

constexpr int32_t kLargestAlignment = int32_t{1} << 30;

// The alignment rounded up to a power of two, or 0 when that power does not
// fit 32 bits.
int32_t EffectiveAlignment(int32_t alignment) {
    int32_t a = alignment <= 0 ? 4 : alignment;
    if (a < qfFREELISTMINALIGNMENT) a = qfFREELISTMINALIGNMENT;
    if (a > kLargestAlignment) return 0;
    return static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(a)));
}

// Each block starts with this header, then the bitmap, the alignment gap and
// the entries. The bitmap keeps its byte order (entry 0 is the most
// significant bit of byte 0) but is searched 64 entries at a time; its area
// is padded to whole 64-bit words. The two counts keep the search exact:
// every word before firstFreeWord is full, and while the block is not full
// that word has a clear bit (so the bits past the last entry, never set, are
// never reached); usedCount is the number of entries in use.
struct BlockHeader {
    QfLink link;  // first: blocks are kept as QfLink* in the freelist's list
    int32_t firstFreeWord;
    int32_t usedCount;
    uint8_t* entries;  // start of the entry area, after the bitmap and the gap
};

constexpr uint64_t kFullWord = ~uint64_t{0};

BlockHeader* Header(QfLink* block) { return reinterpret_cast<BlockHeader*>(block); }

uint8_t* BlockBitmap(QfLink* block) { return reinterpret_cast<uint8_t*>(Header(block) + 1); }

int32_t BitmapWords(const QfFreeList* freeList) { return (freeList->entriesPerBlock + 63) / 64; }

// Word w of the bitmap with entry w x 64 as its most significant bit.
uint64_t LoadWord(const uint8_t* bitmap, int32_t w) {
    uint64_t word;
    std::memcpy(&word, bitmap + static_cast<size_t>(w) * 8, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
}

void StoreWord(uint8_t* bitmap, int32_t w, uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    std::memcpy(bitmap + static_cast<size_t>(w) * 8, &word, sizeof word);
}

uint8_t* AlignedEntries(const QfFreeList* freeList, QfLink* block) {
    const uintptr_t end = reinterpret_cast<uintptr_t>(BlockBitmap(block) + BitmapWords(freeList) * 8);
    const uintptr_t mask = static_cast<uintptr_t>(freeList->alignment) - 1;
    return reinterpret_cast<uint8_t*>((end + mask) & ~mask);
}

uint8_t* BlockEntries(const QfFreeList*, QfLink* block) { return Header(block)->entries; }

size_t BlockBytes(const QfFreeList* freeList) {
    return sizeof(BlockHeader) + static_cast<size_t>(BitmapWords(freeList)) * 8 +
           static_cast<size_t>(freeList->alignment) - 1 +
           static_cast<size_t>(freeList->entriesPerBlock) * static_cast<size_t>(freeList->entrySize);
}

QfLink* MakeBlock(const QfFreeList* freeList, uint32_t hint) {
    auto* block = static_cast<QfLink*>(QfMalloc(BlockBytes(freeList), hint));
    if (block) {
        QfLinkInitialise(block);
        Header(block)->firstFreeWord = 0;
        Header(block)->usedCount = 0;
        Header(block)->entries = AlignedEntries(freeList, block);
        const int32_t words = BitmapWords(freeList);
        uint8_t* bitmap = BlockBitmap(block);
        std::memset(bitmap, 0, static_cast<size_t>(words) * 8);
    }
    return block;
}

bool BlockIsEmpty(QfLink* block) { return Header(block)->usedCount == 0; }

// Moves a block's hint past word w, just filled, to the next word with a
// clear bit.
void AdvanceHint(const QfFreeList* freeList, QfLink* block, int32_t w) {
    const uint8_t* bitmap = BlockBitmap(block);
    const int32_t words = BitmapWords(freeList);
    do {
        ++w;
    } while (w < words && LoadWord(bitmap, w) == kFullWord);
    Header(block)->firstFreeWord = w;
}

// A new block, newest in the list, with its entry 0 taken; null without
// memory.
[[gnu::noinline]] void* AllocFromNewBlock(QfFreeList* freeList, uint32_t hint);

// Unlinks and frees a block whose last entry was freed; answers the
// freelist (a tail call keeps the freeing path free of calls).
[[gnu::noinline]] QfFreeList* ReleaseBlock(QfFreeList* freeList, QfLink* block) {
    QfLinkRemove(block);
    QfFree(block);
    return freeList;
}

// Marks the first clear entry of a block used and answers its index, or -1
// when the block is full.
int32_t TakeFirstFree(const QfFreeList* freeList, QfLink* block) {
    BlockHeader* header = Header(block);
    if (header->usedCount >= freeList->entriesPerBlock) return -1;
    uint8_t* bitmap = BlockBitmap(block);
    int32_t w = header->firstFreeWord;
    const uint64_t word = LoadWord(bitmap, w);
    const int bit = std::countl_one(word);
    const int32_t index = w * 64 + bit;
    if (index >= freeList->entriesPerBlock) return -1;  // never, while the hint is exact
    const uint64_t taken = word | (uint64_t{1} << (63 - bit));
    StoreWord(bitmap, w, taken);
    ++header->usedCount;
    if (taken == kFullWord) AdvanceHint(freeList, block, w);
    return index;
}

void* AllocFromNewBlock(QfFreeList* freeList, uint32_t hint) {
    QfLink* block = MakeBlock(freeList, hint);
    if (!block) return nullptr;
    QfLinkInsertAfter(&freeList->blockList, block);
    TakeFirstFree(freeList, block);  // entry 0
    return BlockEntries(freeList, block);
}

void FreeAllBlocks(QfFreeList* freeList) {
    while (!QfLinkIsEmpty(&freeList->blockList)) {
        QfLink* block = freeList->blockList.next;
        QfLinkRemove(block);
        QfFree(block);
    }
}

// Gives a record taken by QfFreeListInitialise back where it came from.
void ReleaseRecord(QfFreeList* freeList) {
    if (freeList->flags & qfFREELISTCALLERRECORD) return;
    if (recordFreeListExists && freeList != &recordFreeList &&
        QfFreeListEntryFree(&recordFreeList, freeList)) {
        return;
    }
    // Taken before the record freelist existed: a plain allocation.
    QfFree(freeList);
}

}  // namespace

int32_t QfFreeListEntrySize(int32_t size, int32_t alignment) {
    const int64_t a = EffectiveAlignment(alignment);
    if (a == 0 || size < 0) return -1;
    const int64_t rounded = (int64_t{size} + a - 1) & ~(a - 1);
    return rounded > INT32_MAX ? -1 : static_cast<int32_t>(rounded);
}

void QfFreeListSetPreallocate(bool on) { preallocate = on; }

QfFreeList* QfFreeListInitialise(int32_t entrySize, int32_t entriesPerBlock, int32_t alignment,
                                 int32_t blocksToMake, QfFreeList* record, uint32_t hint) {
    const int32_t a = EffectiveAlignment(alignment);
    // Degenerate or oversized requests would divide by zero or overflow the
    // block size computation.
    if (a == 0 || entrySize <= 0 || entriesPerBlock <= 0 || entrySize > INT32_MAX - a ||
        static_cast<int64_t>(QfFreeListEntrySize(entrySize, a)) * entriesPerBlock > INT32_MAX) {
        return nullptr;
    }

    QfFreeList* freeList = record;
    if (freeList) {
        freeList->flags = qfFREELISTCALLERRECORD | qfFREELISTRELEASEEMPTY;
    } else {
        const uint32_t recordHint = hint & qfMEMHINTKINDMASK;
        freeList = static_cast<QfFreeList*>(
            recordFreeListExists ? QfFreeListEntryAlloc(&recordFreeList, recordHint)
                                 : QfMalloc(sizeof(QfFreeList), recordHint));
        if (!freeList) return nullptr;
        freeList->flags = qfFREELISTRELEASEEMPTY;
    }
    freeList->alignment = a;
    freeList->entrySize = QfFreeListEntrySize(entrySize, a);
    freeList->entriesPerBlock = entriesPerBlock;
    freeList->bitmapBytes = (entriesPerBlock + 7) / 8;
    QfLinkInitialise(&freeList->blockList);
    QfLinkInitialise(&freeList->globalLink);

    if (preallocate) {
        for (int32_t i = 0; i < blocksToMake; ++i) {
            QfLink* block = MakeBlock(freeList, hint);
            if (!block) {
                FreeAllBlocks(freeList);
                ReleaseRecord(freeList);
                return nullptr;
            }
            QfLinkInsertAfter(&freeList->blockList, block);
        }
    }
    QfLinkInsertAfter(&globalFreeLists, &freeList->globalLink);
    return freeList;
}

QfFreeList* QfFreeListCreateWithBlocks(int32_t entrySize, int32_t entriesPerBlock,
                                       int32_t alignment, int32_t blocksToMake,
                                       QfFreeList* record, uint32_t hint) {
    return QfFreeListInitialise(entrySize, entriesPerBlock, alignment, blocksToMake, record, hint);
}

QfFreeList* QfFreeListCreate(int32_t entrySize, int32_t entriesPerBlock, int32_t alignment,
                             uint32_t hint) {
    return QfFreeListInitialise(entrySize, entriesPerBlock, alignment, 1, nullptr, hint);
}

int32_t QfFreeListDestroy(QfFreeList* freeList) {
    QfLinkRemove(&freeList->globalLink);
    FreeAllBlocks(freeList);
    ReleaseRecord(freeList);
    return 1;
}

namespace {

// Allocation once the newest block is full: the older blocks, newest first,
// then a new block.
[[gnu::noinline]] void* AllocFromOlderBlocks(QfFreeList* freeList, uint32_t hint) {
    for (QfLink* block = freeList->blockList.next->next; block != &freeList->blockList;
         block = block->next) {
        const int32_t index = TakeFirstFree(freeList, block);
        if (index < 0) continue;
        return BlockEntries(freeList, block) + static_cast<ptrdiff_t>(index) * freeList->entrySize;
    }
    return AllocFromNewBlock(freeList, hint);
}

}  // namespace

void* QfFreeListAlloc(QfFreeList* freeList, uint32_t hint) {
    // Newest block first: that is where free entries are most likely. The
    // rest is out of line, so that this common case makes no call.
    QfLink* newest = freeList->blockList.next;
    if (newest == &freeList->blockList) return AllocFromNewBlock(freeList, hint);
    const int32_t index = TakeFirstFree(freeList, newest);
    if (index < 0) return AllocFromOlderBlocks(freeList, hint);
    return BlockEntries(freeList, newest) + static_cast<ptrdiff_t>(index) * freeList->entrySize;
}

QfFreeList* QfFreeListFree(QfFreeList* freeList, void* entry) {
    const auto address = reinterpret_cast<uintptr_t>(entry);
    const size_t span =
        static_cast<size_t>(freeList->entriesPerBlock) * static_cast<size_t>(freeList->entrySize);
    // Oldest block first.
    for (QfLink* block = freeList->blockList.prev; block != &freeList->blockList;
         block = block->prev) {
        const auto start = reinterpret_cast<uintptr_t>(BlockEntries(freeList, block));
        if (address - start >= span) continue;  // below the start wraps round
        // The span fits 32 bits (checked at creation); entry sizes that are
        // powers of two, the common case, need no division.
        const auto delta = static_cast<uint32_t>(address - start);
        const auto size = static_cast<uint32_t>(freeList->entrySize);
        uint32_t index;
        if ((size & (size - 1)) == 0) {
            if (delta & (size - 1)) return nullptr;
            index = delta >> std::countr_zero(size);
        } else {
            if (delta % size != 0) return nullptr;
            index = delta / size;
        }
        uint8_t* bitmap = BlockBitmap(block);
        const auto w = static_cast<int32_t>(index / 64);
        const uint64_t mask = uint64_t{1} << (63 - index % 64);
        const uint64_t word = LoadWord(bitmap, w);
        if (!(word & mask)) return nullptr;  // already free
        StoreWord(bitmap, w, word & ~mask);
        BlockHeader* header = Header(block);
        --header->usedCount;
        if (w < header->firstFreeWord) header->firstFreeWord = w;
        if ((freeList->flags & qfFREELISTRELEASEEMPTY) && BlockIsEmpty(block)) {
            return ReleaseBlock(freeList, block);
        }
        return freeList;
    }
    return nullptr;
}

void* QfHeapFreeListAlloc(QfFreeList* freeList, uint32_t hint) {
    return QfMalloc(static_cast<size_t>(freeList->entrySize), hint);
}

QfFreeList* QfHeapFreeListFree(QfFreeList* freeList, void* entry) {
    QfFree(entry);
    return freeList;
}

int32_t QfFreeListPurge(QfFreeList* freeList) {
    // Every block comes off the list; each one still in use goes back at the
    // front, so the kept blocks end up oldest first.
    QfLink kept;
    QfLinkInitialise(&kept);
    int32_t released = 0;
    while (!QfLinkIsEmpty(&freeList->blockList)) {
        QfLink* block = freeList->blockList.next;
        QfLinkRemove(block);
        if (BlockIsEmpty(block)) {
            QfFree(block);
            ++released;
        } else {
            QfLinkInsertAfter(&kept, block);
        }
    }
    while (!QfLinkIsEmpty(&kept)) {
        QfLink* block = kept.next;
        QfLinkRemove(block);
        QfLinkInsertBefore(&freeList->blockList, block);
    }
    // The byte count saturates rather than wrapping.
    const int64_t bytes = static_cast<int64_t>(released) * freeList->entrySize;
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

int32_t QfFreeListPurgeAll() {
    int64_t total = 0;
    for (QfLink* link = globalFreeLists.next; link != &globalFreeLists; link = link->next) {
        const int32_t purged = QfFreeListPurge(FromGlobalLink(link));
        if (purged > 0) total += purged;
    }
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

QfFreeList* QfFreeListForEachUsed(QfFreeList* freeList, QfFreeListCallback callback, void* data) {
    const auto bytes = static_cast<size_t>(freeList->bitmapBytes);
    // Oldest block first; the link and bitmap are saved before the callbacks
    // run, so a callback may free its entry and with it the block.
    for (QfLink* block = freeList->blockList.prev; block != &freeList->blockList;) {
        QfLink* older = block->prev;
        auto* copy = static_cast<uint8_t*>(QfMalloc(bytes, qfMEMHINTTEMPORARY));
        if (!copy) return nullptr;
        std::memcpy(copy, BlockBitmap(block), bytes);
        uint8_t* entries = BlockEntries(freeList, block);
        for (int32_t index = 0; index < freeList->entriesPerBlock; ++index) {
            if (copy[index / 8] & (0x80u >> (index % 8))) {
                callback(entries + static_cast<ptrdiff_t>(index) * freeList->entrySize, data);
            }
        }
        QfFree(copy);
        block = older;
    }
    return freeList;
}

int32_t QfFreeListGetBlockCount(const QfFreeList* freeList) {
    int32_t count = 0;
    for (const QfLink* block = freeList->blockList.next; block != &freeList->blockList;
         block = block->next) {
        ++count;
    }
    return count;
}

int32_t QfFreeListSystemOpen() {
    QfLinkInitialise(&globalFreeLists);
    recordFreeListExists = false;
    // The record freelist makes no block now and stays off the global list.
    const bool wasPreallocating = preallocate;
    preallocate = false;
    QfFreeList* made = QfFreeListInitialise(static_cast<int32_t>(sizeof(QfFreeList)),
                                            recordsPerBlock, 4, 0, &recordFreeList,
                                            qfMEMHINTGLOBAL);
    preallocate = wasPreallocating;
    if (!made) return 0;
    QfLinkRemove(&recordFreeList.globalLink);
    recordFreeListExists = true;
    return 1;
}

void QfFreeListSystemClose() {
    while (!QfLinkIsEmpty(&globalFreeLists)) {
        QfFreeList* freeList = FromGlobalLink(globalFreeLists.next);
        QfFreeListDestroy(freeList);
    }
    if (recordFreeListExists) {
        FreeAllBlocks(&recordFreeList);
        recordFreeListExists = false;
    }
}
