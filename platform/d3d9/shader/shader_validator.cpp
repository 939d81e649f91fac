// Decoding and validation of shader token streams: what CreateVertexShader,
// CreatePixelShader and the assembler refuse.
#include <algorithm>
#include <bit>
#include <cstring>
#include <set>
#include <utility>

#include "platform/d3d9/shader/shader_program.h"

namespace qfd3d9 {
namespace {

// Where an opcode may appear: vertex shaders from `vertexMajor` (0: never),
// pixel shaders 1.x from `pixelMinor` (-1: never).
struct OpcodeInfo {
    // Each entry is keyed by the raw opcode value, which is also the low 16 bits of the
    // instruction token.
    DWORD opcode;
    const char* name;
    // Instructions with a result read a destination token before any predicate or source tokens.
    // Flow control and nop have none.
    bool destination;
    // Operands, not tokens: in version 2 a relative source adds a second token, so the parameter
    // count can exceed this.
    int sources;
    int vertexMajor;
    int pixelMinor;
};

// FindOpcode and ShaderOpcodeLookup both scan this one table, so an entry here makes an opcode
// both decodable and assemblable. dcl, def, defi and defb are absent because decodeInstruction
// handles them before the lookup. Examples: lrp {2, 0} is vertex from version 2 and every pixel
// 1.x; dp4 {1, 2} is every vertex version but only ps_1_2 and ps_1_3; cnd {0, 0} is pixel only.
constexpr OpcodeInfo kOpcodes[] = {
    {kOpNop, "nop", false, 0, 1, 0},       {kOpMov, "mov", true, 1, 1, 0},
    {kOpAdd, "add", true, 2, 1, 0},        {kOpSub, "sub", true, 2, 1, 0},
    {kOpMad, "mad", true, 3, 1, 0},        {kOpMul, "mul", true, 2, 1, 0},
    {kOpRcp, "rcp", true, 1, 1, -1},       {kOpRsq, "rsq", true, 1, 1, -1},
    {kOpDp3, "dp3", true, 2, 1, 0},        {kOpDp4, "dp4", true, 2, 1, 2},
    {kOpMin, "min", true, 2, 1, -1},       {kOpMax, "max", true, 2, 1, -1},
    {kOpSlt, "slt", true, 2, 1, -1},       {kOpSge, "sge", true, 2, 1, -1},
    {kOpExp, "exp", true, 1, 1, -1},       {kOpLog, "log", true, 1, 1, -1},
    {kOpLit, "lit", true, 1, 1, -1},       {kOpDst, "dst", true, 2, 1, -1},
    {kOpLrp, "lrp", true, 3, 2, 0},        {kOpFrc, "frc", true, 1, 1, -1},
    {kOpM4x4, "m4x4", true, 2, 1, -1},     {kOpM4x3, "m4x3", true, 2, 1, -1},
    {kOpM3x4, "m3x4", true, 2, 1, -1},     {kOpM3x3, "m3x3", true, 2, 1, -1},
    {kOpM3x2, "m3x2", true, 2, 1, -1},     {kOpPow, "pow", true, 2, 2, -1},
    {kOpCrs, "crs", true, 2, 2, -1},       {kOpSgn, "sgn", true, 3, 2, -1},
    {kOpAbs, "abs", true, 1, 2, -1},       {kOpNrm, "nrm", true, 1, 2, -1},
    {kOpSinCos, "sincos", true, 3, 2, -1}, {kOpMova, "mova", true, 1, 2, -1},
    {kOpExpp, "expp", true, 1, 1, -1},     {kOpLogp, "logp", true, 1, 1, -1},
    {kOpCnd, "cnd", true, 3, 0, 0},        {kOpCmp, "cmp", true, 3, 0, 2},
    {kOpTex, "tex", true, 0, 0, 0},        {kOpRep, "rep", false, 1, 2, -1},
    {kOpEndRep, "endrep", false, 0, 2, -1}, {kOpIf, "if", false, 1, 2, -1},
    {kOpIfC, "if_comp", false, 2, 2, -1},  {kOpElse, "else", false, 0, 2, -1},
    {kOpEndIf, "endif", false, 0, 2, -1},  {kOpBreak, "break", false, 0, 2, -1},
    {kOpBreakC, "break_comp", false, 2, 2, -1}, {kOpLoop, "loop", false, 2, 2, -1},
    {kOpEndLoop, "endloop", false, 0, 2, -1}, {kOpCall, "call", false, 1, 2, -1},
    {kOpCallNz, "callnz", false, 2, 2, -1}, {kOpRet, "ret", false, 0, 2, -1},
    {kOpLabel, "label", false, 1, 2, -1},  {kOpSetP, "setp_comp", true, 2, 2, -1},
    {kOpBreakP, "breakp", false, 1, 2, -1},
};

// Linear scan returning the first match. A nullptr is reported by decodeInstruction as an unknown
// instruction.
const OpcodeInfo* FindOpcode(DWORD opcode) {
    for (const OpcodeInfo& info : kOpcodes) {
        if (info.opcode == opcode) return &info;
    }
    return nullptr;
}

}  // namespace

// The count is the second digit of the name: m3x4 reads four rows, m4x3 three. The first digit,
// the components read per row, is what ReadComponents expresses as lanes 0x7 or 0xF.
int ShaderMatrixRows(DWORD opcode) {
    switch (opcode) {
    case kOpM4x4: case kOpM3x4: return 4;
    case kOpM4x3: case kOpM3x3: return 3;
    case kOpM3x2: return 2;
    default: return 0;
    }
}

namespace {

// Components of source `s` an instruction reads, as a mask over x y z w of
// the operand before its swizzle is applied.
DWORD ReadComponents(const ShaderInstruction& in, int s) {
    // Lanes are positions in the swizzle, mapped to components in the loop below. Example: dp3
    // with swizzle .wzyx has lanes 0x7, slots 0, 1 and 2 hold w, z and y, so the mask is 0xE.
    DWORD lanes;  // destination lanes that read the source
    switch (in.opcode) {
    case kOpDp3: case kOpM3x3: case kOpM3x2: case kOpM3x4: case kOpCrs: lanes = 0x7; break;
    case kOpDp4: case kOpM4x4: case kOpM4x3: lanes = 0xF; break;
    case kOpRcp: case kOpRsq: case kOpExp: case kOpLog: case kOpExpp: case kOpLogp: case kOpPow:
    // These read only lane w, the last swizzle slot. With a replicate swizzle such as .y, that
    // slot selects y.
    case kOpRep: case kOpIf: case kOpIfC: case kOpBreakC: lanes = 0x8; break;
    // Source 0 is the angle in lane w. The other two sources are sincos's constants.
    case kOpSinCos: lanes = s == 0 ? 0x8 : 0xF; break;
    // lit reads x, y and w (0xB) whatever the destination mask.
    case kOpLit: lanes = 0xB; break;
    // dst reads y and z of its first source (0x6) and y and w of its second (0xA).
    case kOpDst: lanes = s == 0 ? 0x6 : 0xA; break;
    case kOpNrm: lanes = 0x7; break;
    // Per-component operations read exactly the lanes they write. A flow instruction without a
    // destination counts all four.
    case kOpCnd: case kOpCmp: lanes = in.hasDestination ? in.dst.mask : 0xF; break;
    default: lanes = in.hasDestination ? in.dst.mask : 0xF; break;
    }
    // Scalar operations read the last component of a replicate swizzle.
    DWORD mask = 0;
    // Several lanes may name the same component, so the mask can have fewer bits than lanes.
    for (int c = 0; c < 4; ++c) {
        if (lanes & (1u << c)) mask |= 1u << in.src[s].swizzle[c];
    }
    return mask;
}

class Decoder {
public:
    // Holds the caller's token array and output program without copying them. The program is
    // filled in as decoding proceeds.
    Decoder(const DWORD* tokens, std::size_t count, const ShaderLimits& limits, ShaderProgram* out)
        : t_(tokens), n_(count), limits_(limits), p_(out) {}

