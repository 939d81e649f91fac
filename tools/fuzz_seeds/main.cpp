// Writes a small corpus of valid inputs for every fuzz target, so that a run
// starts past the headers:
//
//   qf_fuzz_seeds <directory>     (the committed corpora: fuzz/seeds)
//
// Each target gets <directory>/<target>/<name> files. Chunk data is written
// through the engine's own stream writers over memory streams.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/chunk_reader_plugins.h"
#include "graphics/core/streams/chunk_header.h"
#include "graphics/core/engine/engine.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/engine/plugin_registry.h"
#include "graphics/core/streams/stream.h"
#include "graphics/core/streams/stream_words.h"
#include "graphics/core/streams/string_stream.h"
#include "platform/d3d9/present/image.h"
#include "platform/d3d9/shader/shader_assembler.h"
#include "tests/graphics/toolkits/png_writer.h"
#include "tests/platform/d3d9/shader_texts.h"
#include "tools/ais_writer/ais_writer.h"
#include "tools/tool_support/command_line.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The program name prefixes tool messages, and the usage text is printed for a wrong argument
// count or an empty directory name.
constexpr char kProgram[] = "qf_fuzz_seeds";
constexpr char kUsage[] = "usage: qf_fuzz_seeds <seed directory>\n";

// Set by any failed open, write, close of a stream or shader assembly; generation still goes on
// through every target, and main answers 1 at the end when it is set.
bool gFailed = false;

// Makes the target's folder under the directory, ignoring mkdir's answer so an existing folder is
// fine, then writes the bytes whole; a file that cannot be opened or a short write is reported and
// marks the run failed, and an opened file is closed either way.
void Save(const std::string& directory, const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::string folder = directory + "/" + target;
    ::mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        gFailed = true;
    }
    if (file != nullptr) std::fclose(file);
}

// A memory stream the engine writes into; Take() answers its bytes.
class Writer {
public:
    // The stream writes into memory that starts empty; a stream that fails to open marks the run
    // failed.
    Writer() {
        QfMemoryBlock none{nullptr, 0};
        stream_ = QfStreamOpen(qfSTREAMMEMORY, qfSTREAMWRITE, &none);
        if (stream_ == nullptr) gFailed = true;
    }
    QfStream* get() const { return stream_; }
    // The length must count the bytes the caller writes next, nested headers included:
    // Header(qfCHUNKSTRUCT, 8) followed by Ints({1, 2}) writes exactly those 8 bytes.
    void Header(std::uint32_t type, std::uint32_t length) {
        Check(QfStreamWriteChunkHeader(stream_, type, length, qfCHUNKVERSIONMAX, 0x16));
    }
    // Four bytes per value through the engine's word writer, so {i, -i, 0x7FFFFFFF, 5} is 16
    // bytes, matching the structure headers that precede such calls.
    void Ints(std::initializer_list<std::int32_t> values) {
        const std::vector<std::int32_t> v(values);
        Check(QfStreamWriteInt32(stream_, v.data(), v.size() * 4));
    }
    void Reals(std::initializer_list<float> values) {
        const std::vector<float> v(values);
        Check(QfStreamWriteReal32(stream_, v.data(), v.size() * 4));
    }
    void Raw(const Bytes& bytes) { Check(QfStreamWrite(stream_, bytes.data(), bytes.size())); }
    void Text(const char* text) {
        if (QfStringStreamWrite(text, stream_) == nullptr) gFailed = true;
    }
    // A byte that chooses what the target does, then the stream's bytes.
    Bytes Take(std::uint8_t selector) {
        // Closing hands back the stream's memory block, so Take ends the writer; each Writer is
        // used for a single seed.
        QfMemoryBlock out{};
        QfStreamClose(stream_, &out);
        // Sized once and copied in: GCC 12 misreads an insert after a
        // one-element start as an out-of-bounds copy.
        Bytes bytes(out.length + 1);
        // The selector leads, the stream follows: a 20-byte stream gives 21 bytes.
        bytes[0] = selector;
        if (out.length != 0) std::memcpy(bytes.data() + 1, out.block, out.length);
        // The block belongs to the caller once the stream is closed, and is freed after the copy.
        QfFree(out.block);
        return bytes;
    }

private:
    // Each engine write answers the stream on success and null on failure, which is all this
    // checks.
    static void Check(const QfStream* written) {
        if (written == nullptr) gFailed = true;
    }
    QfStream* stream_;
};

