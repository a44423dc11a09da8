/*
 * Fetches lists from the media and metadata services on a worker thread and feeds them to the
 * movie on the UI thread, a slice per frame. Accept records one request and raises state to
 * kRequested; the worker's Step claims it, picks the fetch that fits, and hands converted rows
 * over through PassRows. Update, called repeatedly on the UI thread, drains that queue into a
 * collection object, announces it to the callback once and then reports growth until the list is
 * complete. The queue and failure text are shared under queueMutex, while atomics carry the state,
 * the row counts and the wish to withdraw. Init has to come before any request.
 */
#include "frontend/bridge/MetaDataRequestHandlerSF.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <future>
#include <regex>
#include <system_error>
#include <unordered_set>
#include <utility>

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
    // The whole text has to match, so "ready" and "!ready" pass while "ready/1" or an empty string
    // does not.
    static const std::regex kStatus("!?(invalid|imported|searching|ready|unknown|deleted)");
    return std::regex_match(status, kStatus);
}

// GET on `service`; the reply stays on the thread that asked.
bool Get(const std::string& service, const std::string& command, const JsonObject* data, JsonValue& out,
         JsonObject* body = nullptr) {
    return SendServiceRequest(service, "GET", command, data, &out, body);
}

// The "id" member a row sets: what tells two rows of a list apart.
const std::string* RowId(const PreparedRecord& row) {
    // The pointer leads into the row and is good only until the row is moved. A row without a text
    // id gives null, and the caller then keeps it without looking for duplicates.
    for (const PreparedMember& member : row.members) {
        if (*member.name == "id" && member.value.form == PreparedValue::kText) return &member.value.text;
    }
    return nullptr;
}

}  // namespace

// ------------------------------------------------------------------ worker

MetaDataRequestHandlerSF::ThreadedRequestHandler::ThreadedRequestHandler(MetaDataRequestHandlerSF* owner)
    : handler(owner) {
    SetInterval(100);
}

// Runs at each interval of the worker and does nothing unless a request is waiting. The
// compare-and-exchange from kRequested to kRunning claims a request exactly once; any finished
// state stays as it is until the UI thread resets it, so the same request is not run again.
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
    // The order decides when several flags are set: an online search wins over a library search,
    // and both count only with hasFilter; any other record is a browse. Episode requests carry no
    // record, only a series id. With neither, ok stays false and the request ends as failed.
    if (record && record->hasFilter && record->doOnlineSearch) {
        ok = RequestMetadataFromOnlineDB(*record);
        if (ok) h.resultKind = kOnlineSearch;
        else Error("Unable to perform online search");
    } else if (record && record->hasFilter && record->doLibrarySearch) {
        // The second search reads the knownKind the first one sets, so the order is fixed, and a
        // failed first search skips the second.
        ok = RequestLibrarySearchForKnown(*record) && RequestLibrarySearchForUnknown(*record);
        if (ok) h.resultKind = kLibrarySearch;
        else Error("Unable to perform library search");
    } else if (record) {
        ok = RequestLibraryBrowse(*record);
        if (ok) h.resultKind = kBrowse;
        else Error("Unable to retrive metadata from db");
    } else if (h.seriesId > 0) {
        ok = RequestSeriesEpisodes(h.seriesId);
        if (ok) h.resultKind = kEpisodes;
        else Error("Unable to retrive metadata from db");
    }
    const double seconds = SecondsSince(start);
    // This time covers more than the services' answers: parsing, converting and the waits for the
    // movie to catch up in WaitForRoom are in it too.
    Profiler::Instance().AddSample("MetaDataCacheSF_DoTask_DatabaseRequest", seconds);
    h.databaseRequestTime = seconds;
    int outcome = ok ? kDone : kFailed;
    // A withdrawal overrides even a fetch that succeeded, since nobody wants its rows any more.
    if (h.withdraw.load(std::memory_order_acquire)) outcome = kWithdrawn;
    // The release store has to be the last touch of the request. Once Update reads a finished
    // state it may reset the request and accept another, and it relies on seeing all that was
    // written before this line.
    h.state.store(outcome, std::memory_order_release);
}

