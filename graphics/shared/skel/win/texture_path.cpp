// The image search path for the textures of a world file.
#include <cstring>
#include <string>

#include "graphics/core/images/image_format.h"
#include "graphics/shared/skel/win/skeleton.h"

std::int32_t SkelSetTexturePath(const char* filePath) {
    if (filePath == nullptr) filePath = "";
    const std::string path = filePath;
    // First the folder named after the file: models\lab.qfw gives models\lab\.
    std::string search;
    const std::size_t dot = path.rfind('.');
    if (dot != std::string::npos) search = path.substr(0, dot) + "\\;";
    else search = path + ";";
    // Then the textures folder beside the file.
    const std::size_t slash = path.size() > 1 ? path.rfind('\\') : std::string::npos;
    if (slash != std::string::npos && slash >= 1) search += path.substr(0, slash + 1);
    search += "textures\\";
    QfImageSetPath(search.c_str());
    return SKEL_RESULT_SUCCESS;
}
