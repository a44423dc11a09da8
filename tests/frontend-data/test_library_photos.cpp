// A photo of the library is shown from its own file: the photos the server
// lists (their path is their picture) become pictures the movie may show,
// while a path in any other record does not.
#include <gtest/gtest.h>

#include <string>

#include "JsonValue.h"
#include "frontend/bridge/FieldMappingTable.h"
#include "frontend/bridge/MetadataManagerSF.h"
#include "frontend/kit/PictureRules.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace test {
namespace {

TEST(LibraryPhotos, APhotoTheServerListsIsAPictureTheMovieMayShow) {
    TempDir dir;
    const std::string photo = dir.Join("beach.jpg"), film = dir.Join("harbour.jpg");
    ASSERT_TRUE(WriteFile(photo, "a photo"));
    ASSERT_TRUE(WriteFile(film, "a still"));
    FieldMappingTable table;
    BuildFieldMappingTable(table);
    const PictureRules rules(1, {});
    std::string target, reason;
    ASSERT_EQ(rules.Judge(photo, target, reason), PictureRules::kRefused);

    const auto record = [](int id, const std::string& path) {
        JsonObject item;
        item.SetInt("object_id", id);
        item.SetString("title", "Item " + std::to_string(id));
        item.SetString("filepath", path);
        item.SetString("status", "ready");
        return item;
    };
    JsonArray photos, films;
    photos.Append(record(901, photo));
    films.Append(record(5001, film));
    int taken = 0;
    MetadataManagerSF::PrepareItems(table, films, kListMovie, nullptr, [&](PreparedRecord&&) { ++taken; });
    MetadataManagerSF::PrepareItems(table, photos, kListPhoto, nullptr, [&](PreparedRecord&&) { ++taken; });
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(rules.Judge(photo, target, reason), PictureRules::kLocalFile) << reason;
    EXPECT_EQ(rules.Judge(film, target, reason), PictureRules::kRefused);
}

}  // namespace
}  // namespace test
}  // namespace ZORVA
