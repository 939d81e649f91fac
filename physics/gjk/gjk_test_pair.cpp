// The support-function path of the narrow phase for one item pair.
#include "physics/contact/general_primitive.h"
#include "physics/gjk/gjk.h"

QfpGjkEnds* QfpGjkEndsOfItems(QfpGjkEnds* ends, const QfpPrimitiveItemPair* itemPair) {
    return QfpGjkEndsOfVolumes(ends, itemPair->a->volume, itemPair->a->frame, itemPair->b->volume,
                               itemPair->b->frame);
}

std::int32_t QfpGjkTestPair(const QfpPrimitiveItemPair* itemPair, float margin, QfpPrimitivePair* candidate,
                            float worldScale) {
    QfpGjkEnds ends;
    QfpGjkEndsOfItems(&ends, itemPair);
    if (!QfpGjkSeparation(&ends, margin, &candidate->normal, &candidate->planeOffset, &candidate->separation,
                          worldScale) ||
        !(candidate->separation < margin)) {
        return 0;
    }
    // A class that offers no support feature gives no candidate.
    return QfpGeneralPrimitiveSupportFeatures(itemPair, candidate, candidate->a.feature.points) >= 0 ? 1 : 0;
}