// True when the thread is being stopped or the UI thread has given the request up. The fetch loops
// ask between pages, so a page already being fetched still runs to its end.
bool MetaDataRequestHandlerSF::ThreadedRequestHandler::Ending() const {
    return IsStopRequested() || handler->withdraw.load(std::memory_order_acquire);
}

// Holds the worker back while the movie is behind, so that prepared rows do not pile up without
// limit. False means only that the work is ending, also when there is room; it does not mean a
// failure, and callers set no failure text for it.
bool MetaDataRequestHandlerSF::ThreadedRequestHandler::WaitForRoom() {
    while (handler->waitingRows.load(std::memory_order_acquire) >= kMaxWaitingRows) {
        if (Ending()) return false;
        WaitForStop(2);
    }
    return !Ending();
}

// Fetches and converts one page. It runs on the worker or on a page's own thread, several at once,
// so it touches nothing of the handler but the mapping table, which it reads. ok stays false when
// the service call fails; an empty page with ok set is a valid answer.
MetaDataRequestHandlerSF::ThreadedRequestHandler::Page MetaDataRequestHandlerSF::ThreadedRequestHandler::FetchPage(
    const std::string& command, JsonObject data, int64_t start, int limit, int list, const std::string* genre) {
    Page page;
    data.SetInt64("start", start);
    data.SetInt("limit", limit);
    JsonValue items;
    JsonObject body;
    if (!Get("Media", command, &data, items, &body)) return page;
    page.ok = true;
    // Whether the reply names a total is what tells a paged service from one that sent its whole
    // list at once.
    page.paged = body.GetInt64("total", page.total);
    MetadataManagerSF::PrepareItems(*handler->table, items, list, genre,
                                    [&](PreparedRecord&& row) { page.rows.push_back(std::move(row)); });
    return page;
}

