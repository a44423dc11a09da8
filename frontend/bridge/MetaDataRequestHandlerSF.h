#pragma once
// Library browses and searches on the "MetadataThread": the UI thread posts
// one request, the worker makes the server requests, and the UI thread,
// polling once a frame, hands the rows to the movie's "addMediaFromZService".
// One request at a time.
//
// A folder listing comes in pages (the Media service's "start" and
// "limit"), so no reply grows beyond what one request may carry and no
// single request runs long. The worker reads each page into prepared rows
// (parsing and record conversion stay off the UI thread); the UI thread
// hands the first rows to the movie as soon as they are there and the rest
// over the following frames, a few milliseconds a frame, onto the same
// collection. The collection tells the movie how far it is: "complete" is
// false while rows are still coming, and "error" names why a list stopped
// short (the rows that came stay). After each frame that added rows, and
// once more when the list ends, the callback's "updateMediaFromZService"
// is called with the collection and the index of its first new row.
//
// No lock guards the request itself; `state` and `busy` carry the hand-over:
// - the UI thread writes the request, the callback and the series id, sets
//   `busy`, then stores state 1 (release);
// - the worker claims state 1 -> 2, touches only the request and its own
//   timing while the state is 2, passes rows through the locked queue, and
//   stores 3, 4 or 5 (release) after its last row;
// - the UI thread reads the state (acquire) before it empties the queue, so
//   a finished state seen with an empty queue means every row is there; it
//   changes the request only while `busy` is false or the state is 3 or more.
// Only prepared rows cross the threads, never JSON values (json-c's counts
// are not atomic).
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "ThreadFunc.h"
#include "frontend/bridge/FieldMappingTable.h"
#include "frontend/bridge/ScaleformUtils.h"
#include "frontend/kit/UiValue.h"

namespace ZORVA {

class MovieView;
class Thread;

class MetaDataRequestHandlerSF {
public:
    enum State : int { kIdle = 0, kRequested = 1, kRunning = 2, kDone = 3, kWithdrawn = 4, kFailed = 5 };
    enum ResultKind : int { kNone = 0, kBrowse = 1, kLibrarySearch = 2, kOnlineSearch = 3, kEpisodes = 4 };
    static constexpr int kNoList = 11;
    // A movie that keeps failing to take a result is given up after this long.
    static constexpr std::chrono::milliseconds kHandOverLimit{2000};
    // Rows of a folder listing asked for at once: a small first page puts
    // the first rows on screen quickly; the rest come in larger ones.
    static constexpr int kFirstPageSize = 100;
    static constexpr int kPageSize = 2000;
    // The worker asks for no further page while this many rows wait for the
    // UI thread: a slow movie does not make the whole list pile up here.
    static constexpr size_t kMaxWaitingRows = 20000;
    // Pages of a folder listing asked for at once: the next one is on its
    // way while the one before is read.
    static constexpr size_t kPagesInFlight = 2;
    // UI-thread time a frame spends handing rows to the movie.
    static constexpr std::chrono::microseconds kFrameBudget{8000};
    // Rows handed to the movie in one call.
    static constexpr size_t kRowsPerHandOver = 32;
    // A server's total is believed up to this many rows when room is made.
    static constexpr size_t kMaxReservedRows = 1000000;

    class ThreadedRequestHandler : public ThreadFunc {
    public:
        explicit ThreadedRequestHandler(MetaDataRequestHandlerSF* handler);
        void Step() override;

        // Each passes the rows it reads to the UI thread; false on failure.
        bool RequestLibraryBrowse(const FetchMediaEvent& record);
        bool RequestLibrarySearchForKnown(const FetchMediaEvent& record);
        bool RequestLibrarySearchForUnknown(const FetchMediaEvent& record);
        bool RequestMetadataFromOnlineDB(const FetchMediaEvent& record);
        bool RequestSeriesEpisodes(int seriesId);

    private:
        // One page of a listing, read and prepared.
        struct Page {
            bool ok = false;     // the server answered it
            bool paged = false;  // the reply has a "total"
            int64_t total = 0;
            std::vector<PreparedRecord> rows;
        };
        Page FetchPage(const std::string& command, JsonObject data, int64_t start, int limit, int list,
                       const std::string* genre);
        // GETs `command` page by page (`data` plus "start" and "limit") until
        // the reply's "total" is reached; a reply without "total" is the
        // whole list. Rows already passed on from an earlier page are not
        // passed again (a library that changes between pages shifts them).
        bool FetchPages(const std::string& command, JsonObject data, int list, const std::string* genre);
        // Waits while the UI thread has enough rows to hand over; false
        // when the request should end instead.
        bool WaitForRoom();
        bool Ending() const;

