// The whole scan-code table against the documented codes.
#include <map>

#include "tests/graphics/shared/skel/win/skel_doubles.h"

namespace {

TEST(SkelKeyTable, EveryScanCodeGivesItsDocumentedKeyAndTheRestNone) {
    // Maps each scan code to its expected key code; scan codes missing from the map expect 0xFF.
    std::map<int, int> expected;
    const char* digits = "1234567890";
    // Digit and letter rows run in scan-code order: scan 0x02 is '1' and 0x0B is '0'.
    for (int i = 0; i < 10; ++i) expected[0x02 + i] = digits[i];
    const char* top = "qwertyuiop";
    for (int i = 0; i < 10; ++i) expected[0x10 + i] = top[i];
    const char* middle = "asdfghjkl";
    for (int i = 0; i < 9; ++i) expected[0x1E + i] = middle[i];
    const char* bottom = "zxcvbnm";
    for (int i = 0; i < 7; ++i) expected[0x2C + i] = bottom[i];
    const int punctuation[][2] = {{0x0C, 0x2D}, {0x0D, 0x3D}, {0x1A, 0x5B}, {0x1B, 0x5D},
                                  {0x27, 0x3B}, {0x28, 0x27}, {0x29, 0x60}, {0x2B, 0x23},
                                  {0x33, 0x2C}, {0x34, 0x2E}, {0x35, 0x2F}, {0x39, 0x20},
                                  {0x56, 0x5C}};
    for (const auto& p : punctuation) expected[p[0]] = p[1];
    for (int i = 0; i < 10; ++i) expected[0x3B + i] = 0x81 + i;  // F1-F10
    // Some keys have two scan codes: 0x47 and 0xC7 both give 0x8F, and 0x45 and 0xC5 both give
    // 0xA1.
    const int others[][2] = {
        {0x01, 0x80}, {0x57, 0x8B}, {0x58, 0x8C}, {0xD2, 0x8D}, {0xD3, 0x8E}, {0xC7, 0x8F},
        {0x47, 0x8F}, {0xCF, 0x90}, {0xC9, 0x91}, {0xD1, 0x92}, {0xC8, 0x93}, {0xD0, 0x94},
        {0xCB, 0x95}, {0xCD, 0x96}, {0x52, 0x97}, {0x53, 0x98}, {0x4F, 0x9A}, {0x49, 0x9B},
        {0x51, 0x9C}, {0x48, 0x9D}, {0x50, 0x9E}, {0x4B, 0x9F}, {0x4D, 0xA0}, {0x45, 0xA1},
        {0xC5, 0xA1}, {0xB5, 0xA2}, {0x37, 0xA3}, {0x4A, 0xA4}, {0x4E, 0xA5}, {0x9C, 0xA6},
        {0x4C, 0xA7}, {0x0E, 0xA8}, {0x0F, 0xA9}, {0x3A, 0xAA}, {0x1C, 0xAB}, {0x2A, 0xAC},
        {0x36, 0xAD}, {0x1D, 0xAE}, {0x9D, 0xAF}, {0x38, 0xB0}, {0xB8, 0xB1},
    };
    for (const auto& p : others) expected[p[0]] = p[1];

    // A total of 100 also proves that no scan code was listed in two rows: 10 + 10 + 9 + 7 + 13 +
    // 10 + 41.
    int keys = 0;
    // Every scan code from 0 to 255 is checked, listed or not.
    for (int scan = 0; scan < 256; ++scan) {
        auto it = expected.find(scan);
        const int code = it == expected.end() ? 0xFF : it->second;
        EXPECT_EQ(SkelTranslateScanCode(scan), code) << std::hex << "scan 0x" << scan;
        if (code != 0xFF) ++keys;
    }
    EXPECT_EQ(keys, 100);  // 49 printable, 51 others
    // Code 0x99 comes from no key.
    for (int scan = 0; scan < 256; ++scan) EXPECT_NE(SkelTranslateScanCode(scan), 0x99);
    // Values outside 0 to 255, whether negative or above, give 0xFF.
    EXPECT_EQ(SkelTranslateScanCode(-1), 0xFF);
    EXPECT_EQ(SkelTranslateScanCode(256), 0xFF);
    EXPECT_EQ(SkelTranslateScanCode(0x17F), 0xFF);
}

}  // namespace
