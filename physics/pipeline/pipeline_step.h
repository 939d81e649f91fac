// The stages of one simulation step, in their fixed order: gather the
// simulation set, collide the candidate pairs, partition into islands,
// collide with the static volumes, solve (row budget, warm start, island
// solve, warm-start store, integration with fast motion, rest test).
// Each stage takes the pipeline and answers it; a caller stepping by hand
// may edit the candidate pairs between gather and collide.
#pragma once

#include <cstdint>

struct QfpPipeline;

QfpPipeline* QfpPipelineGatherActive(QfpPipeline* pipeline);
QfpPipeline* QfpPipelineCollide(QfpPipeline* pipeline);
QfpPipeline* QfpPipelinePartition(QfpPipeline* pipeline);
// Nothing when the context holds no static volume.
QfpPipeline* QfpPipelineCollideStatic(QfpPipeline* pipeline);
QfpPipeline* QfpPipelineSolve(QfpPipeline* pipeline, float dt);
// Stores dt and runs the stages in order.
QfpPipeline* QfpPipelineStep(QfpPipeline* pipeline, float dt);

// Parts of the solve stage, callable alone for tests.
// The row budget over the step's islands; every island's row count is
// reset first, so a resting island never carries a count from an island
// that had its index in an earlier step.
QfpPipeline* QfpPipelineBudgetRows(QfpPipeline* pipeline);
// Moves every body the island solve collected by dt and updates the
// objects of the solved islands (part frames, far-field boxes): the plain
// advance the fast-motion stage (fast_motion.h) starts from.
QfpPipeline* QfpPipelineIntegrate(QfpPipeline* pipeline, float dt);
// Clears the awake bit of every quiet object of a solved island that may
// rest, and sets it on every other.
QfpPipeline* QfpPipelineRestTest(QfpPipeline* pipeline);
