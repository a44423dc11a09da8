/*
 * Turns client commands into online metadata calls and shapes or stores what comes back. A command
 * first takes the account's token through IsLoggedIn, builds its parameters under the online
 * method's names and sends them with CallOnline; a result code tells whether the call went
 * through, while the "status" in the body tells whether it succeeded, so both are checked before
 * data is used. The searches rewrite "data" in place for the client, and the full-metadata
 * commands hand the fetched data to media_ and reply with its id only. Start and Stop share one
 * mutex and two flags, which let the workers be started once and not again after a stop. Track
 * searches leave picture jobs in releaseJobs_, so their reply does not wait for those downloads.
 */
#include "services/MetaService.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <set>
#include <vector>

#include "FileSystem.h"
#include "Logger.h"
#include "ZNetwork/HttpClient.h"
#include "database/DBInterface.h"
#include "library/manager/ImageDownloads.h"
#include "library/manager/MediaManager.h"
#include "services/AccountManager.h"
#include "services/LogText.h"
#include "services/OnlineApiHelper.h"

namespace ZORVA {

namespace {

using Clock = std::chrono::steady_clock;

Logger& Log() { return Logger::Instance(); }

void Warn(const char* text) { Log().Log(LogLevelWarn, "%s", text); }

// The result of GetString is dropped on purpose: callers treat a member that is absent or not
// readable as text the same as an empty one.
std::string StringMember(const JsonObject& data, const char* key)
{
    std::string value;
    data.GetString(key, value);
    return value;
}

// The last component of a path ("" for none).
std::string LastComponent(const std::string& path)
{
    std::string trimmed = path;
    // The size test keeps a lone "/" from being trimmed to nothing. "/media/films/" becomes
    // "/media/films" and gives "films", while "/" has nothing after its slash and gives "".
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// Everything before the last slash: "/media/films/a.mkv" gives "/media/films". Both "a.mkv" and
// "/a.mkv" give "", so a file directly under the root looks the same as one without a folder.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Copies `from` of the data as `to` of the parameters when the data has it.
void CopyIfPresent(JsonObject& params, const char* to, const JsonObject& data, const char* from)
{
    params.CopyMember(to, data, from);
}

// Must come after the reply is complete, since it adds "_elapsed" to the body, and a body set
// afterwards would lose it. The time covers whatever the caller did since `start`, including the
// shaping of results.
void FinishTiming(const ServiceRequest& request, ServiceResponse& response, Clock::time_point start)
{
    // Whole milliseconds are divided by 1000.0, so 1234 ms becomes 1.234; an integer divisor would
    // cut it to 1. The steady clock keeps a change of the system time from giving a negative
    // duration.
    const double seconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() / 1000.0;
    Log().Log(LogLevelDebug, " ... request %s/%s handled in %.3f seconds", LogText(request.service, 64).c_str(),
              LogText(request.command, 64).c_str(), seconds);
    response.body.SetDouble("_elapsed", seconds);
}

// Only the exact text "success" counts. A body without "status", or with one that is not text, is
// a failure even when the call itself returned kServiceOk.
bool IsSuccess(const JsonObject& body)
{
    std::string status;
    return body.GetString("status", status) && status == "success";
}

// Members of `source` named in `keys` (those present), shared.
JsonObject Pick(const JsonObject& source, std::initializer_list<const char*> keys)
{
    JsonObject out;
    // Absent keys are simply left out, so the result may have fewer members than `keys`; callers
    // that promise a member to the client set it beforehand.
    for (const char* key : keys)
        out.CopyMember(key, source, key);
    return out;
}

// An empty name is refused explicitly because all_of is true for an empty range. The characters
// are taken as unsigned because isalnum is undefined for negative values, which bytes above 127
// would be where char is signed.
bool IsPlainName(const std::string& name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_';
    });
}

}  // namespace

// The capacity applies to each of the four queues separately, not to their sum. The threads are
// not created here but in Start.
MetaService::MetaService(ZService* host, AccountManager& accounts, MediaManager& media, int queueCapacity,
                         const Timings& timings)
    : ServiceDelegate(host),
      accounts_(accounts),
      media_(media),
      timings_(timings),
      newTasks_(queueCapacity),
      pendingTasks_(queueCapacity),
      readyTasks_(queueCapacity),
      releaseJobs_(queueCapacity)
{
}

