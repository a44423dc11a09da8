/*
 * Holds zero-filled vertex bytes and lends out a pointer into them under one lock at a time.
 */
#include "frontend/render/swd3d/VertexBuffer.h"

namespace ZORVA {
namespace swd3d {

VertexBuffer::VertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool)
    : Resource(pool), usage_(usage), fvf_(fvf), data_(length, 0) {}

Result VertexBuffer::Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) {
    if (out == nullptr || locked_) return kErrInvalidCall;
    // Subtracting after the offset check avoids wraparound: with length 100 and offset 40, a size
    // of 0xFFFFFFF0 would add up to 24 and pass.
    if (offset > Length() || size > Length() - offset) return kErrInvalidCall;
    if ((flags & lock::kDiscard) != 0 && (usage_ & usage::kDynamic) == 0) return kErrInvalidCall;
    locked_ = true;
    *out = data_.data() + offset;
    return kOk;
}

Result VertexBuffer::Unlock() {
    if (!locked_) return kErrInvalidCall;
    locked_ = false;
    return kOk;
}

}  // namespace swd3d
}  // namespace ZORVA
