// The processor probe: whether the solver may use its SSE kernels. SSE is
// used only when three tests pass: a known vendor ("GenuineIntel" or
// "AuthenticAMD"), the SSE feature bit (CPUID leaf 1, EDX bit 25), and an SSE
// instruction that actually runs. Every pipeline creation detects again and
// stores the processor kind; the answer is one process-wide flag.
#pragma once

#include <cstdint>

enum QfpProcessorKind : std::int32_t {
    qfpPROCESSORDETECT = 0,  // for QfpCpuForceProcessorKind: probe the processor
    qfpPROCESSORX87 = 1,     // scalar kernels
    qfpPROCESSORSSE = 2,     // SSE kernels
};

inline constexpr std::uint32_t qfpCPUIDSSEBIT = 1u << 25;  // CPUID leaf 1, EDX

// CPUID leaf 0 under a fault guard: the vendor string (EBX, EDX, ECX) into
// vendor. Answers 1, or 0 when the instruction faulted or the processor has
// no CPUID.
std::int32_t QfpCpuReadVendor(char vendor[12]);
// One SSE instruction (clearing an XMM register) under a fault guard: 1 when
// it completes, 0 when it faulted.
std::int32_t QfpCpuProbeSse();
// Sets the process-wide SSE flag from the probes (or the forced kind).
void QfpCpuDetectSse();
// The process-wide SSE flag: 1 when SSE may be used.
std::int32_t QfpCpuHasSse();
// Detects, then answers qfpPROCESSORSSE when the flag is set, else
// qfpPROCESSORX87.
std::int32_t QfpPipelineGetProcessorKind();

// The rule, apart from the processor: 1 when the vendor was read and is a
// known one, the SSE bit is set in featureEdx and the probe ran.
std::int32_t QfpCpuSseRule(std::int32_t vendorRead, const char vendor[12], std::uint32_t featureEdx,
                           std::int32_t probeRan);

// Makes every later detection answer kind (qfpPROCESSORX87 or
// qfpPROCESSORSSE) without probing, so that tests and configurations can run
// either set of kernels; qfpPROCESSORDETECT restores probing.
void QfpCpuForceProcessorKind(std::int32_t kind);
