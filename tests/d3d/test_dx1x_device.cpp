// The Direct3D 10 and 11 API over the software device: clip space onto the
// viewport with pixel centres at +0.5, the product of two textures, checked
// arguments, textures mapped only when dynamic, swap-chain buffers resized
// only once nobody holds them, and shader code that only our compiler makes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/render/dx1x/D3D1xDevice.h"
#include "frontend/render/dx1x/D3DCompiler.h"
#include "frontend/render/dx1x/ShaderPrograms_DX1x.h"
#include "frontend/window/HeadlessWindow.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::dx1x;

namespace {

// Runs an eight by four back buffer through the Direct3D 11 calls and reads its pixels straight
// from memory. SetUp creates the device, swap chain, shaders and a full-screen quad, and binds
// everything except a pixel shader and textures. A drawing test adds those two, with Picture
// supplying texture views, draws six vertices and checks the result through Pixel. The fixture
// owns one reference to each object and TearDown gives them back, so a test that releases one
// early must also clear its field. The creation test at the end stands apart from the fixture and
// goes through the Direct3D 10 entry point.
class Dx1xDeviceTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves SetUp at once and skips the test body, but TearDown still runs. The
    // fields not reached by then are still null, which TearDown allows for.
    void SetUp() override {
        window.SetScreenSize(64, 36);
        DXGI_SWAP_CHAIN_DESC desc;
        desc.BufferDesc.Width = 8;
        desc.BufferDesc.Height = 4;
        desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = 1;
        desc.OutputWindow = &window;
        desc.Windowed = 1;
        ASSERT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                                D3D11_SDK_VERSION, &desc, &swapChain, &device, nullptr, &context),
                  S_OK);
        // GetBuffer hands out a reference of its own. Once the view exists, that view keeps the
        // buffer in use, so the local reference is given back here; the resize test depends on the
        // view being the last holder.
        Texture2D* back = nullptr;
        ASSERT_EQ(swapChain->GetBuffer(0, REFIID::ID3D11Texture2D, reinterpret_cast<void**>(&back)), S_OK);
        ASSERT_EQ(device->CreateRenderTargetView(back, nullptr, &target), S_OK);
        back->Release();
        context->OMSetRenderTargets(1, &target, nullptr);
        // The viewport spans the whole back buffer, so clip x from -1 to 1 covers 8 pixels and
        // clip y from 1 down to -1 covers 4.
        D3D11_VIEWPORT viewport;
        viewport.Width = 8;
        viewport.Height = 4;
        viewport.MaxDepth = 1;
        context->RSSetViewports(1, &viewport);
        const std::string& source = ShaderSource_DX1x();
        // This blob is needed twice: for the shader itself and for the input layout, which is
        // checked against the compiled shader. It is released only after both.
        ID3DBlob* vs = nullptr;
        ASSERT_TRUE(CompileShaderFromMemory(source, "VS", "vs_4_0", false, &vs));
        ASSERT_EQ(device->CreateVertexShader(vs->GetBufferPointer(), vs->GetBufferSize(), nullptr, &vertexShader), S_OK);
        // The layout must agree with the quad below: three position floats fill bytes 0 to 11, so
        // the texture coordinates start at byte 12 and the vertex ends at 20.
        D3D11_INPUT_ELEMENT_DESC elements[2];
        elements[0].SemanticName = "POSITION";
        elements[0].Format = DXGI_FORMAT_R32G32B32_FLOAT;
        elements[1].SemanticName = "TEXCOORD";
        elements[1].Format = DXGI_FORMAT_R32G32_FLOAT;
        elements[1].AlignedByteOffset = 12;
        ASSERT_EQ(device->CreateInputLayout(elements, 2, vs->GetBufferPointer(), vs->GetBufferSize(), &layout), S_OK);
        vs->Release();
        // The first letter picks the field: "PS" goes to sample, "MultiTexPS" to product. Another
        // entry starting with P would overwrite sample and lose its reference.
        for (const char* entry : {"PS", "MultiTexPS"}) {
            ID3DBlob* ps = nullptr;
            ASSERT_TRUE(CompileShaderFromMemory(source, entry, "ps_4_0", false, &ps));
            ASSERT_EQ(device->CreatePixelShader(ps->GetBufferPointer(), ps->GetBufferSize(), nullptr,
                                                entry[0] == 'P' ? &sample : &product),
                      S_OK);
            ps->Release();
        }
        D3D11_SAMPLER_DESC point;
        point.AddressU = point.AddressV = point.AddressW = D3D10_TEXTURE_ADDRESS_CLAMP;
        ASSERT_EQ(device->CreateSamplerState(&point, &sampler), S_OK);
        // Each row is x, y, z, u, v in clip space. While y points up, v points down, so the top
        // left corner (-1, 1) takes texture coordinate (0, 0) and the picture appears upright.
        const float quad[6][5] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, -1, 0, 1, 1},
                                  {-1, 1, 0, 0, 0}, {1, -1, 0, 1, 1}, {-1, -1, 0, 0, 1}};
        D3D11_BUFFER_DESC bufferDesc;
        bufferDesc.ByteWidth = sizeof quad;
        bufferDesc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
        D3D11_SUBRESOURCE_DATA initial;
        initial.pSysMem = quad;
        ASSERT_EQ(device->CreateBuffer(&bufferDesc, &initial, &buffer), S_OK);
        // Five floats of 4 bytes make the stride 20, and the six vertices fill 120 bytes.
        const UINT stride = 20, offset = 0;
        context->IASetInputLayout(layout);
        context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->VSSetShader(vertexShader);
        context->PSSetSamplers(0, 1, &sampler);
    }
    // Null fields are skipped, which covers both a SetUp that stopped early and a test that
    // released an object itself. Views, shaders and states go before the context, device and swap
    // chain.
    void TearDown() override {
        for (swd3d::RefCounted* object : std::initializer_list<swd3d::RefCounted*>{
                 buffer, sampler, sample, product, layout, vertexShader, target, context, device, swapChain})
            if (object != nullptr) object->Release();
    }
    // A 4 x 2 texture of the given texels (R, G, B, A bytes), as a view.
    ShaderResourceView* Picture(const uint32_t (&rgba)[8]) {
        // The checks are EXPECT because googletest's ASSERT can only be used in functions
        // returning void. The caller owns the returned view and must release it.
        D3D11_TEXTURE2D_DESC desc;
        desc.Width = 4;
        desc.Height = 2;
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        D3D11_SUBRESOURCE_DATA initial;
        initial.pSysMem = rgba;
        // Four texels of 4 bytes make a row of 16 bytes; the second row starts at rgba[4].
        initial.SysMemPitch = 16;
        Texture2D* texture = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, &initial, &texture), S_OK);
        ShaderResourceView* view = nullptr;
        EXPECT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
        texture->Release();
        return view;
    }
    // The back buffer's pixel as R, G, B, A bytes in a word.
    uint32_t Pixel(int x, int y) {
        // The copy keeps the byte order of memory, so on a little-endian machine red is the lowest
        // byte: 0xFF000001 means red 1 and alpha 255. Neither coordinate is checked, so x must
        // stay below the width and y below the height.
        uint32_t value;
        std::memcpy(&value, swapChain->BackBuffer().Row(y) + 4 * x, 4);
        return value;
    }

    HeadlessWindow window;
    IDXGISwapChain* swapChain = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    RenderTargetView* target = nullptr;
    VertexShader* vertexShader = nullptr;
    InputLayout* layout = nullptr;
    PixelShader* sample = nullptr;
    PixelShader* product = nullptr;
    SamplerState* sampler = nullptr;
    Buffer* buffer = nullptr;
};

