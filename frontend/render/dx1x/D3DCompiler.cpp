/*
 * Turns shader source into a code blob, and picture files into shader-resource views. Compilation
 * passes the text to the software device's compiler and encodes the program, or returns its
 * messages with the source name put before each line. Both picture helpers go through LoadView,
 * which works on the base class shared by the two devices: it checks the request, decodes the
 * file, makes a one-level texture, copies the pixels in and wraps them in a view.
 */
#include "frontend/render/dx1x/D3DCompiler.h"

#include <memory>
#include <string>

#include "frontend/render/Renderer.h"
#include "frontend/render/swd3d/Pipeline.h"
#include "frontend/render/swd3d/ShaderCompiler.h"

namespace ZORVA {
namespace dx1x {

HRESULT D3DCompile(const void* source, SIZE_T size, const char* sourceName, const void* defines, void* include,
                   const char* entry, const char* target, UINT flags1, UINT flags2, ID3DBlob** code,
                   ID3DBlob** errors) {
    // Cleared before the arguments are checked, so a refused call leaves null in the outputs
    // rather than an old pointer.
    if (code != nullptr) *code = nullptr;
    if (errors != nullptr) *errors = nullptr;
    if (source == nullptr || code == nullptr || entry == nullptr || target == nullptr || defines != nullptr ||
        include != nullptr)
        return E_INVALIDARG;
    // Built with an explicit length, so the source needs no terminating zero.
    const std::string text(static_cast<const char*>(source), size);
    swd3d::CompiledShader shader;
    std::string messages;
    if (!swd3d::CompileShader(text, entry, target, shader, messages)) {
        // Messages name the source as Direct3D's compiler does.
        const std::string name = sourceName != nullptr ? sourceName : "memory";
        std::string named;
        size_t start = 0;
        // Copies one line per turn, newline included. With the name "kit" the messages "(3):
        // a\n(7): b" become "kit(3): a\nkit(7): b". A final newline brings start to the end of the
        // text, so no stray name is added after it.
        while (start < messages.size()) {
            const size_t end = messages.find('\n', start);
            named += name + messages.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
            if (end == std::string::npos) break;
            start = end + 1;
        }
        // The caller owns this blob and has to release it.
        if (errors != nullptr) *errors = new Blob(named);
        return E_FAIL;
    }
    *code = new Blob(EncodeShader(shader));
    return S_OK;
}

namespace {

HRESULT LoadView(DeviceBase* device, const char* path, const D3DX10_IMAGE_LOAD_INFO* info, void* pump,
                 ShaderResourceView** view) {
    if (view == nullptr) return E_INVALIDARG;
    *view = nullptr;
    if (device == nullptr || path == nullptr || *path == '\0' || pump != nullptr) return E_INVALIDARG;
    D3DX10_IMAGE_LOAD_INFO load;
    if (info != nullptr) load = *info;
    // 0, D3DX_DEFAULT and 1 are all accepted and all give one level; a request for 4 levels, say,
    // is refused.
    const bool ownMips = load.MipLevels == D3DX_DEFAULT || load.MipLevels == 0;
    if ((!ownMips && load.MipLevels != 1) || load.pSrcInfo != nullptr) return E_INVALIDARG;
    const DXGI_FORMAT format = load.Format == DXGI_FORMAT_UNKNOWN ? DXGI_FORMAT_R8G8B8A8_UNORM : load.Format;
    if (format != DXGI_FORMAT_R8G8B8A8_UNORM && format != DXGI_FORMAT_B8G8R8A8_UNORM) return E_INVALIDARG;

    // 32-bit pixels with alpha, R, G, B, A in memory.
    std::unique_ptr<Image> image(LoadImage(path, 0));
    // The copy below reads four bytes per pixel, so a picture decoded to another size is answered
    // like a missing file.
    if (!image || image->GetBytesPerPixel() != 4) return D3D11_ERROR_FILE_NOT_FOUND;
    // Width and height are decided separately, and the proportions are not kept: a 256 by 128
    // picture with Width 64 and a default Height becomes 64 by 128.
    const bool ownWidth = load.Width == D3DX_DEFAULT || load.Width == 0;
    const bool ownHeight = load.Height == D3DX_DEFAULT || load.Height == 0;
    D3D10_TEXTURE2D_DESC desc;
    desc.Width = ownWidth ? static_cast<UINT>(image->GetWidth()) : load.Width;
    desc.Height = ownHeight ? static_cast<UINT>(image->GetHeight()) : load.Height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D10_USAGE_DEFAULT;
    desc.BindFlags = D3D10_BIND_SHADER_RESOURCE;
    Texture2D* texture = nullptr;
    HRESULT result = device->CreateTexture2D(&desc, nullptr, &texture);
    if (FAILED(result)) return result;
    // The texture was created without initial data, so its level 0 is filled here, before a view
    // of it is handed out.
    swd3d::CopyScaledRgba(image->GetData(), image->GetPitch(), image->GetWidth(), image->GetHeight(),
                          *texture->Core()->Level(0));
    result = device->CreateShaderResourceView(texture, nullptr, view);
    // Released whether or not the view was made. On success the view has its own share of the
    // pixels; on failure this frees the texture.
    texture->Release();
    return result;
}

}  // namespace

HRESULT D3DX10CreateShaderResourceViewFromFileA(ID3D10Device* device, const char* path,
                                                const D3DX10_IMAGE_LOAD_INFO* info, void* pump,
                                                ID3D10ShaderResourceView** view, HRESULT* result) {
    // The answer goes out both ways, failures included, so a caller may test either one.
    const HRESULT answer = LoadView(device, path, info, pump, view);
    if (result != nullptr) *result = answer;
    return answer;
}

HRESULT D3DX11CreateShaderResourceViewFromFileA(ID3D11Device* device, const char* path,
                                                const D3DX11_IMAGE_LOAD_INFO* info, void* pump,
                                                ID3D11ShaderResourceView** view, HRESULT* result) {
    const HRESULT answer = LoadView(device, path, info, pump, view);
    if (result != nullptr) *result = answer;
    return answer;
}

}  // namespace dx1x
}  // namespace ZORVA
