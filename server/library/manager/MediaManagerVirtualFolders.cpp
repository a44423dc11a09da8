// Virtual folder maintenance: the batch step that files the library's objects
// into the browsable tree under the fixed folders (Music, Video, Pictures).
//
// A library holds up to some hundred thousand objects and every one of them
// has two or three entries in the tree, so the updaters never go row by row
// through the database interface: each reads what it needs in a few bulk
// queries on the read-only pool, works out the changes in memory and writes
// them through TreeWriter, many rows per transaction. The rows written are
// those a row-by-row pass would write, in the same order (so new rows get the
// same ids).
#include <soci/soci.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "HeapRelease.h"
#include "Logger.h"
#include "Utils.h"
#include "database/DBInterface.h"
#include "database/SqliteConnection.h"
#include "database/VirtualFolderTree.h"
#include "library/manager/MediaManager.h"

namespace ZORVA {

namespace {

constexpr int kDeleted = MediaStatusDeleted;
// Above this many objects, their entries are read folder by folder instead
// of object by object.
constexpr size_t kManyObjects = 1000;
// Rows per write transaction: large enough that commits cost little, small
// enough that imports waiting for the write lock are not held up for long.
constexpr size_t kRowsPerTransaction = 4000;

Logger& Log() { return Logger::Instance(); }

void LogSociError(const char* operation, const std::exception& error) {
    Log().Log(1, "[ZORVA::MediaManager::%s] soci_error: %s", operation, error.what());
}

std::string TextOf(const std::string& value, soci::indicator indicator) {
    return indicator == soci::i_ok ? value : std::string();
}

int IntOf(int value, soci::indicator indicator, int fallback) {
    return indicator == soci::i_ok ? value : fallback;
}

// SQLite's lower() folds ASCII letters only; container titles are compared
// the same way the database compares them.
std::string AsciiLower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The last element of a path ("Holiday" of "/pics/Holiday/"); "dvd://" paths
// included.
std::string LastPathElement(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && IsSeparator(path[end - 1])) --end;
    size_t begin = end;
    while (begin > 0 && !IsSeparator(path[begin - 1])) --begin;
    return path.substr(begin, end - begin);
}

// The file name without its extension; a name that only starts with a dot
// keeps it.
std::string PathStem(const std::string& path) {
    const std::string name = LastPathElement(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

// One row of virtual_objects as the updaters need it.
struct TreeRow {
    int id = -1;
    int parent = -1;
    int cls = 0;
    int object = -1;
    std::string title;
};

// One object changed since the updater's time, with its details row (the
// first one when there are several).
struct ChangedObject {
    int id = -1;
    int cls = 0;
    std::string filepath;
    bool hasDetail = false;
    int detailId = -1;
    std::string title;
    bool hasAlbum = false;
    std::string album;
    std::string series;
    std::string detailTime;
};
// A full pass reads every object of a kind: a deque grows without copying
// what it holds, and each row keeps only the texts its updater uses (the
// path for a movie's title, the details' time for the order of episodes).
using ChangedObjects = std::deque<ChangedObject>;

// Which changed objects an updater reads, and in which order it handles them.
enum class Changed {
    OfClasses,      // objects of the classes c1 and c2, by id
    TracksByAlbum,  // of the classes c1 and c2, by album (none first), then id
    Movies,         // of the classes c1 and c2 without a series, by id
    Episodes,       // of any class with a series, newest detail change first
};

// The query for a kind of changed objects; with `oneObject` it reads only the
// object :id (the order is then left to the caller). Built from fixed parts
// only. Binds :since, :deleted and, but for episodes, :c1 and :c2.
std::string ChangedQuery(Changed kind, bool oneObject) {
    std::string query =
        "SELECT o.id, o.class_id, o.filepath, d.id, d.title, d.album, d.series, d.update_time "
        "FROM objects o ";
    query += kind == Changed::Episodes ? "JOIN" : "LEFT JOIN";
    query +=
        " object_details d ON o.id = d.object_id "
        "WHERE (d.update_time >= :since OR o.update_time >= :since) AND o.status != :deleted ";
    switch (kind) {
        case Changed::OfClasses:
        case Changed::TracksByAlbum:
            query += "AND o.class_id IN (:c1, :c2) ";
            break;
        case Changed::Movies:
            query += "AND o.class_id IN (:c1, :c2) AND (d.series IS NULL OR d.series = '') ";
            break;
        case Changed::Episodes:
            query += "AND d.series != '' ";
            break;
    }
    if (oneObject) return query + "AND o.id = :id ORDER BY d.id";
    switch (kind) {
        case Changed::TracksByAlbum:
            return query + "ORDER BY d.album, o.id, d.id";
        case Changed::Episodes:
            return query + "ORDER BY d.update_time DESC, o.id, d.id";
        default:
            return query + "ORDER BY o.id, d.id";
    }
}

// The ids of the objects whose row or details row changed at or after
// `since`; false when there are more than `limit`. Two plain scans, cheaper
// than joining every object to its details.
bool ScanChangedIds(soci::session& sql, const std::string& since, size_t limit,
                    std::vector<int>& ids) {
    std::unordered_set<int> found;
    int id = -1;
    for (const char* query : {"SELECT id FROM objects WHERE update_time >= :since",
                              "SELECT object_id FROM object_details WHERE update_time >= :since"}) {
        soci::statement st = (sql.prepare << query, soci::into(id), soci::use(since, "since"));
        st.execute();
        while (st.fetch()) {
            if (found.insert(id).second && found.size() > limit) return false;
        }
    }
    ids.assign(found.begin(), found.end());
    return true;
}

// The changed objects of the pass running on this thread, read once at its
// start so that each updater need not scan the tables again. Objects that
// change during the pass are left to the next one, which starts from a time
// before this pass began.
struct PassChanges {
    std::string since;
    bool few = false;  // ids holds them all
    std::vector<int> ids;
};
thread_local const PassChanges* currentPass = nullptr;

// True, with their ids, when at most kManyObjects objects changed at or after
// a non-empty `since`.
bool FewChangedIds(soci::session& sql, const std::string& since, std::vector<int>& ids) {
    if (since.empty()) return false;
    if (currentPass != nullptr && currentPass->since == since) {
        if (currentPass->few) ids = currentPass->ids;
        return currentPass->few;
    }
    return ScanChangedIds(sql, since, kManyObjects, ids);
}

// Reads the changed objects of a kind (see Changed), one row per object.
// When few objects changed they are read one by one through the primary key
// and put in order here. A null class reads as -1. Throws on database errors,
// leaving the rows read so far.
void ReadChanged(soci::session& sql, Changed kind, const std::string& since, int c1, int c2,
                 ChangedObjects& out) {
    std::vector<int> ids;
    const bool oneByOne = FewChangedIds(sql, since, ids);
    if (oneByOne && ids.empty()) return;

    int deleted = kDeleted, key = -1;
    int id = -1, cls = 0, detailId = -1;
    std::string path, title, album, series, time;
    soci::indicator iCls, iPath, iDetail, iTitle, iAlbum, iSeries, iTime;
    soci::statement st(sql);
    st.exchange(soci::into(id));
    st.exchange(soci::into(cls, iCls));
    st.exchange(soci::into(path, iPath));
    st.exchange(soci::into(detailId, iDetail));
    st.exchange(soci::into(title, iTitle));
    st.exchange(soci::into(album, iAlbum));
    st.exchange(soci::into(series, iSeries));
    st.exchange(soci::into(time, iTime));
    st.exchange(soci::use(since, "since"));
    st.exchange(soci::use(deleted, "deleted"));
    if (kind != Changed::Episodes) {
        st.exchange(soci::use(c1, "c1"));
        st.exchange(soci::use(c2, "c2"));
    }
    if (oneByOne) st.exchange(soci::use(key, "id"));
    st.alloc();
    st.prepare(ChangedQuery(kind, oneByOne));
    st.define_and_bind();

    const size_t first = out.size();
    std::unordered_set<int> seen;
    auto fetchAll = [&]() {
        st.execute();
        while (st.fetch()) {
            if (!seen.insert(id).second) continue;
            ChangedObject row;
            row.id = id;
            row.cls = IntOf(cls, iCls, -1);
            if (kind == Changed::Movies) row.filepath = TextOf(path, iPath);
            row.hasDetail = iDetail == soci::i_ok;
            row.detailId = IntOf(detailId, iDetail, -1);
            row.title = TextOf(title, iTitle);
            row.hasAlbum = iAlbum == soci::i_ok;
            row.album = TextOf(album, iAlbum);
            row.series = TextOf(series, iSeries);
            if (kind == Changed::Episodes) row.detailTime = TextOf(time, iTime);
            out.push_back(std::move(row));
        }
    };
    if (!oneByOne) {
        fetchAll();
        return;
    }
    for (const int objectId : ids) {
        key = objectId;
        fetchAll();
    }
    // The order the whole query gives (SQLite sorts NULL before any text).
    auto begin = out.begin() + static_cast<std::ptrdiff_t>(first);
    switch (kind) {
        case Changed::TracksByAlbum:
            std::sort(begin, out.end(), [](const ChangedObject& a, const ChangedObject& b) {
                return std::make_tuple(a.hasAlbum, std::cref(a.album), a.id) <
                       std::make_tuple(b.hasAlbum, std::cref(b.album), b.id);
            });
            break;
        case Changed::Episodes:
            std::sort(begin, out.end(), [](const ChangedObject& a, const ChangedObject& b) {
                if (a.detailTime != b.detailTime) return a.detailTime > b.detailTime;
                return a.id < b.id;
            });
            break;
        default:
            std::sort(begin, out.end(),
                      [](const ChangedObject& a, const ChangedObject& b) { return a.id < b.id; });
            break;
    }
}

// The rows directly under `parent`, by id.
void ReadChildren(soci::session& sql, int parent, std::vector<TreeRow>& out) {
    int id = -1, cls = 0, object = -1;
    std::string title;
    soci::indicator iCls, iObject, iTitle;
    soci::statement st =
        (sql.prepare << "SELECT id, class_id, object_id, title FROM virtual_objects "
                        "WHERE parent_id = :parent_id ORDER BY id",
         soci::into(id), soci::into(cls, iCls), soci::into(object, iObject),
         soci::into(title, iTitle), soci::use(parent, "parent_id"));
    st.execute();
    while (st.fetch()) {
        out.push_back(TreeRow{id, parent, IntOf(cls, iCls, 0), IntOf(object, iObject, 0),
                              TextOf(title, iTitle)});
    }
}

// The entries under any of `parents` that stand for one of `objects`, by id.
// A few objects are looked up one by one through the object index; for many
// it is cheaper to read the folders.
void ReadEntries(soci::session& sql, const std::vector<int>& parents,
                 const std::unordered_set<int>& objects, std::vector<TreeRow>& out) {
    if (objects.empty() || parents.empty()) return;
    const std::unordered_set<int> parentSet(parents.begin(), parents.end());
    int id = -1, parent = -1, cls = 0, object = -1, key = -1;
    std::string title;
    soci::indicator iCls, iTitle;
    const size_t first = out.size();
    if (objects.size() <= kManyObjects) {
        soci::statement st = (sql.prepare << "SELECT id, parent_id, class_id, title "
                                             "FROM virtual_objects WHERE object_id = :object_id",
                              soci::into(id), soci::into(parent), soci::into(cls, iCls),
                              soci::into(title, iTitle), soci::use(key, "object_id"));
        for (const int objectId : objects) {
            key = objectId;
            st.execute();
            while (st.fetch()) {
                if (parentSet.count(parent) == 0) continue;
                out.push_back(
                    TreeRow{id, parent, IntOf(cls, iCls, 0), objectId, TextOf(title, iTitle)});
            }
        }
    } else {
        soci::statement st = (sql.prepare << "SELECT id, class_id, object_id, title "
                                             "FROM virtual_objects WHERE parent_id = :parent_id "
                                             "AND object_id > 0",
                              soci::into(id), soci::into(cls, iCls), soci::into(object),
                              soci::into(title, iTitle), soci::use(key, "parent_id"));
        for (const int parentId : parentSet) {
            key = parentId;
            st.execute();
            while (st.fetch()) {
                if (objects.count(object) == 0) continue;
                out.push_back(
                    TreeRow{id, parentId, IntOf(cls, iCls, 0), object, TextOf(title, iTitle)});
            }
        }
    }
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
              [](const TreeRow& a, const TreeRow& b) { return a.id < b.id; });
}

// The children of a folder by lower-cased title, each title leading to the
// row a case-insensitive title lookup under the folder finds first (by object
// id, then id). Untitled rows never match a title.
std::unordered_map<std::string, TreeRow> IndexByTitle(const std::vector<TreeRow>& children) {
    std::unordered_map<std::string, TreeRow> index;
    for (const TreeRow& row : children) {
        if (row.title.empty()) continue;
        auto inserted = index.emplace(AsciiLower(row.title), row);
        TreeRow& kept = inserted.first->second;
        if (!inserted.second &&
            (row.object < kept.object || (row.object == kept.object && row.id < kept.id))) {
            kept = row;
        }
    }
    return index;
}

// For each object, the first (lowest id) of its entries.
std::unordered_map<int, TreeRow> FirstEntryByObject(const std::vector<TreeRow>& entries) {
    std::unordered_map<int, TreeRow> first;
    for (const TreeRow& row : entries) first.emplace(row.object, row);  // entries come by id
    return first;
}

uint64_t EntryKey(int cls, int object) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(cls)) << 32) |
           static_cast<uint32_t>(object);
}