    // The version is decoded first, because instruction lengths, register ranges and every later
    // check depend on vertex/pixel, major and minor. Instructions then run strictly in stream
    // order, so state such as written components reflects earlier tokens only.
    bool run() {
        // Fewer than two tokens leaves no room for both the version and the end token.
        if (n_ < 2 || t_[n_ - 1] != 0x0000FFFFu) return fail("the function does not end with the end token");
        const DWORD version = t_[0];
        const DWORD kind = version >> 16;
        // The high word is 0xFFFE for vertex shaders and 0xFFFF for pixel shaders. Anything else
        // is refused.
        if (kind != 0xFFFE && kind != 0xFFFF) return fail("unknown shader version token");
        p_->vertex = kind == 0xFFFE;
        // Example: 0xFFFE0201 gives a vertex shader with major 2 and minor 1, which twoX treats as
        // vs_2_x.
        p_->major = (version >> 8) & 0xFF;
        p_->minor = version & 0xFF;
        if (!versionSupported()) return fail("shader version not supported by this device");
        std::size_t i = 1;
        // Stops before the last token, which was already checked to be the end token.
        while (i + 1 < n_) {
            // Comments count as ordinals too, so failedAt numbers comments and instructions alike.
            // It stays 0 if the version fails.
            ++ordinal_;
            const DWORD token = t_[i];
            if (token & kParamBit) return fail("parameter token where an instruction was expected");
            const DWORD opcode = token & 0xFFFF;
            if (opcode == kOpComment) {
                // Comment length sits in bits 16-30. n_ - 2 - i counts the tokens strictly between
                // this one and the end token: for n_ = 10 and i = 3 that is tokens 4 to 8, five
                // words at most.
                const std::size_t words = (token >> 16) & 0x7FFF;
                if (words > n_ - 2 - i) return fail("comment runs past the end");
                i += 1 + words;
                continue;
            }
            std::size_t length;
            if (!instructionLength(i, &length)) return false;
            if (!decodeInstruction(t_ + i, length)) return false;
            i += 1 + length;
        }
        if (i != n_ - 1) return fail("the function does not end with the end token");
        // Checks that need the whole function, such as open blocks and unresolved calls, wait
        // until here.
        return finish();
    }

    const std::string& error() const { return error_; }
    // The ordinal of the instruction being decoded when a failure happened, reported as failedAt.
    std::size_t ordinal() const { return ordinal_; }

private:
    // Records the message and returns false so callers can return it directly. Every caller
    // returns at once on false, so the first failure stops decoding and its message is kept.
    bool fail(const std::string& what) {
        error_ = what;
        return false;
    }

    // Two gates. The code itself accepts only vs_1_1, vs_2_0, vs_2_x (2.1) and ps_1_0 to ps_1_3;
    // the device's maxVersion must then be at least the shader's. Examples: maxVersion 0x0104
    // admits ps_1_3, since 1 == 1 and 3 <= 4; maxVersion 0x0101 refuses vs_2_0, since 2 > 1.
    bool versionSupported() const {
        if (p_->vertex) {
            if (!((p_->major == 1 && p_->minor == 1) || (p_->major == 2 && p_->minor <= 1))) return false;
        } else if (p_->major != 1 || p_->minor > 3) {
            return false;
        }
        const DWORD maxMajor = (limits_.maxVersion >> 8) & 0xFF, maxMinor = limits_.maxVersion & 0xFF;
        // vs_2_x runs on any version 2 device; its caps decide the rest.
        if (p_->vertex && p_->major == 2 && p_->minor == 1) return maxMajor >= 2;
        return p_->major < maxMajor || (p_->major == maxMajor && p_->minor <= maxMinor);
    }

    bool twoX() const { return p_->vertex && p_->major == 2 && p_->minor == 1; }

    // Parameter tokens of the instruction at `i`: from the length field from
    // version 2, from bit 31 of the following tokens before.
    bool instructionLength(std::size_t i, std::size_t* length) {
        // Version 2 takes the length from bits 24-27. In 1.x, def has a fixed five tokens
        // (register and four values) because its value tokens need not have bit 31 set. Other 1.x
        // instructions take every following token with bit 31 set, stopping before the end token.
        const DWORD token = t_[i];
        const DWORD opcode = token & 0xFFFF;
        const bool defLike = opcode == kOpDef || opcode == kOpDefI || opcode == kOpDefB;
        if (p_->major >= 2) {
            *length = (token >> 24) & 0xF;
        } else if (defLike) {
            *length = 5;
        } else {
            std::size_t k = 0;
            while (i + 1 + k < n_ - 1 && (t_[i + 1 + k] & kParamBit)) ++k;
            *length = k;
        }
        // Keeps the parameters inside the tokens before the end token, the same bound the comment
        // case uses.
        if (*length > n_ - 2 - i) return fail("instruction runs past the end");
        return true;
    }

    // Reads an operand's register only after this answers true, so number ranges here bound every
    // index used later. Examples: written_ columns (32), labelAt_ (16), and the bit shifts of
    // texturesRead and pixelReadPorts.
    bool registerExists(DWORD type, DWORD number) const {
        if (p_->vertex) {
            switch (type) {
            // vertexTemps never exceeds 32, matching written_'s second dimension.
            case kRegTemp: return static_cast<int>(number) < vertexTemps();
            case kRegInput: return number < 16;
            case kRegConst: return static_cast<int>(number) < limits_.vertexConstants;
            case kRegAddress: return number == 0;
            case kRegRastOut: return number < 3;
            case kRegAttrOut: return number < 2;
            case kRegTexCrdOut: return number < 8;
            // i#, b# and l# exist only from version 2, sixteen of each.
            case kRegConstInt: case kRegConstBool: case kRegLabel: return p_->major >= 2 && number < 16;
            case kRegLoop: return p_->major >= 2 && number == 0;
            // p0 needs both vs_2_x and the predication cap.
            case kRegPredicate: return twoX() && limits_.predication && number == 0;
            default: return false;
            }
        }
        // Pixel 1.x ranges: r0-r1, v0-v1, c0-c7, and t0-t3 on the type vertex shaders use for a0,
        // as name's pixel table shows.
        switch (type) {
        case kRegTemp: return number < 2;
        case kRegInput: return number < 2;
        case kRegConst: return number < 8;
        case kRegAddress: return number < 4;
        default: return false;
        }
    }

