// The framework's one text font, "TSA16", read from the font folder through
// the graphics engine's 2D toolkit, with its brush: the game's HUD texts,
// the frame-rate line, the statistics line and the camera's information
// line are printed with it (gFont). Positions are normalised screen
// coordinates of the camera's raster.
#pragma once

#include <cstdint>

struct QfCamera;
struct QfVector2;
struct Qf2dBrush;
struct Qf2dFont;

constexpr char kFrameworkFontName[] = "TSA16";

class CFont {
public:
    CFont() = default;
    virtual ~CFont();
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // Opens the 2D toolkit on the camera and reads the font from "FONTS\";
    // 0 after "Unable to load font TSA16\nPlease update your assets" when it
    // does not read.
    int Load(QfCamera* camera);
    // Draws the text at the position with the height; a seam the tests
    // and scenarios record through.
    virtual void Print(const char* text, QfVector2* position, float height);
    // Destroys the font and the brush; again does nothing. 1.
    int Release();

    Qf2dFont* GetFont() const { return m_Font; }

private:
    Qf2dFont* m_Font = nullptr;
    Qf2dBrush* m_Brush = nullptr;
};
