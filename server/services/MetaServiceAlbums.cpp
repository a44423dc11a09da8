// Recognition of whole music albums: RecognizeAlbum lets the online service
// decide from all tracks at once; RecognizeMusicAlbum searches track by track
// and lets each hit vote for its release.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <thread>
#include <vector>

#include "Logger.h"
#include "PatternMachine.h"
#include "ZNetwork/HttpClient.h"
#include "database/DBInterface.h"
#include "database/MediaRecords.h"
#include "library/manager/MediaManager.h"
#include "services/LogText.h"
#include "services/MetaService.h"
#include "services/OnlineApiHelper.h"

namespace ZORVA {

namespace {

using Clock = std::chrono::steady_clock;

// FindAlbum looks for the album folder by title under the container with this id, so an album
// filed elsewhere is not found.
constexpr int kMusicAlbumFolder = 7;
// Counts the sleeps in FindAlbum, not the looks at the state: the library is checked once more
// after the last sleep, so the wait ends after about 11 * 100 ms = 1.1 s.
constexpr int kReadyChecks = 11;

Logger& Log() { return Logger::Instance(); }

using Normalizers = std::vector<PatternMachine::Normalizer>;

// Each step works on the output of the one before, so the order of a step list is part of its
// meaning. An empty list returns the text unchanged.
std::string Apply(const Normalizers& steps, const std::string& text)
{
    std::string out = text;
    for (const PatternMachine::Normalizer& step : steps)
        out = step.Normalize(out);
    return out;
}

// Order matters here. Brackets are stripped before the disc steps run, because those steps add a
// disc marker in parentheses that the bracket step would remove again. The matches are greedy:
// "A/B/C" keeps "A/B", and everything from the first "(" to the last ")" goes. A " CD1" is
// dropped, while " CD2" to " CD9" become a disc marker.
const Normalizers& ReleaseTitleSteps()
{
    // A function-local static is built on the first call, and the language makes that safe when
    // several request threads arrive together. Later calls share the same read-only list.
    static const Normalizers steps = {
        {"replace", R"([\-_;"])", " "},
        {"replace", R"((.*)/.*)", R"(\1)"},
        {"replace", R"((\[.*\]|\(.*\)))", ""},
        {"replace", R"(( [dD]isc *)(\d+))", R"( \(disc \2\))"},
        {"replace", R"(( [cC][dD] *1))", ""},
        {"replace", R"(( [cC][dD] *)([2-9]))", R"( \(disc \2\))"},
        PatternMachine::Normalizer("boost::trim"),
    };
    return steps;
}

// Unlike the release steps, the first step leaves dashes alone, because the fourth needs them to
// cut off a leading artist. "Band - Song [live]" loses its bracket, then keeps what follows the
// last dash, and is trimmed to "Song".
const Normalizers& TrackTitleSteps()
{
    static const Normalizers steps = {
        {"replace", R"([_;"])", " "},
        {"replace", R"((.*)/.*)", R"(\1)"},
        {"replace", R"((\[.*\]|\(.*\)))", ""},
        {"replace", R"((.*)-(.*))", R"(\2)"},
        PatternMachine::Normalizer("boost::trim"),
    };
    return steps;
}

