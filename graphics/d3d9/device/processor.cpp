/*
 * Detects processor features with CPUID, turns them into the four feature flags, picks one of
 * three transform kernel sets from those flags, and manages the x87 control word and SSE
 * flush-to-zero for the running device. QfD3D9ProcessorFinishStart applies all of it: it saves the
 * x87 control word, sets 24-bit precision with exceptions masked, turns on flush-to-zero when SSE
 * is present and installs the chosen kernels. QfD3D9ProcessorStop undoes only what the file-static
 * mode record says was set, so calling it without a prior finish start changes nothing. The
 * feature queries run CPUID again on each call.
 */
#include "graphics/d3d9/device/processor.h"

#include <cpuid.h>
#include <xmmintrin.h>

#include "graphics/core/maths/matrix.h"
#include "graphics/d3d9/device/transform_kernels.h"

namespace {

constexpr uint32_t kMmx = 1u << 23;
constexpr uint32_t kSse = 1u << 25;
constexpr uint32_t kSse2 = 1u << 26;
constexpr uint32_t k3DNow = 1u << 31;
constexpr uint32_t kEflagsId = 1u << 21;
// These are the precision control bits; clearing both selects 24-bit precision.
constexpr uint16_t kPrecisionBits = 0x0300;
constexpr uint16_t kExceptionMasks = 0x003F;
// This is the MXCSR flush-to-zero bit.
constexpr uint32_t kFlushToZero = 0x8000;

struct ProcessorMode {
    uint16_t savedControlWord;
    bool fpuSet;
    bool flushToZeroSet;
};

// A file-static record shared by finish start and stop: the saved control word and which of the
// two modes are in force.
ProcessorMode& Mode() {
    static ProcessorMode mode;
    return mode;
}

// The processor has CPUID when bit 21 of EFLAGS can be toggled.
bool HasCpuid() {
    uint64_t before = 0;
    uint64_t after = 0;
    // The pushes stay clear of the red zone below the stack pointer.
    __asm__ volatile(
        "sub $128, %%rsp\n\t"
        "pushfq\n\t"
        "pop %0\n\t"
        "mov %0, %1\n\t"
        "xor %2, %1\n\t"
        "push %1\n\t"
        "popfq\n\t"
        "pushfq\n\t"
        "pop %1\n\t"
        "push %0\n\t"
        "popfq\n\t"
        "add $128, %%rsp\n\t"
        : "=&r"(before), "=&r"(after)
        : "r"(static_cast<uint64_t>(kEflagsId))
        : "cc");
    // If bit 21 flipped and kept its new value, CPUID exists; either way, the original flags are
    // pushed back before the result is taken.
    return ((before ^ after) & kEflagsId) != 0;
}

}  // namespace

QfD3D9CpuidWords QfD3D9CpuidRead() {
    QfD3D9CpuidWords words{};
    if (!HasCpuid()) return words;
    words.hasCpuid = 1;
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(1, a, b, c, d);
    words.leaf1Edx = d;
    __cpuid(0x80000000u, a, b, c, d);
    words.extendedMax = a;
    // Extended leaf 0x80000001 is read only when the processor reports leaves beyond 0x80000000;
    // otherwise extendedEdx stays 0.
    if (words.extendedMax > 0x80000000u) {
        __cpuid(0x80000001u, a, b, c, d);
        words.extendedEdx = d;
    }
    return words;
}

QfD3D9CpuFlags QfD3D9CpuFlagsFromCpuid(const QfD3D9CpuidWords& w) {
    QfD3D9CpuFlags flags{};
    if (!w.hasCpuid) return flags;
    flags.mmx = (w.leaf1Edx & kMmx) ? 1 : 0;
    // sse is set when either the SSE bit or the SSE2 bit is set, so a processor reporting only
    // SSE2 still counts as SSE.
    flags.sse = (w.leaf1Edx & (kSse | kSse2)) ? 1 : 0;
    flags.sse2 = (w.leaf1Edx & kSse2) ? 1 : 0;
    flags.amd3DNow = (w.extendedMax > 0x80000000u && (w.extendedEdx & k3DNow)) ? 1 : 0;
    return flags;
}

