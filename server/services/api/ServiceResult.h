#pragma once
// Result codes shared by every service, the service host and both service APIs.
// A handler returns kServiceOk once it has written its reply envelope; any other
// value is a failure that the HTTP host turns into a generic error text.

namespace ZORVA {

enum ServiceResult : int {
    kServiceOk = 0,
    kServiceInvalidCallback = -1,      // callback without object or function; no in-process API
    kServiceNotLoggedIn = -11,         // an online call that needs a login
    kServiceNotFound = -200,           // in-process call to an unknown service
    kServiceInvalidData = -201,        // invalid request or reply data
    kServiceCommandNotFound = -203,
    kServiceEmptyOnlineAddress = -205,
    kServiceNotAvailable = -999,       // a needed part (host, manager, API) is missing
};

}  // namespace ZORVA
