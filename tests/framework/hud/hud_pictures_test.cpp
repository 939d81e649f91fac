// The heads-up panel's generated pictures: every text drawn into them fits
// its picture whole (the page the user scrolls was once cut mid-word on
// the right) and every character has a glyph.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "graphics/toolkits/charset.h"
#include "tools/framework_content/hud_pictures.h"

namespace hud_pictures_test {

TEST(HudPictures, EveryTextLiesWhollyInsideItsPictureInGlyphsTheCharsetHas) {
    std::set<std::string> pictures;
    for (const qfcontent::NamedPicture& p : qfcontent::HudPictures()) pictures.insert(p.name);
    int pageLines = 0;
    for (const qfcontent::HudText& t : qfcontent::HudTexts()) {
        SCOPED_TRACE(t.picture + ": \"" + t.text + "\"");
        EXPECT_EQ(pictures.count(t.picture), 1u);
        const int width = static_cast<int>(t.text.size()) * qfCHARSETCELLWIDTH * t.scale;
        const int height = qfCHARSETGLYPHROWS * t.scale;
        EXPECT_GE(t.x, 0);
        EXPECT_GE(t.y, 0);
        EXPECT_LE(t.x + width, t.pictureWidth) << "cut on the right";
        EXPECT_LE(t.y + height, t.pictureHeight) << "cut at the bottom";
        for (const char c : t.text) {
            const int k = static_cast<unsigned char>(c) - qfCHARSETFIRSTCODE;
            EXPECT_TRUE(k >= 0 && k < qfCHARSETGLYPHS) << "no glyph for '" << c << "'";
        }
        if (t.picture == "sttext.bmp") {
            ++pageLines;
            EXPECT_EQ(t.pictureWidth, 512);
            EXPECT_EQ(t.pictureHeight, qfcontent::kHudTextHeight);
        }
    }
    // The page says what the game is and how it is played.
    EXPECT_GE(pageLines, 25);
}

}  // namespace hud_pictures_test