MetaService::~MetaService()
{
    // The workers use the queues and the registry, so they must be joined before those members are
    // destroyed. After an earlier Stop this call finds started_ false and returns at once.
    Stop();
}

bool MetaService::Start()
{
    // Held through the whole start, so that a Stop from another thread sees either no workers or
    // all of them, never a group half built.
    std::lock_guard<std::mutex> lock(startMutex_);
    ServiceDelegate::Start();
    // A second Start adds no workers, and a Start after Stop adds none either because stopped_ is
    // never cleared. The result is true in these cases too.
    if (!started_ && !stopped_) {
        StartWorkers();
        started_ = true;
    }
    return true;
}

void MetaService::Stop()
{
    std::lock_guard<std::mutex> lock(startMutex_);
    // Set before the started_ test, so that a Stop on a service that was never started still keeps
    // a later Start from launching workers.
    stopped_ = true;
    if (!started_)
        return;
    // A worker blocked in an online call would hold the stop for the call's
    // whole time limit.
    OnlineApiHelper::AbortAll();
    // The order matters: the abort wakes workers out of their online calls, StopAll then waits for
    // them, and only after that are calls allowed again. Resuming earlier would let a worker that
    // is still running enter a new call and delay the join.
    workers_.StopAll();
    OnlineApiHelper::ResumeAll();
    started_ = false;
}

void MetaService::AbortOutsideCalls()
{
    // Stop, which follows, allows online calls again once its workers have
    // ended; a service that is not running has no Stop to come.
    std::lock_guard<std::mutex> lock(startMutex_);
    if (started_)
        OnlineApiHelper::AbortAll();
}

void MetaService::RegisterCommands()
{
    // The texts are the names requests must use. "GetMetaTree" is also called by name through
    // CallSelf, so renaming it here means changing those calls as well.
    RegisterHandler("RecognizeMedia", &MetaService::RecognizeMedia);
    RegisterHandler("RecognizeMusicAlbum", &MetaService::RecognizeMusicAlbum);
    RegisterHandler("RecognizeAlbum", &MetaService::RecognizeAlbum);
    RegisterHandler("QueryMediaQueue", &MetaService::QueryMediaQueue);
    RegisterHandler("VoteMediaMeta", &MetaService::VoteMediaMeta);
    RegisterHandler("GetMetaTree", &MetaService::GetMetaTree);
    RegisterHandler("SearchMovie", &MetaService::SearchMovie);
    RegisterHandler("SearchSeries", &MetaService::SearchSeries);
    RegisterHandler("SearchTrack", &MetaService::SearchTrack);
    RegisterHandler("SearchRelease", &MetaService::SearchRelease);
    RegisterHandler("GetFullMetaByMovieSource", &MetaService::GetFullMetaByMovieSource);
    RegisterHandler("GetFullMetaBySeriesSource", &MetaService::GetFullMetaBySeriesSource);
    RegisterHandler("GetFullMetaByTrackSource", &MetaService::GetFullMetaByTrackSource);
    RegisterHandler("AddTask", &MetaService::AddTask);
    RegisterHandler("GetReleaseImages", &MetaService::GetReleaseImages);
}

bool MetaService::IsLoggedIn(std::string& token, ServiceResponse& response) const
{
    // The account reports a logout either as an empty token or as kLoggedOutToken, and both must
    // be caught, or the marker would be sent online as if it were a token. Callers should use
    // `token` only after a true result.
    token = accounts_.CurrentToken();
    if (token.empty() || token == AccountManager::kLoggedOutToken) {
        response.SetError("Not login!");
        return false;
    }
    return true;
}

int MetaService::CallOnline(const std::string& method, const JsonObject& params, bool cached,
                            ServiceResponse& response)
{
    // The parameters travel in the query string, token included, so the whole URL should be
    // treated as confidential when logging. `cached` is true for the lookups and false for
    // recognition, queue polls and votes, whose answer or effect belongs to the moment of the
    // call.
    const std::string url = OnlineApiHelper::MakeUrl(method) + "?" + JsonToFormData(params);
    return OnlineApiHelper::SendRequest(url, response, cached);
}

