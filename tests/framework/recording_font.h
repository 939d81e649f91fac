// The framework font, recorded: every printed text with its position and
// height, in order (nothing is drawn, nothing needs loading).
#pragma once

#include <string>
#include <vector>

#include "framework/font/font.h"
#include "graphics/core/maths/vector.h"

namespace frameworktest {

struct PrintedText {
    std::string text;
    float x;
    float y;
    float height;
};

class RecordingFont : public CFont {
public:
    void Print(const char* text, QfVector2* position, float height) override {
        printed.push_back(PrintedText{text, position->x, position->y, height});
    }
    std::vector<PrintedText> printed;
};

}  // namespace frameworktest
