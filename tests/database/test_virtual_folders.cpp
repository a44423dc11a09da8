// The fixed folders of the virtual folder tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/VirtualFolderTree.h"

namespace ZORVA {
namespace {

// The expected state of one folder. The key is the id in upper-case hexadecimal without leading
// zeros: 257 is "101", 210 is "D2" and 2305 is "901". The title is the full path from below the
// root, and a parentId of -1 marks the root itself.
struct FolderCase {
    int id;
    const char* key;
    int parentId;
    const char* title;
};

// In key order, as the tree is iterated and written.
const std::vector<FolderCase> kFolders = {
    {0, "0", -1, "Root"},
    {1, "1", 0, "Music"},
    {16, "10", 2, "Video/Playlists"},
    {256, "100", 1, "Music/Contributing Artists"},
    {257, "101", 1, "Music/Rating"},
    {258, "102", 257, "Music/Rating/1 or more stars"},
    {259, "103", 257, "Music/Rating/2 or more stars"},
    {260, "104", 257, "Music/Rating/3 or more stars"},
    {261, "105", 257, "Music/Rating/4 or more stars"},
    {262, "106", 257, "Music/Rating/5 or more stars"},
    {263, "107", 1, "Music/Album Artist"},
    {264, "108", 1, "Music/Composer"},
    {17, "11", 3, "Pictures/Playlists"},
    {18, "12", 0, "Playlists"},
    {19, "13", 18, "Playlists/All Playlists"},
    {20, "14", 1, "Music/Folders"},
    {21, "15", 2, "Video/Folders"},
    {22, "16", 3, "Pictures/Folders"},
    {23, "17", 18, "Playlists/Folders"},
    {2, "2", 0, "Video"},
    {512, "200", 2, "Video/Rating"},
    {513, "201", 512, "Video/Rating/1 or more stars"},
    {514, "202", 512, "Video/Rating/2 or more stars"},
    {515, "203", 512, "Video/Rating/3 or more stars"},
    {516, "204", 512, "Video/Rating/4 or more stars"},
    {517, "205", 512, "Video/Rating/5 or more stars"},
    {3, "3", 0, "Pictures"},
    {768, "300", 3, "Pictures/Rating"},
    {769, "301", 768, "Pictures/Rating/1 or more stars"},
    {770, "302", 768, "Pictures/Rating/2 or more stars"},
    {771, "303", 768, "Pictures/Rating/3 or more stars"},
    {772, "304", 768, "Pictures/Rating/4 or more stars"},
    {773, "305", 768, "Pictures/Rating/5 or more stars"},
    {774, "306", 768, "Pictures/Rating/Unrated"},
    {4, "4", 1, "Music/All Music"},
    {5, "5", 1, "Music/Genre"},
    {6, "6", 1, "Music/Artist"},
    {7, "7", 1, "Music/Album"},
    {8, "8", 2, "Video/All Video"},
    {9, "9", 2, "Video/Genre"},
    {2305, "901", 2, "Video/Movies"},
    {10, "A", 2, "Video/Actor"},
    {11, "B", 3, "Pictures/All Pictures"},
    {12, "C", 3, "Pictures/Date Taken"},
    {13, "D", 3, "Pictures/Album"},
    {210, "D2", 3, "Pictures/Keyword"},
    {14, "E", 2, "Video/Series"},
    {15, "F", 1, "Music/Playlists"},
};

// Walks the tree and the table side by side, so a missing, extra or misplaced folder shows up as
// well as a wrong field. Keys compare as text, not as numbers, which puts "10" (id 16) before "2".
TEST(VirtualFolderTree, HoldsTheFixedFoldersInKeyOrder) {
    const auto& nodes = VirtualFolderNodes();
    // Both sizes are asserted before the walk, so neither sequence can run out ahead of the other.
    ASSERT_EQ(nodes.size(), 48u);
    ASSERT_EQ(kFolders.size(), 48u);
    auto it = nodes.begin();
    for (const FolderCase& folder : kFolders) {
        ASSERT_NE(it, nodes.end());
        EXPECT_EQ(it->first, folder.key);
        const VirtualObject& node = it->second;
        EXPECT_EQ(node.id, folder.id) << folder.key;
        EXPECT_EQ(node.parent_id, folder.parentId) << folder.key;
        EXPECT_EQ(node.title, folder.title) << folder.key;
        // Fixed folders stand for no stored object: all of them share class 0, object id -1 and an
        // empty update time.
        EXPECT_EQ(node.class_id, 0) << folder.key;
        EXPECT_EQ(node.object_id, -1) << folder.key;
        EXPECT_EQ(node.update_time, "") << folder.key;
        EXPECT_EQ(VirtualFolderTree::KeyOf(folder.id), folder.key);
        ++it;
    }
}

// Checks the tree against itself, without the table: the title of a folder's parent must be the
// folder's own title cut at its last slash.
TEST(VirtualFolderTree, TitlesFollowTheParentChain) {
    for (const auto& [key, node] : VirtualFolderNodes()) {
        // The root's parent id is -1, which belongs to no node.
        if (node.id == VirtualFolderId::Root) continue;
        const VirtualObject* parent = VirtualFolderTree::FindById(node.parent_id);
        ASSERT_NE(parent, nullptr) << key;
        const std::string::size_type slash = node.title.rfind('/');
        // "Music/Rating/1 or more stars" must have the parent "Music/Rating". "Music" has no
        // slash, so its parent must be "Root", a name that is not part of the paths below it.
        const std::string parentTitle =
            slash == std::string::npos ? "Root" : node.title.substr(0, slash);
        EXPECT_EQ(parent->title, parentTitle) << node.title;
    }
}

TEST(VirtualFolderTree, LookupsByKeyAndId) {
    struct Lookup {
        const char* key;
        int id;
    };
    // The pair "15" and 21 tells keys from ids: read as a decimal id, "15" would wrongly give the
    // folder with key "F".
    for (const Lookup& l : {Lookup{"F", 15}, Lookup{"901", 2305}, Lookup{"D2", 210},
                            Lookup{"15", 21}, Lookup{"0", 0}}) {
        const VirtualObject* node = VirtualFolderTree::Find(l.key);
        ASSERT_NE(node, nullptr) << l.key;
        EXPECT_EQ(node->id, l.id) << l.key;
    }
    // Keys must match exactly. A leading zero or a lower-case letter misses, even though "0F" and
    // "f" have the same value as "F", and the empty key finds nothing.
    for (const char* missing : {"0F", "f", "d2", "", "24", "2306"}) {
        EXPECT_EQ(VirtualFolderTree::Find(missing), nullptr) << missing;
    }
    // Ties the named constants to the right folders by title, so a constant with a wrong number
    // fails here.
    EXPECT_EQ(VirtualFolderTree::FindById(VirtualFolderId::VideoMovies)->title, "Video/Movies");
    EXPECT_EQ(VirtualFolderTree::FindById(VirtualFolderId::MusicAlbum)->title, "Music/Album");
    EXPECT_EQ(VirtualFolderTree::FindById(VirtualFolderId::VideoSeries)->title, "Video/Series");
    // Ids 0 to 23 are all taken, so 24 is the first gap. The root's parent id of -1 must not
    // resolve to a node either.
    EXPECT_EQ(VirtualFolderTree::FindById(24), nullptr);
    EXPECT_EQ(VirtualFolderTree::FindById(-1), nullptr);
}

}  // namespace
}  // namespace ZORVA
