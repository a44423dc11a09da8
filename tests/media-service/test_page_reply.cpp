// The exact bytes of folder listings of a small library, against replies kept
// from before the listings were made cheaper: clients parse these replies and
// some match their text, so any change of the bytes is a change of the
// interface. The library mixes plain tracks with texts that JSON escapes,
// non-ASCII and broken UTF-8, album art, genres and an active metadata node.
// With ZORVA_WRITE_REPLIES set the test writes the replies instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "JsonValue.h"
#include "database/DBInterface.h"
#include "database/MediaRecords.h"
#include "database/VirtualFolderTree.h"
#include "library/manager/MediaManager.h"
#include "support/MediaServiceHost.h"
#include "support/RawHttp.h"
#include "support/TestSupport.h"

using namespace ZORVA;
using namespace ZORVA::test;

namespace {

// The browse listing names this same number in its path, browse/4, so the nodes' container and
// that target have to change together.
constexpr int kAllMusic = 4;
constexpr int kClassTrack = 6;
constexpr int kClassAudioObject = 5;

// The rows of kTracks fill these fields by position, so a field added or moved here shifts the
// meaning of each value after it in the table.
struct Track {
    const char* title;
    const char* artist;
    const char* album;
    const char* genre;
    const char* albumArt;
    int trackNo;
    double rating;
};

// Order matters: a row's position gives its file name, size, duration, year and date, and the
// second row is the one that gets metadata. A row inserted in the middle therefore changes the
// replies for the rows behind it too.
const Track kTracks[] = {
    {"Plain", "Artist", "Album A", "Rock", "", 1, 3.5},
    {"Quote \" slash / back \\ tab \t", "A/B", "Album A", "Rock,Pop", "/art/a.jpg", 2, 0.0},
    {"Caf\xC3\xA9 \xE2\x99\xAB", "\xC3\x89lodie", "Album \xE2\x82\xAC", "", "http://example.com/x.png", 3, 5.0},
    {"Broken \xFF\xFE text", "Artist", "Album B", "Jazz", "", 4, 1.25},
    {"Line\nbreak \x01 control", "", "", "", "", 0, 4.75},
};

class PageReplyTest : public ::testing::Test {
protected:
    // The library is filled once and shared by the listings, which only read it. The filling runs
    // in a lambda without a return value because ASSERT_TRUE needs a void function around it.
    static void SetUpTestSuite()
    {
        service_ = new MediaServiceHost();
        ASSERT_TRUE(service_->Start([] {
            DBInterface* db = MediaManager::GetInstance().GetDBInterface();
            int file = 0;
            for (const Track& track : kTracks) {
                MediaObject object;
                object.class_id = kClassAudioObject;
                // The counter goes up here, so the lines below see the new value. The first track
                // becomes 1.mp3 with size 4000001, duration 181, year 1991 and the date
                // 2026-01-01.
                object.filepath = "/media/music/" + std::to_string(++file) + ".mp3";
                object.filesize = 4000000 + file;
                object.status = MediaStatusReady;
                MediaObjectDetail detail;
                detail.title = track.title;
                detail.artist = track.artist;
                detail.album = track.album;
                detail.SetGenres(track.genre);
                detail.album_art_url = track.albumArt;
                detail.track_no = track.trackNo;
                detail.rating = track.rating;
                detail.duration = 180 + file;
                detail.year = 1990 + file;
                // The zero is part of the text, so this gives a well-formed date for rows 1 to 9
                // only; a tenth row would yield 2026-01-010.
                detail.date_added = "2026-01-0" + std::to_string(file) + "T00:00:00Z";
                // Times are fixed instead of taken from the clock, since a run-dependent value
                // would make the bytes differ from the kept reply.
                detail.update_time = "2026-02-01T00:00:00Z";
                // The object goes in before its node, because the node is built from object.id,
                // which nothing here sets by hand.
                ASSERT_TRUE(db->InsertObjectAndDetail(object, detail));
                VirtualObject node(-1, kAllMusic, track.title, kClassTrack, object.id);
                node.update_time = "2026-02-01T00:00:00Z";
                ASSERT_TRUE(db->InsertVirtualObject(node));
                // The metadata disagrees with the detail on purpose of the check: its year is 1984
                // where the detail has 1992, and its title differs as well. A listing that took
                // either value from the other source would show in the bytes.
                if (file == 2) {
                    MetaDataInfo meta;
                    meta.id = 9001;
                    meta.parent_id = 0;
                    meta.type = "music";
                    meta.data = JsonObject::FromValue(JsonValue::Parse(
                        R"({"title": "From metadata", "images": {"cover": "/img/c.jpg"}, "year": 1984})"));
                    ASSERT_TRUE(db->InsertMetaData(meta));
                    ObjectMetaInfo link;
                    link.object_id = object.id;
                    link.meta_id = meta.id;
                    link.active = true;
                    link.update_time = "2026-02-01T00:00:00Z";
                    ASSERT_TRUE(db->InsertObjectMeta(link));
                }
            }
        }));
        port_ = service_->Port();
    }