TEST_F(Dx1xDeviceTest, FullScreenQuadShowsEachTexelOnItsOwnPixels) {
    // Point sampling at pixel centres: texel (i, j) covers pixels 2i..2i+1, 2j..2j+1.
    const uint32_t texels[8] = {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u,
                                0xFF000005u, 0xFF000006u, 0xFF000007u, 0xFF000008u};
    // The texels differ only in their red byte, which is enough to tell which one a pixel came
    // from.
    ShaderResourceView* view = Picture(texels);
    context->PSSetShader(sample);
    context->PSSetShaderResources(0, 1, &view);
    context->Draw(6, 0);
    EXPECT_EQ(context->DrawsDone(), 1);
    // For pixel (5, 3) the index is (3 / 2) * 4 + 5 / 2 = 6. Its centre has u = 5.5 / 8 = 0.6875,
    // which is 2.75 texels across, so column 2 of the lower row is right.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel(x, y), texels[(y / 2) * 4 + x / 2]) << x << "," << y;
    view->Release();
}

TEST_F(Dx1xDeviceTest, ProductProgramMultipliesTheTwoTextures) {
    uint32_t frame[8], shade[8];
    // The upper row of shade is white and leaves frame unchanged; the lower row is 0x80 in all
    // four channels and roughly halves it.
    for (int i = 0; i < 8; ++i) {
        frame[i] = 0xFF204080u + static_cast<uint32_t>(i);  // A B G R bytes from the top
        shade[i] = i < 4 ? 0xFFFFFFFFu : 0x80808080u;
    }
    ShaderResourceView* views[2] = {Picture(frame), Picture(shade)};
    context->PSSetShader(product);
    context->PSSetShaderResources(0, 2, views);
    context->Draw(6, 0);
    EXPECT_EQ(Pixel(0, 0), frame[0]);
    // Pixel (0, 3) falls on texel 4, whose red is 0x84 = 132. Multiplied by 128 / 255 that gives
    // about 66.3, so a tolerance of 1 leaves the rounding open.
    const uint32_t darker = Pixel(0, 3);
    EXPECT_NEAR(static_cast<int>(darker & 0xFF), 0x84 / 2, 1);
    EXPECT_NEAR(static_cast<int>((darker >> 8) & 0xFF), 0x40 / 2, 1);
    EXPECT_NEAR(static_cast<int>(darker >> 24), 0x80, 1) << "alpha multiplied too";
    // An unbound second texture samples as transparent black.
    context->PSSetShaderResources(1, 1, std::initializer_list<ShaderResourceView*>{nullptr}.begin());
    context->Draw(6, 0);
    // The first draw left a non-zero colour on this pixel, so zero proves that the second draw
    // really overwrote it, alpha included.
    EXPECT_EQ(Pixel(3, 1), 0u);
    views[0]->Release();
    views[1]->Release();
}