int MetaService::CallSelf(const std::string& service, const std::string& command, const JsonObject& data,
                          const std::string& method, ServiceResponse& response)
{
    // A POST carries the data as its body. Any other method is built as a GET with an empty body,
    // and the members are merged into the request's data afterwards, so the called handler reads
    // them from request.data as usual.
    ServiceRequest request = method == "POST" ? ServiceRequest(service, command, data, "POST")
                                              : ServiceRequest(service, command, std::string(), "GET");
    if (method != "POST")
        request.data.Merge(data);
    return CallService(request, response);
}

// --- commands ------------------------------------------------------------------

int MetaService::RecognizeMedia(const ServiceRequest& request, ServiceResponse& response)
{
    std::string token;
    if (!IsLoggedIn(token, response))
        return kServiceNotLoggedIn;
    const JsonObject& data = request.data;
    JsonObject params;
    params.SetString("token", token);
    int classId = 0;
    // The type is tested as well as the value, so a class_id sent as the text "7" selects no
    // branch. The request still goes out then, identified only by hash, size and file name.
    if (data.GetType("class_id") == JsonTypeInt && data.GetInt("class_id", classId)) {
        // For class 7 the series name decides: with a non-empty "series" the file is asked for as
        // an episode, and "title" is filled from the series, not from the file's own title.
        // Without one it is asked for as a film under its own title.
        if (classId == 7 && !StringMember(data, "series").empty()) {
            params.SetString("contentType", "tv");
            params.SetString("mediaType", "video");
            CopyIfPresent(params, "title", data, "series");
            CopyIfPresent(params, "seasonNo", data, "season");
            CopyIfPresent(params, "episodeNo", data, "episode");
            CopyIfPresent(params, "opensubtitlesHash", data, "opensubtitle_hash");
        } else if (classId == 7) {
            params.SetString("contentType", "movie");
            params.SetString("mediaType", "video");
            CopyIfPresent(params, "title", data, "title");
            CopyIfPresent(params, "opensubtitlesHash", data, "opensubtitle_hash");
            CopyIfPresent(params, "dvdId", data, "dvdid");
        } else if (classId == 5 || classId == 6) {
            params.SetString("mediaType", "track");
            params.SetString("contentType", "track");
            const std::string album = StringMember(data, "album");
            // The tags are sent only when they name an album; a missing one and the placeholder
            // "Unknown" count alike. Otherwise "puid" is sent alone, and title and artist stay out
            // even when the request has them.
            if (!album.empty() && album != "Unknown") {
                CopyIfPresent(params, "id3tagTitle", data, "title");
                CopyIfPresent(params, "id3tagArtist", data, "artist");
                CopyIfPresent(params, "id3tagAlbum", data, "album");
                CopyIfPresent(params, "id3tagYear", data, "year");
                CopyIfPresent(params, "id3tagTrackNo", data, "track_no");
            } else {
                CopyIfPresent(params, "puid", data, "puid");
            }
        }
    }
    // Sent for every class, since these describe the file itself and not its tags.
    CopyIfPresent(params, "hash", data, "zhash");
    CopyIfPresent(params, "filesize", data, "filesize");
    const std::string path = StringMember(data, "filepath");
    if (data.HasKey("filepath")) {
        // Only the last two components leave the machine, not the full path:
        // "/media/films/heat/a.mkv" sends filename "a.mkv" and directory "heat". A file without a
        // folder sends an empty directory.
        params.SetString("filename", LastComponent(path));
        params.SetString("directory", LastComponent(FolderOf(path)));
    }
    return CallOnline("recognizeMedia", params, false, response);
}

int MetaService::QueryMediaQueue(const ServiceRequest& request, ServiceResponse& response)
{
    std::string token;
    if (!IsLoggedIn(token, response))
        return kServiceNotLoggedIn;
    JsonObject params;
    params.SetString("token", token);
    // A member name goes into the query as it is: only plain names, so that a
    // name can add no parameter of its own (nor replace the token).
    for (const std::string& key : request.data.GetKeys()) {
        // The token was already set from the account, so one supplied by the client is passed over
        // without a warning instead of overwriting it.
        if (key == "token" || key == "jsoncallback")
            continue;
        if (!IsPlainName(key)) {
            Log().Log(LogLevelWarn, "[MetaService] QueryMediaQueue: parameter name refused: %s",
                      LogText(key, 64).c_str());
            continue;
        }
        params.CopyMember(key, request.data, key);
    }
    return CallOnline("queryMediaQueue", params, false, response);
}

