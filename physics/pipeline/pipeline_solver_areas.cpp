// The island solve's working records inside the pipeline's two solver areas:
// the row block and the solver batch in the matrix area, the per-body and
// per-constraint arrays in the vector area. Sized for one batch: at most
// the batch row limit in blocks of four rows, every rigid body, every active
// object's island, and one constraint per joint record and contact.
#include "physics/pipeline/pipeline_solver_areas.h"

#include <climits>
#include <cstdint>
#include <initializer_list>

#include "physics/pipeline/pipeline.h"

namespace {

struct Capacities {
    std::int32_t rows, bodies, islands, constraints, contacts;
    bool ok;
};

// Settings words come from the game: counts the layouts' 32-bit arithmetic
// cannot hold (rows are rounded and doubled there) are refused here, before
// any product is formed.
constexpr std::int64_t kMostEntries = INT32_MAX / 16;

Capacities Read(const QfpContextSettings* s) {
    const auto word = [s](int w) { return static_cast<std::int64_t>(s->words[w]); };
    const std::int64_t rows = 4 * word(qfpSETTINGSBATCHROWS);
    const std::int64_t constraints = word(qfpSETTINGSJOINTS) + word(qfpSETTINGSCONTACTS);
    Capacities c{};
    c.ok = true;
    for (const std::int64_t v : {rows, word(qfpSETTINGSBODIES), word(qfpSETTINGSMAXACTIVE),
                                 word(qfpSETTINGSCONTACTS), constraints}) {
        if (v > kMostEntries) c.ok = false;
    }
    if (!c.ok) return c;
    c.rows = static_cast<std::int32_t>(rows);
    c.bodies = s->words[qfpSETTINGSBODIES];
    c.islands = s->words[qfpSETTINGSMAXACTIVE];
    c.contacts = s->words[qfpSETTINGSCONTACTS];
    c.constraints = static_cast<std::int32_t>(constraints);
    return c;
}

template <typename T>
bool Carve(T** out, QfpScratchArea* area, std::int32_t count) {
    void* start = QfpScratchAreaTake(area, sizeof(T) * static_cast<std::size_t>(count < 0 ? 0 : count));
    *out = static_cast<T*>(start);
    return start != nullptr || area->base == nullptr || count <= 0;
}

bool CarveVectors(QfpPipelineSolverAreas* out, QfpScratchArea* area, const Capacities& c) {
    bool ok = Carve(&out->worldInvSqrt, area, c.bodies);
    ok = Carve(&out->freeMotion, area, c.bodies) && ok;
    ok = Carve(&out->displacement, area, c.bodies) && ok;
    ok = Carve(&out->contactShift, area, c.bodies) && ok;
    ok = Carve(&out->turnInertia, area, c.bodies) && ok;
    ok = Carve(&out->forceList, area, c.constraints) && ok;
    ok = Carve(&out->positionScratch, area, c.constraints) && ok;
    ok = Carve(&out->rowContacts, area, c.contacts) && ok;
    ok = Carve(&out->rowFirst, area, c.contacts) && ok;
    out->forceCapacity = c.constraints;
    out->rowListCapacity = c.contacts;
    return ok;
}

} // namespace

std::size_t QfpPipelineSolverMatrixSize(const QfpContextSettings* settings) {
    const Capacities c = Read(settings);
    if (!c.ok) return SIZE_MAX;
    return QfpAlign16(QfpRowBlockLayoutSize(c.rows, c.constraints, c.islands)) +
           QfpSolverBatchLayoutSize(c.rows, c.bodies, c.islands);
}

std::size_t QfpPipelineSolverVectorSize(const QfpContextSettings* settings) {
    QfpPipelineSolverAreas areas{};
    QfpScratchArea measure{nullptr, SIZE_MAX, 0};
    const Capacities c = Read(settings);
    if (!c.ok) return SIZE_MAX;
    CarveVectors(&areas, &measure, c);
    return QfpAlign16(measure.used);
}

QfpPipelineSolverAreas* QfpPipelineLayoutSolverAreas(QfpPipelineSolverAreas* out, QfpScratchArea* matrix,
                                                     QfpScratchArea* vector, const QfpContextSettings* settings) {
    const Capacities c = Read(settings);
    *out = QfpPipelineSolverAreas{};
    if (!c.ok) return nullptr;
    const bool rows = QfpRowBlockLayout(&out->rows, matrix, c.rows, c.constraints, c.islands) != nullptr;
    const bool batch = QfpSolverBatchLayout(&out->batch, matrix, c.rows, c.bodies, c.islands) != nullptr;
    const bool vectors = CarveVectors(out, vector, c);
    return rows && batch && vectors ? out : nullptr;
}
