/*
 * Holds injected faults in one static list in insertion order. FaultTake scans it for the first
 * matching fault whose skip count has run out, decrementing the skip count of each matching fault
 * it passes over. A fault is removed once its times count reaches zero.
 */
#include "platform/d3d9/diagnostics/fault_injection.h"

#include <cstring>
#include <vector>

namespace qfd3d9 {
namespace {

struct Fault {
    std::string method;
    HRESULT result;
    int skip;
    int times;
};

std::vector<Fault>& Faults() {
    static std::vector<Fault> faults;
    return faults;
}

bool Matches(const std::string& wanted, const char* method) {
    if (wanted == method) return true;
    const char* colon = std::strrchr(method, ':');
    // Compares against the text after the last colon, so "CreateTexture" matches
    // "IDirect3DDevice9::CreateTexture".
    return colon != nullptr && wanted == colon + 1;
}

}  // namespace

void FaultInject(const std::string& method, HRESULT result, int skip, int times) {
    Faults().push_back({method, result, skip, times});
}

void FaultClearAll() { Faults().clear(); }

bool FaultTake(const char* method, HRESULT* result) {
    std::vector<Fault>& faults = Faults();
    for (std::size_t i = 0; i < faults.size(); ++i) {
        Fault& fault = faults[i];
        if (!Matches(fault.method, method)) continue;
        if (fault.skip > 0) {
            --fault.skip;
            continue;
        }
        *result = fault.result;
        // A fault whose times is zero or below is never erased and fires on every later match.
        // With skip 2 and times 1, two calls go through, the third is answered and the fault is
        // removed.
        if (fault.times > 0 && --fault.times == 0) faults.erase(faults.begin() + static_cast<long>(i));
        return true;
    }
    return false;
}

}  // namespace qfd3d9
