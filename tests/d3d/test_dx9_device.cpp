// The Direct3D 9 API over the software device: device kinds and their
// checks, creation failures a test injects, frames presented to the window,
// the lost-device sequence and its reset rule through the API, the texture
// helpers (pictures at their own size), and the result-code texts.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/ApplicationConfig.h"
#include "frontend/render/dx9/D3DX9.h"
#include "frontend/render/dx9/Direct3D9.h"
#include "frontend/render/dx9/Direct3DResultText.h"
#include "frontend/window/HeadlessWindow.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::dx9;
using namespace ZORVA::test;

namespace {

// Drives the Direct3D 9 calls against a headless window and checks result codes, presented frames
// and pixels. Dx9Test supplies the window and the Direct3D object; a test makes its own device
// from Parameters, may send a frame through DrawFrame and reads it back with Shown. Held wrappers
// release devices and textures when the test body ends, before TearDown destroys the window. Two
// suites run from tables, one over device kinds and one over result codes, and the result-code
// tests need no device at all.
struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
// These flags describe Vertex to the device and must follow its field order: position with rhw,
// colour, then one pair of texture coordinates, 28 bytes in all. Change the struct and the flags
// together.
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// The positions are already in screen pixels and rhw is 1, so no matrices take part. Two triangles
// share the diagonal from top right to bottom left, and the texture coordinates run from 0 to 1
// across the rectangle.
std::array<Vertex, 6> Quad(float x, float y, float w, float h, D3DCOLOR diffuse) {
    return {{{x, y, 0, 1, diffuse, 0, 0},
             {x + w, y, 0, 1, diffuse, 1, 0},
             {x, y + h, 0, 1, diffuse, 0, 1},
             {x + w, y, 0, 1, diffuse, 1, 0},
             {x + w, y + h, 0, 1, diffuse, 1, 1},
             {x, y + h, 0, 1, diffuse, 0, 1}}};
}

// Releases a Direct3D object at the end of a scope.
template <typename T>
struct Held {
    // One owned reference, or null when nothing was created. A Held must not be copied, because
    // both copies would release the same reference.
    T* object = nullptr;
    ~Held() {
        if (object != nullptr) object->Release();
    }
    // Gives a creation call the place to store its result. An object already held is not released
    // first, so use this only while the Held is empty; after a refused call that left it null, it
    // can be used again.
    T** Out() { return &object; }
    T* operator->() const { return object; }
};

class Dx9Test : public ::testing::Test {
protected:
    void SetUp() override {
        config.FullScreen = false;
        config.InitialWidth = 320;
        config.InitialHeight = 180;
        window.SetScreenSize(1920, 1080);
        ASSERT_TRUE(window.Create(config));
        d3d.object = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d.object, nullptr);
    }
    // The hook is set through a free function and not through the fixture, so it would carry over
    // into later tests, and the one used here captures a local variable by reference. The Direct3D
    // object is released later still, when the fixture's members are destroyed.
    void TearDown() override {
        SetCreateDeviceHook(nullptr);
        window.Destroy();
    }

    // The back buffer takes the window's current size. Passing false for depth gives a device
    // without a depth surface, on which DrawFrame cannot be used because it clears depth too.
    // Creation may write into the structure, so each test keeps its own copy.
    D3DPRESENT_PARAMETERS Parameters(bool depth = true) {
        D3DPRESENT_PARAMETERS parameters;
        parameters.BackBufferWidth = static_cast<UINT>(window.GetWidth());
        parameters.BackBufferHeight = static_cast<UINT>(window.GetHeight());
        parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.Windowed = 1;
        parameters.EnableAutoDepthStencil = depth;
        parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
        return parameters;
    }

    // Clears to `clear`, draws a red quad over the middle and presents.
    void DrawFrame(IDirect3DDevice9* device, D3DCOLOR clear) {
        // The quad covers x from 100 to 220 and y from 50 to 130. Point (160, 90) therefore shows
        // red and point (10, 10) the clear colour.
        const auto quad = Quad(100, 50, 120, 80, 0xFFFF0000u);
        // A failing ASSERT here ends only DrawFrame; the calling test carries on with its own
        // checks.
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        device->SetFVF(kFvf);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad.data(), sizeof(Vertex));
        ASSERT_EQ(device->EndScene(), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }

