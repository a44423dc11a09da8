#pragma once
// Values of the UI kit stand-in: what the movie and the program hand each
// other. Scalars are held by value; objects, arrays and display objects are
// nodes on the movie's side, and copies of a value share its node (the kit's
// reference counting). Values the movie owns carry the managed flag 0x40 in
// their type code.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ZORVA {

enum UiValueType : int {
    UiUndefined = 0,
    UiNull = 1,
    UiBool = 2,
    UiNumber = 3,
    UiString = 4,
    UiWString = 5,
    UiObject = 6,
    UiArray = 7,
    UiDisplayObject = 8,
};

// Set on the type code of values the movie owns.
constexpr int kUiManagedFlag = 0x40;
// The kind of a type code: the managed flag and bits 4 and 5 cleared.
constexpr int kUiKindMask = 0x8F;

class UiValue;
struct UiNode;
struct UiOwnerLink;
class MovieView;

// Receives each member of an object: name, value.
using UiMemberVisitor = std::function<void(const std::string&, const UiValue&)>;

class UiValue {
public:
    UiValue() = default;
    static UiValue Undefined() { return UiValue(); }
    static UiValue Null();
    static UiValue Bool(bool value);
    static UiValue Number(double value);
    static UiValue String(const std::string& value);
    static UiValue String(std::string&& value);
    static UiValue WString(const std::string& utf8);
    // A new node of kind UiObject, UiArray or UiDisplayObject, owned by
    // `owner` (the movie) when given: it is then managed and its operations
    // are recorded and answered by the movie.
    static UiValue NewNode(int kind, const std::string& className = "", MovieView* owner = nullptr);
    // The same with a name InternClassName gave, owned by the movie the
    // link names (null: by none).
    static UiValue NewNode(int kind, const std::string* internedClass, const std::shared_ptr<UiOwnerLink>& owner);
    // A value of an existing node (undefined for null).
    static UiValue FromNode(const std::shared_ptr<UiNode>& node);

    // The full type code, flags included; tests may set odd codes.
    int GetTypeCode() const { return typeCode_; }
    void SetTypeCode(int code) { typeCode_ = code; }
    // The kind (type code & 0x8F).
    int GetType() const { return typeCode_ & kUiKindMask; }
    bool IsUndefined() const { return GetType() == UiUndefined; }
    bool IsNull() const { return GetType() == UiNull; }
    bool IsBool() const { return GetType() == UiBool; }
    bool IsNumber() const { return GetType() == UiNumber; }
    bool IsString() const { return GetType() == UiString || GetType() == UiWString; }
    bool IsArray() const { return GetType() == UiArray; }
    bool IsDisplayObject() const { return GetType() == UiDisplayObject; }
    // Objects, arrays and display objects.
    bool IsObject() const;
    bool IsManaged() const { return (typeCode_ & kUiManagedFlag) != 0; }

    bool GetBool() const { return bool_; }
    double GetNumber() const { return number_; }
    const std::string& GetString() const { return string_; }

    // Object operations; false for a value without a node, a missing member
    // or a member the object refuses.
    bool HasMember(const std::string& name) const;
    bool GetMember(const std::string& name, UiValue* out) const;
    bool SetMember(const std::string& name, const UiValue& value);
    bool SetMember(const std::string& name, UiValue&& value);
    bool Invoke(const std::string& name, UiValue* result, const UiValue* args, unsigned argCount);
    void VisitMembers(const UiMemberVisitor& visitor) const;
    // Arrays.
    unsigned GetArraySize() const;
    bool GetElement(unsigned index, UiValue* out) const;
    bool SetElement(unsigned index, const UiValue& value);
    bool PushBack(const UiValue& value);
    bool PushBack(UiValue&& value);

    // Makes the object refuse writes of `name` (tests of "cannot set member");
    // "name=text" refuses only writes of that string.
    void RefuseMember(const std::string& name);

    const std::shared_ptr<UiNode>& Node() const { return node_; }
    std::string ClassName() const;
    // Two values are the same node, or equal scalars.
    bool SameAs(const UiValue& other) const;

    // The value as JSON text: scalars as JSON, nodes as their members and
    // elements (deep, cycles cut), display objects with their name.
    std::string ToJson() const;

private:
    int typeCode_ = UiUndefined;
    bool bool_ = false;
    double number_ = 0;
    std::string string_;
    std::shared_ptr<UiNode> node_;
};

// The name of a kind in messages ("UNDEFINED" ... "DISPLAYOBJECT", else
// "<TYPE NOT FOUND>").
const char* UiTypeName(int kind);

// The one shared copy of a class name ("" included); the copies live as
// long as the program. Nodes hold class names this way: a movie makes
// thousands of nodes of a handful of classes.
const std::string* InternClassName(const std::string& name);

// The data of a node that lives in the movie's script engine: members and
// elements are read and written there, live.
class UiScriptObject {
public:
    virtual ~UiScriptObject() = default;
    virtual bool HasMember(const std::string& name) = 0;
    virtual bool GetMember(const std::string& name, UiValue* out) = 0;
    virtual bool SetMember(const std::string& name, const UiValue& value) = 0;
    virtual void VisitMembers(const UiMemberVisitor& visitor) = 0;
    virtual unsigned GetArraySize() = 0;
    virtual bool GetElement(unsigned index, UiValue* out) = 0;
    virtual bool SetElement(unsigned index, const UiValue& value) = 0;
    virtual bool PushBack(const UiValue& value) = 0;
};

// A function on a node, answered by the movie: arguments -> result; false
// when it fails.
using UiFunction = std::function<bool(const UiValue* args, unsigned argCount, UiValue* result)>;

// The movie that owns nodes, one link shared by all of them: a movie that
// goes away lets go of every node at once by clearing `view`.
struct UiOwnerLink {
    MovieView* view = nullptr;
};

struct UiNode {
    virtual ~UiNode() = default;
    int kind = UiObject;
    const std::string* className = InternClassName("");  // interned
    std::string name;  // named objects of a movie
    std::shared_ptr<UiOwnerLink> ownerLink;
    std::vector<std::pair<std::string, UiValue>> members;  // in the order they were set
    std::vector<UiValue> elements;
    std::vector<std::string> refused;
    std::vector<std::pair<std::string, UiFunction>> functions;
    // Set on nodes whose data the script engine holds (they are of a type
    // derived from UiNode); the member and element lists above stay empty.
    UiScriptObject* script = nullptr;

    MovieView* Owner() const { return ownerLink ? ownerLink->view : nullptr; }
    UiValue* FindMember(const std::string& name);
    const UiFunction* FindFunction(const std::string& name) const;
};

}  // namespace ZORVA
