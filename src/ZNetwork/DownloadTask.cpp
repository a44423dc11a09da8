/*
 * Sets the defaults of a new task, which also stand for whatever the task-file loader does not
 * read back, such as timeouts and status.
 */
#include "ZNetwork/DownloadTask.h"

namespace ZORVA {

const char* const kDefaultUserAgent =
    "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.0; Trident/4.0; en-US)";

DownloadTask::DownloadTask()
    : iFolder("."),
      iUserAgent(kDefaultUserAgent),
      iConnectTimeout(0),
      iTimeout(0),
      iForceDownload(false),
      iPrepareOnly(false),
      iReuseExisting(false),
      iPriority(100),
      iTaskId(0),
      iStatus(kDownloadNew) {}

}  // namespace ZORVA
