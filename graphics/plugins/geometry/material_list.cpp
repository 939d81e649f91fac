// Material lists: growable arrays of material references.
#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/world/world_ids.h"

// Sets the empty state only, without releasing anything the list held; a list that owns materials
// goes through QfMaterialListDeinitialize instead.
QfMaterialList* QfMaterialListInitialize(QfMaterialList* list) {
    list->materials = nullptr;
    list->numMaterials = 0;
    list->space = 0;
    return list;
}

// Drops one reference per entry, so an entry stored twice is released twice, matching the two
// references its appends took; the list ends empty and reusable.
QfMaterialList* QfMaterialListDeinitialize(QfMaterialList* list) {
    for (int32_t i = 0; i < list->numMaterials; ++i) QfMaterialDestroy(list->materials[i]);
    QfFree(list->materials);
    return QfMaterialListInitialize(list);
}

int32_t QfMaterialListAppendMaterial(QfMaterialList* list, QfMaterial* material) {
    if (list->numMaterials == list->space) {
        // Grows by qfMATERIALLISTGROW slots, summed in 64 bits so a capacity past INT32_MAX is
        // refused rather than wrapping; on failure the list is unchanged and -1 is answered.
        const int64_t grown = int64_t{list->space} + qfMATERIALLISTGROW;
        void* block = grown > INT32_MAX ? nullptr
                                        : QfRealloc(list->materials, sizeof(QfMaterial*) * static_cast<size_t>(grown),
                                                    qfHINTMATERIALLIST);
        if (!block) {
            QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRNOMEMORY, "No memory to grow a material list"));
            return -1;
        }
        list->materials = static_cast<QfMaterial**>(block);
        list->space = static_cast<int32_t>(grown);
    }
    list->materials[list->numMaterials] = QfMaterialAddRef(material);
    return list->numMaterials++;
}

int32_t QfMaterialListFindMaterialIndex(const QfMaterialList* list, const QfMaterial* material) {
    // Scans from the end, so with duplicate entries the last matching index is answered; -1 when
    // the material is absent or the list is empty.
    for (int32_t i = list->numMaterials - 1; i >= 0; --i) {
        if (list->materials[i] == material) return i;
    }
    return -1;
}
