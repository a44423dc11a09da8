#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "support/LogCapture.h"
#include "support/StandInServer.h"
#include "support/TestSupport.h"
#include "ZNetwork/HttpClient.h"

namespace fs = std::filesystem;
using namespace ZORVA;
using namespace ZORVA::test;

namespace {

const int64_t kLastModified = 1700000000;

// The resume tests use the modification time of a partial file to say which version of the remote
// file its bytes came from. The ASSERT leaves only this helper, so the calling test goes on after
// a failure here.
void SetMTime(const std::string& path, int64_t seconds) {
    struct utimbuf times;
    times.actime = static_cast<time_t>(seconds);
    times.modtime = static_cast<time_t>(seconds);
    ASSERT_EQ(0, utime(path.c_str(), &times));
}

DownloadTask TaskFor(const std::string& url, const std::string& folder, const std::string& name) {
    DownloadTask task;
    task.iUrl = url;
    task.iFolder = folder;
    task.iFileName = name;
    return task;
}

// Keeps a transfer that has gone quiet from holding a test up for the default minute.
HttpClient::Limits QuickLimits() {
    HttpClient::Limits limits;
    limits.connectTimeout = 5;
    limits.lowSpeedTime = 2;
    return limits;
}

}  // namespace

TEST(HttpClient, PlainRequestsReportStatusAsTheirContractSays) {
    StandInServer server;
    ASSERT_TRUE(server.IsRunning());
    server.ServeStatus("/missing", 404, "<h1>gone</h1>");
    server.ServeBytes("/doc", "hello");
    HttpClient client;

    std::string body = "kept:";
    // Here -101 means that a server answered with an error status; the -100 at the end of this
    // test means that no answer came at all.
    EXPECT_EQ(-101, client.Get(server.Url("/missing"), &body));
    EXPECT_EQ("kept:<h1>gone</h1>", body);  // appended, error page kept for the caller

    body.clear();
    EXPECT_EQ(0, client.Get(server.Url("/doc"), &body));
    EXPECT_EQ("hello", body);

    // Post and Delete do not judge the status.
    EXPECT_EQ(0, client.PostString(server.Url("/missing"), "a=1", &body));
    EXPECT_EQ(0, client.Delete(server.Url("/missing"), &body));
    EXPECT_EQ(0, client.Post(server.Url("/missing"), nullptr, 0, &body));
    auto posts = server.Requests("/missing");
    // The log holds the calls in order: Get, PostString, Delete, and Post with a null body.
    ASSERT_EQ(4u, posts.size());
    EXPECT_EQ("POST", posts[1].method);
    EXPECT_EQ("a=1", posts[1].body);
    EXPECT_EQ("DELETE", posts[2].method);
    EXPECT_EQ("", posts[3].body);

    // Nobody listens on a stopped server's port.
    const std::string deadUrl = server.Url("/doc");
    server.Stop();
    EXPECT_EQ(-100, client.Get(deadUrl, &body));
}

