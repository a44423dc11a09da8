#pragma once
// Server records to movie objects: for each kind of record (album, track,
// movie, online result, ...) a list of the movie members to fill, where each
// value comes from and how it is converted. The member names are the movie's
// contract; the lists are built in code, never read from a file.
//
// Reading the records runs on any thread; making the movie's objects from
// what was read runs on the UI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "frontend/kit/UiValue.h"

namespace ZORVA {

class MovieView;

// How one value is converted.
enum FieldKind : int {
    kFieldConstant = 0,        // sourceKey as a string ("type")
    kFieldConstantRecord = 1,  // sourceKey as a string ("recordType")
    kFieldIdText = 2,          // integer or decimal text -> decimal string
    kFieldText = 3,
    kFieldInteger = 4,
    kFieldNumber = 5,  // JSON doubles only
    kFieldDate = 6,    // "YYYY-MM-DD" -> com.zorva.utils.ZVDate
    kFieldTextList = 7,
    kFieldPosterFull = 8,
    kFieldPosterThumb = 9,
    kFieldPosterSmallThumb = 10,
    kFieldBackdropFull = 11,
    kFieldBackdropThumb = 12,
    kFieldGenres = 13,
};

// The record lists, by number.
enum FieldList : int {
    kListMusicAlbum = 0,
    kListMusicTrack = 1,
    kListMovie = 2,
    kListPhotoAlbum = 3,
    kListPhoto = 4,
    kListTvSeries = 5,
    kListTvEpisode = 6,
    kListPlaylistTrack = 7,
    kListOnlineMovie = 8,
    kListOnlineSeries = 9,
    kListOnlineTrack = 10,
    kFieldListCount = 11,
};

struct FieldMapping {
    std::string sourcePath;  // nested objects to descend into, "a/b"; empty for the record itself
    std::string sourceKey;   // member read; the text of a constant; a label for images
    int kind = kFieldText;
    bool toMetadata = false;  // MediaFileMetadata instead of MediaFile
    std::string uiMember;
    bool required = false;
    // Text entries: when the member is an object, its member of this name
    // is read instead (empty: an object is missing text).
    std::string objectKey;
};

struct FieldMappingTable {
    std::vector<std::vector<FieldMapping>> lists;

    // The list of that number; an empty list for any other number.
    const std::vector<FieldMapping>& List(int number) const;

    // The table the front-end converts with (filled by the metadata manager).
    static FieldMappingTable& Instance();
};

// Empties the table and fills its 11 lists.
void BuildFieldMappingTable(FieldMappingTable& table);

// A value converted from a record but not yet the movie's: made on any
// thread, turned into a movie value on the UI thread.
struct PreparedValue {
    enum Form : uint8_t { kText, kNumber, kTextList, kDate };
    Form form = kText;
    double number = 0;               // kNumber; kDate as year * 10000 + month * 100 + day
    std::string text;                // kText
    std::vector<std::string> texts;  // kTextList
};

struct PreparedMember {
    const std::string* name = nullptr;    // the movie member; lives as long as the table
    const FieldMapping* entry = nullptr;  // the entry it comes from, for messages; may be null
    bool toMetadata = false;
    bool required = false;  // the movie refusing it rejects the record
    PreparedValue value;
};

// One record ready for the movie: the members of its MediaFile (and
// MediaFileMetadata) in the order they are set.
struct PreparedRecord {
    std::vector<PreparedMember> members;
    bool withMetadata = true;  // a MediaFileMetadata is made and set as "metaData"
    // The record's "object_id" and "filepath" texts for the message of a
    // record the movie refuses ("<INVALID>", "<INVALID PATH>" when no text).
    std::string objectId, path;
};

// UI thread: appends the records' MediaFiles (each with its
// MediaFileMetadata as "metaData", its members set in order) to
// `collection`, the whole batch in as few calls into the movie as it can
// take. A record the movie cannot make, or whose required member it
// refuses, is logged and left out. The records are moved from. Returns how
// many were appended.
size_t HandOverRecords(MovieView& movie, PreparedRecord* records, size_t count, UiValue& collection);

// Applies one entry to `record`, writing into `target` (the MediaFile or its
// MediaFileMetadata, as the entry says). False when a required value is
// missing or the movie refuses the member.
bool ExtractData(MovieView& movie, const JsonValue& record, const FieldMapping& entry, UiValue& target);

// Prepares records of one list as ExtractData converts them entry by entry,
// but finds the members the entries read in one walk over each record
// rather than a lookup per entry. Reads JSON only, so it runs on any thread
// (one converter per thread); HandOverRecord gives the result to the movie.
class RecordConverter {
public:
    // `entries` must outlive the converter.
    explicit RecordConverter(const std::vector<FieldMapping>& entries);
    // The entries in order on `record` into `out`; the first required entry
    // whose value is missing stops it and is returned (null when none was).
    const FieldMapping* Prepare(const JsonValue& record, PreparedRecord& out);

private:
    void Find(json_object* record);

    const std::vector<FieldMapping>& entries_;
    std::vector<std::string> keys_;             // the record members read
    std::vector<int> memberSlot_, choiceSlot_, holderSlot_;  // per entry, into keys_; -1: none
    std::vector<json_object*> found_;           // per key, in the record at hand
    // The previous record's member names in order with their slots: records
    // of a list mostly come in one shape.
    std::vector<std::string> lastNames_;
    std::vector<int> lastSlots_;
};

// Asks for the memory of the records of a list ahead of their conversion.
// A browse's records were parsed long before the frame that converts them,
// so their members, keys and nested objects are out of the cache; walking
// a record a level deeper each time one is converted, some records ahead,
// lets those misses overlap the work on the record at hand. Reads only.
class RecordPrefetcher {
public:
    // `array` (a JSON array of records, or anything else: then it does
    // nothing) must outlive the prefetcher.
    explicit RecordPrefetcher(json_object* array);
    // Call before converting record `index`, in order.
    void Ahead(size_t index);

private:
    struct Pending {
        json_object* value;
        int step;
    };
    void Advance(const Pending& item);

    json_object* array_ = nullptr;
    size_t size_ = 0;
    std::vector<Pending> pending_, next_;
};

// The addresses an image kind (8 to 12) reads from the record's "images", in
// list order: the poster's or backdrop's "original", "thumbnail" or
// "thumbnail_small" of every element that has it as a string.
std::vector<std::string> CollectImageUrls(const JsonValue& record, int kind);

}  // namespace ZORVA
