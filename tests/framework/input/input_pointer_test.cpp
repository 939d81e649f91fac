// The pointer's set-up: the DirectInput device made at once or left to the
// heads-up panel, and "POINTER.BMP" read from the models' texture folder
// with itself as the mask, on an engine started on the Direct3D 9 driver.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/core/engine/engine.h"
#include "graphics/core/images/image_format.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/textures/texture.h"
#include "graphics/toolkits/bmp_reader.h"
#include "graphics/toolkits/fs_manager.h"
#include "graphics/toolkits/win32_fs.h"
#include "platform/win32/window/window.h"
#include "tests/framework/input/input_fixture.h"
#include "tests/graphics/toolkits/bmp_writer.h"

namespace {

namespace fs = std::filesystem;

class PointerSetupTest : public inputtest::InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        ASSERT_NE(QfEngineInit(nullptr, 0, 0), 0);
        ASSERT_EQ(QfEngineOpen(&window_), 1);
        ASSERT_EQ(QfEngineStart(), 1);
        engine_ = true;
        char pattern[] = "/tmp/qf_pointer_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(QfFsManagerOpen(0), 1);
        QfFileSystem* root = QfWin32FsCreate(4, (dir_ + "\\").c_str(), "root");
        ASSERT_EQ(QfFsManagerRegister(root), 1);
        QfFsManagerSetDefault(root);
        ASSERT_EQ(QfImageRegisterFileFormat("bmp", QfImageReadBmp, nullptr), 1);
    }
    void TearDown() override {
        // The pointer texture goes with the singleton, before the engine.
        CInput::DestroyInstance();
        if (engine_) {
            QfFsManagerClose();
            QfEngineStop();
            QfEngineClose();
            QfEngineTerm();
        }
        if (!dir_.empty()) fs::remove_all(dir_);
        InputTest::TearDown();
    }

    // A 2x2 grey picture under the models' texture folder.
    void PutPointer() {
        fs::create_directories(dir_ + "/MODELS/TEXTURES");
        qftest::BmpFile f;
        f.width = 2;
        f.height = 2;
        f.pixels = qftest::PadRows({{0x80, 0x80, 0x80, 0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00, 0x40, 0x40, 0x40}});
        const std::vector<uint8_t> bytes = qftest::WriteBmp(f);
        std::ofstream(dir_ + "/MODELS/TEXTURES/POINTER.BMP", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    bool engine_ = false;
    std::string dir_;
};

TEST_F(PointerSetupTest, WithoutAPanelTheDeviceIsMadeAtOnceAndThePictureReadFromTheTextureFolder) {
    PutPointer();
    EXPECT_EQ(input_->SetupPointer(), 1);
    ASSERT_NE(input_->m_MouseDevice, nullptr);
    EXPECT_TRUE(input_->m_MouseDevice->Exists());
    EXPECT_EQ(qfwin32::CursorDisplayCounter(), -1);
    ASSERT_NE(input_->m_PointerTexture, nullptr);
    EXPECT_STREQ(input_->m_PointerTexture->name, "POINTER.BMP");
    EXPECT_STREQ(input_->m_PointerTexture->mask, "POINTER.BMP");
    ASSERT_NE(input_->m_PointerTexture->raster, nullptr);
    EXPECT_EQ(input_->m_PointerTexture->raster->width, 2);
    EXPECT_TRUE(qfwin32::MessageBoxes().empty());
}

TEST_F(PointerSetupTest, WithAPanelTheDeviceWaitsForThePanelToClose) {
    PutPointer();
    int panel = 0;
    gHud = reinterpret_cast<CHud*>(&panel);  // only its presence is looked at
    EXPECT_EQ(input_->SetupPointer(), 1);
    ASSERT_NE(input_->m_MouseDevice, nullptr);
    EXPECT_FALSE(input_->m_MouseDevice->Exists());
    EXPECT_EQ(qfdinput::LiveObjects(), 0);
    EXPECT_EQ(qfwin32::CursorDisplayCounter(), 0);
    input_->SetDirectInput(true);  // the panel closes
    EXPECT_TRUE(input_->m_MouseDevice->Exists());
    gHud = nullptr;
}

TEST_F(PointerSetupTest, AMissingPictureIsReported) {
    fs::create_directories(dir_ + "/MODELS");
    PutPointer();
    fs::rename(dir_ + "/MODELS/TEXTURES/POINTER.BMP", dir_ + "/MODELS/POINTER.BMP");  // not where it is looked for
    EXPECT_EQ(input_->SetupPointer(), 0);
    EXPECT_EQ(input_->m_PointerTexture, nullptr);
    ASSERT_EQ(qfwin32::MessageBoxes().size(), 1u);
    EXPECT_EQ(qfwin32::MessageBoxes()[0].text, "Texture not found : 'POINTER.BMP'");
    EXPECT_TRUE(input_->m_MouseDevice->Exists());  // the mouse works without its picture
}

}  // namespace
