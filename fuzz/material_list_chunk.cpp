// Feeds arbitrary bytes to the material-list chunk reader (and through it
// the material and texture chunk readers); an accepted list must write, read
// and write again to the same bytes.
#include "fuzz/scene_fuzz.h"
#include "graphics/plugins/geometry/material.h"
#include "tools/scene_writer/scene_writers.h"

namespace {

QfMaterialList* ReadList(QfStream* stream) {
    auto* list = new QfMaterialList;
    if (QfMaterialListStreamRead(stream, list)) return list;
    delete list;
    return nullptr;
}

void DestroyList(QfMaterialList* list) {
    QfMaterialListDeinitialize(list);
    delete list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return scenefuzz::Run(
        data, size, qfCHUNKMATERIALLIST, ReadList,
        [](QfMaterialList* list) {
            scenefuzz::CheckRoundTrip(list, qfCHUNKMATERIALLIST, qfscene::WriteMaterialList, ReadList, DestroyList);
        },
        DestroyList);
}