        MetaDataRequestHandlerSF* handler;
    };

    MetaDataRequestHandlerSF();
    // Stops the worker first.
    ~MetaDataRequestHandlerSF();
    MetaDataRequestHandlerSF(const MetaDataRequestHandlerSF&) = delete;
    MetaDataRequestHandlerSF& operator=(const MetaDataRequestHandlerSF&) = delete;

    // Keeps both and makes the worker and its thread (not started). True.
    bool Init(MovieView* movie, const FieldMappingTable* table);
    // Stops the worker and waits for its thread; the thread object goes.
    void StopThread();
    bool IsThreadRunning() const;

    bool RequestMetadata(const UiValue& callback, const FetchMediaEvent& request);
    bool RequestEpisodes(const UiValue& callback, int seriesId);
    // UI thread, once per frame.
    void Update();
    // Drops the request, its rows and its collection; the handler is free
    // again. Only while the worker does not work on a request.
    void Reset();

    // The episodes of a series metadata tree, in order, as rows (worker).
    static void PrepareEpisodes(const JsonValue& reply, const std::function<void(PreparedRecord&&)>& take);

    bool IsBusy() const { return busy.load(std::memory_order_acquire); }
    int GetState() const { return state.load(std::memory_order_acquire); }
    // Server requests the worker made for the current request so far.
    int PagesRequested() const { return pagesRequested.load(std::memory_order_acquire); }

    // The timings of the last request, in seconds.
    double DatabaseRequestSeconds() const { return databaseRequestTime; }
    double CreateCollectionSeconds() const { return createCollectionTime; }
    double InvokeSeconds() const { return invokeTime; }
    double TotalSeconds() const { return totalTime; }

private:
    bool Accept(const UiValue& callback, std::unique_ptr<FetchMediaEvent> record, int series);
    // Worker: rows for the UI thread; the reason a list stops short.
    void PassRows(std::vector<PreparedRecord>&& rows);
    void SetFailure(const std::string& text);
    // UI thread: rows onto the collection until the frame's time is used.
    size_t HandOverRows();
    // A failed hand-over this frame: true when it is time to give up.
    bool HandOverFailed();
    // Frees the handler for the next request.
    void Finish();
    void LogProfile() const;

    MovieView* movie = nullptr;
    const FieldMappingTable* table = nullptr;

    std::atomic<bool> busy{false};
    std::atomic<int> state{kIdle};
    int resultKind = kNone;
    int knownKind = kNoList;
    int unknownKind = kNoList;
    std::unique_ptr<FetchMediaEvent> request;
    UiValue callback;
    int seriesId = 0;

    // Between the threads.
    std::mutex queueMutex;
    std::vector<PreparedRecord> queued;  // guarded by queueMutex
    std::string failure;                 // guarded by queueMutex
    std::atomic<size_t> waitingRows{0};  // queued or taken but not yet handed over
    std::atomic<size_t> expectedRows{0};  // the rows the server's totals promise so far
    std::atomic<int> pagesRequested{0};
    std::atomic<bool> withdraw{false};  // the UI thread gave the request up

    // UI thread only.
    std::deque<PreparedRecord> handing;
    UiValue collection;
    bool delivered = false;       // "addMediaFromZService" took the collection
    bool movieUpdates = true;     // the movie answers "updateMediaFromZService"
    unsigned reported = 0;        // rows the movie was told of

    std::shared_ptr<ThreadedRequestHandler> worker;
    std::unique_ptr<Thread> thread;

    using Clock = std::chrono::steady_clock;
    Clock::time_point requestStart;
    Clock::time_point firstFailedHandOver;
    bool handOverFailing = false;
    // Written by the worker only while the state is 2 (databaseRequestTime),
    // the others by the UI thread.
    double databaseRequestTime = 0;
    double createCollectionTime = 0;
    double invokeTime = 0;
    double totalTime = 0;
};

}  // namespace ZORVA
