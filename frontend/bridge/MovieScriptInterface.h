#pragma once
// The script interface as the UI host drives it: bound to the movie it calls
// into, and handed the movie's own objects when the movie passes them.
#include "frontend/common/UIScriptInterface.h"

namespace ZORVA {

class MovieView;
class UiValue;

class MovieScriptInterface : public UIScriptInterface {
public:
    virtual void SetMovie(MovieView* view) = 0;
    virtual void ReleaseMovie() = 0;
    // The objects the movie hands over with "SetExternalInvoker" and
    // "SetZorvaModel"; an interface that does not call the movie ignores them.
    virtual void SetExternalInvoker(const UiValue&) {}
    virtual void SetModel(const UiValue&) {}
};

}  // namespace ZORVA