std::string Trimmed(const std::string& text)
{
    // Text of nothing but blanks has no first character to keep and must leave here, since substr
    // throws when given npos as its start. For "  ab " first is 2 and last is 3, which gives a
    // length of 2.
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string Lower(std::string text)
{
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which bytes above 127 would be wherever char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A path without a slash is returned whole, and one that ends in a slash gives an empty string.
std::string LastComponent(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts the file name off and takes the last part of the rest: "/music/Album/01.mp3" becomes
// "/music/Album" and then "Album". A bare file name, or a file directly under the root, gives an
// empty string.
std::string FolderName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : LastComponent(path.substr(0, slash));
}

// A call's return code and the status in its body are separate answers, so callers test kServiceOk
// first and then this. A body without a status counts as a failure.
bool IsSuccess(const JsonObject& body)
{
    std::string status;
    return body.GetString("status", status) && status == "success";
}

// A member that is a positive integer (not text, not a fraction).
bool PositiveInt(const JsonObject& object, const char* key, int& out)
{
    // The type is tested before the value is read, so that a number sent as text or as a fraction
    // is refused whatever GetInt would make of it.
    const JsonType type = object.GetType(key);
    if (type != JsonTypeInt && type != JsonTypeInt64)
        return false;
    int value = 0;
    if (!object.GetInt(key, value) || value <= 0)
        return false;
    // Written on success alone, so a caller that starts with 0 still holds 0 after a refusal.
    out = value;
    return true;
}

// A missing outer object and a missing inner member both end as an empty string, so callers need
// one empty() test instead of two checks.
std::string NestedString(const JsonObject& object, const char* outer, const char* inner)
{
    JsonObject nested;
    std::string value;
    if (object.GetObject(outer, nested))
        nested.GetString(inner, value);
    return value;
}

}  // namespace

std::string MetaService::NormalizeReleaseTitle(const std::string& title)
{
    return Apply(ReleaseTitleSteps(), title);
}

std::string MetaService::NormalizeTrackTitle(const std::string& title)
{
    return Apply(TrackTitleSteps(), title);
}

// Falls back to the part of the title before the first dash when the tag is empty or names various
// artists: tag "Various Artists" with title "Band - Song" gives "Band". It needs the raw title,
// because NormalizeTrackTitle cuts that part away. Without a dash the lowercased tag is returned
// as it is, possibly empty.
std::string MetaService::TrackArtist(const std::string& artistTag, const std::string& title)
{
    std::string artist = Trimmed(Lower(artistTag));
    if (artist.empty() || artist.find("various") != std::string::npos) {
        const size_t dash = title.find('-');
        if (dash != std::string::npos)
            artist = Trimmed(title.substr(0, dash));
    }
    return artist;
}

// Shared first half of both album methods. On kServiceOk the album name, its folder and the
// folder's direct children are filled in; any other code is meant to be returned by the caller
// unchanged. A failed folder or children lookup also puts its text in the response, while a
// missing parameter and the timeout answer by code.
int MetaService::FindAlbum(const ServiceRequest& request, ServiceResponse& response, std::string& album,
                           VirtualObject& folder, std::vector<VirtualObject>& children)
{
    if (!request.data.GetString("album", album)) {
        Log().Log(LogLevelError, "Error: missing 'album' parameter!");
        return kServiceInvalidData;
    }
    // Requests can arrive while the library is still loading, so this polls for a short while
    // instead of failing at once. It blocks the calling thread meanwhile.
    for (int sleeps = 0; media_.GetState() != MediaManagerStateReady; ++sleeps) {
        if (sleeps == kReadyChecks) {
            Log().Log(LogLevelError, "Error: Timeout! MediaManager is not ready!");
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!media_.GetVirtualObjectWithContainerIdAndTitle(kMusicAlbumFolder, album, folder)) {
        const std::string text = "Error: album doesn't exist! album: " + album;
        Log().Log(LogLevelError, "%s", LogText(text, 300).c_str());
        response.SetError(text);
        return -1;
    }
    DBInterface* db = media_.GetDBInterface();
    // The null test has to come first: the database handle may be absent, and the short-circuit
    // keeps it from being dereferenced.
    if (db == nullptr || !db->SelectVirtualObjectsByParentId(folder.id, children)) {
        const std::string text = "Error: cannot get direct children from container: " + std::to_string(folder.id);
        Log().Log(LogLevelError, "%s", text.c_str());
        response.SetError(text);
        return -1;
    }
    return kServiceOk;
}

// Sends every readable track in one form post, then works in a fixed order: fetch the metadata
// tree of the recognized album, store it, link the tracks to its rows. Once the online service has
// answered, most failures are reported in the response body with kServiceOk, so a caller has to
// read the status as well as the code.
int MetaService::RecognizeAlbum(const ServiceRequest& request, ServiceResponse& response)
{
    std::string token;
    if (!IsLoggedIn(token, response))
        return kServiceNotLoggedIn;
    std::string album;
    VirtualObject folder;
    std::vector<VirtualObject> children;
    const int found = FindAlbum(request, response, album, folder, children);
    if (found != kServiceOk)
        return found;

    // The token goes through the form encoder to open the body. The track fields are appended by
    // hand below, since names such as hash[] repeat for each track and an object cannot hold the
    // same key twice.
    JsonObject tokenField;
    tokenField.SetString("token", token);
    std::string body = JsonToFormData(tokenField);
    int tracks = 0;
    for (const VirtualObject& child : children) {
        MediaObject object;
        MediaObjectDetail detail;
        // Both records are read before anything is appended, so a track that lacks one of them
        // leaves no half-written set of fields in the body.
        if (!media_.GetObject(child.object_id, object)) {
            Log().Log(LogLevelWarn, "Error: cannot get object! object_id: %d", child.object_id);
            continue;
        }
        if (!media_.GetObjectDetail(child.object_id, detail)) {
            Log().Log(LogLevelWarn, "Error: cannot get track detail! object_id: %d", child.object_id);
            continue;
        }
        body += "&directory[]=" + UrlEscape(FolderName(object.filepath));
        body += "&filename[]=" + UrlEscape(LastComponent(object.filepath));
        body += "&filesize[]=" + std::to_string(object.filesize);
        body += "&hash[]=" + UrlEscape(object.zhash);
        body += "&id3tagDiscNo=1";
        if (detail.track_no > 0)
            body += "&id3tagTrackNo[]=" + std::to_string(detail.track_no);
        if (!detail.title.empty())
            body += "&id3tagTitle[]=" + UrlEscape(detail.title);
        if (!detail.artist.empty())
            body += "&id3tagArtist[]=" + UrlEscape(detail.artist);
        if (!detail.album.empty())
            body += "&id3tagAlbum[]=" + UrlEscape(detail.album) + "&id3tagYear[]=" + std::to_string(detail.year);
        ++tracks;
    }
    // The body carries the token: only what it is about goes to the log.
    Log().Log(LogLevelDebug, "[MetaService] Recognizing album '%s' with %d track(s)", LogText(album, 200).c_str(),
              tracks);
    if (OnlineApiHelper::SendRequest(OnlineApiHelper::MakeUrl("recognizeAlbum"), body, response) != kServiceOk)
        return -1;
    // A refusal from the online service is passed on as received: the call itself worked, and
    // nothing has been stored yet.
    if (!IsSuccess(response.body))
        return kServiceOk;

    JsonObject data;
    int releaseId = 0;
    int albumId = 0;
    // In this reply id names the release and parent_id the album above it. The album id is the one
    // used below to fetch and store the tree.
    if (!response.body.GetObject("data", data) || !PositiveInt(data, "id", releaseId) ||
        !PositiveInt(data, "parent_id", albumId)) {
        // Without both ids nothing can be stored; the checker asks again later
        // instead of keeping the release (or 0) as the album's metadata.
        Log().Log(LogLevelWarn, "[MetaService] Album '%s': the online reply names no release and album",
                  LogText(album, 200).c_str());
        response.SetError("Invalid data received!");
        return kServiceInvalidData;
    }
    data.SetInt("meta_id", albumId);
    Log().Log(LogLevelLog, "[MetaService] Album '%s' recognized! releaseId: %d, albumId: %d",
              LogText(album, 200).c_str(), releaseId, albumId);

    JsonObject treeRequest;
    treeRequest.SetInt("metaId", albumId);
    ServiceResponse tree;
    JsonObject treeData;
    // The tree is fetched and stored before any track is linked, because a link needs an existing
    // row. If either call fails, the method stops here and the tracks keep the links they had.
    if (CallSelf("Meta", "GetMetaTree", treeRequest, "POST", tree) != kServiceOk || !IsSuccess(tree.body) ||
        !tree.body.GetObject("data", treeData)) {
        response.SetError("error getMetaTree");
        return kServiceOk;
    }
    ServiceResponse stored;
    if (CallSelf("Media", "meta/" + std::to_string(albumId), treeData, "POST", stored) != kServiceOk ||
        !IsSuccess(stored.body)) {
        response.SetError("cannot save metadata!");
        return kServiceOk;
    }

    JsonObject trackIds;
    // The reply keys its tracks by track number written as text, so track 3 is looked up as "3".
    // If the member is missing the object stays empty, and each numbered child ends in the warning
    // below.
    data.GetObject("tracks", trackIds);
    for (const VirtualObject& child : children) {
        MediaObjectDetail detail;
        // The track number is the one thing that ties a file to a row here, so a file without a
        // number is passed over.
        if (!media_.GetObjectDetail(child.object_id, detail) || detail.track_no <= 0)
            continue;
        JsonObject track;
        int trackMetaId = 0;
        bool linked = false;
        if (trackIds.GetObject(std::to_string(detail.track_no), track) && PositiveInt(track, "id", trackMetaId)) {
            // Linking checks that the row exists; an id from the reply alone links nothing.
            ServiceResponse link;
            // Object 42 and metadata row 907 make the command "42/meta/907", the same form
            // AssociateObjectMeta sends. A failed link is logged and the loop goes on, so one bad
            // track does not cost the others theirs.
            linked = CallSelf("Media", std::to_string(child.object_id) + "/meta/" + std::to_string(trackMetaId),
                              JsonObject(), "POST", link) == kServiceOk &&
                     IsSuccess(link.body);
        }
        if (!linked)
            Log().Log(LogLevelWarn, "[MetaService] Album '%s': track %d (object %d) not linked",
                      LogText(album, 200).c_str(), detail.track_no, child.object_id);
    }
    return kServiceOk;
}

// Works in three phases: search for each track and collect votes per release, fetch the full
// metadata of the release with the most votes, then point each numbered track at its row. Nothing
// is assigned to the tracks until a winner has been found and its metadata id read.
int MetaService::RecognizeMusicAlbum(const ServiceRequest& request, ServiceResponse& response)
{
    const Clock::time_point start = Clock::now();
    std::string album;
    VirtualObject folder;
    std::vector<VirtualObject> children;
    const int found = FindAlbum(request, response, album, folder, children);
    if (found != kServiceOk)
        return found;
    unsigned limit = 0;
    request.data.GetUInt("searchLimit", limit);
    // A missing limit and a limit of 0 both mean no limit. The largest unsigned value stands for
    // that, so the loop below needs no special case.
    const unsigned searchLimit = limit == 0 ? std::numeric_limits<unsigned>::max() : limit;
    if (searchLimit > children.size())
        Log().Log(LogLevelWarn, "WARN: there are only %d tracks in album '%s', search result may not accurate!",
                  static_cast<int>(children.size()), LogText(album, 200).c_str());
    const std::string releaseTitle = NormalizeReleaseTitle(folder.title);
    if (releaseTitle.empty())
        Log().Log(LogLevelWarn, "WARN: releaseTitle is empty after normalizing!");

    // The two maps grow together: a release has an entry in counts exactly when voters holds at
    // least one track id for it. Taking the front voter of the winner later relies on this.
    std::map<std::string, int> counts;
    std::map<std::string, std::vector<std::string>> voters;
    // Each hit that carries both ids is one vote, so one track can vote several times: hits for
    // releases A, A and B add 2 to A and 1 to B. False means that no vote was cast, whether the
    // call failed or the hits were unusable, and the caller then tries its next combination.
    auto search = [&](const JsonObject& data) {
        ServiceResponse reply;
        JsonArray results;
        if (CallSelf("Meta", "SearchTrack", data, "POST", reply) != kServiceOk || !IsSuccess(reply.body) ||
            !reply.body.GetArray("data", results))
            return false;
        bool voted = false;
        for (size_t i = 0; i < results.Size(); ++i) {
            JsonObject item;
            JsonObject parent;
            if (!results.GetObject(i, item) || !item.GetObject("parent", parent))
                continue;
            const std::string trackId = NestedString(item, "sources", "musicbrainz_track");
            const std::string releaseId = NestedString(parent, "sources", "musicbrainz_release");
            if (trackId.empty() || releaseId.empty())
                continue;
            ++counts[releaseId];
            voters[releaseId].push_back(trackId);
            voted = true;
        }
        return voted;
    };

    unsigned matched = 0;
    for (const VirtualObject& child : children) {
        // The limit counts tracks that voted, not tracks tried. With a limit of 3 and no hit for
        // the first two tracks, the search goes on until three others have voted or the album
        // ends.
        if (matched >= searchLimit)
            break;
        MediaObjectDetail detail;
        if (!media_.GetObjectDetail(child.object_id, detail)) {
            Log().Log(LogLevelWarn, "Error: cannot get object detail! object_id: %d", child.object_id);
            continue;
        }
        const std::string artist = TrackArtist(detail.artist, detail.title);
        const std::string title = NormalizeTrackTitle(detail.title);
        bool voted = false;
        // Up to three searches are tried, and the first that casts a vote ends the attempt for
        // this track. This one uses the release title, artist and track number, and is left out
        // when the artist or the number is unknown.
        if (!artist.empty() && detail.track_no > 0) {
            JsonObject data;
            data.SetString("releaseTitle", releaseTitle);
            data.SetString("artist", artist);
            data.SetInt("trackNo", detail.track_no);
            data.SetInt("download", 0);
            voted = search(data);
        }
        // Second try: the track's own title takes the place of release title and number, which
        // helps when the folder is named differently from the release.
        if (!voted) {
            JsonObject data;
            data.SetString("trackTitle", title);
            data.SetString("artist", artist);
            data.SetInt("download", 0);
            voted = search(data);
        }
        // Last try: the artist is left out, so that a wrong or missing artist tag cannot rule out
        // a match on the two titles.
        if (!voted) {
            JsonObject data;
            data.SetString("releaseTitle", releaseTitle);
            data.SetString("trackTitle", title);
            data.SetInt("download", 0);
            voted = search(data);
        }
        if (voted)
            ++matched;
    }

    // No track produced a vote, so the folder title alone decides. The first release found gets a
    // single vote, provided it has a release id and a first track, because the metadata request
    // below takes a track id too.
    if (counts.empty()) {
        JsonObject data;
        data.SetString("releaseTitle", releaseTitle);
        ServiceResponse reply;
        JsonArray releases;
        JsonObject release;
        if (CallSelf("Meta", "SearchRelease", data, "POST", reply) == kServiceOk && IsSuccess(reply.body) &&
            reply.body.GetArray("data", releases) && releases.Size() > 0 && releases.GetObject(0, release)) {
            const std::string releaseId = NestedString(release, "sources", "musicbrainz_release");
            JsonArray trackList;
            JsonObject firstTrack;
            if (!releaseId.empty() && release.GetArray("trackList", trackList) && trackList.GetObject(0, firstTrack)) {
                ++counts[releaseId];
                voters[releaseId].push_back(NestedString(firstTrack, "sources", "musicbrainz_track"));
            }
        }
    }
    if (counts.empty()) {
        response.SetError("not search result!");
        return kServiceOk;
    }

    Log().Log(LogLevelDebug, "Search result:");
    std::string winner;
    int best = 0;
    JsonArray result;
    for (const auto& [releaseId, count] : counts) {
        Log().Log(LogLevelDebug, "[%s] %d", LogText(releaseId, 80).c_str(), count);
        // best starts at 0 and each count is at least 1, so a winner is certain once counts is not
        // empty. Counts of a:2, b:3 and c:3 choose b.
        if (count > best) {  // a tie keeps the first in release-id order
            best = count;
            winner = releaseId;
        }
        JsonObject entry;
        entry.SetString("musicbrainz_release", releaseId);
        JsonArray tracks;
        for (const std::string& trackId : voters[releaseId])
            tracks.AppendString(trackId);
        entry.SetArray("musicbrainz_track", tracks);
        entry.SetInt("count", count);
        result.Append(entry);
    }
    // The winner has at least one voter, so front() is valid. The first vote supplies the track
    // that goes with the release in the request.
    const std::string trackId = voters[winner].front();

    JsonObject fullRequest;
    fullRequest.SetString("releaseId", winner);
    fullRequest.SetString("trackId", trackId);
    ServiceResponse full;
    if (CallSelf("Meta", "GetFullMetaByTrackSource", fullRequest, "GET", full) != kServiceOk ||
        !IsSuccess(full.body)) {
        Log().Log(LogLevelError, "Error: Cannot get full metadata! req: %s", fullRequest.AsString().c_str());
        return -1;
    }
    JsonObject fullData;
    int metaId = 0;
    // Missing data is only logged here; fullData then stays empty and the meta_id test that
    // follows ends the request.
    if (!full.body.GetObject("data", fullData))
        Log().Log(LogLevelError, "Error: Invalid response from GetFullMetaByTrackSource! response:\n%s",
                  LogText(full.body.AsString(), 1024).c_str());
    if (fullData.GetType("meta_id") != JsonTypeInt || !fullData.GetInt("meta_id", metaId)) {
        Log().Log(LogLevelError, "Error: missing 'meta_id' field in GetFullMetaByTrackSource response!");
        return kServiceInvalidData;
    }

    int disc = 0;
    // Rows are reached in two steps: child number 1 of the album row is the disc, and the disc's
    // child with the file's track number is the track. disc and track start at 0, which stands for
    // not found.
    media_.FindMetaDataWithParentIdAndMetaNo(metaId, 1, disc);
    for (const VirtualObject& child : children) {
        MediaObjectDetail detail;
        if (!media_.GetObjectDetail(child.object_id, detail)) {
            Log().Log(LogLevelError, "Error: cannot get track detail! object_id: %d", child.object_id);
            continue;
        }
        if (detail.track_no <= 0)
            continue;
        int track = 0;
        if (disc > 0)
            media_.FindMetaDataWithParentIdAndMetaNo(disc, detail.track_no, track);
        // Both ids must be positive before the assignment, so a track without a matching row keeps
        // the metadata it had.
        if (disc > 0 && track > 0 && !media_.SetActiveMeta(child.object_id, track))
            Log().Log(LogLevelError, "Error: cannot assign meta_id to object! object_id: %d, meta_id: %d",
                      child.object_id, track);
    }

    // Returned with the answer so that the choice can be followed: the limit in force, each
    // release with its votes, and the pair chosen. Without a requested limit, the largest unsigned
    // value appears here.
    JsonObject searchInfo;
    searchInfo.SetUInt("limit", searchLimit);
    searchInfo.SetArray("input", JsonArray());
    searchInfo.SetArray("result", result);
    JsonObject decision;
    decision.SetString("releaseId", winner);
    decision.SetString("trackId", trackId);
    searchInfo.SetObject("decision", decision);
    JsonObject data;
    data.SetString("album", album);
    data.SetString("releaseId", winner);
    data.SetString("trackId", trackId);
    data.SetInt("meta_id", metaId);
    // Seconds since the request came in, including any wait for the library. The steady clock
    // keeps a change of system time out of the figure.
    data.SetDouble("_elapsed", std::chrono::duration<double>(Clock::now() - start).count());
    data.SetObject("_search", searchInfo);
    response.SetStatus("success");
    response.SetData(data);
    return kServiceOk;
}

}  // namespace ZORVA
