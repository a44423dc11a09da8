#pragma once
// What every device object shares: the pool it lives in. Objects of the
// default pool belong to the device's memory and must be gone before the
// device can be reset.
#include <cstdint>

#include "frontend/render/swd3d/Types.h"

namespace ZORVA {
namespace swd3d {

class Resource {
public:
    explicit Resource(Pool pool) : pool_(pool) {}
    virtual ~Resource() = default;
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    Pool GetPool() const { return pool_; }

private:
    Pool pool_;
};

}  // namespace swd3d
}  // namespace ZORVA