    // Only vs_2_x takes NumTemps from the caps, clamped to 12..32. For example, 40 becomes 32 and
    // 0 becomes 12.
    int vertexTemps() const {
        if (!twoX()) return 12;
        return limits_.vertexTemps < 12 ? 12 : limits_.vertexTemps > 32 ? 32 : limits_.vertexTemps;
    }

    // The type is split: bits 28-30 give its low three bits and bits 11-12 its high two. Example:
    // p0's type 19 is 3 in bits 28-30 and 2 in bits 11-12. The number is the low 11 bits.
    static void RegisterOf(DWORD token, DWORD* type, DWORD* number) {
        *type = ((token >> 28) & 7u) | (((token >> 11) & 3u) << 3);
        *number = token & 0x7FFu;
    }

    // For messages only; a type without a prefix prints as "?" followed by the number.
    std::string name(DWORD type, DWORD number) const {
        static const char* vs[] = {"r", "v", "c", "a", "o", "oD", "oT", "i", "?", "?",
                                   "?", "?", "?", "?", "b", "aL", "?", "?", "l", "p"};
        static const char* ps[] = {"r", "v", "c", "t"};
        const char* prefix = p_->vertex ? (type < 20 ? vs[type] : "?") : (type < 4 ? ps[type] : "?");
        return prefix + std::to_string(number);
    }

    // Also fills the instruction's saturate and shift, because those sit in the destination token,
    // not the instruction token.
    bool decodeDestination(DWORD token, ShaderOperand* d, ShaderInstruction* in) {
        RegisterOf(token, &d->type, &d->number);
        if (!registerExists(d->type, d->number)) return fail("register " + name(d->type, d->number) + " does not exist");
        if (token & kRelativeBit) return fail("relative addressing of a destination");
        // The write mask is bits 16-19, one bit per component x to w.
        d->mask = (token >> 16) & 0xF;
        if (d->mask == 0) return fail("empty write mask");
        const DWORD resultModifier = (token >> 20) & 0xF;
        // Only bit 0 (saturate) of the result-modifier nibble is known. Any other bit is refused.
        if (resultModifier & ~1u) return fail("unknown result modifier");
        in->saturate = resultModifier & 1u;
        const DWORD shift = (token >> 24) & 0xF;
        // The shift is a signed 4-bit field: 0x1 gives 1 (scale by 2), 0x2 gives 2 (by 4), 0xF
        // gives 15 - 16 = -1 (halve).
        in->shift = shift >= 8 ? static_cast<int>(shift) - 16 : static_cast<int>(shift);
        if (p_->vertex) {
            if (in->saturate) return fail("_sat is not available in vertex shaders of this version");
            if (in->shift != 0) return fail("result shift in a vertex shader");
        } else {
            if (in->shift != 0 && in->shift != 1 && in->shift != 2 && in->shift != -1) return fail("bad result shift");
            // Pixel 1.x writes whole colour, colour only or alpha only. That is also what co-issue
            // pairing in checkPixel relies on.
            if (d->mask != 0xF && d->mask != 0x7 && d->mask != 0x8) {
                return fail("write mask must be .rgba, .rgb or .a in pixel shaders 1.x");
            }
        }
        return true;
    }

    // `used` reports how many tokens the operand took: 2 when a version 2 relative-address token
    // follows, otherwise 1. decodeInstruction advances by it.
    bool decodeSource(const DWORD* tokens, std::size_t available, std::size_t* used, ShaderOperand* s) {
        const DWORD token = tokens[0];
        *used = 1;
        if (!(token & kParamBit)) return fail("missing source parameter");
        RegisterOf(token, &s->type, &s->number);
        if (!registerExists(s->type, s->number)) return fail("register " + name(s->type, s->number) + " does not exist");
        const DWORD swizzle = (token >> 16) & 0xFF;
        // Two bits per slot, slot 0 lowest. 0xE4 (binary 11 10 01 00) is the identity x, y, z, w.
        for (int c = 0; c < 4; ++c) s->swizzle[c] = static_cast<BYTE>((swizzle >> (2 * c)) & 3u);
        s->modifier = (token >> 24) & 0xF;
        if (token & kRelativeBit) {
            if (!p_->vertex || s->type != kRegConst) return fail("relative addressing of a register that is not a constant");
            s->relative = true;
            // Before version 2 there is no address token. relativeComponent stays 0, so readable
            // checks a0.x.
            if (p_->major >= 2) {
                if (available < 2 || !(tokens[1] & kParamBit)) return fail("missing relative-address token");
                DWORD at, an;
                RegisterOf(tokens[1], &at, &an);
                s->relativeLoop = at == kRegLoop && an == 0;
                if (!s->relativeLoop && (at != kRegAddress || an != 0)) return fail("relative address is not a0 or aL");
                DWORD comp = (tokens[1] >> 16) & 0xFF;
                // aL is a scalar whose token carries .xyzw; older streams
                // replicate its one component, which reads the same.
                const bool loopSwizzle = s->relativeLoop && comp == 0xE4u;
                // A single-component selection repeats one 2-bit value in all four slots, which
                // equals that value times 0x55. For example, .z is 2 * 0x55 = 0xAA, while
                // .xy-style mixes fail.
                if (!loopSwizzle && (comp & 3u) * 0x55u != comp) return fail("relative address must select one component");
                // aL written as .xyzw is stored as component 0, like a replicated .x.
                if (loopSwizzle) comp = 0;
                s->relativeComponent = static_cast<BYTE>(comp & 3u);
                *used = 2;
            }
        }
        if (p_->vertex) {
            // "!" negates booleans and predicates; the rest take "-" only.
            const bool logical = s->type == kRegConstBool || s->type == kRegPredicate;
            // Each vertex source takes no modifier or exactly one: "!" on b# and p0, "-" on
            // everything else.
            if (s->modifier != kSrcNone && s->modifier != (logical ? kSrcNot : kSrcNegate)) {
                return fail("source modifier not available on " + name(s->type, s->number));
            }
        } else {
            // Pixel 1.x accepts the modifiers numbered up to kSrcSignNegate, plus complement.
            if (s->modifier > kSrcSignNegate && s->modifier != kSrcComplement) return fail("source modifier not available in pixel shaders 1.x");
            // 0xFF is the .a replicate, 0xAA the .b replicate (from ps_1_1 on).
            if (swizzle != kIdentitySwizzle && swizzle != 0xFF && !(p_->minor >= 1 && swizzle == 0xAA)) {
                return fail("source swizzle must be none, .a or .b in pixel shaders 1.x");
            }
        }
        return true;
    }

