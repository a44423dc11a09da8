#pragma once
// The Direct3D 9 result codes the renderer reports, as "NAME: description".
#include "frontend/render/dx9/D3D9Types.h"

namespace ZORVA {
namespace dx9 {

// Null for a code outside the table.
const char* Direct3DResultText(HRESULT result);

// A LOG line with the code's text; nothing for a code outside the table.
void LogDirect3DResult(HRESULT result);

}  // namespace dx9
}  // namespace ZORVA
