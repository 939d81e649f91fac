// The island solve's working records inside the pipeline's two solver areas:
// the row block and the solver batch in the matrix area, the per-body and
// per-constraint arrays in the vector area. Sized for one batch: at most
// the batch row limit in blocks of four rows, every rigid body, every active
// object's island, and one constraint per joint record and contact.
#include "physics/src/core/pipeline/src/pipeline_solver_areas.h"

#include "physics/src/core/pipeline/src/pipeline.h"

namespace {

struct Capacities {
    std::int32_t rows, bodies, islands, constraints, contacts;
};

Capacities Read(const QfpContextSettings* s) {
    Capacities c{};
    c.rows = 4 * s->words[qfpSETTINGSBATCHROWS];
    c.bodies = s->words[qfpSETTINGSBODIES];
    c.islands = s->words[qfpSETTINGSMAXACTIVE];
    c.contacts = s->words[qfpSETTINGSCONTACTS];
    c.constraints = s->words[qfpSETTINGSJOINTS] + c.contacts;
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
    return QfpAlign16(QfpRowBlockLayoutSize(c.rows, c.constraints, c.islands)) +
           QfpSolverBatchLayoutSize(c.rows, c.bodies, c.islands);
}

std::size_t QfpPipelineSolverVectorSize(const QfpContextSettings* settings) {
    QfpPipelineSolverAreas areas{};
    QfpScratchArea measure{nullptr, SIZE_MAX, 0};
    CarveVectors(&areas, &measure, Read(settings));
    return QfpAlign16(measure.used);
}

QfpPipelineSolverAreas* QfpPipelineLayoutSolverAreas(QfpPipelineSolverAreas* out, QfpScratchArea* matrix,
                                                     QfpScratchArea* vector, const QfpContextSettings* settings) {
    const Capacities c = Read(settings);
    *out = QfpPipelineSolverAreas{};
    const bool rows = QfpRowBlockLayout(&out->rows, matrix, c.rows, c.constraints, c.islands) != nullptr;
    const bool batch = QfpSolverBatchLayout(&out->batch, matrix, c.rows, c.bodies, c.islands) != nullptr;
    const bool vectors = CarveVectors(out, vector, c);
    return rows && batch && vectors ? out : nullptr;
}
