#pragma once
// The library data side of the UI: the main object initialises it, updates
// it every frame and shuts it down; UI commands and calls into the movie ask
// it for library items, titles and pictures.
#include <cstdint>
#include <string>

namespace ZORVA {

class MetadataManager {
public:
    virtual ~MetadataManager() = default;
    virtual bool Init() = 0;
    virtual void Shutdown() = 0;
    // UI thread, once per frame: hands finished library requests to the movie.
    virtual void Update(uint64_t now, uint64_t delta) = 0;
    virtual bool FindImageUrlForMediaItem(int id, std::string& url) = 0;
    virtual bool FindTitleForMediaItem(int id, std::string& title) = 0;
};

}  // namespace ZORVA
