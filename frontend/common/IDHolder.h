#pragma once
#include <string>

namespace ZORVA {

// Base of named objects (renderers, user interfaces).
class IDHolder {
public:
    virtual ~IDHolder() = default;
    virtual void SetID(const std::string& id) { id_ = id; }
    virtual std::string GetID() const { return id_; }

private:
    std::string id_;
};

}  // namespace ZORVA
