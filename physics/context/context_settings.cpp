/*
 * Fills a settings block with the sixteen input defaults, leaving the pipeline's words at 0, and
 * keeps one joint record per joint slot when the slot count changes.
 */
#include "physics/context/context_settings.h"

#include <cstring>

QfpContextSettings* QfpContextSettingsInit(QfpContextSettings* settings) {
    static constexpr std::int32_t kDefaults[qfpSETTINGSINPUTS] = {-1,  3,   0,   0,    0,   0,    0,    100,
                                                                  100, 10, 400, 400, 1000, 100, 1000, 40};
    std::memset(settings, 0, sizeof *settings);
    std::memcpy(settings->words, kDefaults, sizeof kDefaults);
    return settings;
}

QfpContextSettings* QfpContextSettingsSetNumJoints(QfpContextSettings* settings, std::int32_t n) {
    // Example: with 4 records reserved by others and no slots, n = 5 gives 4 + 5 - 0 = 9 records;
    // then n = 2 gives 9 + 2 - 5 = 6.
    settings->words[qfpSETTINGSJOINTS] += n - settings->words[qfpSETTINGSJOINTSLOTS];
    settings->words[qfpSETTINGSJOINTSLOTS] = n;
    return settings;
}