// The plug-ins the chunk reader's target registers, written as it reads them.
QfPluginRegistry gRegistry = QfPluginRegistryMake(32);

// Size callbacks must agree with their writers: two 32-bit words are 8 bytes.
std::int32_t WordsSize(const void*, std::int32_t, std::int32_t) { return 8; }
QfStream* WriteWords(QfStream* stream, std::int32_t, const void*, std::int32_t, std::int32_t) {
    const std::int32_t words[2] = {0x11223344, 7};
    return QfStreamWriteInt32(stream, words, sizeof words);
}
// Six bytes, the length of "sixsix" written below without a terminator.
std::int32_t SixSize(const void*, std::int32_t, std::int32_t) { return 6; }
QfStream* WriteSix(QfStream* stream, std::int32_t, const void*, std::int32_t, std::int32_t) {
    return QfStreamWrite(stream, "sixsix", 6);
}
// The name plug-in's size is 12 bytes of chunk header, as nested headers count elsewhere here,
// plus the string stream's own size for "seed".
std::int32_t NameSize(const void*, std::int32_t, std::int32_t) {
    return static_cast<std::int32_t>(12 + QfStringStreamGetSize("seed"));
}
// The string writer answers null on failure, passed on so the registry sees the failed write.
QfStream* WriteName(QfStream* stream, std::int32_t, const void*, std::int32_t, std::int32_t) {
    return QfStringStreamWrite("seed", stream) ? stream : nullptr;
}

// The registry writes every stream plug-in's extension for an all-zero object as large as the
// registry's current size, the plug-ins registered in Start.
void WriteExtensions(Writer& w) {
    const Bytes object(static_cast<std::size_t>(gRegistry.currentSize), 0);
    if (QfPluginRegistryWriteExtensions(&gRegistry, w.get(), object.data()) == nullptr) gFailed = true;
}

// Each seed is one selector byte and then a run of chunks; the selectors differ per seed so that
// different branches of the target are reached from the start.
void ChunkReaderSeeds(const std::string& dir) {
    const char* target = "chunk_reader";
    {  // headers: a structure chunk skipped, then a complex chunk searched for its structure
        Writer w;
        w.Header(qfCHUNKSTRUCT, 8);
        w.Ints({1, 2});
        // The frame list's length covers the nested 12-byte structure header plus its one 4-byte
        // int.
        w.Header(qfCHUNKFRAMELIST, 12 + 4);
        w.Header(qfCHUNKSTRUCT, 4);
        w.Ints({3});
        // A zero-length structure ends the run with no payload after it.
        w.Header(qfCHUNKSTRUCT, 0);
        Save(dir, target, "headers", w.Take(0x00));
    }
    {  // strings, 8-bit, one after the other
        Writer w;
        // The empty string and the long one exercise the reader's buffer at both ends of its size.
        for (const char* text : {"a", "abcd", "", "a longer name for the buffer", "x", "yz", "end", "!"}) w.Text(text);
        Save(dir, target, "strings", w.Take(0x55));
    }
    {  // 16-bit string chunks, read but never written by the engine
        Writer w;
        // "Hi" in 16-bit little-endian characters with a 16-bit terminator: six bytes, the length
        // each header gives.
        const Bytes hi = {'H', 0, 'i', 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            w.Header(qfCHUNKUNICODESTRING, static_cast<std::uint32_t>(hi.size()));
            w.Raw(hi);
        }
        Save(dir, target, "wide_strings", w.Take(0x55));
    }
    {  // extension chunks
        Writer w;
        for (int i = 0; i < 4; ++i) WriteExtensions(w);
        Save(dir, target, "extensions", w.Take(0xAA));
    }
    {  // structures with words, then their extensions
        Writer w;
        for (int i = 0; i < 4; ++i) {
            w.Header(qfCHUNKSTRUCT, 16);
            w.Ints({i, -i, 0x7FFFFFFF, 5});
            WriteExtensions(w);
        }
        Save(dir, target, "structures", w.Take(0xFF));
    }
    {  // one of each: header, string, extension, structure
        Writer w;
        w.Header(qfCHUNKSTRUCT, 4);
        w.Ints({9});
        w.Text("mixed");
        w.Text("mixed again");
        WriteExtensions(w);
        w.Header(qfCHUNKSTRUCT, 8);
        w.Ints({1, 2});
        Save(dir, target, "mixed", w.Take(0xE4));
    }
}