    // RGBA of the window's last frame at (x, y).
    std::array<int, 4> Shown(int x, int y) {
        // A missing frame or a point beyond its right or bottom edge gives -1 in every channel. No
        // byte can equal that, so the caller's comparison fails instead of reading outside the
        // frame. Negative coordinates are not checked.
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        if (!window.ReadFrame(rgba, width, height) || x >= width || y >= height) return {-1, -1, -1, -1};
        // The rows are packed without padding: in a frame 320 wide, (160, 90) starts at byte (90 *
        // 320 + 160) * 4 = 115840.
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    ApplicationConfig config;
    HeadlessWindow window;
    Held<IDirect3D9> d3d;
};

// --- Device kinds ---------------------------------------------------------------------

struct KindCase {
    const char* name;
    D3DDEVTYPE type;
    DWORD behaviour;
    // False for the null device, whose calls succeed without changing the window.
    bool draws;
};

// googletest finds this by its name and signature and prints the case's name in failure messages
// instead of its raw bytes.
void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second Test base
// beside the one from Dx9Test.
class DeviceKindTest : public Dx9Test, public ::testing::WithParamInterface<KindCase> {};

TEST_P(DeviceKindTest, HardwareAndReferenceDrawNullDrawsNothing) {
    const KindCase& c = GetParam();
    D3DPRESENT_PARAMETERS parameters = Parameters();
    Held<IDirect3DDevice9> device;
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, c.type, &window, c.behaviour, &parameters, device.Out()), D3D_OK);
    EXPECT_EQ(device->GetDeviceType(), c.type);
    // Counting from here makes the check independent of anything the window showed earlier.
    const int before = window.PresentedFrames();
    DrawFrame(device.object, 0xFF000080u);
    if (c.draws) {
        EXPECT_EQ(window.PresentedFrames(), before + 1);
        // Colours go in as ARGB and come back as RGBA: 0xFFFF0000 reads as 255, 0, 0, 255, and the
        // clear colour 0xFF000080 as 0, 0, 128, 255.
        EXPECT_EQ(Shown(160, 90), (std::array<int, 4>{255, 0, 0, 255}));
        EXPECT_EQ(Shown(10, 10), (std::array<int, 4>{0, 0, 128, 255}));
    } else {
        // DrawFrame has asserted D3D_OK for its clear, scene and present calls on this device as
        // well, so the unchanged count is the one visible difference.
        EXPECT_EQ(window.PresentedFrames(), before) << "a null device shows nothing";
    }
}

// The last argument turns each name into part of the test's name, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DeviceKindTest,
    ::testing::Values(KindCase{"Hal", D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING, true},
                      KindCase{"HalMixed", D3DDEVTYPE_HAL, D3DCREATE_MIXED_VERTEXPROCESSING, true},
                      KindCase{"Ref", D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING, true},
                      KindCase{"NullRef", D3DDEVTYPE_NULLREF, D3DCREATE_MIXED_VERTEXPROCESSING, false}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST_F(Dx9Test, CreationChecksItsArguments) {
    // These parameters are valid, and each call below spoils one thing, so a refusal can be traced
    // to that argument alone.
    D3DPRESENT_PARAMETERS parameters = Parameters();
    Held<IDirect3DDevice9> device;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                device.Out()),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window, D3DCREATE_HARDWARE_VERTEXPROCESSING, nullptr,
                                device.Out()),
              D3DERR_INVALIDCALL);
    // The vertex processing flags exclude one another; exactly one has to be given.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window,
                                D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                device.Out()),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->CreateDevice(1, D3DDEVTYPE_HAL, &window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                device.Out()),
              D3DERR_INVALIDCALL);
    // The software device type has its own code, D3DERR_INVALIDDEVICE, unlike the other refusals
    // in this test.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_SW, &window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                device.Out()),
              D3DERR_INVALIDDEVICE);
    // This change stays in the structure, so the full-screen case has to come after the windowed
    // ones.
    parameters.Windowed = 0;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                device.Out()),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device.object, nullptr);
    // Creating the Direct3D object with a number other than D3D_SDK_VERSION gives null and no
    // result code.
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
}

TEST_F(Dx9Test, ZeroBackBufferTakesTheWindowSize) {
    D3DPRESENT_PARAMETERS parameters = Parameters(false);
    parameters.BackBufferWidth = 0;
    parameters.BackBufferHeight = 0;
    Held<IDirect3DDevice9> device;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                device.Out()),
              D3D_OK);
    // The sizes chosen are written back into the caller's structure, so code that passed zeros can
    // read the real size from there.
    EXPECT_EQ(parameters.BackBufferWidth, static_cast<UINT>(window.GetWidth()));
    EXPECT_EQ(parameters.BackBufferHeight, static_cast<UINT>(window.GetHeight()));
    EXPECT_EQ(device->Core().DepthStencil(), nullptr);
    // Parameters(false) asked for no depth surface, so there is nothing for a depth clear to act
    // on and the call is refused.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
}

