#pragma once
// What the UI host takes from the bridge and the platform: the script
// interface, command registration and the two managers (filled in by the
// bridge as it grows), and the confirmation box.
#include <functional>
#include <memory>
#include <string>

#include "frontend/bridge/MovieScriptInterface.h"

namespace ZORVA {

class ASCommandManager;
class MovieView;
class MediaPlayerUI;
class MetadataManager;

struct UIBridgeFactory {
    std::function<std::unique_ptr<MovieScriptInterface>()> createScriptInterface;
    std::function<void(ASCommandManager&)> registerCommands;
    std::function<MediaPlayerUI*()> createMediaPlayerUI;
    // Made on the movie view the manager creates its objects on.
    std::function<MetadataManager*(MovieView*)> createMetadataManager;

    // The library's factory (empty parts until the bridge fills them).
    static UIBridgeFactory& Instance();
};

// A question with Yes, No and Cancel.
class ConfirmDialog {
public:
    enum Answer { Yes, No, Cancel };
    virtual ~ConfirmDialog() = default;
    virtual Answer Ask(const std::string& title, const std::string& text) = 0;

    // SDL's message box; without a display the answer is No (logged).
    static ConfirmDialog& System();
};

}  // namespace ZORVA