    // The register kinds flow-control operands take: i# for rep and loop's
    // count, aL first in loop, l# for call/callnz/label, b# or p0 for if
    // and callnz, p0 for breakp. No other instruction reads those kinds.
    bool flowOperand(const ShaderInstruction& in, int s) {
        // Returns false with a message for a wrong kind, true otherwise. Instructions outside the
        // switch may read only data registers.
        const DWORD type = in.src[s].type;
        // ~0u matches no register type, so an unused second slot never accepts anything.
        DWORD want[2] = {~0u, ~0u};
        switch (in.opcode) {
        case kOpRep: want[0] = kRegConstInt; break;
        case kOpLoop: want[0] = s == 0 ? kRegLoop : kRegConstInt; break;
        case kOpCall: case kOpLabel: want[0] = kRegLabel; break;
        case kOpCallNz:
        case kOpIf:
            if (in.opcode == kOpCallNz && s == 0) want[0] = kRegLabel;
            else want[0] = kRegConstBool, want[1] = kRegPredicate;
            break;
        case kOpBreakP: want[0] = kRegPredicate; break;
        default:
            if (type == kRegConstInt || type == kRegConstBool || type == kRegLabel || type == kRegLoop ||
                type == kRegPredicate) {
                return fail("'" + name(type, in.src[s].number) + "' cannot be read by this instruction");
            }
            return true;
        }
        if (type != want[0] && type != want[1]) {
            return fail("wrong register kind " + name(type, in.src[s].number) + " for a flow-control operand");
        }
        return true;
    }

    // Only loop opens aL, so rep blocks on the stack do not count.
    bool loopOpen() const {
        for (int at : open_) {
            if (p_->code[static_cast<std::size_t>(at)].opcode == kOpLoop) return true;
        }
        return false;
    }

    // Checks a source against the state built by earlier instructions in stream order. Returns
    // false with a message as soon as one rule fails.
    bool readable(const ShaderInstruction& in, int s) {
        const ShaderOperand& o = in.src[s];
        if (p_->vertex) {
            if (o.type == kRegRastOut || o.type == kRegAttrOut || o.type == kRegTexCrdOut || o.type == kRegAddress) {
                return fail("output or address register read as a source");
            }
            if (!flowOperand(in, s)) return false;
            if (o.type == kRegPredicate) {
                const BYTE* w = o.swizzle;
                // A single p0 component is tested, so the swizzle must replicate one.
                if (w[0] != w[1] || w[0] != w[2] || w[0] != w[3]) return fail("p0 needs a replicate swizzle here");
                // predicateWritten_ only gains bits from earlier setp instructions, so the
                // component must be set before this point in the stream.
                if (!(predicateWritten_ & (1u << w[0]))) return fail("p0 read before setp writes it");
            }
            // if with b# refuses "!", though decodeSource admits it on booleans generally.
            if (in.opcode == kOpIf && o.type == kRegConstBool && o.modifier != kSrcNone) return fail("if b# takes no '!'");
        }
        if (o.relative && o.relativeLoop) {
            // A subroutine whose every caller sits inside a loop inherits aL
            // (loopCounterInherited_), so aL is accepted there without an open loop.
            if (!loopOpen() && !loopCounterInherited_) return fail("aL used outside a loop");
        } else if (o.relative && !(addressWritten_ & (1u << o.relativeComponent))) {
            return fail("a0 read before it is written");
        }
        const int rows = s == 1 ? ShaderMatrixRows(in.opcode) : 0;
        // Non-matrix sources check one register, a matrix's second source one per row.
        for (int row = 0; row < (rows > 0 ? rows : 1); ++row) {
            const DWORD number = o.number + static_cast<DWORD>(row);
            // Row 0 already passed registerExists in decodeSource, so this can only fail on a
            // later row, and number - 1 names the last register that exists. Example: m4x4 on c94
            // with 96 constants fails at c96 and names c95.
            if (!registerExists(o.type, number)) return fail("matrix reads beyond the last register " + name(o.type, number - 1));
            // Every vertex input read, including each matrix row, needs its own dcl.
            if (o.type == kRegInput && p_->vertex && !declaredRegs_.count(number)) {
                return fail("input " + name(o.type, number) + " read without dcl");
            }
            // Temporaries and pixel t registers must have every component this instruction reads
            // already written. t registers are written by tex.
            if (o.type == kRegTemp || (!p_->vertex && o.type == kRegAddress)) {
                const DWORD need = ReadComponents(in, s);
                const DWORD have = written_[o.type][number];
                if ((need & have) != need) return fail("read of an unwritten component of " + name(o.type, number));
            }
        }
        return true;
    }

    // Fields of the instruction token: opcode in bits 0-15, comparison in bits 16-23, plus the
    // co-issue and predicate bits. Parameters are then read in order: destination, predicate,
    // sources. k counts the tokens consumed, and the total must equal `length` exactly.
    bool decodeInstruction(const DWORD* at, std::size_t length) {
        ShaderInstruction in;
        in.line = ordinal_;
        const DWORD token = at[0];
        in.opcode = token & 0xFFFF;
        in.comparison = (token >> 16) & 0xFF;
        in.coIssue = (token & kCoIssueBit) != 0;
        in.predicated = (token & kPredicatedBit) != 0;
        if (in.predicated && !(twoX() && limits_.predication)) return fail("predicated instruction without predication support");
        const DWORD* params = at + 1;
        // dcl and def take their own paths and produce no entry in code.
        if (in.opcode == kOpDcl) return decodeDcl(params, length);
        if (in.opcode == kOpDef || in.opcode == kOpDefI || in.opcode == kOpDefB) return decodeDef(in.opcode, params, length);
        const OpcodeInfo* info = FindOpcode(in.opcode);
        if (info == nullptr) return fail("unknown or unsupported instruction " + std::to_string(in.opcode));
        // Example: pow {2, -1} is refused in vs_1_1 and in every pixel shader; dp4 {1, 2} is
        // refused in ps_1_1.
        const bool available = p_->vertex ? info->vertexMajor != 0 && static_cast<int>(p_->major) >= info->vertexMajor
                                          : info->pixelMinor >= 0 && static_cast<int>(p_->minor) >= info->pixelMinor;
        if (!available) return fail(std::string("'") + info->name + "' is not available in this shader version");
        const bool dynamic = in.opcode == kOpIfC || in.opcode == kOpBreak || in.opcode == kOpBreakC || in.opcode == kOpBreakP;
        // if_comp, break, break_comp and breakp need vs_2_x with a positive
        // DynamicFlowControlDepth.
        if (dynamic && (!twoX() || limits_.dynamicFlowDepth <= 0)) {
            return fail(std::string("'") + info->name + "' needs dynamic flow control");
        }
        const bool compares = in.opcode == kOpIfC || in.opcode == kOpBreakC || in.opcode == kOpSetP;
        // Only comparison instructions may set bits 16-23. Their value must be one of the six
        // comparisons, 1 to 6.
        if (!compares && in.comparison != 0) return fail("unexpected instruction controls");
        if (compares && (in.comparison < 1 || in.comparison > 6)) {
            return fail("bad comparison");
        }
        if (in.coIssue && (p_->vertex || in.opcode == kOpTex)) return fail("co-issue is only for pixel arithmetic");
        // Set once the first instruction passes the opcode checks. From then on, decodeDcl and
        // decodeDef refuse.
        started_ = true;
        std::size_t k = 0;
        in.hasDestination = info->destination;
        if (info->destination) {
            if (length < 1 || !(params[0] & kParamBit)) return fail("missing destination");
            if (!decodeDestination(params[0], &in.dst, &in)) return false;
            k = 1;
        }
        if (in.predicated) {
            // The predicate token follows the destination.
            if (!info->destination) return fail("only instructions with a result are predicated");
            std::size_t used;
            if (k >= length || !decodeSource(params + k, length - k, &used, &in.predicate)) {
                // decodeSource records its own message when it fails. If k ran out instead,
                // nothing was recorded (decoding stops at the first failure), so the generic
                // message is supplied.
                return error_.empty() ? fail("missing predicate token") : false;
            }
            if (in.predicate.type != kRegPredicate || in.predicate.relative) return fail("the predicate of an instruction is p0");
            // p0 masks an instruction as it is (.xyzw) or through one replicated component.
            const BYTE* w = in.predicate.swizzle;
            const bool identity = w[0] == 0 && w[1] == 1 && w[2] == 2 && w[3] == 3;
            if (!identity && (w[0] != w[1] || w[0] != w[2] || w[0] != w[3])) {
                return fail("the predicate takes .xyzw or a replicate swizzle");
            }
            // Maps each written lane through the predicate swizzle. Example: destination .xy with
            // p0.zzzz needs only component z; with .xyzw it needs x and y (0x3).
            DWORD need = 0;
            for (int c = 0; c < 4; ++c) {
                if (in.dst.mask & (1u << c)) need |= 1u << in.predicate.swizzle[c];
            }
            if ((need & predicateWritten_) != need) return fail("p0 read before setp writes it");
            k += used;
        }
        in.sourceCount = info->sources;
        for (int s = 0; s < info->sources; ++s) {
            if (k >= length) return fail("missing source parameter");
            std::size_t used;
            if (!decodeSource(params + k, length - k, &used, &in.src[s])) return false;
            k += used;
        }
        // Tokens left over after the destination, predicate and sources mean a malformed
        // instruction.
        if (k != length) return fail("wrong number of parameters");
        return p_->vertex ? checkVertex(in, *info) : checkPixel(in);
    }

