#include "frontend/bridge/MetaDataRequestHandlerSF.h"

#include <cstdio>
#include <regex>

#include "Logger.h"
#include "Profiler.h"
#include "Thread.h"
#include "frontend/bridge/FieldMappingTable.h"
#include "frontend/bridge/MetadataManagerSF.h"
#include "frontend/bridge/ServiceRequests.h"
#include "frontend/bridge/UiNumbers.h"
#include "frontend/kit/Movie.h"

namespace ZORVA {

namespace {

void Error(const char* text) { Logger::Instance().Log(LogLevelError, "%s", text); }

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The status filters the Media service's category routes take; anything
// else would change the command path.
bool ValidStatusFilter(const std::string& status) {
    static const std::regex kStatus("!?(invalid|imported|searching|ready|unknown|deleted)");
    return std::regex_match(status, kStatus);
}

JsonObject Unlimited() {
    JsonObject data;
    data.SetInt("limit", -1);
    return data;
}

// GET on `service` into `out`; the reply crosses to the UI thread, so it
// shares nothing with the response it came in.
bool Get(const std::string& service, const std::string& command, const JsonObject* data, JsonValue& out) {
    JsonValue reply;
    if (!SendServiceRequest(service, "GET", command, data, &reply)) return false;
    out = reply.DeepCopy();
    return true;
}

}  // namespace

// ------------------------------------------------------------------ worker

MetaDataRequestHandlerSF::ThreadedRequestHandler::ThreadedRequestHandler(MetaDataRequestHandlerSF* owner)
    : handler(owner) {
    SetInterval(100);
}

void MetaDataRequestHandlerSF::ThreadedRequestHandler::Step() {
    MetaDataRequestHandlerSF& h = *handler;
    int expected = kRequested;
    if (!h.state.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel)) return;
    if (!h.busy.load(std::memory_order_acquire)) {
        h.state.store(kWithdrawn, std::memory_order_release);
        return;
    }

    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    const FetchMediaEvent* record = h.request.get();
    if (record && record->hasFilter && record->doOnlineSearch) {
        ok = RequestMetadataFromOnlineDB(*record, h.primaryResult);
        if (ok) h.resultKind = kOnlineSearch;
        else Error("Unable to perform online search");
    } else if (record && record->hasFilter && record->doLibrarySearch) {
        ok = RequestLibrarySearchForKnown(*record, h.primaryResult) &&
             RequestLibrarySearchForUnknown(*record, h.secondaryResult);
        if (ok) h.resultKind = kLibrarySearch;
        else Error("Unable to perform library search");
    } else if (record) {
        ok = RequestLibraryBrowse(*record, h.primaryResult);
        if (ok) h.resultKind = kBrowse;
        else Error("Unable to retrive metadata from db");
    } else if (h.seriesId > 0) {
        ok = RequestSeriesEpisodes(h.seriesId, h.primaryResult);
        if (ok) h.resultKind = kEpisodes;
        else Error("Unable to retrive metadata from db");
    }
    const double seconds = SecondsSince(start);
    Profiler::Instance().AddSample("MetaDataCacheSF_DoTask_DatabaseRequest", seconds);
    h.databaseRequestTime = seconds;
    h.state.store(ok ? kDone : kFailed, std::memory_order_release);
}

bool MetaDataRequestHandlerSF::ThreadedRequestHandler::RequestLibraryBrowse(const FetchMediaEvent& record,
                                                                             JsonValue& out) {
    const int parentId = DecimalToInt(record.parentId);
    const std::string& type = record.mediaType;
    std::string command;
    int kind = kNoList;
    if (parentId >= 0) {
        if (parentId == 0) Logger::Instance().Log(LogLevelWarn, "Got a parent ID of 0 - is that ok??");
        command = "browse/" + std::to_string(parentId);
        if (type == "Movies") kind = kListMovie;
        else if (type == "TV Shows") kind = kListTvEpisode;
        else if (type == "Music") kind = kListMusicTrack;
        else if (type == "Photos") kind = kListPhoto;
    } else if (record.hasFilter && !record.search.empty()) {
        if (type == "Movies") command = "search/movie", kind = kListMovie;
        else if (type == "TV Shows") command = "search/tvseries", kind = kListTvEpisode;
        else if (type == "Music") command = "search/music", kind = kListMusicTrack;
    } else {
        if (type == "Movies") command = "movie", kind = kListMovie;
        else if (type == "TV Shows") command = "tvseries", kind = kListTvSeries;
        else if (type == "Music") command = "music/album", kind = kListMusicAlbum;
        else if (type == "Photos") command = "pictures/album", kind = kListPhotoAlbum;
        if ((type == "Movies" || type == "TV Shows") && record.hasFilter && !record.dbStatus.empty()) {
            if (!ValidStatusFilter(record.dbStatus)) kind = kNoList;
            else command += "/" + record.dbStatus;
        }
    }
    if (kind == kNoList) {
        Error("Invalid db request!");
        return false;
    }
    handler->knownKind = kind;
    JsonObject data = Unlimited();
    if (command.compare(0, 7, "search/") == 0) data.SetString("keyword", record.search);
    if (!Get("Media", command, &data, out)) {
        Error("Service request for GetMedia failed.");
        return false;
    }
    return true;
}

