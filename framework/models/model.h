// The framework's unit of visible geometry: one clump read from a graphics
// stream, placed by its clump frame, optionally moved by a physics body and
// registered with the game world, which puts the clump into the first
// graphics world while the model is visible and tests segments against it.
//
// Models are authored at 500 units per world unit: every scale given to a
// model reaches its frame multiplied by kModelFrameScale.
//
// Ownership: the model owns its clump (destroyed by Unload); the destructor
// releases nothing, so every owner calls Unload (or a derived release)
// before deleting a model. The physics body is not owned.
#pragma once

#include <cstdint>

#include "graphics/core/immediate/im3d.h"
#include "graphics/core/maths/vector.h"

struct QfAtomic;
struct QfClump;
struct QfFrame;
struct QfSphere;
struct QfStream;
struct QfpObj;

constexpr float kModelFrameScale = 0.002f;
constexpr int kModelNameLength = 32;  // with the terminator

class CModel {
public:
    // No clump, not a ray-test target, visible, not in a graphics world, no
    // physics body, name "Noname", scale 1.
    CModel();
    virtual ~CModel();
    CModel(const CModel&) = delete;
    CModel& operator=(const CModel&) = delete;

    // Writes the position row of the frame's modelling matrix and marks the
    // frame dirty. Nothing without a clump.
    virtual void SetPosition(const QfVector3* position);
    // Reads the first clump chunk of the file (the clump's textures are
    // looked for in the folder named after the file, then in "textures"
    // beside it). 1 with the clump kept; 0 after the error box "Can not load
    // clump in file <name>\n please check your data" when the file does not
    // open or holds no readable clump. A clump loaded before is unloaded
    // first.
    virtual int Load(const char* fileName);
    // The frame's three axes and the bounding sphere as translucent boxes.
    virtual void RenderDebug();

    // Copies at most 31 characters; null gives "Noname". 1.
    int SetName(const char* name);
    const char* GetName() const { return m_Name; }
    // Reads the clump from a stream positioned after a clump chunk header;
    // whether a clump was read.
    bool ReadClump(QfStream* stream);
    // Leaves the game world's table (and with it the graphics world) when
    // registered there, visible or hidden, and destroys the clump. 1.
    int Unload();

    QfClump* GetClump() const { return m_Clump; }
    // The clump's frame (null without a clump).
    QfFrame* GetFrame() const;
    // The first atomic in the clump's order, null when none.
    QfAtomic* GetFirstAtomic() const;
    // The world bounding sphere of the clump's last atomic, null when none.
    const QfSphere* GetBoundingSphere() const;

    bool IsVisible() const { return m_Visible != 0; }
    // Stores the flag and has the game world re-register the clump;
    // answers the world's answer (false for a model it does not hold), or
    // true when there is no game world.
    bool SetVisible(bool visible);

    // Pre-concatenates a scale of kModelFrameScale x scale on all three axes
    // to the frame: repeated calls compound.
    void SetScale(float scale);
    float GetScale() const { return m_Scale; }
    // Keeps the position; the frame becomes a rotation about +y by the angle
    // (degrees) pre-scaled by kModelFrameScale x the stored scale x the
    // shrink so far.
    void SetHeading(float degrees);
    // Pre-concatenates a scale of factor on all three axes to the frame and
    // keeps it in the shrink, not in the stored scale (a dying soldier's).
    void Shrink(float factor);

    // Fields, in order. The game world reads and keeps the in-world flag.
    char m_Name[kModelNameLength];
    QfClump* m_Clump = nullptr;
    float m_Scale = 1.0f;
    QfIm3DVertex m_DebugVertices[3][12] = {};
    // Non-zero: the world's segment and sphere queries test this model.
    std::int32_t m_RayTestTarget = 0;
    std::uint8_t m_Visible = 1;
    std::uint8_t m_InWorld = 0;
    QfpObj* m_PhysicsBody = nullptr;
    // Bookkeeping: the product of the Shrink factors so far.
    float m_Shrink = 1.0f;
};