// Fetches one whole list: the first page alone, then further pages overlapping, passed on strictly
// in order. False means a failed page, with the failure text set, or an ending request, without
// one. Rows passed before a failure stay with the movie.
bool MetaDataRequestHandlerSF::ThreadedRequestHandler::FetchPages(const std::string& command, JsonObject data,
                                                                  int list, const std::string* genre) {
    MetaDataRequestHandlerSF& h = *handler;
    // Rows a list before this one (a library search has two) will bring.
    const size_t listsBefore = h.expectedRows.load(std::memory_order_acquire);
    std::unordered_set<std::string> earlier;  // ids of the rows of earlier pages
    std::vector<std::string> ids;
    size_t passed = 0;

    // A page's rows in order, less those an earlier page brought (a library
    // that changes between pages shifts them).
    auto pass = [&](Page& page) {
        // The total is added to that of the lists before. With 300 rows announced by the first
        // list and 40 by the second, the second call starts from 300 and stores 340, so Update
        // reserves room for both. The total is taken again from each page, as the library may
        // change meanwhile.
        if (page.paged && page.total > 0)
            h.expectedRows.store(listsBefore + static_cast<size_t>(page.total), std::memory_order_release);
        std::vector<PreparedRecord> rows;
        rows.reserve(page.rows.size());
        ids.clear();
        for (PreparedRecord& row : page.rows) {
            // Only ids from earlier pages of this same list are compared: ids of the current page
            // join the set after the loop, and the set is gone when the list ends. Two rows with
            // one id inside a page, or in two lists of a search, are both kept.
            const std::string* id = page.paged ? RowId(row) : nullptr;
            if (id != nullptr) {
                if (earlier.count(*id) != 0) continue;
                // The id is copied before the row is moved on the line below, as the pointer leads
                // into the row.
                ids.push_back(*id);
            }
            rows.push_back(std::move(row));
        }
        earlier.insert(ids.begin(), ids.end());
        // Counts rows that were really passed on, without the dropped duplicates; the failure
        // message quotes this number.
        passed += rows.size();
        h.PassRows(std::move(rows));
    };
    auto stopped = [&]() {
        h.SetFailure(passed == 0 ? "The media server did not send the list."
                                 : "The media server stopped sending the list after " + std::to_string(passed) +
                                       " entries.");
        return false;
    };

    // The first page alone: its total says how many follow.
    if (!WaitForRoom()) return false;
    h.pagesRequested.fetch_add(1, std::memory_order_acq_rel);
    Page first = FetchPage(command, data, 0, kFirstPageSize, list, genre);
    if (!first.ok) return stopped();
    pass(first);
    // A reply without a total is the whole list, so there is nothing more to ask for.
    if (!first.paged) return true;

    // Then the next page is on its way while this one is read and handed
    // on: the server builds one page while the rows of the one before are
    // parsed and prepared here. Each page is fetched, parsed and prepared on
    // a thread of its own (its JSON never leaves it) and passed on in order.
    const std::string dataText = data.AsString();
    int64_t total = first.total;
    // Paging goes by offsets against the server's total and not by the rows received, so a page
    // that yields fewer rows after conversion or filtering does not shift or end the list.
    int64_t next = kFirstPageSize;
    std::deque<std::future<Page>> inFlight;  // in the order of their rows
    for (;;) {
        // Fills the window of pages under way. It stops at the total known so far, which a later
        // page may raise or lower.
        while (inFlight.size() < kPagesInFlight && next < total && !Ending()) {
            // A slow movie: no further page while enough rows wait for it.
            if (h.waitingRows.load(std::memory_order_acquire) >= kMaxWaitingRows) {
                // With pages still in flight the loop leaves to collect the oldest instead of
                // waiting here, so the rows waiting may pass the limit by what those pages bring.
                // With none in flight it waits for room, and breaks only when the request is
                // ending, which the check after the loop turns into false.
                if (!inFlight.empty() || !WaitForRoom()) break;
            }
            h.pagesRequested.fetch_add(1, std::memory_order_acq_rel);
            // The page's thread makes its own request data from the text:
            // no JSON value is shared between the threads.
            auto fetch = [this, command, dataText, next, list, genre]() {
                return FetchPage(command, JsonObject::FromValue(JsonValue::Parse(dataText)), next, kPageSize, list,
                                 genre);
            };
            try {
                inFlight.push_back(std::async(std::launch::async, fetch));
            } catch (const std::system_error&) {
                // No thread to be had: this one fetches it when its turn comes.
                inFlight.push_back(std::async(std::launch::deferred, fetch));
            }
            next += kPageSize;
        }
        // The pages still on their way end before this returns (a future
        // of std::async waits for its thread).
        if (Ending()) return false;
        // Nothing in flight after the filling loop, and no ending, means that next has reached the
        // total: the list is complete.
        if (inFlight.empty()) return true;
        // Takes the oldest page even if a later one is ready, which keeps the rows in the server's
        // order. A deferred page is fetched here, on the worker itself.
        Page page = inFlight.front().get();
        inFlight.pop_front();
        if (!page.ok) return stopped();
        pass(page);
        if (page.paged) total = page.total;
    }
}

// Turns a browse record into a command and the mapping list for its rows. A parent id of zero or
// more wins over search text, and search text wins over the status filter. What a type yields
// depends on the branch: "TV Shows" gives series at the top level but episodes below a parent or
// in a search.
bool MetaDataRequestHandlerSF::ThreadedRequestHandler::RequestLibraryBrowse(const FetchMediaEvent& record) {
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
            // The status becomes a part of the path, as in "movie/ready". One outside the known
            // set refuses the whole request instead of being ignored, which would show an
            // unfiltered list as if it were filtered.
            if (!ValidStatusFilter(record.dbStatus)) kind = kNoList;
            else command += "/" + record.dbStatus;
        }
    }
    // Reached by an unknown type, by a refused status and by a text search for "Photos", which has
    // no search command.
    if (kind == kNoList) {
        Error("Invalid db request!");
        return false;
    }
    handler->knownKind = kind;
    JsonObject data;
    if (command.compare(0, 7, "search/") == 0) data.SetString("keyword", record.search);
    const bool filter = record.hasFilter && !record.genre.empty();
    if (!FetchPages(command, data, kind, filter ? &record.genre : nullptr)) {
        Error("Service request for GetMedia failed.");
        return false;
    }
    return true;
}

