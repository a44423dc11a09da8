/*
 * Holds the HLSL text of the quad programs and turns one entry point of a given text into
 * bytecode. The text sits in a single mutable string, so a replacement reaches the compilations
 * that read it later and leaves bytecode already made as it was.
 */
#include "frontend/render/dx1x/ShaderPrograms_DX1x.h"

#include "Logger.h"

namespace ZORVA {

namespace {

// The two-element array takes registers t0 and t1: MultiTexPS needs two views bound from slot 0,
// while PS samples the first alone.
const char* const kShaderText = R"(// Programs of the video surface and the picture: a quad in clip space,
// textured with one picture, or with the video frame multiplied by the
// vignette in the same draw.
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

// The quad is already in clip space.
PS_INPUT VS(VS_INPUT input)
{
    PS_INPUT output = (PS_INPUT)0;
    output.Pos = input.Pos;
    output.Tex = input.Tex;
    return output;
}

// One picture as it is.
float4 PS(PS_INPUT input) : SV_Target
{
    return txDiffuse[0].Sample(samLinear, input.Tex);
}

// The frame darkened where the vignette is dark.
float4 MultiTexPS(PS_INPUT input) : SV_Target
{
    return txDiffuse[0].Sample(samLinear, input.Tex) * txDiffuse[1].Sample(samLinear, input.Tex);
}
)";

}  // namespace

std::string& ShaderSource_DX1x() {
    static std::string source = kShaderText;
    return source;
}

bool CompileShaderFromMemory(const std::string& source, const char* entry, const char* profile, bool debug,
                             dx1x::ID3DBlob** code) {
    using namespace dx1x;
    UINT flags = D3DCOMPILE_ENABLE_STRICTNESS;
    if (debug) flags |= D3DCOMPILE_DEBUG | D3DCOMPILE_SKIP_OPTIMIZATION;
    ID3DBlob* errors = nullptr;
    const HRESULT result =
        D3DCompile(source.data(), source.size(), nullptr, nullptr, nullptr, entry, profile, flags, 0, code, &errors);
    if (FAILED(result)) {
        if (errors != nullptr) {
            // The message is copied with the blob's own size, so the copy does not depend on a
            // terminator.
            const std::string text(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
            Logger::Instance().Log(LogLevelError, "%s", text.c_str());
            errors->Release();
        }
        return false;
    }
    // A successful compilation can still return a blob of warnings; it is released without being
    // logged.
    if (errors != nullptr) errors->Release();
    return true;
}

}  // namespace ZORVA
