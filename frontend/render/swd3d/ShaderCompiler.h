#pragma once
// A compiler for the small shader texts of the Direct3D 10 and 11 builds,
// written in the shape of HLSL: structure declarations with semantics,
// texture arrays and samplers bound to registers, and functions. The device
// has no general programmable stage: each entry point's body must be one of
// three programs, which the compiler recognises and the device runs with
// its texture stages:
//   pass-through  a vertex program copying position and texture coordinate
//   sample        a pixel program returning one texture sample
//   product       a pixel program returning the product of two samples
// Anything else is a compile error with a message naming the place.
#include <string>

namespace ZORVA {
namespace swd3d {

enum class ShaderProgram { PassThrough, Sample, SampleProduct };

struct CompiledShader {
    std::string entry;
    std::string profile;  // "vs_4_0" or "ps_4_0"
    ShaderProgram program = ShaderProgram::PassThrough;
    // Texture registers (t#) sampled, in order: one for Sample, two for
    // SampleProduct.
    int textureSlots[2] = {-1, -1};
    int samplerSlot = -1;  // s#
};

// Compiles `entry` of `source` for `profile`. On failure `messages` holds
// one line per error, "(line,column): error: text"; on success it is empty.
bool CompileShader(const std::string& source, const std::string& entry, const std::string& profile,
                   CompiledShader& out, std::string& messages);

}  // namespace swd3d
}  // namespace ZORVA
