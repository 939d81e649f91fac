// The heads-up panel's layout for several window sizes, text heights and
// scroll offsets: where each of the fourteen quads lands, the thumb, the
// room below it, and the two divisions a missing text picture or a thumb
// as long as the track would make by zero.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/hud/hud_layout.h"

namespace {

struct Rect {
    float x, y, w, h;
};

Rect QuadRect(const SHudQuad& q) {
    return Rect{q.vertices[0].x, q.vertices[0].y, q.vertices[1].x - q.vertices[0].x, q.vertices[1].y - q.vertices[0].y};
}

TEST(HudLayout, QuadsForSeveralWindowSizesTextHeightsAndOffsets) {
    struct Case {
        float w, h, t, o;
        float textY, thumbY, thumbH;
        std::int32_t room;
    };
    // S = (H - 152)^2 / T; V = H - 216; text y = 120 - O (T - (H - 152)) / (V - S);
    // the thumb is cut at H - 64.
    const Case cases[] = {
        // 640 x 480, T 1024: S = 105.0625, V = 264.
        {640, 480, 1024, 0, 120.0f, 152.0f, 105.0625f, 158},
        {640, 480, 1024, 100, 120.0f - 100.0f * 696.0f / 158.9375f, 252.0f, 105.0625f, 58},
        // 800 x 600, T 1024: S = 196, V = 384.
        {800, 600, 1024, 50, 120.0f - 50.0f * 576.0f / 188.0f, 202.0f, 196.0f, 138},
        // 1024 x 768 with a short text (T < H - 152): the thumb is longer
        // than the track, cut at the down button; no room from the start.
        {1024, 768, 512, 0, 120.0f, 152.0f, 552.0f, -189},
        // Scrolled one step past the end: the thumb is cut, the room negative.
        {640, 480, 1024, 160, 120.0f - 160.0f * 696.0f / 158.9375f, 312.0f, 104.0f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " T " << c.t << " O " << c.o);
        SHudLayout layout;
        BuildHudLayout(c.w, c.h, c.t, c.o, 0.5f, 0.1f, &layout);
        const float e = c.w / 2.0f + 284.0f;
        EXPECT_FLOAT_EQ(layout.scrollColumn, e);
        EXPECT_FLOAT_EQ(layout.trackLength, c.h - 216.0f);
        EXPECT_EQ(layout.room, c.room);
        const Rect expected[kHudQuadCount] = {
            {0, 0, c.w, c.h},
            {c.w / 2 - 316, c.textY, 600, c.t},
            {0, 0, c.w, 120},
            {0, c.h - 32, c.w, 32},
            {0, c.h - 42, c.w, 10},
            {0, 120, c.w, 10},
            {c.w / 2 - 256, c.h - 32, 511, 31},
            {10, 10, 87.5f, 94},
            {c.w - 152, 10, 142, 52},
            {c.w / 2 - 160, 60, 319, 39},
            {e, 152, 32, c.h - 216},
            {e, c.thumbY, 32, c.thumbH},
            {e, 120, 32, 32},
            {e, c.h - 64, 32, 32},
        };
        for (int i = 0; i < kHudQuadCount; ++i) {
            const Rect r = QuadRect(layout.quads[i]);
            EXPECT_FLOAT_EQ(r.x, expected[i].x) << "quad " << i;
            EXPECT_NEAR(r.y, expected[i].y, 1e-3f) << "quad " << i;
            EXPECT_FLOAT_EQ(r.w, expected[i].w) << "quad " << i;
            EXPECT_NEAR(r.h, expected[i].h, 1e-3f) << "quad " << i;
        }
    }
}

TEST(HudLayout, CornersColoursAndFadesFollowTheScreenQuadConvention) {
    SHudLayout layout;
    BuildHudLayout(640, 480, 1024, 0, 0.25f, 0.1f, &layout);
    const SHudQuad& background = layout.quads[kHudBackground];
    const float uv[4][2] = {{0, 0}, {1, 1}, {0, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(background.vertices[i].u, uv[i][0]);
        EXPECT_EQ(background.vertices[i].v, uv[i][1]);
        EXPECT_EQ(background.vertices[i].z, 0.25f);
        EXPECT_EQ(background.vertices[i].rhw, 0.1f);
        EXPECT_EQ(background.vertices[i].colour, 0xFFFFFFFFu);
    }
    const std::uint16_t indices[6] = {2, 1, 0, 1, 3, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(background.indices[i], indices[i]);
    // The bottom fade clears its top corners (first, fourth), the top fade its
    // bottom corners (second, third); the colour channels stay.
    const std::uint32_t bottomFade[4] = {0x00FFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x00FFFFFFu};
    const std::uint32_t topFade[4] = {0xFFFFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu, 0xFFFFFFFFu};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(layout.quads[kHudBottomFade].vertices[i].colour, bottomFade[i]) << i;
        EXPECT_EQ(layout.quads[kHudTopFade].vertices[i].colour, topFade[i]) << i;
        EXPECT_EQ(layout.quads[kHudThumb].vertices[i].colour, 0xFF000000u) << i;
    }
}

TEST(HudLayout, AMissingTextPictureOrAThumbAsLongAsTheTrackDividesByNothing) {
    struct Case {
        float h, t;
    };
    // T 0: the picture is missing. H 280, T 256: S = 128 / 256 x 128 = 64 = V.
    const Case cases[] = {{480, 0}, {280, 256}};
    for (const Case& c : cases) {
        SHudLayout layout;
        BuildHudLayout(640, c.h, c.t, 30, 0, 1, &layout);
        for (const SHudQuad& q : layout.quads) {
            for (const QfIm2DVertex& v : q.vertices) {
                EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << "H " << c.h << " T " << c.t;
            }
        }
        EXPECT_EQ(layout.quads[kHudText].vertices[0].y, 120.0f) << "the text stays at its top";
        EXPECT_LT(layout.room, 0) << "nothing to scroll";
    }
}

}  // namespace
