// The material cache: the material and its render states are rebuilt only
// when the surface properties, colour, flags or ambient light change.
#include "graphics/d3d9/device/device_state.h"
#include "graphics/d3d9/state/state_cache_internal.h"

namespace {

// Builds a device colour from four floats passed through as they are, so callers must already have
// scaled them to the range they want.
D3DCOLORVALUE Colour(float r, float g, float b, float a) { return D3DCOLORVALUE{r, g, b, a}; }

// Packs the colour with red in the low byte and alpha in the high byte; it serves only as a
// compact key and for the opaque-white test, and is never sent to the device.
uint32_t Packed(const QfRGBA& c) {
    return static_cast<uint32_t>(c.red) | static_cast<uint32_t>(c.green) << 8 |
           static_cast<uint32_t>(c.blue) << 16 | static_cast<uint32_t>(c.alpha) << 24;
}

// Packs the colour in the device's ARGB order, alpha high and blue low, as D3DRS_AMBIENT takes it:
// red 255, green 0, blue 0, alpha 255 gives 0xFFFF0000.
DWORD Argb(const QfRGBA& c) {
    return static_cast<DWORD>(c.alpha) << 24 | static_cast<DWORD>(c.red) << 16 |
           static_cast<DWORD>(c.green) << 8 | static_cast<DWORD>(c.blue);
}

}  // namespace

// Only stores the colour. The key compare in QfD3D9MaterialSet includes it, so a change here
// rebuilds the material on the next set even when the surface is unchanged.
void QfD3D9AmbientLightColourSet(float red, float green, float blue) {
    QfD3D9Caches.ambientLight[0] = red;
    QfD3D9Caches.ambientLight[1] = green;
    QfD3D9Caches.ambientLight[2] = blue;
}

int32_t QfD3D9MaterialSet(const QfSurfaceProperties* properties, const QfRGBA* colour,
                          uint32_t geometryFlags) {
    QfD3D9MaterialKey& key = QfD3D9Caches.materialKey;
    const float* light = QfD3D9Caches.ambientLight;
    // Only the prelit and modulate bits take part, so other geometry flags that differ between
    // calls neither miss the cache nor change the material.
    const uint32_t flags = geometryFlags & (qfD3D9GEOMETRYPRELIT | qfD3D9GEOMETRYMODULATEMATERIALCOLOUR);
    if (key.valid && key.diffuse == properties->diffuse && key.ambient == properties->ambient &&
        key.colour == Packed(*colour) && key.flags == flags && key.ambientLight[0] == light[0] &&
        key.ambientLight[1] == light[1] && key.ambientLight[2] == light[2]) {
        return 1;
    }
    // The key is written before the device call so that a failed SetMaterial below can clear valid
    // and force a rebuild.
    key = QfD3D9MaterialKey{properties->diffuse, properties->ambient, Packed(*colour), flags,
                            {light[0], light[1], light[2]}, 1};

    D3DMATERIAL9& m = QfD3D9Caches.material;
    const float a = properties->ambient;
    const bool prelit = (flags & qfD3D9GEOMETRYPRELIT) != 0;
    const bool opaqueWhite = Packed(*colour) == 0xFFFFFFFFu;
    // Opaque white, with all four channels 255, takes the unmodulated branch even when the
    // modulate flag is set.
    if ((flags & qfD3D9GEOMETRYMODULATEMATERIALCOLOUR) != 0 && !opaqueWhite) {
        // Colour channels run 0 to 255, so diffuse is divided by 255 once and each channel becomes
        // diffuse times its fraction: red 128 with diffuse 1.0 gives 0.502.
        const float d = properties->diffuse / 255.0f;
        m.Diffuse = Colour(colour->red * d, colour->green * d, colour->blue * d, colour->alpha / 255.0f);
        const float s = a / 255.0f;
        // Ambient is scaled by the surface ambient, the colour and the stored ambient light:
        // ambient 0.5, green 255 and light green 0.4 give 0.5/255*255*0.4 = 0.2.
        const D3DCOLORVALUE lit =
            Colour(s * colour->red * light[0], s * colour->green * light[1], s * colour->blue * light[2], 1.0f);
        // Vertex colour feeds ambient here, so the modulated light moves into emissive and the
        // material ambient is zeroed.
        if (prelit) {
            QfD3D9RenderStateSet(D3DRS_AMBIENT, Argb(*colour));
            QfD3D9RenderStateSet(D3DRS_COLORVERTEX, TRUE);
            QfD3D9RenderStateSet(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
            QfD3D9RenderStateSet(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
            m.Ambient = Colour(0.0f, 0.0f, 0.0f, 1.0f);
            m.Emissive = lit;
        } else {
            QfD3D9RenderStateSet(D3DRS_AMBIENT, 0xFFFFFFFFu);
            QfD3D9RenderStateSet(D3DRS_COLORVERTEX, FALSE);
            QfD3D9RenderStateSet(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
            QfD3D9RenderStateSet(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
            m.Ambient = lit;
            m.Emissive = Colour(0.0f, 0.0f, 0.0f, 1.0f);
        }
    } else {
        const float d = properties->diffuse;
        m.Diffuse = Colour(d, d, d, 1.0f);
        QfD3D9RenderStateSet(D3DRS_AMBIENT, 0xFFFFFFFFu);
        QfD3D9RenderStateSet(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
        // Prelit geometry without modulation takes its emissive from the vertex colour, so its
        // baked colours add to the lighting.
        QfD3D9RenderStateSet(D3DRS_COLORVERTEX, prelit ? TRUE : FALSE);
        QfD3D9RenderStateSet(D3DRS_EMISSIVEMATERIALSOURCE, prelit ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
        m.Emissive = Colour(0.0f, 0.0f, 0.0f, 1.0f);
        // An ambient of exactly 1 takes the light unscaled, which gives the same values as the
        // multiply.
        if (a == 1.0f) {
            m.Ambient = Colour(light[0], light[1], light[2], 1.0f);
        } else {
            m.Ambient = Colour(light[0] * a, light[1] * a, light[2] * a, 1.0f);
        }
    }
    // Specular and power are zeroed on every rebuild, so the material carries no highlights.
    m.Specular = Colour(0.0f, 0.0f, 0.0f, 1.0f);
    m.Power = 0.0f;
    IDirect3DDevice9* device = QfD3D9Device.device;
    // A material the device did not take is not what it holds: the next
    // set of the same key is sent again.
    if (device == nullptr || FAILED(device->SetMaterial(&m))) {
        key.valid = 0;
        return 0;
    }
    return 1;
}
