// The framework font over the 2D toolkit.
#include "framework/font/font.h"

#include <cstdio>
#include <string>

#include "framework/application/framework_globals.h"
#include "framework/content/load_report.h"
#include "graphics/core/cameras/camera.h"
#include "graphics/core/textures/tex_dictionary.h"
#include "graphics/core/textures/texture.h"
#include "graphics/shared/skel/win/skeleton.h"
#include "graphics/toolkits/brush2d.h"
#include "graphics/toolkits/font2d.h"
#include "graphics/toolkits/toolkit2d.h"

namespace {

// The folder separator of the shell's native paths.
constexpr char kPathSeparator = '\\';
// Every toolkit texture (the font's pages) is sampled bilinearly.
constexpr std::uint8_t kFontFilter = qfFILTERLINEAR;

// Gives one toolkit texture bilinear filtering and answers it; the extra argument is unused.
QfTexture* SetTextureFilter(QfTexture* texture, void*) {
    texture->filterMode = kFontFilter;
    return texture;
}

}  // namespace

CFont::~CFont() = default;

int CFont::Load(QfCamera* camera) {
    Qf2dOpen(camera);
    // "FONTS", the separator and the terminator take 7 of the 8 bytes.
    char folder[8];
    std::snprintf(folder, sizeof(folder), "FONTS%c", kPathSeparator);
    char* path = SkelMakeNativePath(folder);
    Qf2dFontSetPath(path);
    SkelFreeNativePath(path);
    // Discards any reason left from earlier reads, so that a reason taken after a failure belongs
    // to this font.
    TakeReadReason();
    m_Font = Qf2dFontRead(kFrameworkFontName);
    if (m_Font == nullptr) {
        // The reader's reason, when it gave one, on the next line.
        const std::string reason = TakeReadReason();
        std::string text = "Unable to load font TSA16\nPlease update your assets";
        if (!reason.empty()) text += "\n" + reason;
        ShowErrorMessage(text.c_str());
        return 0;
    }
    m_Brush = Qf2dBrushCreate();
    // The filter is set on every texture in the toolkit's dictionary, which includes the font's
    // pages just read.
    if (QfTexDictionary* textures = Qf2dGetTextureDictionary()) {
        QfTexDictionaryForEachTexture(textures, SetTextureFilter, nullptr);
    }
    Qf2dSetFlatteningTolerance(1.0f);
    // The 2D layer sits at 1.1 times the near plane distance; for example, a near plane of 0.1
    // gives 0.11. Without a camera the depth is not set.
    if (camera != nullptr) Qf2dSetLayerDepth(camera->nearPlane * 1.1f);
    return 1;
}

void CFont::Print(const char* text, QfVector2* position, float height) {
    // Before a successful Load and after Release the font is null, so Print draws nothing.
    if (m_Font == nullptr || text == nullptr) return;
    Qf2dFontRenderString(m_Font, text, height, position, m_Brush);
}

int CFont::Release() {
    if (m_Font != nullptr) Qf2dFontDestroy(m_Font);
    if (m_Brush != nullptr) Qf2dBrushDestroy(m_Brush);
    m_Font = nullptr;
    m_Brush = nullptr;
    return 1;
}