int MetaService::VoteMediaMeta(const ServiceRequest& request, ServiceResponse& response)
{
    const JsonObject& data = request.data;
    int mediaId = 0;
    // objectId is consulted only when mediaId cannot be read. A mediaId of 0 that was given
    // explicitly does not fall back to the object; it is rejected below, as is an object whose
    // detail is not found or has no positive media_id.
    if (!data.GetInt("mediaId", mediaId)) {
        int objectId = -1;
        MediaObjectDetail detail;
        if (data.GetInt("objectId", objectId) && objectId != -1 && media_.GetObjectDetail(objectId, detail))
            mediaId = detail.media_id;
    }
    // The parameters are checked before the login, so a faulty vote is reported as invalid data
    // even while logged out.
    if (mediaId <= 0) {
        Warn("Invalid mediaId!");
        return kServiceInvalidData;
    }
    int metaId = 0;
    if (!data.GetInt("metaId", metaId)) {
        Warn("Missing required parameter 'metaId'");
        return kServiceInvalidData;
    }
    std::string token;
    if (!IsLoggedIn(token, response))
        return kServiceNotLoggedIn;
    JsonObject params;
    params.SetString("token", token);
    params.SetInt("mediaId", mediaId);
    params.SetInt("metaId", metaId);
    return CallOnline("voteMediaMeta", params, false, response);
}

int MetaService::GetMetaTree(const ServiceRequest& request, ServiceResponse& response)
{
    std::string token;
    if (!IsLoggedIn(token, response))
        return kServiceNotLoggedIn;
    int metaId = 0;
    // A missing metaId only warns and the request goes out with 0, whereas one that is present but
    // unreadable ends the command.
    if (!request.data.HasKey("metaId")) {
        Warn("Missing request parameter 'metaId'");
    } else if (!request.data.GetInt("metaId", metaId)) {
        // Sending 0 instead would fetch another tree than the one asked for.
        Warn("Invalid request parameter 'metaId': not a number within range");
        response.SetError("Invalid request parameter 'metaId'!");
        // The command was handled, so the result code is kServiceOk and the failure is in the
        // body. In-process callers must therefore look at the status too, as GetFullMetaBySource
        // does with IsSuccess.
        return kServiceOk;
    }
    JsonObject params;
    params.SetString("token", token);
    params.SetInt("metaId", metaId);
    return CallOnline("getMetaTree", params, true, response);
}

// Shared by the film and series searches, which differ only in the online method. A missing title
// is logged and sent as an empty one.
int MetaService::Search(const ServiceRequest& request, ServiceResponse& response, const char* method)
{
    const Clock::time_point start = Clock::now();
    std::string token;
    if (!IsLoggedIn(token, response))
        return kServiceNotLoggedIn;
    std::string title;
    if (!request.data.GetString("title", title))
        Warn("Missing request parameter 'title'");
    // When "remote" is absent, unreadable or not positive, posters are downloaded and the client
    // gets cache files; with 1 it gets online thumbnail URLs and nothing is downloaded.
    int remote = 0;
    request.data.GetInt("remote", remote);
    JsonObject params;
    params.SetString("token", token);
    params.SetString("title", title);
    const int result = CallOnline(method, params, true, response);
    JsonArray data;
    // Only a successful reply with a "data" array is reshaped. Any other reply, including the
    // online service's own error, reaches the client as it came.
    if (result == kServiceOk && IsSuccess(response.body) && response.body.GetArray("data", data))
        response.body.SetArray("data", ProcessSearchResult(data, remote > 0));
    FinishTiming(request, response, start);
    return result;
}

int MetaService::SearchMovie(const ServiceRequest& request, ServiceResponse& response)
{
    return Search(request, response, "searchMovie");
}

int MetaService::SearchSeries(const ServiceRequest& request, ServiceResponse& response)
{
    return Search(request, response, "searchSeries");
}