// First half of a library search: the items already identified. It also sets knownKind, from which
// the second half chooses its command, so an unsupported type has to fail here.
bool MetaDataRequestHandlerSF::ThreadedRequestHandler::RequestLibrarySearchForKnown(const FetchMediaEvent& record) {
    std::string command;
    if (record.mediaType == "Movies") command = "movie/ready", handler->knownKind = kListMovie;
    else if (record.mediaType == "TV Shows") command = "tvseries", handler->knownKind = kListTvSeries;
    else if (record.mediaType == "Music") command = "music/album", handler->knownKind = kListMusicAlbum;
    else {
        Error("Invalid db request!");
        return false;
    }
    if (!FetchPages(command, JsonObject(), handler->knownKind, nullptr)) {
        Error("Service request for RequestLibrarySearchForKnown failed.");
        return false;
    }
    return true;
}

// Second half of a library search: files without an identity yet. Unidentified videos are one list
// for films and series alike, so both types ask "video/unknown" and differ only in the mapping
// used for the rows. Music keeps the defaults set first.
bool MetaDataRequestHandlerSF::ThreadedRequestHandler::RequestLibrarySearchForUnknown(const FetchMediaEvent&) {
    std::string command = "music/unknown";
    handler->unknownKind = kListMusicTrack;
    if (handler->knownKind == kListMovie) command = "video/unknown", handler->unknownKind = kListMovie;
    else if (handler->knownKind == kListTvSeries) command = "video/unknown", handler->unknownKind = kListTvEpisode;
    if (!FetchPages(command, JsonObject(), handler->unknownKind, nullptr)) {
        Error("Service request for RequestLibrarySearchForUnknown failed.");
        return false;
    }
    if (command != "video/unknown") return true;
    // Videos still waiting for their online details (for ever while signed
    // out) are neither ready nor unknown: listed too, so they can be edited
    // or removed.
    for (const char* waiting : {"video/imported", "video/searching"}) {
        if (!FetchPages(waiting, JsonObject(), handler->unknownKind, nullptr)) {
            Error("Service request for RequestLibrarySearchForUnknown failed.");
            return false;
        }
    }
    return true;
}

// Searches online by title and passes the reply on as one batch. No total is announced, so Update
// reserves no room ahead for these rows.
bool MetaDataRequestHandlerSF::ThreadedRequestHandler::RequestMetadataFromOnlineDB(const FetchMediaEvent& record) {
    if (record.search.empty()) {
        Error("Invalid search string for online API");
        return false;
    }
    // The Meta service's searches have no paging: one reply.
    JsonObject data;
    data.SetInt("limit", -1);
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
    JsonValue out;
    handler->pagesRequested.fetch_add(1, std::memory_order_acq_rel);
    if (!Get("Meta", command, &data, out)) {
        Error("Service request for RequestMetadataFromOnlineDB failed.");
        handler->SetFailure("The online search did not answer.");
        return false;
    }
    std::vector<PreparedRecord> rows;
    MetadataManagerSF::PrepareItems(*handler->table, out, handler->knownKind, nullptr,
                                    [&](PreparedRecord&& row) { rows.push_back(std::move(row)); });
    handler->PassRows(std::move(rows));
    return true;
}

// Needs two calls in turn: the Meta service answers the series' source id with a "meta_id", and
// the Media service then returns the tree of seasons and episodes under that id. A failure in
// either gives the movie the same message, while the log tells them apart.
bool MetaDataRequestHandlerSF::ThreadedRequestHandler::RequestSeriesEpisodes(int series) {
    JsonObject data;
    data.SetInt("sourceId", series);
    JsonValue reply;
    handler->pagesRequested.fetch_add(1, std::memory_order_acq_rel);
    if (!Get("Meta", "GetFullMetaBySeriesSource", &data, reply)) {
        Error("Service request for GetFulllMeta failed.");
        handler->SetFailure("The episodes could not be fetched.");
        return false;
    }
    int metaId = 0;
    if (!JsonObject::FromValue(reply).GetInt("meta_id", metaId)) {
        Error("Unable to retrieve new metaID from online search");
        handler->SetFailure("The episodes could not be fetched.");
        return false;
    }
    JsonValue tree;
    handler->pagesRequested.fetch_add(1, std::memory_order_acq_rel);
    if (!Get("Media", "meta/" + std::to_string(metaId), nullptr, tree)) {
        Error("Service request for GetFulllMeta failed.");
        handler->SetFailure("The episodes could not be fetched.");
        return false;
    }
    std::vector<PreparedRecord> rows;
    PrepareEpisodes(tree, [&](PreparedRecord&& row) { rows.push_back(std::move(row)); });
    handler->PassRows(std::move(rows));
    return true;
}

