#pragma once
// Textures from image files: the texture module's default read, mipmap and
// mip-name hooks, installed when the module opens. A read finds the image
// (and mask) on the image search path, lets the driver choose the raster's
// size and format, resamples and re-quantises the picture to fit, reads or
// makes the mip levels, applies gamma and writes the levels.
#include <cstdint>

struct QfImage;
struct QfRaster;
struct QfTexture;

// Names are cut to 255 characters (0x8000001E) and copied into buffers with
// room behind them for a mip suffix (2 characters) and then the longest
// registered extension (19 with its full stop), so neither overflows.
constexpr int32_t qfTEXTUREREADNAMELENGTH = 256;
constexpr int32_t qfTEXTUREREADMIPSUFFIX = 2;
constexpr int32_t qfTEXTUREREADNAMEBUFFER = qfTEXTUREREADNAMELENGTH + qfTEXTUREREADMIPSUFFIX + 20;
// Level lists hold at most this many images; deeper mip chains get only
// their first 16 levels written.
constexpr int32_t qfTEXTUREREADMAXLEVELS = 16;

// Raster type-and-format words a read asks for.
constexpr int32_t qfTEXTUREREADPLAIN = 0x4;
constexpr int32_t qfTEXTUREREADMIPMAPPED = 0x8004;
constexpr int32_t qfTEXTUREREADAUTOMIPMAPPED = 0x9004;

// The read hook: mipmapping on hands over to QfTextureReadMipmapped. A new
// texture named by name and maskName (null or empty: no mask), or null
// with nothing left behind.
QfTexture* QfTextureReadDefault(const char* name, const char* maskName);
// Every level of the raster from its own file (or, with automatic mip
// levels, the top level only). Null with nothing left behind on failure.
QfTexture* QfTextureReadMipmapped(const char* name, const char* maskName);

// The mipmap hook: rebuilds levels 1 and below of the raster from level 0,
// taken from the image when given (kept by the caller, never destroyed
// here) or read back from the raster. The raster, or null (the raster is
// left to the caller either way).
QfRaster* QfTextureGenerateMipmapsDefault(QfRaster* raster, QfImage* image);

// The mip-name hook: levels 1 to 15 append "m" and the level's lower-case
// hex digit to name, and to mask unless it is empty; other levels leave
// both. The buffers need 2 characters of room. Answers 1.
int32_t QfTextureMipmapNameDefault(char* name, char* mask, uint8_t level, int32_t format);

// The picture for a raster. width, height, depth and format are in/out:
// when width or height is 0 the driver chooses all four (a refusal records
// 0x80000009 and answers null). A picture of another size is resampled,
// and a 4- or 8-bit source re-quantised to 16 or 256 colours. The name and
// mask may be given without an extension; they are cut at 255 characters
// plus a mip suffix (257). The image belongs to the caller.
QfImage* QfTextureReadImage(const char* name, const char* mask, int32_t flags, int32_t* width,
                            int32_t* height, int32_t* depth, int32_t* format);

// Gives count images (at most 16) one palette of 1 << bits entries in
// palette. When the first image has at most bits bits and every other image
// has the same depth and an equal palette, the images stay and the palette
// is copied. Otherwise each image is replaced by a new one of depth bits
// whose palette pointer is the buffer (shared, not owned: destroy those
// images before the buffer goes away); the old image is destroyed unless it
// is keep. Answers 1, or 0 with the images unchanged.
int32_t QfTexturePalettiseLevels(uint8_t (*palette)[4], QfImage* keep, QfImage** images,
                                 int32_t count, int32_t bits);

// Internal to the texture readers.
namespace qf_texture_read {

// Copies text into a name buffer, cut at limit characters with 0x8000001E.
void CopyName(char* buffer, const char* text, int32_t limit = qfTEXTUREREADNAMELENGTH - 1);
// Level count of the raster within 1 and 16 (0 when the driver refused).
int32_t LevelCount(QfRaster* raster);
// Palettised raster: one palette for all levels, gamma once on it;
// otherwise gamma on every level's image. False when the shared palette
// could not be made (the images are unchanged).
bool PrepareLevels(QfRaster* raster, uint8_t (*palette)[4], QfImage* keep, QfImage** images,
                   int32_t count);
// Locks (5), writes and unlocks each level; a level that cannot be locked
// is skipped. Every image but keep is destroyed, also after a failed write.
bool WriteLevels(QfRaster* raster, QfImage** images, int32_t count, const QfImage* keep);

}  // namespace qf_texture_read