int MetaService::SearchTrack(const ServiceRequest& request, ServiceResponse& response)
{
    const Clock::time_point start = Clock::now();
    std::string token;
    if (!IsLoggedIn(token, response))
        return kServiceNotLoggedIn;
    // Downloading is on unless the request turns it off with 0. It only queues jobs for the
    // release-image worker, so it does not hold up the search.
    int download = 1;
    request.data.GetInt("download", download);
    JsonObject params;
    params.SetString("token", token);
    for (const char* key : {"trackTitle", "releaseTitle", "artist", "trackNo"})
        params.CopyMember(key, request.data, key);
    const int result = CallOnline("searchTrack", params, true, response);
    JsonArray data;
    if (result == kServiceOk && IsSuccess(response.body) && response.body.GetArray("data", data))
        response.body.SetArray("data", ProcessTrackResults(data, download != 0));
    FinishTiming(request, response, start);
    return result;
}

int MetaService::SearchRelease(const ServiceRequest& request, ServiceResponse& response)
{
    const Clock::time_point start = Clock::now();
    std::string token;
    if (!IsLoggedIn(token, response))
        return kServiceNotLoggedIn;
    JsonObject params;
    params.SetString("token", token);
    // Both are optional here and absent ones are not sent. Unlike the other searches, the online
    // reply is passed on without reshaping.
    for (const char* key : {"releaseTitle", "artist"})
        params.CopyMember(key, request.data, key);
    const int result = CallOnline("searchRelease", params, true, response);
    FinishTiming(request, response, start);
    return result;
}

int MetaService::GetReleaseImages(const ServiceRequest& request, ServiceResponse& response)
{
    const Clock::time_point start = Clock::now();
    std::string token;
    if (!IsLoggedIn(token, response))
        return kServiceNotLoggedIn;
    JsonObject params;
    params.SetString("token", token);
    // Copied without a check: a request without releaseId still goes out, and the answer to it is
    // the client's reply.
    params.CopyMember("releaseId", request.data, "releaseId");
    const int result = CallOnline("getReleaseImages", params, true, response);
    FinishTiming(request, response, start);
    return result;
}

// Has two courses. Without fetchTree the online reply is itself the metadata and is stored
// directly; with it the reply serves only for its id, and the tree is fetched by a second call and
// stored instead. The client gets just {"meta_id": id} in both cases. `command` is used for the
// log only, `method` is the online name.
int MetaService::GetFullMetaBySource(const ServiceRequest& request, ServiceResponse& response, const char* command,
                                     const char* method, bool fetchTree)
{
    std::string token;
    if (!IsLoggedIn(token, response))
        return kServiceNotLoggedIn;
    std::string sourceId;
    // GetString also fails for a sourceId that is a number, hence the HasKey test: such a value is
    // accepted without a warning, and CopyMember passes it on with its type.
    if (!request.data.GetString("sourceId", sourceId) && !request.data.HasKey("sourceId"))
        Warn("Missing request parameter 'sourceId'");
    JsonObject params;
    params.SetString("token", token);
    params.CopyMember("sourceId", request.data, "sourceId");
    // Kept apart from `response`, so that the full online body does not end up in the client's
    // reply.
    ServiceResponse online;
    const int result = CallOnline(method, params, true, online);
    if (result != kServiceOk) {
        Log().Log(LogLevelError, "Error sending %s to online api!", command);
        return result;
    }
    JsonObject data;
    if (!IsSuccess(online.body) || !online.body.GetObject("data", data)) {
        Log().Log(LogLevelError, "Error returned from online api!");
        return -1;
    }
    // A failure below is the reply's error, not an empty success.
    auto fail = [&](const char* text, int code) {
        Log().Log(LogLevelError, "%s", text);
        response.SetError(text);
        return code;
    };
    if (!fetchTree) {
        if (!media_.AddMetaData(data))
            return fail("Error save metadata through MediaService!", kServiceOk);
        JsonObject reply;
        reply.CopyMember("meta_id", data, "id");
        response.SetStatus("success");
        response.SetData(reply);
        return kServiceOk;
    }
    int id = 0;
    // The tree is asked for by this id, so it must be positive; 0 is what GetMetaTree sends for a
    // request without a metaId.
    if (!data.GetInt("id", id) || id <= 0)
        return fail("Error to get meta_id!", kServiceOk);
    JsonObject treeRequest;
    treeRequest.SetInt("metaId", id);
    ServiceResponse tree;
    // Going through the service's own command reuses its login check and cached call. The token is
    // read again there, so a logout between the two calls makes this one fail.
    if (CallSelf("Meta", "GetMetaTree", treeRequest, "GET", tree) != kServiceOk)
        return fail("Error forwarding request to MetaService::GetMetaTree!", -1);
    JsonObject treeData;
    if (!IsSuccess(tree.body) || !tree.body.GetObject("data", treeData))
        return fail("Error returned from online api!", -1);
    if (!media_.AddMetaData(treeData))
        return fail("Error save metadata through MediaService!", -1);
    JsonObject reply;
    reply.SetInt("meta_id", id);
    response.SetStatus("success");
    response.SetData(reply);
    return kServiceOk;
}

