#pragma once
// graphics/d3d9/device/ holds the driver's one device, its lifecycle, reset,
// modes, processor and transform kernels, camera update.
//
// Processor selection: the features CPUID reports, the rule that picks a
// transform kernel set from them, the x87 control word and SSE
// flush-to-zero the driver sets while the device runs.
#include <cstdint>

#include "graphics/core/maths/vector.h"
#include "graphics/d3d9/device/device_state.h"

// What CPUID answered: whether the instruction exists, leaf 1's EDX, the
// highest extended leaf and extended leaf 0x80000001's EDX.
struct QfD3D9CpuidWords {
    int32_t hasCpuid;
    uint32_t leaf1Edx;
    uint32_t extendedMax;
    uint32_t extendedEdx;
};

QfD3D9CpuidWords QfD3D9CpuidRead();
// The four features from CPUID's words (a pure function).
QfD3D9CpuFlags QfD3D9CpuFlagsFromCpuid(const QfD3D9CpuidWords& words);

// Each 1 or 0, from this processor's CPUID.
int32_t QfD3D9CpuHasMMX();
int32_t QfD3D9CpuHasSSE();
int32_t QfD3D9CpuHasSSE2();
int32_t QfD3D9CpuHas3DNow();

enum class QfD3D9KernelSet : int32_t { x87, sse, sse2 };

struct QfD3D9TransformKernels {
    QfTransformPointFunc point;
    QfTransformPointsFunc points;
    QfTransformVectorFunc vector;
    QfTransformVectorsFunc vectors;
};

// SSE and SSE2 without 3DNow!: the SSE2 set; SSE otherwise: the SSE set;
// no SSE: the x87 set.
QfD3D9KernelSet QfD3D9KernelSetChoose(const QfD3D9CpuFlags& flags);
const QfD3D9TransformKernels& QfD3D9KernelSetKernels(QfD3D9KernelSet set);

// x87 control word: Set saves it and loads it with 24-bit precision and
// every exception masked; Restore loads the saved word; Reapply sets the
// precision and masks again without saving.
void QfFpuModeSet();
void QfFpuModeRestore();
void QfFpuModeReapply();
uint16_t QfFpuControlWordGet();
void QfFpuControlWordLoad(uint16_t word);

// Finish start: x87 mode, flush-to-zero with SSE, the driver's kernels.
// Stop undoes the x87 mode and flush-to-zero when finish start set them.
void QfD3D9ProcessorFinishStart(const QfD3D9CpuFlags& flags);
void QfD3D9ProcessorStop();
