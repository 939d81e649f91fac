// The AI's debug drawing: every line and cross the AI draws during a frame
// goes into one growable buffer of immediate-mode vertices, which the
// render draws as line lists in batches of at most kDebugLineBatch vertices
// (a batch counts its vertices in 16 bits).
#pragma once

#include <cstdint>

#include "ai/core/engine/host_interface.h"
#include "graphics/core/immediate/im3d.h"

constexpr std::int32_t kDebugLineBatch = 65000;
// Positions and colours, as the AI's lines carry no texture or normal.
constexpr std::uint32_t kDebugLineTransformFlags = 24;

// Empties the buffer and sets the half-size of a cross (the world's
// "OneMeter"). Answers 1.
int DebugLinesInit(float crossHalfSize);
// No vertex left; the memory is kept for the next frame.
void DebugLinesReset();
// Frees the buffer; it is empty afterwards.
void DebugLinesRelease();
// Room for n more vertices at the end: the first of them, or null when the
// buffer cannot grow (nothing is added then). The buffer grows through the
// engine's reallocate, at least doubling, so a frame of many lines costs few
// reallocations.
QfIm3DVertex* DebugLinesReserve(std::int32_t n);
// Draws the buffer (once per render, inside the camera's update): the
// texture raster set to none, then batches of kDebugLineBatch vertices and
// the rest, each transformed and drawn as a line list; a rest of one
// vertex is no line and is skipped, as is a batch whose transform fails.
void DebugLinesFlush();
std::int32_t DebugLinesCount();
const QfIm3DVertex* DebugLinesVertices();

// The AI's drawing services: one line (2 vertices), and an axis-aligned
// cross of three lines (point +- half-size along x, then y, then z).
// Colours are 0-255, packed with alpha 255.
void HostDrawLine(const Tavo::CHostPoint* from, const Tavo::CHostPoint* to, int red, int green, int blue);
void HostDrawCross(const Tavo::CHostPoint* point, int red, int green, int blue);

// What the flush draws through: the graphics engine's immediate mode and
// the device's render state, replaceable so that tests record the calls.
struct CDebugLineDrawing {
    void (*setTextureRasterNone)();
    QfIm3DVertex* (*transform)(QfIm3DVertex* vertices, std::int32_t count, const QfMatrix* matrix,
                               std::uint32_t flags);
    std::int32_t (*renderPrimitive)(std::int32_t primitiveType);
    std::int32_t (*end)();
};
// Null: the engine's own functions again.
void DebugLinesSetDrawing(const CDebugLineDrawing* drawing);