int MetaService::GetFullMetaByMovieSource(const ServiceRequest& request, ServiceResponse& response)
{
    return GetFullMetaBySource(request, response, "GetFullMetaByMovieSource", "getFullMetaByMovieSource", false);
}

int MetaService::GetFullMetaBySeriesSource(const ServiceRequest& request, ServiceResponse& response)
{
    // A series needs the second call: if the source lookup answers with id 42, the tree of 42 is
    // fetched and stored, and the reply is meta_id 42.
    return GetFullMetaBySource(request, response, "GetFullMetaBySeriesSource", "getFullMetaBySeriesSource", true);
}

// Follows the same two steps as GetFullMetaBySource with fetchTree, but a track is named by two
// ids and the failures have their own result codes and texts.
int MetaService::GetFullMetaByTrackSource(const ServiceRequest& request, ServiceResponse& response)
{
    std::string token;
    if (!IsLoggedIn(token, response))
        return kServiceNotLoggedIn;
    JsonObject params;
    params.SetString("token", token);
    for (const char* key : {"trackId", "releaseId"}) {
        std::string value;
        if (!request.data.GetString(key, value))
            Log().Log(LogLevelWarn, "Missing request parameter '%s'", key);
        // An empty or non-text id is left out of the query, so the online service is not given a
        // blank filter. One of the two may be enough, hence a warning rather than an error.
        if (!value.empty())
            params.SetString(key, value);
    }
    ServiceResponse online;
    const int result = CallOnline("getFullMetaByTrackSource", params, true, online);
    if (result != kServiceOk) {
        Log().Log(LogLevelError, "Error: cannot send request to OnlineApi/GetFullMetaByTrackSource! rc = %d", result);
        return result;
    }
    if (!IsSuccess(online.body)) {
        Log().Log(LogLevelError, "Error: online api/GetFullMetaByTrackSource return error! %s",
                  LogText(online.body.AsString(), 512).c_str());
        return -300;
    }
    JsonObject data;
    int id = 0;
    // The tests run left to right: when there is no "data" object, `data` stays empty and the log
    // line below reports the missing id. An id that is present but not a positive number returns
    // without that line.
    if (!online.body.GetObject("data", data) || !data.GetInt("id", id) || id <= 0) {
        if (!data.HasKey("id"))
            Log().Log(LogLevelError, "Error: missing 'meta_id'!");
        return kServiceInvalidData;
    }
    JsonObject treeRequest;
    treeRequest.SetInt("metaId", id);
    ServiceResponse tree;
    const int treeResult = CallSelf("Meta", "GetMetaTree", treeRequest, "GET", tree);
    if (treeResult != kServiceOk) {
        response.SetError("Error: cannot forwarding request to MetaService::GetMetaTree!");
        return treeResult;
    }
    JsonObject treeData;
    if (!IsSuccess(tree.body) || !tree.body.GetObject("data", treeData))
        return kServiceInvalidData;
    if (!media_.AddMetaData(treeData)) {
        Log().Log(LogLevelError, "Error: cannot save metadata into database!");
        response.SetError("Error: cannot save metadata into database!");
        return -1;
    }
    JsonObject reply;
    reply.SetInt("meta_id", id);
    response.SetStatus("success");
    response.SetData(reply);
    return kServiceOk;
}