// The writes of one updater, queued in order and applied in transactions of
// kRowsPerTransaction rows. Insert returns a token (below -1) that stands for
// the id the new row will get; tokens may be used as the id of a later update
// and as the parent of later rows, so a new container and its entries are
// queued together. Once a transaction fails, nothing further is written.
//
// The objects were read before the write: an entry is only inserted while its
// object is there and not deleted, so that a deletion running beside the
// pass (which removes the object's entries) is never undone by it. Later
// writes to such an entry are dropped with it.
class TreeWriter {
public:
    TreeWriter(DBInterface* db, const char* operation) : db_(db), operation_(operation) {}

    // A container.
    int Insert(int parent, int cls, int object, std::string title, const std::string& time) {
        ops_.push_back(Op{Kind::Insert, -1, parent, cls, object, TimeIndex(time), std::move(title)});
        return Token(ops_.size() - 1);
    }
    // The entry of a media object.
    int InsertEntry(int parent, int cls, int object, std::string title, const std::string& time) {
        ops_.push_back(Op{Kind::InsertEntry, -1, parent, cls, object, TimeIndex(time), std::move(title)});
        return Token(ops_.size() - 1);
    }
    void Update(int id, int parent, int cls, int object, std::string title, const std::string& time) {
        ops_.push_back(Op{Kind::Update, id, parent, cls, object, TimeIndex(time), std::move(title)});
    }
    // Sets album and update_time of a details row.
    void SetDetailAlbum(int detailId, const std::string& album, const std::string& time) {
        ops_.push_back(Op{Kind::DetailAlbum, detailId, -1, 0, -1, TimeIndex(time), album});
    }

