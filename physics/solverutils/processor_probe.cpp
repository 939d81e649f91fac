/*
 * Decides whether the solver's SSE kernels may run and keeps the answer in one process-wide flag.
 * Detection reads the vendor with CPUID leaf 0 and the feature bits with leaf 1, and runs one SSE
 * instruction, each under the fault guard, then applies the vendor and feature-bit rule; a forced
 * kind skips all probing.
 */
#include "physics/solverutils/processor_probe.h"

#include <cstring>

#include "physics/solverutils/processor_guard.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define QFP_HAS_CPUID 1
#else
#define QFP_HAS_CPUID 0
#endif

namespace {

std::int32_t sseFlag = 0;
// Anything but qfpPROCESSORDETECT makes detection skip the probes.
std::int32_t forcedKind = qfpPROCESSORDETECT;

struct Cpuid {
    unsigned leaf;
    unsigned a, b, c, d;
    bool present;
};

void RunCpuid(void* data) {
    auto* r = static_cast<Cpuid*>(data);
#if QFP_HAS_CPUID
    // __get_cpuid answers 0 when the leaf is above the highest the processor reports.
    r->present = __get_cpuid(r->leaf, &r->a, &r->b, &r->c, &r->d) != 0;
#else
    r->present = false;
#endif
}

void ClearXmm(void*) {
#if QFP_HAS_CPUID
    __asm__ volatile("xorps %%xmm0, %%xmm0" ::: "xmm0");
#endif
}

} // namespace

std::int32_t QfpCpuReadVendor(char vendor[12]) {
    Cpuid r{0, 0, 0, 0, 0, false};
    if (!QfpCpuRunGuarded(RunCpuid, &r) || !r.present) {
        return 0;
    }
    // The vendor string is EBX, EDX, ECX in that order, four bytes each, with no terminator.
    std::memcpy(vendor, &r.b, 4);
    std::memcpy(vendor + 4, &r.d, 4);
    std::memcpy(vendor + 8, &r.c, 4);
    return 1;
}

std::int32_t QfpCpuProbeSse() {
#if QFP_HAS_CPUID
    return QfpCpuRunGuarded(ClearXmm, nullptr);
#else
    return 0;
#endif
}

std::int32_t QfpCpuSseRule(std::int32_t vendorRead, const char vendor[12], std::uint32_t featureEdx,
                           std::int32_t probeRan) {
    if (!vendorRead || !probeRan) {
        return 0;
    }
    const bool known = std::memcmp(vendor, "GenuineIntel", 12) == 0 || std::memcmp(vendor, "AuthenticAMD", 12) == 0;
    const bool feature = (featureEdx & qfpCPUIDSSEBIT) != 0;
    return known && feature ? 1 : 0;
}

void QfpCpuDetectSse() {
    if (forcedKind != qfpPROCESSORDETECT) {
        sseFlag = forcedKind == qfpPROCESSORSSE ? 1 : 0;
        return;
    }
    char vendor[12];
    if (!QfpCpuReadVendor(vendor)) {
        sseFlag = 0;
        return;
    }
    Cpuid features{1, 0, 0, 0, 0, false};
    // A failed leaf-1 read passes 0 as EDX, so the feature-bit test fails.
    const bool read = QfpCpuRunGuarded(RunCpuid, &features) && features.present;
    sseFlag = QfpCpuSseRule(1, vendor, read ? features.d : 0u, QfpCpuProbeSse());
}

std::int32_t QfpCpuHasSse() { return sseFlag; }

std::int32_t QfpPipelineGetProcessorKind() {
    // Each call detects again, so a kind forced in between takes effect.
    QfpCpuDetectSse();
    return sseFlag ? qfpPROCESSORSSE : qfpPROCESSORX87;
}

void QfpCpuForceProcessorKind(std::int32_t kind) {
    forcedKind = (kind == qfpPROCESSORX87 || kind == qfpPROCESSORSSE) ? kind : qfpPROCESSORDETECT;
}
