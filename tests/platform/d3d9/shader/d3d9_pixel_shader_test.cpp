// Pixel shaders 1.1 on the combiner: every instruction and modifier against
// hand-computed colours, the six material-effect shaders, and a texture-stage
// set-up against its pixel-shader equivalent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/d3d9/d3dx9.h"
#include "tests/platform/d3d9/d3d9_raster_fixture.h"
#include "tests/platform/d3d9/shader_texts.h"

namespace {

struct Rgba {
    float r, g, b, a;
};

D3DCOLOR Argb(const Rgba& c) {
    auto byte = [](float v) { return static_cast<D3DCOLOR>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// Inputs every case sees (each an exact multiple of 1/255 where it is a
// colour): v0 the quad's diffuse, t0-t2 one-texel textures, c0 and c1.
constexpr Rgba kV0{0.6f, 0.4f, 0.2f, 0.8f};
constexpr Rgba kT0{0.2f, 0.4f, 1.0f, 0.6f};
constexpr Rgba kT1{1.0f, 0.6f, 0.0f, 0.4f};
constexpr Rgba kT2{0.4f, 0.2f, 0.8f, 1.0f};
constexpr Rgba kC0{0.5f, 0.25f, 1.0f, 0.5f};
constexpr Rgba kC1{-0.5f, 0.5f, 0.75f, 0.2f};

class PixelShader : public D3D9RasterFixture {
protected:
    void SetUp() override {
        D3D9RasterFixture::SetUp();
        device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        const Rgba texels[3] = {kT0, kT1, kT2};
        for (DWORD s = 0; s < 3; ++s) {
            textures_[s] = MakeTexture(1, 1, {Argb(texels[s])});
            device_->SetTexture(s, textures_[s]);
            device_->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 0);
        }
        const float constants[8] = {kC0.r, kC0.g, kC0.b, kC0.a, kC1.r, kC1.g, kC1.b, kC1.a};
        device_->SetPixelShaderConstantF(0, constants, 2);
        // A target with alpha, so the alpha results are kept.
        ASSERT_EQ(device_->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target_,
                                              nullptr),
                  D3D_OK);
        device_->GetRenderTarget(0, &back_);
        device_->SetRenderTarget(0, target_);
    }

    // The pixels of the alpha target.
    qfd3d9::Image Target() {
        qfd3d9::Image image;
        image.width = image.height = kSize;
        D3DLOCKED_RECT lr;
        EXPECT_EQ(target_->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (UINT y = 0; y < kSize; ++y) {
            const auto* row = reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch);
            image.pixels.insert(image.pixels.end(), row, row + kSize);
        }
        target_->UnlockRect();
        return image;
    }

    void TearDown() override {
        device_->SetPixelShader(nullptr);
        if (back_ != nullptr) {
            device_->SetRenderTarget(0, back_);
            back_->Release();
        }
        if (target_ != nullptr) target_->Release();
        for (DWORD s = 0; s < 3; ++s) {
            device_->SetTexture(s, nullptr);
            if (textures_[s] != nullptr) textures_[s]->Release();
        }
        D3D9RasterFixture::TearDown();
    }

    IDirect3DPixelShader9* Create(const std::string& text) {
        ID3DXBuffer* code = nullptr;
        ID3DXBuffer* errors = nullptr;
        const HRESULT hr =
            D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &code, &errors);
        if (FAILED(hr)) {
            ADD_FAILURE() << text << static_cast<const char*>(errors->GetBufferPointer());
            errors->Release();
            return nullptr;
        }
        IDirect3DPixelShader9* shader = nullptr;
        EXPECT_EQ(device_->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), D3D_OK)
            << text;
        code->Release();
        return shader;
    }

    D3DCOLOR Shade(const std::string& text, D3DCOLOR diffuse) {
        IDirect3DPixelShader9* shader = Create(text);
        if (shader == nullptr) return 0;
        device_->SetPixelShader(shader);
        Quad(0, 0, 16, 16, 0.5f, diffuse);
        device_->SetPixelShader(nullptr);
        shader->Release();
        return Target().at(8, 8);
    }

    IDirect3DTexture9* textures_[3] = {};
    IDirect3DSurface9* target_ = nullptr;
    IDirect3DSurface9* back_ = nullptr;
};

void ExpectNear(D3DCOLOR actual, D3DCOLOR expected, const std::string& what) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
        EXPECT_LE(std::abs(a - e), 1) << what << std::hex << " got " << actual << " want " << expected;
    }
}

