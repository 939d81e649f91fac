// Test node definitions for pipelines: every hook writes "<hook> <name>" to
// one call log and can be told to fail; clusters are static records whose
// addresses ascend with their index. Also an engine started over the
// counting allocator, which must get every block back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/pipelines/pipeline.h"
#include "tests/graphics/core/counting_allocator.h"
#include "tests/graphics/core/started_engine.h"
#include "tests/support/driver/test_driver.h"

namespace qftest {

inline QfPipelineClusterDefinition testClusters[6] = {
    {"A", 12, 0}, {"B", 12, 0}, {"C", 4, 0}, {"D", 8, 0}, {"E", 8, 0}, {"F", 4, 0},
};
inline const QfPipelineClusterDefinition* const A = &testClusters[0];
inline const QfPipelineClusterDefinition* const B = &testClusters[1];
inline const QfPipelineClusterDefinition* const C = &testClusters[2];
inline const QfPipelineClusterDefinition* const D = &testClusters[3];

struct NodeLog {
    static inline std::vector<std::string> calls;
    static inline std::set<std::string> failing;  // "<hook> <name>" entries that answer 0
    static void Reset() {
        calls.clear();
        failing.clear();
    }
    static int32_t Log(const std::string& hook, const char* name) {
        const std::string entry = hook + " " + name;
        calls.push_back(entry);
        return failing.count(entry) ? 0 : 1;
    }
    static int Count(const std::string& entry) {
        int n = 0;
        for (const std::string& call : calls) n += call == entry;
        return n;
    }
};

// What a body saw, for the tests that look at it.
struct BodySeen {
    static inline QfPipelineNode* node = nullptr;
    static inline const QfPipelineNodeParameters* parameters = nullptr;
    static inline void* data = nullptr;
};

inline int32_t LoggingBody(QfPipelineNode* node, const QfPipelineNodeParameters* parameters) {
    BodySeen::node = node;
    BodySeen::parameters = parameters;
    BodySeen::data = parameters->data;
    return NodeLog::Log("body", node->definition->name);
}
inline int32_t LoggingInit(QfPipelineNodeDefinition* definition) {
    return NodeLog::Log("init", definition->name);
}
inline void LoggingTerm(QfPipelineNodeDefinition* definition) {
    NodeLog::Log("term", definition->name);
}
inline int32_t LoggingInstanceInit(QfPipelineNode* node, QfPipeline*) {
    return NodeLog::Log("iinit", node->definition->name);
}
inline void LoggingInstanceTerm(QfPipelineNode* node) {
    NodeLog::Log("iterm", node->definition->name);
}
inline int32_t LoggingConfigure(QfPipelineNode* node, QfPipeline*) {
    return NodeLog::Log("configure", node->definition->name);
}

// A node definition with its arrays. Outputs list one state per cluster of
// interest and a default state.
struct TestNode {
    struct Output {
        std::vector<int32_t> states;
        int32_t defaultState;
    };
    std::string name;
    std::vector<QfPipelineClusterOfInterest> clusters;
    std::vector<int32_t> requirements;
    std::vector<Output> outputs;
    std::vector<QfPipelineNodeOutput> outputRecords;
    QfPipelineNodeDefinition definition{};

    TestNode(std::string nodeName, std::vector<const QfPipelineClusterDefinition*> interest,
             std::vector<int32_t> wanted, std::vector<Output> outs, int32_t privateBytes = 0)
        : name(std::move(nodeName)), requirements(std::move(wanted)), outputs(std::move(outs)) {
        for (const QfPipelineClusterDefinition* cluster : interest) clusters.push_back({cluster, 0, 0});
        definition = QfPipelineNodeDefinition{
            nullptr, LoggingBody, LoggingInit, LoggingTerm, LoggingInstanceInit,
            LoggingInstanceTerm, LoggingConfigure, nullptr, 0, nullptr, nullptr, 0, nullptr,
            privateBytes, 0, 0};
        Link();
    }
    TestNode(const TestNode& other)
        : name(other.name), clusters(other.clusters), requirements(other.requirements),
          outputs(other.outputs), definition(other.definition) {
        Link();
    }
    TestNode& operator=(const TestNode&) = delete;

    // Points the definition at this object's own arrays (again, after a
    // change of the outputs' states).
    void Link() {
        outputRecords.clear();
        for (const Output& output : outputs) {
            outputRecords.push_back({"out", output.states.empty() ? nullptr : output.states.data(),
                                     output.defaultState});
        }
        definition.name = name.c_str();
        definition.clusterCount = static_cast<int32_t>(clusters.size());
        definition.clusters = clusters.empty() ? nullptr : clusters.data();
        definition.requirements = requirements.empty() ? nullptr : requirements.data();
        definition.outputCount = static_cast<int32_t>(outputRecords.size());
        definition.outputs = outputRecords.empty() ? nullptr : outputRecords.data();
    }
};

// A node passing everything on through `outputs` outputs, wanting nothing.
inline TestNode PassNode(const std::string& name, int outputs = 1) {
    return TestNode(name, {}, {}, std::vector<TestNode::Output>(static_cast<size_t>(outputs), {{}, 0}));
}

// An engine started over the counting allocator; at teardown every block
// must have come back.
class CountedEngine : public StartedEngine {
protected:
    const QfMemoryFunctions* MemoryFunctions() override {
        NodeLog::Reset();
        QfCountingAllocator::Reset();
        functions_ = QfCountingAllocator::Functions();
        return &functions_;
    }
    void TearDown() override {
        StartedEngine::TearDown();
        if (started_) {
            EXPECT_EQ(QfCountingAllocator::live, 0);
        }
    }
    static QfError TakeRecord() {
        QfError error{};
        QfErrorGet(&error);
        return error;
    }
    static bool ErrorIs(int32_t pluginId, uint32_t code) {
        const QfError error = TakeRecord();
        return error.pluginId == pluginId && error.code == code;
    }
    // A locked pipeline with the given nodes added in one call.
    template <typename... Nodes>
    QfPipeline* Build(Nodes*... nodes) {
        QfPipeline* pipeline = QfPipelineCreate();
        EXPECT_NE(pipeline, nullptr);
        EXPECT_EQ(QfPipelineLock(pipeline), pipeline);
        EXPECT_EQ(QfPipelineAddNodes(pipeline, nullptr, &nodes->definition..., nullptr), pipeline);
        return pipeline;
    }

    QfMemoryFunctions functions_{};
};

}  // namespace qftest
