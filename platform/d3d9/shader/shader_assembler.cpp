// Shader assembly text to tokens. The text is parsed here; what the tokens
// may say is checked by the same validator that shader creation runs, so the
// assembler refuses exactly what a device would.
#include "platform/d3d9/shader/shader_assembler.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/d3d9/shader/shader_program.h"

namespace qfd3d9 {
namespace {

// token is pushed as the first output token; vertex decides which registers and modifiers parse;
// major of 2 or more enables the instruction length field and the separate relative-address token.
struct Profile {
    bool vertex;
    DWORD major, minor;
    DWORD token;
};

struct Usage {
    const char* name;
    DWORD usage;
};

// Usage names with their token values; parseDcl matches the name left after stripping trailing
// digits, which become the usage index.
constexpr Usage kUsages[] = {
    {"position", 0}, {"blendweight", 1}, {"blendindices", 2}, {"normal", 3}, {"psize", 4},
    {"texcoord", 5}, {"tangent", 6},     {"binormal", 7},     {"tessfactor", 8}, {"positiont", 9},
    {"color", 10},   {"fog", 11},        {"depth", 12},       {"sample", 13},
};

// One parsed register reference; the defaults encode a whole-register write mask, the identity
// swizzle and no source modifier, which is what an operand without suffix or prefix means.
struct Operand {
    DWORD type = 0;
    DWORD number = 0;
    bool relative = false;
    bool relativeLoop = false;   // relative: by aL
    DWORD addressComponent = 0;  // relative: the a0 component
    DWORD mask = 0xF;            // destinations
    DWORD swizzle = kIdentitySwizzle;
    DWORD modifier = kSrcNone;
};

std::string Trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// xyzw and rgba letters name the same components; any other character gives -1, which every caller
// rejects.
int Component(char c) {
    switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
    }
}

// A parameter token holds 11 bits of register number: a larger number
// would wrap onto a low register.
constexpr long kRegisterNumberMax = 0x7FF;

// Only plain digits, at most four, so signs and spaces fail; the 4095 limit is wider than a
// register number, and callers check kRegisterNumberMax themselves.
bool ParseNumber(const std::string& s, long* out) {
    if (s.empty() || s.size() > 4) return false;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0' || v < 0 || v > 4095) return false;
    *out = v;
    return true;
}

class Assembler {
public:
    explicit Assembler(const std::string& text) : text_(text) {}

    // Text from the first '//' or ';' on a line is dropped and the rest is trimmed and lowercased,
    // so all later matching is on lowercase text. The first non-empty line must name a version,
    // and each later one is one instruction. The loop runs while start <= size so a last line
    // without a newline is still read. The end token is appended only after every line parses,
    // then the whole stream goes through validate.
    bool run() {
        std::size_t start = 0;
        line_ = 0;
        bool versionSeen = false;
        while (start <= text_.size()) {
            std::size_t end = text_.find('\n', start);
            if (end == std::string::npos) end = text_.size();
            std::string raw = text_.substr(start, end - start);
            start = end + 1;
            ++line_;
            const std::size_t comment = std::min(raw.find("//"), raw.find(';'));
            if (comment != std::string::npos) raw.resize(comment);
            const std::string line = Lower(Trim(raw));
            if (line.empty()) continue;
            if (!versionSeen) {
                versionLine_ = line_;
                if (!parseVersion(line)) return false;
                versionSeen = true;
                continue;
            }
            if (!parseInstruction(line)) return false;
        }
        if (!versionSeen) return fail("no shader version");
        tokens_.push_back(0x0000FFFFu);
        return validate();
    }

    const std::vector<DWORD>& tokens() const { return tokens_; }
    const std::string& errors() const { return errors_; }

private:
    // Records the message tagged with line_ as "(7): error: ..." and returns false so callers can
    // write return fail(...).
    bool fail(const std::string& what) {
        errors_ += '(';
        errors_ += std::to_string(line_);
        errors_ += "): error: ";
        errors_ += what;
        errors_ += '\n';
        return false;
    }

