/*
 * Implements the value that passes between program and movie: scalars sit in the value itself,
 * while objects and arrays live in a shared node. Member and element calls go to the node's script
 * when it has one, and otherwise to the lists kept in the node. Member reads and writes and
 * successful pushes are then reported to the owning view, if there is one, and calls on an owned
 * node are run by that view. ToJson turns a whole tree of values into text, guarding against
 * cycles.
 */
#include "frontend/kit/UiValue.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <unordered_set>

#include "JsonValue.h"
#include "frontend/kit/Movie.h"

namespace ZORVA {

// Expects the bare kind; a type code that still carries kUiManagedFlag matches no case and ends in
// the default.
const char* UiTypeName(int kind) {
    switch (kind) {
    case UiUndefined: return "UNDEFINED";
    case UiNull: return "NULL";
    case UiBool: return "BOOL";
    case UiNumber: return "NUMBER";
    case UiString: return "STRING";
    case UiWString: return "WSTRING";
    case UiObject: return "OBJECT";
    case UiArray: return "ARRAY";
    case UiDisplayObject: return "DISPLAYOBJECT";
    default: return "<TYPE NOT FOUND>";
    }
}

// Equal names give the same pointer, which stays good for the rest of the run because nothing is
// erased from the set. Nodes can therefore hold the pointer instead of a copy of the name. The
// lock covers the shared set; the empty name needs no entry there.
const std::string* InternClassName(const std::string& name) {
    static const std::string none;
    if (name.empty()) return &none;
    static std::mutex mutex;
    static std::unordered_set<std::string> names;  // elements stay where they are
    std::lock_guard<std::mutex> lock(mutex);
    return &*names.insert(name).first;
}

// Linear search, null when absent. The result points into the node's own list, so do not hold it
// across a change to that list.
UiValue* UiNode::FindMember(const std::string& memberName) {
    for (auto& member : members) {
        if (member.first == memberName) return &member.second;
    }
    return nullptr;
}

const UiFunction* UiNode::FindFunction(const std::string& functionName) const {
    for (const auto& function : functions) {
        if (function.first == functionName) return &function.second;
    }
    return nullptr;
}

UiValue UiValue::Null() {
    UiValue v;
    v.typeCode_ = UiNull;
    return v;
}

UiValue UiValue::Bool(bool value) {
    UiValue v;
    v.typeCode_ = UiBool;
    v.bool_ = value;
    return v;
}

UiValue UiValue::Number(double value) {
    UiValue v;
    v.typeCode_ = UiNumber;
    v.number_ = value;
    return v;
}

UiValue UiValue::String(const std::string& value) {
    UiValue v;
    v.typeCode_ = UiString;
    v.string_ = value;
    return v;
}

UiValue UiValue::String(std::string&& value) {
    UiValue v;
    v.typeCode_ = UiString;
    v.string_ = std::move(value);
    return v;
}

// The text stays UTF-8 in the same field that String fills; only the type code differs.
UiValue UiValue::WString(const std::string& utf8) {
    UiValue v = String(utf8);
    v.typeCode_ = UiWString;
    return v;
}

// Makes a new owner link on each call. A view that creates many nodes can share one link through
// the overload below.
UiValue UiValue::NewNode(int kind, const std::string& className, MovieView* owner) {
    std::shared_ptr<UiOwnerLink> link;
    if (owner) {
        link = std::make_shared<UiOwnerLink>();
        link->view = owner;
    }
    return NewNode(kind, InternClassName(className), link);
}

// The class pointer must not be null, since ClassName and ToJson dereference it unchecked;
// InternClassName("") serves for no class. A link whose view is already null counts as no owner,
// so the value gets neither the flag nor the link.
UiValue UiValue::NewNode(int kind, const std::string* internedClass, const std::shared_ptr<UiOwnerLink>& owner) {
    UiValue v;
    const bool managed = owner && owner->view;
    v.typeCode_ = kind | (managed ? kUiManagedFlag : 0);
    v.node_ = std::make_shared<UiNode>();
    v.node_->kind = kind;
    v.node_->className = internedClass;
    if (managed) v.node_->ownerLink = owner;
    return v;
}

UiValue UiValue::FromNode(const std::shared_ptr<UiNode>& node) {
    UiValue v;
    if (!node) return v;
    // The managed flag is worked out from the owner the node has now, not from the value that
    // first held it.
    v.typeCode_ = node->kind | (node->Owner() ? kUiManagedFlag : 0);
    v.node_ = node;
    return v;
}

bool UiValue::IsObject() const {
    const int kind = GetType();
    return kind == UiObject || kind == UiArray || kind == UiDisplayObject;
}

std::string UiValue::ClassName() const { return node_ ? *node_->className : std::string(); }

bool UiValue::HasMember(const std::string& name) const {
    if (node_ && node_->script) return node_->script->HasMember(name);
    return node_ && node_->FindMember(name) != nullptr;
}

bool UiValue::GetMember(const std::string& name, UiValue* out) const {
    if (!node_) return false;
    if (node_->script) {
        UiValue read;
        const bool found = node_->script->GetMember(name, &read);
        // Reported before the move below empties `read`; a failed lookup is reported too, with
        // found false.
        if (MovieView* owner = node_->Owner()) owner->NoteGetMember(*this, name, read, found);
        if (found && out) *out = std::move(read);
        return found;
    }
    const UiValue* member = node_->FindMember(name);
    const bool found = member != nullptr;
    if (found && out) *out = *member;
    if (MovieView* owner = node_->Owner()) owner->NoteGetMember(*this, name, found ? *member : UiValue(), found);
    return found;
}

bool UiValue::SetMember(const std::string& name, const UiValue& value) { return SetMember(name, UiValue(value)); }

// The refusal list is checked first, so a refused write reaches neither the script nor the node.
// An entry is either a member name, which blocks every value, or "name=text", which blocks one
// string: "state=open" refuses "open" for state but lets "closed" through. Refused writes are
// still reported, with false.
bool UiValue::SetMember(const std::string& name, UiValue&& value) {
    if (!node_) return false;
    const auto& list = node_->refused;
    const bool refused =
        !list.empty() && (std::find(list.begin(), list.end(), name) != list.end() ||
                          (value.IsString() &&
                           std::find(list.begin(), list.end(), name + "=" + value.GetString()) != list.end()));
    if (refused) {
        if (MovieView* owner = node_->Owner()) owner->NoteSetMember(*this, name, value, false);
        return false;
    }
    if (node_->script) {
        const bool ok = node_->script->SetMember(name, value);
        if (MovieView* owner = node_->Owner()) owner->NoteSetMember(*this, name, value, ok);
        return ok;
    }
    UiValue* member = node_->FindMember(name);
    if (member) {
        *member = std::move(value);
    } else {
        member = &node_->members.emplace_back(name, std::move(value)).second;
    }
    // Reports the stored member, because `value` has been moved from by now.
    if (MovieView* owner = node_->Owner()) owner->NoteSetMember(*this, name, *member, true);
    return true;
}

// An owned node leaves the call entirely to its view, with no fallback to the node's functions
// here; a node without an owner runs its own function directly. The answer is collected locally,
// so `result` keeps its old content when the call fails.
bool UiValue::Invoke(const std::string& name, UiValue* result, const UiValue* args, unsigned argCount) {
    if (!node_) return false;
    UiValue answer;
    bool ok = false;
    if (MovieView* owner = node_->Owner()) {
        ok = owner->InvokeNode(*this, name, args, argCount, &answer);
    } else if (const UiFunction* function = node_->FindFunction(name)) {
        ok = (*function)(args, argCount, &answer);
    }
    if (ok && result) *result = answer;
    return ok;
}

void UiValue::VisitMembers(const UiMemberVisitor& visitor) const {
    if (!node_) return;
    if (node_->script) {
        node_->script->VisitMembers(visitor);
        return;
    }
    const auto members = node_->members;  // a visitor may change the object
    for (const auto& member : members) visitor(member.first, member.second);
}

unsigned UiValue::GetArraySize() const {
    if (node_ && node_->script) return node_->script->GetArraySize();
    return node_ ? static_cast<unsigned>(node_->elements.size()) : 0;
}

bool UiValue::GetElement(unsigned index, UiValue* out) const {
    if (node_ && node_->script) return node_->script->GetElement(index, out);
    if (!node_ || index >= node_->elements.size()) return false;
    if (out) *out = node_->elements[index];
    return true;
}

// Writing past the end grows the array: index 5 in an array of 2 resizes it to 6 and leaves
// default values at 2 to 4. Unlike PushBack, this makes no report to the owner.
bool UiValue::SetElement(unsigned index, const UiValue& value) {
    if (!node_ || GetType() != UiArray) return false;
    if (node_->script) return node_->script->SetElement(index, value);
    if (index >= node_->elements.size()) node_->elements.resize(index + 1);
    node_->elements[index] = value;
    return true;
}

bool UiValue::PushBack(const UiValue& value) { return PushBack(UiValue(value)); }

bool UiValue::PushBack(UiValue&& value) {
    if (!node_ || GetType() != UiArray) return false;
    if (node_->script) {
        if (!node_->script->PushBack(value)) return false;
        if (MovieView* owner = node_->Owner()) owner->NotePushBack(*this, value);
        return true;
    }
    node_->elements.push_back(std::move(value));
    // The element is read back from the array since `value` was moved into it.
    if (MovieView* owner = node_->Owner()) owner->NotePushBack(*this, node_->elements.back());
    return true;
}

// The entry belongs to the node, so it applies to every value that shares it.
void UiValue::RefuseMember(const std::string& name) {
    if (node_) node_->refused.push_back(name);
}

// Nodes compare by identity: two separate objects with equal members are not the same. A string
// and a wide string with equal text differ by type, and NaN counts as the same as NaN, which a
// plain comparison would deny.
bool UiValue::SameAs(const UiValue& other) const {
    if (GetType() != other.GetType()) return false;
    if (node_ || other.node_) return node_ == other.node_;
    switch (GetType()) {
    case UiBool: return bool_ == other.bool_;
    case UiNumber: return number_ == other.number_ || (std::isnan(number_) && std::isnan(other.number_));
    case UiString:
    case UiWString: return string_ == other.string_;
    default: return true;
    }
}

namespace {

// `seen` holds the nodes on the path from the top down to here, not all nodes visited, and each is
// erased on the way out. An unnamed node reached twice side by side is thus written twice, and
// only one that contains itself becomes "<cycle>".
JsonValue ToJsonValue(const UiValue& value, std::set<const UiNode*>& seen) {
    JsonValue out;
    switch (value.GetType()) {
    case UiUndefined: {
        // Undefined gets a marker object so that it stays distinct from null.
        JsonObject marker;
        marker.SetString("type", "undefined");
        return marker;
    }
    case UiNull: return out;
    case UiBool: out = value.GetBool(); return out;
    case UiNumber: {
        const double n = value.GetNumber();
        // Whole numbers are written as integers, so 3.0 becomes 3 and 2.5 stays a double. The
        // bound lies just under 2^53, where doubles still represent every integer exactly and the
        // cast cannot overflow.
        if (std::isfinite(n) && n == std::floor(n) && std::fabs(n) < 9e15) {
            out = static_cast<int64_t>(n);
        } else if (std::isfinite(n)) {
            out = n;
        } else {
            // JSON has no literal for these, so they are written as strings.
            out = std::isnan(n) ? "NaN" : (n > 0 ? "Infinity" : "-Infinity");
        }
        return out;
    }
    case UiString:
    case UiWString: out = value.GetString(); return out;
    default: break;
    }
    const UiNode* node = value.Node().get();
    if (!node) return out;
    // Below the top, a named node is written as a reference such as "@model" instead of being
    // expanded. The top node has an empty `seen` and is written in full.
    if (!node->name.empty() && !seen.empty()) {
        out = "@" + node->name;
        return out;
    }
    if (seen.count(node)) {
        out = "<cycle>";
        return out;
    }
    seen.insert(node);
    if (node->script) {
        // The engine holds the data: read it through the value.
        if (value.IsArray()) {
            JsonArray array;
            const unsigned size = node->script->GetArraySize();
            for (unsigned i = 0; i < size; ++i) {
                UiValue element;
                node->script->GetElement(i, &element);
                array.Append(ToJsonValue(element, seen));
            }
            seen.erase(node);
            return array;
        }
        JsonObject object;
        if (!node->className->empty()) object.SetString("class", *node->className);
        node->script->VisitMembers(
            [&](const std::string& name, const UiValue& member) { object.SetValue(name, ToJsonValue(member, seen)); });
        seen.erase(node);
        return object;
    }
    if (value.IsArray()) {
        JsonArray array;
        // Null elements stay, so that later elements keep their indices.
        for (const UiValue& element : node->elements) {
            const JsonValue converted = ToJsonValue(element, seen);
            if (converted.IsNull()) {
                array.AppendNull();
            } else {
                array.Append(converted);
            }
        }
        seen.erase(node);
        return array;
    }
    JsonObject object;
    if (!node->name.empty()) object.SetString("@", node->name);
    if (!node->className->empty()) object.SetString("class", *node->className);
    for (const auto& member : node->members) object.SetValue(member.first, ToJsonValue(member.second, seen));
    seen.erase(node);
    return object;
}

}  // namespace

std::string UiValue::ToJson() const {
    std::set<const UiNode*> seen;
    JsonValue value = ToJsonValue(*this, seen);
    if (value.IsNull()) return "null";
    if (!value.IsString()) return value.AsString();
    // A string goes through a one-element array so that the JSON writer quotes and escapes it;
    // cutting the first and last character then removes the brackets. For hi the array text has 6
    // characters, and the 4 kept are the word with its quotes.
    JsonArray quoted;
    quoted.Append(value);
    const std::string text = quoted.AsString();  // ["..."]
    return text.substr(1, text.size() - 2);
}

}  // namespace ZORVA
