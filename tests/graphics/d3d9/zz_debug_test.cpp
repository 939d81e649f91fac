/*
 * A diagnostic test that builds the floor world and asserts only that the build succeeded. It then
 * runs the current world-sector pipeline by hand on the root's left sub-sector between Begin and
 * Show, and draws a frame. It prints pointers, the camera membership count and the sector's vertex
 * count to standard output. It also prints each logged device call whose method name contains
 * Draw, SetStream, SetVertexDecl, SetTransform or Render.
 */
#include <gtest/gtest.h>
#include <iostream>
#include "graphics/core/pipeline.h"
#include "graphics/d3d9/scene_services.h"
#include "platform/d3d9/call_log.h"
#include "tests/graphics/d3d9/world_fixture.h"
namespace qfd3d9test {
namespace {
// The root sector is taken as a plane sector and its left subtree as a world sector.
struct Dbg : WorldDrawTest { QfWorldSector* SectorsOfW() { return reinterpret_cast<QfWorldSector*>(reinterpret_cast<QfPlaneSector*>(world_->rootSector)->leftSubTree); } };
TEST_F(Dbg, Log) {
    ASSERT_NE(FloorWorld({255,0,0,255}, {0,255,0,255}), nullptr);
    std::cout << "sectors visible? currentWorld " << (void*)QfEngine->currentWorld << "\n";
    // Logging starts here, so the printed calls are those from this frame.
    LogFrom(true);
    Begin(0);
    QfWorldSector* sec = SectorsOfW();
    std::cout << "exec " << (void*)QfPipelineExecute(QfD3D9WorldSectorPipelineGet(), sec, 1) << " rep " << (void*)sec->repEntry << " world " << (void*)QfWorldSectorGetWorld(sec) << " scene " << (void*)QfD3D9Scene() << "\n";
    Show();
    Frame();
    for (auto& r : qfd3d9::CallLog()) if (r.method.find("Draw")!=std::string::npos || r.method.find("SetStream")!=std::string::npos|| r.method.find("SetVertexDecl")!=std::string::npos || r.method.find("SetTransform")!=std::string::npos || r.method.find("Render")!=std::string::npos) std::cout << r.method << " " << r.args << "\n";
    std::cout << QfCameraGetMembership(camera_)->count << " visible " << (void*)QfD3D9WorldSectorPipelineGet() << " " << (void*)QfD3D9AtomicPipelineGet() << " sector nverts " << SectorsOfW()->numVertices << " mesh " << (void*)SectorsOfW()->mesh << "\n";
}
}
}