    bool Flush() {
        created_.resize(ops_.size(), kNotCreated);
        const std::string name = std::string("ZORVA::MediaManager::") + operation_;
        while (done_ < ops_.size()) {
            const size_t end = std::min(ops_.size(), done_ + kRowsPerTransaction);
            if (!db_->RunWriteTransaction(
                    name.c_str(), [&](soci::session& sql) { return Apply(sql, done_, end); })) {
                return false;
            }
            done_ = end;
        }
        return true;
    }

private:
    enum class Kind { Insert, InsertEntry, Update, DetailAlbum };
    // A pass writes tens of thousands of rows with one or two distinct
    // times: each is kept once.
    struct Op {
        Kind kind;
        int id;
        int parent;
        int cls;
        int object;
        size_t time;  // in times_
        std::string title;
    };

    size_t TimeIndex(const std::string& time) {
        for (size_t i = times_.size(); i-- > 0;) {
            if (times_[i] == time) return i;
        }
        times_.push_back(time);
        return times_.size() - 1;
    }

    static constexpr int kNotCreated = -2;

    static int Token(size_t op) { return -2 - static_cast<int>(op); }
    int Resolve(int id) const { return id < -1 ? created_[static_cast<size_t>(-2 - id)] : id; }

    bool Apply(soci::session& sql, size_t begin, size_t end) {
        int id = -1, parent = -1, cls = 0, object = -1, deleted = kDeleted;
        std::string title, time;
        // Empty texts are stored as NULL, as the record mapping stores them.
        soci::indicator iTitle = soci::i_ok, iTime = soci::i_ok;
        soci::statement insert =
            (sql.prepare << "INSERT INTO virtual_objects (parent_id, class_id, object_id, title, "
                            "update_time) VALUES (:parent_id, :class_id, :object_id, :title, "
                            ":update_time)",
             soci::use(parent, "parent_id"), soci::use(cls, "class_id"),
             soci::use(object, "object_id"), soci::use(title, iTitle, "title"),
             soci::use(time, iTime, "update_time"));
        soci::statement insertEntry =
            (sql.prepare << "INSERT INTO virtual_objects (parent_id, class_id, object_id, title, "
                            "update_time) SELECT :parent_id, :class_id, :object_id, :title, "
                            ":update_time WHERE EXISTS (SELECT 1 FROM objects "
                            "WHERE id = :object_id AND status != :deleted)",
             soci::use(parent, "parent_id"), soci::use(cls, "class_id"),
             soci::use(object, "object_id"), soci::use(title, iTitle, "title"),
             soci::use(time, iTime, "update_time"), soci::use(deleted, "deleted"));
        soci::statement update =
            (sql.prepare << "UPDATE virtual_objects SET parent_id = :parent_id, "
                            "class_id = :class_id, object_id = :object_id, title = :title, "
                            "update_time = :update_time WHERE id = :id",
             soci::use(parent, "parent_id"), soci::use(cls, "class_id"),
             soci::use(object, "object_id"), soci::use(title, iTitle, "title"),
             soci::use(time, iTime, "update_time"), soci::use(id, "id"));
        soci::statement album =
            (sql.prepare << "UPDATE object_details SET album = :album, update_time = :update_time "
                            "WHERE id = :id",
             soci::use(title, iTitle, "album"), soci::use(time, iTime, "update_time"),
             soci::use(id, "id"));
        for (size_t i = begin; i < end; ++i) {
            const Op& op = ops_[i];
            id = Resolve(op.id);
            parent = Resolve(op.parent);
            if (parent < -1) return false;  // containers are always inserted
            if (id < -1) continue;          // an entry left out above
            cls = op.cls;
            object = op.object;
            title = op.title;
            time = times_[op.time];
            iTitle = title.empty() ? soci::i_null : soci::i_ok;
            iTime = time.empty() ? soci::i_null : soci::i_ok;
            switch (op.kind) {
                case Kind::Insert:
                    insert.execute(true);
                    created_[i] = static_cast<int>(SqliteConnection::LastInsertRowId(sql));
                    break;
                case Kind::InsertEntry:
                    insertEntry.execute(true);
                    if (insertEntry.get_affected_rows() > 0) {
                        created_[i] = static_cast<int>(SqliteConnection::LastInsertRowId(sql));
                    }
                    break;
                case Kind::Update:
                    update.execute(true);
                    break;
                case Kind::DetailAlbum:
                    album.execute(true);
                    break;
            }
        }
        return true;
    }

    DBInterface* db_;
    const char* operation_;
    std::deque<Op> ops_;  // grows without copying what it holds
    std::vector<std::string> times_;
    std::vector<int> created_;  // ids of the inserted rows, by op
    size_t done_ = 0;
};

