#pragma once
// Base of the objects the Direct3D front-ends hand out: reference counted as
// COM objects are (created with one reference, AddRef, Release deletes at
// zero).
#include <atomic>
#include <cstdint>

namespace ZORVA {
namespace swd3d {

class RefCounted {
public:
    uint32_t AddRef() { return ++references_; }
    uint32_t Release() {
        const uint32_t left = --references_;
        if (left == 0) delete this;
        return left;
    }
    uint32_t References() const { return references_; }

protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

private:
    std::atomic<uint32_t> references_{1};
};

}  // namespace swd3d
}  // namespace ZORVA