struct Case {
    const char* body;  // after "ps_1_1\ntex t0\n"
    Rgba expected;     // before the final clamp to [0, 1]
};

TEST_F(PixelShader, EachInstructionAndModifierOnHandComputedColours) {
    const Case cases[] = {
        {"mov r0, v0", kV0},
        {"mov r0, t0", kT0},
        {"add r0, v0, t0", {0.8f, 0.8f, 1.2f, 1.4f}},
        {"sub r0, v0, c0", {0.1f, 0.15f, -0.8f, 0.3f}},
        {"mul r0, v0, t0", {0.12f, 0.16f, 0.2f, 0.48f}},
        {"mad r0, v0, t0, c0", {0.62f, 0.41f, 1.2f, 0.98f}},
        {"lrp r0, c0, v0, t0", {0.4f, 0.4f, 0.2f, 0.7f}},
        {"dp3 r0, v0, c0", {0.6f, 0.6f, 0.6f, 0.6f}},
        {"mov r0, v0\ncnd r0, r0.a, v0, t0", kV0},
        {"mov r0, c0\ncnd r0, r0.a, v0, t0", kT0},
        // Source modifiers and the alpha replicate.
        {"mov r0, v0_bx2", {0.2f, -0.2f, -0.6f, 0.6f}},
        {"mov r0, v0_bias", {0.1f, -0.1f, -0.3f, 0.3f}},
        {"mov r0, -c1", {0.5f, -0.5f, -0.75f, -0.2f}},
        {"mov r0, 1-v0", {0.4f, 0.6f, 0.8f, 0.2f}},
        {"mov r0, -c1_bias", {1.0f, 0.0f, -0.25f, 0.3f}},
        {"mul r0, v0, c0.a", {0.3f, 0.2f, 0.1f, 0.4f}},
        {"mul r0, v0, 1-t0.a", {0.24f, 0.16f, 0.08f, 0.32f}},
        // Instruction modifiers.
        {"mov_x2 r0, v0", {1.2f, 0.8f, 0.4f, 1.6f}},
        {"mul_x4 r0, v0, c0", {1.2f, 0.4f, 0.8f, 1.6f}},
        {"mov_d2 r0, v0", {0.3f, 0.2f, 0.1f, 0.4f}},
        {"sub_sat r0, v0, c0", {0.1f, 0.15f, 0.0f, 0.3f}},
        // _sat clamps at 0 where the register keeps its value: seen by a later add.
        {"sub_sat r1, v0, c0\nadd r0, r1, c0", {0.6f, 0.4f, 1.0f, 0.8f}},
        // Intermediate values keep their sign within [-1, 1].
        {"mov r1, -v0\nmov r0, -r1", kV0},
        {"mul_x4 r1, -v0, c0\nmov_d2 r0, -r1", {0.5f, 0.2f, 0.4f, 0.5f}},
        // Write masks and co-issue, into one register and into two.
        {"mov r0, v0\nmov r0.a, c0", {0.6f, 0.4f, 0.2f, 0.5f}},
        {"mul r0.rgb, v0, t0\n+add r0.a, v0, c0", {0.12f, 0.16f, 0.2f, 1.3f}},
        {"mov r1.rgb, v0\n+mov r0.a, c0\nmov r0.rgb, r1", {0.6f, 0.4f, 0.2f, 0.5f}},
        {"mov r1, c0\nmov r1.rgb, v0\nmov r0, r1", {0.6f, 0.4f, 0.2f, 0.5f}},
        {"mul_x2 r0.rgb, v0, t0\n+mov r0.a, c0", {0.24f, 0.32f, 0.4f, 0.5f}},
        // A pair where one half saturates: each half keeps its own range,
        // seen by a later add (the final clamp alone would hide it).
        {"sub_sat r0.rgb, v0, c0\n+sub r0.a, t0, v0\nadd r0, r0, c0", {0.6f, 0.4f, 1.0f, 0.3f}},
        {"sub r0.rgb, v0, c0\n+sub_sat r0.a, t0, v0\nadd r0, r0, c0", {0.6f, 0.4f, 0.2f, 0.5f}},
        // Eight co-issued pairs into two registers: sixteen combiner stages.
        {"mov r1.rgb, v0\n+mov r0.a, c0\nmov_d2 r1.rgb, r1\n+mov r0.a, c0\nmov_d2 r1.rgb, r1\n+mov r0.a, c0\n"
         "mov_d2 r1.rgb, r1\n+mov r0.a, c0\nmov_d2 r1.rgb, r1\n+mov r0.a, c0\nmov_d2 r1.rgb, r1\n+mov r0.a, c0\n"
         "mov_d2 r1.rgb, r1\n+mov r0.a, c0\nadd r0.rgb, r1, c0\n+mov r1.a, c0",
         {0.6f / 64 + 0.5f, 0.4f / 64 + 0.25f, 0.2f / 64 + 1.0f, 0.5f}},
        // Ten stages: the ones past the eighth end where the program does.
        {"mov r1.rgb, v0\n+mov r0.a, c0\nmov_d2 r1.rgb, r1\n+mov r0.a, t0\nmov_d2 r1.rgb, r1\n+mov r0.a, t0\n"
         "mov_d2 r1.rgb, r1\nmov_d2 r1.rgb, r1\nadd r0.rgb, r1, c0\n+mov r1.a, c0",
         {0.6f / 16 + 0.5f, 0.4f / 16 + 0.25f, 0.2f / 16 + 1.0f, 0.6f}},
        // The same, with stages past the eighth reading samples taken by the first ones.
        {"tex t1\ntex t2\nmov r1.rgb, v0\n+mov r0.a, c0\nmov_d2 r1.rgb, r1\n+mov r0.a, t0\n"
         "mov_d2 r1.rgb, r1\n+mov r0.a, t0\nmov_d2 r1.rgb, r1\n+mov r0.a, t0\nmov_d2 r1.rgb, r1\n+mov r0.a, t0\n"
         "mov_d2 r1.rgb, r1\n+mov r0.a, t0\nmov_d2 r1.rgb, r1\n+mov r0.a, t0\nmad r0.rgb, t1, t2, r1\n+mov r1.a, c0",
         {0.4f + 0.6f / 64, 0.12f + 0.4f / 64, 0.2f / 64, 0.6f}},
        // A constant the program defines overrides the device's.
        {"mov r0, c0\nmov r0, c2", {0.25f, 0.5f, 0.75f, 1.0f}},
        // Defined constants are clamped to [-1, 1] like the device's.
        {"mul r0, c3, v0", {0.6f, -0.4f, 0.1f, 0.8f}},
    };
    for (const Case& c : cases) {
        std::string text = "ps_1_1\n";
        if (std::string(c.body).find("c2") != std::string::npos) text += "def c2, 0.25, 0.5, 0.75, 1\n";
        if (std::string(c.body).find("c3") != std::string::npos) text += "def c3, 2, -2, 0.5, 4\n";
        text += "tex t0\n" + std::string(c.body) + "\n";
        ExpectNear(Shade(text, Argb(kV0)), Argb(c.expected), c.body);
    }
}