    static void TearDownTestSuite()
    {
        delete service_;
        service_ = nullptr;
    }

    // The reply's body as sent, with what changes from run to run (the time
    // taken, the port) made constant.
    static std::string Body(const std::string& target)
    {
        const std::string port = std::to_string(port_);
        const RawHttpReply raw = SendRawHttp(
            port_, "GET /zorva/Media/" + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n");
        // This is an EXPECT because ASSERT cannot be used in a function that returns a value; the
        // body is still returned and compared after a wrong status.
        EXPECT_EQ(200, raw.status) << target;
        // The character class takes in signs and exponents, so a very short time written as
        // 1.2e-05 is replaced whole, just like 0.013.
        std::string body = std::regex_replace(raw.body, std::regex("\"_elapsed\": [-0-9.eE+]+"), "\"_elapsed\": 0.0");
        // The search goes on from the place just replaced. That cannot loop forever, since PORT
        // holds no digits and so never matches the port number again.
        for (size_t at = body.find(port); at != std::string::npos; at = body.find(port, at))
            body.replace(at, port.size(), "PORT");
        return body;
    }

    static MediaServiceHost* service_;
    static int port_;
};

MediaServiceHost* PageReplyTest::service_ = nullptr;
int PageReplyTest::port_ = 0;

// The name serves twice, as the file name of the kept reply and as the suffix of the test's name,
// so it has to be unique and fit for both.
struct Listing {
    const char* name;
    const char* target;
};

class PageReplyBytes : public PageReplyTest, public ::testing::WithParamInterface<Listing> {};

TEST_P(PageReplyBytes, AreTheKeptReply)
{
    const Listing& listing = GetParam();
    const std::string body = Body(listing.target);
    const std::string file =
        std::string(ZORVA_SOURCE_DIR) + "/tests/fixtures/replies/" + listing.name + ".json";
    // Only the presence of the variable counts, not its value. In this mode the test passes
    // without comparing anything.
    if (std::getenv("ZORVA_WRITE_REPLIES") != nullptr) {
        ASSERT_TRUE(WriteFile(file, body));
        return;
    }
    const std::string kept = ReadFile(file);
    // Without this check an empty body would match an empty kept reply and the test would pass.
    ASSERT_FALSE(kept.empty()) << file;
    EXPECT_EQ(kept, body) << listing.target;
}

// With five tracks, start=2&limit=2 leaves rows on both sides of the page, while
// start=1&limit=2000 asks for far more than remain. The last case has a dot in the callback name.
INSTANTIATE_TEST_SUITE_P(Listings, PageReplyBytes,
                         ::testing::Values(Listing{"whole", "music?limit=-1"},
                                           Listing{"first_page", "music?start=0&limit=2"},
                                           Listing{"middle_page", "music?start=2&limit=2"},
                                           Listing{"basic", "browse/4?start=1&limit=2000&mode=basic"},
                                           Listing{"jsonp", "music?limit=3&jsoncallback=take.it"}),
                         [](const ::testing::TestParamInfo<Listing>& info) { return std::string(info.param.name); });

}  // namespace