TEST_F(Dx9Test, InjectedFailuresReachTheCaller) {
    std::vector<std::pair<D3DDEVTYPE, DWORD>> attempts;
    // The hook sees the type and behaviour of each request. A failure it returns becomes the
    // result of CreateDevice, while D3D_OK lets creation go ahead. Here hardware is turned down
    // and the reference device allowed, like a machine on which a program must fall back.
    SetCreateDeviceHook([&](D3DDEVTYPE type, DWORD behaviour) {
        attempts.emplace_back(type, behaviour);
        return type == D3DDEVTYPE_HAL ? D3DERR_NOTAVAILABLE : D3D_OK;
    });
    D3DPRESENT_PARAMETERS parameters = Parameters();
    Held<IDirect3DDevice9> device;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                device.Out()),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(device.object, nullptr);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, &window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                device.Out()),
              D3D_OK);
    // Two calls give exactly two entries, so CreateDevice does not retry with other settings by
    // itself; falling back is the caller's job.
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(attempts[1].first, D3DDEVTYPE_REF);
    EXPECT_EQ(attempts[1].second, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
}

// --- Lost device ------------------------------------------------------------------------

TEST_F(Dx9Test, LostDeviceIsResetOnceItsDefaultPoolTexturesAreReleased) {
    D3DPRESENT_PARAMETERS parameters = Parameters();
    Held<IDirect3DDevice9> device;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                device.Out()),
              D3D_OK);
    // A plain pointer and not a Held, because the test has to release the texture halfway through
    // and look at the count returned.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTexture(device.object, 64, 32, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture),
              D3D_OK);
    device->SetTexture(0, texture);
    DrawFrame(device.object, 0xFF000000u);
    const int shown = window.PresentedFrames();

    device->LoseDevice();
    // The order of these two calls matters: the first query after the loss answers
    // D3DERR_DEVICELOST and the next D3DERR_DEVICENOTRESET, which tells the program that it may
    // try a reset. Present goes on failing until that reset has worked.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(window.PresentedFrames(), shown) << "the window keeps the last frame";

    // The texture from the default pool still exists, so the reset is refused with otherwise valid
    // parameters. After the release the same device accepts it.
    EXPECT_EQ(device->Reset(&parameters), D3DERR_INVALIDCALL);
    // The count falls to 0 although the texture was set on stage 0, so that binding does not count
    // as a reference at this point.
    EXPECT_EQ(texture->Release(), 0u);
    parameters.BackBufferWidth = 200;
    parameters.BackBufferHeight = 100;
    ASSERT_EQ(device->Reset(&parameters), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    // Nothing sets a viewport after the reset, so its 200 by 100 size shows that the reset fitted
    // it to the new back buffer.
    D3DVIEWPORT9 viewport;
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 200u);
    EXPECT_EQ(viewport.Height, 100u);
    // The quad reaches to (220, 130), beyond the smaller back buffer, but only the frame count is
    // checked here.
    DrawFrame(device.object, 0xFF00FF00u);
    EXPECT_EQ(window.PresentedFrames(), shown + 1);
}

TEST_F(Dx9Test, StateBlocksAreWholeStateOnly) {
    D3DPRESENT_PARAMETERS parameters = Parameters();
    Held<IDirect3DDevice9> device;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                device.Out()),
              D3D_OK);
    Held<IDirect3DStateBlock9> block;
    // The refused call leaves the Held empty, so the next one can store its block in it.
    EXPECT_EQ(device->CreateStateBlock(D3DSBT_PIXELSTATE, block.Out()), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, block.Out()), D3D_OK);
    // The block recorded the state when it was created, so these changes come after it and Apply
    // has to undo them.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    EXPECT_EQ(block->Apply(), D3D_OK);
    // Starting from 7 shows that GetRenderState really wrote the 0, which would otherwise be hard
    // to tell from an untouched variable.
    DWORD value = 7;
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(device->GetRenderState(D3DRS_SRCBLEND, nullptr), D3DERR_INVALIDCALL);
}

