/*
 * Builds movie objects from plain records, one kit call at a time. For each record it makes the
 * object and, when wanted, an inner object, sets the members on one or the other, hangs the inner
 * object in the outer one and pushes the result onto the collection. A failure that matters ends
 * that record alone, and the next one is still tried.
 */
#include "frontend/kit/UiRecord.h"

#include "frontend/kit/Movie.h"
#include "frontend/kit/UiValue.h"

namespace ZORVA {

namespace {

// The movie's own value for a member; false when the movie could not make it.
bool MakeValue(MovieView& movie, UiRecordValue&& value, UiValue& out) {
    switch (value.form) {
    case UiRecordValue::kText: out = UiValue::String(std::move(value.text)); return true;
    case UiRecordValue::kNumber: out = UiValue::Number(value.number); return true;
    case UiRecordValue::kTextList: {
        movie.CreateArray(&out);
        if (out.Node()) out.Node()->elements.reserve(value.texts.size());
        for (std::string& text : value.texts) out.PushBack(UiValue::String(std::move(text)));
        return true;
    }
    case UiRecordValue::kObject: {
        if (value.className == nullptr) return false;
        std::vector<UiValue> args;
        args.reserve(value.args.size());
        for (double number : value.args) args.push_back(UiValue::Number(number));
        return movie.CreateObject(&out, *value.className, args.data(), static_cast<unsigned>(args.size())) &&
               out.IsObject();
    }
    }
    return false;
}

int AppendOne(MovieView& movie, UiValue& collection, const UiRecordBatch& batch, UiRecord& record) {
    UiValue object, inner;
    if (!movie.CreateObject(&object, batch.className) || !object.IsObject()) return kUiRecordNoObject;
    if (record.withInner && (!movie.CreateObject(&inner, batch.innerClass) || !inner.IsObject()))
        return kUiRecordNoInner;
    // A value that cannot be made counts like a refused member: an optional one is skipped, a
    // required one at position 2 returns 2. The object is then dropped before it reaches the
    // collection.
    for (size_t i = 0; i < record.members.size(); ++i) {
        UiRecordMember& member = record.members[i];
        UiValue value;
        const bool set = MakeValue(movie, std::move(member.value), value) &&
                         (member.inner ? inner : object).SetMember(*member.name, std::move(value));
        if (!set && member.required) return static_cast<int>(i);
    }
    // Comes after the loop because the move gives up the inner value that the member calls still
    // need.
    if (record.withInner && !object.SetMember(batch.innerMember, std::move(inner))) return kUiRecordInnerRefused;
    if (!collection.PushBack(std::move(object))) return kUiRecordNotAppended;
    return kUiRecordAppended;
}

}  // namespace

void AppendRecordsOneByOne(MovieView& movie, UiValue& collection, UiRecordBatch& batch, std::vector<int>& outcomes) {
    outcomes.clear();
    outcomes.reserve(batch.records.size());
    for (UiRecord& record : batch.records) outcomes.push_back(AppendOne(movie, collection, batch, record));
}

}  // namespace ZORVA
