#pragma once
// Canonical genre names for the genres of online metadata nodes. Movies and
// TV have vocabularies of their own (the service spells them differently);
// music goes through the music genre normaliser and its id names.
//
// Every function may be called from any thread.
#include <string>

namespace ZORVA {

// The kind of a metadata node, which picks the genre vocabulary.
enum MetaType : int {
    MetaTypeMovie = 0,
    MetaTypeTV = 1,     // series, season or episode
    MetaTypeMusic = 2,  // album, release or track
};

// NormalizeMovieGenre for MetaTypeMovie, NormalizeTVGenre for MetaTypeTV,
// NormalizeMusicGenre for MetaTypeMusic; any other value returns the text
// exactly as given.
std::string NormalizeGenre(int type, const std::string& genre);

// Trimmed and lower-cased, the text is looked up in the movie vocabulary
// ("science fiction" -> "Sci-Fi"); blank text gives "", a genre the
// vocabulary lacks gives "Other". Inner blanks and hyphens must match.
std::string NormalizeMovieGenre(const std::string& genre);
// The same with the TV vocabulary ("science-fiction" -> "Sci-Fi",
// "action and adventure" -> "Action").
std::string NormalizeTVGenre(const std::string& genre);
// The name of the music genre id the text maps to ("Britpop" -> "Pop", an
// unknown name -> "Other"); a text that maps to no genre at all (blank) is
// returned unchanged.
std::string NormalizeMusicGenre(const std::string& genre);

}  // namespace ZORVA
