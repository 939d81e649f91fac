// A character standing at a point, for the furniture that acts on
// characters: a clump with a frame of its own, no profile, no sphere. It is
// listed in gCharacters while it lives and records where it was put
// (SetPosition), moving there.
#pragma once

#include <vector>

#include "framework/characters/character.h"
#include "graphics/core/frames/frame.h"
#include "graphics/plugins/scene/clump.h"

namespace frameworktest {

class RecordingCharacter : public CCharacter {
public:
    explicit RecordingCharacter(const QfVector3& at) {
        m_Clump = QfClumpCreate();
        if (m_Clump != nullptr) QfClumpSetFrame(m_Clump, QfFrameCreate());
        CModelDynamics::m_Owner = this;
        Place(at);
    }
    ~RecordingCharacter() override { Release(); }
    void SetPosition(const QfVector3* position) override {
        moves.push_back(*position);
        Place(*position);
    }
    void Place(const QfVector3& at) {
        if (QfFrame* frame = GetFrame()) QfFrameGetMatrix(frame)->pos = at;
    }
    QfVector3 At() { return QfFrameGetMatrix(GetFrame())->pos; }

    std::vector<QfVector3> moves;
};

}  // namespace frameworktest
