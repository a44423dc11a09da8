#pragma once
// Vertex data in device memory.
#include <cstdint>
#include <vector>

#include "frontend/render/swd3d/Resource.h"

namespace ZORVA {
namespace swd3d {

class VertexBuffer : public Resource {
public:
    VertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool);

    uint32_t Length() const { return static_cast<uint32_t>(data_.size()); }
    uint32_t Usage() const { return usage_; }
    uint32_t Fvf() const { return fvf_; }

    // `offset` and `size` inside the buffer; size 0 with offset 0 locks all.
    Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags);
    Result Unlock();
    bool IsLocked() const { return locked_; }

    const uint8_t* Data() const { return data_.data(); }

private:
    uint32_t usage_;
    uint32_t fvf_;
    bool locked_ = false;
    std::vector<uint8_t> data_;
};

}  // namespace swd3d
}  // namespace ZORVA
