// Reading the camera chunk.
#include <bit>
#include <cstring>

#include "graphics/core/cameras/camera.h"
#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"

namespace {

constexpr std::uint32_t kStructureBytes = 32;

float Real32At(const std::uint8_t* bytes) { return std::bit_cast<float>(QfReadLittleEndian32(bytes)); }

} // namespace

QfCamera* QfCameraStreamRead(QfStream* stream) {
    std::uint32_t length = 0, version = 0;
    // The search refuses versions outside the supported range.
    if (!QfStreamFindChunk(stream, qfCHUNKSTRUCT, &length, &version)) {
        return nullptr;
    }
    // A shorter structure leaves the rest zero; a longer one is read up to
    // the fields known here and the rest skipped.
    std::uint8_t body[kStructureBytes] = {};
    const std::uint32_t wanted = length < kStructureBytes ? length : kStructureBytes;
    if (QfStreamRead(stream, body, wanted) != wanted) {
        return nullptr;
    }
    if (length > kStructureBytes && QfStreamSkip(stream, length - kStructureBytes) == nullptr) {
        return nullptr;
    }
    QfCamera* camera = QfCameraCreate();
    if (camera == nullptr) {
        return nullptr;
    }
    if (QfPluginRegistryReadExtensions(&QfCameraRegistry, stream, camera) == nullptr) {
        QfCameraDestroy(camera);
        return nullptr;
    }
    const QfVector2 window{Real32At(body), Real32At(body + 4)};
    const QfVector2 offset{Real32At(body + 8), Real32At(body + 12)};
    QfCameraSetViewWindow(camera, &window);
    QfCameraSetViewOffset(camera, &offset);
    // Near and far are checked against the projection the chunk asks for (a
    // parallel camera may keep its near plane at 0); the projection setter
    // still runs last and refuses an unknown type.
    const auto projection = static_cast<std::int32_t>(QfReadLittleEndian32(body + 28));
    if (projection == qfPERSPECTIVE || projection == qfPARALLEL) {
        camera->projection = projection;
    }
    const float nearPlane = Real32At(body + 16);
    const float farPlane = Real32At(body + 20);
    // A near plane equal to the current far one would be refused: the new
    // far plane goes in first then.
    if (nearPlane == camera->farPlane) {
        QfCameraSetFarClipPlane(camera, farPlane);
        QfCameraSetNearClipPlane(camera, nearPlane);
    } else {
        QfCameraSetNearClipPlane(camera, nearPlane);
        QfCameraSetFarClipPlane(camera, farPlane);
    }
    camera->fogPlane = Real32At(body + 24);
    QfCameraSetProjection(camera, projection);
    return camera;
}