void MetaDataRequestHandlerSF::PassRows(std::vector<PreparedRecord>&& rows) {
    if (rows.empty()) return;
    // Taken before the rows are moved away, since the vector cannot be counted on afterwards.
    const size_t count = rows.size();
    std::lock_guard<std::mutex> lock(queueMutex);
    if (queued.empty()) {
        queued = std::move(rows);
    } else {
        queued.insert(queued.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    // Counted while the lock is still held. Otherwise the UI thread could take the rows and
    // subtract them before they were added, and the count would drop below zero.
    waitingRows.fetch_add(count, std::memory_order_acq_rel);
}

// Keeps one text, the latest. Update reads it only after the state is finished, so it must be set
// before the fetch returns.
void MetaDataRequestHandlerSF::SetFailure(const std::string& text) {
    std::lock_guard<std::mutex> lock(queueMutex);
    failure = text;
}

// ------------------------------------------------------------------ UI thread

MetaDataRequestHandlerSF::MetaDataRequestHandlerSF() = default;

// The worker holds a plain pointer to this handler, so the thread has to end before the members
// go.
MetaDataRequestHandlerSF::~MetaDataRequestHandlerSF() { StopThread(); }

// Prepares the handler for use, also a second time. The old thread is stopped first because Reset
// clears what a worker could still be reading. The new thread is only created here; the first
// accepted request starts it. Neither the movie nor the mappings are copied, so both must outlive
// the handler's use of them.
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

// Takes a request if none is under way; true means taken, with the result coming later through
// Update. The worker leaves all these fields alone until state becomes kRequested, which is why
// they can be filled without a lock.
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
    // busy has to be set before state. The other way round, Step could claim the request, find
    // busy still unset and mark it withdrawn at once.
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

// Drops everything of the last request. Call it only when the worker does not have a request: it
// frees the record the worker reads. It leaves busy alone; Finish clears that, so that new
// requests stay refused until the cleanup is done.
void MetaDataRequestHandlerSF::Reset() {
    request.reset();
    callback = UiValue();
    collection = UiValue();
    seriesId = 0;
    resultKind = kNone;
    knownKind = kNoList;
    unknownKind = kNoList;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        queued.clear();
        failure.clear();
    }
    handing.clear();
    waitingRows.store(0, std::memory_order_release);
    expectedRows.store(0, std::memory_order_release);
    pagesRequested.store(0, std::memory_order_release);
    withdraw.store(false, std::memory_order_release);
    delivered = false;
    movieUpdates = true;
    reported = 0;
    state.store(kIdle, std::memory_order_release);
}

// The first failure only starts the clock and returns false; a later one returns true once
// kHandOverLimit has gone by since then. A movie still loading thus gets many frames to become
// ready. A successful delivery stops the clock.
bool MetaDataRequestHandlerSF::HandOverFailed() {
    const Clock::time_point now = Clock::now();
    if (!handOverFailing) {
        handOverFailing = true;
        firstFailedHandOver = now;
        return false;
    }
    return now - firstFailedHandOver >= kHandOverLimit;
}

// Lets the next request in, without clearing the result: the collection and the finished state
// stay until the next Accept resets them.
void MetaDataRequestHandlerSF::Finish() {
    handOverFailing = false;
    busy.store(false, std::memory_order_release);
}

// Moves prepared rows into the collection until none is left or the frame's time is spent. The
// clock is read after a batch, so at least one batch goes over however slow the frame, and the
// list always advances.
size_t MetaDataRequestHandlerSF::HandOverRows() {
    const auto start = Clock::now();
    size_t handed = 0;
    // A few rows a call into the movie, the clock read after each: a row
    // takes microseconds.
    std::vector<PreparedRecord> batch;
    batch.reserve(kRowsPerHandOver);
    while (!handing.empty()) {
        while (!handing.empty() && batch.size() < kRowsPerHandOver) {
            batch.push_back(std::move(handing.front()));
            handing.pop_front();
        }
        HandOverRecords(*movie, batch.data(), batch.size(), collection);
        // Counts the rows taken from the queue, including those the movie refuses. waitingRows
        // counted them all when they came in, and leaving the refused ones in it would slowly
        // block the worker in WaitForRoom.
        handed += batch.size();
        batch.clear();
        if (Clock::now() - start >= kFrameBudget) break;
    }
    waitingRows.fetch_sub(handed, std::memory_order_acq_rel);
    const double seconds = SecondsSince(start);
    createCollectionTime += seconds;
    if (handed > 0) Profiler::Instance().AddSample("MetaDataCacheSF_Update_MediaCollection", seconds);
    return handed;
}

// One frame's share of the work: collect new rows, create the collection when first needed, append
// what the time allows, and tell the callback. It returns at once when no request is open.
void MetaDataRequestHandlerSF::Update() {
    if (!busy.load(std::memory_order_acquire) || movie == nullptr) return;
    // Read before the queue: a finished state seen here means every row of
    // the request is in the queue now.
    const int done = state.load(std::memory_order_acquire);
    if (withdraw.load(std::memory_order_acquire)) {
        // Given up; the worker still had the request and leaves it soon.
        if (done < kDone) return;
        Reset();
        Finish();
        return;
    }
    std::string stoppedBy;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        // The lock covers only the move into handing, which belongs to the UI thread alone, so the
        // worker is not held up while the movie takes the rows.
        for (PreparedRecord& row : queued) handing.push_back(std::move(row));
        queued.clear();
        if (done >= kDone) stoppedBy = failure;
    }
    // Nothing to show yet. A finished request goes on even without rows, so that an empty result
    // still reaches the movie as a complete, empty collection.
    if (done < kDone && handing.empty()) return;

    static const std::string complete = "complete", error = "error";
    if (!collection.IsArray()) {
        if (!movie->CreateObject(&collection, "com.zorva.model.MediaCollection") || !collection.IsArray()) {
            collection = UiValue();
            Error("Internal AS error on creating MediaCollection");
            if (HandOverFailed()) {
                Error("The movie did not take the library result for 2 s, giving up");
                // Leaves the cleanup to the next Update, which resets the request as soon as the
                // worker is out of it.
                withdraw.store(true, std::memory_order_release);
            }
            return;
        }
        collection.SetMember(complete, UiValue::Bool(false));
        collection.SetMember(error, UiValue::String(""));
    }

    // Room for the whole list at once: an array of this movie grown row by
    // row moves every row it holds each time it doubles, a long frame with a
    // list of 100,000 rows.
    const size_t expected = expectedRows.load(std::memory_order_acquire);
    if (expected > 0 && collection.Node() && collection.Node()->elements.capacity() < expected) {
        // The total comes from the server, so the cap bounds what one reply can reserve; a longer
        // list still fits and grows in the ordinary way.
        collection.Node()->elements.reserve(std::min<size_t>(expected, kMaxReservedRows));
    }
    const size_t handed = HandOverRows();
    // The worker being done is not enough: rows beyond one frame's time may still wait in handing,
    // and "complete" must not be set before they are in.
    const bool finished = done >= kDone && handing.empty();
    if (finished) {
        // A failed list is completed like any other, with "error" filled in. The rows that came
        // before the failure stay in the collection.
        if (done != kDone) {
            Logger::Instance().Log(LogLevelError, "MetaDataCache: Task reported failure, error: %d", done);
            if (stoppedBy.empty()) stoppedBy = "The list could not be fetched.";
            collection.SetMember(error, UiValue::String(stoppedBy));
        }
        collection.SetMember(complete, UiValue::Bool(true));
    }

    const auto start = Clock::now();
    bool invoked = true;
    if (!delivered) {
        // Tried again each frame until the movie takes it. Rows go on being appended meanwhile, so
        // the first call that succeeds shows all of them.
        delivered = callback.Invoke("addMediaFromZService", nullptr, &collection, 1);
        if (delivered) {
            handOverFailing = false;
            reported = collection.GetArraySize();
        } else {
            Error("Cannot invoke 'addMediaFromZService' with album info!");
        }
    } else if ((handed > 0 || finished) && movieUpdates) {
        // The second argument is the number of rows the movie already knows, which is also the
        // index of the first new one. If 50 rows were delivered and this frame added 30, it passes
        // 50 and then keeps 80 for the next call. The last call is made even without new rows, so
        // the movie learns of "complete".
        const UiValue args[2] = {collection, UiValue::Number(reported)};
        if (!callback.Invoke("updateMediaFromZService", nullptr, args, 2)) {
            // A movie that reads only "complete" and its rows.
            Logger::Instance().Log(LogLevelWarn,
                                   "The movie has no 'updateMediaFromZService'; the list grows without it");
            // Not tried again for this request; Reset turns it back on for the next.
            movieUpdates = false;
        }
        reported = collection.GetArraySize();
    } else {
        invoked = false;
    }
    if (invoked) {
        const double seconds = SecondsSince(start);
        invokeTime += seconds;
        Profiler::Instance().AddSample("MetaDataCacheSF_Update_Invoke", seconds);
    }

    if (delivered && finished) {
        totalTime = SecondsSince(requestStart);
        LogProfile();
        Finish();
        return;
    }
    if (!delivered && HandOverFailed()) {
        // The movie cannot take it; keeping the request would refuse every
        // later one.
        Error("The movie did not take the library result for 2 s, giving up");
        // When the worker has finished, the request can be cleared at once. Otherwise only the
        // wish is noted, as clearing now would free the record under the worker; the withdraw
        // branch above does it later.
        if (done >= kDone) {
            Reset();
            Finish();
        } else {
            withdraw.store(true, std::memory_order_release);
        }
    }
}

