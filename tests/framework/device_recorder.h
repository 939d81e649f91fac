// The device block's 2D functions and render states, recorded in place of
// drawing: the framework's overlays (heads-up panel, frame-rate graph) are
// checked by what they hand the device. Strict: a draw through a function
// the recorder does not stand in for fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "graphics/core/driver/driver.h"
#include "graphics/core/driver/render_state.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/immediate/im2d_vertex.h"

namespace frameworktest {

struct RecordedDraw {
    std::int32_t type = 0;
    bool indexed = false;
    std::vector<QfIm2DVertex> vertices;
    std::vector<std::uint16_t> indices;
    std::intptr_t textureRaster = 0;  // the binding when the draw came
};

struct DeviceRecord {
    std::vector<std::pair<std::int32_t, std::intptr_t>> states;
    std::vector<RecordedDraw> draws;
    std::intptr_t textureRaster = 0;
};

inline DeviceRecord& Recorded() {
    static DeviceRecord record;
    return record;
}

// Installs the recorder over the engine's device block for its lifetime.
class DeviceRecorder {
public:
    explicit DeviceRecorder(float zNear = 0.25f) {
        saved_ = QfEngine->deviceBlock;
        Recorded() = DeviceRecord{};
        QfDeviceBlock& block = QfEngine->deviceBlock;
        block.zBufferNear = zNear;
        block.renderStateSet = State;
        block.im2DPrimitive = Draw;
        block.im2DIndexedPrimitive = DrawIndexed;
        block.im2DLine = nullptr;
        block.im2DTriangle = nullptr;
    }
    ~DeviceRecorder() { QfEngine->deviceBlock = saved_; }
    DeviceRecorder(const DeviceRecorder&) = delete;
    DeviceRecorder& operator=(const DeviceRecorder&) = delete;

    const DeviceRecord& record() const { return Recorded(); }

private:
    static std::int32_t State(std::int32_t state, void* value) {
        Recorded().states.emplace_back(state, reinterpret_cast<std::intptr_t>(value));
        if (state == qfRSTEXTURERASTER) Recorded().textureRaster = reinterpret_cast<std::intptr_t>(value);
        return 1;
    }
    static std::int32_t Draw(std::int32_t type, QfIm2DVertex* vertices, std::int32_t count) {
        EXPECT_GE(count, 0);
        RecordedDraw draw;
        draw.type = type;
        draw.vertices.assign(vertices, vertices + count);
        draw.textureRaster = Recorded().textureRaster;
        Recorded().draws.push_back(std::move(draw));
        return 1;
    }
    static std::int32_t DrawIndexed(std::int32_t type, QfIm2DVertex* vertices, std::int32_t count,
                                    std::uint16_t* indices, std::int32_t indexCount) {
        EXPECT_GE(count, 0);
        EXPECT_GE(indexCount, 0);
        RecordedDraw draw;
        draw.type = type;
        draw.indexed = true;
        draw.vertices.assign(vertices, vertices + count);
        draw.indices.assign(indices, indices + indexCount);
        draw.textureRaster = Recorded().textureRaster;
        Recorded().draws.push_back(std::move(draw));
        return 1;
    }

    QfDeviceBlock saved_{};
};

}  // namespace frameworktest
