#pragma once
// The metadata manager over the UI kit: library browses and searches go to
// the request handler's worker; single-item reads, ratings, artwork and
// metadata choices run here on the UI thread, each a few requests to the
// server's Media and Meta services.
//
// Ids that go into a command path are decimal digits only: an id the movie
// sends is refused (ERROR, false, no request) unless it is.
#include <functional>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "frontend/bridge/MetaDataRequestHandlerSF.h"
#include "frontend/bridge/MetadataManager.h"
#include "frontend/kit/UiValue.h"

namespace ZORVA {

class MovieView;
class Playlist;
struct FieldMappingTable;
struct PreparedRecord;

class MetadataManagerSF : public MetadataManager {
public:
    // `movie` is the view objects are made on; it outlives the manager's Shutdown.
    explicit MetadataManagerSF(MovieView* movie);
    ~MetadataManagerSF() override;

    bool Init() override;
    // Ends a transfer in flight at once, stops the worker and drops the request.
    void Shutdown() override;
    void Update(uint64_t now, uint64_t delta) override;
    bool FindImageUrlForMediaItem(int id, std::string& url) override;
    bool FindTitleForMediaItem(int id, std::string& title) override;

    bool RequestMedia(const UiValue& callback, const FetchMediaEvent& request);
    bool RequestTvEpisodes(const UiValue& callback, const UiValue& series);
    bool RateMediaItem(const UiValue& item);
    bool GetMediaFileFromID(int id, UiValue& value);
    // GetMediaFileFromID in halves: the item's record read from the server
    // (any thread), then its MediaFile made on the movie (UI thread).
    static bool FetchMediaFile(int id, JsonValue& reply);
    bool MediaFileFromReply(const JsonValue& reply, UiValue& value);
    // FindImageUrlForMediaItem for any thread.
    static bool FetchImageUrl(int id, std::string& url);
    bool OnChooseMediaMetaData(int objectId, UiValue& item);
    bool GetArtworkAlternatives(const UiValue& item, UiValue& out);
    bool SetArtworkChoice(UiValue& item);
    // The saved playlists (never the temporary one) to the callback's
    // "addPlaylistsFromZService"; one playlist with its items resolved
    // through the server to "addPlaylistDetailsFromZService" (a negative id
    // names the temporary playlist).
    bool addPlaylistsFromZService(const UiValue& callback);
    bool addPlaylistDetailsFromZService(const UiValue& callback, int id);
    bool AddPlaylistInfo(UiValue& object, Playlist& playlist, bool detail);

    // Converts every element of `items` with one list and pushes the
    // MediaFiles onto `collection`; elements a required entry rejects are
    // logged and skipped. The request handler converts with it too.
    static bool AddItemsToCollection(MovieView& movie, const FieldMappingTable& table, const JsonValue& items,
                                     int list, UiValue& collection, const std::string* genre);
    // The reading half of AddItemsToCollection, for any thread: each
    // element the list accepts (and the genre, when given, keeps) goes to
    // `take` in order, ready for HandOverRecords.
    static void PrepareItems(const FieldMappingTable& table, const JsonValue& items, int list,
                             const std::string* genre, const std::function<void(PreparedRecord&&)>& take);
    static bool HasGenre(const JsonValue& record, const std::string& genre);

    MetaDataRequestHandlerSF& GetRequestHandler() { return handler; }

private:
    bool GetMediaInfo(int id, bool browse, JsonValue& out);
    bool SetTvShowMeta(int objectId, const UiValue& item);
    bool FindTrackId(const std::string& title, int& metaId);
    bool FillImageCollectionFromStrings(UiValue& collection, const std::vector<std::string>& urls);
    // Applies a whole list to one record, into a MediaFile and its metadata.
    bool ApplyList(const JsonValue& record, int list, UiValue& file, UiValue& metadata);
    // The source record of an artwork change: the first child of a container, else the item.
    bool ArtworkSource(int id, bool container, JsonValue& source);

    MovieView* movie = nullptr;
    MetaDataRequestHandlerSF handler;
};

}  // namespace ZORVA