TEST(HttpClient, SelfSignedCertificateIsRefused) {
    TempDir dir;
    const std::string pem = dir.Join("server.pem");
    ASSERT_TRUE(MakeSelfSignedPem(pem));
    StandInServer::Options options;
    options.tlsCertificatePem = pem;
    StandInServer server(options);
    ASSERT_TRUE(server.IsRunning());
    server.ServeBytes("/secret", "payload");

    // The listener does speak TLS: without verification the page arrives.
    CURL* raw = curl_easy_init();
    std::string rawBody;
    // libcurl copies string options, so the temporary returned by Url() may go away after this
    // statement.
    curl_easy_setopt(raw, CURLOPT_URL, server.Url("/secret").c_str());
    curl_easy_setopt(raw, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(raw, CURLOPT_SSL_VERIFYHOST, 0L);
    // The unary plus turns the lambda into a plain function pointer, which is needed because
    // curl_easy_setopt is variadic and would otherwise be handed a closure object. Returning any
    // number other than s * n would make curl abort the transfer.
    curl_easy_setopt(raw, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* out) {
        static_cast<std::string*>(out)->append(d, s * n);
        return s * n;
    });
    curl_easy_setopt(raw, CURLOPT_WRITEDATA, &rawBody);
    ASSERT_EQ(CURLE_OK, curl_easy_perform(raw));
    curl_easy_cleanup(raw);
    ASSERT_EQ("payload", rawBody);

    HttpClient client;
    std::string body;
    EXPECT_EQ(-100, client.Get(server.Url("/secret"), &body));
    EXPECT_EQ("", body);
    // CheckUrl has codes of its own: 107 for this refused connection, 108 when the probe gets its
    // answer, as in the redirect test.
    EXPECT_EQ(107, client.CheckUrl(server.Url("/secret"), &body));
    TempDir out;
    DownloadTask task = TaskFor(server.Url("/secret"), out.Path(), "secret.bin");
    // The failed handshake ends the download as an ordinary failure, without a target file.
    EXPECT_EQ(102, client.DownloadBlock(task));
    EXPECT_FALSE(fs::exists(out.Join("secret.bin")));
}

TEST(HttpClient, RedirectsStayOnWebSchemesAndAreBounded) {
    StandInServer server;
    server.ServeBytes("/ok", "fine");
    server.Handle("/hop", [&](StandInExchange& ex) { ex.Send(302, "", {{"Location", server.Url("/ok")}}); });
    server.Handle("/to-file", [](StandInExchange& ex) { ex.Send(302, "", {{"Location", "file:///etc/hostname"}}); });
    server.Handle("/loop", [&](StandInExchange& ex) { ex.Send(302, "", {{"Location", server.Url("/loop")}}); });
    HttpClient client;

    std::string body;
    EXPECT_EQ(0, client.Get(server.Url("/hop"), &body));
    EXPECT_EQ("fine", body);
    std::string headers;
    EXPECT_EQ(108, client.CheckUrl(server.Url("/hop"), &headers));
    // The collected headers include the redirect's own answer, so its 302 can be found in them.
    EXPECT_NE(std::string::npos, headers.find("302"));

    body.clear();
    // The file scheme is refused as a redirect target here and as the starting URL at the end of
    // the test.
    EXPECT_EQ(-100, client.Get(server.Url("/to-file"), &body));
    EXPECT_EQ(-100, client.Get(server.Url("/loop"), &body));
    EXPECT_LE(server.RequestCount("/loop"), 6);  // the first request and at most five redirects
    EXPECT_EQ(-100, client.Get("file:///etc/hostname", &body));
}

// A call that starts on https or a loopback address stays there: a redirect to
// plain http elsewhere fails the call before anything is sent to the new host.
TEST(HttpClient, RedirectsNeverLeaveHttpsOrLoopback) {
    StandInServer sink;
    sink.ServeBytes("/answer", "{\"status\": \"success\"}");
    std::string away = sink.Url("/answer?token=42|SECRETTOKEN");
    away.replace(away.find("127.0.0.1"), 9, "0.0.0.0");
    StandInServer server;
    server.Handle("/hop", [&](StandInExchange& ex) { ex.Send(302, "", {{"Location", away}}); });
    // The first hop stays on loopback and is allowed, and only the second leads away, which shows
    // that the rule is applied at each hop and not just to the first redirect.
    server.Handle("/twice", [&](StandInExchange& ex) { ex.Send(302, "", {{"Location", server.Url("/hop")}}); });
    HttpClient client;
    LogCapture log;

    for (const char* path : {"/hop?token=42|SECRETTOKEN", "/twice"}) {
        SCOPED_TRACE(path);
        std::string body;
        EXPECT_EQ(-100, client.Get(server.Url(path), &body));
        EXPECT_EQ("", body);
    }
    EXPECT_EQ(0, sink.RequestCount("/answer"));
    EXPECT_TRUE(log.Contains("redirect to http://0.0.0.0:")) << ::testing::PrintToString(log.Lines());
    // The marker stands in the query of both the requested URL and the Location, so neither may be
    // logged with its query.
    EXPECT_FALSE(log.Contains("SECRETTOKEN"));
}

