#pragma once
// Records the program hands the movie in one go: each becomes a new object of
// one movie class, with its members set in order (and, when it has one, an
// inner object of another class as one of its members), appended to a
// collection of the movie. A list of thousands of records costs a call into
// the movie per batch instead of one per object and member.
#include <cstdint>
#include <string>
#include <vector>

namespace ZORVA {

class MovieView;
class UiValue;

struct UiRecordValue {
    enum Form : uint8_t { kText, kNumber, kTextList, kObject };
    Form form = kText;
    double number = 0;               // kNumber
    std::string text;                // kText
    std::vector<std::string> texts;  // kTextList: an array of these strings
    // kObject: a new object of this movie class (the string lives as long as
    // the batch) made with these numbers as its arguments.
    const std::string* className = nullptr;
    std::vector<double> args;
};

struct UiRecordMember {
    const std::string* name = nullptr;  // lives as long as the batch
    bool inner = false;                 // set on the inner object
    bool required = false;              // the movie refusing it rejects the record
    UiRecordValue value;
};

struct UiRecord {
    std::vector<UiRecordMember> members;  // in the order they are set
    bool withInner = true;
};

struct UiRecordBatch {
    std::string className;    // each record's object
    std::string innerClass;   // its inner object's
    std::string innerMember;  // the member of the object the inner one becomes
    std::vector<UiRecord> records;
};

// What became of a record: appended, or why not. 0 and above: the index of
// the required member the movie refused (or whose value it could not make).
enum UiRecordOutcome : int {
    kUiRecordAppended = -1,
    kUiRecordNoObject = -2,      // the object was not made
    kUiRecordNoInner = -3,       // the inner object was not made
    kUiRecordInnerRefused = -4,  // the object refused the inner one as its member
    kUiRecordNotAppended = -5,   // the collection refused the object
};

// The records made member by member through the kit's value calls, which
// every movie answers: objects made by CreateObject, members set with
// SetMember, the object pushed with PushBack. `outcomes` gets one outcome per
// record, in order; the records' values are moved from.
void AppendRecordsOneByOne(MovieView& movie, UiValue& collection, UiRecordBatch& batch, std::vector<int>& outcomes);

}  // namespace ZORVA