// --- result shaping --------------------------------------------------------------

JsonArray MetaService::ProcessSearchResult(const JsonArray& results, bool remote)
{
    // Sorted by title, stable, so that works sharing a title (a film and its
    // remake) keep the service's order; only entries equal in title and
    // sources are one.
    std::vector<std::pair<std::string, JsonObject>> entries;
    std::set<std::pair<std::string, std::string>> seen;  // title and sources text
    for (size_t i = 0; i < results.Size(); ++i) {
        JsonObject element;
        std::string title;
        if (!results.GetObject(i, element) || !element.GetString("title", title)) {
            Warn("missing json or 'title' field!");
            continue;
        }
        JsonValue sources;
        element.GetValue("sources", sources);
        // The second part of emplace's result is true only the first time a pair is seen. Two
        // entries titled "Dune" with different sources both stay, while a third that repeats the
        // sources of the first is dropped. An absent "sources" compares as an empty text.
        if (seen.emplace(title, sources.IsNull() ? std::string() : sources.AsString()).second)
            entries.emplace_back(title, element);
    }
    // The comparison is by byte, not by language: "Zebra" comes before "apple".
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    JsonArray out;
    for (auto& entry : entries) {
        JsonObject& item = entry.second;
        JsonObject images;
        std::string imagesText;
        // "images" comes either as an object or as JSON text. Both end up in `images` as an
        // object, so the poster lookup below needs only one form.
        if (item.GetObject("images", images)) {
            // used as it is
        } else if (item.GetString("images", imagesText) && !imagesText.empty()) {
            JsonValue parsed = OnlineApiHelper::ParseReply(imagesText);
            if (!parsed.IsObject()) {
                item.SetString("images", "");
                continue;
            }
            images = JsonObject::FromValue(parsed);
            item.SetObject("images", images);
        } else {
            item.SetString("images", "");
            continue;
        }

        std::string albumArt;
        std::string albumArtThumb;
        JsonArray posters;
        JsonObject first;
        std::string original;
        // Only the first poster is considered. Each test guards the next one, and when any fails
        // both art members stay empty.
        if (images.GetArray("poster", posters) && posters.Size() > 0 && posters.GetObject(0, first) &&
            first.GetString("original", original) && !original.empty()) {
            const std::string thumbnail = MakeOnlineThumbnailUrl(original, 400, 0, false);
            // With remote the client loads the thumbnail itself and album_art stays empty.
            // Otherwise the picture is fetched before the reply is sent: on success album_art
            // holds the online original and album_art_thumb the cached file, and on failure the
            // entry is still returned, without art.
            if (remote) {
                albumArtThumb = thumbnail;
            } else {
                ImageInfo image;
                image.source = thumbnail;
                image.type = "poster";
                if (media_.DownloadImage(image, 999)) {
                    albumArt = original;
                    albumArtThumb = image.cache;
                } else {
                    Log().Log(LogLevelWarn, "[MetaService::ProcessSearchResult] cannot download image: %s",
                              HttpClient::UrlForLog(thumbnail).c_str());
                }
            }
        }
        // Set even when empty, so that Pick finds them and the client gets both members for each
        // returned entry.
        item.SetString("album_art", albumArt);
        item.SetString("album_art_thumb", albumArtThumb);

        std::string releaseDate;
        if (item.GetString("releaseDate", releaseDate)) {
            int year = 0;
            // Checking for four leading digits keeps stoi from throwing on other text.
            // "2010-07-16" gives 2010, and a date such as "unknown" gives 0.
            if (releaseDate.size() > 4 &&
                std::all_of(releaseDate.begin(), releaseDate.begin() + 4, [](unsigned char c) { return std::isdigit(c); }))
                year = std::stoi(releaseDate.substr(0, 4));
            item.SetInt("year", year);
        }
        // Everything else, such as the images and the release date used above, is left behind
        // here.
        out.Append(Pick(item, {"title", "year", "sources", "type", "album_art", "album_art_thumb"}));
    }
    return out;
}