struct FlatEntry {
    int object = -1;
    int cls = 0;
    std::string title;
};

// The entries of the rows read, which give up their titles; the rows are
// freed before the entries are written.
template <typename MakeEntry>
std::vector<FlatEntry> TakeFlatEntries(ChangedObjects& rows, MakeEntry makeEntry) {
    std::vector<FlatEntry> entries;
    entries.reserve(rows.size());
    for (ChangedObject& row : rows) entries.push_back(makeEntry(row));
    ChangedObjects().swap(rows);
    return entries;
}

// Writes a flat list of entries under `parent`: an entry of the same class
// and object there already is updated (update_time now), any other inserted
// with `insertTime`. Entries are written in the order given; a later entry
// for the same class and object updates the row of the earlier one.
bool WriteFlatList(DBInterface* db, const char* operation, int parent,
                   std::vector<FlatEntry>&& entries, const std::string& insertTime,
                   const std::string& now) {
    if (entries.empty()) return true;
    std::unordered_set<int> objects;
    for (const FlatEntry& entry : entries) objects.insert(entry.object);
    std::vector<TreeRow> existing;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        ReadEntries(sql, {parent}, objects, existing);
    } catch (const std::exception& e) {
        LogSociError(operation, e);
        return false;
    }
    std::unordered_map<uint64_t, int> rows;  // (class, object) -> id or token
    for (const TreeRow& row : existing) rows.emplace(EntryKey(row.cls, row.object), row.id);

    TreeWriter writer(db, operation);
    for (FlatEntry& entry : entries) {
        const uint64_t key = EntryKey(entry.cls, entry.object);
        auto found = rows.find(key);
        if (found != rows.end()) {
            writer.Update(found->second, parent, entry.cls, entry.object, std::move(entry.title), now);
        } else {
            const int token = writer.InsertEntry(parent, entry.cls, entry.object, std::move(entry.title), insertTime);
            rows.emplace(key, token);
        }
    }
    return writer.Flush();
}

}  // namespace

// --- The whole pass ---------------------------------------------------------------

bool MediaManager::UpdateVirtualContainers(const std::string& since) {
    bool result = false;
    return TryUpdateVirtualContainers(since, result) && result;
}

bool MediaManager::TryUpdateVirtualContainers(const std::string& since, bool& result) {
    result = false;
    {
        std::lock_guard<std::mutex> lock(updateLock);
        if (updating) return false;
        updating = true;
    }
    const auto start = Clock::now();
    PassChanges changes;
    changes.since = since;
    bool large = false;
    DBInterface* db = GetDBInterface();
    if (db != nullptr && !since.empty()) {
        try {
            soci::session sql(*db->GetConnectionPool(true));
            changes.few = ScanChangedIds(sql, since, kManyObjects, changes.ids);
            large = !changes.few;
            currentPass = &changes;
        } catch (const std::exception& e) {
            LogSociError("UpdateVirtualContainers", e);  // each updater reads for itself
        }
    }
    struct Step {
        bool (MediaManager::*run)(const std::string&);
        const char* error;
    };
    static const Step steps[] = {
        {&MediaManager::UpdateVirtualObjectTitles, "Error UpdateVirtualObjectTitles!"},
        {&MediaManager::UpdateMusicAllMusic, "Error UpdateMusicAllMusic!"},
        {&MediaManager::UpdateMusicGenre, "Error UpdateMusicGenre"},
        {&MediaManager::UpdateMusicAlbum, "Error UpdateMusicAlbum!"},
        {&MediaManager::UpdateVideoAllVideo, "Error UpdateVideoAllVideo!"},
        {&MediaManager::UpdateVideoAllMovie, "Error UpdateVideoAllMovie!"},
        {&MediaManager::UpdateVideoAllTVSeries, "Error UpdatevideoAllTVSeries!"},
        {&MediaManager::UpdatePicturesAllPictures, "Error UpdatePicturesAllPictures!"},
        {&MediaManager::UpdatePicturesAlbum, "Error UpdatePicturesAlbum!"},
    };
    result = true;
    for (const Step& step : steps) {
        bool ok = false;
        try {
            ok = (this->*step.run)(since);
        } catch (const std::exception& e) {
            // Memory exhaustion and the like must not leave `updating` set.
            Log().Log(1, "[ZORVA::MediaManager::UpdateVirtualContainers] %s", e.what());
        }
        if (!ok) {
            Log().Log(2, "%s", step.error);
            result = false;
        }
    }
    currentPass = nullptr;
    {
        std::lock_guard<std::mutex> lock(updateLock);
        updating = false;
    }
    // A pass over many objects leaves its rows' memory free on the top of
    // the arena of the thread that ran it (the importer's or the metadata
    // updater's, in turn during a scan), where no other work takes it up:
    // handed back, the two do not each hold a pass's worth.
    if (large) ReleaseHeap(true);
    AddProfilerSample("UpdateVirtualContainers", start);
    return true;
}

bool MediaManager::UpdateVirtualObjectTitles(const std::string& since) {
    Log().Log(3, "    Updating virtual object title (since: %s) ...", since.c_str());
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    // The interface's statement visits every entry of the tree. After a few
    // changes it is far cheaper to visit only the entries of the changed
    // objects; the result is the same: an entry takes its object's first
    // details title changed after `since` when both titles are set and
    // differ.
    std::vector<std::pair<int, std::string>> titles;  // object id, detail title
    bool few = false;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        std::vector<int> ids;
        few = FewChangedIds(sql, since, ids);
        int object = -1;
        std::string title, time;
        soci::indicator iTitle, iTime;
        soci::statement st =
            (sql.prepare << "SELECT title, update_time FROM object_details "
                            "WHERE object_id = :object_id ORDER BY id",
             soci::into(title, iTitle), soci::into(time, iTime), soci::use(object, "object_id"));
        for (const int id : ids) {  // empty unless few changed
            if (id <= 0) continue;
            object = id;
            st.execute();
            while (st.fetch()) {
                if (iTitle != soci::i_ok || iTime != soci::i_ok || !(time > since)) continue;
                titles.emplace_back(id, title);
                break;
            }
        }
    } catch (const std::exception& e) {
        LogSociError("UpdateVirtualObjectTitles", e);
        return false;
    }
    if (!few) return db->UpdateVirtualObjectTitles(since);
    if (titles.empty()) return true;
    return db->RunWriteTransaction("ZORVA::MediaManager::UpdateVirtualObjectTitles", [&](soci::session& sql) {
        int object = -1;
        std::string title;
        soci::statement update = (sql.prepare << "UPDATE virtual_objects SET title = :title "
                                                 "WHERE object_id = :object_id AND title != :title",
                                  soci::use(title, "title"), soci::use(object, "object_id"));
        for (const auto& changed : titles) {
            object = changed.first;
            title = changed.second;
            update.execute(true);
        }
        return true;
    });
}

