#pragma once
// The program's calls into the UI movie. Only the calls that the lower floors
// make are declared here; the bridge's script interface implements them.

namespace ZORVA {

class UIScriptInterface {
public:
    virtual ~UIScriptInterface() = default;
    virtual bool SetFullScreenBtnVisible() = 0;
    virtual bool SetRestoreScreenBtnVisible() = 0;
};

}  // namespace ZORVA