// Flattens the reply's tree, "data" with seasons under "children" and episodes under each season's
// "children", into one row per episode in the order of the tree. A season or episode lacking a
// needed member is skipped and the rest still come through; a reply without the tree gives no
// rows.
void MetaDataRequestHandlerSF::PrepareEpisodes(const JsonValue& reply,
                                               const std::function<void(PreparedRecord&&)>& take) {
    JsonObject tree;
    JsonArray seasons;
    if (!JsonObject::FromValue(reply).GetObject("data", tree) || !tree.GetArray("children", seasons)) return;
    // These have to be static: each prepared member keeps only a pointer to its name, and the rows
    // are read on the UI thread long after this method has returned.
    static const std::string kId = "id", kType = "type", kTitle = "title", kEpisode = "numEpisode",
                             kSeason = "numSeason";
    auto add = [](PreparedRecord& row, const std::string& name, PreparedValue::Form form, std::string text,
                  double number) {
        PreparedMember& member = row.members.emplace_back();
        member.name = &name;
        // With every member required, an episode the movie cannot take in full is left out instead
        // of appearing with gaps.
        member.required = true;
        member.value.form = form;
        member.value.text = std::move(text);
        member.value.number = number;
    };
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
            // The id must be a JSON integer, so one sent as text drops the episode. The episode
            // and season numbers, by contrast, are read as text and converted below.
            if (!episodes.GetObject(e, episode) || !episode.GetString("meta_no", episodeNo) ||
                episode.GetType("id") != JsonTypeInt || !episode.GetInt("id", id) ||
                !episode.GetString("title", title)) {
                continue;
            }
            const int seasonNumber = DecimalToInt(seasonNo);
            const int episodeNumber = DecimalToInt(episodeNo);
            Logger::Instance().Log(LogLevelLog, "Found TV Episode: [%d] S%02dxE%02d - '%s'", id, seasonNumber,
                                   episodeNumber, title.c_str());
            PreparedRecord row;
            // Everything goes directly on the media object; no metadata object is made for these
            // rows.
            row.withMetadata = false;
            add(row, kId, PreparedValue::kText, std::to_string(id), 0);
            add(row, kType, PreparedValue::kText, "TV Shows", 0);
            add(row, kTitle, PreparedValue::kText, std::move(title), 0);
            add(row, kEpisode, PreparedValue::kNumber, std::string(), episodeNumber);
            add(row, kSeason, PreparedValue::kNumber, std::string(), seasonNumber);
            take(std::move(row));
        }
    }
}

// Logs the request's times in seconds, to three significant digits. The first runs on the worker
// while the next two add up over many UI frames, so they overlap, and the total, measured from
// Accept to the last call, is not their sum.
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