bool MetaService::IsSafeReleaseId(const std::string& id)
{
    if (id.size() == 36 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
            return std::isdigit(c) || (c >= 'a' && c <= 'f') || c == '-';
        }))
        return true;
    // Neither '.' nor a slash is among the allowed characters, so an accepted id cannot form ".."
    // or name another folder. The length limit leaves room for the suffixes added to it.
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-';
    });
}

JsonArray MetaService::ProcessTrackResults(const JsonArray& results, bool download)
{
    // Static, so that the array behind the list lives as long as the list itself and the lambda
    // can use it without a capture.
    static const std::initializer_list<const char*> kMembers = {"type", "title", "casts", "metaNo", "images",
                                                                 "sources"};
    auto shape = [](const JsonObject& source) {
        JsonObject out = Pick(source, kMembers);
        std::string casts;
        // "casts" arrives as JSON text and is replaced by the parsed object. Text that does not
        // parse to an object is left as it was.
        if (out.GetString("casts", casts)) {
            JsonValue parsed = OnlineApiHelper::ParseReply(casts);
            if (parsed.IsObject())
                out.SetValue("casts", parsed);
        }
        return out;
    };

    const std::string origin = GetCacheSubDir("origin", kMediaServerAppName);
    // Tracks of one album share a release, so twelve hits from the same album lead to one job and
    // one pair of files.
    std::map<std::string, ReleaseImageJob> jobs;  // by release id
    JsonArray out;
    for (size_t i = 0; i < results.Size(); ++i) {
        JsonObject element;
        if (!results.GetObject(i, element))
            continue;
        JsonObject item = shape(element);
        JsonObject parentSource;
        if (!element.GetObject("parent", parentSource)) {
            out.Append(item);
            continue;
        }
        JsonObject parent = shape(parentSource);
        // A parent without a title drops the whole track, whereas a track with no parent at all is
        // kept.
        if (StringMember(parent, "title").empty())
            continue;
        JsonArray parentImages;
        JsonObject sources;
        std::string releaseId;
        const bool hasImages = parent.GetArray("images", parentImages) && parentImages.Size() > 0;
        // A picture is fetched only when the online service gave none and the release has an id to
        // fetch it by. With `download` off the parent is passed on without images.
        if (download && !hasImages && parent.GetObject("sources", sources) &&
            sources.GetString("musicbrainz_release", releaseId) && !releaseId.empty()) {
            // The id names files: only a safe name, and only inside "origin".
            const std::string poster = JoinPath(origin, releaseId + "_poster.jpg");
            const std::string thumbnail = JoinPath(origin, releaseId + "_thumb.jpg");
            // The comparison works on the text of the paths: "." and ".." are resolved without
            // touching the disk, and the file must lie directly in the folder, not deeper. It
            // backs up the character check on the id.
            const auto inside = [&](const std::string& path) {
                return std::filesystem::path(path).lexically_normal().parent_path() ==
                       std::filesystem::path(origin).lexically_normal();
            };
            if (IsSafeReleaseId(releaseId) && inside(poster) && inside(thumbnail)) {
                if (jobs.find(releaseId) == jobs.end()) {
                    ReleaseImageJob job;
                    job.releaseId = releaseId;
                    job.poster.type = "album_art";
                    job.poster.cache = poster;
                    job.thumbnail.type = "album_art";
                    job.thumbnail.cache = thumbnail;
                    jobs.emplace(releaseId, job);
                }
                // Set for each track of the release, not only for the one that created the job.
                // The paths are promised ahead of the download, so a client may see them before
                // the files exist.
                JsonObject images;
                images.SetString("poster", poster);
                images.SetString("thumbnail", thumbnail);
                parent.SetObject("images", images);
            } else {
                Log().Log(LogLevelWarn, "[MetaService] Release id refused as a file name: %s",
                          LogText(releaseId, 80).c_str());
            }
        }
        item.SetObject("parent", parent);
        out.Append(item);
    }
    // Queued after the loop, once per release. When the queue is full, Push returns false and only
    // that release's job is lost; the search reply still goes out with its paths.
    for (const auto& job : jobs) {
        if (!releaseJobs_.Push(job.second))
            Log().Log(LogLevelWarn, "[MetaService] Release image queue is full; release %s skipped",
                      job.first.c_str());
    }
    return out;
}

}  // namespace ZORVA