// Frame lists and cameras, each written as a structure chunk followed by extension chunks.
void FrameCameraSeeds(const std::string& dir) {
    const char* target = "frame_camera_reader";
    struct Record {
        std::int32_t parent;
        float x;
    };
    // Each record is a parent index (-1 for a root) and an x offset; the lists hold 1, 3 and 4
    // frames, the last with two roots.
    const std::vector<std::vector<Record>> lists = {
        {{-1, 0}},
        {{-1, 1}, {0, 2}, {0, 3}},
        {{-1, 0}, {0, 1}, {1, 2}, {-1, 5}},
    };
    int n = 0;
    for (const std::vector<Record>& records : lists) {
        Writer w;
        // Four bytes for the count, then 56 per frame (twelve floats and two ints): three frames
        // give 4 + 168 = 172.
        w.Header(qfCHUNKSTRUCT, 4 + 56 * static_cast<std::uint32_t>(records.size()));
        w.Ints({static_cast<std::int32_t>(records.size())});
        for (const Record& r : records) {
            // An identity 3×3 followed by the position (r.x, 0.5, -2).
            w.Reals({1, 0, 0, 0, 1, 0, 0, 0, 1, r.x, 0.5f, -2});
            w.Ints({r.parent, 0});
        }
        // One extension chunk per frame, in frame order: empty for even indices, a 12-byte header
        // plus a 4-byte int for odd ones.
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (i % 2 == 0) {
                w.Header(qfCHUNKEXTENSION, 0);
            } else {  // the target's frame plug-in 0x510 with its one byte
                w.Header(qfCHUNKEXTENSION, 12 + 4);
                w.Header(0x510, 4);
                w.Ints({static_cast<std::int32_t>(i)});
            }
        }
        Save(dir, target, "frames_" + std::to_string(n++), w.Take(0x00));
    }
    // Seven floats and one int make the 32 bytes the header announces; the seeds differ only in
    // that last int, 1 or 2.
    for (std::int32_t projection : {1, 2}) {
        Writer w;
        w.Header(qfCHUNKSTRUCT, 32);
        w.Reals({2.0f, 1.5f, 0.25f, -0.5f, 0.5f, 50.0f, 20.0f});
        w.Ints({projection});
        w.Header(qfCHUNKEXTENSION, 0);
        Save(dir, target, "camera_" + std::to_string(projection), w.Take(0x01));
    }
}

// The text's bytes with no terminator, as the assembler target receives its input.
Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Declared ahead because the assembler seeds use it before its definition below.
std::vector<std::pair<std::string, std::string>> ShaderTexts();

