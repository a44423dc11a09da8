#pragma once
// Genres are stored as small numeric ids with fixed names: 0 none, 1 to 20 music
// genres, 21 to 45 film and television genres (8 "Comedy" and 19 "Children"
// serve both), 46 "Other".
#include <map>
#include <mutex>
#include <string>

namespace ZORVA {

enum GenreId {
    kGenreNone = 0,
    kGenreFirstMusic = 1,
    kGenreLastMusic = 20,
    kGenreFirstFilm = 21,
    kGenreLastFilm = 45,
    kGenreOther = 46,
};

// The id's name, "" for 0 and for an id outside 0..46.
std::string GetGenreName(int id);

// Turns a free genre text into a genre id.
class GenreNormalizer {
public:
    virtual ~GenreNormalizer();
    virtual int Normalize(const std::string& text) = 0;
};

// Music genres: about eight hundred sub-genre names ("Britpop", "Hard rock",
// "Trance"...), each assigned to one of the twenty music genres. Matching
// ignores case and surrounding white space; a blank text gives 0, a name that
// is in no list gives 46 ("Other"). Film genre names are not music: "Action"
// gives 46. Safe to call from several threads.
class MusicGenreNormalizer : public GenreNormalizer {
public:
    MusicGenreNormalizer();
    ~MusicGenreNormalizer() override;

    int Normalize(const std::string& text) override;
    // Fills the table (done by the first Normalize).
    void BuildTable();
    // Number of names in the table (0 before it is built).
    size_t TableSize();

    // The sub-genre list of a music genre id (1 to 20) as one comma-separated
    // text; "" for other ids.
    static const char* GetSubGenreList(int id);

private:
    void BuildTableLocked();

    bool built = false;
    std::map<std::string, int> table;
    std::mutex lock;
};

}  // namespace ZORVA
