#pragma once
// The "Media" service: folder listings with paging, item details and single
// properties, child counts, keyword search, recent lists, metadata links,
// property updates and deletes of the media library.
//
// Two ways in. A command of the command table ("browse", "count", "search",
// "meta", "recent/added", the category names such as "music/album") runs its
// handler; any other command text is matched against REST-style routes
// ("browse/12", "12/meta/7", "movie/ready", ...), whose parts become request
// fields before the request is dispatched again:
//
//   GET    /zorva/Media/browse/12?start=20&limit=20   a page of folder 12
//   GET    /zorva/Media/12                             details of object 12
//   POST   /zorva/Media/12  {"data": {"rating": 4.5}}  property update
//   POST   /zorva/Media/12/meta/7                      metadata 7 made active
//   DELETE /zorva/Media/12                             object 12 marked deleted
//
// Every reply carries "_elapsed", the seconds the service spent on it.
//
// Threads: requests arrive on the web server's workers. The command table and
// the two route tables are fixed before the first request. The handlers run
// side by side: each reads the library through its own pooled connection and
// snapshot. The service lock guards only the profiler bookkeeping of the
// folder listings (their process-wide scope, sample and report).
#include <map>
#include <mutex>
#include <string>

#include "JsonValue.h"
#include "services/ServiceDelegate.h"

namespace ZORVA {

struct VirtualObject;
struct MusicAlbumInfo;
struct TVSeriesInfo;

// The summaries of a listing page's albums and series, read for the whole
// page at once, by title; null: each is read on its own.
struct PageSummaries {
    const std::map<std::string, MusicAlbumInfo>* albums = nullptr;
    const std::map<std::string, TVSeriesInfo>* series = nullptr;
};

class MediaService : public ServiceDelegate {
public:
    MediaService();
    ~MediaService() override;

    // The process-wide service registered by the server application.
    static MediaService& GetInstance();

    // Command table first; a command it lacks goes through the routes. Adds
    // "_elapsed" (seconds, a double) to every reply, errors included.
    int HandleRequest(const ServiceRequest& request, ServiceResponse& response) override;

    // The virtual folder id of a category name ("music", "movie/genre", ...);
    // -1 for any other text. Case-sensitive.
    static int GetCategoryContainerId(const std::string& category);
    // The fields of the route whose pattern matches the whole command
    // (case-sensitive), each a string; false when no route matches.
    static bool MatchRoute(const std::string& command, JsonObject& fields);

protected:
    void RegisterCommands() override;

    // Handlers (see MediaServiceHandlers.cpp). Each answers with the reply
    // envelope and returns 0, or an error code the host turns into
    // "Internal error!".
    int BrowseCategory(const ServiceRequest& request, ServiceResponse& response);
    int Browse(const ServiceRequest& request, ServiceResponse& response);
    int BrowseContainer(const ServiceRequest& request, ServiceResponse& response);
    int BrowseItem(const ServiceRequest& request, ServiceResponse& response);
    int Count(const ServiceRequest& request, ServiceResponse& response);
    int Search(const ServiceRequest& request, ServiceResponse& response);
    int Recent(const ServiceRequest& request, ServiceResponse& response);
    int Meta(const ServiceRequest& request, ServiceResponse& response);
    int UpdateProperties(const ServiceRequest& request, ServiceResponse& response);
    int DeleteMedia(const ServiceRequest& request, ServiceResponse& response);

private:
    int GetMetaData(const ServiceRequest& request, ServiceResponse& response);
    int SetMetaData(const ServiceRequest& request, ServiceResponse& response);
    void ListMetaDataTree(ServiceResponse& response);
    // Appends the details of the items below `folder` whose title contains
    // `keyword`; true when anything was found.
    bool SearchContainer(int folder, const std::string& keyword, JsonArray& results, bool full, bool remote,
                         int depth);
    // The listing entry of one folder row; false when it is left out.
    bool MakeEntry(const VirtualObject& row, bool full, bool remote, JsonObject& entry,
                   const PageSummaries& summaries = PageSummaries());

    std::mutex lock_;  // the listings' profiler scope, sample and report
};

}  // namespace ZORVA