// --- Flat lists ---------------------------------------------------------------------

bool MediaManager::UpdateMusicAllMusic(const std::string& since) {
    Log().Log(3, "    Updating Music/All Music (since: %s) ...", since.c_str());
    DBInterface* db = GetDBInterface();
    VirtualObject folder;
    if (db == nullptr || !GetVirtualObject(VirtualFolderId::MusicAllMusic, folder)) return false;
    ChangedObjects changed;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        ReadChanged(sql, Changed::OfClasses, since, ObjectClassAudioItem, ObjectClassMusicTrack,
                    changed);
    } catch (const std::exception& e) {
        LogSociError("UpdateMusicAllMusic", e);
        return false;
    }
    std::vector<FlatEntry> entries = TakeFlatEntries(changed, [](ChangedObject& row) {
        return FlatEntry{row.id, row.cls == -1 ? ObjectClassAudioItem : row.cls, std::move(row.title)};
    });
    const std::string now = NowUtcIsoString();
    return WriteFlatList(db, "UpdateMusicAllMusic", folder.id, std::move(entries), now, now);
}

bool MediaManager::UpdateVideoAllVideo(const std::string& since) {
    Log().Log(3, "    Updating Video/All Video (since: %s) ...", since.c_str());
    DBInterface* db = GetDBInterface();
    VirtualObject folder;
    if (db == nullptr || !GetVirtualObject(VirtualFolderId::VideoAllVideo, folder)) return false;
    ChangedObjects changed;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        ReadChanged(sql, Changed::OfClasses, since, ObjectClassVideoItem, ObjectClassVideoItem,
                    changed);
    } catch (const std::exception& e) {
        LogSociError("UpdateVideoAllVideo", e);
        return false;
    }
    std::vector<FlatEntry> entries = TakeFlatEntries(changed, [](ChangedObject& row) {
        return FlatEntry{row.id, row.cls == -1 ? ObjectClassVideoItem : row.cls, std::move(row.title)};
    });
    const std::string now = NowUtcIsoString();
    return WriteFlatList(db, "UpdateVideoAllVideo", folder.id, std::move(entries), now, now);
}

bool MediaManager::UpdateVideoAllMovie(const std::string& since) {
    Log().Log(3, "    Updating Video/All Movie (since: %s) ...", since.c_str());
    DBInterface* db = GetDBInterface();
    VirtualObject folder;
    if (db == nullptr || !GetVirtualObject(VirtualFolderId::VideoMovies, folder)) return false;
    ChangedObjects changed;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        ReadChanged(sql, Changed::Movies, since, ObjectClassVideoItem, ObjectClassVideoItem,
                    changed);
    } catch (const std::exception& e) {
        // The movies read so far are still filed.
        LogSociError("UpdateVideoAllMovie", e);
    }
    std::vector<FlatEntry> entries = TakeFlatEntries(changed, [](ChangedObject& row) {
        return FlatEntry{row.id, ObjectClassVideoItem,
                         row.title.empty() ? PathStem(row.filepath) : std::move(row.title)};
    });
    const bool result =
        WriteFlatList(db, "UpdateVideoAllMovie", folder.id, std::move(entries), "", NowUtcIsoString());
    if (!DeleteInvalidVirtualObjects("movie")) {
        Log().Log(1, "[%s] Cannot delete invalid virtual objects! type: %s",
                  "ZORVA::MediaManager::UpdateVideoAllMovie", "movie");
    }
    return result;
}

bool MediaManager::UpdatePicturesAllPictures(const std::string& since) {
    Log().Log(3, "    Updating Pictures/All Pictures (since: %s) ...", since.c_str());
    DBInterface* db = GetDBInterface();
    VirtualObject folder;
    if (db == nullptr || !GetVirtualObject(VirtualFolderId::PicturesAllPictures, folder)) {
        return false;
    }
    ChangedObjects changed;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        ReadChanged(sql, Changed::OfClasses, since, ObjectClassImageItem, ObjectClassImageItem,
                    changed);
    } catch (const std::exception& e) {
        LogSociError("UpdatePicturesAllPictures", e);
        return false;
    }
    // A picture's entry is looked for under All Pictures only: its entry in a
    // picture album has the same class and object and must stay where it is.
    std::vector<FlatEntry> entries = TakeFlatEntries(changed, [](ChangedObject& row) {
        return FlatEntry{row.id, ObjectClassImageItem, std::move(row.title)};
    });
    const std::string now = NowUtcIsoString();
    return WriteFlatList(db, "UpdatePicturesAllPictures", folder.id, std::move(entries), now, now);
}

// --- Music genres and albums --------------------------------------------------------

namespace {

void DeleteVirtualObjectsById(DBInterface* db, const char* operation, const std::vector<int>& ids) {
    if (ids.empty()) return;
    db->RunWriteTransaction(operation, [&](soci::session& sql) {
        int id = -1;
        soci::statement remove = (sql.prepare << "DELETE FROM virtual_objects WHERE id = :id", soci::use(id, "id"));
        for (const int each : ids) {
            id = each;
            remove.execute(true);
        }
        return true;
    });
}

// Albums whose tracks have all gone (deleted, or moved to another album)
// leave the listing, with their album metadata links.
void DeleteEmptyMusicAlbums(DBInterface* db) {
    db->RunWriteTransaction("ZORVA::MediaManager::UpdateMusicAlbum", [](soci::session& sql) {
        int parent = VirtualFolderId::MusicAlbum, cls = ObjectClassMusicAlbum;
        static const char* const kEmpty =
            "SELECT v.id FROM virtual_objects v WHERE v.parent_id = :parent AND v.class_id = :cls "
            "AND NOT EXISTS (SELECT 1 FROM virtual_objects c WHERE c.parent_id = v.id)";
        sql << std::string("DELETE FROM album_meta WHERE album_id IN (") + kEmpty + ")", soci::use(parent, "parent"),
            soci::use(cls, "cls");
        sql << std::string("DELETE FROM virtual_objects WHERE id IN (") + kEmpty + ")", soci::use(parent, "parent"),
            soci::use(cls, "cls");
        return true;
    });
}

}  // namespace