    // A dcl carries two tokens: a usage token (usage in bits 0-4, index in bits 16-19, bit 31 set,
    // all else zero) and a whole input register.
    bool decodeDcl(const DWORD* params, std::size_t length) {
        if (!p_->vertex) return fail("dcl in a pixel shader 1.x");
        if (started_) return fail("dcl after instructions");
        if (length != 2 || !(params[0] & kParamBit) || !(params[1] & kParamBit)) return fail("malformed dcl");
        const DWORD usage = params[0] & 0x1F, index = (params[0] >> 16) & 0xF;
        // 0x7FF0FFE0 covers every bit outside the usage, the index and bit 31.
        if ((params[0] & 0x7FF0FFE0u) != 0 || usage > 13) return fail("unknown usage");
        DWORD type, number;
        RegisterOf(params[1], &type, &number);
        if (type != kRegInput || number >= 16) return fail("dcl of a register that is not an input");
        if (((params[1] >> 16) & 0xF) != 0xF) return fail("dcl of a partial register");
        // Each input register and each usage/index pair may be declared once. For example,
        // declaring v0 twice, or position index 0 on both v0 and v1, is refused.
        if (!declaredRegs_.insert(number).second) return fail("input v" + std::to_string(number) + " declared twice");
        if (!usages_.insert({usage, index}).second) return fail("usage declared twice");
        p_->declarations.push_back({usage, index, number});
        return true;
    }

    // def and defi carry a register and four value tokens, defb a register and one. The values are
    // kept as raw bits.
    bool decodeDef(DWORD opcode, const DWORD* params, std::size_t length) {
        if (started_) return fail("def after instructions");
        if (length != (opcode == kOpDefB ? 2u : 5u) || !(params[0] & kParamBit)) return fail("malformed def");
        DWORD type, number;
        RegisterOf(params[0], &type, &number);
        const DWORD want = opcode == kOpDef ? kRegConst : opcode == kOpDefI ? kRegConstInt : kRegConstBool;
        if (opcode != kOpDef && p_->major < 2) return fail("defi and defb need version 2");
        if (type != want || !registerExists(type, number)) return fail("def of a register of the wrong kind");
        ShaderDefinition def{type, number, {params[1], 0, 0, 0}};
        // defb leaves its one value in bits[0] and the rest zero; def and defi copy all four
        // words.
        if (opcode != kOpDefB) std::memcpy(def.bits, params + 1, sizeof def.bits);
        p_->definitions.push_back(def);
        return true;
    }

    // Records writes in stream order, not by control flow. A write inside an if counts for every
    // later read, whether or not that branch runs.
    void markWritten(const ShaderInstruction& in) {
        if (!in.hasDestination) return;
        const ShaderOperand& d = in.dst;
        // In vertex shaders a0 and p0 each have a single mask, since each has only register 0.
        if (p_->vertex && d.type == kRegAddress) addressWritten_ |= d.mask;
        if (p_->vertex && d.type == kRegPredicate) predicateWritten_ |= d.mask;
        if (d.type == kRegTemp || (!p_->vertex && d.type == kRegAddress)) {
            written_[d.type][d.number] |= d.mask;
            // temps becomes the highest temporary written plus one. For example, writing r5 makes
            // it at least 6.
            if (d.type == kRegTemp && static_cast<int>(d.number) + 1 > p_->temps) p_->temps = static_cast<int>(d.number) + 1;
        }
    }

