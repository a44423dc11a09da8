// The shader compiler of the Direct3D 10 and 11 builds: the three programs
// of a text in the renderers' shape, and the errors of texts it does not
// take, each naming its place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/render/swd3d/ShaderCompiler.h"

using namespace ZORVA::swd3d;

namespace {

const char* const kShaderText = R"(// Video frames and pictures: a quad, one texture or two multiplied.
Texture2D txDiffuse[2] : register(t0);
SamplerState samLinear : register(s0);

struct VS_INPUT
{
    float4 Pos : POSITION;
    float2 Tex : TEXCOORD;
};

struct PS_INPUT
{
    float4 Pos : SV_POSITION;
    float2 Tex : TEXCOORD0;
};

PS_INPUT VS(VS_INPUT input)
{
    PS_INPUT output = (PS_INPUT)0;
    output.Pos = input.Pos;
    output.Tex = input.Tex;
    return output;
}

float4 PS(PS_INPUT input) : SV_Target
{
    return txDiffuse[0].Sample(samLinear, input.Tex);
}

/* The vignette darkens the frame. */
float4 MultiTexPS(PS_INPUT input) : SV_Target
{
    return txDiffuse[0].Sample(samLinear, input.Tex) * txDiffuse[1].Sample(samLinear, input.Tex);
}
)";

// The same shader and messages objects go through three successful compiles, one per entry point,
// so each call has to replace what the one before left in the fields checked here.
TEST(ShaderCompiler, CompilesTheThreePrograms) {
    CompiledShader shader;
    std::string messages;
    ASSERT_TRUE(CompileShader(kShaderText, "VS", "vs_4_0", shader, messages)) << messages;
    EXPECT_EQ(shader.program, ShaderProgram::PassThrough);
    // A successful compile leaves no messages at all, not even warnings.
    EXPECT_TRUE(messages.empty());

    ASSERT_TRUE(CompileShader(kShaderText, "PS", "ps_4_0", shader, messages)) << messages;
    EXPECT_EQ(shader.program, ShaderProgram::Sample);
    EXPECT_EQ(shader.textureSlots[0], 0);
    EXPECT_EQ(shader.samplerSlot, 0);

    ASSERT_TRUE(CompileShader(kShaderText, "MultiTexPS", "ps_4_0", shader, messages)) << messages;
    EXPECT_EQ(shader.program, ShaderProgram::SampleProduct);
    EXPECT_EQ(shader.textureSlots[0], 0);
    // The array is registered at t0, so element 1 sits in slot 0 + 1 = 1.
    EXPECT_EQ(shader.textureSlots[1], 1);
}

// Registers other than zero show that slots come from the register numbers and not from the order
// of declaration. The text also spells SV_TARGET in capitals, where the one above has SV_Target,
// and both are taken.
TEST(ShaderCompiler, RegistersGiveTheSlots) {
    const std::string text = R"(Texture2D frame : register(t3); Texture2D masks[4] : register(t4);
SamplerState point : register(s2);
struct IN { float4 p : SV_POSITION; float2 uv : TEXCOORD0; };
float4 Main(IN i) : SV_TARGET { return masks[2].Sample(point, i.uv) * frame.Sample(point, i.uv); })";
    CompiledShader shader;
    std::string messages;
    ASSERT_TRUE(CompileShader(text, "Main", "ps_4_0", shader, messages)) << messages;
    // Slots follow the order of the factors in the product. The first factor is masks[2], with the
    // array at t4, so 4 + 2 = 6; the second is frame at t3.
    EXPECT_EQ(shader.textureSlots[0], 6);
    EXPECT_EQ(shader.textureSlots[1], 3);
    EXPECT_EQ(shader.samplerSlot, 2);
}

