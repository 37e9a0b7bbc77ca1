#pragma once
// An online photo service that cannot be reached, refuses a request or answers something we cannot
// use. Its text names the service and the reason, never a token or a signed address.
#include "platform/Errors.h"

class ECloudError : public EAppError {
public:
    using EAppError::EAppError;
};

// A request ended because the user disconnected or the program is closing: nothing to show.
class ECloudCancelled : public ECloudError {
public:
    using ECloudError::ECloudError;
};
