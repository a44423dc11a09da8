#pragma once
// A thread-safe in-memory key-value store whose entries expire a given number of
// seconds after they were stored, optionally bounded in total size (the oldest
// stored entries make room first).
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ZORVA {

template <typename K, typename V>
class Cache {
public:
    using Clock = std::chrono::steady_clock;
    // Tests hand in a clock of their own; everyone else gets the steady clock, so that a
    // change of the wall clock neither revives nor kills entries.
    using ClockFunction = std::function<Clock::time_point()>;

    explicit Cache(ClockFunction clock = &Clock::now)
        : iClock(std::move(clock)), iLastSweep(iClock()) {}
    virtual ~Cache() = default;

    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    // The size of an entry as the limit counts it.
    using CostFunction = std::function<size_t(const K&, const V&)>;

    // Keeps the total cost of the held entries at most maxCost: a store drops the
    // oldest stored entries until the new one fits, and an entry costing more than
    // maxCost on its own is not stored. Expiry alone would let a busy cache grow
    // without bound within one time-to-live. maxCost 0 removes the limit.
    void SetCostLimit(size_t maxCost, CostFunction cost) {
        std::lock_guard<std::mutex> lock(iLock);
        iMaxCost = maxCost;
        iCost = std::move(cost);
        iTotalCost = 0;
        for (auto& pair : iEntries) {
            pair.second.cost = CostOf(pair.first, pair.second.value);
            iTotalCost += pair.second.cost;
        }
        MakeRoomLocked(0);
    }

    // The cost of every entry held, expired ones not yet dropped included.
    size_t TotalCost() const {
        std::lock_guard<std::mutex> lock(iLock);
        return iTotalCost;
    }

    // Stores value under key, replacing any entry of that key; ttl <= 0 never expires.
    virtual void Put(const K& key, const V& value, int ttl) {
        std::lock_guard<std::mutex> lock(iLock);
        StoreLocked(key, value, ttl);
        SweepIfDueLocked();
    }

    virtual void PutMany(const std::map<K, V>& values, int ttl) {
        std::lock_guard<std::mutex> lock(iLock);
        for (const auto& pair : values) StoreLocked(pair.first, pair.second, ttl);
        SweepIfDueLocked();
    }

    virtual void Remove(const K& key) {
        std::lock_guard<std::mutex> lock(iLock);
        auto it = iEntries.find(key);
        if (it != iEntries.end()) EraseLocked(it);
    }

    virtual bool Has(const K& key) const {
        std::lock_guard<std::mutex> lock(iLock);
        return FindValidLocked(key) != nullptr;
    }

    // A copy of the value, or a default-constructed V when absent or expired.
    virtual V Get(const K& key) const {
        std::lock_guard<std::mutex> lock(iLock);
        const Entry* entry = FindValidLocked(key);
        return entry ? entry->value : EmptyValue();
    }

    virtual V Get(const K& key) { return static_cast<const Cache&>(*this).Get(key); }

    // One lookup: true and a copy of the value in `out` when a valid entry exists
    // (Has followed by Get could see the entry expire in between).
    virtual bool TryGet(const K& key, V& out) const {
        std::lock_guard<std::mutex> lock(iLock);
        const Entry* entry = FindValidLocked(key);
        if (!entry) return false;
        out = entry->value;
        return true;
    }

    // Every listed key that has a valid entry, with a copy of its value.
    virtual std::map<K, V> GetMany(const std::vector<K>& keys) const {
        std::lock_guard<std::mutex> lock(iLock);
        std::map<K, V> out;
        for (const K& key : keys) {
            if (const Entry* entry = FindValidLocked(key)) out[key] = entry->value;
        }
        return out;
    }

    virtual std::map<K, V> GetMany(const std::vector<K>& keys) {
        return static_cast<const Cache&>(*this).GetMany(keys);
    }

    virtual void Clear() {
        std::lock_guard<std::mutex> lock(iLock);
        iEntries.clear();
        iOrder.clear();
        iTotalCost = 0;
    }

    // Drops every expired entry now (stores also do this about once a minute).
    void Purge() {
        std::lock_guard<std::mutex> lock(iLock);
        PurgeLocked(iClock());
    }

    // Entries held, expired ones not yet dropped included.
    size_t Size() const {
        std::lock_guard<std::mutex> lock(iLock);
        return iEntries.size();
    }

private:
    struct Entry {
        V value;
        Clock::time_point storedAt;
        int ttl;
        size_t cost;
        uint64_t sequence;  // store order, the key of iOrder
    };
    using EntryMap = std::unordered_map<K, Entry>;

    static constexpr std::chrono::seconds kSweepInterval{60};

    static const V& EmptyValue() {
        static const V empty{};
        return empty;
    }

    static bool Expired(const Entry& entry, Clock::time_point now) {
        if (entry.ttl <= 0) return false;
        // Whole seconds, so an entry is still valid exactly ttl seconds after it was stored.
        auto age = std::chrono::duration_cast<std::chrono::seconds>(now - entry.storedAt).count();
        return age > entry.ttl;
    }

    size_t CostOf(const K& key, const V& value) const { return iCost ? iCost(key, value) : 0; }

    void StoreLocked(const K& key, const V& value, int ttl) {
        auto old = iEntries.find(key);
        if (old != iEntries.end()) EraseLocked(old);
        const size_t cost = CostOf(key, value);
        if (iMaxCost > 0 && cost > iMaxCost) return;
        MakeRoomLocked(cost);
        const uint64_t sequence = ++iSequence;
        iEntries.emplace(key, Entry{value, iClock(), ttl, cost, sequence});
        iOrder.emplace(sequence, key);
        iTotalCost += cost;
    }

    // Drops the oldest entries until `incoming` more fits under the limit.
    void MakeRoomLocked(size_t incoming) {
        if (iMaxCost == 0) return;
        while (!iOrder.empty() && iTotalCost + incoming > iMaxCost) {
            auto it = iEntries.find(iOrder.begin()->second);
            if (it == iEntries.end()) {
                iOrder.erase(iOrder.begin());  // cannot happen; keeps the loop finite
                continue;
            }
            EraseLocked(it);
        }
    }

    typename EntryMap::iterator EraseLocked(typename EntryMap::iterator it) const {
        iOrder.erase(it->second.sequence);
        iTotalCost -= it->second.cost;
        return iEntries.erase(it);
    }

    // A reader that meets an expired entry drops it, so a key read again and again does
    // not keep its stale value in memory.
    const Entry* FindValidLocked(const K& key) const {
        auto it = iEntries.find(key);
        if (it == iEntries.end()) return nullptr;
        if (Expired(it->second, iClock())) {
            EraseLocked(it);
            return nullptr;
        }
        return &it->second;
    }

    void SweepIfDueLocked() {
        const auto now = iClock();
        if (now - iLastSweep < kSweepInterval) return;
        PurgeLocked(now);
    }

    void PurgeLocked(Clock::time_point now) {
        iLastSweep = now;
        for (auto it = iEntries.begin(); it != iEntries.end();) {
            it = Expired(it->second, now) ? EraseLocked(it) : std::next(it);
        }
    }

    ClockFunction iClock;
    mutable EntryMap iEntries;
    // Keys by store order, oldest first (readers drop expired entries, hence mutable).
    mutable std::map<uint64_t, K> iOrder;
    mutable size_t iTotalCost = 0;
    size_t iMaxCost = 0;
    CostFunction iCost;
    uint64_t iSequence = 0;
    mutable std::mutex iLock;
    Clock::time_point iLastSweep;
};

}  // namespace ZORVA