Rgba Mul(Rgba a, Rgba b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }
Rgba Add(Rgba a, Rgba b) { return {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a}; }
Rgba Scale(Rgba a, float k) { return {a.r * k, a.g * k, a.b * k, a.a * k}; }
Rgba Clamp(Rgba a) {
    auto c = [](float v) { return std::clamp(v, -1.0f, 1.0f); };
    return {c(a.r), c(a.g), c(a.b), c(a.a)};
}

// The formulas of the six effects, colour channels only (the first three
// also fix the alpha).
TEST_F(PixelShader, MaterialEffectShadersComputeTheirFormulas) {
    const Rgba bump = Clamp(Add(Mul(Scale(kT0, 1 - kT0.a), kV0), Mul(Scale(kT1, kT1.a), kV0)));
    const Rgba b = Clamp(Add(Mul(Rgba{kT0.r * (1 - kT0.a), kT0.g * (1 - kT0.a), kT0.b * (1 - kT0.a), kT0.a}, kV0),
                             Mul(Rgba{kT1.r * kT1.a, kT1.g * kT1.a, kT1.b * kT1.a, kT1.a}, kV0)));
    const Rgba expected[6] = {
        bump,
        {kT0.r * kV0.r + kT1.r * kT1.a * kC0.r, kT0.g * kV0.g + kT1.g * kT1.a * kC0.g, kT0.b * kV0.b + kT1.b * kT1.a * kC0.b,
         kT0.a * kV0.a},
        {kT0.r * kT0.a * kC0.r + kV0.r, kT0.g * kT0.a * kC0.g + kV0.g, kT0.b * kT0.a * kC0.b + kV0.b, kV0.a},
        Add(bump, Mul(Scale(kT2, kT2.a), kC0)),
        Add(b, Mul(Scale(kT2, kT2.a * b.a), kC0)),
        Add(b, Mul(Scale(kT2, b.a), kC0)),
    };
    for (int i = 0; i < 6; ++i) {
        const D3DCOLOR got = Shade(qftest::kEffectPs[i], Argb(kV0));
        const D3DCOLOR want = Argb(expected[i]);
        const D3DCOLOR mask = i <= 2 ? 0xFFFFFFFFu : 0x00FFFFFFu;
        ExpectNear(got & mask, want & mask, qftest::kEffectPs[i]);
    }
}