// --- Texture helpers --------------------------------------------------------------------

TEST_F(Dx9Test, TextureFromFileKeepsThePicturesOwnSize) {
    TempDir folder("zorva-dx9");
    const std::string picture = folder.Join("background.png");
    // The picture is made by ImageMagick's convert, which must be installed; PNG32 forces four
    // channels with alpha. Neither 100 nor 60 is a power of two, so rounding up would show as 128
    // by 64.
    ASSERT_EQ(RunCommand({"convert", "-size", "100x60", "xc:#204080", "PNG32:" + picture}).exitCode, 0);
    D3DPRESENT_PARAMETERS parameters = Parameters();
    Held<IDirect3DDevice9> device;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                device.Out()),
              D3D_OK);
    // Declared after the device, so it is destroyed first and the texture goes before the device
    // that made it.
    Held<IDirect3DTexture9> texture;
    ASSERT_EQ(D3DXCreateTextureFromFileExA(device.object, picture.c_str(), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2,
                                           1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DX_FILTER_NONE, D3DX_FILTER_NONE,
                                           0, nullptr, nullptr, texture.Out()),
              D3D_OK);
    EXPECT_EQ(texture->Width(), 100u);
    EXPECT_EQ(texture->Height(), 60u);
    // The file's #204080 comes back as ARGB with full alpha, read near the middle of the picture.
    EXPECT_EQ(texture->Core()->Level(0)->ReadArgb(50, 30), 0xFF204080u);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL)
        << "a static texture of the default pool is not the program's to lock";

    // The capture starts after the successful load, so the message it finds belongs to the missing
    // file.
    LogCapture log;
    Held<IDirect3DTexture9> missing;
    EXPECT_TRUE(FAILED(D3DXCreateTextureFromFileExA(device.object, folder.Join("none.png").c_str(),
                                                    D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_A8R8G8B8,
                                                    D3DPOOL_DEFAULT, D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr,
                                                    nullptr, missing.Out())));
    EXPECT_EQ(missing.object, nullptr);
    EXPECT_TRUE(log.Contains("Unable to load image"));
    // The picture itself is good here; the missing place for the result is what gets refused.
    EXPECT_EQ(D3DXCreateTextureFromFileExA(device.object, picture.c_str(), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2,
                                           1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DX_FILTER_NONE, D3DX_FILTER_NONE,
                                           0, nullptr, nullptr, nullptr),
              D3DERR_INVALIDCALL);
}

