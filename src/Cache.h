#pragma once
// A thread-safe in-memory key-value store whose entries expire a given number of
// seconds after they were stored.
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
        iEntries.erase(key);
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
    };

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

    void StoreLocked(const K& key, const V& value, int ttl) {
        iEntries[key] = Entry{value, iClock(), ttl};
    }

    // A reader that meets an expired entry drops it, so a key read again and again does
    // not keep its stale value in memory.
    const Entry* FindValidLocked(const K& key) const {
        auto it = iEntries.find(key);
        if (it == iEntries.end()) return nullptr;
        if (Expired(it->second, iClock())) {
            iEntries.erase(it);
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
            it = Expired(it->second, now) ? iEntries.erase(it) : std::next(it);
        }
    }

    ClockFunction iClock;
    mutable std::unordered_map<K, Entry> iEntries;
    mutable std::mutex iLock;
    Clock::time_point iLastSweep;
};

}  // namespace ZORVA
