// Genre ids, names and the music genre vocabulary.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "GenreNormalizer.h"

namespace ZORVA {
namespace {

// Pins down the genre numbering and how free text is mapped to it. GetGenreName turns an id into
// its name, and MusicGenreNormalizer goes from text to id through a table that is built on demand.
// The last test starts that build from several threads at once.
TEST(GenreNames, IdsMapToTheFixedNames) {
    const std::pair<int, const char*> names[] = {
        {0, ""},           {1, "Pop"},        {7, "Hip-Hop"},   {10, "R&B"},       {18, "Soundtracks"},
        {19, "Children"},  {20, "Compilations"}, {21, "Action"}, {30, "Film-Noir"}, {38, "Reality-TV"},
        {40, "Sci-Fi"},    {45, "Western"},   {46, "Other"},    {47, ""},          {-1, ""},
    };
    for (const auto& [id, name] : names) EXPECT_EQ(GetGenreName(id), name) << id;
}

TEST(MusicGenres, FreeTextGivesTheMainGenre) {
    // Case and outer blanks are ignored. Blank text gives 0 and unknown text 46; "Action" also
    // gives 46, although it names id 21, because that is no music genre. "Rock,Pop" is looked up
    // whole, not split.
    const std::pair<const char*, int> cases[] = {
        {" Britpop ", 1},          {"BRITPOP", 1},        {"britpop", 1},       {"Blues", 9},
        {"blues", 9},              {"R&B", 10},           {"Trance", 4},        {"  trance\t", 4},
        {"Gypsy punk", 8},         {"Reggae", 17},        {"Soundtrack", 18},   {"Disney", 19},
        {"Children", 19},          {"Hard Rock", 2},      {"Norteno (Tex-Mex)", 1},
        {"Rhythm and blues (R&B)", 10}, {"Shan`ge", 14},  {"Death/Doom", 11},   {"Hip-Hop", 7},
        {"", 0},                   {"   ", 0},            {"Action", 46},       {"Polka-disco-fusion", 46},
        {"Rock,Pop", 46},          {"Drama", 46},
    };
    MusicGenreNormalizer normalizer;
    for (const auto& [text, id] : cases) EXPECT_EQ(normalizer.Normalize(text), id) << '"' << text << '"';
}

TEST(MusicGenres, TheVocabularyHoldsEveryListedNameOnce) {
    MusicGenreNormalizer normalizer;
    EXPECT_EQ(normalizer.TableSize(), 0u);
    normalizer.BuildTable();
    // The lists name 776 sub-genres; with the 20 genre names and the repeated
    // entries folded together the table holds 792 names.
    EXPECT_EQ(normalizer.TableSize(), 792u);
    EXPECT_STREQ(MusicGenreNormalizer::GetSubGenreList(17), "");
    EXPECT_STREQ(MusicGenreNormalizer::GetSubGenreList(21), "");
}

TEST(MusicGenres, ConcurrentFirstCallsBuildOneTable) {
    MusicGenreNormalizer normalizer;
    std::vector<std::thread> threads;
    std::vector<int> results(8, -1);
    for (int i = 0; i < 8; ++i) {
        // i is captured by value because the loop changes it; each thread writes only its own
        // element, so results needs no lock.
        threads.emplace_back([&, i] { results[i] = normalizer.Normalize(i % 2 ? "Dubstep" : "Bebop"); });
    }
    for (auto& thread : threads) thread.join();
    // A thread that looked into a half-built table could miss its word and return 46.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(results[i], i % 2 ? 4 : 6);
    EXPECT_EQ(normalizer.TableSize(), 792u);
}

}  // namespace
}  // namespace ZORVA
