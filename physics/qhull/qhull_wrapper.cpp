#include "physics/qhull/qhull_wrapper.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include "graphics/core/memory/memory.h"
#include "physics/utils/aligned_memory.h"

namespace {

constexpr const char* kDefaultOptions = "qhull s Pp";
int32_t gLeftLongMemory = 0;

int32_t WriteText(QfStream* stream, const char* text, size_t length) {
    if (stream == qfpQHULLSILENT) return 0;
    if (stream == qfpQHullStandardOutput()) {
        std::fwrite(text, 1, length, stdout);
    } else if (stream == qfpQHullStandardError()) {
        std::fwrite(text, 1, length, stderr);
    } else {
        QfStreamWrite(stream, text, length);
    }
    return static_cast<int32_t>(length);
}

// qhull prints through stdio; a cookie stream hands its text to the stream
// selector, so qhull needs no rebuild to print where the caller asked.
ssize_t CookieWrite(void* cookie, const char* buffer, size_t size) {
    WriteText(static_cast<QfStream*>(cookie), buffer, size);
    return static_cast<ssize_t>(size);
}

FILE* OpenOutput(QfStream* stream) {
    cookie_io_functions_t functions{};
    functions.write = CookieWrite;
    FILE* file = fopencookie(stream, "w", functions);
    if (file) setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

// Makes every facet's ridges explicit. qhull reports its failures by
// longjmp to qh->errexit; nothing here owns resources, so the jump only
// unwinds qhull's own frames and this one.
bool MakeRidges(qhT* qh) {
    if (setjmp(qh->errexit)) {
        qh->NOerrexit = True;
        return false;
    }
    qh->NOerrexit = False;
    facetT* facet;
    FORALLfacets qh_makeridges(qh, facet);
    qh->NOerrexit = True;
    return true;
}

// Half-edge index in [begin, end) of `face` that leaves (or arrives at) `vertex`.
int32_t FindEdge(const QfpConvexHull* hull, uint32_t face, uint16_t vertex, bool leaving) {
    for (uint32_t i = hull->faceEdgeStarts[face]; i < hull->faceEdgeStarts[face + 1]; ++i) {
        const QfpConvexHullHalfEdge& edge = hull->halfEdges[i];
        if ((leaving ? edge.from : edge.to) == vertex) return static_cast<int32_t>(i);
    }
    return -1;
}

// Each vertex's leaving half-edges, in order around it: from the first one
// leaving it, across to the neighbour face, and on from face to face.
bool FillAdjacency(QfpConvexHull* hull) {
    uint32_t count = 0;
    for (uint32_t k = 0; k < hull->vertexCount; ++k) {
        hull->vertexEdgeStarts[k] = static_cast<uint16_t>(count);
        int32_t first = -1;
        for (uint32_t i = 0; i < hull->halfEdgeCount && first < 0; ++i) {
            if (hull->halfEdges[i].from == k) first = static_cast<int32_t>(i);
        }
        if (first < 0) return false;  // a vertex on no face
        const uint16_t f0 = hull->halfEdges[first].neighbour;
        uint16_t face = f0;
        do {
            const int32_t arriving = FindEdge(hull, face, static_cast<uint16_t>(k), false);
            if (arriving < 0) return false;
            face = hull->halfEdges[arriving].neighbour;
            const int32_t leaving = FindEdge(hull, face, static_cast<uint16_t>(k), true);
            if (leaving < 0 || count >= hull->halfEdgeCount) return false;
            hull->adjacency[count++] = static_cast<uint16_t>(leaving);
        } while (face != f0);
    }
    hull->vertexEdgeStarts[hull->vertexCount] = static_cast<uint16_t>(count);
    return count == hull->halfEdgeCount;
}

}  // namespace

int32_t QfpQHullWrapperLeftLongMemory() { return gLeftLongMemory; }

int32_t QfpQHullWrapperVPrintf(QfStream* stream, const char* format, va_list arguments) {
    if (stream == qfpQHULLSILENT) return 0;
    char buffer[qfpQHULLPRINTBUFFER];
    const int written = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    if (written < 0) return 0;
    const size_t length = static_cast<size_t>(written) < sizeof buffer ? static_cast<size_t>(written)
                                                                          : sizeof buffer - 1;
    return WriteText(stream, buffer, length);
}

int32_t QfpQHullWrapperPrintf(QfStream* stream, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int32_t length = QfpQHullWrapperVPrintf(stream, format, arguments);
    va_end(arguments);
    return length;
}

int32_t QfpQHullWrapperPuts(const char* text, QfStream* stream) {
    // The text is printed as it is: a '%' in it is not a conversion.
    return QfpQHullWrapperPrintf(stream, "%s", text);
}

QfpConvexHull* QfpQHullWrapperFillHull(QfpConvexHull* hull, qhT* qh) {
    if (!hull || !hull->vertices || !hull->vertexEdgeStarts || !hull->faceNormals || !hull->faceEdgeStarts ||
        !hull->halfEdges || !hull->adjacency) {
        return nullptr;
    }
    if (!MakeRidges(qh)) return nullptr;

    // Indices live on qhull's records (visitid) once ridge-making is done.
    uint32_t index = 0;
    vertexT* vertex;
    FORALLvertices {
        if (index >= hull->vertexCount) return nullptr;
        hull->vertices[index] = {static_cast<float>(vertex->point[0]), static_cast<float>(vertex->point[1]),
                                 static_cast<float>(vertex->point[2])};
        vertex->visitid = index++;
    }
    if (index != hull->vertexCount) return nullptr;
    index = 0;
    facetT* facet;
    FORALLfacets {
        if (index >= hull->faceCount) return nullptr;
        hull->faceNormals[index] = {static_cast<float>(facet->normal[0]), static_cast<float>(facet->normal[1]),
                                    static_cast<float>(facet->normal[2])};
        facet->visitid = index++;
    }
    if (index != hull->faceCount) return nullptr;

    // qhull walks a face's ridges clockwise seen from outside; written from
    // the end of the face's range backwards they run counter-clockwise.
    uint32_t start = 0;
    FORALLfacets {
        const uint32_t face = facet->visitid;
        const uint32_t edges = static_cast<uint32_t>(qh_setsize(qh, facet->vertices));
        if (qh_setsize(qh, facet->ridges) != static_cast<int>(edges) || start + edges > hull->halfEdgeCount) {
            return nullptr;
        }
        hull->faceEdgeStarts[face] = static_cast<uint16_t>(start);
        ridgeT* const first = SETfirstt_(facet->ridges, ridgeT);
        ridgeT* ridge = first;
        vertexT* shared = nullptr;
        uint32_t taken = 0;
        do {
            ridge = qh_nextridge3d(ridge, facet, &shared);
            if (!ridge || taken == edges) return nullptr;
            vertexT* from = SETfirstt_(ridge->vertices, vertexT);
            vertexT* to = SETsecondt_(ridge->vertices, vertexT);
            if (ridge->top == facet) {
                vertexT* swap = from;
                from = to;
                to = swap;
            }
            const facetT* other = ridge->top == facet ? ridge->bottom : ridge->top;
            QfpConvexHullHalfEdge& edge = hull->halfEdges[start + edges - 1 - taken];
            edge.inverseLength = 0.0f;
            edge.from = static_cast<uint16_t>(from->visitid);
            edge.to = static_cast<uint16_t>(to->visitid);
            edge.neighbour = static_cast<uint16_t>(other->visitid);
            edge.face = static_cast<uint16_t>(face);
            ++taken;
        } while (ridge != first);
        if (taken != edges) return nullptr;
        start += edges;
    }
    hull->faceEdgeStarts[hull->faceCount] = static_cast<uint16_t>(start);
    if (start != hull->halfEdgeCount || !FillAdjacency(hull)) return nullptr;
    return QfpConvexHullFinalize(hull);
}

QfpConvexHull* QfpQHullWrapperCreateConvexHull(const QfpQHullInput* input) {
    if (!input || !input->points || input->pointCount <= 0) return nullptr;
    // A point that is not a finite number would become a hull vertex with
    // it, and a NaN volume and thickness with it.
    for (int32_t i = 0; i < input->pointCount; ++i) {
        const QfVector3& p = input->points[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return nullptr;
    }
    const auto count = static_cast<size_t>(input->pointCount);
    // qhull's reals are doubles: it works on (and keeps pointers into) a
    // converted copy that lives until its memory is freed.
    auto* coordinates = static_cast<coordT*>(QfMalloc(count * 3 * sizeof(coordT), qfpMEMHINTSCRATCH));
    const char* options = input->options ? input->options : kDefaultOptions;
    auto* command = static_cast<char*>(QfMalloc(std::strlen(options) + 1, qfpMEMHINTSCRATCH));
    FILE* output = OpenOutput(input->output);
    QfpConvexHull* hull = nullptr;
    if (coordinates && command && output) {
        for (size_t i = 0; i < count; ++i) {
            coordinates[3 * i] = input->points[i].x;
            coordinates[3 * i + 1] = input->points[i].y;
            coordinates[3 * i + 2] = input->points[i].z;
        }
        std::strcpy(command, options);
        qhT state;
        qhT* qh = &state;
        QHULL_LIB_CHECK
        qh_zero(qh, output);
        // Options may lift the cloud (Delaunay, Voronoi) or project it to
        // fewer dimensions; only a three-dimensional hull has points and
        // normals of three coordinates.
        if (qh_new_qhull(qh, 3, input->pointCount, coordinates, False, command, output, output) == 0 &&
            qh->hull_dim == 3) {
            uint32_t vertices = 0, faces = 0, halfEdges = 0;
            vertexT* vertex;
            facetT* facet;
            FORALLvertices ++vertices;
            FORALLfacets {
                ++faces;
                halfEdges += static_cast<uint32_t>(qh_setsize(qh, facet->vertices));
            }
            hull = QfpConvexHullAlloc(vertices, halfEdges, faces);
            if (hull && !QfpQHullWrapperFillHull(hull, qh)) {
                QfpConvexHullRelease(hull);
                hull = nullptr;
            }
        }
        // Long memory, then short memory, whatever happened.
        qh_freeqhull(qh, !qh_ALL);
        int longCount = 0, longTotal = 0;
        qh_memfreeshort(qh, &longCount, &longTotal);
        gLeftLongMemory = longCount;
    }
    if (output) std::fclose(output);
    if (command) QfFree(command);
    if (coordinates) QfFree(coordinates);
    return hull;
}