bool MediaManager::UpdateMusicGenre(const std::string& since) {
    Log().Log(3, "    Updating Music/Genre (since: %s) ...", since.c_str());
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return true;
    // Every genre, whatever changed: the list is short.
    std::vector<std::string> genres;
    const bool listed = GetMusicGenreList(genres, "");
    std::vector<TreeRow> children;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        ReadChildren(sql, VirtualFolderId::MusicGenre, children);
    } catch (const std::exception& e) {
        LogSociError("UpdateMusicGenre", e);
        return true;
    }
    // Genre containers match by exact title.
    std::unordered_map<std::string, int> containers;
    for (const TreeRow& row : children) {
        if (row.cls == ObjectClassMusicGenre && row.object == -1 && !row.title.empty()) {
            containers.emplace(row.title, row.id);
        }
    }
    const std::string now = NowUtcIsoString();
    TreeWriter writer(db, "UpdateMusicGenre");
    for (const std::string& genre : genres) {
        if (genre.empty()) continue;
        auto found = containers.find(genre);
        if (found != containers.end()) {
            writer.Update(found->second, VirtualFolderId::MusicGenre, ObjectClassMusicGenre, -1,
                          genre, now);
        } else {
            containers.emplace(genre, writer.Insert(VirtualFolderId::MusicGenre,
                                                    ObjectClassMusicGenre, -1, genre, ""));
        }
    }
    writer.Flush();
    // A genre no track has any more leaves the listing.
    if (listed) {
        const std::unordered_set<std::string> current(genres.begin(), genres.end());
        std::vector<int> unused;
        for (const TreeRow& row : children) {
            if (row.cls == ObjectClassMusicGenre && row.object == -1 && current.count(row.title) == 0) {
                unused.push_back(row.id);
            }
        }
        DeleteVirtualObjectsById(db, "ZORVA::MediaManager::UpdateMusicGenre", unused);
    }
    return true;
}

bool MediaManager::UpdateMusicAlbum(const std::string& since) {
    Log().Log(3, "    Updating Music/Album (since: %s) ...", since.c_str());
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    ChangedObjects tracks;
    std::vector<TreeRow> albums;
    std::vector<TreeRow> entries;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        try {
            ReadChanged(sql, Changed::TracksByAlbum, since, ObjectClassAudioItem,
                        ObjectClassMusicTrack, tracks);
        } catch (const std::exception& e) {
            LogSociError("GetRecentUpdatedTrackObjects", e);
            Log().Log(1, "Cannot get recent updated track objects! since: %s", since.c_str());
            return false;
        }
        ReadChildren(sql, VirtualFolderId::MusicAlbum, albums);
        std::vector<int> albumIds;
        for (const TreeRow& row : albums) albumIds.push_back(row.id);
        std::unordered_set<int> objects;
        for (const ChangedObject& row : tracks) objects.insert(row.id);
        ReadEntries(sql, albumIds, objects, entries);
    } catch (const std::exception& e) {
        LogSociError("UpdateMusicAlbum", e);
        return false;
    }

    std::unordered_map<std::string, TreeRow> containers = IndexByTitle(albums);
    std::unordered_map<int, TreeRow> trackEntries = FirstEntryByObject(entries);
    const std::string now = NowUtcIsoString();
    TreeWriter writer(db, "UpdateMusicAlbum");
    for (const ChangedObject& track : tracks) {
        if (!track.hasDetail) {
            Log().Log(1, "Error: Cannot get MediaObjectDetail with object_id: %d", track.id);
            Log().Log(1, "Error: Cannot update music album track! object_id: %d", track.id);
            continue;
        }
        std::string album = track.album;
        if (album.empty()) {
            album = "Unknown";
            writer.SetDetailAlbum(track.detailId, album, now);
        }
        const std::string key = AsciiLower(album);
        auto container = containers.find(key);
        if (container == containers.end()) {
            TreeRow created{-1, VirtualFolderId::MusicAlbum, ObjectClassMusicAlbum, -1, album};
            created.id = writer.Insert(created.parent, created.cls, -1, album, now);
            container = containers.emplace(key, created).first;
        }
        const int containerId = container->second.id;
        auto entry = trackEntries.find(track.id);
        if (entry != trackEntries.end()) {
            TreeRow& row = entry->second;
            if (row.parent == containerId && row.title == track.title) continue;
            row.parent = containerId;
            row.title = track.title;
            writer.Update(row.id, row.parent, row.cls, track.id, row.title, now);
        } else {
            const int id =
                writer.InsertEntry(containerId, ObjectClassMusicTrack, track.id, track.title, now);
            trackEntries.emplace(
                track.id, TreeRow{id, containerId, ObjectClassMusicTrack, track.id, track.title});
        }
    }
    bool result = writer.Flush();
    if (!DeleteInvalidVirtualObjects("album")) {
        Log().Log(1, "[%s] Cannot delete invalid virtual objects! type: %s",
                  "ZORVA::MediaManager::UpdateMusicAlbum", "album");
    }
    DeleteEmptyMusicAlbums(db);
    return result;
}

bool MediaManager::CreateMusicAlbumContainer(const std::string& album) {
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    VirtualObject container(-1, VirtualFolderId::MusicAlbum, album, ObjectClassMusicAlbum, -1);
    container.update_time = NowUtcIsoString();
    if (!db->InsertVirtualObject(container)) {
        Log().Log(1, "Cannot create music album container! \n%s", container.ToJsonString().c_str());
        return false;
    }
    return true;
}

// --- TV series ----------------------------------------------------------------------

