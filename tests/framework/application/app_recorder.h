// The application's tests: a game class that records what the framework
// asks of it, in one list with the application's own steps, so that a test
// reads the start-up, the frames and the shut-down as one sequence.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "framework/application/app_trace.h"
#include "framework/application/standard_application.h"

namespace frameworktest {

struct TraceEntry {
    std::string what;  // "step N" for the application's steps, else the game's call
    float value;
    bool operator==(const TraceEntry& other) const { return what == other.what && value == other.value; }
};

inline std::string StepName(EAppStep step) { return "step " + std::to_string(static_cast<int>(step)); }

class RecordingGame : public CStandardApplication, public IAppTrace {
public:
    explicit RecordingGame(const char* configFileName = "config.xml") : CStandardApplication(configFileName) {
        SetTrace(this);
    }
    bool Init() override {
        Record("Init", 0.0f);
        return true;
    }
    void Update(float timeStep) override { Record("Update", timeStep); }
    void Render() override { Record("Render", 0.0f); }
    void Terminate() override { Record("Terminate", 0.0f); }
    const char* GetTitle() const override { return "Recording game"; }
    void Step(EAppStep step, float value) override { Record(StepName(step), value); }

    void Record(std::string what, float value) { entries.push_back(TraceEntry{std::move(what), value}); }
    // The entries named by a step, in order.
    std::vector<float> Values(EAppStep step) const {
        std::vector<float> values;
        for (const TraceEntry& e : entries) {
            if (e.what == StepName(step)) values.push_back(e.value);
        }
        return values;
    }
    bool Has(EAppStep step) const { return !Values(step).empty(); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const TraceEntry& e : entries) names.push_back(e.what);
        return names;
    }

    std::vector<TraceEntry> entries;
};

// The names of the steps, for expected lists.
inline std::vector<std::string> Steps(std::initializer_list<EAppStep> steps) {
    std::vector<std::string> names;
    for (EAppStep s : steps) names.push_back(StepName(s));
    return names;
}

}  // namespace frameworktest
