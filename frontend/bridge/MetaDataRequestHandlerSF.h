#pragma once
// Library browses and searches on the "MetadataThread": the UI thread posts
// one request, the worker makes the server requests, and the UI thread,
// polling once a frame, turns the replies into a MediaCollection and hands it
// to the movie's "addMediaFromZService". One request at a time.
//
// No lock guards the handler; `state` and `busy` carry the hand-over:
// - the UI thread writes the request, the result holders, the callback and
//   the series id, sets `busy`, then stores state 1 (release);
// - the worker claims state 1 -> 2, touches only the request, the results
//   and its own timing while the state is 2, and stores 3, 4 or 5 (release)
//   after its last write;
// - the UI thread reads the state (acquire) before it reads the results and
//   changes them only while `busy` is false or the state is 3 or more.
// Values cross the threads as deep copies (json-c's counts are not atomic).
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "JsonValue.h"
#include "ThreadFunc.h"
#include "frontend/bridge/ScaleformUtils.h"
#include "frontend/kit/UiValue.h"

namespace ZORVA {

class MovieView;
class Thread;
struct FieldMappingTable;

class MetaDataRequestHandlerSF {
public:
    enum State : int { kIdle = 0, kRequested = 1, kRunning = 2, kDone = 3, kWithdrawn = 4, kFailed = 5 };
    enum ResultKind : int { kNone = 0, kBrowse = 1, kLibrarySearch = 2, kOnlineSearch = 3, kEpisodes = 4 };
    static constexpr int kNoList = 11;
    // A movie that keeps failing to take a result is given up after this long.
    static constexpr std::chrono::milliseconds kHandOverLimit{2000};

    class ThreadedRequestHandler : public ThreadFunc {
    public:
        explicit ThreadedRequestHandler(MetaDataRequestHandlerSF* handler);
        void Step() override;

        bool RequestLibraryBrowse(const FetchMediaEvent& record, JsonValue& out);
        bool RequestLibrarySearchForKnown(const FetchMediaEvent& record, JsonValue& out);
        bool RequestLibrarySearchForUnknown(const FetchMediaEvent& record, JsonValue& out);
        bool RequestMetadataFromOnlineDB(const FetchMediaEvent& record, JsonValue& out);
        bool RequestSeriesEpisodes(int seriesId, JsonValue& out);

    private:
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
    // Drops the request and the results; the handler is free again.
    void Reset();

    bool BuildCollection(UiValue& collection);
    bool BuildEpisodeCollection(const JsonValue& reply, UiValue& collection);

    bool IsBusy() const { return busy.load(std::memory_order_acquire); }
    int GetState() const { return state.load(std::memory_order_acquire); }

    // The timings of the last request, in seconds.
    double DatabaseRequestSeconds() const { return databaseRequestTime; }
    double CreateCollectionSeconds() const { return createCollectionTime; }
    double InvokeSeconds() const { return invokeTime; }
    double TotalSeconds() const { return totalTime; }

private:
    bool Accept(const UiValue& callback, std::unique_ptr<FetchMediaEvent> record, int series);
    bool AddItems(const JsonValue& items, int list, UiValue& collection, const std::string* genre);
    void LogProfile() const;
    // A failed hand-over this frame: true when it is time to give up.
    bool HandOverFailed();

    MovieView* movie = nullptr;
    const FieldMappingTable* table = nullptr;

    std::atomic<bool> busy{false};
    std::atomic<int> state{kIdle};
    int resultKind = kNone;
    int knownKind = kNoList;
    int unknownKind = kNoList;
    std::unique_ptr<FetchMediaEvent> request;
    JsonValue primaryResult;
    JsonValue secondaryResult;
    UiValue callback;
    int seriesId = 0;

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