TEST_F(Dx1xDeviceTest, OnlyDynamicTexturesMapAndOnlyForDiscard) {
    D3D11_TEXTURE2D_DESC desc;
    desc.Width = 100;
    desc.Height = 2;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    Texture2D* dynamic = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &dynamic), S_OK);
    // The refusals come first, while the texture is unmapped, so that each has one cause: the
    // wrong map type, then subresource 1, which a single mip level and array slice do not have.
    D3D11_MAPPED_SUBRESOURCE mapped;
    EXPECT_EQ(context->Map(dynamic, 0, D3D10_MAP_WRITE, 0, &mapped), E_INVALIDARG);
    EXPECT_EQ(context->Map(dynamic, 1, D3D11_MAP_WRITE_DISCARD, 0, &mapped), E_INVALIDARG);
    ASSERT_EQ(context->Map(dynamic, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    // A row of 100 texels needs 400 bytes but takes 512 here, so code filling a mapped texture
    // must step by RowPitch and not by width times 4.
    EXPECT_EQ(mapped.RowPitch, 512u) << "rows padded past their 400 bytes";
    EXPECT_EQ(context->Map(dynamic, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), E_INVALIDARG) << "mapped already";
    context->Unmap(dynamic, 0);
    dynamic->Release();

    // The description still asks for CPU write access, which default usage refuses at creation.
    // With the flag cleared the texture is created, but mapping it fails.
    desc.Usage = D3D11_USAGE_DEFAULT;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &dynamic), E_INVALIDARG) << "CPU access needs dynamic usage";
    desc.CPUAccessFlags = 0;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &dynamic), S_OK);
    EXPECT_EQ(context->Map(dynamic, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), E_INVALIDARG);
    dynamic->Release();
}

