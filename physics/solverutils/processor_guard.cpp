#include "physics/solverutils/processor_guard.h"

#include <csetjmp>
#include <csignal>

namespace {

sigjmp_buf* activeGuard = nullptr;

void OnFault(int) { siglongjmp(*activeGuard, 1); }

} // namespace

std::int32_t QfpCpuRunGuarded(void (*body)(void* data), void* data) {
    struct sigaction onFault = {};
    onFault.sa_handler = OnFault;
    sigemptyset(&onFault.sa_mask);
    struct sigaction oldIll = {};
    struct sigaction oldSegv = {};
    sigaction(SIGILL, &onFault, &oldIll);
    sigaction(SIGSEGV, &onFault, &oldSegv);
    sigjmp_buf jump;
    activeGuard = &jump;
    volatile std::int32_t completed = 0;
    // sigsetjmp saves the signal mask, so a fault inside leaves the signal
    // unblocked once back here.
    if (sigsetjmp(jump, 1) == 0) {
        body(data);
        completed = 1;
    }
    activeGuard = nullptr;
    sigaction(SIGILL, &oldIll, nullptr);
    sigaction(SIGSEGV, &oldSegv, nullptr);
    return completed;
}
