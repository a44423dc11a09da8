#pragma once
// The shader text of the Direct3D 10 and 11 builds (one library-wide string
// that tests may replace) and its compilation.
#include <string>

#include "frontend/render/dx1x/D3DCompiler.h"

namespace ZORVA {

// The text the render objects and the kit renderer compile their programs
// from: VS (vs_4_0), PS and MultiTexPS (ps_4_0).
std::string& ShaderSource_DX1x();

// Compiles one entry point; on failure the compiler's messages are logged at
// ERROR. `debug` adds debug information and skips optimisation.
bool CompileShaderFromMemory(const std::string& source, const char* entry, const char* profile, bool debug,
                             dx1x::ID3DBlob** code);

}  // namespace ZORVA