TEST_F(Dx9Test, DynamicTextureTakesRowsThroughItsPitch) {
    D3DPRESENT_PARAMETERS parameters = Parameters();
    Held<IDirect3DDevice9> device;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                device.Out()),
              D3D_OK);
    Held<IDirect3DTexture9> texture;
    // A row of 100 pixels at 4 bytes needs 400 bytes. The pitch must come out larger, so code that
    // fills the texture has to step by Pitch from row to row.
    ASSERT_EQ(D3DXCreateTexture(device.object, 100, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                texture.Out()),
              D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
    EXPECT_GT(locked.Pitch, 400);
    // A level can be locked only once at a time. It is unlocked before the last two calls, so that
    // those fail for their own reasons: level 1 of a texture with one level, and no structure to
    // receive the lock.
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    EXPECT_EQ(texture->LockRect(1, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture->LockRect(0, nullptr, nullptr, 0), D3DERR_INVALIDCALL);
}

// --- Result texts -----------------------------------------------------------------------

struct ResultCase {
    uint32_t code;
    // Used twice: as the start of the expected log line and as the name of the generated test.
    const char* name;
};

class ResultTextTest : public ::testing::TestWithParam<ResultCase> {};

TEST_P(ResultTextTest, LogsTheCodesNameAndDescription) {
    LogCapture log;
    // Failure codes have the top bit set and become negative as an HRESULT, hence the table's
    // unsigned type and this cast.
    LogDirect3DResult(static_cast<HRESULT>(GetParam().code));
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string prefix = std::string(GetParam().name) + ": ";
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the line begins with, for example, "E_FAIL: ".
    EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
    // More than five characters must follow the prefix, so a name without a real description
    // fails. The wording itself is left open.
    EXPECT_GT(lines[0].size(), prefix.size() + 5);
    EXPECT_EQ(lines[0].back(), '.');
}

// Direct3D's failures are 0x88760000 plus a number: D3DERR_DEVICELOST is 0x868, or 2152. The codes
// near the end starting with 0x0876 lack the top bit and count as successes, yet they must be
// logged by name as well.
INSTANTIATE_TEST_SUITE_P(
    Codes, ResultTextTest,
    ::testing::Values(
        ResultCase{0x80004001u, "E_NOTIMPL"}, ResultCase{0x80004002u, "E_NOINTERFACE"},
        ResultCase{0x80004005u, "E_FAIL"}, ResultCase{0x8007000Eu, "E_OUTOFMEMORY"},
        ResultCase{0x80070057u, "E_INVALIDARG"}, ResultCase{0x8876017Cu, "D3DERR_OUTOFVIDEOMEMORY"},
        ResultCase{0x8876021Cu, "D3DERR_WASSTILLDRAWING"}, ResultCase{0x88760818u, "D3DERR_WRONGTEXTUREFORMAT"},
        ResultCase{0x88760819u, "D3DERR_UNSUPPORTEDCOLOROPERATION"},
        ResultCase{0x8876081Au, "D3DERR_UNSUPPORTEDCOLORARG"},
        ResultCase{0x8876081Bu, "D3DERR_UNSUPPORTEDALPHAOPERATION"},
        ResultCase{0x8876081Cu, "D3DERR_UNSUPPORTEDALPHAARG"}, ResultCase{0x8876081Du, "D3DERR_TOOMANYOPERATIONS"},
        ResultCase{0x8876081Eu, "D3DERR_CONFLICTINGTEXTUREFILTER"},
        ResultCase{0x8876081Fu, "D3DERR_UNSUPPORTEDFACTORVALUE"},
        ResultCase{0x88760821u, "D3DERR_CONFLICTINGRENDERSTATE"},
        ResultCase{0x88760822u, "D3DERR_UNSUPPORTEDTEXTUREFILTER"},
        ResultCase{0x88760826u, "D3DERR_CONFLICTINGTEXTUREPALETTE"},
        ResultCase{0x88760827u, "D3DERR_DRIVERINTERNALERROR"}, ResultCase{0x88760866u, "D3DERR_NOTFOUND"},
        ResultCase{0x88760867u, "D3DERR_MOREDATA"}, ResultCase{0x88760868u, "D3DERR_DEVICELOST"},
        ResultCase{0x88760869u, "D3DERR_DEVICENOTRESET"}, ResultCase{0x8876086Au, "D3DERR_NOTAVAILABLE"},
        ResultCase{0x8876086Bu, "D3DERR_INVALIDDEVICE"}, ResultCase{0x8876086Cu, "D3DERR_INVALIDCALL"},
        ResultCase{0x8876086Du, "D3DERR_DRIVERINVALIDCALL"}, ResultCase{0x88760870u, "D3DERR_DEVICEREMOVED"},
        ResultCase{0x88760874u, "D3DERR_DEVICEHUNG"}, ResultCase{0x8876087Bu, "D3DERR_UNSUPPORTEDOVERLAY"},
        ResultCase{0x8876087Cu, "D3DERR_UNSUPPORTEDOVERLAYFORMAT"},
        ResultCase{0x8876087Du, "D3DERR_CANNOTPROTECTCONTENT"}, ResultCase{0x8876087Eu, "D3DERR_UNSUPPORTEDCRYPTO"},
        ResultCase{0x88760884u, "D3DERR_PRESENT_STATISTICS_DISJOINT"}, ResultCase{0x0u, "D3D_OK"},
        ResultCase{0x0876086Fu, "D3DOK_NOAUTOGEN"}, ResultCase{0x08760875u, "S_NOT_RESIDENT"},
        ResultCase{0x08760876u, "S_RESIDENT_IN_SHARED_MEMORY"}, ResultCase{0x08760877u, "S_PRESENT_MODE_CHANGED"},
        ResultCase{0x08760878u, "S_PRESENT_OCCLUDED"}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

TEST(ResultText, UnknownCodeLogsNothing) {
    LogCapture log;
    // This code has the Direct3D prefix but no name, and 1 is a success code without a text.
    // Neither may produce a line, not even an empty one.
    LogDirect3DResult(static_cast<HRESULT>(0x88760001u));
    LogDirect3DResult(1);
    EXPECT_TRUE(log.Lines().empty());
    // The lookup reports an unknown code as null, so its callers have to test for that before
    // using the text.
    EXPECT_EQ(Direct3DResultText(static_cast<HRESULT>(0x12345678)), nullptr);
}

}  // namespace
