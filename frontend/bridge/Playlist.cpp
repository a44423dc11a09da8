/*
 * Keeps a list of media ids in two vectors that share the same item objects: items is the order
 * the user sees, playOrder the order of playback. A change to the list has to reach both. The
 * position current indexes playOrder; Next and Previous move it, and -1 or a value past the end
 * means that no entry is current. Paths and records come from the Media service on first need and
 * are stored in the shared item, so one fetch serves both orders.
 */
#include "frontend/bridge/Playlist.h"

#include <algorithm>
#include <utility>

#include "Logger.h"
#include "frontend/bridge/ServiceRequests.h"

namespace ZORVA {

Playlist::Playlist(int idIn, bool shuffleIn, bool loopIn)
    : id(idIn), shuffle(shuffleIn), loop(loopIn), random(std::random_device{}()) {}

bool Playlist::SetTitle(const std::string& text) {
    if (text.empty()) {
        Logger::Instance().Log(LogLevelWarn, "Unable to set playlist title to empty name");
        return false;
    }
    title = text;
    return true;
}

void Playlist::SetShuffle(bool value) {
    shuffle = value;
    if (shuffle) Reshuffle();
}

void Playlist::Reshuffle() {
    // Fisher-Yates shuffle: entry i trades places with a random entry from 0 to i, itself
    // included, so no order is preferred. The loop starts at 1, which leaves lists of no or one
    // entry as they are.
    for (size_t i = 1; i < playOrder.size(); ++i) {
        std::uniform_int_distribution<size_t> pick(0, i);
        std::swap(playOrder[i], playOrder[pick(random)]);
    }
}

// Fills items alone; the caller has to bring playOrder in line. Ids of zero or below are refused,
// which also drops the -1 that PlaylistFile::Load puts for an unreadable element.
bool Playlist::Append(int mediaId) {
    if (mediaId <= 0) {
        Logger::Instance().Log(LogLevelError, "Cannot add item to playlist, invalid id: %d", mediaId);
        Logger::Instance().Log(LogLevelError, "Cannot append item (id=%d) to playlist", mediaId);
        return false;
    }
    auto item = std::make_shared<PlaylistItem>();
    item->mediaId = mediaId;
    items.push_back(std::move(item));
    return true;
}

bool Playlist::AddItem(int mediaId) {
    if (!Append(mediaId)) return false;
    playOrder.push_back(items.back());
    return true;
}

bool Playlist::SetItems(const std::vector<int>& mediaIds) {
    // An empty request leaves the old list as it was, whereas a request with only invalid ids
    // empties the playlist and returns false.
    if (mediaIds.empty()) return false;
    items.clear();
    playOrder.clear();
    bool added = false;
    // Append stands before the || so that it runs for each id even after one was accepted. {-1, 7,
    // 0} leaves the single item 7 and returns true.
    for (int mediaId : mediaIds) added = Append(mediaId) || added;
    playOrder = items;
    if (shuffle) Reshuffle();
    return added;
}

bool Playlist::RemoveItem(int mediaId) {
    // The item and its own play-order entry go together, also when the same
    // media stands in the list more than once.
    auto item = std::find_if(items.begin(), items.end(), [&](const ItemPtr& p) { return p->mediaId == mediaId; });
    if (item == items.end()) return false;
    // The copy keeps the item alive and comparable after erase makes the iterator invalid. The
    // search below compares pointers, not ids.
    const ItemPtr removed = *item;
    items.erase(item);
    auto entry = std::find(playOrder.begin(), playOrder.end(), removed);
    if (entry != playOrder.end()) playOrder.erase(entry);
    return true;
}

bool Playlist::SwapItems(int a, int b) {
    auto findItem = [&](int mediaId) {
        return std::find_if(items.begin(), items.end(), [&](const ItemPtr& p) { return p->mediaId == mediaId; });
    };
    auto itemA = findItem(a);
    auto itemB = findItem(b);
    if (a == b || itemA == items.end() || itemB == items.end()) {
        Logger::Instance().Log(LogLevelError, "Unable to swap items %d and %d - not found!", a, b);
        return false;
    }
    auto entryA = std::find(playOrder.begin(), playOrder.end(), *itemA);
    auto entryB = std::find(playOrder.begin(), playOrder.end(), *itemB);
    if (entryA == playOrder.end() || entryB == playOrder.end()) {
        Logger::Instance().Log(LogLevelError, "Unable to swap items %d and %d - not found in sequence", a, b);
        return false;
    }
    std::iter_swap(itemA, itemB);
    std::iter_swap(entryA, entryB);
    return true;
}

bool Playlist::HasSameItems(const std::vector<int>& mediaIds) const { return ItemIds() == mediaIds; }

std::vector<int> Playlist::ItemIds() const {
    std::vector<int> ids;
    for (const ItemPtr& item : items) ids.push_back(item->mediaId);
    return ids;
}

std::vector<int> Playlist::PlayOrderIds() const {
    std::vector<int> ids;
    for (const ItemPtr& item : playOrder) ids.push_back(item->mediaId);
    return ids;
}

bool Playlist::GetItemIds(JsonArray& out) const {
    if (items.empty()) return false;
    for (const ItemPtr& item : items) out.AppendInt(item->mediaId);
    return true;
}

void Playlist::GetItemRecords(JsonArray& out) {
    ResolveItemPaths();
    for (const ItemPtr& item : items) {
        if (item->resolved) {
            out.Append(item->record);
            continue;
        }
        // The user still sees the entry and can remove it.
        JsonObject placeholder;
        placeholder.SetInt("object_id", item->mediaId);
        placeholder.SetString("title", "Unknown");
        out.Append(placeholder);
    }
}

bool Playlist::CurrentInRange() const { return current >= 0 && current < static_cast<int>(playOrder.size()); }

bool Playlist::IsFirstItem() const { return !items.empty() && current == 0; }

bool Playlist::IsLastItem() const { return !items.empty() && current == static_cast<int>(items.size()) - 1; }

bool Playlist::IsFinished() const {
    // A position outside the play order (after a removal, or an unknown item
    // made current) counts as past the end.
    if (!CurrentInRange()) return true;
    return current == static_cast<int>(playOrder.size()) - 1 && !loop;
}

int Playlist::GetCurrentItemId() const { return CurrentInRange() ? playOrder[current]->mediaId : -1; }

bool Playlist::SetCurrentItem(int mediaId) {
    if (items.empty() || playOrder.empty()) return false;
    auto entry = std::find_if(playOrder.begin(), playOrder.end(),
                              [&](const ItemPtr& p) { return p->mediaId == mediaId; });
    // An id that is not in the play order gives the end position, 3 for three entries, and still
    // returns true; GetCurrentItemId then yields -1.
    current = static_cast<int>(entry - playOrder.begin());
    return true;
}

int Playlist::Next() {
    if (items.empty() || playOrder.empty()) return -1;
    const int size = static_cast<int>(playOrder.size());
    // With three entries, position 2 moves to 3, which wraps to 0 with loop on. With loop off it
    // becomes -1, so a further call starts again at the first entry.
    current = current >= size ? size : current + 1;
    if (current >= size) {
        if (!loop) {
            current = -1;
            return -1;
        }
        if (shuffle) Reshuffle();
        current = 0;
    }
    return playOrder[current]->mediaId;
}

int Playlist::Previous() {
    if (items.empty() || playOrder.empty()) return -1;
    const int size = static_cast<int>(playOrder.size());
    if (current >= size) {
        current = size - 1;
    } else if (--current < 0) {
        // Going back from the first entry, or from -1, lands on the last one with loop on and on
        // the first with loop off.
        current = loop ? size - 1 : 0;
    }
    return playOrder[current]->mediaId;
}

void Playlist::Resolve(PlaylistItem& item) {
    JsonValue data;
    if (!SendServiceRequest("Media", "GET", std::to_string(item.mediaId), nullptr, &data)) {
        Logger::Instance().Log(LogLevelError, "Playlist: Cannot find item info for id %d", item.mediaId);
        return;
    }
    const JsonObject record = JsonObject::FromValue(data.DeepCopy());
    std::string path;
    // The item is written only after both checks pass, so a failed fetch leaves resolved false and
    // the next request for it asks the service again.
    if (!data.IsObject() || !record.GetString("filepath", path)) {
        Logger::Instance().Log(LogLevelError, "Playlist: Cannot get playpath for id %d", item.mediaId);
        return;
    }
    item.path = path;
    item.record = record;
    item.resolved = true;
}

bool Playlist::GetCurrentItemPath(std::string& path) {
    if (!CurrentInRange()) return false;
    PlaylistItem& item = *playOrder[current];
    if (!item.resolved) Resolve(item);
    // True says only that an entry is current: when the fetch fails, path is set to the empty
    // string.
    path = item.path;
    return true;
}

void Playlist::ResolveItemPaths() {
    for (const ItemPtr& item : items) {
        if (!item->resolved) Resolve(*item);
    }
}

}  // namespace ZORVA