// Shader source texts, a few written here and then every text ShaderTexts gives.
void AssemblerSeeds(const std::string& dir) {
    const char* target = "d3dx9_assembler";
    Save(dir, target, "vs_1_1_skinned",
         TextBytes("vs_1_1\ndcl_position0 v0\ndcl_blendindices0 v2\ndcl_normal0 v3\nmov a0.x, v2.x\n"
                   "m4x3 r3.xyz, v0, c[a0.x + 9]\nm3x3 r5.xyz, v3, c[a0.x + 9]\nmov r3.w, v0.w\n"
                   "m4x4 oPos.xyzw, r3, c[0]\ndp4 r0.w, r3, c[3]\nmad oFog, r0.w, c[8].x, c[8].y\n"
                   "dp3 r5.w, r5, r5\nrsq r5.w, r5.w\nmul r5.xyz, r5, r5.w\nmov r11, c[4]\n"
                   "dp3 r6.x, c[5], r5\nmax r6.x, c[5].w, -r6.x\nmad oD0, c[6], r6.xxxx, r11\n"
                   "add r7.xyz, c[1 + 5].xyz, -r3.xyz\nmov oT0.xy, v0\n"));
    Save(dir, target, "vs_2_0_relative",
         TextBytes("vs_2_0\ndcl_position0 v0\ndcl_blendindices0 v2\nmova a0.xy, v2\n"
                   "mul r8, v0.x, c[a0.y + 20]\nm4x4 oPos, v0, c0\n"));
    Save(dir, target, "vs_texcoord_swizzle", TextBytes("vs_1_1\ndcl_texcoord3 v1\nmov r2.yw, v1.yzwx\n"));
    Save(dir, target, "ps_1_1",
         TextBytes("ps_1_1\ndef c1, 0.5, 1.0, -2, 0\ntex t0\ntex t1\nmul r0, t0, v0  ; base times diffuse\n"
                   "mad_sat r0.rgb, t1_bx2, c0, r0\n+mov r0.a, 1-t0.a\n"));
    for (const auto& [name, text] : ShaderTexts()) Save(dir, target, name, TextBytes(text));
}

// The engine's shader shapes of every version, named for their seeds.
std::vector<std::pair<std::string, std::string>> ShaderTexts() {
    std::vector<std::pair<std::string, std::string>> texts = {
        {"vs_2_0_skinning", qftest::kSkinVs20}, {"vs_1_1_skinning", qftest::kSkinVs11}, {"vs_2_x_flow", qftest::kFlowVs2x},
        {"vs_2_x_calls", qftest::kCallVs2x}};
    // Replacing the first six characters with "vs_2_x" makes a vs_2_x copy of the vs_2_0 skinning
    // text.
    std::string twoX = qftest::kSkinVs20;
    twoX.replace(0, 6, "vs_2_x");
    texts.emplace_back("vs_2_x_skinning", twoX);
    // Six pixel shader effect texts, indexed 0 to 5.
    for (int i = 0; i < 6; ++i) texts.emplace_back("ps_1_1_effect_" + std::to_string(i), qftest::kEffectPs[i]);
    return texts;
}

// Token streams of the same programs for shader creation: the version as
// one byte (vs_1_1, vs_2_0, vs_2_x, ps_1_1), then the tokens after it.
void ShaderTokenSeeds(const std::string& dir) {
    const char* target = "d3d9_shader_tokens";
    // Index k is the version byte written for a program whose first token equals versions[k].
    const DWORD versions[] = {0xFFFE0101u, 0xFFFE0200u, 0xFFFE0201u, 0xFFFF0101u};
    for (const auto& [name, text] : ShaderTexts()) {
        std::vector<DWORD> tokens;
        std::string errors;
        if (!qfd3d9::ShaderAssemble(text, &tokens, &errors)) {
            std::fprintf(stderr, "%s: %s", name.c_str(), errors.c_str());
            gFailed = true;
            continue;
        }
        Bytes bytes;
        // A first token matching none of the four leaves the seed without a version byte.
        for (std::uint8_t k = 0; k < 4; ++k) {
            if (versions[k] == tokens[0]) bytes.push_back(k);
        }
        // Every token after the version, as raw bytes in the machine's order.
        const auto* p = reinterpret_cast<const std::uint8_t*>(tokens.data() + 1);
        bytes.insert(bytes.end(), p, p + (tokens.size() - 1) * sizeof(DWORD));
        Save(dir, target, name, bytes);
    }
}

