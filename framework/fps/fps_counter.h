// The frame-rate counter: the rate over blocks of 200 frames and the last
// 632 frame times as a graph. The frame loop feeds it the true, uncapped
// frame time once per frame; from debug level 1 it prints the rate with the
// framework font, from level 2 it also draws the graph in the lower right
// corner of the camera's raster. A singleton made on first use.
#pragma once

#include <cstdint>

#include "graphics/core/immediate/im2d_vertex.h"

class CFont;
class IInputView;

class CFpsCounter {
public:
    static constexpr int kBlockFrames = 200;
    static constexpr int kHistorySize = 632;
    // Graph scale: pixels per second of frame time.
    static constexpr float kGraphScale = 2000.0f;

    static CFpsCounter* GetInstance();
    // Shut-down: deletes the singleton (the next GetInstance makes a new one).
    static void DestroyInstance();

    // One frame's time in seconds.
    void Update(float frameTime);
    // The rate line, and the graph from debug level 2. The raster and the
    // near plane are the view's (the framework camera unless SetView set
    // another); without a view, or with an empty history, no graph.
    void Render(CFont* font);
    void SetView(const IInputView* view) { m_View = view; }

    // "FPS : [wait]" until the first block closed, then "FPS : %2.2f";
    // at most size - 1 characters. Answers the text.
    const char* FormatText(char* text, int size) const;
    // The frame time of the i-th sample of the graph, oldest first
    // (i below HistoryCount()).
    float Sample(int i) const;
    int HistoryCount() const { return m_HistoryCount; }
    bool RateValid() const { return m_RateValid; }
    float Rate() const { return m_Rate; }

private:
    CFpsCounter() = default;
    void RenderGraph(const IInputView* view);

    bool m_RateValid = false;
    std::int32_t m_BlockFrames = 0;
    float m_BlockTime = 0.0f;
    float m_Rate = 0.0f;
    float m_History[kHistorySize] = {};
    std::int32_t m_HistoryCount = 0;
    std::int32_t m_WriteIndex = 0;
    // Bookkeeping.
    const IInputView* m_View = nullptr;
    static CFpsCounter* s_Instance;
};
