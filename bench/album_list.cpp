// "Music > Albums" over real HTTP: a library of 22,000 tracks in 1,766 albums
// (written straight into the library database: tags, genres, ratings, album
// art, metadata linked to half of the albums directly and to a quarter through
// their tracks), the Media service on a free loopback port.
//
// BM_AlbumsFirstPage: the first 100 albums with their summaries. Goal: at most
// 300 ms.
// BM_AlbumsAll: every album in one reply, as the front-end asks for them
// ("limit" -1). Goal: at most 1 s.
#include <benchmark/benchmark.h>
#include <soci/soci.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "Logger.h"
#include "database/DBInterface.h"
#include "database/MediaRecords.h"
#include "library/manager/MediaManager.h"
#include "support/MediaServiceHost.h"
#include "support/RawHttp.h"

namespace {

using namespace ZORVA;
using Clock = std::chrono::steady_clock;

constexpr int kAlbums = 1766;
// With album 1 + j % kAlbums for track j, 22,000 tracks do not divide evenly over 1,766 albums:
// albums 1 to 808 get 13 tracks and the other 958 get 12.
constexpr int kTracks = 22000;

// Runs one statement in a write transaction of its own. A missing database and a failed
// transaction both end in an exception that carries the first 80 characters of the statement,
// which is enough to tell the long fill statements apart.
void Run(const std::string& statement)
{
    DBInterface* db = MediaManager::GetInstance().GetDBInterface();
    if (db == nullptr || !db->RunWriteTransaction("bench", [&](soci::session& sql) {
            sql << statement;
            return true;
        }))
        throw std::runtime_error("cannot fill the library: " + statement.substr(0, 80));
}

// The order of the statements matters: later ones join on album containers and track details that
// earlier ones wrote, and a join that finds nothing would insert no rows without reporting an
// error.
void FillLibrary()
{
    // The recursive query counts 1 to kAlbums: i + 1 is produced only while i is below the bound,
    // so the bound itself is the last value.
    const std::string albums = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                               std::to_string(kAlbums) + ") ";
    // Tracks count from 0, so the bound is kTracks - 1 and j ends at 21999.
    const std::string tracks = "WITH RECURSIVE t(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM t WHERE j < " +
                               std::to_string(kTracks - 1) + ") ";
    // The padded title, for example 'Album 0005', is the key by which track details and metadata
    // find their container later, so each statement must format it the same way.
    Run(albums + "INSERT INTO virtual_objects (parent_id, class_id, object_id, title, update_time) "
                 "SELECT 7, 2, -1, printf('Album %04d', i), '2026-01-01T00:00:00Z' FROM n");
    // Track j belongs to album 1 + j % kAlbums.
    Run(tracks + "INSERT INTO objects (id, parent_id, class_id, title, filepath, status, update_time) "
                 "SELECT 100000 + j, 0, 6, printf('Track %d', j), printf('/music/%d.mp3', j), 3, "
                 "'2026-01-01T00:00:00Z' FROM t");
    // Track 1766, for example, gets album 'Album 0001', track number 2, genre 'Folk' and art
    // 0.jpg. The art depends on j % kAlbums, so tracks of one album share it, while their genres
    // differ.
    Run(tracks + "INSERT INTO object_details (object_id, album, artist, genre, title, duration, play_count, "
                 "rating, album_art_url, date_added, year, track_no) "
                 "SELECT 100000 + j, printf('Album %04d', 1 + j % " + std::to_string(kAlbums) + "), "
                 "printf('Artist %d', j % 500), CASE j % 3 WHEN 0 THEN 'Rock,Pop' WHEN 1 THEN 'Jazz' ELSE 'Folk' END, "
                 "printf('Track %d', j), 200 + j % 100, j % 4, j % 6, "
                 "printf('http://art.example/%d.jpg', j % " + std::to_string(kAlbums) + "), "
                 "'2025-06-01T00:00:00Z', 1970 + j % 50, 1 + j / " + std::to_string(kAlbums) + " FROM t");
    // One entry per track below its album's container. The container ids were assigned by the
    // database, so they are looked up by title.
    Run("INSERT INTO virtual_objects (parent_id, class_id, object_id, title, update_time) "
        "SELECT v.id, 6, d.object_id, d.title, '2026-01-01T00:00:00Z' FROM object_details d "
        "JOIN virtual_objects v ON v.parent_id = 7 AND v.title = d.album");
    // Album records go to the even albums (883) and to those with i % 4 = 1 (442). The 441 albums
    // with i % 4 = 3 get no metadata at all.
    Run(albums + "INSERT INTO metadata (id, parent_id, meta_no, type, data) "
                 "SELECT 500000 + i, 0, 0, 'album', printf('{\"release_date\": \"%d-05-01\"}', 1970 + i % 50) "
                 "FROM n WHERE i % 2 = 0 OR i % 4 = 1");
    // Direct links, for the even albums only.
    Run(albums + "INSERT INTO album_meta (album_id, meta_id) SELECT v.id, 500000 + i FROM n "
                 "JOIN virtual_objects v ON v.parent_id = 7 AND v.title = printf('Album %04d', i) WHERE i % 2 = 0");
    // The other 442 albums are reached through their tracks: this release record is the middle
    // step, with the album record 500000 + i as its parent.
    Run(albums + "INSERT INTO metadata (id, parent_id, meta_no, type, data) "
                 "SELECT 600000 + i, 500000 + i, 1, 'release', '{}' FROM n WHERE i % 4 = 1");
    // Track 4 belongs to album 5, and 5 % 4 = 1, so record 700004 is written with parent 600005,
    // whose own parent is 500005.
    Run(tracks + "INSERT INTO metadata (id, parent_id, meta_no, type, data) "
                 "SELECT 700000 + j, 600000 + 1 + j % " + std::to_string(kAlbums) + ", 1 + j / " +
                 std::to_string(kAlbums) + ", 'track', '{}' FROM t WHERE (1 + j % " + std::to_string(kAlbums) +
                 ") % 4 = 1");
    // The condition must stay the same as in the statement before, or links would point to track
    // records that were not written.
    Run(tracks + "INSERT INTO object_meta (object_id, meta_id, active) SELECT 100000 + j, 700000 + j, 'true' FROM t "
                 "WHERE (1 + j % " + std::to_string(kAlbums) + ") % 4 = 1");
}

// The benchmarks of this program share one library. It is built on the first call, and if that
// throws, the static stays unset and the next call tries again.
test::MediaServiceHost& Library()
{
    static std::unique_ptr<test::MediaServiceHost> host = [] {
        Logger::Instance().level.store(LogLevelWarn);
        auto made = std::make_unique<test::MediaServiceHost>();
        if (!made->Start(FillLibrary))
            throw std::runtime_error("the library does not start");
        return made;
    }();
    return *host;
}

// Milliseconds for one listing; checks that it holds `expected` albums.
double List(const std::string& query, size_t expected)
{
    // Asking for the port comes before the clock starts, because the first call to Library() fills
    // the whole database.
    const int port = Library().Port();
    const auto start = Clock::now();
    const test::RawHttpReply reply = test::SendRawHttp(
        port, "GET /zorva/Media/music/album" + query + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n",
        120000);
    // Parsing the reply belongs to the measured time; the checks below do not.
    const JsonObject body = JsonObject::FromValue(JsonValue::Parse(reply.body));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    JsonArray entries;
    // The count is compared as well, so a short listing cannot pass as a fast one.
    if (reply.status != 200 || !body.GetArray("data", entries) || entries.Size() != expected)
        throw std::runtime_error("the listing failed: " + reply.bytes.substr(0, 200));
    return ms;
}

// The goal is reported beside the worst time but not enforced: a slow run still ends normally.
void Measure(benchmark::State& state, const std::string& query, size_t expected, double goalMs)
{
    List(query, expected);  // the library's pages read once
    double worst = 0;
    for (auto _ : state) {
        const double ms = List(query, expected);
        worst = std::max(worst, ms);
        // List returns milliseconds and the library wants seconds, so 250 ms is handed over as
        // 0.25.
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["worst_ms"] = worst;
    state.counters["goal_ms"] = goalMs;
}

void BM_AlbumsFirstPage(benchmark::State& state) { Measure(state, "?limit=100", 100, 300); }
void BM_AlbumsAll(benchmark::State& state) { Measure(state, "?limit=-1", kAlbums, 1000); }

// For comparison, the summaries of every album read as the listing read them
// before: one album after another, in a library without the index on the
// details' album (as one made before it came).
void BM_AlbumSummariesOneByOneWithoutIndex(benchmark::State& state)
{
    // This benchmark calls MediaManager directly instead of going over HTTP, so the library has to
    // be started here first.
    Library();
    std::vector<std::string> titles;
    {
        // The block gives the pooled connection back before the index is dropped and the timing
        // begins.
        DBInterface* db = MediaManager::GetInstance().GetDBInterface();
        soci::session sql(*db->GetConnectionPool(true));
        std::string title;
        soci::statement statement =
            (sql.prepare << "SELECT title FROM virtual_objects WHERE parent_id = 7", soci::into(title));
        // execute(false) runs the query without fetching a row; each fetch() then places the next
        // title in the bound variable.
        statement.execute(false);
        while (statement.fetch())
            titles.push_back(title);
    }
    Run("DROP INDEX IF EXISTS object_details_album_idx");
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const std::string& title : titles) {
            MusicAlbumInfo info;
            MediaManager::GetInstance().GetMusicAlbumInfo(title, info);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    // The library is shared with the other benchmarks, so the index is put back once the loop is
    // done.
    Run("CREATE INDEX IF NOT EXISTS object_details_album_idx ON object_details(album)");
    state.counters["albums"] = static_cast<double>(titles.size());
}

BENCHMARK(BM_AlbumsFirstPage)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlbumsAll)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlbumSummariesOneByOneWithoutIndex)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
