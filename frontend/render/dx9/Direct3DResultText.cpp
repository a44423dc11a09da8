/*
 * Maps Direct3D result codes to fixed English texts and writes them to the log. The codes are
 * built at compile time into one constant table, which Direct3DResultText searches from the front;
 * LogDirect3DResult uses that search and stays silent when it finds nothing. Nothing is allocated
 * or changed on the way, so the returned texts are literals that last as long as the program and
 * are not to be freed.
 */
#include "frontend/render/dx9/Direct3DResultText.h"

#include "Logger.h"

namespace ZORVA {
namespace dx9 {

namespace {

// One row of the table, a full 32-bit code beside its text. The code is kept unsigned because the
// failure constants have the top bit set and would not fit a signed 32-bit type without narrowing,
// which brace initialization refuses.
struct ResultText {
    uint32_t code;
    const char* text;
};

// Builds a failure code from the low number that Direct3D documents. Error(2152), for instance, is
// 0x88760000 | 0x868, or 0x88760868. The low half of the base is zero, so the OR acts as an
// addition as long as the number stays below 0x10000. The set top bit is what makes FAILED true
// for the result.
constexpr uint32_t Error(uint32_t code) { return 0x88760000u | code; }
// The same for success codes: the top bit is clear, so SUCCEEDED holds although the value is not
// zero. Status(2167) gives 0x08760877. Using Error for one of these would produce a different
// code, and the lookup would miss the real one.
constexpr uint32_t Status(uint32_t code) { return 0x08760000u | code; }

// Holds general COM codes written out in full, then the Direct3D failures, then D3D_OK and the
// other success codes. The order has no effect on the result because the codes are all different;
// with a duplicate, the earlier row would win and the later one would never be found. Each text
// carries its own symbolic name in front, so the log line needs nothing added.
constexpr ResultText kResults[] = {
    {0x80004001u, "E_NOTIMPL: Not implemented."},
    {0x80004002u, "E_NOINTERFACE: No object interface is available."},
    {0x80004005u, "E_FAIL: An undetermined error occurred inside the Direct3D subsystem."},
    {0x8007000Eu, "E_OUTOFMEMORY: Direct3D could not allocate sufficient memory to complete the call."},
    {0x80070057u, "E_INVALIDARG: An invalid parameter was passed to the returning function."},
    {Error(380),
     "D3DERR_OUTOFVIDEOMEMORY: Direct3D does not have enough display memory to perform the operation. The device is "
     "using more resources in a single scene than can fit simultaneously into video memory. Present, PresentEx, or "
     "CheckDeviceState can return this error. Recovery is similar to D3DERR_DEVICEHUNG, though the application may "
     "want to reduce its per-frame memory usage as well to avoid having the error recur."},
    {Error(540),
     "D3DERR_WASSTILLDRAWING: The previous blit operation that is transferring information to or from this surface "
     "is incomplete."},
    {Error(2072), "D3DERR_WRONGTEXTUREFORMAT: The pixel format of the texture surface is not valid."},
    {Error(2073),
     "D3DERR_UNSUPPORTEDCOLOROPERATION: The device does not support a specified texture-blending operation for color "
     "values."},
    {Error(2074),
     "D3DERR_UNSUPPORTEDCOLORARG: The device does not support a specified texture-blending argument for color "
     "values."},
    {Error(2075),
     "D3DERR_UNSUPPORTEDALPHAOPERATION: The device does not support a specified texture-blending operation for the "
     "alpha channel."},
    {Error(2076),
     "D3DERR_UNSUPPORTEDALPHAARG: The device does not support a specified texture-blending argument for the alpha "
     "channel."},
    {Error(2077),
     "D3DERR_TOOMANYOPERATIONS: The application is requesting more texture-filtering operations than the device "
     "supports."},
    {Error(2078), "D3DERR_CONFLICTINGTEXTUREFILTER: The current texture filters cannot be used together."},
    {Error(2079),
     "D3DERR_UNSUPPORTEDFACTORVALUE: The device does not support the specified texture factor value. Not used; "
     "provided only to support older drivers."},
    {Error(2081), "D3DERR_CONFLICTINGRENDERSTATE: The currently set render states cannot be used together."},
    {Error(2082), "D3DERR_UNSUPPORTEDTEXTUREFILTER: The device does not support the specified texture filter."},
    {Error(2086), "D3DERR_CONFLICTINGTEXTUREPALETTE: The current textures cannot be used simultaneously."},
    {Error(2087),
     "D3DERR_DRIVERINTERNALERROR: Internal driver error. Applications should destroy and recreate the device when "
     "receiving this error. For hints on debugging this error, see Driver Internal Errors (Direct3D 9)."},
    {Error(2150), "D3DERR_NOTFOUND: The requested item was not found."},
    {Error(2151), "D3DERR_MOREDATA: There is more data available than the specified buffer size can hold."},
    {Error(2152),
     "D3DERR_DEVICELOST: The device has been lost but cannot be reset at this time. Therefore, rendering is not "
     "possible. A Direct3D device object other than the one that returned this code caused the hardware adapter to "
     "be reset by the OS. Delete all video memory objects (surfaces, textures, state blocks) and call Reset() to "
     "return the device to a default state. If the application continues rendering without a reset, the rendering "
     "calls will succeed."},
    {Error(2153), "D3DERR_DEVICENOTRESET: The device has been lost but can be reset at this time."},
    {Error(2154), "D3DERR_NOTAVAILABLE: This device does not support the queried technique."},
    {Error(2155), "D3DERR_INVALIDDEVICE: The requested device type is not valid."},
    {Error(2156),
     "D3DERR_INVALIDCALL: The method call is invalid. For example, a method's parameter may not be a valid pointer."},
    {Error(2157), "D3DERR_DRIVERINVALIDCALL: Not used."},
    {Error(2160),
     "D3DERR_DEVICEREMOVED: The hardware adapter has been removed. Application must destroy the device, do "
     "enumeration of adapters and create another Direct3D device. If application continues rendering without "
     "calling Reset, the rendering calls will succeed. Applies to Direct3D 9Ex only."},
    {Error(2164),
     "D3DERR_DEVICEHUNG: The device that returned this code caused the hardware adapter to be reset by the OS. Most "
     "applications should destroy the device and quit. Applications that must continue should destroy all video "
     "memory objects (surfaces, textures, state blocks etc) and call Reset() to put the device in a default state. "
     "If the application then continues rendering in the same way, the device will return to this state. Applies to "
     "Direct3D 9Ex only."},
    {Error(2171),
     "D3DERR_UNSUPPORTEDOVERLAY: The device does not support overlay for the specified size or display mode. "
     "Direct3D 9Ex under Windows 7 only."},
    {Error(2172),
     "D3DERR_UNSUPPORTEDOVERLAYFORMAT: The device does not support overlay for the specified surface format. "
     "Direct3D 9Ex under Windows 7 only."},
    {Error(2173),
     "D3DERR_CANNOTPROTECTCONTENT: The specified content cannot be protected. Direct3D 9Ex under Windows 7 only."},
    {Error(2174),
     "D3DERR_UNSUPPORTEDCRYPTO: The specified cryptographic algorithm is not supported. Direct3D 9Ex under Windows 7 "
     "only."},
    {Error(2180),
     "D3DERR_PRESENT_STATISTICS_DISJOINT: The present statistics have no orderly sequence. Direct3D 9Ex under "
     "Windows 7 only."},
    {0u, "D3D_OK: No error occurred."},
    {Status(2159),
     "D3DOK_NOAUTOGEN: This is a success code. However, the autogeneration of mipmaps is not supported for this "
     "format. This means that resource creation will succeed but the mipmap levels will not be automatically "
     "generated."},
    {Status(2165), "S_NOT_RESIDENT: At least one allocation that comprises the resources is on disk. Direct3D 9Ex only."},
    {Status(2166),
     "S_RESIDENT_IN_SHARED_MEMORY: No allocations that comprise the resources are on disk. However, at least one "
     "allocation is not in GPU-accessible memory. Direct3D 9Ex only."},
    {Status(2167),
     "S_PRESENT_MODE_CHANGED: The desktop display mode has been changed. The application can continue rendering, "
     "but there might be color conversion/stretching. Pick a back buffer format similar to the current display mode, "
     "and call Reset to recreate the swap chains. The device will leave this state after a Reset is called. "
     "Direct3D 9Ex only."},
    {Status(2168),
     "S_PRESENT_OCCLUDED: The presentation area is occluded. Occlusion means that the presentation window is "
     "minimized or another device entered the fullscreen mode on the same monitor as the presentation window and the "
     "presentation window is completely on that monitor. Occlusion will not occur if the client area is covered by "
     "another Window. Occluded applications can continue rendering and all calls will succeed, but the occluded "
     "presentation window will not be updated. Preferably the application should stop rendering to the presentation "
     "window using the device and keep calling CheckDeviceState until S_OK or S_PRESENT_MODE_CHANGED returns. "
     "Direct3D 9Ex only."},
};

// Stops the build when a row is added or lost by accident. Whoever changes the table on purpose
// has to change this number too.
static_assert(sizeof(kResults) / sizeof(kResults[0]) == 40, "the renderer reports forty codes");

}  // namespace

// Accepts success and failure codes alike; zero finds the D3D_OK row, so a null result means an
// unlisted code and not success.
const char* Direct3DResultText(HRESULT result) {
    // A failing HRESULT is negative as a signed number, so it is cast to unsigned to compare bit
    // patterns with the table. A linear search is enough for forty short rows.
    for (const ResultText& entry : kResults)
        if (entry.code == static_cast<uint32_t>(result)) return entry.text;
    // Callers have to test for this before they use the text as a string.
    return nullptr;
}

// Does not filter by severity: passing D3D_OK writes a line as well, so callers that want only
// failures must check first.
void LogDirect3DResult(HRESULT result) {
    // The text goes in as an argument to "%s" and not as the format, so a percent sign in a table
    // row would be printed and not interpreted.
    if (const char* text = Direct3DResultText(result)) Logger::Instance().Log(LogLevelLog, "%s", text);
}

}  // namespace dx9
}  // namespace ZORVA