bool MediaManager::UpdateVideoAllTVSeries(const std::string& since) {
    Log().Log(3, "    Updating Video/All TVSeries (since: %s) ...", since.c_str());
    DBInterface* db = GetDBInterface();
    VirtualObject folder;
    if (db == nullptr || !GetVirtualObject(VirtualFolderId::VideoSeries, folder)) {
        Log().Log(1, "Cannot get container: %d", static_cast<int>(VirtualFolderId::VideoSeries));
        return false;
    }
    std::vector<std::string> names;
    if (!GetTVSeriesListFromObjects(names)) {
        Log().Log(1, "Cannot get all tv series names!");
        return false;
    }
    ChangedObjects episodes;
    bool episodesRead = true;
    std::vector<TreeRow> series;
    std::vector<TreeRow> entries;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        try {
            ReadChanged(sql, Changed::Episodes, since, 0, 0, episodes);
        } catch (const std::exception& e) {
            LogSociError("GetRecentUpdatedEpisodeObjects", e);
            episodesRead = false;
            episodes.clear();
        }
        ReadChildren(sql, VirtualFolderId::VideoSeries, series);
        std::vector<int> seriesIds;
        for (const TreeRow& row : series) seriesIds.push_back(row.id);
        std::unordered_set<int> objects;
        for (const ChangedObject& row : episodes) objects.insert(row.id);
        ReadEntries(sql, seriesIds, objects, entries);
    } catch (const std::exception& e) {
        LogSociError("UpdateVideoAllTVSeries", e);
        return false;
    }

    std::unordered_map<std::string, std::vector<const ChangedObject*>> episodesBySeries;
    for (const ChangedObject& row : episodes) episodesBySeries[row.series].push_back(&row);
    std::unordered_map<std::string, TreeRow> containers = IndexByTitle(series);
    std::unordered_map<int, TreeRow> episodeEntries = FirstEntryByObject(entries);
    const std::string now = NowUtcIsoString();
    TreeWriter writer(db, "UpdateVideoAllTVSeries");
    for (const std::string& name : names) {
        const std::string key = AsciiLower(name);
        auto container = containers.find(key);
        if (container == containers.end()) {
            TreeRow created{-1, VirtualFolderId::VideoSeries, ObjectClassVideoAlbum, -1, name};
            created.id = writer.Insert(created.parent, created.cls, -1, name, now);
            container = containers.emplace(key, created).first;
        }
        if (!episodesRead) {
            Log().Log(1, "Cannot get tv episode objects! series: %s, since: %s", name.c_str(),
                      since.c_str());
            continue;
        }
        const int containerId = container->second.id;
        for (const ChangedObject* episode : episodesBySeries[name]) {
            auto entry = episodeEntries.find(episode->id);
            if (entry != episodeEntries.end()) {
                TreeRow& row = entry->second;
                row.parent = containerId;
                row.title = episode->title;
                writer.Update(row.id, row.parent, row.cls, episode->id, row.title, now);
            } else {
                const int id = writer.InsertEntry(containerId, ObjectClassVideoItem, episode->id,
                                                  episode->title, now);
                episodeEntries.emplace(episode->id, TreeRow{id, containerId, ObjectClassVideoItem,
                                                            episode->id, episode->title});
            }
        }
    }
    bool result = writer.Flush();
    if (!DeleteInvalidVirtualObjects("series")) {
        Log().Log(1, "[%s] Cannot delete invalid virtual objects! type: %s",
                  "ZORVA::MediaManager::UpdateVideoAllTVSeries", "series");
    }
    return result;
}

// --- Picture albums -----------------------------------------------------------------

bool MediaManager::CreatePicturesAlbumContainers() {
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    std::vector<std::pair<int, std::string>> folders;  // folder object id, its title
    std::vector<TreeRow> children;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        int cls = ObjectClassImageItem, deleted = kDeleted, folder = -1;
        std::string path;
        soci::indicator iPath;
        soci::statement st =
            (sql.prepare << "SELECT p.parent_id, f.filepath FROM (SELECT DISTINCT parent_id "
                            "FROM objects WHERE class_id = :class_id AND status != :deleted "
                            "AND parent_id > 0) p LEFT JOIN objects f ON f.id = p.parent_id "
                            "ORDER BY p.parent_id",
             soci::into(folder), soci::into(path, iPath), soci::use(cls, "class_id"),
             soci::use(deleted, "deleted"));
        st.execute();
        while (st.fetch()) folders.emplace_back(folder, LastPathElement(TextOf(path, iPath)));
        ReadChildren(sql, VirtualFolderId::PicturesAlbum, children);
    } catch (const std::exception& e) {
        LogSociError("CreatePicturesAlbumContainers", e);
        return false;
    }
    std::unordered_map<int, TreeRow> containers;  // folder object id -> first container
    for (const TreeRow& row : children) {
        if (row.cls == ObjectClassPhotoAlbum) containers.emplace(row.object, row);
    }
    const std::string now = NowUtcIsoString();
    TreeWriter writer(db, "CreatePicturesAlbumContainers");
    for (const auto& folder : folders) {
        auto found = containers.find(folder.first);
        if (found == containers.end()) {
            writer.Insert(VirtualFolderId::PicturesAlbum, ObjectClassPhotoAlbum, folder.first,
                          folder.second, "");
        } else if (found->second.title != folder.second) {
            // A renamed folder keeps its album (and the pictures filed in it).
            writer.Update(found->second.id, VirtualFolderId::PicturesAlbum, ObjectClassPhotoAlbum,
                          folder.first, folder.second, now);
        }
    }
    return writer.Flush();
}

bool MediaManager::UpdatePicturesAlbum(const std::string& since) {
    Log().Log(3, "    Updating Pictures/Album (since: %s) ...", since.c_str());
    if (!CreatePicturesAlbumContainers()) {
        Log().Log(1, "Error to create picture albums!");
        return false;
    }
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    std::vector<TreeRow> albums;
    std::unordered_map<int, std::vector<std::pair<int, std::string>>> picturesByFolder;
    std::vector<TreeRow> entries;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        ReadChildren(sql, VirtualFolderId::PicturesAlbum, albums);
        int cls = ObjectClassImageItem, deleted = kDeleted, id = -1, folder = -1;
        std::string path;
        soci::indicator iPath;
        soci::statement st =
            (sql.prepare
                 << "SELECT id, parent_id, filepath FROM objects WHERE class_id = :class_id "
                    "AND status != :deleted AND update_time >= :since ORDER BY id",
             soci::into(id), soci::into(folder), soci::into(path, iPath),
             soci::use(cls, "class_id"), soci::use(deleted, "deleted"), soci::use(since, "since"));
        st.execute();
        std::unordered_set<int> objects;
        while (st.fetch()) {
            picturesByFolder[folder].emplace_back(id, PathStem(TextOf(path, iPath)));
            objects.insert(id);
        }
        std::vector<int> albumIds;
        for (const TreeRow& row : albums) albumIds.push_back(row.id);
        ReadEntries(sql, albumIds, objects, entries);
    } catch (const std::exception& e) {
        LogSociError("UpdatePicturesAlbum", e);
        return false;
    }
    std::unordered_map<uint64_t, int> rows;  // (album, picture) -> entry id
    for (const TreeRow& row : entries) {
        if (row.cls == ObjectClassImageItem) {
            rows.emplace((static_cast<uint64_t>(static_cast<uint32_t>(row.parent)) << 32) |
                             static_cast<uint32_t>(row.object),
                         row.id);
        }
    }
    const std::string now = NowUtcIsoString();
    TreeWriter writer(db, "UpdatePicturesAlbum");
    for (const TreeRow& album : albums) {
        auto pictures = picturesByFolder.find(album.object);
        if (pictures == picturesByFolder.end()) continue;
        for (const auto& picture : pictures->second) {
            const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(album.id)) << 32) |
                                 static_cast<uint32_t>(picture.first);
            auto found = rows.find(key);
            if (found != rows.end()) {
                writer.Update(found->second, album.id, ObjectClassImageItem, picture.first,
                              picture.second, now);
            } else {
                rows.emplace(key, writer.InsertEntry(album.id, ObjectClassImageItem, picture.first,
                                                     picture.second, now));
            }
        }
    }
    return writer.Flush();
}