    // Order: sources, read ports, destination rules, flow control, then markWritten. Because
    // markWritten comes last, "add r0, r0, c0" needs r0 written by an earlier instruction.
    bool checkVertex(ShaderInstruction& in, const OpcodeInfo& info) {
        std::set<DWORD> constants, inputs;
        for (int s = 0; s < in.sourceCount; ++s) {
            // sgn's second and third operands are scratch temporaries.
            const bool scratch = in.opcode == kOpSgn && s > 0;
            // sgn's scratch operands are only checked to be temporaries, not that their components
            // are written.
            if (scratch ? in.src[s].type != kRegTemp : !readable(in, s)) {
                return scratch ? fail("sgn needs temporaries as scratch") : false;
            }
            const ShaderOperand& o = in.src[s];
            if (in.opcode == kOpSinCos && s > 0) continue;  // its series coefficients, not a port read
            // A relative read is keyed with 0x10000 added, so c[a0.x + 5] and c5 count as two
            // constants while two reads of c5 count as one. "mad r0, c1, v0, c2" reads two
            // constants and is refused.
            if (o.type == kRegConst) constants.insert(o.relative ? 0x10000u + o.number : o.number);
            if (o.type == kRegInput) inputs.insert(o.number);
        }
        // One read port each for constants and inputs in every vertex version.
        if (constants.size() > 1 || inputs.size() > 1) {
            return fail("more than one constant or input register read by one instruction");
        }
        if (in.opcode == kOpIfC || in.opcode == kOpBreakC) {
            // Both sides compare one scalar: a replicate swizzle each.
            for (int s = 0; s < in.sourceCount; ++s) {
                const BYTE* w = in.src[s].swizzle;
                if (w[0] != w[1] || w[0] != w[2] || w[0] != w[3]) {
                    return fail(std::string("'") + info.name + "' needs a replicate swizzle (.x, .y, .z or .w) on each source");
                }
            }
        }
        if (in.hasDestination) {
            const ShaderOperand& d = in.dst;
            const bool address = d.type == kRegAddress;
            if (in.opcode == kOpMova && !address) return fail("mova writes a0 only");
            if (address) {
                // vs_1_1 writes a0 only through mov a0.x, while version 2 requires mova with any
                // mask.
                if (p_->major == 1 && (in.opcode != kOpMov || d.mask != 0x1)) return fail("a0 is written with mov a0.x");
                if (p_->major >= 2 && in.opcode != kOpMova) return fail("a0 is written with mova");
            }
            if (d.type == kRegInput || d.type == kRegConst || d.type == kRegConstInt || d.type == kRegConstBool ||
                d.type == kRegLoop || d.type == kRegLabel) {
                return fail("destination cannot be written");
            }
            if ((in.opcode == kOpSetP) != (d.type == kRegPredicate)) return fail("setp writes p0, and only setp writes p0");
            // Only oPos (number 0) takes any mask; the other rasterizer outputs take .xyzw or .x.
            if (d.type == kRegRastOut && d.number != 0 && d.mask != 0xF && d.mask != 0x1) {
                return fail("oFog and oPts take one component");
            }
            if (!vertexMasks(in, info)) return false;
            if (in.opcode == kOpSinCos && (d.mask & ~0x3u)) return fail("sincos writes .x, .y or .xy");
            if (in.opcode == kOpCrs && (d.mask & ~0x7u)) return fail("crs writes at most .xyz");
            if (in.opcode == kOpSinCos && (in.src[1].type != kRegConst || in.src[2].type != kRegConst)) {
                return fail("sincos needs its two constants");
            }
        }
        if (!flow(in)) return false;
        markWritten(in);
        // The masks are collected across the whole function and checked once in finish.
        if (in.hasDestination && in.dst.type == kRegTexCrdOut) textureOutputs_[in.dst.number] |= in.dst.mask;
        p_->code.push_back(in);
        return true;
    }

    // The write masks and swizzles particular instructions require.
    bool vertexMasks(const ShaderInstruction& in, const OpcodeInfo& info) {
        // Returns false with a message for the first shape rule an instruction breaks.
        // Instructions not listed pass unchanged.
        const DWORD mask = in.dst.mask;
        const std::string name = info.name;
        switch (in.opcode) {
        case kOpRcp: case kOpRsq: case kOpExp: case kOpLog: case kOpExpp: case kOpLogp: case kOpPow: {
            for (int s = 0; s < in.sourceCount; ++s) {
                const BYTE* w = in.src[s].swizzle;
                if (w[0] != w[1] || w[0] != w[2] || w[0] != w[3]) {
                    return fail("'" + name + "' needs a replicate swizzle (.x, .y, .z or .w) on its source");
                }
            }
            // oFog and oPts hold one value whatever their mask says.
            const bool scalarOutput = in.dst.type == kRegRastOut && in.dst.number != 0;
            // Scalar results go to exactly one component. The exception is oFog/oPts, which may
            // take any mask decodeDestination and checkVertex allow.
            if (!scalarOutput && mask != 0x1 && mask != 0x2 && mask != 0x4 && mask != 0x8) {
                return fail("'" + name + "' writes a single component");
            }
            return true;
        }
        case kOpM3x2: case kOpM3x3: case kOpM4x3: case kOpM3x4: case kOpM4x4: {
            // m3x2 writes .xy; the others write .xyz, and the four-row ones may also write .xyzw.
            const DWORD want = in.opcode == kOpM3x2 ? 0x3u : 0x7u;
            const bool fourRows = in.opcode == kOpM3x4 || in.opcode == kOpM4x4;
            if (mask != want && !(fourRows && mask == 0xF)) {
                return fail(name + (in.opcode == kOpM3x2 ? " needs the .xy write mask"
                                    : fourRows           ? " needs the .xyz or .xyzw write mask"
                                                         : " needs the .xyz write mask"));
            }
            const ShaderOperand& m = in.src[1];
            const bool identity = m.swizzle[0] == 0 && m.swizzle[1] == 1 && m.swizzle[2] == 2 && m.swizzle[3] == 3;
            // The matrix rows are read as stored, so a swizzle or negation on them is refused.
            if (!identity || m.modifier != kSrcNone) return fail("no swizzle or negation on the matrix operand of " + name);
            return true;
        }
        case kOpFrc:
            // Version 1.1 takes frc's .y or .xy only.
            if (p_->major == 1 && mask != 0x2 && mask != 0x3) return fail("frc writes .y or .xy in vs_1_1");
            return true;
        default: return true;
        }
    }

    // Texture-coordinate outputs: each one's combined mask is .x, .xy, .xyz
    // or .xyzw, and writing oTn needs every lower one written too.
    bool textureOutputsComplete() {
        // Scans from oT7 down, with `higher` recording whether any register above has been
        // written. Example: oT0 .xy, oT2 .xyzw and no oT1 fails at n = 1; a combined mask of .xz
        // (0x5) fails on its own.
        bool higher = false;
        for (int n = 7; n >= 0; --n) {
            const DWORD m = textureOutputs_[n];
            if (m != 0 && m != 0x1 && m != 0x3 && m != 0x7 && m != 0xF) {
                return fail("oT" + std::to_string(n) + " is written with a combined mask other than .x, .xy, .xyz or .xyzw");
            }
            if (m == 0 && higher) return fail("oT" + std::to_string(n) + " is not written while a higher oT# is");
            higher = higher || m != 0;
        }
        return true;
    }