TEST(HttpClient, ProbesReadTimeLengthAndType) {
    StandInServer server;
    server.ServeBytes("/dated", std::string(1234, 'x'), kLastModified);
    server.ServeBytes("/undated", "abc");
    HttpClient client;

    DownloadTask task = TaskFor(server.Url("/dated"), ".", "x");
    RemoteFileInfo info;
    ASSERT_EQ(108, client.GetTaskFileInfo(task, &info));
    EXPECT_EQ(kLastModified, info.iFileTime);
    EXPECT_EQ(1234, info.iContentLength);
    EXPECT_EQ("application/octet-stream", info.iContentType);
    EXPECT_EQ(200, info.iResponseCode);
    // The result is stored in the task as well as in the caller's struct.
    EXPECT_EQ(kLastModified, task.iRemoteInfo.iFileTime);
    // The probe asks with HEAD, so no body is transferred for it.
    EXPECT_EQ(1, server.RequestCount("/dated", "HEAD"));

    ASSERT_EQ(108, client.GetRemoteFileInfo(server.Url("/undated"), &info));
    // The struct still held the time from the first probe; a reply without Last-Modified has to
    // overwrite it with -1.
    EXPECT_EQ(-1, info.iFileTime);
    EXPECT_EQ(3, info.iContentLength);
    EXPECT_EQ(3, client.GetContentLength(server.Url("/undated")));
}

// A partial file continues where it stopped only when the remote file is the same one;
// otherwise (changed file, server without ranges) the download starts again from zero.
struct ResumeCase {
    const char* name;
    // When false, the server answers a range request with 200 and the whole file.
    bool honourRange;
    bool partialMatchesRemote;  // partial bytes and file time belong to the current remote file
    // The HTTP status the server sends, not the client's result, which is 101 in all cases.
    int expectedStatus;
};

class HttpClientResume : public ::testing::TestWithParam<ResumeCase> {};

// The client asks for bytes from 100000 in every case and must go by the reply. After a 206 it
// adds the missing 200000 bytes to the partial file; after a 200 it has to drop the partial,
// because the body is the whole 300000 bytes and adding it would give 400000.
TEST_P(HttpClientResume, ResultEqualsTheRemoteFile) {
    const ResumeCase& c = GetParam();
    StandInServer server;
    StandInContent content = StandInContent::Generated(300000, 7, kLastModified);
    StandInServeOptions options;
    options.honourRange = c.honourRange;
    server.ServeContent("/big.bin", content, options);
    const std::string remote = content.Bytes();

    TempDir dir;
    const std::string temp = dir.Join(".zv_tmp_big.bin");
    const size_t partial = 100000;
    if (c.partialMatchesRemote) {
        ASSERT_TRUE(WriteFile(temp, remote.substr(0, partial)));
        SetMTime(temp, kLastModified);
    } else {
        // Any Z left in the result would betray old bytes that were kept. The file time, one hour
        // behind the remote one, is what tells the server that the partial belongs to another
        // version.
        ASSERT_TRUE(WriteFile(temp, std::string(partial, 'Z')));  // from an older version of the file
        SetMTime(temp, kLastModified - 3600);
    }

    HttpClient client;
    DownloadTask task = TaskFor(server.Url("/big.bin"), dir.Path(), "big.bin");
    ASSERT_EQ(101, client.DownloadBlock(task));
    EXPECT_EQ(remote, ReadFile(dir.Join("big.bin")));
    EXPECT_FALSE(fs::exists(temp));
    auto requests = server.Requests("/big.bin");
    // One request is enough: the client uses the full reply it got and does not ask a second time.
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("bytes=100000-", requests[0].Header("Range"));
    EXPECT_EQ(c.expectedStatus, requests[0].responseStatus);
}

