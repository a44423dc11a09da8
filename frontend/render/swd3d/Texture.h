#pragma once
// A 2D texture: a chain of levels, each a Surface half the size of the one
// before (at least 1 x 1).
#include <cstdint>
#include <memory>
#include <vector>

#include "frontend/render/swd3d/Resource.h"
#include "frontend/render/swd3d/Surface.h"

namespace ZORVA {
namespace swd3d {

class Texture : public Resource {
public:
    // `levels` 0 makes the whole chain down to 1 x 1.
    Texture(int width, int height, int levels, uint32_t usage, Format format, Pool pool);

    int Width() const { return levels_.front()->Width(); }
    int Height() const { return levels_.front()->Height(); }
    Format GetFormat() const { return levels_.front()->GetFormat(); }
    uint32_t Usage() const { return usage_; }
    int LevelCount() const { return static_cast<int>(levels_.size()); }
    // Null for a level the texture does not have.
    Surface* Level(int level);
    const Surface* Level(int level) const;

    // Locks are refused for a missing level, for a second lock of a level,
    // for a discard without dynamic usage, and for a texture of the default
    // pool that is not dynamic (its memory is not the program's to touch).
    Result LockRect(int level, LockedRect& out, const Rect* rect, uint32_t flags);
    Result UnlockRect(int level);
    bool IsLocked() const;

private:
    uint32_t usage_;
    std::vector<std::unique_ptr<Surface>> levels_;
};

}  // namespace swd3d
}  // namespace ZORVA