bool MetaDataRequestHandlerSF::ThreadedRequestHandler::RequestLibrarySearchForKnown(const FetchMediaEvent& record,
                                                                                     JsonValue& out) {
    std::string command;
    if (record.mediaType == "Movies") command = "movie/ready", handler->knownKind = kListMovie;
    else if (record.mediaType == "TV Shows") command = "tvseries", handler->knownKind = kListTvSeries;
    else if (record.mediaType == "Music") command = "music/album", handler->knownKind = kListMusicAlbum;
    else {
        Error("Invalid db request!");
        return false;
    }
    const JsonObject data = Unlimited();
    if (!Get("Media", command, &data, out)) {
        Error("Service request for RequestLibrarySearchForKnown failed.");
        return false;
    }
    return true;
}

bool MetaDataRequestHandlerSF::ThreadedRequestHandler::RequestLibrarySearchForUnknown(const FetchMediaEvent&,
                                                                                       JsonValue& out) {
    std::string command = "music/unknown";
    handler->unknownKind = kListMusicTrack;
    if (handler->knownKind == kListMovie) command = "video/unknown", handler->unknownKind = kListMovie;
    else if (handler->knownKind == kListTvSeries) command = "video/unknown", handler->unknownKind = kListTvEpisode;
    const JsonObject data = Unlimited();
    if (!Get("Media", command, &data, out)) {
        Error("Service request for RequestLibrarySearchForUnknown failed.");
        return false;
    }
    return true;
}

bool MetaDataRequestHandlerSF::ThreadedRequestHandler::RequestMetadataFromOnlineDB(const FetchMediaEvent& record,
                                                                                    JsonValue& out) {
    if (record.search.empty()) {
        Error("Invalid search string for online API");
        return false;
    }
    JsonObject data = Unlimited();
    std::string command;
    if (record.mediaType == "Movies") {
        command = "SearchMovie", handler->knownKind = kListOnlineMovie;
        data.SetString("title", record.search);
    } else if (record.mediaType == "TV Shows") {
        command = "SearchSeries", handler->knownKind = kListOnlineSeries;
        data.SetString("title", record.search);
    } else if (record.mediaType == "Music") {
        command = "SearchTrack", handler->knownKind = kListOnlineTrack;
        data.SetString("trackTitle", record.search);
    } else {
        Error("Invalid type for online search");
        return false;
    }
    if (!Get("Meta", command, &data, out)) {
        Error("Service request for RequestMetadataFromOnlineDB failed.");
        return false;
    }
    return true;
}

bool MetaDataRequestHandlerSF::ThreadedRequestHandler::RequestSeriesEpisodes(int series, JsonValue& out) {
    JsonObject data;
    data.SetInt("sourceId", series);
    JsonValue reply;
    if (!Get("Meta", "GetFullMetaBySeriesSource", &data, reply)) {
        Error("Service request for GetFulllMeta failed.");
        return false;
    }
    int metaId = 0;
    if (!JsonObject::FromValue(reply).GetInt("meta_id", metaId)) {
        Error("Unable to retrieve new metaID from online search");
        return false;
    }
    if (!Get("Media", "meta/" + std::to_string(metaId), nullptr, out)) {
        Error("Service request for GetFulllMeta failed.");
        return false;
    }
    return true;
}

// ------------------------------------------------------------------ UI thread