// The case names become part of the test names, where gtest accepts no spaces or punctuation such
// as dashes.
INSTANTIATE_TEST_SUITE_P(Cases, HttpClientResume,
                         ::testing::Values(ResumeCase{"SameFile", true, true, 206},
                                           ResumeCase{"ChangedFile", true, false, 200},
                                           ResumeCase{"ServerIgnoresRange", false, true, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

// How a resume from byte 100 of a 1000-byte file fares with each kind of range reply,
// and that the next try (from a server that answers properly) ends with the real file.
struct RangeReplyCase {
    const char* name;
    int status;
    const char* contentRange;  // "" sends none
    // Equal values give an empty body, as in the cases that send only a status or break off at
    // once.
    size_t first, end;         // the body is remote[first, end)
    // What DownloadBlock returns for the first try; the second try has to return 101 in every case
    // that gets there.
    int expectedResult;
    size_t expectedPartial;    // bytes of the partial file afterwards; 0: no partial file
};

class HttpClientRangeReply : public ::testing::TestWithParam<RangeReplyCase> {};

TEST_P(HttpClientRangeReply, OnlyTheRestOfTheFileCompletesIt) {
    const RangeReplyCase& c = GetParam();
    StandInServer server;
    StandInContent content = StandInContent::Generated(1000, 11, kLastModified);
    const std::string remote = content.Bytes();
    server.Handle("/f.bin", [&](StandInExchange& ex) {
        std::vector<std::pair<std::string, std::string>> headers = {
            {"Last-Modified", StandInServer::HttpDate(kLastModified)}};
        // The first character of an empty string is the terminating zero, so such a case sends no
        // Content-Range at all.
        if (*c.contentRange) headers.push_back({"Content-Range", c.contentRange});
        ex.Send(c.status, remote.substr(c.first, c.end - c.first), headers, "application/octet-stream");
    });
    TempDir dir;
    const std::string temp = dir.Join(".zv_tmp_f.bin");
    const std::string target = dir.Join("f.bin");
    ASSERT_TRUE(WriteFile(temp, remote.substr(0, 100)));
    SetMTime(temp, kLastModified);

    HttpClient client;
    DownloadTask task = TaskFor(server.Url("/f.bin"), dir.Path(), "f.bin");
    EXPECT_EQ(c.expectedResult, client.DownloadBlock(task));
    // A successful case stops here: the target now exists, so another DownloadBlock would return
    // 101 without sending the second request that is counted below.
    if (c.expectedResult == 101) {
        EXPECT_EQ(remote, ReadFile(target));
        EXPECT_FALSE(fs::exists(temp));
        return;
    }
    EXPECT_FALSE(fs::exists(target)) << "a failed reply never becomes the file";
    if (c.expectedPartial > 0) {
        // Bytes that are kept have to be a true beginning of the remote file, since the next try
        // only adds to them.
        EXPECT_EQ(remote.substr(0, c.expectedPartial), ReadFile(temp));
    } else {
        EXPECT_FALSE(fs::exists(temp));
    }

    server.ServeContent("/f.bin", content);
    EXPECT_EQ(101, client.DownloadBlock(task));
    EXPECT_EQ(remote, ReadFile(target));
    EXPECT_FALSE(fs::exists(temp));
    auto requests = server.Requests("/f.bin");
    ASSERT_EQ(2u, requests.size());
    // The retry shows what the client made of the partial. After ShortRange it holds 100 + 10 =
    // 110 bytes, so the request says bytes=110-. Where the partial was dropped, the request has no
    // Range header and fetches the file from zero.
    if (c.expectedPartial > 0) {
        EXPECT_EQ("bytes=" + std::to_string(c.expectedPartial) + "-", requests[1].Header("Range"));
    } else {
        EXPECT_FALSE(requests[1].HasHeader("Range"));
    }
}

// WholeRest brings bytes 100 to 999, which is 900, and with the 100 on disk makes 1000. ShortRange
// is valid but leaves 890 missing, so it fails and keeps what it gained. A range that starts at 0,
// runs past the total or is not stated cannot be matched to the partial, which is dropped. The 416
// drops it too, otherwise each retry would repeat the same refused range. A 500 says nothing about
// the file, so the 100 bytes stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpClientRangeReply,
    ::testing::Values(RangeReplyCase{"WholeRest", 206, "bytes 100-999/1000", 100, 1000, 101, 0},
                      RangeReplyCase{"RestOfUnknownTotal", 206, "bytes 100-999/*", 100, 1000, 101, 0},
                      RangeReplyCase{"ShortRange", 206, "bytes 100-109/1000", 100, 110, 102, 110},
                      RangeReplyCase{"ShortRangeOfUnknownTotalCut", 206, "bytes 100-999/*", 100, 100, 102, 100},
                      RangeReplyCase{"RangeFromElsewhere", 206, "bytes 0-999/1000", 0, 1000, 102, 0},
                      RangeReplyCase{"RangePastTheTotal", 206, "bytes 100-1999/1000", 100, 1000, 102, 0},
                      RangeReplyCase{"NoContentRange", 206, "", 100, 1000, 102, 0},
                      RangeReplyCase{"NotSatisfiable", 416, "bytes */1000", 0, 0, 102, 0},
                      RangeReplyCase{"ServerError", 500, "", 0, 0, 102, 100}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClient, CutTransferLeavesPartialThatResumes) {
    StandInServer server;
    StandInContent content = StandInContent::Generated(200000, 3, kLastModified);
    StandInServeOptions cut;
    cut.stallAfter = 65536;
    // A stall of zero length turns the stall into a cut: the transfer ends after 65536 of 200000
    // bytes.
    cut.stallFor = std::chrono::milliseconds(0);
    server.ServeContent("/file.bin", content, cut);

    TempDir dir;
    HttpClient client;
    client.SetLimits(QuickLimits());
    DownloadTask task = TaskFor(server.Url("/file.bin"), dir.Path(), "file.bin");
    ASSERT_EQ(102, client.DownloadBlock(task));
    const std::string temp = dir.Join(".zv_tmp_file.bin");
    ASSERT_EQ(65536u, fs::file_size(temp));
    EXPECT_FALSE(fs::exists(dir.Join("file.bin")));

    // A plain download cut the same way keeps what arrived as well.
    EXPECT_EQ(-100, client.DownloadFile(server.Url("/file.bin"), "plain.bin", dir.Path()));
    // DownloadFile puts only a dot in front of the name, where DownloadBlock uses .zv_tmp_, so the
    // two do not share a temp file for the same target.
    EXPECT_EQ(65536u, fs::file_size(dir.Join(".plain.bin")));
    EXPECT_FALSE(fs::exists(dir.Join("plain.bin")));

    server.ServeContent("/file.bin", content);
    ASSERT_EQ(101, client.DownloadBlock(task));
    EXPECT_EQ(content.Bytes(), ReadFile(dir.Join("file.bin")));
    auto requests = server.Requests("/file.bin");
    // The three requests are the cut DownloadBlock, the cut DownloadFile and the resume, which is
    // therefore at index 2.
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ("bytes=65536-", requests[2].Header("Range"));
    // The test never sets the time of the partial here, so the client has to have kept the remote
    // Last-Modified from the cut transfer. If-Range makes the server send the rest only while the
    // file is unchanged, and the whole file otherwise.
    EXPECT_EQ(StandInServer::HttpDate(kLastModified), requests[2].Header("If-Range"));
    EXPECT_EQ(206, requests[2].responseStatus);
}

TEST(HttpClient, ErrorPagesNeverBecomeFiles) {
    StandInServer server;
    server.ServeStatus("/missing.jpg", 404, "<html>not found</html>");
    TempDir dir;
    HttpClient client;

    DownloadTask task = TaskFor(server.Url("/missing.jpg"), dir.Path(), "missing.jpg");
    EXPECT_EQ(102, client.DownloadBlock(task));
    // DownloadFile gives -100 for an error status too, where Get tells it apart as -101.
    EXPECT_EQ(-100, client.DownloadFile(server.Url("/missing.jpg"), "plain.jpg", dir.Path()));
    EXPECT_TRUE(fs::is_empty(dir.Path()));  // neither targets nor temp files

    // A partial file survives an error answer untouched, ready for a later resume.
    ASSERT_TRUE(WriteFile(dir.Join(".zv_tmp_missing.jpg"), "part"));
    EXPECT_EQ(102, client.DownloadBlock(task));
    EXPECT_EQ("part", ReadFile(dir.Join(".zv_tmp_missing.jpg")));
}

TEST(HttpClient, DownloadFileWritesTargetAndFailsWhenItCannotBePlaced) {
    StandInServer server;
    server.ServeBytes("/a.txt", "alpha");
    TempDir dir;
    HttpClient client;

    EXPECT_EQ(0, client.DownloadFile(server.Url("/a.txt"), "a.txt", dir.Path()));
    EXPECT_EQ("alpha", ReadFile(dir.Join("a.txt")));
    EXPECT_FALSE(fs::exists(dir.Join(".a.txt")));

    // A non-empty folder in the target's place cannot be replaced by the file.
    fs::create_directories(dir.Join("b.txt/inside"));
    EXPECT_EQ(-100, client.DownloadFile(server.Url("/a.txt"), "b.txt", dir.Path()));
    // The file name must not lead out of the given folder, so this one is refused.
    EXPECT_EQ(-100, client.DownloadFile(server.Url("/a.txt"), "../escape.txt", dir.Path()));
}

TEST(HttpClient, ExistingTargetIsKeptUnlessForced) {
    StandInServer server;
    server.ServeBytes("/p.jpg", "new");
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.Join("p.jpg"), "old"));
    HttpClient client;

    DownloadTask task = TaskFor(server.Url("/p.jpg"), dir.Path(), "p.jpg");
    // An existing target counts as success without a request, even though its content differs from
    // what the server has.
    EXPECT_EQ(101, client.DownloadBlock(task));
    EXPECT_EQ(0, server.TotalRequests());
    EXPECT_EQ("old", ReadFile(dir.Join("p.jpg")));

    task.iForceDownload = true;
    EXPECT_EQ(101, client.DownloadBlock(task));
    EXPECT_EQ("new", ReadFile(dir.Join("p.jpg")));
}

TEST(HttpClient, CredentialsTravelOnlyOverHttps) {
    StandInServer server;
    server.ServeBytes("/private", "data");
    TempDir dir;
    HttpClient client;
    DownloadTask task = TaskFor(server.Url("/private"), dir.Path(), "private");
    task.iUserName = "user";
    task.iPassword = "secret";
    // The task fails before anything is sent over plain http, so the server counts no request at
    // all.
    EXPECT_EQ(102, client.DownloadBlock(task));
    EXPECT_EQ(0, server.TotalRequests());

    task.iUserName.clear();
    task.iPassword.clear();
    // Post fields turn the download into a POST. The space in the value is sent as %20 and not as
    // a plus sign.
    task.iPostFields = {{"q", "a b"}};
    task.iReferer = "http://ref.example/";
    EXPECT_EQ(101, client.DownloadBlock(task));
    auto requests = server.Requests("/private");
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("POST", requests[0].method);
    EXPECT_EQ("q=a%20b", requests[0].body);
    EXPECT_EQ("http://ref.example/", requests[0].Header("Referer"));
    EXPECT_EQ(kDefaultUserAgent, requests[0].Header("User-Agent"));
}

namespace {
struct CallbackLog {
    std::atomic<int> calls{0};
    int id = 0;
    int result = 0;
};
// The first number is the task id and the second the result code; user is the pointer that was
// given to SetCallback.
void RecordCallback(const int* idAndResult, void* user) {
    auto* log = static_cast<CallbackLog*>(user);
    log->id = idAndResult[0];
    log->result = idAndResult[1];
    // The count is raised last, so whoever sees the new value of the atomic also sees the id and
    // result that belong to it.
    ++log->calls;
}
}  // namespace

TEST(HttpClient, DoDownloadTaskReportsEveryOutcomeOnce) {
    StandInServer server;
    server.ServeBytes("/f", "x");
    TempDir dir;
    HttpClient client;
    CallbackLog log;
    client.SetCallback(&RecordCallback, &log);

    DownloadTask ok = TaskFor(server.Url("/f"), dir.Path(), "f");
    ok.iTaskId = 41;
    EXPECT_EQ(101, client.DoDownloadTask(ok));
    EXPECT_EQ(1, log.calls.load());
    EXPECT_EQ(41, log.id);
    EXPECT_EQ(101, log.result);

    // The folder cannot be made (a file stands in its path): a file-system exception.
    ASSERT_TRUE(WriteFile(dir.Join("plain"), "file"));
    DownloadTask broken = TaskFor(server.Url("/f"), dir.Join("plain/sub"), "f");
    broken.iTaskId = 42;
    // The exception does not leave DoDownloadTask: it becomes result 102, and the callback is
    // still called, so a caller waiting for it is not left hanging.
    EXPECT_EQ(102, client.DoDownloadTask(broken));
    EXPECT_EQ(2, log.calls.load());
    EXPECT_EQ(42, log.id);
    EXPECT_EQ(102, log.result);
}

TEST(HttpClient, AbortEndsAStalledTransferPromptly) {
    StandInServer server;
    StandInServeOptions stall;
    // The server sends 1000 of 100000 bytes and then goes quiet, which leaves the worker thread
    // inside a transfer that makes no progress.
    stall.stallAfter = 1000;
    server.ServeContent("/slow", StandInContent::Generated(100000), stall);
    TempDir dir;
    HttpClient client;  // default limits: the low-speed guard alone would wait a minute
    DownloadTask task = TaskFor(server.Url("/slow"), dir.Path(), "slow");

    std::atomic<int> result{0};
    std::thread worker([&] { result = client.DownloadBlock(task); });
    // The temp file shows that the transfer is under way; an abort before that would not test a
    // running one.
    ASSERT_TRUE(server.WaitFor([&] { return fs::exists(dir.Join(".zv_tmp_slow")); }));
    const auto start = std::chrono::steady_clock::now();
    client.AbortTransfers();
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(102, result.load());
    // An abort counts as a failure, but the bytes that arrived stay on disk as after a cut.
    EXPECT_EQ(1000u, fs::file_size(dir.Join(".zv_tmp_slow")));
}

TEST(HttpClient, LoggedUrlsLoseSecrets) {
    // The query and the fragment are both cut off, since either may carry a token.
    EXPECT_EQ("https://host/api/items", HttpClient::UrlForLog("https://host/api/items?token=abc#frag"));
    // The user name and password go as well, while the port stays because it helps to find the
    // server.
    EXPECT_EQ("http://host:8080/x", HttpClient::UrlForLog("http://user:pw@host:8080/x?k=v"));
    // The line break is written out as the four characters \x0a, followed by the b of the URL, so
    // a URL cannot start a new line in the log.
    EXPECT_EQ("http://host/a\\x0ab", HttpClient::UrlForLog("http://host/a\nb"));
}