// Stage 0 texture x diffuse, stage 1 current + texture x factor, against
// "mul r0, t0, v0 / mad r0.rgb, t1, c0, r0" over gradients and textures
// of several texels.
TEST_F(PixelShader, TextureStagesAndTheirPixelShaderGiveTheSamePixels) {
    std::vector<D3DCOLOR> a, b;
    for (int i = 0; i < 16; ++i) {
        a.push_back(0x80000000u | static_cast<D3DCOLOR>(i * 16) << 16 | static_cast<D3DCOLOR>(255 - i * 12) << 8 | 0x40u);
        b.push_back(0xFF000000u | static_cast<D3DCOLOR>(i * 9) << 16 | 0x2000u | static_cast<D3DCOLOR>(i * 15));
    }
    IDirect3DTexture9* ta = MakeTexture(4, 4, a);
    IDirect3DTexture9* tb = MakeTexture(4, 4, b);
    device_->SetTexture(0, ta);
    device_->SetTexture(1, tb);
    for (DWORD s = 0; s < 2; ++s) {
        device_->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device_->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }
    const D3DCOLOR factor = 0x80C04020u;
    const ScreenVertex q[4] = {{0, 0, 0.5f, 1, 0xFFFF8040, 0, 0},    {64, 0, 0.5f, 1, 0x8040FF80, 1, 0},
                               {0, 64, 0.5f, 1, 0xC08080FF, 0, 1},   {64, 64, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
    device_->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
    ModulateTextureByDiffuse(device_, 0);
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
    device_->SetTextureStageState(1, D3DTSS_COLORARG0, D3DTA_CURRENT);
    device_->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device_->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    device_->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    DrawScreen(D3DPT_TRIANGLESTRIP, 2, q);
    const qfd3d9::Image stages = Target();

    const float c0[4] = {static_cast<float>(0xC0) / 255, static_cast<float>(0x40) / 255, static_cast<float>(0x20) / 255,
                         static_cast<float>(0x80) / 255};
    device_->SetPixelShaderConstantF(0, c0, 1);
    IDirect3DPixelShader9* shader = Create("ps_1_1\ntex t0\ntex t1\nmul r0, t0, v0\nmad r0.rgb, t1, c0, r0\n");
    ASSERT_NE(shader, nullptr);
    device_->SetPixelShader(shader);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawScreen(D3DPT_TRIANGLESTRIP, 2, q);
    const qfd3d9::Image shaded = Target();
    device_->SetPixelShader(nullptr);
    shader->Release();
    // The same arithmetic in the same order: at most one step apart.
    int maxDifference = 0;
    for (UINT y = 0; y < kSize; ++y) {
        for (UINT x = 0; x < kSize; ++x) {
            for (int shift = 0; shift < 32; shift += 8) {
                const int d = std::abs(static_cast<int>((stages.at(x, y) >> shift) & 0xFF) -
                                       static_cast<int>((shaded.at(x, y) >> shift) & 0xFF));
                maxDifference = std::max(maxDifference, d);
            }
        }
    }
    EXPECT_LE(maxDifference, 1);
    EXPECT_NE(stages.at(5, 40), stages.at(40, 5));  // the picture is not flat
    device_->SetTexture(0, textures_[0]);
    device_->SetTexture(1, textures_[1]);
    ta->Release();
    tb->Release();
}

TEST_F(PixelShader, ShadersTheCombinerCannotRunAreRefused) {
    IDirect3DPixelShader9* shader = nullptr;
    // texcoord is valid 1.1 but has no combiner form.
    std::vector<DWORD> tokens = {0xFFFF0101, 0x00000040, 0xB00F0000, 0x00000001, 0x800F0000, 0xB0E40000, 0x0000FFFF};
    EXPECT_EQ(device_->CreatePixelShader(tokens.data(), &shader), D3DERR_INVALIDCALL);
}

}  // namespace