MetaDataRequestHandlerSF::MetaDataRequestHandlerSF() = default;

MetaDataRequestHandlerSF::~MetaDataRequestHandlerSF() { StopThread(); }

bool MetaDataRequestHandlerSF::Init(MovieView* view, const FieldMappingTable* mappings) {
    StopThread();
    // A request cut off by an earlier shutdown must not refuse every new one.
    Reset();
    busy.store(false, std::memory_order_release);
    movie = view;
    table = mappings;
    worker = std::make_shared<ThreadedRequestHandler>(this);
    thread = std::make_unique<Thread>(worker);
    thread->SetName("MetadataThread");
    return true;
}

void MetaDataRequestHandlerSF::StopThread() {
    if (thread) thread->Stop();
    thread.reset();
    worker.reset();
}

bool MetaDataRequestHandlerSF::IsThreadRunning() const { return worker && worker->IsRunning(); }

bool MetaDataRequestHandlerSF::Accept(const UiValue& target, std::unique_ptr<FetchMediaEvent> record, int series) {
    if (busy.load(std::memory_order_acquire)) {
        Error("UI request without previous request being finished. Aborted.");
        return false;
    }
    Reset();
    databaseRequestTime = createCollectionTime = invokeTime = totalTime = 0;
    requestStart = Clock::now();
    handOverFailing = false;
    if (!target.IsObject()) return false;
    if (!thread) return false;
    callback = target;
    request = std::move(record);
    seriesId = series;
    primaryResult = JsonValue();
    secondaryResult = JsonValue();
    busy.store(true, std::memory_order_release);
    state.store(kRequested, std::memory_order_release);
    if (!thread->IsStarted()) thread->Start();
    return true;
}

bool MetaDataRequestHandlerSF::RequestMetadata(const UiValue& target, const FetchMediaEvent& record) {
    return Accept(target, std::make_unique<FetchMediaEvent>(record), 0);
}

bool MetaDataRequestHandlerSF::RequestEpisodes(const UiValue& target, int series) {
    // No request the worker could make: refused before it is taken.
    if (series <= 0) {
        Logger::Instance().Log(LogLevelError, "Invalid TV series id %d, no episodes requested", series);
        return false;
    }
    return Accept(target, nullptr, series);
}

void MetaDataRequestHandlerSF::Reset() {
    request.reset();
    primaryResult = JsonValue();
    secondaryResult = JsonValue();
    callback = UiValue();
    seriesId = 0;
    resultKind = kNone;
    knownKind = kNoList;
    unknownKind = kNoList;
    state.store(kIdle, std::memory_order_release);
}

bool MetaDataRequestHandlerSF::HandOverFailed() {
    const Clock::time_point now = Clock::now();
    if (!handOverFailing) {
        handOverFailing = true;
        firstFailedHandOver = now;
        return false;
    }
    return now - firstFailedHandOver >= kHandOverLimit;
}

void MetaDataRequestHandlerSF::Update() {
    if (!busy.load(std::memory_order_acquire)) return;
    const int done = state.load(std::memory_order_acquire);
    if (done < kDone || movie == nullptr) return;

    bool delivered = false;
    UiValue collection;
    if (!movie->CreateObject(&collection, "com.zorva.model.MediaCollection") || !collection.IsArray()) {
        Error("Internal AS error on creating MediaCollection");
    } else {
        if (done == kDone) {
            const auto start = Clock::now();
            BuildCollection(collection);
            createCollectionTime = SecondsSince(start);
            Profiler::Instance().AddSample("MetaDataCacheSF_Update_MediaCollection", createCollectionTime);
        } else {
            Logger::Instance().Log(LogLevelError, "MetaDataCache: Task reported failure, error: %d", done);
        }
        const auto start = Clock::now();
        delivered = callback.Invoke("addMediaFromZService", nullptr, &collection, 1);
        invokeTime = SecondsSince(start);
        Profiler::Instance().AddSample("MetaDataCacheSF_Update_Invoke", invokeTime);
        if (!delivered) Error("Cannot invoke 'addMediaFromZService' with album info!");
    }
    if (delivered) {
        totalTime = SecondsSince(requestStart);
        LogProfile();
        handOverFailing = false;
        busy.store(false, std::memory_order_release);
        return;
    }
    if (HandOverFailed()) {
        // The movie cannot take it; keeping the request would refuse every
        // later one.
        Error("The movie did not take the library result for 2 s, giving up");
        Reset();
        handOverFailing = false;
        busy.store(false, std::memory_order_release);
    }
}

