/*
 * Settles a request in two passes: the command table is asked first, and a command it lacks is
 * matched against patterns whose captured parts become request fields. A pattern that yields
 * "_command" sends the request through HandleRequest once more under that name; otherwise the HTTP
 * method picks listing, update or delete. The category table serves three purposes: it names
 * commands, maps them to folder ids and lets the listings check a folder's parent. Both tables are
 * built by the constructor and only read afterwards.
 */
#include "services/MediaService.h"

#include <boost/regex.hpp>

#include <chrono>
#include <map>
#include <utility>
#include <vector>

#include "Logger.h"
#include "services/LogText.h"

namespace ZORVA {

namespace {

// Category names (also commands of the service) and the folders they browse.
const std::map<std::string, int>& CategoryTable()
{
    // Each key is registered as a command by RegisterCommands, so a new entry here adds a command
    // as well as a folder: "music/album" lists folder 7.
    static const std::map<std::string, int> table = {
        {"music", 4},           {"music/genre", 5},  {"music/artist", 6},    {"music/album", 7},
        {"music/playlist", 15}, {"video", 8},        {"movie/genre", 9},     {"movie", 2305},
        {"tvseries", 14},       {"pictures", 11},    {"pictures/album", 13}, {"pictures/folders", 22},
    };
    return table;
}

struct Route {
    boost::regex pattern;
    // Capture group -> request field; groups not listed only structure the
    // pattern.
    std::vector<std::pair<int, std::string>> fields;
};

// Matched against the whole command text, case-sensitive. No two patterns
// match the same text, so the order (that of the pattern texts) only fixes
// which is tried first.
const std::vector<Route>& RouteTable()
{
    static const std::vector<Route> table = [] {
        // Group numbers count opening brackets from the left. In "music/album/120" group 1 is
        // "music/album", group 2 just "album" and group 3 "120", so the folder id is taken from
        // group 3. A bracket added to a pattern shifts the numbers after it.
        const std::vector<std::pair<const char*, std::vector<std::pair<int, std::string>>>> routes = {
            {R"(^(\d+)$)", {{1, "_id"}}},
            {R"(^(\d+)/(meta)$)", {{1, "_id"}, {2, "_command"}}},
            {R"(^(\d+)/(meta)/(\d+)$)", {{1, "_id"}, {2, "_command"}, {3, "_meta_id"}}},
            {R"(^(\d+)/(rating|play_date|backdrop|poster|images|album_art|status|filepath|artist|type|genres|title)$)",
             {{1, "_id"}, {2, "_property"}}},
            {R"(^(browse|count)/(\d+)$)", {{1, "_command"}, {2, "_container_id"}}},
            {R"(^(browse|count)/(\d+)/([!]?)(invalid|imported|searching|ready|unknown|deleted)$)",
             {{1, "_command"}, {2, "_container_id"}, {3, "_op"}, {4, "_status"}}},
            {R"(^(meta)/(\d+)$)", {{1, "_command"}, {2, "_meta_id"}}},
            {R"(^(movie/genre)/(\d+)$)", {{1, "_category"}, {2, "_container_id"}}},
            {R"(^(music/(album|genre|artist|playlist))/(\d+)$)", {{1, "_category"}, {3, "_container_id"}}},
            {R"(^(pictures/(album|folders))/(\d+)$)", {{1, "_category"}, {3, "_container_id"}}},
            {R"(^(pictures/(album|folders))/(\d+)/(\d+)$)", {{1, "_category"}, {3, "_container_id"}, {4, "_id"}}},
            {R"(^(search)/(\d+)$)", {{1, "_command"}, {2, "_container_id"}}},
            {R"(^(search)/(video|movie|music|pictures|tvseries)$)", {{1, "_command"}, {2, "_category"}}},
            {R"(^(video|movie|tvseries|music|pictures)/([!]?)(invalid|imported|searching|ready|unknown|deleted)$)",
             {{1, "_category"}, {2, "_op"}, {3, "_status"}}},
            {R"(^(video|movie|tvseries|music|pictures)/(\d+)$)", {{1, "_category"}, {2, "_id"}}},
        };
        std::vector<Route> built;
        // Patterns are compiled once, here; one that does not compile throws out of the
        // constructor.
        for (const auto& route : routes)
            built.push_back(Route{boost::regex(route.first, boost::regex::perl), route.second});
        return built;
    }();
    return table;
}

}  // namespace

MediaService::MediaService()
{
    // Built before the first request arrives, so that the workers only read them.
    CategoryTable();
    RouteTable();
}

MediaService::~MediaService() = default;

MediaService& MediaService::GetInstance()
{
    static MediaService instance;
    return instance;
}

int MediaService::GetCategoryContainerId(const std::string& category)
{
    const auto found = CategoryTable().find(category);
    return found == CategoryTable().end() ? -1 : found->second;
}

bool MediaService::MatchRoute(const std::string& command, JsonObject& fields)
{
    boost::smatch match;
    for (const Route& route : RouteTable()) {
        // The match must cover the whole command. "12/meta/7" sets "_id" to "12", "_command" to
        // "meta" and "_meta_id" to "7".
        if (!boost::regex_match(command, match, route.pattern))
            continue;
        for (const auto& field : route.fields)
            fields.SetString(field.second, match[field.first].str());
        return true;
    }
    return false;
}

void MediaService::RegisterCommands()
{
    // The category names share one handler, which tells them apart by the command text.
    for (const auto& category : CategoryTable())
        RegisterHandler(category.first, &MediaService::BrowseCategory);
    RegisterHandler("browse", &MediaService::Browse);
    RegisterHandler("count", &MediaService::Count);
    RegisterHandler("search", &MediaService::Search);
    RegisterHandler("meta", &MediaService::Meta);
    RegisterHandler("recent/added", &MediaService::Recent);
    RegisterHandler("recent/played", &MediaService::Recent);
    RegisterHandler("recent/updated", &MediaService::Recent);
}

int MediaService::HandleRequest(const ServiceRequest& request, ServiceResponse& response)
{
    const auto start = std::chrono::steady_clock::now();

    int result = ServiceDelegate::HandleRequest(request, response);
    // Only an unknown command goes on to the routes; an error code from a handler that ran is
    // returned as it is.
    if (result == kServiceCommandNotFound) {
        JsonObject fields;
        if (MatchRoute(request.command, fields)) {
            // The caller's data stays as it was: copies of a request share it.
            ServiceRequest routed(request);
            routed.data = JsonObject::FromValue(request.data.DeepCopy());
            routed.data.Merge(fields);

            std::string command;
            if (fields.GetString("_command", command) && !command.empty()) {
                // The routes can yield "browse", "count", "meta" or "search", which are all
                // registered, so the second call ends in the command table. "_command" is dropped
                // because paging links are built from the request's members.
                routed.command = command;
                routed.data.RemoveKey("_command");
                result = HandleRequest(routed, response);
            } else if (routed.method == "GET") {
                // GET needs no "_id": "movie/ready" lists by category, "12" shows an item. POST
                // and DELETE act on one object, so "movie/ready" sent with either ends in the
                // error below.
                result = Browse(routed, response);
            } else if (routed.method == "POST" && routed.data.HasKey("_id")) {
                result = UpdateProperties(routed, response);
            } else if (routed.method == "DELETE" && routed.data.HasKey("_id")) {
                result = DeleteMedia(routed, response);
            } else {
                response.SetError("Invalid request data!");
                result = kServiceInvalidData;
            }
        }
    }

    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Logger& log = Logger::Instance();
    if (log.level.load() >= LogLevelDebug)
        log.Log(LogLevelDebug, " ... request %s/%s handled in %.3f seconds", LogText(request.service).c_str(),
                LogText(request.command).c_str(), elapsed);
    // After a second dispatch the inner call has set this too; the outer call writes last, with
    // the longer time.
    response.body.SetDouble("_elapsed", elapsed);
    return result;
}

}  // namespace ZORVA