// One way to spoil the good text, or to ask for the wrong entry or profile. An empty 'from' leaves
// the text as it is, for cases where the request itself is at fault.
struct BrokenCase {
    const char* name;
    const char* from;  // replaced in the good text ...
    const char* to;    // ... by this
    const char* entry;
    const char* profile;
    const char* message;  // expected in the messages, with its place
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

class BrokenShader : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenShader, FailsWithAMessageNamingThePlace) {
    const BrokenCase& c = GetParam();
    std::string text = kShaderText;
    // An empty string would be found at position 0, so the unchanged cases skip the replacement.
    if (*c.from != '\0') {
        const size_t at = text.find(c.from);
        // If the good text is edited and no longer holds the piece, the test stops here; replacing
        // at npos would throw instead.
        ASSERT_NE(at, std::string::npos) << c.from;
        // The first match alone is replaced. The PS return line is such a match, because in
        // MultiTexPS the same call is followed by a product and not by a semicolon.
        text.replace(at, std::strlen(c.from), c.to);
    }
    CompiledShader shader;
    std::string messages;
    EXPECT_FALSE(CompileShader(text, c.entry, c.profile, shader, messages));
    EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    EXPECT_NE(messages.find("error: "), std::string::npos) << messages;
}

// The case names become parts of the test names, so they have to be unique and made of letters,
// digits or underscores. OpenComment spoils text that follows PS and still expects PS to fail, so
// the whole text has to be read and not just the entry.
INSTANTIATE_TEST_SUITE_P(
    Texts, BrokenShader,
    ::testing::Values(
        BrokenCase{"MissingEntry", "", "", "Main", "ps_4_0", "(1,1): error: entry point 'Main' not found"},
        BrokenCase{"UnknownProfile", "", "", "PS", "ps_5_0", "error: unknown profile 'ps_5_0'"},
        BrokenCase{"UndeclaredTexture", "return txDiffuse[0].Sample(samLinear, input.Tex);",
                   "return txSpecular[0].Sample(samLinear, input.Tex);", "PS", "ps_4_0",
                   "(27,12): error: undeclared identifier 'txSpecular'"},
        BrokenCase{"IndexOutside", "return txDiffuse[0].Sample(samLinear, input.Tex);",
                   "return txDiffuse[2].Sample(samLinear, input.Tex);", "PS", "ps_4_0",
                   "(27,22): error: index 2 is outside 'txDiffuse'"},
        BrokenCase{"UndeclaredSampler", "return txDiffuse[0].Sample(samLinear, input.Tex);",
                   "return txDiffuse[0].Sample(samPoint, input.Tex);", "PS", "ps_4_0",
                   "error: undeclared sampler 'samPoint'"},
        BrokenCase{"MissingSemicolon", "output.Tex = input.Tex;", "output.Tex = input.Tex", "VS", "vs_4_0",
                   "(22,5): error: ';' expected"},
        BrokenCase{"ConstantColour", "return txDiffuse[0].Sample(samLinear, input.Tex);",
                   "return float4(1, 0, 0, 1);", "PS", "ps_4_0", "error: undeclared identifier 'float4'"},
        BrokenCase{"SampleAtPosition", "return txDiffuse[0].Sample(samLinear, input.Tex);",
                   "return txDiffuse[0].Sample(samLinear, input.Pos);", "PS", "ps_4_0",
                   "error: a texture coordinate of the input expected"},
        BrokenCase{"SwappedMembers", "output.Pos = input.Pos;", "output.Pos = input.Tex;", "VS", "vs_4_0",
                   "error: 'Tex' cannot become 'Pos'"},
        BrokenCase{"UnsetMember", "    output.Tex = input.Tex;\n", "", "VS", "vs_4_0", "error: 'Tex' is never set"},
        BrokenCase{"PixelProgramAsVertex", "", "", "PS", "vs_4_0", "error: undeclared type 'float4'"},
        BrokenCase{"VertexProgramAsPixel", "", "", "VS", "ps_4_0",
                   "error: a pixel program must return float4 : SV_Target"},
        BrokenCase{"OpenComment", "/* The vignette darkens the frame. */", "/* The vignette darkens the frame.", "PS",
                   "ps_4_0",
                   "error: comment without an end"},
        BrokenCase{"UnknownMemberType", "float2 Tex : TEXCOORD;", "half2 Tex : TEXCOORD;", "VS", "vs_4_0",
                   "error: unknown type 'half2'"},
        BrokenCase{"TwoStatements", "return txDiffuse[0].Sample(samLinear, input.Tex);",
                   "float4 c = txDiffuse[0].Sample(samLinear, input.Tex); return c;", "PS", "ps_4_0",
                   "(27,5): error: unsupported statement"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

}  // namespace
