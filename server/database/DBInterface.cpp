/*
 * Maps each table id to its fixed SQL name, so statement text can be built without a name from a
 * caller.
 */
#include "database/DBInterface.h"

namespace ZORVA {

const char* DBTableName(DBTableId table) {
    // There is no default case, so a compiler that warns about unhandled enum values can point at
    // a table without a name.
    switch (table) {
        case DBTableId::AlbumMeta: return "album_meta";
        case DBTableId::Images: return "images";
        case DBTableId::Metadata: return "metadata";
        case DBTableId::Movies: return "movies";
        case DBTableId::ObjectDetails: return "object_details";
        case DBTableId::ObjectMeta: return "object_meta";
        case DBTableId::Objects: return "objects";
        case DBTableId::Settings: return "settings";
        case DBTableId::Thumbnails: return "thumbnails";
        case DBTableId::TVEpisodes: return "tvepisodes";
        case DBTableId::VirtualObjects: return "virtual_objects";
        case DBTableId::WatchFolders: return "watch_folders";
    }
    return "";
}

}  // namespace ZORVA
