/*
 * Turns JSON media records into the movie's MediaFile objects, steered by tables that say for each
 * member where its value comes from and how it is read. The work has two stages: a RecordConverter
 * prepares a record as plain values without touching the movie, then HandOverRecords builds the
 * movie's objects from them, in one batch or call by call. The table has to be built first and
 * left unchanged while prepared records exist, since their members point at the entries. JSON
 * handles are borrowed, so a record must outlive its conversion. A RecordPrefetcher can run
 * alongside and request the memory of later records; it has no influence on the result.
 */
#include "frontend/bridge/FieldMappingTable.h"

#include <json-c/json.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Logger.h"
#include "frontend/kit/Movie.h"

namespace ZORVA {

namespace {

// Readable names for the last two arguments of Entry, so that a table row says which object the
// member lands on and whether a missing value rejects the record.
constexpr bool kFile = false;
constexpr bool kMeta = true;
constexpr bool kRequired = true;
constexpr bool kOptional = false;

// A source is split at its last slash: "parent/sources/musicbrainz_release" gives the path
// "parent/sources" and the key "musicbrainz_release", while "title" has an empty path and is its
// own key. The test on the kind relies on the two constant kinds having the lowest numbers.
FieldMapping Entry(const std::string& uiMember, const std::string& source, int kind, bool toMetadata,
                   bool required) {
    FieldMapping entry;
    entry.uiMember = uiMember;
    entry.kind = kind;
    entry.toMetadata = toMetadata;
    entry.required = required;
    // "a/b/key": descend into a, then b, read key. Constants keep their text whole.
    const size_t slash = kind <= kFieldConstantRecord ? std::string::npos : source.rfind('/');
    if (slash == std::string::npos) {
        entry.sourceKey = source;
    } else {
        entry.sourcePath = source.substr(0, slash);
        entry.sourceKey = source.substr(slash + 1);
    }
    return entry;
}

// A text entry whose member may also be an object: then its member
// `objectKey` is read.
FieldMapping ObjectEntry(const std::string& uiMember, const std::string& source, const std::string& objectKey,
                         bool toMetadata, bool required) {
    // The object key is the one difference from a plain text entry. Prepare uses it just when the
    // member turns out to be an object, so a text member is still taken as it is.
    FieldMapping entry = Entry(uiMember, source, kFieldText, toMetadata, required);
    entry.objectKey = objectKey;
    return entry;
}

// List returns a reference, so a number without a list needs an empty one that outlives the call.
const std::vector<FieldMapping> kNoList;

// A member of that JSON type on raw handles, for the lookups made for every
// record: no reference taken and dropped per lookup. Null when `object` is
// no object or the member is missing or of another type.
json_object* RawMember(json_object* object, const char* key, json_type type) {
    json_object* member = nullptr;
    // A member that is present but JSON null comes back from json-c as a null pointer and is
    // treated like a missing one. The handle returned is borrowed and dies with the object.
    if (object == nullptr || !json_object_is_type(object, json_type_object) ||
        !json_object_object_get_ex(object, key, &member) || member == nullptr ||
        !json_object_is_type(member, type)) {
        return nullptr;
    }
    return member;
}

// Copies by length instead of up to the first zero byte, so a text with an embedded zero stays
// whole. The caller must have checked that the handle is a JSON string.
std::string RawString(json_object* text) {
    return std::string(json_object_get_string(text), static_cast<size_t>(json_object_get_string_len(text)));
}

// The decimal number of `count` characters at `at`; false unless all are digits.
bool Digits(const std::string& text, size_t at, size_t count, int& out) {
    // There is no bounds check here: PrepareDate has already made sure of ten characters. For
    // "2011" the result grows 2, 20, 201, 2011. After a failure it holds the digits read so far,
    // so it counts only when true is returned.
    out = 0;
    for (size_t i = at; i < at + count; ++i) {
        // isdigit is undefined for negative values, which a byte above 127 becomes where char is
        // signed; hence the cast.
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

// The string element `index` of a raw array; `fallback` for any other.
std::string RawElementString(json_object* array, size_t index, const std::string& fallback) {
    // json-c returns null for an index past the end, which leads to the fallback just like an
    // element of another type.
    json_object* element = json_object_array_get_idx(array, index);
    return element != nullptr && json_object_is_type(element, json_type_string) ? RawString(element) : fallback;
}

// Works by the order of the kinds: the poster kinds come first and end with
// kFieldPosterSmallThumb, so a higher one means backdrop. A new image kind has to fit that order.
// The name serves twice, as the list inside "images" and as the record's own member holding the
// chosen index.
const char* ImageListName(int kind) { return kind <= kFieldPosterSmallThumb ? "poster" : "backdrop"; }

const char* ImageUrlKey(int kind) {
    if (kind == kFieldPosterThumb || kind == kFieldBackdropThumb) return "thumbnail";
    if (kind == kFieldPosterSmallThumb) return "thumbnail_small";
    return "original";
}

// The member `key` of a raw object as it is (null for a JSON null); null
// when `object` is no object or has no such member.
json_object* RawLookup(json_object* object, const char* key) {
    // Unlike RawMember this does not judge the type, because some kinds accept several: an id may
    // be an integer or text, and a text entry may meet an object.
    json_object* member = nullptr;
    if (object == nullptr || !json_object_is_type(object, json_type_object) ||
        !json_object_object_get_ex(object, key, &member)) {
        return nullptr;
    }
    return member;
}

// The record members an entry reads: its source member and, for images, the
// record's choice of poster or backdrop. Found by a walk over the record
// (`known`) or looked up here.
struct EntryMembers {
    // Tells a member known to be missing from one that was not looked up yet. When it is set, a
    // null member is final and Prepare makes no second lookup.
    bool known = false;
    json_object* member = nullptr;
    json_object* choice = nullptr;
};

// A whole decimal text: an optional minus and digits, nothing before or
// after, within int. Server records carry ids as text at times; "7b" or
// "1/../2" is no number at all.
bool WholeDecimal(const char* text, size_t length, int& out) {
    size_t i = 0;
    const bool negative = length > 0 && text[0] == '-';
    if (negative) ++i;
    // Empty text and a lone minus both end here, as neither has a digit.
    if (i >= length) return false;
    int64_t magnitude = 0;
    for (; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        magnitude = magnitude * 10 + (text[i] - '0');
        // Stops long before the 64-bit sum could overflow, however long the text is. The limit is
        // one above INT_MAX so that "-2147483648" gets through; the same digits without the minus
        // are refused after the loop.
        if (magnitude > static_cast<int64_t>(INT_MAX) + 1) return false;
    }
    const int64_t number = negative ? -magnitude : magnitude;
    if (number > INT_MAX) return false;
    out = static_cast<int>(number);
    return true;
}

// A JSON integer within int, or a whole decimal text.
bool IntOf(json_object* member, int& out) {
    if (member == nullptr) return false;
    if (json_object_is_type(member, json_type_int)) {
        // The range is tested on the 64-bit value before narrowing, so 3000000000 is refused and
        // not wrapped round. On failure the caller's number keeps what it had.
        const int64_t number = json_object_get_int64(member);
        if (number < INT_MIN || number > INT_MAX) return false;
        out = static_cast<int>(number);
        return true;
    }
    if (!json_object_is_type(member, json_type_string)) return false;
    return WholeDecimal(json_object_get_string(member), static_cast<size_t>(json_object_get_string_len(member)),
                        out);
}

// Visits the addresses of an image kind in the record's raw "images"
// object, in list order, until `visit` returns false.
template <typename Visit>
void ForEachImageUrlIn(json_object* images, int kind, Visit visit) {
    // The expected shape is an object with "poster" and "backdrop" arrays whose elements are
    // objects with one address per size. Whatever departs from this is passed over, so the visitor
    // receives nothing but JSON strings.
    json_object* list = images != nullptr && json_object_is_type(images, json_type_object)
                            ? RawMember(images, ImageListName(kind), json_type_array)
                            : nullptr;
    if (list == nullptr) return;
    const char* key = ImageUrlKey(kind);
    const size_t size = json_object_array_length(list);
    for (size_t i = 0; i < size; ++i) {
        json_object* url = RawMember(json_object_array_get_idx(list, i), key, json_type_string);
        if (url != nullptr && !visit(url)) return;
    }
}

template <typename Visit>
void ForEachImageUrl(const JsonValue& record, int kind, Visit visit) {
    ForEachImageUrlIn(RawLookup(record.Handle(), "images"), kind, visit);
}

// A range test, so the image kinds must stay consecutive from kFieldPosterFull to
// kFieldBackdropThumb. It also decides whether the record's choice of poster or backdrop is
// fetched.
bool IsImageKind(int kind) { return kind >= kFieldPosterFull && kind <= kFieldBackdropThumb; }

// Collects the members an entry writes.
class Members {
public:
    // Both arguments are kept by reference, and the members added store pointers into the entry.
    // The entry itself, not a temporary copy, therefore has to outlive the prepared members.
    Members(const FieldMapping& entry, std::vector<PreparedMember>& out) : entry_(entry), out_(out) {}

    bool Text(std::string&& text) { return Add(entry_.uiMember, PreparedValue::kText, std::move(text), 0); }
    bool Number(double number) { return Add(entry_.uiMember, PreparedValue::kNumber, std::string(), number); }
    bool Date(int year, int month, int day) {
        // Packs the date into the one number slot as decimal digits: 2011-07-05 becomes 20110705.
        // Realize and ForMovie take it apart again, so all three have to agree. Eight digits fit a
        // double and an int exactly.
        return Add(entry_.uiMember, PreparedValue::kDate, std::string(), year * 10000.0 + month * 100.0 + day);
    }
    bool Texts(std::vector<std::string>&& texts) {
        // Add has just appended this entry's member, so back() is the right one. The list is put
        // in afterwards because Add carries only a text and a number.
        Add(entry_.uiMember, PreparedValue::kTextList, std::string(), 0);
        out_.back().value.texts = std::move(texts);
        return true;
    }
    bool Genre(std::string&& text) {
        // The member keeps its name by address, so the name must be static: a local string would
        // be gone by the time the record is handed over.
        static const std::string genre = "genre";
        return Add(genre, PreparedValue::kText, std::move(text), 0);
    }

private:
    bool Add(const std::string& name, PreparedValue::Form form, std::string&& text, double number) {
        PreparedMember& member = out_.emplace_back();
        member.name = &name;
        member.entry = &entry_;
        member.toMetadata = entry_.toMetadata;
        member.required = entry_.required;
        member.value.form = form;
        member.value.text = std::move(text);
        member.value.number = number;
        return true;
    }

    const FieldMapping& entry_;
    std::vector<PreparedMember>& out_;
};

// Kinds 8 to 12: the chosen poster's or backdrop's address; the first when
// the record's choice is missing or outside the list.
bool PrepareImage(const FieldMapping& entry, const EntryMembers& found, Members& out) {
    int chosen = -1;
    if (!IntOf(found.choice, chosen)) chosen = -1;
    json_object* first = nullptr;
    json_object* picked = nullptr;
    int index = 0;
    // With choice 2 the walk visits 0, 1 and 2 and stops, as the next index is past it; with -1 it
    // stops after the first. If there are only two addresses, picked stays null and the first is
    // used. An image without an address of this size is not visited and takes no number, which is
    // the numbering CollectImageUrls gives as well.
    ForEachImageUrlIn(found.member, entry.kind, [&](json_object* url) {
        if (index == 0) first = url;
        if (index == chosen) picked = url;
        ++index;
        return index <= chosen;
    });
    // Without a single address an optional entry still writes an empty text, so the member gets
    // set in the movie; a required one fails.
    if (index == 0) return !entry.required && out.Text(std::string());
    return out.Text(RawString(picked != nullptr ? picked : first));
}

// "YYYY-MM-DD": four, two and two digits with one separator character
// between them. Anything else writes nothing and fails.
bool PrepareDate(const std::string& text, Members& out) {
    // The length must be tested first, because Digits reads fixed positions up to 9 without
    // looking for the end. The characters at 4 and 7 are not examined, so "2011/07/05" passes too.
    // Month and day have no range check, and the default "0000-00-00" relies on that.
    if (text.size() != 10) return false;
    int year = 0, month = 0, day = 0;
    if (!Digits(text, 0, 4, year) || !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day)) return false;
    return out.Date(year, month, day);
}

// One entry on `record` into `members`. False when a required value is
// missing (or a date has another form); the movie's own refusals come later.
bool Prepare(json_object* record, const FieldMapping& entry, EntryMembers found,
             std::vector<PreparedMember>& members) {
    // The recurring `!entry.required && out...` below does two jobs: a required entry fails before
    // anything is written, while an optional one writes the default of its kind and reports
    // success.
    Members out(entry, members);
    const std::string& key = entry.sourceKey;
    // Constants have no source member, their text sits in the key itself. For images the choice is
    // read from the same object that holds the "images" member.
    if (!found.known && entry.kind > kFieldConstantRecord) {
        found.member = RawLookup(record, key.c_str());
        if (IsImageKind(entry.kind)) found.choice = RawLookup(record, ImageListName(entry.kind));
    }
    json_object* member = found.member;
    switch (entry.kind) {
    case kFieldConstant:
    case kFieldConstantRecord: return out.Text(std::string(key));
    // Ids are normalised through int: 42, "42" and "042" all become the text "42", while "7b" is
    // treated like a missing id.
    case kFieldIdText: {
        int id = 0;
        if (IntOf(member, id)) return out.Text(std::to_string(id));
        return !entry.required && out.Text("-1");
    }
    case kFieldText: {
        // An object is entered only if the entry names a key for it. Otherwise it counts as no
        // text, and so does an object lacking that key, since RawMember then yields null.
        if (member != nullptr && json_object_is_type(member, json_type_object) && !entry.objectKey.empty()) {
            member = RawMember(member, entry.objectKey.c_str(), json_type_string);
        }
        if (member != nullptr && json_object_is_type(member, json_type_string)) return out.Text(RawString(member));
        return !entry.required && out.Text("Unknown");
    }
    case kFieldInteger: {
        int number = 0;
        if (IntOf(member, number)) return out.Number(number);
        return !entry.required && out.Number(-1);
    }
    case kFieldNumber: {
        if (member != nullptr && json_object_is_type(member, json_type_double)) {
            return out.Number(json_object_get_double(member));
        }
        return !entry.required && out.Number(0);
    }
    case kFieldDate: {
        if (member != nullptr && json_object_is_type(member, json_type_string)) {
            return PrepareDate(RawString(member), out);
        }
        // The default takes the same way through the parser and is packed as 0, so the movie gets
        // a date object made from year, month and day 0.
        return !entry.required && PrepareDate("0000-00-00", out);
    }
    case kFieldTextList:
    case kFieldGenres: {
        const bool genres = entry.kind == kFieldGenres;
        static const std::string other = "Other", unknown = "Unknown";
        const std::string& fallback = genres ? other : unknown;
        json_object* array = member != nullptr && json_object_is_type(member, json_type_array) ? member : nullptr;
        if (array == nullptr) {
            // Not a failure; a required entry just writes nothing.
            if (entry.required) return true;
            return out.Texts({fallback});
        }
        const size_t size = json_object_array_length(array);
        std::vector<std::string> texts;
        texts.reserve(size);
        // Elements that are no text are replaced, not dropped, so the list keeps its length and
        // positions: for genres, ["Drama", 5] becomes "Drama", "Other".
        for (size_t i = 0; i < size; ++i) texts.push_back(RawElementString(array, i, fallback));
        out.Texts(std::move(texts));
        // A genre entry writes two members: the whole list under its own name and the first
        // element alone as "genre". An empty array gives an empty list and no "genre", and the
        // fallback list above comes without one too.
        if (genres && size > 0) return out.Genre(RawElementString(array, 0, fallback));
        return true;
    }
    case kFieldPosterFull:
    case kFieldPosterThumb:
    case kFieldPosterSmallThumb:
    case kFieldBackdropFull:
    case kFieldBackdropThumb: return PrepareImage(entry, found, out);
    default: return false;
    }
}

// The entry with its source path walked down from `record` first.
bool PrepareAt(json_object* record, const FieldMapping& entry, const std::string& path, const std::string& fullPath,
               std::vector<PreparedMember>& members) {
    // Each call takes one step of the path. For "parent/sources" the first call enters "parent"
    // with "sources" left, the second enters "sources" with nothing left, and Prepare then reads
    // the key there. The full path is passed along unchanged, just for the log.
    if (path.empty()) return Prepare(record, entry, EntryMembers(), members);
    const size_t slash = path.find('/');
    const std::string head = path.substr(0, slash);
    const std::string rest = slash == std::string::npos ? "" : path.substr(slash + 1);
    if (json_object* inner = RawMember(record, head.c_str(), json_type_object)) {
        return PrepareAt(inner, entry, rest, fullPath, members);
    }
    // A missing step ends a required entry here. An optional one walks the remaining steps with a
    // null record, so it passes this point once for each step still to go before Prepare applies
    // the default.
    if (entry.required) {
        Logger::Instance().Log(LogLevelError, "Adding Metadata failed, unable to find subobject '%s'",
                               fullPath.c_str());
        return false;
    }
    // An optional part a record lacks is common (a track without album art,
    // a film without a cast): a whole listing of them is no news.
    Logger::Instance().Log(LogLevelTrace, "Record without subobject '%s': its default is used", fullPath.c_str());
    // The defaults of the kind, read from nothing.
    return PrepareAt(nullptr, entry, rest, fullPath, members);
}

// A prepared value as the movie's own.
bool Realize(MovieView& movie, PreparedValue&& value, UiValue& out) {
    // Texts are moved into the movie's value, so a prepared value can be realized just once.
    switch (value.form) {
    case PreparedValue::kText: out = UiValue::String(std::move(value.text)); return true;
    case PreparedValue::kNumber: out = UiValue::Number(value.number); return true;
    case PreparedValue::kTextList: {
        movie.CreateArray(&out);
        if (out.Node()) out.Node()->elements.reserve(value.texts.size());
        for (std::string& text : value.texts) out.PushBack(UiValue::String(std::move(text)));
        return true;
    }
    case PreparedValue::kDate: {
        // 20110705 comes apart as 20110705 / 10000 = 2011, 20110705 / 100 % 100 = 7 and 20110705 %
        // 100 = 5. Zeros fill the other four of the seven arguments.
        const int packed = static_cast<int>(value.number);
        const UiValue args[7] = {UiValue::Number(packed / 10000), UiValue::Number(packed / 100 % 100),
                                 UiValue::Number(packed % 100),   UiValue::Number(0),
                                 UiValue::Number(0),              UiValue::Number(0),
                                 UiValue::Number(0)};
        static const std::string dateClass = "com.zorva.utils.ZVDate";
        return movie.CreateObject(&out, dateClass, args, 7) && out.IsObject();
    }
    }
    return false;
}

// Uses up the member's value whether or not the movie accepts it, so a refused member cannot
// simply be tried again. Nothing is set on the target when the value itself could not be made.
bool SetPrepared(MovieView& movie, PreparedMember& member, UiValue& target) {
    UiValue value;
    return Realize(movie, std::move(member.value), value) && target.SetMember(*member.name, std::move(value));
}

// One record member by member, as a movie that makes its objects one call
// at a time wants it.
bool HandOverOne(MovieView& movie, PreparedRecord&& record, UiValue& file) {
    static const std::string fileClass = "com.zorva.model.MediaFile";
    static const std::string metadataClass = "com.zorva.model.MediaFileMetadata";
    UiValue metadata;
    // A call that reports success but yields no object is treated as a failure too, since the
    // members below need an object to be set on.
    if (!movie.CreateObject(&file, fileClass) || !file.IsObject()) {
        Logger::Instance().Log(LogLevelError, "Adding Metadata failed, unable to create AS object MediaFile");
        return false;
    }
    if (record.withMetadata && (!movie.CreateObject(&metadata, metadataClass) || !metadata.IsObject())) {
        Logger::Instance().Log(LogLevelError, "Adding Metadata failed, unable to create AS object MediaFileMetadata");
        return false;
    }
    // An optional member the movie refuses is just left out. A refused required one gives up the
    // record, and the half-filled file is then dropped by HandOverRecords without being appended.
    for (PreparedMember& member : record.members) {
        if (SetPrepared(movie, member, member.toMetadata ? metadata : file) || !member.required) continue;
        if (member.entry == nullptr) {
            // Only an episode's rows are made without a table entry.
            Logger::Instance().Log(LogLevelError, "Failed to add Episode info to collection");
            return false;
        }
        Logger::Instance().Log(LogLevelError, "Adding Metadata failed, error on ExtractData for '%s'->'%s'",
                               member.entry->sourceKey.c_str(), member.entry->uiMember.c_str());
        Logger::Instance().Log(LogLevelError, "Item (object_id = %s, path = '%s') not added!",
                               record.objectId.c_str(), record.path.c_str());
        return false;
    }
    static const std::string metaData = "metaData";
    // The metadata is attached last because it is moved into the file: a member set after that
    // would no longer find it here.
    if (record.withMetadata && !file.SetMember(metaData, std::move(metadata))) {
        Logger::Instance().Log(LogLevelError, "Adding Metadata failed, unable to add MediaFileMetadata to MediaFile");
        return false;
    }
    return true;
}

// A prepared value in the kit's form.
UiRecordValue ForMovie(PreparedValue&& value) {
    // The batch counterpart of Realize, with the same forms and the same unpacking of dates but no
    // call to the movie, which makes the objects later in AppendRecords. A new form has to be
    // added to both. The class name is static because the result keeps its address.
    static const std::string dateClass = "com.zorva.utils.ZVDate";
    UiRecordValue out;
    switch (value.form) {
    case PreparedValue::kText:
        out.form = UiRecordValue::kText;
        out.text = std::move(value.text);
        break;
    case PreparedValue::kNumber:
        out.form = UiRecordValue::kNumber;
        out.number = value.number;
        break;
    case PreparedValue::kTextList:
        out.form = UiRecordValue::kTextList;
        out.texts = std::move(value.texts);
        break;
    case PreparedValue::kDate: {
        const int packed = static_cast<int>(value.number);
        out.form = UiRecordValue::kObject;
        out.className = &dateClass;
        out.args = {static_cast<double>(packed / 10000), static_cast<double>(packed / 100 % 100),
                    static_cast<double>(packed % 100), 0, 0, 0, 0};
        break;
    }
    }
    return out;
}

}  // namespace

// On both routes the values are moved out of the records, so the caller must not hand them over
// again; entries, object id and path stay in place because the log lines need them. The result is
// the number of files that reached the collection. A record that fails is logged and does not stop
// the others.
size_t HandOverRecords(MovieView& movie, PreparedRecord* records, size_t count, UiValue& collection) {
    if (!movie.AppendsRecordsAtOnce()) {
        size_t appended = 0;
        for (size_t i = 0; i < count; ++i) {
            UiValue file;
            if (!HandOverOne(movie, std::move(records[i]), file)) continue;
            if (collection.PushBack(std::move(file))) {
                ++appended;
            } else {
                Logger::Instance().Log(LogLevelError, "Adding Metadata failed, unable to add MediaFile to Collection");
            }
        }
        return appended;
    }
    UiRecordBatch batch;
    // The same class and member names as in HandOverOne; they must be changed together, or the two
    // routes would fill the collection with different objects.
    batch.className = "com.zorva.model.MediaFile";
    batch.innerClass = "com.zorva.model.MediaFileMetadata";
    batch.innerMember = "metaData";
    batch.records.resize(count);
    for (size_t i = 0; i < count; ++i) {
        PreparedRecord& record = records[i];
        UiRecord& made = batch.records[i];
        made.withInner = record.withMetadata;
        // Members are placed one to one, none left out, because a refused member is reported by
        // its index and that index is looked up in record.members below. The names are passed as
        // pointers, so the records have to stay alive until AppendRecords returns.
        made.members.resize(record.members.size());
        for (size_t m = 0; m < record.members.size(); ++m) {
            PreparedMember& member = record.members[m];
            UiRecordMember& to = made.members[m];
            to.name = member.name;
            to.inner = member.toMetadata;
            to.required = member.required;
            to.value = ForMovie(std::move(member.value));
        }
    }
    std::vector<int> outcomes;
    movie.AppendRecords(collection, batch, outcomes);

    size_t appended = 0;
    // Bounded by both counts, so a movie that reports fewer outcomes than there are records is not
    // read past its end.
    for (size_t i = 0; i < count && i < outcomes.size(); ++i) {
        const int outcome = outcomes[i];
        const PreparedRecord& record = records[i];
        switch (outcome) {
        case kUiRecordAppended: ++appended; break;
        case kUiRecordNoObject:
            Logger::Instance().Log(LogLevelError, "Adding Metadata failed, unable to create AS object MediaFile");
            break;
        case kUiRecordNoInner:
            Logger::Instance().Log(LogLevelError,
                                   "Adding Metadata failed, unable to create AS object MediaFileMetadata");
            break;
        case kUiRecordInnerRefused:
            Logger::Instance().Log(LogLevelError,
                                   "Adding Metadata failed, unable to add MediaFileMetadata to MediaFile");
            break;
        case kUiRecordNotAppended:
            Logger::Instance().Log(LogLevelError, "Adding Metadata failed, unable to add MediaFile to Collection");
            break;
        default: {
            // The named outcomes are handled above; what remains is the index of the refused
            // member. Outcome 5 means record.members[5], whose entry supplies the names for the
            // log. A negative outcome becomes a huge size_t, fails the bound and leaves the entry
            // null.
            const size_t refused = static_cast<size_t>(outcome);
            const FieldMapping* entry = refused < record.members.size() ? record.members[refused].entry : nullptr;
            if (outcome < 0 || entry == nullptr) {
                // Only an episode's rows are made without a table entry.
                Logger::Instance().Log(LogLevelError, "Failed to add Episode info to collection");
                break;
            }
            Logger::Instance().Log(LogLevelError, "Adding Metadata failed, error on ExtractData for '%s'->'%s'",
                                   entry->sourceKey.c_str(), entry->uiMember.c_str());
            Logger::Instance().Log(LogLevelError, "Item (object_id = %s, path = '%s') not added!",
                                   record.objectId.c_str(), record.path.c_str());
            break;
        }
        }
    }
    return appended;
}

// The sign is tested before the cast, as a negative number would turn into a huge index. The
// reference stays good until the table is built again.
const std::vector<FieldMapping>& FieldMappingTable::List(int number) const {
    if (number < 0 || static_cast<size_t>(number) >= lists.size()) return kNoList;
    return lists[static_cast<size_t>(number)];
}

// One table shared by the whole process and made on the first call. The language makes that
// creation thread-safe, but not later changes to the lists.
FieldMappingTable& FieldMappingTable::Instance() {
    static FieldMappingTable table;
    return table;
}

// Rows are converted from top to bottom, which is also the order in which the members reach the
// movie. The first required row without a value ends the record, so the rows after it are not
// read.
void BuildFieldMappingTable(FieldMappingTable& table) {
    // Starts afresh on a repeated build, but destroys the old entries: references from List and
    // the pointers inside prepared members are dead afterwards.
    table.lists.clear();
    table.lists.resize(kFieldListCount);

    // An album is a container, so its id comes from "container_id", where a track or photo uses
    // "object_id". The three pictures are sizes in one "album_art" object and share one holder
    // slot in the converter.
    table.lists[kListMusicAlbum] = {
        Entry("type", "Music", kFieldConstant, kFile, kRequired),
        Entry("recordType", "Album", kFieldConstantRecord, kFile, kRequired),
        Entry("id", "container_id", kFieldIdText, kFile, kRequired),
        Entry("title", "title", kFieldText, kFile, kRequired),
        Entry("artist", "artist", kFieldText, kFile, kOptional),
        Entry("largeImage", "album_art/original", kFieldText, kFile, kOptional),
        Entry("thumbImageLarge", "album_art/thumbnail", kFieldText, kFile, kOptional),
        Entry("thumbImage", "album_art/thumbnail_small", kFieldText, kFile, kOptional),
        Entry("playCount", "play_count", kFieldInteger, kFile, kOptional),
        Entry("rating", "rating", kFieldNumber, kFile, kOptional),
        Entry("numChildren", "track_count", kFieldInteger, kFile, kOptional),
        Entry("dateLastViewedUTCString", "play_date", kFieldText, kFile, kOptional),
        Entry("duration", "duration", kFieldInteger, kMeta, kOptional),
        Entry("genres", "genres", kFieldGenres, kMeta, kOptional),
        Entry("yearReleased", "year", kFieldInteger, kMeta, kOptional),
        Entry("releaseDate", "release_date", kFieldDate, kMeta, kOptional),
    };
    // Unlike an album, a track must also bring "status" and "filepath" as text; without either of
    // them it is not added.
    table.lists[kListMusicTrack] = {
        Entry("type", "Music", kFieldConstant, kFile, kRequired),
        Entry("recordType", "", kFieldConstantRecord, kFile, kRequired),
        Entry("id", "object_id", kFieldIdText, kFile, kRequired),
        Entry("dbStatus", "status", kFieldText, kFile, kRequired),
        Entry("title", "title", kFieldText, kFile, kRequired),
        Entry("filePath", "filepath", kFieldText, kFile, kRequired),
        Entry("artist", "artist", kFieldText, kFile, kOptional),
        Entry("rating", "rating", kFieldNumber, kFile, kOptional),
        Entry("trackNumber", "track_no", kFieldInteger, kFile, kOptional),
        Entry("thumbImage", "album_art/thumbnail", kFieldText, kFile, kOptional),
        Entry("playCount", "play_count", kFieldInteger, kFile, kOptional),
        Entry("dateLastViewedUTCString", "play_date", kFieldText, kFile, kOptional),
        Entry("parentTitle", "album", kFieldText, kFile, kOptional),
        Entry("duration", "duration", kFieldInteger, kMeta, kOptional),
        Entry("genres", "genres", kFieldGenres, kMeta, kOptional),
        Entry("classification", "classification", kFieldText, kMeta, kOptional),
    };
    // The three picture rows read the same "images" member and differ by kind: largeImage takes
    // the chosen backdrop, the two thumbnails take the chosen poster in two sizes. The index rows
    // hand over the choices themselves, -1 when the record has none, so the movie learns both the
    // address and the choice.
    table.lists[kListMovie] = {
        Entry("type", "Movies", kFieldConstant, kFile, kRequired),
        Entry("recordType", "", kFieldConstantRecord, kFile, kRequired),
        Entry("id", "object_id", kFieldIdText, kFile, kRequired),
        Entry("dbStatus", "status", kFieldText, kFile, kRequired),
        Entry("title", "title", kFieldText, kFile, kRequired),
        Entry("filePath", "filepath", kFieldText, kFile, kRequired),
        Entry("largeImage", "images", kFieldBackdropFull, kFile, kOptional),
        Entry("thumbImageLarge", "images", kFieldPosterThumb, kFile, kOptional),
        Entry("thumbImage", "images", kFieldPosterSmallThumb, kFile, kOptional),
        Entry("thumbImageIndex", "poster", kFieldInteger, kFile, kOptional),
        Entry("largeImageIndex", "backdrop", kFieldInteger, kFile, kOptional),
        Entry("rating", "rating", kFieldNumber, kFile, kOptional),
        Entry("dateLastViewedUTCString", "play_date", kFieldText, kFile, kOptional),
        Entry("duration", "duration", kFieldInteger, kMeta, kOptional),
        Entry("genres", "genres", kFieldGenres, kMeta, kOptional),
        Entry("yearReleased", "year", kFieldInteger, kMeta, kOptional),
        Entry("releaseDate", "release_date", kFieldDate, kMeta, kOptional),
        Entry("classification", "classification", kFieldText, kMeta, kOptional),
        Entry("director", "casts/Director", kFieldTextList, kMeta, kOptional),
        Entry("synopsis", "description", kFieldText, kMeta, kOptional),
        Entry("cast", "casts/Actor", kFieldTextList, kMeta, kOptional),
    };
    table.lists[kListPhotoAlbum] = {
        Entry("type", "Photos", kFieldConstant, kFile, kRequired),
        Entry("recordType", "Album", kFieldConstantRecord, kFile, kRequired),
        Entry("id", "container_id", kFieldIdText, kFile, kRequired),
        Entry("title", "title", kFieldText, kFile, kRequired),
        Entry("numChildren", "photo_count", kFieldInteger, kFile, kOptional),
        Entry("rating", "rating", kFieldNumber, kFile, kOptional),
        Entry("dateAddedUTCString", "date_added", kFieldText, kFile, kOptional),
        Entry("dateLastViewedUTCString", "play_date", kFieldText, kFile, kOptional),
        Entry("largeImage", "album_art/original", kFieldText, kFile, kOptional),
        Entry("thumbImageLarge", "album_art/thumbnail", kFieldText, kFile, kOptional),
        Entry("thumbImage", "album_art/thumbnail_small", kFieldText, kFile, kOptional),
    };
    // The large picture of a photo is the photo's own file, hence largeImage from "filepath". That
    // row is optional here, while lists with a filePath row require it.
    table.lists[kListPhoto] = {
        Entry("type", "Photos", kFieldConstant, kFile, kRequired),
        Entry("recordType", "Image", kFieldConstantRecord, kFile, kRequired),
        Entry("id", "object_id", kFieldIdText, kFile, kRequired),
        Entry("title", "title", kFieldText, kFile, kRequired),
        Entry("rating", "rating", kFieldNumber, kFile, kOptional),
        Entry("dateAddedUTCString", "date_added", kFieldText, kFile, kOptional),
        Entry("dateLastViewedUTCString", "play_date", kFieldText, kFile, kOptional),
        Entry("thumbImageLarge", "thumbnail", kFieldText, kFile, kOptional),
        Entry("thumbImage", "thumbnail_small", kFieldText, kFile, kOptional),
        Entry("largeImage", "filepath", kFieldText, kFile, kOptional),
    };
    // A series is a container like an album but has poster and backdrop lists like a film. Its
    // thumbImage takes the "thumbnail" size, where a film's takes "thumbnail_small".
    table.lists[kListTvSeries] = {
        Entry("type", "TV Shows", kFieldConstant, kFile, kRequired),
        Entry("recordType", "Season", kFieldConstantRecord, kFile, kRequired),
        Entry("id", "container_id", kFieldIdText, kFile, kRequired),
        Entry("title", "title", kFieldText, kFile, kRequired),
        Entry("largeImage", "images", kFieldBackdropFull, kFile, kOptional),
        Entry("thumbImage", "images", kFieldPosterThumb, kFile, kOptional),
        Entry("thumbImageIndex", "poster", kFieldInteger, kFile, kOptional),
        Entry("largeImageIndex", "backdrop", kFieldInteger, kFile, kOptional),
        Entry("rating", "rating", kFieldNumber, kFile, kOptional),
        Entry("dateLastViewedUTCString", "play_date", kFieldText, kFile, kOptional),
        Entry("genres", "genres", kFieldGenres, kMeta, kOptional),
        Entry("yearReleased", "year", kFieldInteger, kMeta, kOptional),
        Entry("releaseDate", "release_date", kFieldDate, kMeta, kOptional),
        Entry("trackNumber", "episode_count", kFieldInteger, kFile, kOptional),
    };
    // numEpisode and trackNumber are both filled from "episode", for which the converter keeps one
    // shared slot. Pictures come from "album_art" here, not from the "images" lists that a series
    // uses.
    table.lists[kListTvEpisode] = {
        Entry("type", "TV Shows", kFieldConstant, kFile, kRequired),
        Entry("recordType", "", kFieldConstantRecord, kFile, kRequired),
        Entry("id", "object_id", kFieldIdText, kFile, kRequired),
        Entry("dbStatus", "status", kFieldText, kFile, kRequired),
        Entry("title", "title", kFieldText, kFile, kRequired),
        Entry("filePath", "filepath", kFieldText, kFile, kRequired),
        Entry("numEpisode", "episode", kFieldInteger, kFile, kOptional),
        Entry("trackNumber", "episode", kFieldInteger, kFile, kOptional),
        Entry("numSeason", "season", kFieldInteger, kFile, kOptional),
        Entry("rating", "rating", kFieldNumber, kFile, kOptional),
        Entry("duration", "duration", kFieldInteger, kMeta, kOptional),
        Entry("genres", "genres", kFieldGenres, kMeta, kOptional),
        Entry("yearReleased", "year", kFieldInteger, kMeta, kOptional),
        Entry("releaseDate", "release_date", kFieldDate, kMeta, kOptional),
        Entry("classification", "classification", kFieldText, kMeta, kOptional),
        Entry("director", "casts/Director", kFieldTextList, kMeta, kOptional),
        Entry("parentTitle", "series", kFieldText, kFile, kOptional),
        Entry("largeImage", "album_art/original", kFieldText, kFile, kOptional),
        Entry("thumbImage", "album_art/thumbnail_small", kFieldText, kFile, kOptional),
        Entry("thumbImageLarge", "album_art/thumbnail", kFieldText, kFile, kOptional),
        Entry("synopsis", "description", kFieldText, kMeta, kOptional),
        Entry("cast", "casts/Actor", kFieldTextList, kMeta, kOptional),
    };
    // Close to the track list, but "status" and "filepath" are not asked for, so an item without
    // them is still accepted.
    table.lists[kListPlaylistTrack] = {
        Entry("type", "Music", kFieldConstant, kFile, kRequired),
        Entry("recordType", "", kFieldConstantRecord, kFile, kRequired),
        Entry("id", "object_id", kFieldIdText, kFile, kRequired),
        Entry("title", "title", kFieldText, kFile, kRequired),
        Entry("artist", "artist", kFieldText, kFile, kOptional),
        Entry("rating", "rating", kFieldNumber, kFile, kOptional),
        Entry("trackNumber", "track_no", kFieldInteger, kFile, kOptional),
        // Playlist items are resolved one by one, and an item's "album_art" is
        // the object of its picture's addresses, not text.
        ObjectEntry("thumbImage", "album_art", "thumbnail", kFile, kOptional),
        Entry("playCount", "play_count", kFieldInteger, kFile, kOptional),
        Entry("dateLastViewedUTCString", "play_date", kFieldText, kFile, kOptional),
        Entry("parentTitle", "album", kFieldText, kFile, kOptional),
        Entry("duration", "duration", kFieldInteger, kMeta, kOptional),
        Entry("genres", "genres", kFieldGenres, kMeta, kOptional),
        Entry("classification", "classification", kFieldText, kMeta, kOptional),
    };
    // The required id lies under "sources", so a result without that object, or without this
    // service's id in it, is refused. The online lists have no recordType row, and that member is
    // left unset.
    table.lists[kListOnlineMovie] = {
        Entry("type", "Movies", kFieldConstant, kFile, kRequired),
        Entry("id", "sources/themoviedb", kFieldIdText, kFile, kRequired),
        Entry("title", "title", kFieldText, kFile, kRequired),
        Entry("yearReleased", "year", kFieldInteger, kMeta, kOptional),
        Entry("thumbImage", "album_art_thumb", kFieldText, kFile, kOptional),
    };
    table.lists[kListOnlineSeries] = {
        Entry("type", "TV Shows", kFieldConstant, kFile, kRequired),
        Entry("id", "sources/thetvdb", kFieldIdText, kFile, kRequired),
        Entry("title", "title", kFieldText, kFile, kRequired),
        Entry("yearReleased", "year", kFieldInteger, kMeta, kOptional),
        Entry("thumbImage", "album_art_thumb", kFieldText, kFile, kOptional),
    };
    // Both ids are taken as text, unlike the numeric ids of the other lists. parentId and
    // thumbImage lie two levels down, so the converter reaches them through PrepareAt and not
    // through a holder slot. "poster" is plain text here, not a list with a choice.
    table.lists[kListOnlineTrack] = {
        Entry("type", "Music", kFieldConstant, kFile, kRequired),
        Entry("id", "sources/musicbrainz_track", kFieldText, kFile, kRequired),
        Entry("parentId", "parent/sources/musicbrainz_release", kFieldText, kFile, kRequired),
        Entry("title", "title", kFieldText, kFile, kRequired),
        Entry("artist", "casts/singer", kFieldText, kFile, kOptional),
        Entry("parentTitle", "parent/title", kFieldText, kFile, kOptional),
        Entry("thumbImage", "parent/images/poster", kFieldText, kFile, kOptional),
    };
}

// Gives each source member one slot, so a record is walked once and not searched for every entry.
// In the film list largeImage gets slot 4 for "images" and 5 for "backdrop"; the thumbnails share
// slot 4 and take 6 for "poster", which thumbImageIndex then uses as well. The three slot vectors
// run parallel to the entries, with -1 where a slot does not apply.
RecordConverter::RecordConverter(const std::vector<FieldMapping>& entries) : entries_(entries) {
    auto slotOf = [this](const std::string& key) {
        for (size_t i = 0; i < keys_.size(); ++i) {
            if (keys_[i] == key) return static_cast<int>(i);
        }
        keys_.push_back(key);
        return static_cast<int>(keys_.size() - 1);
    };
    for (const FieldMapping& entry : entries_) {
        const bool direct = entry.kind > kFieldConstantRecord && entry.sourcePath.empty();
        memberSlot_.push_back(direct ? slotOf(entry.sourceKey) : -1);
        choiceSlot_.push_back(direct && IsImageKind(entry.kind) ? slotOf(ImageListName(entry.kind)) : -1);
        // One level down ("casts/Actor"): the object holding the member.
        const bool nested = entry.kind > kFieldConstantRecord && !entry.sourcePath.empty() &&
                            entry.sourcePath.find('/') == std::string::npos;
        holderSlot_.push_back(nested ? slotOf(entry.sourcePath) : -1);
    }
    // Sized after the loop, when all keys are known, so that each slot has its element.
    found_.resize(keys_.size());
}

void RecordConverter::Find(json_object* record) {
    // Old handles are cleared first: a member the new record lacks would otherwise still show the
    // previous record's value, which may already be freed.
    std::fill(found_.begin(), found_.end(), nullptr);
    if (record == nullptr || !json_object_is_type(record, json_type_object)) return;
    size_t position = 0;
    json_object_object_foreach(record, name, value) {
        int slot = -1;
        // When a record has its members in the same order as the one before, each name matches at
        // its position and one comparison replaces the search through the keys. Names of no
        // interest are remembered too, with slot -1. A different name costs the search and
        // replaces the remembered one, so the order affects the speed and not the result.
        if (position < lastNames_.size() && std::strcmp(lastNames_[position].c_str(), name) == 0) {
            slot = lastSlots_[position];
        } else {
            for (size_t i = 0; i < keys_.size(); ++i) {
                if (keys_[i] == name) {
                    slot = static_cast<int>(i);
                    break;
                }
            }
            if (position < lastNames_.size()) {
                lastNames_[position] = name;
                lastSlots_[position] = slot;
            } else {
                lastNames_.emplace_back(name);
                lastSlots_.push_back(slot);
            }
        }
        // A JSON null is stored as a null handle and so looks the same as a missing member.
        if (slot >= 0) found_[static_cast<size_t>(slot)] = value;
        ++position;
    }
}

// Returns null on success, otherwise the required entry that failed. In that case the output holds
// just the members made before it and is not fit to be handed over.
const FieldMapping* RecordConverter::Prepare(const JsonValue& record, PreparedRecord& out) {
    json_object* object = record.Handle();
    // A record that is no object is treated as one without members. With the album list, type and
    // recordType are still prepared, then the id fails and its entry is returned.
    if (object != nullptr && !json_object_is_type(object, json_type_object)) object = nullptr;
    Find(object);
    out.members.clear();
    // One more than the entries, for the additional "genre" member that a genre row writes; no
    // list has more than one such row.
    out.members.reserve(entries_.size() + 1);
    // Set whatever the list, even for photos, which have no metadata row, so their files receive a
    // metadata object as well.
    out.withMetadata = true;
    // For the log line of a record the movie refuses later.
    json_object* id = RawMember(object, "object_id", json_type_string);
    json_object* path = RawMember(object, "filepath", json_type_string);
    out.objectId = id != nullptr ? RawString(id) : "<INVALID>";
    out.path = path != nullptr ? RawString(path) : "<INVALID PATH>";
    for (size_t i = 0; i < entries_.size(); ++i) {
        const FieldMapping& entry = entries_[i];
        bool ok = false;
        if (memberSlot_[i] >= 0) {
            EntryMembers found;
            found.known = true;
            found.member = found_[static_cast<size_t>(memberSlot_[i])];
            if (choiceSlot_[i] >= 0) found.choice = found_[static_cast<size_t>(choiceSlot_[i])];
            // Qualified with the namespace because the plain name would find this member function
            // and not the free one.
            ok = ZORVA::Prepare(object, entry, found, out.members);
        } else if (holderSlot_[i] >= 0 && found_[static_cast<size_t>(holderSlot_[i])] != nullptr &&
                   json_object_is_type(found_[static_cast<size_t>(holderSlot_[i])], json_type_object)) {
            // The holder is already at hand, so its path need not be walked. The fresh
            // EntryMembers has known unset, which makes Prepare look the key up inside the holder.
            ok = ZORVA::Prepare(found_[static_cast<size_t>(holderSlot_[i])], entry, EntryMembers(), out.members);
        } else {
            // Constants, deeper paths, and a missing holder (logged there).
            ok = PrepareAt(object, entry, entry.sourcePath, entry.sourcePath, out.members);
        }
        // A failed optional entry, such as a date in another form, is passed over without a member
        // being written.
        if (!ok && entry.required) return &entry;
    }
    return nullptr;
}

namespace {

// Records this far ahead are walked: deep enough for the images' lists and
// elements of a movie record, near enough that what is fetched is still in
// the cache when the record's turn comes.
constexpr size_t kPrefetchDistance = 20;

// One request for every 64 bytes: a block of 130 bytes is asked for at offsets 0, 64 and 128. A
// prefetch is a hint to the processor and changes no data.
void PrefetchBytes(const void* at, size_t bytes) {
    const char* p = static_cast<const char*>(at);
    for (size_t i = 0; i < bytes; i += 64) __builtin_prefetch(p + i);
}

}  // namespace

// No reference is taken, so the array and its records must stay alive and unchanged for as long as
// Ahead is called.
RecordPrefetcher::RecordPrefetcher(json_object* array) {
    if (array != nullptr && json_object_is_type(array, json_type_array)) {
        array_ = array;
        size_ = json_object_array_length(array);
    }
}

// Each value goes through steps, one per record converted, so what one
// step asked for has arrived by the next: at 0 its own struct is there and
// the table or list behind it is asked for; at 1 the entries or elements;
// at 2 the keys, and the members start at 0 themselves.
void RecordPrefetcher::Advance(const Pending& item) {
    json_object* value = item.value;
    const bool object = json_object_is_type(value, json_type_object);
    if (!object && !json_object_is_type(value, json_type_array)) return;  // scalars: the struct was enough
    switch (item.step) {
    case 0:
        if (object) {
            __builtin_prefetch(json_object_get_object(value));
        } else {
            __builtin_prefetch(json_object_get_array(value));
        }
        break;
    case 1:
        if (object) {
            const lh_table* table = json_object_get_object(value);
            // The slot array is requested by its capacity and not by the number of entries,
            // because a hash table's entries lie scattered over it.
            if (table != nullptr) PrefetchBytes(table->table, static_cast<size_t>(table->size) * sizeof(lh_entry));
        } else {
            const array_list* list = json_object_get_array(value);
            if (list != nullptr) PrefetchBytes(list->array, list->length * sizeof(void*));
        }
        break;
    default:
        if (object) {
            const lh_table* table = json_object_get_object(value);
            if (table == nullptr) return;
            for (const lh_entry* entry = lh_table_head(table); entry != nullptr; entry = lh_entry_next(entry)) {
                __builtin_prefetch(lh_entry_k(entry));
                auto* member = static_cast<json_object*>(lh_entry_v(entry));
                if (member == nullptr) continue;
                __builtin_prefetch(member);
                // A member starts at step 0, as its own struct has just been requested, so each
                // level of nesting takes three calls. For record 20, queued by Ahead(0), the
                // members are requested at Ahead(3), the "poster" list at Ahead(6), its elements
                // at Ahead(9) and the addresses at Ahead(12), ahead of the record's own turn.
                next_.push_back({member, 0});
            }
        } else {
            const array_list* list = json_object_get_array(value);
            if (list == nullptr) return;
            for (size_t i = 0; i < list->length; ++i) {
                auto* element = static_cast<json_object*>(list->array[i]);
                if (element == nullptr) continue;
                __builtin_prefetch(element);
                next_.push_back({element, 0});
            }
        }
        // Returns instead of breaking out of the switch: the value has had its last step and must
        // not be queued again.
        return;
    }
    next_.push_back({value, item.step + 1});
}

// Meant to be called once per record with indexes rising from 0: each call moves the queued values
// on by one step and queues the record twenty places further on.
void RecordPrefetcher::Ahead(size_t index) {
    if (array_ == nullptr) return;
    // Advance appends to next_ while pending_ is being looped over; with a single vector the
    // loop's iterators would become invalid. The swap at the end lets both keep their storage for
    // the next call.
    next_.clear();
    for (const Pending& item : pending_) Advance(item);
    const size_t ahead = index + kPrefetchDistance;
    if (index == 0) {
        // The first records are converted before their walk could finish.
        for (size_t i = 1; i < ahead && i < size_; ++i) __builtin_prefetch(json_object_array_get_idx(array_, i));
    }
    // Near the end of the array nothing new is queued, and the values still waiting finish their
    // steps.
    if (ahead < size_) {
        json_object* record = json_object_array_get_idx(array_, ahead);
        if (record != nullptr) {
            __builtin_prefetch(record);
            next_.push_back({record, 0});
        }
    }
    pending_.swap(next_);
}

// Gives the addresses of the kind's size in list order, whatever the record's choice says. The
// test on the kind is needed because ImageListName would map a number outside the image kinds to
// one of the lists too.
std::vector<std::string> CollectImageUrls(const JsonValue& record, int kind) {
    std::vector<std::string> urls;
    if (!IsImageKind(kind)) return urls;
    ForEachImageUrl(record, kind, [&](json_object* url) {
        urls.push_back(RawString(url));
        return true;
    });
    return urls;
}

// Prepares one entry and sets it straight on the target. The entry's toMetadata flag is not
// consulted, so the caller picks the object. Unlike in a whole record, an optional entry can make
// this return false as well, for example when its date has another form.
bool ExtractData(MovieView& movie, const JsonValue& record, const FieldMapping& entry, UiValue& target) {
    std::vector<PreparedMember> members;
    json_object* object = record.Handle();
    if (object != nullptr && !json_object_is_type(object, json_type_object)) object = nullptr;
    bool ok = PrepareAt(object, entry, entry.sourcePath, entry.sourcePath, members);
    // SetPrepared stands to the left of the && so that each member is tried even after an earlier
    // failure; a genre entry can bring two.
    for (PreparedMember& member : members) ok = SetPrepared(movie, member, target) && ok;
    return ok;
}

}  // namespace ZORVA
