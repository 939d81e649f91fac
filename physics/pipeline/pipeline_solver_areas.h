// Layout of the island solve's working records in the pipeline's solver
// matrix and vector areas (see pipeline.h, QfpPipelineSolverAreas).
#pragma once

#include <cstddef>

#include "physics/context/context_settings.h"
#include "physics/pipeline/pipeline_scratch.h"

struct QfpPipelineSolverAreas;

// Bytes the layout takes from each area for the settings.
std::size_t QfpPipelineSolverMatrixSize(const QfpContextSettings* settings);
std::size_t QfpPipelineSolverVectorSize(const QfpContextSettings* settings);
// Carves the records; null when one does not fit.
QfpPipelineSolverAreas* QfpPipelineLayoutSolverAreas(QfpPipelineSolverAreas* out, QfpScratchArea* matrix,
                                                     QfpScratchArea* vector, const QfpContextSettings* settings);
