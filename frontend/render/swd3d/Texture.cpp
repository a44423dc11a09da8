/*
 * Builds a chain of surfaces and routes locks to them by level. The texture adds the rules that
 * depend on usage and pool, then leaves rectangle checks and the lock flag to the level's own
 * surface. Levels are therefore locked independently, and the texture counts as locked while at
 * least one of them is.
 */
#include "frontend/render/swd3d/Texture.h"

#include <algorithm>

namespace ZORVA {
namespace swd3d {

Texture::Texture(int width, int height, int levels, uint32_t usage, Format format, Pool pool)
    : Resource(pool), usage_(usage) {
    int w = width;
    int h = height;
    for (;;) {
        levels_.push_back(std::make_unique<Surface>(w, h, format));
        // A count of 0 never stops here, so 8 x 2 goes on through 4 x 1 and 2 x 1 to 1 x 1, four
        // levels. A count larger than the chain also ends at 1 x 1.
        if (levels != 0 && static_cast<int>(levels_.size()) >= levels) break;
        if (w == 1 && h == 1) break;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
}

Surface* Texture::Level(int level) {
    if (level < 0 || level >= LevelCount()) return nullptr;
    return levels_[level].get();
}

const Surface* Texture::Level(int level) const {
    if (level < 0 || level >= LevelCount()) return nullptr;
    return levels_[level].get();
}

Result Texture::LockRect(int level, LockedRect& out, const Rect* rect, uint32_t flags) {
    Surface* surface = Level(level);
    if (surface == nullptr) return kErrInvalidCall;
    const bool dynamic = (usage_ & usage::kDynamic) != 0;
    if ((flags & lock::kDiscard) != 0 && !dynamic) return kErrInvalidCall;
    if (GetPool() == Pool::Default && !dynamic) return kErrInvalidCall;
    return surface->Lock(out, rect, flags);
}

Result Texture::UnlockRect(int level) {
    Surface* surface = Level(level);
    if (surface == nullptr) return kErrInvalidCall;
    return surface->Unlock();
}

bool Texture::IsLocked() const {
    for (const auto& level : levels_)
        if (level->IsLocked()) return true;
    return false;
}

}  // namespace swd3d
}  // namespace ZORVA