TEST_F(Dx1xDeviceTest, CallsWithBadArgumentsAreRefused) {
    D3D11_INPUT_ELEMENT_DESC position;
    position.SemanticName = "POSITION";
    position.Format = DXGI_FORMAT_R32G32B32_FLOAT;
    InputLayout* other = nullptr;
    const char junk[] = "not compiled code";
    // The junk stands where compiled code is expected, and both the layout and the shader creation
    // must notice it. The shader pointer must also stay null, leaving nothing to release.
    EXPECT_EQ(device->CreateInputLayout(&position, 1, junk, sizeof junk, &other), E_INVALIDARG);
    VertexShader* shader = nullptr;
    EXPECT_EQ(device->CreateVertexShader(junk, sizeof junk, nullptr, &shader), E_INVALIDARG);
    EXPECT_EQ(shader, nullptr);
    Buffer* none = nullptr;
    D3D11_BUFFER_DESC empty;
    EXPECT_EQ(device->CreateBuffer(&empty, nullptr, &none), E_INVALIDARG);
    D3D11_SAMPLER_DESC sampler;
    // The address mode 9 lies outside the enumeration, so the cast is needed to pass it at all.
    sampler.AddressU = static_cast<D3D1x_TEXTURE_ADDRESS_MODE>(9);
    SamplerState* state = nullptr;
    EXPECT_EQ(device->CreateSamplerState(&sampler, &state), E_INVALIDARG);
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const std::string text = "float4 PS(PS_INPUT input) : SV_Target { return 1; }";
    EXPECT_EQ(D3DCompile(text.data(), text.size(), nullptr, nullptr, nullptr, "PS", "ps_4_0", 0, 0, &code, &errors),
              E_FAIL);
    // A failed compile still returns a blob, which the caller must release. No source name was
    // passed, and the message starts with "memory(" in its place; just those 7 characters are
    // compared.
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(errors->GetBufferPointer()), 7), "memory(");
    errors->Release();
    // A draw that reads past the buffer draws nothing.
    const UINT stride = 20, offset = 40;
    // Starting at byte 40 leaves 80 of the 120 bytes, enough for four vertices, while the draw
    // asks for six.
    context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    context->PSSetShader(sample);
    context->Draw(6, 0);
    EXPECT_EQ(context->DrawsDone(), 0);
}

TEST_F(Dx1xDeviceTest, BuffersResizeOnlyOnceNobodyHoldsThem) {
    // The holders are removed one at a time. At first the view is bound and owned by the fixture;
    // unbinding it alone is not enough, and the resize succeeds only after the last reference is
    // released.
    EXPECT_EQ(swapChain->ResizeBuffers(1, 16, 8, DXGI_FORMAT_R8G8B8A8_UNORM, 2), DXGI_ERROR_INVALID_CALL);
    RenderTargetView* none = nullptr;
    context->OMSetRenderTargets(1, &none, nullptr);
    EXPECT_EQ(swapChain->ResizeBuffers(1, 16, 8, DXGI_FORMAT_R8G8B8A8_UNORM, 2), DXGI_ERROR_INVALID_CALL)
        << "the view still holds the buffer";
    target->Release();
    // Without this, TearDown would release the view a second time.
    target = nullptr;
    EXPECT_EQ(swapChain->ResizeBuffers(1, 16, 8, DXGI_FORMAT_R8G8B8A8_UNORM, 2), S_OK);
    EXPECT_EQ(swapChain->BackBuffer().Width(), 16);
    EXPECT_EQ(swapChain->Present(0, 0), S_OK);
    EXPECT_EQ(window.PresentedFrames(), 1);
}

TEST(Dx1xCreation, RefusesOtherSdkVersionsAndDescriptions) {
    HeadlessWindow window;
    DXGI_SWAP_CHAIN_DESC desc;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 1;
    desc.OutputWindow = &window;
    IDXGISwapChain* swapChain = nullptr;
    ID3D10Device* device = nullptr;
    // A wrong SDK version gives E_INVALIDARG, whereas the two bad descriptions below give
    // DXGI_ERROR_INVALID_CALL.
    EXPECT_EQ(D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, 28, &desc, &swapChain,
                                            &device),
              E_INVALIDARG);
    desc.SampleDesc.Count = 4;
    EXPECT_EQ(D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION, &desc,
                                            &swapChain, &device),
              DXGI_ERROR_INVALID_CALL);
    // The sample count is put back first, so the missing window is the only new fault.
    desc.SampleDesc.Count = 1;
    desc.OutputWindow = nullptr;
    EXPECT_EQ(D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION, &desc,
                                            &swapChain, &device),
              DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(swapChain, nullptr);
    EXPECT_EQ(device, nullptr);
}

}  // namespace