    // Needs an exact match of the whole line; the chosen version token becomes tokens_[0], which
    // validate later uses as the version limit.
    bool parseVersion(const std::string& line) {
        struct Known {
            const char* name;
            Profile profile;
        };
        const Known known[] = {
            {"vs_1_1", {true, 1, 1, 0xFFFE0101u}}, {"vs_2_0", {true, 2, 0, 0xFFFE0200u}},
            {"vs_2_x", {true, 2, 1, 0xFFFE0201u}}, {"ps_1_1", {false, 1, 1, 0xFFFF0101u}}, {"ps_1_2", {false, 1, 2, 0xFFFF0102u}},
            {"ps_1_3", {false, 1, 3, 0xFFFF0103u}},
        };
        for (const Known& k : known) {
            if (line == k.name) {
                profile_ = k.profile;
                tokens_.push_back(profile_.token);
                return true;
            }
        }
        return fail("unknown shader version '" + line + "'");
    }

    // Splits "op a, b, c" into the mnemonic and its operands.
    static void Split(const std::string& line, std::string* op, std::vector<std::string>* args) {
        // The mnemonic runs to the first whitespace; the rest is cut at every comma and each piece
        // trimmed, so "add r0, , r1" or a trailing comma yields an empty operand that
        // parseInstruction rejects.
        std::size_t space = 0;
        while (space < line.size() && !std::isspace(static_cast<unsigned char>(line[space]))) ++space;
        *op = line.substr(0, space);
        std::string rest = line.substr(space);
        args->clear();
        if (Trim(rest).empty()) return;
        std::size_t from = 0;
        while (true) {
            const std::size_t comma = rest.find(',', from);
            args->push_back(Trim(rest.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
    }

    // Version 2 and up carry the parameter token count in the instruction token.
    bool lengthField() const { return profile_.major >= 2; }

    // controls lands at bit 16 and up; the parameter count is masked to four bits at bit 24.
    void emitInstruction(DWORD opcode, DWORD controls, std::size_t paramTokens, bool coIssue, bool predicated = false) {
        DWORD token = opcode | (controls << 16);
        if (lengthField()) token |= static_cast<DWORD>(paramTokens & 0xF) << 24;
        if (coIssue) token |= kCoIssueBit;
        if (predicated) token |= kPredicatedBit;
        tokens_.push_back(token);
    }

    // The comparison suffixes of if_comp and break_comp, in token order.
    static DWORD Comparison(const std::string& suffix) {
        // Returns 1 for gt through 6 for le; 0 means the suffix is no comparison.
        static const char* names[] = {"gt", "eq", "ge", "lt", "ne", "le"};
        for (DWORD i = 0; i < 6; ++i) {
            if (suffix == names[i]) return i + 1;
        }
        return 0;
    }

    // Peels the line from the outside in: a leading '+' for co-issue, a parenthesised predicate,
    // then mnemonic and operands. dcl and def forms go to their own parsers. Other mnemonics lose
    // comparison or modifier suffixes and are looked up for opcode and operand count. They are
    // then written as instruction token, destination, optional predicate and sources, in that
    // order.
    bool parseInstruction(std::string line) {
        bool coIssue = false;
        if (line[0] == '+') {
            if (profile_.vertex) return fail("co-issue in a vertex shader");
            coIssue = true;
            line = Trim(line.substr(1));
        }
        // "(p0) add ..." / "(!p0.x) add ...": the predicate, written as a
        // source operand.
        std::string predicate;
        if (line[0] == '(') {
            const std::size_t close = line.find(')');
            if (close == std::string::npos) return fail("unclosed '(' of a predicate");
            predicate = Trim(line.substr(1, close - 1));
            line = Trim(line.substr(close + 1));
            if (predicate.empty() || line.empty()) return fail("empty predicate or instruction");
        }
        std::string op;
        std::vector<std::string> args;
        Split(line, &op, &args);
        for (const std::string& a : args) {
            if (a.empty()) return fail("empty operand");
        }
        // One entry per instruction, dcl and def included, in the order their tokens are written,
        // so validate can turn an instruction index into a source line.
        lines_.push_back(line_);
        if (op.rfind("dcl_", 0) == 0) return parseDcl(op.substr(4), args);
        if (op == "def" || op == "defi" || op == "defb") return parseDef(op, args);
        DWORD comparison = 0;
        // "if_gt" sets comparison 1 and becomes "if_comp"; a suffix that is no comparison leaves
        // op as written.
        for (const char* flow : {"if_", "break_", "setp_"}) {
            if (op.rfind(flow, 0) == 0 && (comparison = Comparison(op.substr(std::strlen(flow)))) != 0) {
                op = std::string(flow) + "comp";
            }
        }
        // Instruction modifiers: _sat, _x2, _x4, _d2.
        DWORD resultModifier = 0, shift = 0;
        std::size_t underscore;
        // Suffixes come off from the right, so "mad_x2_sat" yields _sat, then _x2, and leaves
        // "mad". Nothing is peeled once a comparison is set, which keeps "if_comp" whole, and
        // underscore > 0 leaves a leading underscore alone.
        while (comparison == 0 && (underscore = op.rfind('_')) != std::string::npos && underscore > 0) {
            const std::string mod = op.substr(underscore + 1);
            const bool isShift = mod == "x2" || mod == "x4" || mod == "d2";
            if (mod == "sat" && resultModifier != 0) return fail("_sat given twice");
            if (isShift && !profile_.vertex && shift != 0) return fail("two result shifts on one instruction");
            // Vertex shaders accept only _sat. The shift field is a four-bit signed count, so 0xF
            // for _d2 is -1, a halving.
            if (mod == "sat") resultModifier |= 1;
            else if (!profile_.vertex && mod == "x2") shift = 1;
            else if (!profile_.vertex && mod == "x4") shift = 2;
            else if (!profile_.vertex && mod == "d2") shift = 0xF;
            else return fail("unknown modifier '_" + mod + "'");
            op.resize(underscore);
        }
        DWORD opcode;
        bool destination;
        int sources;
        if (!ShaderOpcodeLookup(op, &opcode, &destination, &sources)) return fail("unknown instruction '" + op + "'");
        // add has a destination and two sources, so it needs three operands.
        const std::size_t wanted = (destination ? 1u : 0u) + static_cast<std::size_t>(sources);
        if (args.size() != wanted) return fail("'" + op + "' takes " + std::to_string(wanted) + " operands");
        std::vector<DWORD> params;
        if (destination) {
            Operand d;
            if (!parseOperand(args[0], true, &d)) return false;
            // Write mask at bit 16, saturate at bit 20, shift at bit 24.
            params.push_back(kParamBit | EncodeRegister(d.type, d.number) | (d.mask << 16) |
                             (resultModifier << 20) | (shift << 24));
        } else if (resultModifier != 0 || shift != 0) {
            return fail("modifier on an instruction without a result");
        }
        // The predicate token follows the destination.
        if (!predicate.empty() && !pushSource(predicate, &params)) return false;
        // The predicate went through pushSource like these sources, so "!p0.x" got the not
        // modifier and an .x swizzle.
        for (int s = 0; s < sources; ++s) {
            if (!pushSource(args[(destination ? 1 : 0) + s], &params)) return false;
        }
        // Written once all parameters are built so their count is known; the instruction token
        // goes in before them.
        emitInstruction(opcode, comparison, params.size(), coIssue, !predicate.empty());
        tokens_.insert(tokens_.end(), params.begin(), params.end());
        return true;
    }

    // Swizzle goes at bit 16 and modifier at bit 24; before version 2 a relative source carries
    // only kRelativeBit. Multiplying the component by 0x55 repeats it in all four two-bit swizzle
    // fields: a0.y (1) gives 0x55, read as .yyyy. aL uses 0xE4, which is x, y, z, w in order.
    bool pushSource(const std::string& text, std::vector<DWORD>* params) {
        Operand o;
        if (!parseOperand(text, false, &o)) return false;
        params->push_back(kParamBit | EncodeRegister(o.type, o.number) | (o.relative ? kRelativeBit : 0) |
                          (o.swizzle << 16) | (o.modifier << 24));
        if (o.relative && profile_.major >= 2) {
            // From version 2 the address register follows as its own token.
            params->push_back(o.relativeLoop ? kParamBit | EncodeRegister(kRegLoop, 0) | (0xE4u << 16)
                                             : kParamBit | EncodeRegister(kRegAddress, 0) | ((o.addressComponent * 0x55u) << 16));
        }
        return true;
    }

    // For "dcl_texcoord3 v2" the trailing digits give index 3 and "texcoord" maps to 5. The two
    // tokens written are that usage with the index at bit 16, then the register with its write
    // mask. A name without digits has index 0, and an index above 15 is refused.
    bool parseDcl(const std::string& what, const std::vector<std::string>& args) {
        if (args.size() != 1) return fail("dcl takes one register");
        std::string name = what;
        long index = 0;
        std::size_t digits = name.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
        if (digits < name.size() && !ParseNumber(name.substr(digits), &index)) return fail("bad usage index");
        name.resize(digits);
        const Usage* usage = nullptr;
        for (const Usage& u : kUsages) {
            if (name == u.name) usage = &u;
        }
        if (usage == nullptr || index > 15) return fail("unknown usage 'dcl_" + what + "'");
        Operand d;
        if (!parseOperand(args[0], true, &d)) return false;
        emitInstruction(kOpDcl, 0, 2, false);
        tokens_.push_back(kParamBit | usage->usage | (static_cast<DWORD>(index) << 16));
        tokens_.push_back(kParamBit | EncodeRegister(d.type, d.number) | (d.mask << 16));
        return true;
    }

    // In "def c0, 1, 2, 3, 4" and "defb b0, true" the register counts as a parameter, so def and
    // defi report five and defb two. No mask and .xyzw both pass the whole-register check. The
    // values follow the register as raw 32-bit tokens.
    bool parseDef(const std::string& op, const std::vector<std::string>& args) {
        const bool boolean = op == "defb", integer = op == "defi";
        if (args.size() != (boolean ? 2u : 5u)) return fail(op + " takes a register and " + (boolean ? "one value" : "four values"));
        Operand d;
        if (!parseOperand(args[0], true, &d) || d.mask != 0xF) return fail(op + " needs a whole register");
        emitInstruction(boolean ? kOpDefB : integer ? kOpDefI : kOpDef, 0, args.size(), false);
        tokens_.push_back(kParamBit | EncodeRegister(d.type, d.number) | (0xFu << 16));
        for (std::size_t i = 1; i < args.size(); ++i) {
            DWORD bits;
            char* end = nullptr;
            if (boolean) {
                if (args[i] != "true" && args[i] != "false") return fail("bad value '" + args[i] + "'");
                bits = args[i] == "true" ? 1u : 0u;
            } else if (integer) {
                const long v = std::strtol(args[i].c_str(), &end, 10);
                // Negative values keep their two's-complement bits, so -1 is written as
                // 0xFFFFFFFF.
                if (end == args[i].c_str() || *end != '\0' || v < -128 || v > 255) return fail("bad value '" + args[i] + "'");
                bits = static_cast<DWORD>(v);
            } else {
                // Cleared first so the ERANGE test below sees only this call.
                errno = 0;
                const float f = std::strtof(args[i].c_str(), &end);
                if (end == args[i].c_str() || *end != '\0') return fail("bad value '" + args[i] + "'");
                // strtof also reads the words "nan" and "inf", which are not
                // numerals; a decimal too large for a float still is one.
                const bool overflow = errno == ERANGE && std::isinf(f);
                if (!std::isfinite(f) && !overflow) return fail("value '" + args[i] + "' is not a finite number");
                // The token holds the float's own bit pattern.
                std::memcpy(&bits, &f, 4);
            }
            tokens_.push_back(bits);
        }
        return true;
    }

    // Runs the validator over the tokens; its message names the line of the
    // offending instruction.
    bool validate() {
        // The limits are fixed here apart from maxVersion, which is the program's own version
        // token. The decoder's position is read as a one-based instruction index into lines_, and
        // any other value reports the version line. line_ is overwritten so fail tags the message
        // with that line.
        ShaderLimits limits;
        limits.maxVersion = tokens_[0];
        limits.vertexTemps = 32;
        limits.dynamicFlowDepth = 24;
        limits.staticFlowDepth = 4;
        limits.predication = true;
        ShaderProgram program;
        std::string message;
        std::size_t at = 0;
        if (ShaderDecode(tokens_.data(), tokens_.size(), limits, &program, &message, &at)) return true;
        line_ = at >= 1 && at <= lines_.size() ? lines_[at - 1] : versionLine_;
        return fail(message);
    }

    // Special names are tried first, then letters followed by digits. aL and opos/ofog/opts exist
    // only in vertex shaders. Pixel t registers are encoded with type kRegAddress, the type vertex
    // a registers get, so the register type depends on the profile.
    bool parseRegister(const std::string& text, Operand* o) {
        static const struct {
            const char* name;
            DWORD type;
            DWORD number;
        } named[] = {{"opos", kRegRastOut, 0}, {"ofog", kRegRastOut, 1}, {"opts", kRegRastOut, 2}};
        if (text == "al" && profile_.vertex) {
            o->type = kRegLoop;
            return true;
        }
        for (const auto& n : named) {
            if (text == n.name) {
                if (!profile_.vertex) return fail("'" + text + "' in a pixel shader");
                o->type = n.type;
                o->number = n.number;
                return true;
            }
        }
        std::string prefix;
        std::size_t i = 0;
        while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) prefix += text[i++];
        std::string rest = text.substr(i);
        const std::size_t open = rest.find('[');
        if (prefix == "c" && open != std::string::npos) {
            // "c[n + a0.x]" or "c2[aL]": the base before the bracket adds in.
            if (rest.back() != ']') return fail("unclosed '[' in '" + text + "'");
            const std::string base = rest.substr(0, open);
            const std::string inside = rest.substr(open + 1, rest.size() - open - 2);
            // "c2[a0.x]" becomes "2+a0.x", while "c[5+a0.y]" passes the inside as it is.
            return parseConstantIndex(base.empty() ? inside : base + "+" + inside, o);
        }
        long number;
        if (!ParseNumber(rest, &number)) return fail("bad register '" + text + "'");
        // ParseNumber allows up to 4095; register numbers stop at 0x7FF.
        if (number > kRegisterNumberMax) return fail("register number out of range in '" + text + "'");
        if (prefix == "r") o->type = kRegTemp;
        else if (prefix == "v") o->type = kRegInput;
        else if (prefix == "c") o->type = kRegConst;
        else if (prefix == "a" && profile_.vertex) o->type = kRegAddress;
        else if (prefix == "i" && profile_.vertex) o->type = kRegConstInt;
        else if (prefix == "b" && profile_.vertex) o->type = kRegConstBool;
        else if (prefix == "l" && profile_.vertex) o->type = kRegLabel;
        else if (prefix == "p" && profile_.vertex) o->type = kRegPredicate;
        else if (prefix == "t" && !profile_.vertex) o->type = kRegAddress;
        else if (prefix == "od" && profile_.vertex) o->type = kRegAttrOut;
        else if (prefix == "ot" && profile_.vertex) o->type = kRegTexCrdOut;
        else return fail("unknown register '" + text + "'");
        o->number = static_cast<DWORD>(number);
        return true;
    }

    // "c[...]": a sum of numbers and at most one a0 component.
    bool parseConstantIndex(const std::string& inside, Operand* o) {
        // Terms split on '+' are either numbers, which add up, or a single address term:
        // "c[3+a0.x+4]" gives c7 relative to a0.x. aL needs a version 2 vertex shader. a0 needs a
        // vertex shader and allows only .x under version 1. A second address term fails, and so
        // does an empty term, as in "c[]" or "c[1+]".
        long sum = 0;
        bool relative = false;
        std::size_t from = 0;
        while (from <= inside.size()) {
            std::size_t plus = inside.find('+', from);
            const std::string term = Trim(inside.substr(from, plus == std::string::npos ? std::string::npos : plus - from));
            long n;
            if (term == "al" && profile_.vertex) {
                if (relative || profile_.major < 2) return fail("bad relative address '" + inside + "'");
                relative = true;
                o->relativeLoop = true;
            } else if (term.size() == 4 && term.compare(0, 3, "a0.") == 0 && Component(term[3]) >= 0) {
                if (relative || !profile_.vertex) return fail("bad relative address '" + inside + "'");
                relative = true;
                o->addressComponent = static_cast<DWORD>(Component(term[3]));
                if (profile_.major == 1 && o->addressComponent != 0) return fail("vs_1_1 addresses with a0.x only");
            } else if (ParseNumber(term, &n)) {
                sum += n;
            } else {
                return fail("bad constant index '" + inside + "'");
            }
            if (plus == std::string::npos) break;
            from = plus + 1;
        }
        // The range is checked on the total, since each term alone may be up to 4095.
        if (sum > kRegisterNumberMax) return fail("constant index out of range '" + inside + "'");
        o->type = kRegConst;
        o->number = static_cast<DWORD>(sum);
        o->relative = relative;
        return true;
    }

    // Source prefixes are "1-" for complement in pixel shaders, '-' for negate and '!' for not in
    // vertex shaders; a destination takes none of them. The suffix dot is searched after the last
    // ']', so "c[a0.x].y" splits at ".y", not inside the index.
    bool parseOperand(std::string text, bool destination, Operand* o) {
        if (!destination) {
            if (text.rfind("1-", 0) == 0 && !profile_.vertex) {
                o->modifier = kSrcComplement;
                text = Trim(text.substr(2));
            } else if (text[0] == '-') {
                o->modifier = kSrcNegate;
                text = Trim(text.substr(1));
            } else if (text[0] == '!' && profile_.vertex) {
                o->modifier = kSrcNot;
                text = Trim(text.substr(1));
            }
        } else if (text[0] == '-') {
            return fail("negated destination");
        }
        // Split off ".mask" / ".swizzle" after any bracket.
        std::string suffix;
        const std::size_t bracket = text.rfind(']');
        const std::size_t dot = text.find('.', bracket == std::string::npos ? 0 : bracket);
        if (dot != std::string::npos) {
            suffix = text.substr(dot + 1);
            text = text.substr(0, dot);
        }
        // Pixel-shader source modifiers written as suffixes of the register.
        if (!destination && !profile_.vertex) {
            struct Mod {
                const char* name;
                DWORD plain, negated;
            };
            const Mod mods[] = {{"_bx2", kSrcSign, kSrcSignNegate}, {"_bias", kSrcBias, kSrcBiasNegate},
                                {"_x2", kSrcX2, kSrcX2Negate}};
            for (const Mod& m : mods) {
                const std::size_t n = std::strlen(m.name);
                // text.size() > n keeps a register name in front of the suffix. A leading '-'
                // selects the negated variant, as in "-r0_bx2", while a leading "1-" is refused.
                if (text.size() > n && text.compare(text.size() - n, n, m.name) == 0) {
                    if (o->modifier == kSrcComplement) return fail("two source modifiers");
                    o->modifier = o->modifier == kSrcNegate ? m.negated : m.plain;
                    text.resize(text.size() - n);
                    break;
                }
            }
        }
        if (!parseRegister(Trim(text), o)) return false;
        if (dot == std::string::npos) return true;
        if (suffix.empty()) return fail("empty component list after '" + text + "'");
        if (suffix.size() > 4) return fail("bad component list '." + suffix + "'");
        // Letters must rise strictly: ".xz" gives mask 0x5. ".zx" and ".xx" fail, and so do
        // unknown letters, whose component of -1 is never above last.
        if (destination) {
            DWORD mask = 0;
            int last = -1;
            for (char c : suffix) {
                const int comp = Component(c);
                if (comp <= last) return fail("bad write mask '." + suffix + "'");
                mask |= 1u << comp;
                last = comp;
            }
            // A mask takes its letters from one set: xyzw or rgba.
            const bool xyzw = suffix.find_first_of("xyzw") != std::string::npos;
            if (xyzw && suffix.find_first_of("rgba") != std::string::npos) {
                return fail("write mask '." + suffix + "' mixes the xyzw and rgba sets");
            }
            o->mask = mask;
        } else {
            // ".xy" fills x, y, y, y: 0 | 1<<2 | 1<<4 | 1<<6 = 0x54.
            DWORD swizzle = 0;
            int comp = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                if (k < suffix.size()) {
                    comp = Component(suffix[k]);
                    if (comp < 0) return fail("bad swizzle '." + suffix + "'");
                }
                swizzle |= static_cast<DWORD>(comp) << (2 * k);  // a short list repeats its last component
            }
            o->swizzle = swizzle;
        }
        return true;
    }

    std::string text_;
    Profile profile_{};
    std::vector<DWORD> tokens_;
    std::vector<int> lines_;  // source line of each instruction
    // Line that reports errors not tied to an instruction.
    int versionLine_ = 1;
    std::string errors_;
    // Current source line, counted from 1; validate resets it to the failing instruction's line.
    int line_ = 0;
};

}  // namespace

// On failure tokens is set to an empty vector; errors receives the collected messages in both
// cases.
bool ShaderAssemble(const std::string& text, std::vector<DWORD>* tokens, std::string* errors) {
    Assembler assembler(text);
    const bool ok = assembler.run();
    *tokens = ok ? assembler.tokens() : std::vector<DWORD>{};
    *errors = assembler.errors();
    return ok;
}

}  // namespace qfd3d9
