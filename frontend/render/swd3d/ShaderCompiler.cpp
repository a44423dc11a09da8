/*
 * Checks shader source of a small HLSL subset and reduces it to one of a few fixed programs plus
 * texture and sampler slots, instead of generating code. The text becomes tokens first, then one
 * pass over the top level records structures, textures, samplers and functions, keeping each
 * function body only as a range of tokens. The entry function's body is parsed afterwards, when
 * the profile says whether it must be a vertex copy or a pixel sample. That order matters, because
 * the body is checked against the recorded declarations. Errors travel as exceptions up to the
 * public function, which turns them into a message text.
 */
#include "frontend/render/swd3d/ShaderCompiler.h"

#include <cctype>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZORVA {
namespace swd3d {

namespace {

struct Token {
    enum Kind { Identifier, Number, Punct, End } kind = End;
    std::string text;
    int line = 1;
    int column = 1;
};

// A compile error at a token.
struct CompileError : std::runtime_error {
    CompileError(const Token& at, const std::string& text)
        : std::runtime_error("(" + std::to_string(at.line) + "," + std::to_string(at.column) + "): error: " + text) {}
};

// Splits the source into identifiers, runs of digits and single-character punctuation, dropping
// white space and comments. The result is never empty, since an End token always closes it, and
// the parser depends on that. A number such as "1.5" comes out as three tokens: "1", "." and "5".
std::vector<Token> Tokenize(const std::string& source) {
    std::vector<Token> tokens;
    int line = 1, column = 1;
    size_t i = 0;
    // The one place that moves i, so that line and column stay in step with it. For "a\nbc" the
    // token "bc" starts at (2,1) and the End token sits at (2,3).
    auto advance = [&](size_t n) {
        for (size_t k = 0; k < n && i < source.size(); ++k, ++i) {
            if (source[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
    };
    while (i < source.size()) {
        const char c = source[i];
        // The cast to unsigned char is needed for bytes above 127: passing a negative char to the
        // character functions is undefined.
        if (std::isspace(static_cast<unsigned char>(c))) {
            advance(1);
            continue;
        }
        if (source.compare(i, 2, "//") == 0) {
            while (i < source.size() && source[i] != '\n') advance(1);
            continue;
        }
        if (source.compare(i, 2, "/*") == 0) {
            // Remembers where the comment opened, so that a missing end is reported there and not
            // at the end of the source.
            Token start{Token::Punct, "/*", line, column};
            const size_t close = source.find("*/", i + 2);
            if (close == std::string::npos) throw CompileError(start, "comment without an end");
            // Covers the text up to and including the closing mark, going through advance so that
            // line breaks inside the comment are counted.
            advance(close + 2 - i);
            continue;
        }
        Token token;
        token.line = line;
        token.column = column;
        size_t length = 1;
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            token.kind = Token::Identifier;
            while (i + length < source.size() &&
                   (std::isalnum(static_cast<unsigned char>(source[i + length])) || source[i + length] == '_'))
                ++length;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            token.kind = Token::Number;
            while (i + length < source.size() && std::isdigit(static_cast<unsigned char>(source[i + length])))
                ++length;
        } else {
            token.kind = Token::Punct;
        }
        token.text = source.substr(i, length);
        tokens.push_back(token);
        advance(length);
    }
    Token end;
    end.line = line;
    end.column = column;
    tokens.push_back(end);
    return tokens;
}

// Compares without regard to letter case, which semantics need: "sv_target" matches "SV_Target".
// Type, member and function names are compared exactly elsewhere.
bool SameWord(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

enum class SemanticKind { Position, TexCoord, Other };

// Maps the accepted spellings to one kind, so POSITION on an input can feed SV_POSITION on an
// output. Only these exact words count: TEXCOORD1, or a member with no semantic, is Other.
SemanticKind KindOf(const std::string& semantic) {
    if (SameWord(semantic, "POSITION") || SameWord(semantic, "SV_POSITION")) return SemanticKind::Position;
    if (SameWord(semantic, "TEXCOORD") || SameWord(semantic, "TEXCOORD0")) return SemanticKind::TexCoord;
    return SemanticKind::Other;
}

struct Member {
    std::string type;
    std::string name;
    std::string semantic;
};

struct Structure {
    std::vector<Member> members;
    // Returns the first member of that name, or null. The pointer leads into members, so it holds
    // only while the vector is left unchanged.
    const Member* Find(const std::string& name) const {
        for (const Member& member : members)
            if (member.name == name) return &member;
        return nullptr;
    }
};

struct TextureDecl {
    int count = 0;  // 0: not an array
    int slot = 0;
};

struct Function {
    std::string returnType;
    std::string parameterType;
    std::string parameterName;
    std::string semantic;
    // Both are indices into the parser's token list, not offsets in the source. An empty body has
    // bodyStart equal to bodyEnd.
    size_t bodyStart = 0;  // first token after '{'
    size_t bodyEnd = 0;    // the closing '}'
    Token at;
};

// The types a structure member may have; any other, such as a matrix or a nested structure, is
// rejected by ParseStruct.
bool IsScalarType(const std::string& type) {
    return type == "float" || type == "float2" || type == "float3" || type == "float4";
}

// Recursive-descent parser over a token list that stays unchanged after construction, so
// references returned by Peek and Next remain valid as the position moves. ParseProgram must run
// before Compile, which looks up what it recorded.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    // Dispatches on the first token of each declaration. Any identifier that is not one of the
    // three keywords is taken as a function's return type, so an unsupported declaration fails
    // inside ParseFunction.
    void ParseProgram() {
        while (Peek().kind != Token::End) {
            const Token& head = Peek();
            if (head.text == "struct") {
                ParseStruct();
            } else if (head.text == "Texture2D") {
                ParseTexture();
            } else if (head.text == "SamplerState") {
                ParseSampler();
            } else if (head.kind == Token::Identifier) {
                ParseFunction();
            } else {
                throw CompileError(head, "unexpected '" + head.text + "'");
            }
        }
    }

    // Only the entry function's body is checked for its statements; other functions need no more
    // than a valid header and balanced braces. CompileVertex merely validates, since a valid
    // vertex program is by construction a plain copy, while CompilePixel also fills in the slots.
    CompiledShader Compile(const std::string& entry, const std::string& profile) {
        CompiledShader out;
        out.entry = entry;
        out.profile = profile;
        const auto found = functions_.find(entry);
        if (found == functions_.end()) throw CompileError(Token{}, "entry point '" + entry + "' not found");
        const Function& function = found->second;
        if (profile == "vs_4_0") {
            CompileVertex(function);
            out.program = ShaderProgram::PassThrough;
        } else if (profile == "ps_4_0") {
            CompilePixel(function, out);
        } else {
            throw CompileError(function.at, "unknown profile '" + profile + "'");
        }
        return out;
    }

private:
    // Looking past the end yields the final End token, so callers need no bounds check.
    const Token& Peek(size_t ahead = 0) const {
        const size_t at = std::min(position_ + ahead, tokens_.size() - 1);
        return tokens_[at];
    }
    const Token& Next() {
        const Token& token = Peek();
        // Stays on the End token once it is reached, which keeps the position valid however often
        // this is called.
        if (position_ < tokens_.size() - 1) ++position_;
        return token;
    }
    const Token& Expect(const std::string& text) {
        if (Peek().text != text) throw CompileError(Peek(), "'" + text + "' expected");
        return Next();
    }
    std::string ExpectIdentifier() {
        if (Peek().kind != Token::Identifier) throw CompileError(Peek(), "identifier expected");
        return Next().text;
    }
    int ExpectNumber() {
        if (Peek().kind != Token::Number) throw CompileError(Peek(), "number expected");
        // The token holds digits only, so the conversion can fail only by overflow; that
        // std::out_of_range is caught in CompileShader.
        return std::stoi(Next().text);
    }
    // ": register(tN)" with the letter given; the number.
    int ParseRegister(char letter) {
        Expect(":");
        if (Peek().text != "register") throw CompileError(Peek(), "'register' expected");
        Next();
        Expect("(");
        const Token& reg = Next();
        if (reg.kind != Token::Identifier || reg.text.size() < 2 || reg.text[0] != letter ||
            reg.text.find_first_not_of("0123456789", 1) != std::string::npos)
            throw CompileError(reg, std::string("register ") + letter + "# expected");
        Expect(")");
        // The check above guarantees at least one digit after the letter, so "t12" gives 12 and a
        // bare "t" has already been refused.
        return std::stoi(reg.text.substr(1));
    }

    void ParseStruct() {
        Next();
        const Token at = Peek();
        const std::string name = ExpectIdentifier();
        if (structures_.count(name)) throw CompileError(at, "'" + name + "' declared twice");
        Structure structure;
        Expect("{");
        // An unclosed structure still ends this loop: at the End token the call to
        // ExpectIdentifier throws.
        while (Peek().text != "}") {
            Member member;
            const Token typeAt = Peek();
            member.type = ExpectIdentifier();
            if (!IsScalarType(member.type)) throw CompileError(typeAt, "unknown type '" + member.type + "'");
            member.name = ExpectIdentifier();
            if (Peek().text == ":") {
                Next();
                member.semantic = ExpectIdentifier();
            }
            Expect(";");
            structure.members.push_back(member);
        }
        Expect("}");
        Expect(";");
        structures_[name] = structure;
    }

    void ParseTexture() {
        Next();
        const std::string name = ExpectIdentifier();
        TextureDecl decl;
        if (Peek().text == "[") {
            Next();
            const Token at = Peek();
            decl.count = ExpectNumber();
            // Zero has to be refused here because a count of 0 marks a texture that is not an
            // array.
            if (decl.count < 1 || decl.count > 8) throw CompileError(at, "texture array size out of range");
            Expect("]");
        }
        // Without a register clause the texture takes slot 0; for an array this is the slot of its
        // first element.
        decl.slot = Peek().text == ":" ? ParseRegister('t') : 0;
        Expect(";");
        textures_[name] = decl;
    }

    void ParseSampler() {
        Next();
        const std::string name = ExpectIdentifier();
        const int slot = Peek().text == ":" ? ParseRegister('s') : 0;
        // A state block of its own is taken as written: the device's sampler
        // states come from the program that binds it.
        if (Peek().text == "{") {
            int depth = 0;
            // The first pass sees the opening brace and raises depth to 1, so the test at the
            // bottom ends the loop only after the matching closing brace, nested blocks included.
            do {
                if (Peek().kind == Token::End) throw CompileError(Peek(), "'}' expected");
                if (Peek().text == "{") ++depth;
                if (Peek().text == "}") --depth;
                Next();
            } while (depth > 0);
        }
        Expect(";");
        samplers_[name] = slot;
    }

    // Reads the header and skips the body by counting braces, storing where it lies. At most one
    // parameter is accepted, and its own semantic is read and dropped. Type names are not looked
    // up here, so a structure may be declared after the function that uses it.
    void ParseFunction() {
        Function function;
        function.at = Peek();
        function.returnType = ExpectIdentifier();
        const Token nameAt = Peek();
        const std::string name = ExpectIdentifier();
        Expect("(");
        if (Peek().text != ")") {
            function.parameterType = ExpectIdentifier();
            function.parameterName = ExpectIdentifier();
            if (Peek().text == ":") {
                Next();
                ExpectIdentifier();
            }
        }
        Expect(")");
        if (Peek().text == ":") {
            Next();
            function.semantic = ExpectIdentifier();
        }
        Expect("{");
        function.bodyStart = position_;
        int depth = 1;
        while (depth > 0) {
            if (Peek().kind == Token::End) throw CompileError(Peek(), "'}' expected");
            if (Peek().text == "{") ++depth;
            if (Peek().text == "}") --depth;
            // Stops on the closing brace without passing it, so that bodyEnd is the index of that
            // brace.
            if (depth > 0) Next();
        }
        function.bodyEnd = position_;
        Next();
        if (functions_.count(name)) throw CompileError(nameAt, "'" + name + "' defined twice");
        functions_[name] = function;
    }

    // Also catches a function without a parameter when it is the entry, since its empty type name
    // is not a declared structure.
    const Structure& StructureOf(const std::string& type, const Token& at) const {
        const auto found = structures_.find(type);
        if (found == structures_.end()) throw CompileError(at, "undeclared type '" + type + "'");
        return found->second;
    }

    // output = (T)0; output.a = input.b; ...; return output;
    void CompileVertex(const Function& function) {
        const Structure& out = StructureOf(function.returnType, function.at);
        const Structure& in = StructureOf(function.parameterType, function.at);
        bool hasPosition = false;
        for (const Member& member : out.members) hasPosition |= KindOf(member.semantic) == SemanticKind::Position;
        if (!hasPosition) throw CompileError(function.at, "a vertex program must return an SV_POSITION");

        // Goes back to the stored body; by now the position stands at the end of the program.
        position_ = function.bodyStart;
        std::string output;
        // Records which output members a copy has set. The zero initialiser does not count, so
        // "output = (T)0" alone leaves every member unset.
        std::map<std::string, bool> assigned;
        bool returned = false;
        while (position_ < function.bodyEnd) {
            const Token at = Peek();
            if (returned) throw CompileError(at, "statement after return");
            if (at.text == function.returnType) {
                Next();
                output = ExpectIdentifier();
                if (Peek().text == "=") {
                    Next();
                    Expect("(");
                    Expect(function.returnType);
                    Expect(")");
                    if (Peek().text != "0") throw CompileError(Peek(), "'0' expected");
                    Next();
                }
                Expect(";");
            } else if (at.text == "return") {
                Next();
                const Token valueAt = Peek();
                // The empty check comes first, so a return before any output is declared is
                // refused without reading further.
                if (output.empty() || ExpectIdentifier() != output)
                    throw CompileError(valueAt, "a vertex program must return its output");
                Expect(";");
                returned = true;
            } else if (!output.empty() && at.text == output) {
                Next();
                Expect(".");
                const Token destAt = Peek();
                const Member* dest = out.Find(ExpectIdentifier());
                if (dest == nullptr) throw CompileError(destAt, "no such member of '" + function.returnType + "'");
                Expect("=");
                const Token sourceAt = Peek();
                if (ExpectIdentifier() != function.parameterName)
                    throw CompileError(sourceAt, "only input members can be copied");
                Expect(".");
                const Token memberAt = Peek();
                const Member* source = in.Find(ExpectIdentifier());
                if (source == nullptr)
                    throw CompileError(memberAt, "no such member of '" + function.parameterType + "'");
                // Copies must keep the kind: position to position, or texture coordinate to
                // texture coordinate. Since Other is refused even when both sides have it, an
                // output structure with such a member cannot compile, as each member must be set.
                if (KindOf(source->semantic) != KindOf(dest->semantic) || KindOf(dest->semantic) == SemanticKind::Other)
                    throw CompileError(memberAt, "'" + source->name + "' cannot become '" + dest->name + "'");
                Expect(";");
                assigned[dest->name] = true;
            } else {
                throw CompileError(at, "unsupported statement");
            }
        }
        if (!returned) throw CompileError(tokens_[function.bodyEnd], "a vertex program must return its output");
        // Errors about something missing point at the closing brace, because no statement exists
        // to blame.
        for (const Member& member : out.members)
            if (!assigned[member.name])
                throw CompileError(tokens_[function.bodyEnd], "'" + member.name + "' is never set");
    }

    // texture[i].Sample(sampler, input.coordinate)
    void ParseSample(const Function& function, const Structure& in, int& textureSlot, int& samplerSlot) {
        const Token at = Peek();
        const std::string name = ExpectIdentifier();
        const auto texture = textures_.find(name);
        if (texture == textures_.end()) throw CompileError(at, "undeclared identifier '" + name + "'");
        int index = 0;
        if (Peek().text == "[") {
            Next();
            const Token indexAt = Peek();
            index = ExpectNumber();
            Expect("]");
            // An index on a plain texture is refused, and so is one past the array's end. A
            // negative index never gets this far, as "-" is not a number token.
            if (texture->second.count == 0 || index >= texture->second.count)
                throw CompileError(indexAt, "index " + std::to_string(index) + " is outside '" + name + "'");
        } else if (texture->second.count > 0) {
            throw CompileError(Peek(), "'[' expected");
        }
        Expect(".");
        if (Peek().text != "Sample") throw CompileError(Peek(), "'Sample' expected");
        Next();
        Expect("(");
        const Token samplerAt = Peek();
        const auto sampler = samplers_.find(ExpectIdentifier());
        if (sampler == samplers_.end()) throw CompileError(samplerAt, "undeclared sampler '" + samplerAt.text + "'");
        Expect(",");
        const Token inputAt = Peek();
        if (ExpectIdentifier() != function.parameterName)
            throw CompileError(inputAt, "samples are taken at an input coordinate");
        Expect(".");
        const Token memberAt = Peek();
        const Member* member = in.Find(ExpectIdentifier());
        if (member == nullptr || KindOf(member->semantic) != SemanticKind::TexCoord)
            throw CompileError(memberAt, "a texture coordinate of the input expected");
        Expect(")");
        // Array elements occupy consecutive slots: with an array of 2 at register t1, index 1
        // reads slot 2.
        textureSlot = texture->second.slot + index;
        samplerSlot = sampler->second;
    }

    // Accepts a body of exactly one return statement holding one sample or the product of two, and
    // picks the program by whether a "*" follows the first sample.
    void CompilePixel(const Function& function, CompiledShader& out) {
        if (function.returnType != "float4" || !SameWord(function.semantic, "SV_Target"))
            throw CompileError(function.at, "a pixel program must return float4 : SV_Target");
        const Structure& in = StructureOf(function.parameterType, function.at);
        position_ = function.bodyStart;
        if (Peek().text != "return") throw CompileError(Peek(), "unsupported statement");
        Next();
        ParseSample(function, in, out.textureSlots[0], out.samplerSlot);
        out.program = ShaderProgram::Sample;
        if (Peek().text == "*") {
            Next();
            int sampler = 0;
            ParseSample(function, in, out.textureSlots[1], sampler);
            out.program = ShaderProgram::SampleProduct;
        }
        Expect(";");
        // Anything left between the semicolon and the closing brace is an error, so position_ must
        // land exactly on that brace.
        if (position_ != function.bodyEnd) throw CompileError(Peek(), "unsupported statement");
    }

    std::vector<Token> tokens_;
    size_t position_ = 0;
    std::map<std::string, Structure> structures_;
    std::map<std::string, TextureDecl> textures_;
    std::map<std::string, int> samplers_;
    std::map<std::string, Function> functions_;
};

}  // namespace

// Returns true on success with messages empty. On failure out keeps its former value, because it
// is assigned only after Compile has returned, and messages holds a single line: parsing stops at
// the first error.
bool CompileShader(const std::string& source, const std::string& entry, const std::string& profile,
                   CompiledShader& out, std::string& messages) {
    messages.clear();
    try {
        Parser parser(Tokenize(source));
        parser.ParseProgram();
        out = parser.Compile(entry, profile);
        return true;
    } catch (const CompileError& error) {
        messages = std::string(error.what()) + "\n";
    } catch (const std::out_of_range&) {
        // The conversion error carries no token, so the position given is a fixed (1,1).
        messages = "(1,1): error: number out of range\n";
    }
    return false;
}

}  // namespace swd3d
}  // namespace ZORVA