// The PNG writer writes files itself instead of going through Save, so the folder is made here.
void PngSeeds(const std::string& dir) {
    const std::string folder = dir + "/d3d9_png_reader";
    ::mkdir(folder.c_str(), 0755);
    struct Case {
        const char* name;
        UINT width, height;
        bool alpha;
    } cases[] = {{"rgb_1x1", 1, 1, false}, {"rgba_3x2", 3, 2, true}, {"rgb_16x9", 16, 9, false}};
    for (const Case& c : cases) {
        qfd3d9::Image image;
        image.width = c.width;
        image.height = c.height;
        for (UINT y = 0; y < c.height; ++y) {
            for (UINT x = 0; x < c.width; ++x) {
                // Colours vary by position: at x = 1, y = 2 the pixel is 0x88103040, and at 16 × 9
                // every channel stays below 256.
                image.pixels.push_back(D3DCOLOR((0x80u + x * 8) << 24 | (x * 16) << 16 | (y * 24) << 8 | 0x40u));
            }
        }
        if (!qfd3d9::WritePng(image, folder + "/" + c.name + ".png", c.alpha)) gFailed = true;
    }
    // The reader takes every colour type and bit depth, interlaced or not.
    for (auto [name, file] : qftest::EveryColourTypeAndDepth()) {
        for (bool interlaced : {false, true}) {
            // Interlaced copies are written only for palette_4 and rgba_16.
            if (interlaced && name != "palette_4" && name != "rgba_16") continue;
            file.interlaced = interlaced;
            const std::vector<std::uint8_t> bytes = qftest::WritePng(file);
            // An empty answer marks the run failed, and the empty file is still written.
            if (bytes.empty()) gFailed = true;
            Save(dir, "d3d9_png_reader", name + (interlaced ? "_interlaced.png" : ".png"), bytes);
        }
    }
}

// AIS files built as element trees and written by the AIS writer.
void AisSeeds(const std::string& dir) {
    const char* target = "ais_reader";
    {
        qfais::AisNode root = qfais::AisNode::MakeElement("World", "seed");
        root.Attribute("Gravity", "9.81");
        Save(dir, target, "one_element", qfais::WriteAisFile(root));
    }
    {
        qfais::AisNode root = qfais::AisNode::MakeElement("World", "level");
        qfais::AisNode& team = root.Element("Team", "red");
        team.Attribute("Size", "4");
        // The calls chain on the new element: an attribute, then a five-byte raw block.
        team.Element("Brain", "patrol").Attribute("Speed", "2.5").RawData({1, 2, 3, 4, 5});
        // A 600-byte block, larger than any other raw block in these seeds.
        root.Element("Team", "blue").RawData(qfais::Bytes(600, 0xAB));
        // An empty raw block on the root.
        root.RawData({});
        Save(dir, target, "nested_with_blocks", qfais::WriteAisFile(root));
    }
}

// The engine is started with the chunk reader's plug-ins registered by size and id alone, plus
// three plug-ins that write stream data; answers false when init, open or start fails.
bool Start() {
    static int window = 1;
    if (!QfEngineInit(nullptr, 0, 0)) return false;
    for (const QfFuzzPlugin& plugin : kChunkReaderPlugins) {
        QfPluginRegistryAddPlugin(&gRegistry, plugin.size, plugin.id, nullptr, nullptr, nullptr);
    }
    QfPluginRegistryAddStream(&gRegistry, 0x501, nullptr, WriteWords, WordsSize);
    QfPluginRegistryAddStream(&gRegistry, 0x502, nullptr, WriteSix, SixSize);
    QfPluginRegistryAddStream(&gRegistry, 0x503, nullptr, WriteName, NameSize);
    // Open and Start are reached only if the earlier steps succeed, and Start only after Open.
    return QfEngineOpen(&window) && QfEngineStart();
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answer = qftool::AnswerOptions(kProgram, argc, argv, kUsage)) return *answer;
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // An empty name would put the seed folders into the root.
    if (argv[1][0] == '\0') {
        std::fprintf(stderr, "%s: the seed directory is an empty name\n%s", kProgram, kUsage);
        return 2;
    }
    const std::string dir = argv[1];
    ::mkdir(dir.c_str(), 0755);
    if (!Start()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    // Only the chunk seeds are written while the engine runs; it is then stopped, closed and
    // terminated, in that order, before the other generators.
    ChunkReaderSeeds(dir);
    FrameCameraSeeds(dir);
    QfEngineStop();
    QfEngineClose();
    QfEngineTerm();
    AssemblerSeeds(dir);
    ShaderTokenSeeds(dir);
    PngSeeds(dir);
    AisSeeds(dir);
    // Answers 1 if any seed failed even though the rest were written.
    return gFailed ? 1 : 0;
}
