/*
 * Opens the process-wide media manager on a temporary library, serves it through a local host, and
 * takes both down in reverse order.
 */
#include "support/MediaServiceHost.h"

#include "library/manager/MediaManager.h"
#include "services/MediaService.h"
#include "services/ZService.h"

namespace ZORVA {
namespace test {

MediaServiceHost::MediaServiceHost() = default;

MediaServiceHost::~MediaServiceHost() {
    // The host stops first, while the library it serves is still open.
    if (host_) host_->Stop();
    host_.reset();
    if (started_) {
        MediaManager::GetInstance().ResumeBackgroundTasks();
        MediaManager::GetInstance().Shutdown();
    }
}

bool MediaServiceHost::Start(const std::function<void()>& fill) {
    MediaManager& media = MediaManager::GetInstance();
    if (!media.Initialize(appData_.Join("library.db"))) return false;
    // Set before the host is built, so the destructor closes the library even when the host fails
    // to start.
    started_ = true;
    media.PauseBackgroundTasks();
    if (fill) fill();
    host_ = std::make_unique<ZService>();
    if (!host_->AddService("Media", &MediaService::GetInstance()) || !host_->Init("127.0.0.1", 0)) return false;
    port_ = host_->GetPort();
    return port_ > 0;
}

}  // namespace test
}  // namespace ZORVA