int32_t QfD3D9CpuHasMMX() { return QfD3D9CpuFlagsFromCpuid(QfD3D9CpuidRead()).mmx; }
int32_t QfD3D9CpuHasSSE() { return QfD3D9CpuFlagsFromCpuid(QfD3D9CpuidRead()).sse; }
int32_t QfD3D9CpuHasSSE2() { return QfD3D9CpuFlagsFromCpuid(QfD3D9CpuidRead()).sse2; }
int32_t QfD3D9CpuHas3DNow() { return QfD3D9CpuFlagsFromCpuid(QfD3D9CpuidRead()).amd3DNow; }

QfD3D9KernelSet QfD3D9KernelSetChoose(const QfD3D9CpuFlags& flags) {
    // A processor with SSE, SSE2 and 3DNow! gets the SSE set, not the SSE2 set.
    if (flags.sse && flags.sse2 && !flags.amd3DNow) return QfD3D9KernelSet::sse2;
    if (flags.sse) return QfD3D9KernelSet::sse;
    return QfD3D9KernelSet::x87;
}

const QfD3D9TransformKernels& QfD3D9KernelSetKernels(QfD3D9KernelSet set) {
    static const QfD3D9TransformKernels x87 = {QfTransformPointX87, QfTransformPointsX87,
                                               QfTransformVectorX87, QfTransformVectorsX87};
    static const QfD3D9TransformKernels sse = {QfD3D9TransformPointSSE, QfD3D9TransformPointsSSE,
                                               QfD3D9TransformVectorSSE, QfD3D9TransformVectorsSSE};
    static const QfD3D9TransformKernels sse2 = {QfD3D9TransformPointSSE2, QfD3D9TransformPointsSSE2,
                                                QfD3D9TransformVectorSSE2, QfD3D9TransformVectorsSSE2};
    switch (set) {
        case QfD3D9KernelSet::sse2: return sse2;
        case QfD3D9KernelSet::sse: return sse;
        default: return x87;
    }
}

uint16_t QfFpuControlWordGet() {
    uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

void QfFpuControlWordLoad(uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

void QfFpuModeSet() {
    Mode().savedControlWord = QfFpuControlWordGet();
    Mode().fpuSet = true;
    QfFpuModeReapply();
}

void QfFpuModeRestore() { QfFpuControlWordLoad(Mode().savedControlWord); }

void QfFpuModeReapply() {
    const uint16_t word = QfFpuControlWordGet();
    // Clears precision control to select 24 bits and sets all six exception masks; rounding
    // control and the other bits stay as they were.
    QfFpuControlWordLoad(static_cast<uint16_t>((word & ~kPrecisionBits) | kExceptionMasks));
}

void QfD3D9ProcessorFinishStart(const QfD3D9CpuFlags& flags) {
    QfFpuModeSet();
    if (flags.sse) {
        _mm_setcsr(_mm_getcsr() | kFlushToZero);
        Mode().flushToZeroSet = true;
    }
    // Matrix multiply always uses the x87 kernel; only the vector transforms follow the chosen
    // set.
    QfMatrixSetMultiplyFunction(QfMatrixMultiplyX87);
    const QfD3D9TransformKernels& k = QfD3D9KernelSetKernels(QfD3D9KernelSetChoose(flags));
    QfVectorSetTransformFunctions(k.point, k.points, k.vector, k.vectors);
}

void QfD3D9ProcessorStop() {
    // Only what finish start changed is undone: a device stopped without
    // finishing its start leaves the thread's modes alone.
    if (Mode().fpuSet) QfFpuModeRestore();
    Mode().fpuSet = false;
    if (Mode().flushToZeroSet) _mm_setcsr(_mm_getcsr() & ~kFlushToZero);
    Mode().flushToZeroSet = false;
}