    bool flow(ShaderInstruction& in) {
        // The index this instruction will take in code, since it is appended only after flow
        // succeeds. Links stored in jump: if to its else or endif, else to endif, loop or rep to
        // its end, the end back to its start, break to its loop, call to its label.
        const int here = static_cast<int>(p_->code.size());
        // After a function's ret only a label may start the next one.
        if (functionEnded_ && in.opcode != kOpLabel) return fail("instruction after ret outside a subroutine");
        switch (in.opcode) {
        case kOpCall:
        case kOpCallNz: return call(in, here);
        case kOpLabel: return label(in, here);
        case kOpRet:
            // The first ret ends the main program or the subroutine.
            if (!open_.empty()) return fail("ret inside a flow-control block");
            functionEnded_ = true;
            return true;
        case kOpRep:
        case kOpLoop:
        case kOpIf:
        case kOpIfC: {
            const bool loop = in.opcode == kOpRep || in.opcode == kOpLoop;
            // if p0 is dynamic flow control, like if_comp.
            const bool dynamicIf = in.opcode == kOpIfC || (in.opcode == kOpIf && in.src[0].type == kRegPredicate);
            // vs_2_0 nests one loop; 2.x devices say how many in their caps.
            const int loopDepth = twoX() ? std::clamp(limits_.staticFlowDepth, 1, 4) : 1;
            if (loop && ++staticLoops_ > loopDepth) return fail("loops nested too deep");
            // if b#, rep and loop each use one of the 16 static flow-control instructions.
            if (!dynamicIf && !countStaticFlow()) return false;
            // if_comp and if p0 count against the caps' dynamic depth instead.
            if (dynamicIf && ++dynamicDepth_ > limits_.dynamicFlowDepth) return fail("dynamic flow control nested too deep");
            // Static if blocks nest at most 16 deep.
            if (in.opcode == kOpIf && !dynamicIf && ++staticIfs_ > 16) return fail("if nested too deep");
            open_.push_back(here);
            return true;
        }
        case kOpElse: {
            if (open_.empty()) return fail("else without if");
            ShaderInstruction& start = p_->code[static_cast<std::size_t>(open_.back())];
            if (start.opcode != kOpIf && start.opcode != kOpIfC) return fail("else without if");
            if (start.jump >= 0) return fail("second else");
            // An else counts against the static total only when its if used a boolean constant.
            if (start.opcode == kOpIf && start.src[0].type != kRegPredicate && !countStaticFlow()) return false;
            start.jump = here;
            return true;
        }
        case kOpEndIf:
        case kOpEndLoop:
        case kOpEndRep: {
            if (open_.empty()) return fail("unbalanced end of block");
            ShaderInstruction& start = p_->code[static_cast<std::size_t>(open_.back())];
            const bool isIf = start.opcode == kOpIf || start.opcode == kOpIfC;
            // Each end must match the innermost open block. endrep is accepted only when neither
            // test fires, that is for rep.
            if ((in.opcode == kOpEndIf) != isIf || (in.opcode == kOpEndLoop) != (start.opcode == kOpLoop)) {
                return fail("block ends with the wrong instruction");
            }
            if (isIf) {
                // After an else, the if keeps pointing at the else and the else takes the endif.
                // Without an else, the if points at the endif directly.
                if (start.jump >= 0) p_->code[static_cast<std::size_t>(start.jump)].jump = here;  // else -> endif
                else start.jump = here;
                // The counter decremented is the one the matching if incremented.
                if (start.opcode == kOpIfC || start.src[0].type == kRegPredicate) --dynamicDepth_;
                else --staticIfs_;
            } else {
                start.jump = here;
                // The loop start and its end point at each other.
                in.jump = open_.back();
                --staticLoops_;
            }
            open_.pop_back();
            return true;
        }
        case kOpBreak:
        case kOpBreakP:
        case kOpBreakC: {
            // Its comparison takes one dynamic level beyond the current one.
            if (in.opcode != kOpBreak && dynamicDepth_ + 1 > limits_.dynamicFlowDepth) {
                return fail("dynamic flow control nested too deep");
            }
            int loop = -1;
            // Searches from the innermost block outward, skipping ifs, to find the nearest rep or
            // loop.
            for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
                const DWORD op = p_->code[static_cast<std::size_t>(*it)].opcode;
                if (op == kOpRep || op == kOpLoop) {
                    loop = *it;
                    break;
                }
            }
            if (loop < 0) return fail("break outside a loop");
            in.jump = loop;  // the interpreter leaves through the loop's end
            return true;
        }
        default: return true;
        }
    }

    // Calls go forward only, so no function can reach itself and every call
    // to a label is seen before the label: its call depth and whether aL is
    // defined in it are known when it starts.
    bool call(const ShaderInstruction& in, int here) {
        // n < 16 because registerExists admitted the label operand, so the 16-entry label arrays
        // are in range. A label already seen means a backward or recursive call.
        const DWORD n = in.src[0].number;
        if (labelAt_[n] >= 0) return fail("call to l" + std::to_string(n) + ", which is not after the call (recursion or a backward call)");
        const bool predicate = in.opcode == kOpCallNz && in.src[1].type == kRegPredicate;
        if (predicate && dynamicDepth_ + 1 > limits_.dynamicFlowDepth) return fail("dynamic flow control nested too deep");
        // call and callnz b# use a static flow-control slot. callnz p0 only checks dynamic depth.
        if (!predicate && !countStaticFlow()) return false;
        // vs_2_0 does not nest calls; 2.x devices say how deep in their caps.
        const int limit = twoX() ? std::clamp(limits_.staticFlowDepth, 1, 4) : 1;
        // callDepth_ is the depth of the function containing the call, 0 in the main program. With
        // a limit of 1 (vs_2_0), a call from the main program passes (0 + 1) but a call from a
        // subroutine (depth 1) fails.
        if (callDepth_ + 1 > limit) return fail("calls nested too deep");
        labelDepth_[n] = std::max(labelDepth_[n], callDepth_ + 1);
        // Once any call is outside a loop, the subroutine can no longer inherit aL.
        if (!loopOpen() && !loopCounterInherited_) labelCalledOutsideLoop_[n] = true;
        calls_.push_back(here);
        return true;
    }

    // Starts a subroutine. It resolves every earlier call to this label, then sets the function's
    // call depth and aL inheritance from what those calls recorded.
    bool label(const ShaderInstruction& in, int here) {
        if (!functionEnded_) return fail("label before the ret that ends the main program or subroutine");
        const DWORD n = in.src[0].number;
        if (labelAt_[n] >= 0) return fail("label l" + std::to_string(n) + " defined twice");
        labelAt_[n] = here;
        for (int at : calls_) {
            ShaderInstruction& c = p_->code[static_cast<std::size_t>(at)];
            if (c.src[0].number == n) c.jump = here;
        }
        functionEnded_ = false;
        // A label never called still runs at depth 1, so calls inside it obey the same limit.
        callDepth_ = std::max(labelDepth_[n], 1);
        // aL is inherited only if the label was called and every call was inside a loop (or inside
        // a function that itself inherited aL).
        loopCounterInherited_ = labelDepth_[n] > 0 && !labelCalledOutsideLoop_[n];
        return true;
    }

    // if, its else and rep count against version 2's 16 static flow-control
    // instructions.
    bool countStaticFlow() {
        // Increments before comparing, so the 17th static instruction fails.
        if (++staticFlowCount_ > 16) return fail("more than 16 static flow-control instructions");
        return true;
    }

