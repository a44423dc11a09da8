#pragma once
// A playlist of the front-end: media objects of the server by id, in the order
// the user sees them, with a play order (the same items, shuffled or not), a
// current position and shuffle and loop switches. Item paths and records are
// fetched from the server's Media service when first needed. UI thread only.
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "JsonValue.h"

namespace ZORVA {

struct PlaylistItem {
    int mediaId = 0;
    std::string path;   // empty until resolved
    JsonObject record;  // the server's record, empty until resolved
    bool resolved = false;
};

class Playlist {
public:
    Playlist(int id, bool shuffle, bool loop);

    int GetId() const { return id; }
    const std::string& GetTitle() const { return title; }
    bool SetTitle(const std::string& text);
    bool IsLoop() const { return loop; }
    void SetLoop(bool value) { loop = value; }
    bool IsShuffle() const { return shuffle; }
    void SetShuffle(bool value);
    // The reshuffles' random source starts from this seed (else from std::random_device).
    void SetRandomSeed(uint32_t seed) { random.seed(seed); }

    bool AddItem(int mediaId);
    bool SetItems(const std::vector<int>& mediaIds);
    bool RemoveItem(int mediaId);
    bool SwapItems(int a, int b);
    bool HasSameItems(const std::vector<int>& mediaIds) const;
    bool GetItemIds(JsonArray& out) const;
    // Resolves every item, then appends each record in list order; an item
    // whose record cannot be fetched appears as {"object_id", "title": "Unknown"}.
    void GetItemRecords(JsonArray& out);
    std::vector<int> ItemIds() const;
    std::vector<int> PlayOrderIds() const;

    bool IsEmpty() const { return items.empty(); }
    bool IsFirstItem() const;
    bool IsLastItem() const;
    // True when nothing is current, or the last entry of the play order is and
    // loop is off.
    bool IsFinished() const;
    int GetCurrentItemId() const;
    int GetCurrentIndex() const { return current; }
    bool SetCurrentItem(int mediaId);
    int Next();
    int Previous();
    bool GetCurrentItemPath(std::string& path);
    void ResolveItemPaths();

private:
    using ItemPtr = std::shared_ptr<PlaylistItem>;

    bool Append(int mediaId);
    void Reshuffle();
    bool CurrentInRange() const;
    static void Resolve(PlaylistItem& item);

    int id;
    std::string title = "Unnamed Playlist";
    bool shuffle;
    bool loop;
    std::vector<ItemPtr> items;
    std::vector<ItemPtr> playOrder;
    int current = -1;
    std::mt19937 random;
};

}  // namespace ZORVA
