/*
 * Runs the single-item work of the library through requests to the server's Media and Meta
 * services: reading one item, rating it, choosing its artwork or its metadata. Replies are JSON
 * records, which lists from a shared field mapping table turn into the movie's MediaFile and
 * MediaFileMetadata objects. Media and episode listings are only handed to the request handler,
 * whose worker reads the same table, so Init and Shutdown stop that worker before they touch
 * shared state. Bulk conversion is split in two: PrepareItems reads JSON without a movie, and
 * HandOverRecords then fills the collection. Failures come back as false, and most of them are
 * logged where they happen.
 */
#include "frontend/bridge/MetadataManagerSF.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "Logger.h"
#include "frontend/bridge/FieldMappingTable.h"
#include "frontend/bridge/ServiceRequests.h"
#include "frontend/bridge/UiNumbers.h"
#include "frontend/bridge/ZServiceApiManager.h"
#include "frontend/bridge/ZServiceRemoteApi.h"
#include "frontend/kit/Movie.h"
#include "frontend/kit/PictureRules.h"

namespace ZORVA {

namespace {

// The text is an argument of "%s" and not the format itself, so a percent sign in it is printed as
// it stands.
void Error(const char* text) { Logger::Instance().Log(LogLevelError, "%s", text); }
void Warn(const char* text) { Logger::Instance().Log(LogLevelWarn, "%s", text); }

// On false `out` keeps its old value, so a caller may set a default first. There is no conversion:
// an id held as the number 12 does not count, only the string "12" does.
bool ReadString(const UiValue& object, const char* name, std::string& out) {
    UiValue value;
    if (!object.GetMember(name, &value) || !value.IsString()) return false;
    out = value.GetString();
    return true;
}

// On false `out` is untouched, as with ReadString. Only the type is tested, not the range, so
// callers check the value themselves: RateMediaItem for finiteness, SetArtworkChoice against the
// list sizes.
bool ReadNumber(const UiValue& object, const char* name, double& out) {
    UiValue value;
    if (!object.GetMember(name, &value) || !value.IsNumber()) return false;
    out = value.GetNumber();
    return true;
}

// Missing and invalid are kept apart for the log: ReadId has already reported an invalid id, while
// a missing one is left for the caller to report. A member that is not a string counts as missing.
enum IdRead { kIdMissing, kIdInvalid, kIdRead };

// An id member of a movie object that goes into a command path: decimal
// digits and nothing else, within int.
IdRead ReadId(const UiValue& object, const char* name, int& id) {
    std::string text;
    if (!ReadString(object, name, text)) return kIdMissing;
    // INT_MAX, 2147483647, has ten digits, so the length limit keeps strtoll far from overflow.
    // Leading zeros count towards it: "0000000012" is read as 12, while the same value written
    // with eleven digits is refused. Empty text is refused too.
    bool digits = !text.empty() && text.size() <= 10;
    for (const char c : text) digits = digits && c >= '0' && c <= '9';
    if (digits) {
        const long long value = std::strtoll(text.c_str(), nullptr, 10);
        // Ten digits can still be too much for int: "2147483648" passes the length test and is
        // stopped here, before the cast could change its value. There is no lower check, so "0" is
        // read as 0.
        if (value <= INT_MAX) {
            id = static_cast<int>(value);
            return kIdRead;
        }
    }
    Logger::Instance().Log(LogLevelError, "Refused id '%s' from the UI: not a decimal number, no request sent",
                           text.c_str());
    return kIdInvalid;
}

// Stricter than ReadId, which lets 0 through: here an id has to be at least 1. `what` names the
// calling operation in the log.
bool ValidId(int id, const char* what) {
    if (id > 0) return true;
    Logger::Instance().Log(LogLevelError, "%s: Invalid ID", what);
    return false;
}

const FieldMappingTable& Table() { return FieldMappingTable::Instance(); }

// The first element of a folder listing.
bool FirstChild(const JsonValue& reply, JsonValue& first) {
    const JsonArray children = JsonArray::FromValue(reply);
    // An empty folder or a reply of another JSON type gives false and leaves `first` as it was, so
    // At(0) is reached only when there is an element 0.
    if (!reply.IsArray() || children.Size() == 0) return false;
    first = children.At(0);
    return true;
}

}  // namespace

// Only keeps the pointer, which stays owned by the caller. The handler does not get the view until
// Init.
MetadataManagerSF::MetadataManagerSF(MovieView* view) : movie(view) {}

// The worker belongs to `handler`, so it is stopped before the members are destroyed. No transfer
// is aborted here, so without an earlier Shutdown this may wait for a running request to end.
MetadataManagerSF::~MetadataManagerSF() {
    handler.StopThread();
    movie = nullptr;
}

// May be called again while the view is set: the worker is stopped, and the table is built anew in
// the same shared instance. After Shutdown the view is null, so Init then returns false.
bool MetadataManagerSF::Init() {
    if (movie == nullptr) {
        Error("No valid UI movie object is available - cannot initialize Metadata manager");
        return false;
    }
    // The worker reads the table: it stops before the table is made again.
    handler.StopThread();
    // Reset follows StopThread here and in Shutdown alike, so the handler's state is cleared only
    // once the worker no longer runs.
    handler.Reset();
    BuildFieldMappingTable(FieldMappingTable::Instance());
    if (!handler.Init(movie, &FieldMappingTable::Instance())) {
        Error("Cannot initialize metadata cache");
        return false;
    }
    return true;
}

// Final for this object: it forgets the view, so a later Init fails and the methods that test
// `movie` return false.
void MetadataManagerSF::Shutdown() {
    if (handler.IsThreadRunning()) {
        // The worker may be inside a transfer: end it now rather than wait
        // for up to three whole requests, then let requests through again.
        auto remote = std::dynamic_pointer_cast<ZServiceRemoteApi>(ZServiceApiManager::Instance().GetApi());
        // `remote` is null when the service API in use is of another kind; the stop then simply
        // waits for the worker. Abort has to come before StopThread to shorten that wait, and
        // Resume after it, so that the worker cannot start another transfer in between. The shared
        // pointer keeps the API object alive across all three calls.
        if (remote) remote->Abort();
        handler.StopThread();
        if (remote) remote->Resume();
    } else {
        handler.StopThread();
    }
    handler.Reset();
    movie = nullptr;
}

void MetadataManagerSF::Update(uint64_t, uint64_t) { handler.Update(); }

bool MetadataManagerSF::RequestMedia(const UiValue& callback, const FetchMediaEvent& request) {
    return handler.RequestMetadata(callback, request);
}

bool MetadataManagerSF::RequestTvEpisodes(const UiValue& callback, const UiValue& series) {
    std::string id;
    if (!ReadString(series, "id", id)) return false;
    return handler.RequestEpisodes(callback, DecimalToInt(id));
}

// With `browse` set the command for id 12 is "browse/12", which lists a folder's children; without
// it the command is "12", the item's own record. True means only that the request succeeded: the
// caller still has to check the shape of the reply.
bool MetadataManagerSF::GetMediaInfo(int id, bool browse, JsonValue& out) {
    const std::string command = browse ? "browse/" + std::to_string(id) : std::to_string(id);
    if (!SendServiceRequest("Media", "GET", command, nullptr, &out)) {
        Error("Service request for GetMedia failed.");
        return false;
    }
    return true;
}

// Both the id and the rating are checked before anything is sent, so a bad item costs no request.
// The rating goes out as a double under "data", with its fraction; only the log line rounds it to
// one decimal.
bool MetadataManagerSF::RateMediaItem(const UiValue& item) {
    int id = 0;
    const IdRead read = ReadId(item, "id", id);
    if (read == kIdMissing) Error("Cannot get ID for media file");
    if (read != kIdRead) return false;
    double rating = 0;
    if (!ReadNumber(item, "rating", rating)) {
        Error("Cannot get item rating from MediaObject");
        return false;
    }
    // JSON has no text for NaN or the infinities.
    if (!std::isfinite(rating)) {
        Logger::Instance().Log(LogLevelError, "Refused rating %f of item %d: not a finite number", rating, id);
        return false;
    }
    JsonObject data;
    data.SetDouble("data", rating);
    if (!SendMediaUpdateRequest(kUpdateRating, id, data)) {
        Error("Unable to send rating info to ZMS");
        return false;
    }
    Logger::Instance().Log(LogLevelLog, "Item %d successfully rated with %.1f", id, rating);
    return true;
}

// Each entry of the list goes either to the metadata object or to the file object, as its
// toMetadata flag says. An optional entry that cannot be extracted is passed over; a required one
// ends the walk at once. Entries written before that stay written, so after false the two objects
// may be partly filled.
bool MetadataManagerSF::ApplyList(const JsonValue& record, int list, UiValue& file, UiValue& metadata) {
    for (const FieldMapping& entry : Table().List(list)) {
        if (ExtractData(*movie, record, entry, entry.toMetadata ? metadata : file)) continue;
        if (!entry.required) continue;
        Logger::Instance().Log(LogLevelError, "Adding Metadata failed, error on ExtractData for '%s'->'%s'",
                               entry.sourceKey.c_str(), entry.uiMember.c_str());
        return false;
    }
    return true;
}

// The view is tested first, so that without one no request is sent whose reply could not be used.
// Both halves run on the calling thread, which waits for the server.
bool MetadataManagerSF::GetMediaFileFromID(int id, UiValue& value) {
    JsonValue reply;
    return movie != nullptr && FetchMediaFile(id, reply) && MediaFileFromReply(reply, value);
}

bool MetadataManagerSF::FetchMediaFile(int id, JsonValue& reply) {
    if (id <= 0) {
        Error("GetMediaFileFromID: Invalid ID");
        return false;
    }
    if (!SendServiceRequest("Media", "GET", std::to_string(id), nullptr, &reply)) {
        Error("Service request for GetMedia failed.");
        Logger::Instance().Log(LogLevelError, "GetMediaFileFromID: Unable to retrieve browse info for object %d", id);
        return false;
    }
    return true;
}

// The record's "type" picks the mapping list before any object is made, so an unknown type creates
// nothing. The comparison is exact: "episode" selects kListTvEpisode, while "Episode" or the name
// of a folder type is refused. `value` is to be used only after true, because a later failure can
// leave it made but incomplete.
bool MetadataManagerSF::MediaFileFromReply(const JsonValue& reply, UiValue& value) {
    if (movie == nullptr) return false;
    std::string type;
    if (!JsonObject::FromValue(reply).GetString("type", type)) {
        Error("GetMediaFileFromID: Unable to determine type of object");
        return false;
    }
    int list = -1;
    if (type == "movie") list = kListMovie;
    else if (type == "episode") list = kListTvEpisode;
    else if (type == "track") list = kListMusicTrack;
    else {
        Logger::Instance().Log(LogLevelError, "GetMediaFileFromID: Invalid media type: %s", type.c_str());
        return false;
    }
    UiValue metadata;
    if (!movie->CreateObject(&value, "com.zorva.model.MediaFile") || !value.IsObject()) {
        Error("Adding Metadata failed, unable to create AS object MediaFile");
        return false;
    }
    if (!movie->CreateObject(&metadata, "com.zorva.model.MediaFileMetadata") || !metadata.IsObject()) {
        Error("Adding Metadata failed, unable to create AS object MediaFileMetadata");
        return false;
    }
    if (!ApplyList(reply, list, value, metadata)) return false;
    // The metadata is attached last, once the whole list has been applied, so a rejected record
    // never gets as far as this member.
    if (!value.SetMember("metaData", metadata)) {
        Error("Adding Metadata failed, unable to add MediaFileMetadata to MediaFile");
        return false;
    }
    return true;
}

// `objectId` is the library object to change, while the item's own "id" names the online search
// result the user chose. For movies and music that result is first resolved to a metadata id,
// which is then set on the object, voted for and read back into the item. TV shows take a shorter
// way, as their item already carries the metadata id. Any other type returns false before a
// request is made.
bool MetadataManagerSF::OnChooseMediaMetaData(int objectId, UiValue& item) {
    std::string type;
    if (!ReadString(item, "type", type)) return false;
    if (type == "TV Shows") return SetTvShowMeta(objectId, item);
    if (type != "Movies" && type != "Music") return false;
    const bool music = type == "Music";
    if (!ValidId(objectId, "OnChooseMediaMetaData")) return false;

    std::string id;
    if (!ReadString(item, "id", id)) return false;
    JsonObject data;
    // A track is looked up by two text ids, its own and that of its parent, which is sent as the
    // release. A movie has a single numeric source id.
    if (music) {
        std::string parentId;
        if (!ReadString(item, "parentId", parentId)) return false;
        data.SetString("trackId", id);
        data.SetString("releaseId", parentId);
    } else {
        data.SetInt("sourceId", DecimalToInt(id));
    }
    JsonValue reply;
    if (!SendServiceRequest("Meta", "GET", music ? "GetFullMetaByTrackSource" : "GetFullMetaByMovieSource", &data,
                            &reply)) {
        Error("Service request for GetFulllMeta failed.");
        return false;
    }
    int metaId = 0;
    if (!JsonObject::FromValue(reply).GetInt("meta_id", metaId)) {
        Error("Unable to retrieve new metaID from online search");
        return false;
    }
    // For music the returned id names a whole tree of tracks, not the track itself. FindTrackId
    // searches that tree by title and replaces metaId: if the reply gave 40 and the matching track
    // has id 43, then 43 is what gets set on the library object below.
    if (music) {
        std::string title;
        if (!ReadString(item, "title", title) || !FindTrackId(title, metaId)) {
            Error("Unable to find correct trackID for online search");
            return false;
        }
    }
    // Both ids travel in the path, with no body: object 12 and metadata 43 give "12/meta/43". Once
    // this succeeds the server holds the change, so the steps after it only log their failures and
    // the method still returns true.
    if (!SendServiceRequest("Media", "POST", std::to_string(objectId) + "/meta/" + std::to_string(metaId), nullptr,
                            nullptr)) {
        Error("Service request for GetFulllMeta failed.");
        return false;
    }
    if (metaId > 0) {
        JsonObject vote;
        vote.SetInt("objectId", objectId);
        vote.SetInt("metaId", metaId);
        if (!SendServiceRequest("Meta", "POST", "VoteMediaMeta", &vote, nullptr)) {
            Warn("Service request for Meta/VoteMediaMeta failed.");
        }
    }

    // The library object has its new metadata; show it on the item.
    JsonValue detail;
    // Reads the item's own record, not a folder listing. If the read fails, the item in the movie
    // keeps its old values although the server has taken the new metadata.
    if (GetMediaInfo(objectId, false, detail)) {
        UiValue metadata;
        // An existing metadata object is written into rather than replaced, so members that the
        // mapping list does not cover keep their values.
        if (!item.GetMember("metaData", &metadata) || !metadata.IsObject()) {
            movie->CreateObject(&metadata, "com.zorva.model.MediaFileMetadata");
        }
        if (metadata.IsObject()) ApplyList(detail, music ? kListMusicTrack : kListMovie, item, metadata);
        if (!item.SetMember("metaData", metadata)) Error("Adding Metadata failed, in OnChooseMediaMetaData");
    }
    return true;
}

// The item's "id" is the metadata id itself, so no lookup is needed before it is set. ReadId
// accepts 0, and then the id is still posted, but no vote is sent for it. Unlike the movie and
// music path, this one does not refresh the item.
bool MetadataManagerSF::SetTvShowMeta(int objectId, const UiValue& item) {
    std::string type;
    if (!ReadString(item, "type", type) || type != "TV Shows") return false;
    int id = 0;
    if (ReadId(item, "id", id) != kIdRead) return false;
    if (!ValidId(objectId, "SetTvShowMeta")) return false;
    if (!SendServiceRequest("Media", "POST", std::to_string(objectId) + "/meta/" + std::to_string(id), nullptr,
                            nullptr)) {
        Error("Service request for setting TV show metadata failed.");
        return false;
    }
    if (id > 0) {
        JsonObject vote;
        vote.SetInt("objectId", objectId);
        vote.SetInt("metaId", id);
        if (!SendServiceRequest("Meta", "POST", "VoteMediaMeta", &vote, nullptr)) {
            Warn("Service request for Meta/VoteMediaMeta failed.");
        }
    }
    return true;
}

// `metaId` goes in as the id of the tree and comes out as the id of the track; on false it is
// unchanged. The tracks sit two levels down, in the children of the children of "data". Titles
// must match exactly, including case, and when several tracks share a title the first one wins.
bool MetadataManagerSF::FindTrackId(const std::string& title, int& metaId) {
    JsonValue reply;
    if (!SendServiceRequest("Media", "GET", "meta/" + std::to_string(metaId), nullptr, &reply)) {
        Error("Service request for GetFulllMeta failed.");
        return false;
    }
    JsonObject tree;
    JsonArray children;
    if (!JsonObject::FromValue(reply).GetObject("data", tree) || !tree.GetArray("children", children)) return false;
    for (size_t i = 0; i < children.Size(); ++i) {
        JsonObject child;
        JsonArray tracks;
        // A child without a track list of its own is passed over, so it does not end the search in
        // its siblings.
        if (!children.GetObject(i, child) || !child.GetArray("children", tracks)) continue;
        for (size_t t = 0; t < tracks.Size(); ++t) {
            JsonObject track;
            std::string name;
            int id = 0;
            // A track needs a title and an id that is a JSON integer. One whose id is the string
            // "43" is skipped, even if its title would match.
            if (!tracks.GetObject(t, track) || !track.GetString("title", name) ||
                track.GetType("id") != JsonTypeInt || !track.GetInt("id", id)) {
                continue;
            }
            if (name == title) {
                metaId = id;
                Logger::Instance().Log(LogLevelLog, "Found new id %d for track '%s'", id, title.c_str());
                return true;
            }
            Logger::Instance().Log(LogLevelLog, "Found non-matching track '%s' [id=%d]", name.c_str(), id);
        }
    }
    return false;
}

// A folder has no artwork record of its own here: its listing is requested, and the first child
// stands in for it. `container` therefore serves also as the browse flag of GetMediaInfo, since
// FirstChild needs an array. For a single item the reply itself is the source.
bool MetadataManagerSF::ArtworkSource(int id, bool container, JsonValue& source) {
    JsonValue reply;
    if (!GetMediaInfo(id, container, reply)) {
        Error("Cannot retrieve artwork for media file - object not found");
        return false;
    }
    if (!container) {
        source = reply;
        return true;
    }
    if (!FirstChild(reply, source)) {
        Logger::Instance().Log(LogLevelError, "Cannot get first object in container [object id: %d]", id);
        return false;
    }
    return true;
}

// `out` must already be an object; it receives the two collections as members. Missing images are
// only a warning here, and an empty collection is still written, whereas SetArtworkChoice fails
// when either list is empty.
bool MetadataManagerSF::GetArtworkAlternatives(const UiValue& item, UiValue& out) {
    if (!item.IsObject() || !out.IsObject() || movie == nullptr) return false;
    int id = 0;
    const IdRead read = ReadId(item, "id", id);
    if (read == kIdMissing) Error("Cannot get ID for media file");
    if (read != kIdRead) return false;
    std::string recordType;
    if (!ReadString(item, "recordType", recordType)) {
        Error("Cannot get record type for media file");
        return false;
    }
    JsonValue source;
    if (!ArtworkSource(id, recordType == "Season" || recordType == "Album", source)) return false;

    const std::vector<std::string> backdrops = CollectImageUrls(source, kFieldBackdropThumb);
    if (backdrops.empty()) Warn("Cannot get backdrops for media file");
    const std::vector<std::string> posters = CollectImageUrls(source, kFieldPosterSmallThumb);
    if (posters.empty()) Warn("Cannot get posters for media file");

    UiValue posterCollection, backdropCollection;
    movie->CreateObject(&posterCollection, "com.zorva.model.Collection");
    movie->CreateObject(&backdropCollection, "com.zorva.model.Collection");
    FillImageCollectionFromStrings(posterCollection, posters);
    FillImageCollectionFromStrings(backdropCollection, backdrops);
    if (!out.SetMember("thumbImageAlternatives", posterCollection) ||
        !out.SetMember("largeImageAlternatives", backdropCollection)) {
        Error("Cannot write backdrop/poster info to AS");
        return false;
    }
    return true;
}

// Each holder's "id" is the position of its url in `urls`. A holder that cannot be made or filled
// is left out, but its number is not given to the next one: if the second of three fails, the ids
// are 0 and 2, and both still point at the right url. False is returned only when `collection` is
// not an array.
bool MetadataManagerSF::FillImageCollectionFromStrings(UiValue& collection, const std::vector<std::string>& urls) {
    if (!collection.IsArray()) {
        Error("Failed to create AS Collection() in FillImageCollectionFromStrings()");
        return false;
    }
    for (size_t i = 0; i < urls.size(); ++i) {
        UiValue holder;
        if (!movie->CreateObject(&holder, "com.zorva.model.ImageHolder") || !holder.IsObject()) continue;
        if (holder.SetMember("id", UiValue::Number(static_cast<double>(i))) &&
            holder.SetMember("url", UiValue::String(urls[i]))) {
            collection.PushBack(holder);
        }
    }
    return true;
}

// Checks the whole choice against the server's current image lists before changing anything, then
// writes the chosen urls to the item and sends the two indices to the server. For a season or an
// album the object changed is the folder's first child.
bool MetadataManagerSF::SetArtworkChoice(UiValue& item) {
    if (!item.IsObject() || movie == nullptr) return false;
    int id = 0;
    const IdRead read = ReadId(item, "id", id);
    if (read == kIdMissing) Error("Cannot get ID for media file");
    if (read != kIdRead) return false;
    std::string type;
    if (!ReadString(item, "type", type)) return false;

    // Folders (a series, an album) are told by their record type, as for the
    // alternatives: an episode or a track is of the same media type, and
    // reading its object id as a folder's would change another object.
    std::string recordType;
    // A missing record type leaves the string empty, and the item is then treated as a single one,
    // not as a folder.
    ReadString(item, "recordType", recordType);
    JsonValue source;
    const bool container = recordType == "Season" || recordType == "Album";
    if (!ArtworkSource(id, container, source)) return false;
    // From here on `id` is the child the images were read from. For a season with id 50 whose
    // first child has object_id 51, both updates below go to 51.
    if (container && !JsonObject::FromValue(source).GetInt("object_id", id)) return false;

    double posterNumber = 0, backdropNumber = 0;
    if (!ReadNumber(item, "thumbImageIndex", posterNumber) || !ReadNumber(item, "largeImageIndex", backdropNumber)) {
        Error("Cannot get image indices for artwork");
        return false;
    }
    const int posterIndex = TruncateToInt(posterNumber);
    const int backdropIndex = TruncateToInt(backdropNumber);

    // The full-size urls are collected here, while GetArtworkAlternatives offers the thumbnails.
    // An index picked among the thumbnails fits only as long as both fields yield their urls in
    // the same order and number.
    const std::vector<std::string> backdrops = CollectImageUrls(source, kFieldBackdropFull);
    if (backdrops.empty()) {
        Error("Cannot get backdrops for media file");
        return false;
    }
    const std::vector<std::string> posters = CollectImageUrls(source, kFieldPosterSmallThumb);
    if (posters.empty()) {
        Error("Cannot get posters for media file");
        return false;
    }
    const int posterCount = static_cast<int>(posters.size());
    const int backdropCount = static_cast<int>(backdrops.size());
    // Valid indices run from 0 to the count less one: with three posters 2 is the last, and 3 is
    // refused. Both are tested before either is used, so one bad index leaves the item and the
    // server unchanged.
    if (posterIndex < 0 || posterIndex >= posterCount || backdropIndex < 0 || backdropIndex >= backdropCount) {
        Logger::Instance().Log(LogLevelError, "Image index out of range [%d/%d]/[%d/%d]", posterIndex, posterCount,
                               backdropIndex, backdropCount);
        return false;
    }
    // The item is changed before the server is asked, so false from the requests below does not
    // mean that the item still shows its old images.
    if (!item.SetMember("thumbImage", UiValue::String(posters[static_cast<size_t>(posterIndex)])) ||
        !item.SetMember("largeImage", UiValue::String(backdrops[static_cast<size_t>(backdropIndex)]))) {
        Error("Cannot set back poster/backdrop to user's choice");
        return false;
    }
    JsonObject poster, backdrop;
    // The server gets the position and not the url: choosing the third poster sends 2 under
    // "data".
    poster.SetInt("data", posterIndex);
    backdrop.SetInt("data", backdropIndex);
    // The poster goes first, and the backdrop is sent only if the poster was accepted.
    if (!SendMediaUpdateRequest(kUpdatePoster, id, poster) || !SendMediaUpdateRequest(kUpdateBackdrop, id, backdrop)) {
        Error("Unable to send new poster/backdrop info to ZMS");
        return false;
    }
    return true;
}

bool MetadataManagerSF::FindTitleForMediaItem(int id, std::string& title) {
    if (!ValidId(id, "FindTitleForMediaItem")) return false;
    JsonObject remote;
    remote.SetInt("remote", 1);
    JsonValue reply;
    if (!SendServiceRequest("Media", "GET", std::to_string(id) + "/title", &remote, &reply)) {
        Error("FindTitleForMediaItem: Service request for GetMedia failed.");
        return false;
    }
    // A reply without a title is logged as a warning, since the request itself succeeded, but the
    // caller still gets false.
    if (!JsonObject::FromValue(reply).GetString("title", title)) {
        Logger::Instance().Log(LogLevelWarn, "Failed to get title for media item %d", id);
        return false;
    }
    return true;
}

bool MetadataManagerSF::FindImageUrlForMediaItem(int id, std::string& url) { return FetchImageUrl(id, url); }

// Needs two replies, because the item's type decides which picture to take. Inside the reply's
// "album_art" object a movie uses the member that is again called "album_art"; every other type
// uses "original". The type is requested only after the artwork request has succeeded.
bool MetadataManagerSF::FetchImageUrl(int id, std::string& url) {
    if (!ValidId(id, "FindImageUrlForMediaItem")) return false;
    JsonObject remote;
    remote.SetInt("remote", 1);
    JsonValue art, typeReply;
    if (!SendServiceRequest("Media", "GET", std::to_string(id) + "/album_art", &remote, &art) ||
        !SendServiceRequest("Media", "GET", std::to_string(id) + "/type", nullptr, &typeReply)) {
        Error("FindImageUrlForMediaItem: Service request for GetMedia failed.");
        return false;
    }
    std::string type;
    if (!JsonObject::FromValue(typeReply).GetString("type", type)) {
        Logger::Instance().Log(LogLevelError, "Unable to determine type of object %d", id);
        return false;
    }
    JsonObject images;
    if (!JsonObject::FromValue(art).GetObject("album_art", images) ||
        !images.GetString(type == "movie" ? "album_art" : "original", url)) {
        Logger::Instance().Log(LogLevelWarn, "Failed to get album art for media item %d", id);
        return false;
    }
    return true;
}

// An empty genre means no filter and accepts every record. Otherwise one entry of "genres" has to
// equal it exactly, including case; entries that are not strings are skipped, and a record without
// the array is rejected.
bool MetadataManagerSF::HasGenre(const JsonValue& record, const std::string& genre) {
    if (genre.empty()) return true;
    JsonArray genres;
    if (!JsonObject::FromValue(record).GetArray("genres", genres)) return false;
    for (size_t i = 0; i < genres.Size(); ++i) {
        std::string name;
        if (genres.GetString(i, name) && name == genre) return true;
    }
    return false;
}

// Collects all records first and hands them to the movie in one call. The result is true even if
// every element was rejected, so the log and the size of the collection are what tell.
bool MetadataManagerSF::AddItemsToCollection(MovieView& movie, const FieldMappingTable& table,
                                             const JsonValue& items, int list, UiValue& collection,
                                             const std::string* genre) {
    std::vector<PreparedRecord> records;
    PrepareItems(table, items, list, genre, [&](PreparedRecord&& record) { records.push_back(std::move(record)); });
    HandOverRecords(movie, records.data(), records.size(), collection);
    return true;
}

// Needs no view, and calls `take` on the calling thread before it returns. Items that are not an
// array count as empty, so `take` is then not called at all.
void MetadataManagerSF::PrepareItems(const FieldMappingTable& table, const JsonValue& items, int list,
                                     const std::string* genre, const std::function<void(PreparedRecord&&)>& take) {
    const JsonArray array = JsonArray::FromValue(items);
    const size_t count = items.IsArray() ? array.Size() : 0;
    RecordConverter converter(table.List(list));
    RecordPrefetcher prefetcher(items.IsArray() ? items.Handle() : nullptr);
    for (size_t i = 0; i < count; ++i) {
        prefetcher.Ahead(i);
        JsonValue element = array.At(i);
        // An element of another type is treated as an empty record, so it meets the same checks as
        // the rest: a non-empty genre drops it, and otherwise the list's required entries decide.
        if (!element.IsObject()) element = JsonObject();
        // Filtering comes before the conversion, so an element of another genre costs no
        // conversion and logs no error.
        if (genre != nullptr && !HasGenre(element, *genre)) continue;
        PreparedRecord record;
        // Prepare returns the mapping entry that failed, or null on success. A failed element is
        // logged and skipped, so one bad record does not cost the rest of the list.
        if (const FieldMapping* failed = converter.Prepare(element, record)) {
            Logger::Instance().Log(LogLevelError, "Adding Metadata failed, error on ExtractData for '%s'->'%s'",
                                   failed->sourceKey.c_str(), failed->uiMember.c_str());
            Logger::Instance().Log(LogLevelError, "Item (object_id = %s, path = '%s') not added!",
                                   record.objectId.c_str(), record.path.c_str());
            continue;
        }
        // A photo is shown from its own file: the picture provider takes
        // that path as a picture of the library.
        if (list == kListPhoto) PictureRules::AllowLibraryFile(record.path);
        // The record is moved away here, so anything that needs its path, such as the photo step
        // above, has to come before this call.
        take(std::move(record));
    }
}

}  // namespace ZORVA
