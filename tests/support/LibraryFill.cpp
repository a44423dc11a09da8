/*
 * Writes a synthetic music library over one pooled connection, using four prepared inserts whose
 * bound variables the loop rewrites before each execute. A track becomes one row in objects, one
 * in object_details and two in virtual_objects, the first under the All Music folder and the
 * second under its album's folder. An album's folder row is inserted when its first track comes
 * up, because the row id it receives is the parent of the entries that follow. All rows share one
 * transaction, committed after the last track.
 */
#include "support/LibraryFill.h"

#include <fcntl.h>
#include <soci/soci.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "Utils.h"
#include "database/MediaDBPlugin.h"
#include "database/SqliteTransaction.h"

namespace ZORVA {
namespace test {

int FillLibrary(const std::string& file, const std::string& musicFolder, int tracks, int tracksPerAlbum, bool files)
{
    // Stays -1, and is returned so, when tracks is zero or less, as the loop then never runs.
    int firstAlbum = -1;
    MediaDBPlugin plugin(file);
    if (!plugin.Start())
        throw std::runtime_error("cannot start the database");
    {
        // This scope ends the statements, the transaction and the session before plugin.Stop()
        // below.
        soci::session sql(*plugin.GetConnectionPool(false));
        SqliteTransaction transaction(sql);
        int id = 0;
        int track = 0;
        std::string path;
        std::string title;
        std::string album;
        const std::string old = "2020-01-01T00:00:00Z";
        soci::statement object =
            (sql.prepare << "INSERT INTO objects (id, parent_id, class_id, filesize, filepath, status, update_time) "
                            "VALUES (:id, -1, 5, '4000000', :path, 3, :old)",
             soci::use(id, "id"), soci::use(path, "path"), soci::use(old, "old"));
        soci::statement detail =
            (sql.prepare << "INSERT INTO object_details (object_id, title, artist, album, track_no, rating, "
                            "date_added, update_time) VALUES (:id, :title, 'Artist', :album, :track, 3.5, :old, :old)",
             soci::use(id, "id"), soci::use(title, "title"), soci::use(album, "album"), soci::use(track, "track"),
             soci::use(old, "old"));
        int parent = kAllMusicFolder;
        soci::statement entry =
            (sql.prepare << "INSERT INTO virtual_objects (parent_id, class_id, object_id, title, update_time) "
                            "VALUES (:parent, 6, :id, :title, :old)",
             soci::use(parent, "parent"), soci::use(id, "id"), soci::use(title, "title"), soci::use(old, "old"));
        soci::statement folder =
            (sql.prepare << "INSERT INTO virtual_objects (parent_id, class_id, object_id, title, update_time) "
                            "VALUES (:parent, 2, -1, :album, :old)",
             soci::use(kMusicAlbumFolder, "parent"), soci::use(album, "album"), soci::use(old, "old"));
        int albumFolder = -1;
        for (id = 1; id <= tracks; ++id) {
            // With 10 tracks per album, id 10 is track 10 of "Album 0" and id 11 is track 1 of
            // "Album 1". tracksPerAlbum must not be 0, since it divides here.
            track = 1 + (id - 1) % tracksPerAlbum;
            album = "Album " + std::to_string((id - 1) / tracksPerAlbum);
            if (track == 1) {
                folder.execute(true);
                long long rowid = -1;
                // Must run on this session straight after the folder insert: the next insert on
                // the connection replaces the value.
                sql << "SELECT last_insert_rowid()", soci::into(rowid);
                albumFolder = static_cast<int>(rowid);
                if (firstAlbum == -1)
                    firstAlbum = albumFolder;
            }
            const std::string folderPath = musicFolder + "/" + std::to_string(id / 1000);
            path = folderPath + "/" + std::to_string(id) + ".mp3";
            if (files) {
                // Ids 1 to 999 go to sub-folder "0", 1000 to 1999 to "1", so a new folder is due
                // at id 1 and at each multiple of 1000. The result of mkdir is not checked; a
                // folder that is missing shows when open fails.
                if (id % 1000 == 0 || id == 1)
                    ::mkdir(folderPath.c_str(), 0700);
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd < 0)
                    throw std::runtime_error("cannot create " + path);
                ::close(fd);
            }
            title = "Track " + std::to_string(id);
            object.execute(true);
            detail.execute(true);
            parent = kAllMusicFolder;
            entry.execute(true);
            // The same statement runs twice; only the bound parent differs.
            parent = albumFolder;
            entry.execute(true);
        }
        // soci::use keeps a reference: the value must outlive the statement.
        const std::string now = std::to_string(Now());
        sql << "INSERT OR REPLACE INTO settings (key, value) VALUES ('meta_updater.last_update_time', :now)",
            soci::use(now);
        transaction.Commit();
    }
    plugin.Stop();
    return firstAlbum;
}

}  // namespace test
}  // namespace ZORVA
