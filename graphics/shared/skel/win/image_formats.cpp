/*
 * Registers the BMP and then the PNG reader with the image library; the first refusal fails the
 * event and PNG is not tried.
 */
#include "graphics/core/images/image_format.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "graphics/toolkits/bmp_reader.h"
#include "graphics/toolkits/png_reader.h"

std::int32_t SkelRegisterImageFormats() {
    if (!QfImageRegisterFileFormat("bmp", QfImageReadBmp, nullptr)) return SKEL_RESULT_FAIL;
    if (!QfImageRegisterFileFormat("png", QfImageReadPng, nullptr)) return SKEL_RESULT_FAIL;
    return SKEL_RESULT_SUCCESS;
}
