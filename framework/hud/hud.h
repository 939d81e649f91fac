// The heads-up panel (gHud): the full-screen information page the game
// opens with, made by the configuration's "Hud" section, whose elements it
// accepts and ignores. Its first update opens it: the game pauses
// (gPaused), the camera is held in Free mode on a white clear colour and the
// mouse goes through the window's cursor so that the scroll buttons can be
// clicked. The fire key (Space) closes it for good and puts the camera and
// the mouse back. The layout is in hud_layout.h.
#pragma once

#include <cstdint>

#include "framework/hud/hud_layout.h"
#include "framework/config/xml_element_handler.h"
#include "graphics/core/maths/colour.h"

struct QfTexture;

class CHud : public IXmlElementHandler {
public:
    enum ETexture {
        kFirstLogo,
        kSecondLogo,
        kTitle,
        kText,
        kMessage,
        kScrollUp,
        kScrollDown,
        kScrollTrack,
        kTextureCount
    };
    enum EState : std::int32_t { kNotShown = 0, kOpen = 1, kClosed = 2 };
    // Picture names, in reading order.
    static const char* const kTextureNames[kTextureCount];
    // Scroll speed: pixels per second while a button is held.
    static constexpr float kScrollSpeed = 100.0f;

    CHud() = default;
    // Destroys the pictures it read.
    ~CHud() override;
    CHud(const CHud&) = delete;
    CHud& operator=(const CHud&) = delete;

    // Reads the eight pictures from "MODELS/TEXTURES/"; each missing one
    // shows "Texture '<name>' not found" and the next is read. 1.
    int LoadTextures();
    // Every frame, paused or not: opens the panel on the first, scrolls while
    // a button is held, closes on the fire key.
    void Update(float timeStep);
    // Draws the panel while it is open (inside the camera's update).
    void Render();
    // The window changed size: the text goes back to its top.
    void Resize() { m_ScrollOffset = 0.0f; }

    // Fields in order (public for the tests' reading).
    QfTexture* m_Textures[kTextureCount] = {};
    QfRGBA m_SavedClearColour = {0, 0, 0, 0};
    std::int32_t m_SavedMode = 0;
    std::int32_t m_State = kNotShown;
    std::int32_t m_Room = 0;        // below the thumb, as last drawn
    std::int32_t m_TextHeight = 0;  // the text picture's raster height
    float m_ScrollOffset = 0.0f;

private:
    void Open();
    void Close();
};
