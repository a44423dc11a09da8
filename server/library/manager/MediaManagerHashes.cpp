// Content hashes and acoustic-fingerprint identifiers of library objects.
#include "library/manager/MediaManager.h"

#include "FileSystem.h"
#include "Logger.h"
#include "Utils.h"
#include "database/DBInterface.h"
#include "library/readers/FingerprintTool.h"

namespace ZORVA {

bool MediaManager::SetObjectContentHash(int objectId, const std::string& hash) {
    MediaObject object;
    if (!GetObject(objectId, object)) {
        Logger::Instance().Log(1, "Object doesn't exist! object_id: %d", objectId);
        return false;
    }
    if (object.zhash == hash) return true;
    object.zhash = hash;
    object.update_time = NowUtcIsoString();
    DBInterface* db = GetDBInterface();
    return db != nullptr && db->UpdateObject(ObjectUpdate::Hash, object);
}

bool MediaManager::UpdateMusicPUID(int objectId) {
    Logger& log = Logger::Instance();
    MediaObject object;
    if (objectId == -1 || !GetObject(objectId, object)) {
        log.Log(1, "[ZMediaManager] UpdateMusicPUID, Invalid objectId: %d!", objectId);
        return false;
    }
    const std::string& path = object.filepath;
    if (path.empty() || !IsAudioFile(path) || !Exists(path)) {
        log.Log(1, "[ZMediaManager] UpdateMusicPUID, Invalid file: %s", path.c_str());
        return false;
    }

    FingerprintTrackInfo track;
    FingerprintStatus status = FingerprintStatus::NotIdentifiedYet;
    if (RunFingerprintTool(path, track, &status)) {
        object.puid = track.puid;
    } else if (status == FingerprintStatus::NoIdentifier) {
        // The tool ran to its end: another run would not find one either.
        log.Log(2, "[ZMediaManager] Cannot generate PUID from %s", path.c_str());
        object.puid = "-1";
    } else {
        // A missing, failing or stopped tool says nothing about the file.
        log.Log(2, "[ZMediaManager] PUID of %s not computed this time; tried again later", path.c_str());
        return false;
    }

    // update_time keeps the value read: a PUID is no change the views show.
    DBInterface* db = GetDBInterface();
    return db != nullptr && db->UpdateObject(ObjectUpdate::Puid, object);
}

}  // namespace ZORVA
