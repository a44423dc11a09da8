#pragma once
// One row of `object_details`: the descriptive data of one MediaObject.
#include <string>
#include <vector>

#include "JsonValue.h"
#include "database/ThumbnailInfo.h"

namespace ZORVA {

struct MediaObjectDetail {
    int id = -1;
    int object_id = -1;  // the MediaObject it describes
    std::string artist;
    std::string album;
    std::string album_art_url;  // shown as "album_art" in replies
    int backdrop = 0;
    int bitrate = 0;
    std::string classification;
    std::string create_time;
    std::string creator;
    std::string date;
    std::string date_added;
    std::string description;
    int duration = 0;
    int episode = 0;
    std::string genre;                // `genres` joined with ","
    std::vector<std::string> genres;  // no column
    std::string language;
    std::string long_desc;
    int media_id = -1;  // -1 until one is assigned
    int play_count = 0;
    std::string play_date;
    int poster = 0;
    std::string publisher;
    std::string relation;
    std::string release_date;
    std::string restricted;
    double rating = 0.0;
    std::string rights;
    int season = 0;
    std::string series;
    std::string title;
    int track_no = 0;
    std::string update_time;
    int year = 0;
    std::vector<ThumbnailInfo> thumbnails;  // filled for replies; no column

    // Splits the text at every ",", "\", "/" and "|" into `genres` (empty pieces
    // dropped, pieces not trimmed) and sets `genre` to them joined with ",".
    void SetGenres(const std::string& text);

    JsonObject ToJsonObject() const;
    // Sets the members of ToJsonObject on `json`, in the same order; a member
    // `json` already has keeps its place and takes the new value.
    void WriteJson(JsonObject& json) const;
    std::string ToJsonString() const;
};

}  // namespace ZORVA