    bool checkPixel(ShaderInstruction& in) {
        // tex instructions come first, each samples a different t register, and each writes all
        // four components.
        if (in.opcode == kOpTex) {
            // arithmetic_ counts non-co-issued arithmetic, so any earlier arithmetic refuses tex.
            if (arithmetic_ > 0) return fail("tex after arithmetic instructions");
            if (in.dst.type != kRegAddress) return fail("tex writes a t register");
            if (in.dst.mask != 0xF || in.saturate || in.shift != 0) return fail("tex takes no mask or modifier");
            if (p_->texturesRead & (1u << in.dst.number)) return fail("texture register sampled twice");
            // Bit n marks t<n> sampled. Bit shifts stay in range because t numbers are below 4.
            p_->texturesRead |= 1u << in.dst.number;
            markWritten(in);
            p_->code.push_back(in);
            return true;
        }
        // nop passes without checks and does not count toward the 8-instruction limit.
        if (in.opcode == kOpNop) {
            p_->code.push_back(in);
            return true;
        }
        for (int s = 0; s < in.sourceCount; ++s) {
            if (!readable(in, s)) return false;
            const BYTE* w = in.src[s].swizzle;
            const bool blue = w[0] == 2 && w[1] == 2 && w[2] == 2 && w[3] == 2;
            // The .b replicate is accepted only into an .a destination.
            if (blue && in.dst.mask != 0x8) return fail("the .b replicate needs an .a write mask");
        }
        if (!pixelReadPorts(in)) return false;
        if (in.opcode == kOpDp3 && in.dst.mask != 0x7 && in.dst.mask != 0xF) return fail("dp3 writes .rgb or .rgba in pixel shaders 1.x");
        if (in.dst.type != kRegTemp) return fail("t registers are read-only here");
        // The co-issued instruction pairs with the one just before it, which must be arithmetic
        // and not itself co-issued. It is not counted toward the eight. Example: "mul r0.rgb, ..."
        // then "+add r1.a, ..." has masks 0x7 then 0x8 and passes.
        if (in.coIssue) {
            if (p_->code.empty() || p_->code.back().opcode == kOpTex || p_->code.back().coIssue || p_->code.back().opcode == kOpNop) {
                return fail("co-issue without an instruction to pair with");
            }
            const DWORD first = p_->code.back().dst.mask;
            if (!((first == 0x7 && in.dst.mask == 0x8) || (first == 0x8 && in.dst.mask == 0x7))) {
                return fail("co-issued instructions must write .rgb and .a");
            }
        } else {
            ++arithmetic_;
            if (arithmetic_ > 8) return fail("more than 8 arithmetic instructions");
        }
        if (in.opcode == kOpCnd) {
            const ShaderOperand& c = in.src[0];
            // Among the swizzles decodeSource admits here, only the .a replicate has 3 in slots 0
            // and 3, so the condition must be exactly r0.a.
            if (p_->minor < 4 && (c.type != kRegTemp || c.number != 0 || c.swizzle[0] != 3 || c.swizzle[3] != 3)) {
                return fail("cnd takes r0.a as its condition");
            }
        }
        markWritten(in);
        p_->code.push_back(in);
        return true;
    }

    // Different registers of one kind an instruction may read: c, r and v
    // two each (v one in 1.0), t one in 1.0, two in 1.1, three from 1.2.
    bool pixelReadPorts(const ShaderInstruction& in) {
        // Each kind's distinct register numbers are gathered as a bitmask and counted with
        // popcount. The array index is the register type (r, v, c, t as in name). Example: "add
        // r0, t0, t1" reads two t registers, refused in ps_1_0 but accepted from ps_1_1.
        static const char* const kinds[] = {"r", "v", "c", "t"};
        const int tPorts = p_->minor == 0 ? 1 : p_->minor == 1 ? 2 : 3;
        const int ports[4] = {2, p_->minor == 0 ? 1 : 2, 2, tPorts};
        for (DWORD type = 0; type < 4; ++type) {
            DWORD seen = 0;
            for (int s = 0; s < in.sourceCount; ++s) {
                if (in.src[s].type == type) seen |= 1u << in.src[s].number;
            }
            if (std::popcount(seen) > ports[type]) {
                return fail("more than " + std::to_string(ports[type]) + " different " + kinds[type] +
                            " registers read by one instruction");
            }
        }
        return true;
    }

    // Checks needing the complete stream: no block left open, every call resolved (jump still -1
    // means its label never came), a final ret once any subroutine exists, and the texture
    // outputs. A main program without ret and without subroutines is accepted.
    bool finish() {
        if (!open_.empty()) return fail("block not closed");
        for (int at : calls_) {
            const ShaderInstruction& c = p_->code[static_cast<std::size_t>(at)];
            if (c.jump < 0) return fail("call to the undefined label l" + std::to_string(c.src[0].number));
        }
        bool subroutines = false;
        for (int at : labelAt_) subroutines = subroutines || at >= 0;
        if (subroutines && !functionEnded_) return fail("the last subroutine does not end with ret");
        if (p_->vertex && !textureOutputsComplete()) return false;
        return true;
    }

    const DWORD* t_;
    std::size_t n_;
    ShaderLimits limits_;
    ShaderProgram* p_;
    std::string error_;
    // Counts comments and instructions, matching the `line` stored in each instruction.
    std::size_t ordinal_ = 0;
    bool started_ = false;
    // Pixel shaders only: arithmetic instructions that are not co-issued.
    int arithmetic_ = 0;
    // Nesting depths of currently open blocks, plus staticFlowCount_, which only ever grows across
    // the function.
    int staticLoops_ = 0, staticIfs_ = 0, dynamicDepth_ = 0, staticFlowCount_ = 0;
    // Indices into p_->code of if, if_comp, rep and loop instructions still open, innermost last.
    std::vector<int> open_;
    std::set<DWORD> declaredRegs_;
    std::set<std::pair<DWORD, DWORD>> usages_;
    // Indexed by register type, then number. Each entry is the union of write masks recorded by
    // markWritten.
    DWORD written_[4][32]{};
    DWORD addressWritten_ = 0;
    DWORD predicateWritten_ = 0;
    bool functionEnded_ = false;         // a ret ended the current function
    int callDepth_ = 0;                  // calls on the stack while the current function runs
    bool loopCounterInherited_ = false;  // every call to this subroutine is inside a loop
    std::vector<int> calls_;             // call and callnz instructions
    // -1 means the label has not appeared yet. Otherwise this holds the label's index in code.
    int labelAt_[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // The deepest call depth from which each label has been called so far.
    int labelDepth_[16]{};
    bool labelCalledOutsideLoop_[16]{};
    DWORD textureOutputs_[8]{};  // combined write mask of each oT#
};

}  // namespace

// Exact, case-sensitive match against the table. dcl and the def forms are not found here.
bool ShaderOpcodeLookup(const std::string& name, DWORD* opcode, bool* destination, int* sources) {
    for (const OpcodeInfo& info : kOpcodes) {
        if (name == info.name) {
            *opcode = info.opcode;
            *destination = info.destination;
            *sources = info.sources;
            return true;
        }
    }
    return false;
}

// The output is reset before decoding. On failure it keeps whatever was decoded up to the failing
// instruction.
bool ShaderDecode(const DWORD* tokens, std::size_t count, const ShaderLimits& limits, ShaderProgram* out,
                  std::string* error, std::size_t* failedAt) {
    *out = ShaderProgram{};
    Decoder decoder(tokens, count, limits, out);
    if (decoder.run()) {
        for (ShaderInstruction& in : out->code) {
            in.matrixRows = ShaderMatrixRows(in.opcode);
            // s < 3 keeps the index inside the fixed src array.
            for (int s = 0; s < in.sourceCount && s < 3; ++s) {
                const DWORD t = in.src[s].type;
                // Integer, boolean, label, loop-counter and predicate operands steer flow rather
                // than supply data, so they are excluded.
                const bool data = t != kRegConstInt && t != kRegConstBool && t != kRegLabel && t != kRegLoop &&
                                  t != kRegPredicate;
                // A matrix's second operand is read row by row.
                in.readsSource[s] = data && !(s == 1 && in.matrixRows != 0);
            }
        }
        return true;
    }
    // Either out-parameter may be null, and is then skipped.
    if (error != nullptr) *error = decoder.error();
    if (failedAt != nullptr) *failedAt = decoder.ordinal();
    return false;
}

}  // namespace qfd3d9