bool MetaDataRequestHandlerSF::AddItems(const JsonValue& items, int list, UiValue& collection,
                                        const std::string* genre) {
    if (movie == nullptr || table == nullptr) return false;
    return MetadataManagerSF::AddItemsToCollection(*movie, *table, items, list, collection, genre);
}

bool MetaDataRequestHandlerSF::BuildCollection(UiValue& collection) {
    bool ok = false;
    switch (resultKind) {
    case kBrowse: {
        const bool filter = request && request->hasFilter && !request->genre.empty();
        ok = AddItems(primaryResult, knownKind, collection, filter ? &request->genre : nullptr);
        break;
    }
    case kLibrarySearch:
        ok = AddItems(primaryResult, knownKind, collection, nullptr);
        if (ok && !AddItems(secondaryResult, unknownKind, collection, nullptr)) {
            Error("Unable to create media collection from search result (2)");
            ok = false;
        }
        break;
    case kOnlineSearch: ok = AddItems(primaryResult, knownKind, collection, nullptr); break;
    case kEpisodes:
        ok = BuildEpisodeCollection(primaryResult, collection);
        if (!ok) Error("Unable to create tv episode collection from search result");
        return ok;
    default: Error("Invalid request type for data fetching task"); return false;
    }
    if (!ok) Error("Unable to create media collection from search result");
    return ok;
}

bool MetaDataRequestHandlerSF::BuildEpisodeCollection(const JsonValue& reply, UiValue& collection) {
    JsonObject tree;
    JsonArray seasons;
    if (!JsonObject::FromValue(reply).GetObject("data", tree) || !tree.GetArray("children", seasons)) return false;
    for (size_t s = 0; s < seasons.Size(); ++s) {
        JsonObject season;
        std::string seasonNo;
        JsonArray episodes;
        if (!seasons.GetObject(s, season) || !season.GetString("meta_no", seasonNo) ||
            !season.GetArray("children", episodes)) {
            continue;
        }
        for (size_t e = 0; e < episodes.Size(); ++e) {
            JsonObject episode;
            std::string episodeNo, title;
            int id = 0;
            if (!episodes.GetObject(e, episode) || !episode.GetString("meta_no", episodeNo) ||
                episode.GetType("id") != JsonTypeInt || !episode.GetInt("id", id) ||
                !episode.GetString("title", title)) {
                continue;
            }
            const int seasonNumber = DecimalToInt(seasonNo);
            const int episodeNumber = DecimalToInt(episodeNo);
            Logger::Instance().Log(LogLevelLog, "Found TV Episode: [%d] S%02dxE%02d - '%s'", id, seasonNumber,
                                   episodeNumber, title.c_str());
            UiValue file;
            bool set = movie->CreateObject(&file, "com.zorva.model.MediaFile") && file.IsObject();
            set = set && file.SetMember("id", UiValue::String(std::to_string(id)));
            set = set && file.SetMember("type", UiValue::String("TV Shows"));
            set = set && file.SetMember("title", UiValue::String(title));
            set = set && file.SetMember("numEpisode", UiValue::Number(episodeNumber));
            set = set && file.SetMember("numSeason", UiValue::Number(seasonNumber));
            if (!set || !collection.PushBack(file)) Error("Failed to add Episode info to collection");
        }
    }
    return true;
}

void MetaDataRequestHandlerSF::LogProfile() const {
    char text[512];
    std::snprintf(text, sizeof text,
                  "\nProfiling Result for MetaDataRequestHandlerSF::RequestMetadata:"
                  "\n------------------------------------------------------"
                  "\nDatabase Request:\t\t%.3g"
                  "\nCreate Collection:\t\t%.3g"
                  "\nInvoke:\t\t\t\t%.3g"
                  "\n\t\t\t\t\t-----------"
                  "\nTOTAL:\t\t\t\t%.3g"
                  "\n------------------------------------------------------",
                  databaseRequestTime, createCollectionTime, invokeTime, totalTime);
    Logger::Instance().Log(LogLevelLog, "%s", text);
}

}  // namespace ZORVA
