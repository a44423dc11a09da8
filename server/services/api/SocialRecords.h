#pragma once
// Every account and social record; the server and the front-end read and write
// them with this same code.
#include "services/api/Account.h"
#include "services/api/ActivityMessage.h"
#include "services/api/FacebookComment.h"
#include "services/api/FacebookPost.h"
#include "services/api/FacebookProfile.h"
#include "services/api/FacebookUser.h"
#include "services/api/PostMediaLink.h"
#include "services/api/SocialAlert.h"
#include "services/api/UserProfile.h"
