#pragma once
// graphics/core/maths/ holds vectors, matrices, colours and the fast square
// root.
//
// Colour and lighting coefficients shared by the engine and its driver.
#include <cstdint>

// One colour as four bytes: red, green, blue, alpha.
struct QfRGBA {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t alpha;
};

// How a surface answers light: ambient, specular and diffuse coefficients.
struct QfSurfaceProperties {
    float ambient;
    float specular;
    float diffuse;
};
