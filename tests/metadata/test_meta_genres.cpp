// Genre texts of online metadata nodes mapped to the library's canonical
// names, per vocabulary.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "database/MetaGenreNormalizer.h"

namespace ZORVA {
namespace {

struct GenreCase {
    int type;
    std::string text;
    std::string expected;
};

// Readable case names in test listings: the kind and the text, blanks shown as "_".
void PrintTo(const GenreCase& c, std::ostream* os) {
    *os << c.type << "_";
    for (char ch : c.text) *os << (std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' ? ch : '_');
}

class MetaGenres : public ::testing::TestWithParam<GenreCase> {};

TEST_P(MetaGenres, MapsToTheCanonicalName) {
    const GenreCase& c = GetParam();
    EXPECT_EQ(c.expected, NormalizeGenre(c.type, c.text)) << "type " << c.type << " '" << c.text << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Table, MetaGenres,
    ::testing::Values(
        // Movies and TV spell science fiction and action differently.
        GenreCase{MetaTypeMovie, "  Science Fiction ", "Sci-Fi"},
        GenreCase{MetaTypeMovie, "science-fiction", "Other"},
        GenreCase{MetaTypeTV, "SCIENCE-FICTION", "Sci-Fi"},
        GenreCase{MetaTypeTV, "science fiction", "Other"},
        GenreCase{MetaTypeMovie, "action", "Action"},
        GenreCase{MetaTypeTV, "action", "Other"},
        GenreCase{MetaTypeTV, "Action and Adventure", "Action"},
        GenreCase{MetaTypeMovie, "action and adventure", "Other"},
        // Inner spacing must match exactly.
        GenreCase{MetaTypeMovie, "science  fiction", "Other"},
        GenreCase{MetaTypeMovie, "Film Noir", "Film-Noir"},
        GenreCase{MetaTypeTV, "film-noir", "Film-Noir"},
        GenreCase{MetaTypeMovie, "suspense", "Thriller"},
        GenreCase{MetaTypeTV, "Home and Garden", "Reality-TV"},
        // "Children" ends in no blank, whatever the input's case and blanks,
        // so it equals the library's own genre name.
        GenreCase{MetaTypeMovie, "children", "Children"},
        GenreCase{MetaTypeMovie, " CHILDREN\t", "Children"},
        GenreCase{MetaTypeTV, "Children ", "Children"},
        // Blank text is no genre; an unknown one is "Other".
        GenreCase{MetaTypeMovie, "", ""},
        GenreCase{MetaTypeMovie, " \t ", ""},
        GenreCase{MetaTypeTV, "", ""},
        GenreCase{MetaTypeTV, "   ", ""},
        GenreCase{MetaTypeMovie, "Polka", "Other"},
        GenreCase{MetaTypeTV, "Polka", "Other"},
        // Music goes through the music vocabulary's genre ids.
        GenreCase{MetaTypeMusic, " Britpop ", "Pop"},
        GenreCase{MetaTypeMusic, "Gypsy punk", "Comedy"},
        GenreCase{MetaTypeMusic, "Polka-disco-fusion", "Other"},
        GenreCase{MetaTypeMusic, "", ""},
        GenreCase{MetaTypeMusic, "  ", "  "},
        // Another kind keeps the text as given.
        GenreCase{3, " Science Fiction ", " Science Fiction "},
        GenreCase{-1, "drama", "drama"}));

TEST(MetaGenresThreads, FirstUseFromSeveralThreadsAgrees) {
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&results, i] {
            const int type = static_cast<int>(i % 3);
            results[i] = NormalizeGenre(type, type == MetaTypeMusic ? "trance" : "drama");
        });
    }
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(i % 3 == MetaTypeMusic ? "Electronic" : "Drama", results[i]) << i;
    }
}

}  // namespace
}  // namespace ZORVA