// --- Clean-up -----------------------------------------------------------------------

bool MediaManager::DeleteInvalidVirtualObjects(const std::string& type) {
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    if (type == "movie") return db->DeleteInvalidChildren(VirtualFolderId::VideoMovies);
    if (type == "series") return db->DeleteInvalidGrandChildren(VirtualFolderId::VideoSeries);
    if (type == "album") return db->DeleteInvalidGrandChildren(VirtualFolderId::MusicAlbum);
    Log().Log(1, "[%s] type '%s' is not supported!",
              "ZORVA::MediaManager::DeleteInvalidVirtualObjects", type.c_str());
    return false;
}

// --- Lookups ------------------------------------------------------------------------

namespace {

// Runs a read on the read-only pool; false (logged under `operation`) on a
// database error.
bool ReadOnly(DBInterface* db, const char* operation,
              const std::function<void(soci::session&)>& read) {
    if (db == nullptr) return false;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        read(sql);
    } catch (const std::exception& e) {
        LogSociError(operation, e);
        return false;
    }
    return true;
}

}  // namespace

bool MediaManager::GetRecentUpdatedTrackObjects(std::vector<int>& ids, const std::string& since) {
    return ReadOnly(GetDBInterface(), "GetRecentUpdatedTrackObjects", [&](soci::session& sql) {
        ChangedObjects rows;
        ReadChanged(sql, Changed::TracksByAlbum, since, ObjectClassAudioItem, ObjectClassMusicTrack,
                    rows);
        for (const ChangedObject& row : rows) ids.push_back(row.id);
    });
}

bool MediaManager::GetRecentUpdatedEpisodeObjects(std::vector<int>& ids, const std::string& series,
                                                  const std::string& since) {
    if (series.empty()) return false;
    return ReadOnly(GetDBInterface(), "GetRecentUpdatedEpisodeObjects", [&](soci::session& sql) {
        int deleted = kDeleted, id = -1;
        soci::statement st =
            (sql.prepare
                 << "SELECT o.id FROM objects o JOIN object_details d ON o.id = d.object_id "
                    "WHERE d.series = :series AND o.status != :deleted "
                    "AND (d.update_time >= :since OR o.update_time >= :since) "
                    "ORDER BY d.update_time DESC, o.id",
             soci::into(id), soci::use(series, "series"), soci::use(deleted, "deleted"),
             soci::use(since, "since"));
        st.execute();
        while (st.fetch()) ids.push_back(id);
    });
}

bool MediaManager::GetTVSeriesListFromObjects(std::vector<std::string>& names) {
    return ReadOnly(GetDBInterface(), "GetTVSeriesListFromObjects", [&](soci::session& sql) {
        int cls = ObjectClassVideoItem, deleted = kDeleted;
        std::string name;
        soci::statement st =
            (sql.prepare << "SELECT DISTINCT d.series FROM objects o JOIN object_details d "
                            "ON o.id = d.object_id WHERE o.class_id = :class_id "
                            "AND o.status != :deleted AND d.series != '' AND d.season > 0 "
                            "ORDER BY d.series",
             soci::into(name), soci::use(cls, "class_id"), soci::use(deleted, "deleted"));
        st.execute();
        while (st.fetch()) names.push_back(name);
    });
}

bool MediaManager::GetMusicGenreList(std::vector<std::string>& genres, const std::string& since) {
    DBInterface* db = GetDBInterface();
    if (db == nullptr) return false;
    try {
        soci::session sql(*db->GetConnectionPool(true));
        int audio = ObjectClassAudioItem, track = ObjectClassMusicTrack, deleted = kDeleted;
        std::string genre;
        soci::statement st =
            (sql.prepare << "SELECT DISTINCT d.genre FROM objects o JOIN object_details d "
                            "ON o.id = d.object_id WHERE o.class_id IN (:audio, :track) "
                            "AND o.status != :deleted AND d.genre != '' "
                            "AND (d.update_time >= :since OR o.update_time >= :since) "
                            "ORDER BY d.genre",
             soci::into(genre), soci::use(audio, "audio"), soci::use(track, "track"),
             soci::use(deleted, "deleted"), soci::use(since, "since"));
        st.execute();
        while (st.fetch()) genres.push_back(genre);
    } catch (const std::exception& e) {
        Log().Log(1, "Exception caught in GetMusicGenreList: %s", e.what());
        return false;
    }
    return true;
}

bool MediaManager::GetPicturesAlbumContainers(std::vector<int>& ids) {
    return ReadOnly(GetDBInterface(), "GetPicturesAlbumContainers", [&](soci::session& sql) {
        std::vector<TreeRow> rows;
        ReadChildren(sql, VirtualFolderId::PicturesAlbum, rows);
        for (const TreeRow& row : rows) ids.push_back(row.id);
    });
}

bool MediaManager::GetVirtualObjectWithGrandParentIdAndObjectId(int grandParentId, int objectId,
                                                                VirtualObject& node) {
    bool found = false;
    const bool ran = ReadOnly(
        GetDBInterface(), "GetVirtualObjectWithGrandParentIdAndObjectId", [&](soci::session& sql) {
            int id = -1, parent = -1, cls = 0, object = -1;
            std::string title, time;
            soci::indicator iId, iCls, iObject, iTitle, iTime;
            sql << "SELECT v1.id, v1.parent_id, v1.class_id, v1.object_id, v1.title, "
                   "v1.update_time FROM virtual_objects v1 LEFT JOIN virtual_objects v2 "
                   "ON v1.parent_id = v2.id WHERE v2.parent_id = :grand_parent_id "
                   "AND v1.object_id = :object_id ORDER BY v1.id LIMIT 1",
                soci::into(id, iId), soci::into(parent), soci::into(cls, iCls),
                soci::into(object, iObject), soci::into(title, iTitle), soci::into(time, iTime),
                soci::use(grandParentId, "grand_parent_id"), soci::use(objectId, "object_id");
            if (!sql.got_data()) return;
            found = true;
            node.id = IntOf(id, iId, -1);
            node.parent_id = parent;
            node.class_id = IntOf(cls, iCls, 0);
            node.object_id = IntOf(object, iObject, 0);
            node.title = TextOf(title, iTitle);
            node.update_time = TextOf(time, iTime);
        });
    return ran && found;
}

}  // namespace ZORVA
