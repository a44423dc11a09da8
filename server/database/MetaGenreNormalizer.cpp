/*
 * Maps free genre text to canonical names, by a fixed vocabulary for movies and for TV and by the
 * music normaliser for music. Movie and TV text is first reduced to a key by LookupKey, then
 * looked up, with a fallback name for a miss. NormalizeGenre only picks the function for the
 * node's kind. The tables are built on first use and never change afterwards.
 */
#include "database/MetaGenreNormalizer.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "GenreNormalizer.h"

namespace ZORVA {

namespace {

using GenreMap = std::map<std::string, std::string>;

// Returned when a vocabulary has no entry for the key, which makes it indistinguishable from
// genres mapped to "Other" on purpose, such as "eastern".
const char kFallbackGenre[] = "Other";

// The canonical names carry no blanks at either end: they are compared with
// the genre names of the library (GetGenreName), where "Children" has none.
const GenreMap& MovieGenres() {
    // A function-local static is built once, even when threads race to it.
    static const GenreMap map = {
        {"", ""},
        {"action", "Action"},
        {"adventure", "Adventure"},
        {"animation", "Animation"},
        {"biography", "Biography"},
        {"children", "Children"},
        {"comedy", "Comedy"},
        {"crime", "Crime"},
        {"documentary", "Documentary"},
        {"drama", "Drama"},
        {"family", "Family"},
        {"fantasy", "Fantasy"},
        {"film noir", "Film-Noir"},
        {"game-show", "Game-Show"},
        {"history", "History"},
        {"horror", "Horror"},
        {"music", "Music"},
        {"musical", "Musical"},
        {"mystery", "Mystery"},
        {"news", "News"},
        {"other", "Other"},
        {"reality-tv", "Reality-TV"},
        {"romance", "Romance"},
        {"science fiction", "Sci-Fi"},
        {"sport", "Sport"},
        {"talk-show", "Talk-Show"},
        {"thriller", "Thriller"},
        {"war", "War"},
        {"western", "Western"},
        {"disaster", "Drama"},
        {"eastern", "Other"},
        {"erotic", "Other"},
        {"fan film", "Other"},
        {"holiday", "Family"},
        {"neo-noir", "Film-Noir"},
        {"road movie", "Other"},
        {"suspense", "Thriller"},
    };
    return map;
}

// Keys must be written as LookupKey produces them, trimmed and in lower case, or they can never
// match. The spellings differ from the movie table: "film-noir", "game show" and "reality" here,
// "film noir", "game-show" and "reality-tv" there, so the wrong table turns a known genre into
// "Other".
const GenreMap& TVGenres() {
    static const GenreMap map = {
        {"", ""},
        {"action and adventure", "Action"},
        {"adventure", "Adventure"},
        {"animation", "Animation"},
        {"biography", "Biography"},
        {"children", "Children"},
        {"comedy", "Comedy"},
        {"crime", "Crime"},
        {"documentary", "Documentary"},
        {"drama", "Drama"},
        {"family", "Family"},
        {"fantasy", "Fantasy"},
        {"film-noir", "Film-Noir"},
        {"game show", "Game-Show"},
        {"history", "History"},
        {"horror", "Horror"},
        {"music", "Music"},
        {"musical", "Musical"},
        {"mystery", "Mystery"},
        {"news", "News"},
        {"other", "Other"},
        {"reality", "Reality-TV"},
        {"romance", "Romance"},
        {"science-fiction", "Sci-Fi"},
        {"sport", "Sport"},
        {"talk show", "Talk-Show"},
        {"thriller", "Thriller"},
        {"war", "War"},
        {"western", "Western"},
        {"home and garden", "Reality-TV"},
        {"mini-series", "Other"},
        {"soap", "Other"},
        {"special interest", "Other"},
    };
    return map;
}

// The cast matters because std::isspace is undefined for negative values, which a plain char can
// hold for non-ASCII bytes.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Trimmed at both ends and lower-cased by the plain ASCII rules.
std::string LookupKey(const std::string& text) {
    auto first = std::find_if_not(text.begin(), text.end(), IsBlank);
    auto last = std::find_if_not(text.rbegin(), text.rend(), IsBlank).base();
    // For text of blanks only, first is at the end and last at the beginning; the comparison keeps
    // that reversed range from reaching the string constructor.
    std::string key = first < last ? std::string(first, last) : std::string();
    for (char& c : key) {
        // Only A to Z change, so the bytes of multi-byte UTF-8 characters stay intact. " Science
        // Fiction " becomes "science fiction".
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

std::string Lookup(const GenreMap& map, const std::string& key) {
    auto found = map.find(key);
    return found != map.end() ? found->second : std::string(kFallbackGenre);
}

}  // namespace

// Takes a plain int, so numbers outside MetaType can arrive and are passed through without
// trimming.
std::string NormalizeGenre(int type, const std::string& genre) {
    switch (type) {
        case MetaTypeMovie: return NormalizeMovieGenre(genre);
        case MetaTypeTV: return NormalizeTVGenre(genre);
        case MetaTypeMusic: return NormalizeMusicGenre(genre);
        default: return genre;
    }
}

std::string NormalizeMovieGenre(const std::string& genre) {
    const std::string key = LookupKey(genre);
    // Blank text ends here and so cannot be taken for an unknown genre.
    if (key.empty()) return "";
    return Lookup(MovieGenres(), key);
}

std::string NormalizeTVGenre(const std::string& genre) {
    // The map's empty key turns blank text into "".
    return Lookup(TVGenres(), LookupKey(genre));
}

std::string NormalizeMusicGenre(const std::string& genre) {
    // One normaliser serves all callers; it is created on the first call.
    static MusicGenreNormalizer normalizer;  // locks on its own
    const int id = normalizer.Normalize(genre);
    // No id means there is no name to fetch, so the text goes back with its blanks.
    if (id == kGenreNone) return genre;
    return GetGenreName(id);
}

}  // namespace ZORVA
