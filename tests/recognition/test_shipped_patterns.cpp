// The pattern files the server ships, on the names people really give their
// files. Each row: naming scheme, path, then the expected type ("movie", "tv",
// or "" for no title at all), title, year, series, season, episode ("" where
// the member must be absent). For TV the title is the episode title.
#include <gtest/gtest.h>

#include <map>

#include "FileSystem.h"
#include "JsonValue.h"
#include "PatternMachine.h"
#include "library/readers/PatternManager.h"
#include "support/TestSupport.h"

namespace ZORVA {
namespace {

// Checks the shipped TV and movie pattern files against two tables of file names with their
// expected readings. The fixture builds one PatternManager, loads the patterns once and shares
// them among three tests. One test inspects the pattern files themselves; the other two hand each
// row's path to Match, read the result back by the key names in kFields and compare it with the
// last six columns of the row. Each test stops at its first line if loading failed. The columns,
// kFields and the two expected arrays share one order, so a change to one has to be made in the
// others.
struct Row {
    // Label for people, not input: Match does not receive it. NamesByScheme prints it in failure
    // messages, while NameFamilies also uses its text as the key for its scores, so two spellings
    // of one family there would be counted as two families.
    const char* scheme;
    // Passed to Match as written, and the tests create no file at that place, so a row is only
    // text. It may be a bare name or carry folders, with forward or back slashes. Folders matter
    // to the result: "Movies/Heat (1995)/movie.mkv" is expected to give "Heat" and "1995", both of
    // which stand only in the folder name.
    const char* path;
    // Where this is "", as in the sample and trailer rows, the other five expected columns are ""
    // as well. Such a row passes when Match returns false, because the tests then compare six
    // empty strings.
    const char* type;
    // Compared exactly, including case, so "the.big.lebowski.1998" must give "the big lebowski"
    // and not a capitalised form. Dots normally become spaces, but acronyms keep theirs:
    // "S.W.A.T.2003" gives "S.W.A.T.". A trailing article moves to the front, so "Man Called Ove,
    // A (2015)" gives "A Man Called Ove". For an episode the column is "" when the name holds
    // nothing but tags after the code.
    const char* title;
    // When a name holds several numbers that look like years, the title keeps the earlier one:
    // "Blade.Runner.2049.2017" gives title "Blade Runner 2049" and year "2017". A lone number
    // stays the title, so "1917.mkv" has no year. A range on a collection folder is not a year for
    // the file: "Alien Anthology (1979-1997)/Aliens.mkv" expects "". For TV it is the year in the
    // series name, or the year of the date for a daily show.
    const char* year;
    // Left "" in the movie rows. For TV it may come from a folder when the file name holds only a
    // code: "/tv/Lost/Season 1/S01E05.mkv" gives "Lost". A country in brackets remains part of the
    // name, as in "Series (US)", whereas a year is split off into its own column.
    const char* series;
    // Text without leading zeros: S02 must read back as "2", and "02" would fail. "0" and "" mean
    // different things here: "Specials/S00E01.mkv" has season "0", while "[SubsPlease] One Piece -
    // 1072" names no season and expects "". A season can also come from the folder, as in
    // "/anime/Show Name/Season 2/Show Name - 03 - Title.mkv", which gives "2".
    const char* season;
    // Written without leading zeros, like the season. A file that covers several episodes reports
    // the first one, so S01E01E02 gives "1", and a release version is dropped, so "01v2" also
    // gives "1". It is "" for daily shows, which are dated and not numbered, and for a file such
    // as "Season 1/Pilot.mkv" that has a season folder but no number.
    const char* episode;
};

// The general table, read by NamesByScheme. Rows are independent, so their order matters only for
// reading, and a new row enters the totals by itself. Fill in all eight columns: a pointer left
// out would be null, and comparing a std::string with a null pointer is undefined. Several rows
// settle which part of a path wins. "Movies/Heat (1995)/heat.mkv" takes "Heat" from the folder, as
// the file has no year, but a file carrying its own title and year keeps its own spelling, so the
// title "title" is expected under a folder spelled "Title.2010.Remastered".
const Row kRows[] = {
    // Title.Year.tags-GROUP
    {"Title.Year.tags-GROUP", "The.Matrix.1999.1080p.BluRay.x264-GROUP.mkv", "movie", "The Matrix", "1999", "", "", ""},
    {"Title.Year.tags-GROUP", "Inception.2010.720p.BRRip.x264.AAC-ETRG.mp4", "movie", "Inception", "2010", "", "", ""},
    {"Title.Year.tags-GROUP", "The.Dark.Knight.2008.2160p.UHD.BluRay.REMUX.HDR.HEVC.Atmos-EPSiLON.mkv", "movie", "The Dark Knight", "2008", "", "", ""},
    {"Title.Year.tags-GROUP", "Interstellar.2014.IMAX.1080p.WEB-DL.DD5.1.H264-FGT.mkv", "movie", "Interstellar", "2014", "", "", ""},
    {"Title.Year.tags-GROUP", "Mad.Max.Fury.Road.2015.1080p.BluRay.x264.DTS-HD.MA.7.1-RARBG.mkv", "movie", "Mad Max Fury Road", "2015", "", "", ""},
    {"Title.Year.tags-GROUP", "Parasite.2019.KOREAN.1080p.BluRay.x264.DTS-FGT.mkv", "movie", "Parasite", "2019", "", "", ""},
    {"Title.Year.tags-GROUP", "The.Shawshank.Redemption.1994.REMASTERED.1080p.BluRay.x265.10bit-GalaxyRG.mkv", "movie", "The Shawshank Redemption", "1994", "", "", ""},
    {"Title.Year.tags-GROUP", "Pulp.Fiction.1994.DVDRip.XviD-SAiNTS.avi", "movie", "Pulp Fiction", "1994", "", "", ""},
    {"Title.Year.tags-GROUP", "Gladiator.2000.EXTENDED.REMASTERED.1080p.BluRay.x264-SPARKS.mkv", "movie", "Gladiator", "2000", "", "", ""},
    {"Title.Year.tags-GROUP", "Joker.2019.HDRip.XviD.AC3-EVO.avi", "movie", "Joker", "2019", "", "", ""},
    {"Title.Year.tags-GROUP", "Dune.Part.Two.2024.2160p.WEB-DL.DDP5.1.Atmos.DV.HDR.H.265-FLUX.mkv", "movie", "Dune Part Two", "2024", "", "", ""},
    {"Title.Year.tags-GROUP", "The.Lord.of.the.Rings.The.Return.of.the.King.2003.EXTENDED.1080p.BluRay.x264-FSiHD.mkv", "movie", "The Lord of the Rings The Return of the King", "2003", "", "", ""},
    {"Title.Year.tags-GROUP", "Spider-Man.Into.the.Spider-Verse.2018.1080p.WEBRip.x264-RARBG.mp4", "movie", "Spider-Man Into the Spider-Verse", "2018", "", "", ""},
    {"Title.Year.tags-GROUP", "Crouching.Tiger.Hidden.Dragon.2000.CHINESE.1080p.BluRay.x264.mkv", "movie", "Crouching Tiger Hidden Dragon", "2000", "", "", ""},
    {"Title.Year.tags-GROUP", "the.big.lebowski.1998.720p.bluray.x264-sinners.mkv", "movie", "the big lebowski", "1998", "", "", ""},
    {"Title.Year.tags-GROUP", "No.Country.for.Old.Men.2007.1080p.BluRay.x264.mkv", "movie", "No Country for Old Men", "2007", "", "", ""},
    {"Title.Year.tags-GROUP", "The.Hobbit.An.Unexpected.Journey.2012.EXTENDED.1080p.BluRay.x264-SPARKS.mkv", "movie", "The Hobbit An Unexpected Journey", "2012", "", "", ""},
    {"Title.Year.tags-GROUP", "Blade.Runner.1982.The.Final.Cut.1080p.BluRay.x264.mkv", "movie", "Blade Runner", "1982", "", "", ""},
    {"Title.Year.tags-GROUP", "Inception.2010.MULTi.1080p.BluRay.x264-LOST.mkv", "movie", "Inception", "2010", "", "", ""},
    {"Title.Year.tags-GROUP", "The.Darjeeling.Limited.2007.720p.BluRay.x264.mkv", "movie", "The Darjeeling Limited", "2007", "", "", ""},
    {"Title.Year.tags-GROUP", "Avengers.Endgame.2019.1080p.BluRay.x264-SPARKS.mkv", "movie", "Avengers Endgame", "2019", "", "", ""},
    {"Title.Year.tags-GROUP", "The.Holdovers.2023.1080p.WEB.h264-ETHEL.mkv", "movie", "The Holdovers", "2023", "", "", ""},
    {"Title.Year.tags-GROUP", "Oppenheimer.2023.1080p.BluRay.DD5.1.x264-GalaxyRG.mkv", "movie", "Oppenheimer", "2023", "", "", ""},
    {"Title.Year.tags-GROUP", "Dunkirk.2017.PROPER.1080p.BluRay.x264-GRP.mkv", "movie", "Dunkirk", "2017", "", "", ""},
    {"Title.Year.tags-GROUP", "Heat.1995.Directors.Cut.1080p.BluRay.x264.mkv", "movie", "Heat", "1995", "", "", ""},
    {"Title.Year.tags-GROUP", "Alien.1979.Directors.Cut.DVDRip.XviD.avi", "movie", "Alien", "1979", "", "", ""},
    {"Title.Year.tags-GROUP", "Arrival.2016.1080p.AMZN.WEB-DL.DDP5.1.H.264-NTG.mkv", "movie", "Arrival", "2016", "", "", ""},
    {"Title.Year.tags-GROUP", "Movie.Name.2010.LIMITED.DVDRip.XviD-GRP.avi", "movie", "Movie Name", "2010", "", "", ""},
    {"Title.Year.tags-GROUP", "The.Martian.2015.Extended.1080p.BluRay.x264.DTS-HD.MA.7.1-FGT.mkv", "movie", "The Martian", "2015", "", "", ""},
    {"Title.Year.tags-GROUP", "Her.2013.1080p.BluRay.x264-SPARKS.mkv", "movie", "Her", "2013", "", "", ""},
    {"Title.Year.tags-GROUP", "Up.2009.1080p.BluRay.mkv", "movie", "Up", "2009", "", "", ""},
    {"Title.Year.tags-GROUP", "It.2017.1080p.BluRay.x264.mkv", "movie", "It", "2017", "", "", ""},
    {"Title.Year.tags-GROUP", "Us.2019.1080p.WEB-DL.mkv", "movie", "Us", "2019", "", "", ""},
    {"Title.Year.tags-GROUP", "M3GAN.2022.1080p.WEB.H264-NAISU.mkv", "movie", "M3GAN", "2022", "", "", ""},
    {"Title.Year.tags-GROUP", "Tenet.2020.IMAX.2160p.UHD.BluRay.x265.10bit.HDR.DTS-HD.MA.5.1-SWTYBLZ.mkv", "movie", "Tenet", "2020", "", "", ""},
    {"Title.Year.tags-GROUP", "Everything.Everywhere.All.at.Once.2022.1080p.WEB-DL.DDP5.1.H.264-EVO.mkv", "movie", "Everything Everywhere All at Once", "2022", "", "", ""},
    {"Title.Year.tags-GROUP", "The.Movie.2010.iNTERNAL.BDRip.x264-GRP.mkv", "movie", "The Movie", "2010", "", "", ""},
    {"Title.Year.tags-GROUP", "Movie.2010.1080p.BluRay.x264-[YTS.AG].mp4", "movie", "Movie", "2010", "", "", ""},
    {"Title.Year.tags-GROUP", "Movie.Title.2010.TS.XviD-GRP.avi", "movie", "Movie Title", "2010", "", "", ""},
    {"Title.Year.tags-GROUP", "Movie.Title.2010.HDCAM.x264.mkv", "movie", "Movie Title", "2010", "", "", ""},
    {"Title.Year.tags-GROUP", "Movie.Title.2010.DVDSCR.XviD.avi", "movie", "Movie Title", "2010", "", "", ""},
    {"Title.Year.tags-GROUP", "Movie.Title.2010.R5.LINE.XviD.avi", "movie", "Movie Title", "2010", "", "", ""},
    {"Title.Year.tags-GROUP", "Title.2010.720p.BrRip.x264.YIFY.mp4", "movie", "Title", "2010", "", "", ""},
    {"Title.Year.tags-GROUP", "Title 2010 720p BRRip x264 AAC-ViSiON.mp4", "movie", "Title", "2010", "", "", ""},
    {"Title.Year.tags-GROUP", "Title.(2010).[1080p].mkv", "movie", "Title", "2010", "", "", ""},
    {"Title.Year.tags-GROUP", "Title [2010] 1080p.mkv", "movie", "Title", "2010", "", "", ""},
    {"Title.Year.tags-GROUP", "Title - 2010.mkv", "movie", "Title", "2010", "", "", ""},
    {"Title.Year.tags-GROUP", "Title.2010.ENG.SUBS.mkv", "movie", "Title", "2010", "", "", ""},
    {"Title.Year.tags-GROUP", "The.Taking.of.Pelham.123.2009.720p.BluRay.mkv", "movie", "The Taking of Pelham 123", "2009", "", "", ""},
    {"Title.Year.tags-GROUP", "Mr.Smith.Goes.to.Washington.1939.720p.BluRay.mkv", "movie", "Mr Smith Goes to Washington", "1939", "", "", ""},
    {"Title.Year.tags-GROUP", "Dr.Strangelove.1964.REMASTERED.1080p.BluRay.mkv", "movie", "Dr Strangelove", "1964", "", "", ""},
    {"Title.Year.tags-GROUP", "A.Beautiful.Mind.2001.1080p.BluRay.mkv", "movie", "A Beautiful Mind", "2001", "", "", ""},
    {"Title.Year.tags-GROUP", "V.for.Vendetta.2005.1080p.BluRay.mkv", "movie", "V for Vendetta", "2005", "", "", ""},
    {"Title.Year.tags-GROUP", "X-Men.Days.of.Future.Past.2014.1080p.BluRay.mkv", "movie", "X-Men Days of Future Past", "2014", "", "", ""},
    {"Title.Year.tags-GROUP", "Star.Wars.Episode.V.The.Empire.Strikes.Back.1980.1080p.mkv", "movie", "Star Wars Episode V The Empire Strikes Back", "1980", "", "", ""},
    {"Title.Year.tags-GROUP", "Frozen.II.2019.1080p.BluRay.mkv", "movie", "Frozen II", "2019", "", "", ""},
    {"Title.Year.tags-GROUP", "The.Twilight.Saga.Breaking.Dawn.Part.2.2012.1080p.BluRay.mkv", "movie", "The Twilight Saga Breaking Dawn Part 2", "2012", "", "", ""},
    {"Title.Year.tags-GROUP", "Movie.Title.1080p.x264.mkv", "movie", "Movie Title", "", "", "", ""},
    {"Title.Year.tags-GROUP", "MOVIE.TITLE.2010.mkv", "movie", "MOVIE TITLE", "2010", "", "", ""},
    // Title Year tags
    {"Title Year tags", "Joker 2019 1080p WEB-DL H264 AC3-EVO.mkv", "movie", "Joker", "2019", "", "", ""},
    {"Title Year tags", "Ready Player One 2018 1080p.mkv", "movie", "Ready Player One", "2018", "", "", ""},
    {"Title Year tags", "The Matrix (1999) 1080p BluRay x264.mkv", "movie", "The Matrix", "1999", "", "", ""},
    {"Title Year tags", "The Lord of the Rings - The Fellowship of the Ring (2001) Extended 1080p.mkv", "movie", "The Lord of the Rings - The Fellowship of the Ring", "2001", "", "", ""},
    {"Title Year tags", "Pirates of the Caribbean: Dead Man's Chest (2006).mkv", "movie", "Pirates of the Caribbean: Dead Man's Chest", "2006", "", "", ""},
    {"Title Year tags", "WALL-E (2008).mkv", "movie", "WALL-E", "2008", "", "", ""},
    {"Title Year tags", "Les Misérables (2012) [1080p] [BluRay] [5.1] [YTS.MX].mp4", "movie", "Les Misérables", "2012", "", "", ""},
    {"Title Year tags", "Movie Title 2010.mkv", "movie", "Movie Title", "2010", "", "", ""},
    {"Title Year tags", "movie title (2010) - HD.mkv", "movie", "movie title", "2010", "", "", ""},
    {"Title Year tags", "Movie (2010) 720p HDTV x264-GRP [eztv].mkv", "movie", "Movie", "2010", "", "", ""},
    {"Title Year tags", "Movie Title (1080p).mkv", "movie", "Movie Title", "", "", "", ""},
    {"Title Year tags", "Movie Title [HD].mkv", "movie", "Movie Title", "", "", "", ""},
    {"Title Year tags", "Frozen 2 (2019).mkv", "movie", "Frozen 2", "2019", "", "", ""},
    // Title_Year_tags
    {"Title_Year_tags", "The_Matrix_1999_DVDRip.avi", "movie", "The Matrix", "1999", "", "", ""},
    {"Title_Year_tags", "the_matrix_(1999).avi", "movie", "the matrix", "1999", "", "", ""},
    {"Title_Year_tags", "movie_title_1080p.mkv", "movie", "movie title", "", "", "", ""},
    // title-year-tags
    {"title-year-tags", "the-matrix-1999-1080p-bluray.mkv", "movie", "the matrix", "1999", "", "", ""},
    {"title-year-tags", "Spider-Man.2002.720p.BluRay.mkv", "movie", "Spider-Man", "2002", "", "", ""},
    // Title (Year)/file
    {"Title (Year)/file", "/movies/The Matrix (1999)/The Matrix (1999).mkv", "movie", "The Matrix", "1999", "", "", ""},
    {"Title (Year)/file", "/movies/Inception (2010)/Inception (2010) - 1080p.mkv", "movie", "Inception", "2010", "", "", ""},
    {"Title (Year)/file", "Movies/Heat (1995)/heat.mkv", "movie", "Heat", "1995", "", "", ""},
    {"Title (Year)/file", "Movies/Heat (1995)/movie.mkv", "movie", "Heat", "1995", "", "", ""},
    {"Title (Year)/file", "Movies/Heat.1995.1080p.BluRay.x264-GRP/grp-heat-1080p.mkv", "movie", "Heat", "1995", "", "", ""},
    {"Title (Year)/file", "C:\\Movies\\Heat (1995)\\Heat (1995).mkv", "movie", "Heat", "1995", "", "", ""},
    {"Title (Year)/file", "/movies/The Matrix (1999) {tmdb-603}/The Matrix (1999) {edition-Director's Cut}.mkv", "movie", "The Matrix", "1999", "", "", ""},
    {"Title (Year)/file", "Title (2010)/Title.mkv", "movie", "Title", "2010", "", "", ""},
    {"Title (Year)/file", "Movies/2010/Title.mkv", "movie", "Title", "", "", "", ""},
    {"Title (Year)/file", "/mnt/media/movies/A/Alien (1979)/Alien (1979) Director's Cut.mkv", "movie", "Alien", "1979", "", "", ""},
    {"Title (Year)/file", "Title.2010.Remastered.1080p.BluRay.x264-GRP/title.2010.remastered.1080p.bluray.x264-grp.mkv", "movie", "title", "2010", "", "", ""},
    {"Title (Year)/file", "Movie Title (2010) [1080p] [BluRay] [5.1] [YTS.MX]/Movie.Title.2010.1080p.BluRay.x264-[YTS.MX].mp4", "movie", "Movie Title", "2010", "", "", ""},
    // Title (Year)
    {"Title (Year)", "Inception (2010).mkv", "movie", "Inception", "2010", "", "", ""},
    {"Title (Year)", "Inception (2010) [1080p].mkv", "movie", "Inception", "2010", "", "", ""},
    {"Title (Year)", "Alien.(1979).mkv", "movie", "Alien", "1979", "", "", ""},
    {"Title (Year)", "The Matrix (1999) {imdb-tt0133093}.mkv", "movie", "The Matrix", "1999", "", "", ""},
    {"Title (Year)", "The Matrix (1999) [imdbid-tt0133093].mkv", "movie", "The Matrix", "1999", "", "", ""},
    // Title [Year]
    {"Title [Year]", "Inception [2010].mkv", "movie", "Inception", "2010", "", "", ""},
    {"Title [Year]", "Alien [1979].avi", "movie", "Alien", "1979", "", "", ""},
    {"Title [Year]", "The Matrix [1999] [BluRay] [1080p].mkv", "movie", "The Matrix", "1999", "", "", ""},
    // [Group] Title (Year), site prefix
    {"[Group] Title (Year), site prefix", "[YTS] Inception [2010] [1080p].mp4", "movie", "Inception", "2010", "", "", ""},
    {"[Group] Title (Year), site prefix", "[TGx] Dune (2021) [1080p] [WEBRip] [5.1] [YTS.MX].mp4", "movie", "Dune", "2021", "", "", ""},
    {"[Group] Title (Year), site prefix", "[YTS.MX] Nomadland (2020) [720p].mp4", "movie", "Nomadland", "2020", "", "", ""},
    {"[Group] Title (Year), site prefix", "www.Torrenting.com - The.Holdovers.2023.1080p.WEB.h264-ETHEL.mkv", "movie", "The Holdovers", "2023", "", "", ""},
    {"[Group] Title (Year), site prefix", "[ www.Speed.Cd ] - Heat (1995).avi", "movie", "Heat", "1995", "", "", ""},
    // Matrix, The (1999)
    {"Matrix, The (1999)", "Matrix, The (1999).mkv", "movie", "The Matrix", "1999", "", "", ""},
    {"Matrix, The (1999)", "Movies/Matrix, The (1999)/Matrix, The (1999).mkv", "movie", "The Matrix", "1999", "", "", ""},
    {"Matrix, The (1999)", "Good, the Bad and the Ugly, The (1966).mkv", "movie", "The Good, the Bad and the Ugly", "1966", "", "", ""},
    {"Matrix, The (1999)", "Man Called Ove, A (2015).mkv", "movie", "A Man Called Ove", "2015", "", "", ""},
    // titles with numbers or a year
    {"titles with numbers or a year", "Blade Runner 2049 (2017).mkv", "movie", "Blade Runner 2049", "2017", "", "", ""},
    {"titles with numbers or a year", "Blade.Runner.2049.2017.1080p.BluRay.x264-SPARKS.mkv", "movie", "Blade Runner 2049", "2017", "", "", ""},
    {"titles with numbers or a year", "Apollo 13 (1995).mkv", "movie", "Apollo 13", "1995", "", "", ""},
    {"titles with numbers or a year", "Apollo.13.1995.1080p.BluRay.x264.mkv", "movie", "Apollo 13", "1995", "", "", ""},
    {"titles with numbers or a year", "1917.2019.1080p.WEB-DL.H264.AC3-EVO.mkv", "movie", "1917", "2019", "", "", ""},
    {"titles with numbers or a year", "1917 (2019).mkv", "movie", "1917", "2019", "", "", ""},
    {"titles with numbers or a year", "1917.mkv", "movie", "1917", "", "", "", ""},
    {"titles with numbers or a year", "2001.A.Space.Odyssey.1968.1080p.BluRay.x264.mkv", "movie", "2001 A Space Odyssey", "1968", "", "", ""},
    {"titles with numbers or a year", "2012.2009.720p.BluRay.x264.mkv", "movie", "2012", "2009", "", "", ""},
    {"titles with numbers or a year", "Death.Race.2000.1975.1080p.BluRay.x264.mkv", "movie", "Death Race 2000", "1975", "", "", ""},
    {"titles with numbers or a year", "Fahrenheit.451.1966.1080p.BluRay.x264.mkv", "movie", "Fahrenheit 451", "1966", "", "", ""},
    {"titles with numbers or a year", "Toy.Story.3.2010.1080p.BluRay.x264.mkv", "movie", "Toy Story 3", "2010", "", "", ""},
    {"titles with numbers or a year", "300 (2006).mkv", "movie", "300", "2006", "", "", ""},
    {"titles with numbers or a year", "10 Cloverfield Lane (2016).mkv", "movie", "10 Cloverfield Lane", "2016", "", "", ""},
    {"titles with numbers or a year", "Ocean's 8 (2018).mkv", "movie", "Ocean's 8", "2018", "", "", ""},
    {"titles with numbers or a year", "Terminator.2.Judgment.Day.1991.1080p.BluRay.x264.mkv", "movie", "Terminator 2 Judgment Day", "1991", "", "", ""},
    {"titles with numbers or a year", "12.Angry.Men.1957.1080p.BluRay.x264.mkv", "movie", "12 Angry Men", "1957", "", "", ""},
    {"titles with numbers or a year", "1984 (1984).mkv", "movie", "1984", "1984", "", "", ""},
    {"titles with numbers or a year", "Se7en.1995.REMASTERED.1080p.BluRay.x264.mkv", "movie", "Se7en", "1995", "", "", ""},
    {"titles with numbers or a year", "(500).Days.of.Summer.2009.1080p.BluRay.x264.mkv", "movie", "(500) Days of Summer", "2009", "", "", ""},
    {"titles with numbers or a year", "Friday.the.13th.1980.1080p.BluRay.mkv", "movie", "Friday the 13th", "1980", "", "", ""},
    {"titles with numbers or a year", "S1m0ne.2002.1080p.mkv", "movie", "S1m0ne", "2002", "", "", ""},
    {"titles with numbers or a year", "Apollo.18.2011.1080p.mkv", "movie", "Apollo 18", "2011", "", "", ""},
    {"titles with numbers or a year", "2046 (2004).mkv", "movie", "2046", "2004", "", "", ""},
    {"titles with numbers or a year", "2036 Origin Unknown (2018).mkv", "movie", "2036 Origin Unknown", "2018", "", "", ""},
    {"titles with numbers or a year", "Movie.Title.2010.3D.HSBS.1080p.BluRay.x264.mkv", "movie", "Movie Title", "2010", "", "", ""},
    {"titles with numbers or a year", "Plan.B.2010.720p.mkv", "movie", "Plan B", "2010", "", "", ""},
    {"titles with numbers or a year", "Malcolm.X.1992.1080p.mkv", "movie", "Malcolm X", "1992", "", "", ""},
    {"titles with numbers or a year", "J.Edgar.2011.720p.mkv", "movie", "J Edgar", "2011", "", "", ""},
    // " - " for a colon
    {"\" - \" for a colon", "Mission Impossible - Fallout (2018).mkv", "movie", "Mission Impossible - Fallout", "2018", "", "", ""},
    {"\" - \" for a colon", "Star Wars - Episode IV - A New Hope (1977).mkv", "movie", "Star Wars - Episode IV - A New Hope", "1977", "", "", ""},
    {"\" - \" for a colon", "Star.Wars.Episode.IV.A.New.Hope.1977.1080p.BluRay.x264.mkv", "movie", "Star Wars Episode IV A New Hope", "1977", "", "", ""},
    {"\" - \" for a colon", "Kill Bill - Vol. 1 (2003).mkv", "movie", "Kill Bill - Vol. 1", "2003", "", "", ""},
    {"\" - \" for a colon", "Harry Potter and the Deathly Hallows - Part 1 (2010).mkv", "movie", "Harry Potter and the Deathly Hallows - Part 1", "2010", "", "", ""},
    // Part II, sequels
    {"Part II, sequels", "Harry.Potter.and.the.Deathly.Hallows.Part.1.2010.1080p.BluRay.x264.mkv", "movie", "Harry Potter and the Deathly Hallows Part 1", "2010", "", "", ""},
    {"Part II, sequels", "The.Godfather.Part.II.1974.1080p.BluRay.x264.mkv", "movie", "The Godfather Part II", "1974", "", "", ""},
    {"Part II, sequels", "Rocky.II.1979.1080p.BluRay.x264.mkv", "movie", "Rocky II", "1979", "", "", ""},
    {"Part II, sequels", "Mission.Impossible.Dead.Reckoning.Part.One.2023.1080p.WEB-DL.mkv", "movie", "Mission Impossible Dead Reckoning Part One", "2023", "", "", ""},
    // acronyms
    {"acronyms", "E.T.the.Extra-Terrestrial.1982.1080p.BluRay.x264.mkv", "movie", "E.T. the Extra-Terrestrial", "1982", "", "", ""},
    {"acronyms", "S.W.A.T.2003.720p.BluRay.x264.mkv", "movie", "S.W.A.T.", "2003", "", "", ""},
    {"acronyms", "U.S.Marshals.1998.1080p.BluRay.mkv", "movie", "U.S. Marshals", "1998", "", "", ""},
    {"acronyms", "L.A. Confidential (1997).mkv", "movie", "L.A. Confidential", "1997", "", "", ""},
    {"acronyms", "Marvels.Agents.of.S.H.I.E.L.D.S01E01.720p.HDTV.x264-KILLERS.mkv", "tv", "", "", "Marvels Agents of S.H.I.E.L.D.", "1", "1"},
    {"acronyms", "A.I.Artificial.Intelligence.2001.1080p.BluRay.mkv", "movie", "A.I. Artificial Intelligence", "2001", "", "", ""},
    {"acronyms", "The.Man.from.U.N.C.L.E.2015.1080p.BluRay.mkv", "movie", "The Man from U.N.C.L.E.", "2015", "", "", ""},
    // accents and other scripts
    {"accents and other scripts", "Amélie (2001).mkv", "movie", "Amélie", "2001", "", "", ""},
    {"accents and other scripts", "Le Fabuleux Destin d'Amélie Poulain (2001).mkv", "movie", "Le Fabuleux Destin d'Amélie Poulain", "2001", "", "", ""},
    {"accents and other scripts", "Y Tu Mamá También (2001) [1080p].mkv", "movie", "Y Tu Mamá También", "2001", "", "", ""},
    {"accents and other scripts", "Léon.1994.EXTENDED.1080p.BluRay.x264.mkv", "movie", "Léon", "1994", "", "", ""},
    {"accents and other scripts", "Das.Boot.1981.GERMAN.DC.1080p.BluRay.x264.mkv", "movie", "Das Boot", "1981", "", "", ""},
    {"accents and other scripts", "Élite.S01E01.1080p.NF.WEB-DL.mkv", "tv", "", "", "Élite", "1", "1"},
    {"accents and other scripts", "Les.Revenants.S01E01.FRENCH.720p.HDTV.mkv", "tv", "", "", "Les Revenants", "1", "1"},
    {"accents and other scripts", "千と千尋の神隠し (2001).mkv", "movie", "千と千尋の神隠し", "2001", "", "", ""},
    {"accents and other scripts", "Брат (1997).avi", "movie", "Брат", "1997", "", "", ""},
    {"accents and other scripts", "Сериал.S01E02.mkv", "tv", "", "", "Сериал", "1", "2"},
    // CD1/CD2 parts
    {"CD1/CD2 parts", "The.Matrix.1999.CD1.avi", "movie", "The Matrix", "1999", "", "", ""},
    {"CD1/CD2 parts", "Heat (1995)/Heat (1995) CD2.avi", "movie", "Heat", "1995", "", "", ""},
    {"CD1/CD2 parts", "Heat.CD1.avi", "movie", "Heat", "", "", "", ""},
    {"CD1/CD2 parts", "Heat - cd2.avi", "movie", "Heat", "", "", "", ""},
    {"CD1/CD2 parts", "Movies/Heat (1995)/Heat - Disc 1.mkv", "movie", "Heat", "1995", "", "", ""},
    {"CD1/CD2 parts", "Movie Title (2010)-part1.mkv", "movie", "Movie Title", "2010", "", "", ""},
    {"CD1/CD2 parts", "Movie.Title.2010.DVDRip.XviD-GRP.cd2.avi", "movie", "Movie Title", "2010", "", "", ""},
    {"CD1/CD2 parts", "Movie Title - CD1.avi", "movie", "Movie Title", "", "", "", ""},
    // title without year
    {"title without year", "Inception.1080p.BluRay.x264-GRP.mkv", "movie", "Inception", "", "", "", ""},
    {"title without year", "Taken.DVDRip.XviD-GRP.avi", "movie", "Taken", "", "", "", ""},
    {"title without year", "Movies/Inception.mkv", "movie", "Inception", "", "", "", ""},
    {"title without year", "Blade.Runner.Directors.Cut.1080p.BluRay.mkv", "movie", "Blade Runner", "", "", "", ""},
    {"title without year", "Some Home Video.mp4", "movie", "Some Home Video", "", "", "", ""},
    // Series.S02E05.Episode.Title.tags
    {"Series.S02E05.Episode.Title.tags", "Breaking.Bad.S02E05.Breakage.720p.HDTV.x264-CTU.mkv", "tv", "Breakage", "", "Breaking Bad", "2", "5"},
    {"Series.S02E05.Episode.Title.tags", "game.of.thrones.s01e09.720p.hdtv.x264-orenji.mkv", "tv", "", "", "game of thrones", "1", "9"},
    {"Series.S02E05.Episode.Title.tags", "The.Office.US.S03E10.720p.WEB-DL.mkv", "tv", "", "", "The Office US", "3", "10"},
    {"Series.S02E05.Episode.Title.tags", "Stranger.Things.S04E01.Chapter.One.The.Hellfire.Club.2160p.NF.WEB-DL.DDP5.1.Atmos.DV.HDR.H.265-FLUX.mkv", "tv", "Chapter One The Hellfire Club", "", "Stranger Things", "4", "1"},
    {"Series.S02E05.Episode.Title.tags", "The.Mandalorian.S02E08.Chapter.16.The.Rescue.1080p.DSNP.WEB-DL.DDP5.1.Atmos.H.264-FLUX.mkv", "tv", "Chapter 16 The Rescue", "", "The Mandalorian", "2", "8"},
    {"Series.S02E05.Episode.Title.tags", "Sherlock.S02E01.A.Scandal.in.Belgravia.720p.BluRay.x264-SHORTBREHD.mkv", "tv", "A Scandal in Belgravia", "", "Sherlock", "2", "1"},
    {"Series.S02E05.Episode.Title.tags", "Friends.S01E01.The.One.Where.Monica.Gets.a.Roommate.DVDRip.XviD.avi", "tv", "The One Where Monica Gets a Roommate", "", "Friends", "1", "1"},
    {"Series.S02E05.Episode.Title.tags", "The.Big.Bang.Theory.S12E24.The.Stockholm.Syndrome.1080p.AMZN.WEB-DL.DDP5.1.H.264-NTb.mkv", "tv", "The Stockholm Syndrome", "", "The Big Bang Theory", "12", "24"},
    {"Series.S02E05.Episode.Title.tags", "Series.Name.S01E01.PROPER.720p.HDTV.x264.mkv", "tv", "", "", "Series Name", "1", "1"},
    {"Series.S02E05.Episode.Title.tags", "The.Wire.S01E01.REPACK.1080p.BluRay.x264.mkv", "tv", "", "", "The Wire", "1", "1"},
    {"Series.S02E05.Episode.Title.tags", "Dark.S01E01.Geheimnisse.GERMAN.1080p.WEBRip.x264.mkv", "tv", "Geheimnisse", "", "Dark", "1", "1"},
    {"Series.S02E05.Episode.Title.tags", "Its.Always.Sunny.in.Philadelphia.S01E01.The.Gang.Gets.Racist.mkv", "tv", "The Gang Gets Racist", "", "Its Always Sunny in Philadelphia", "1", "1"},
    {"Series.S02E05.Episode.Title.tags", "Cosmos.A.Spacetime.Odyssey.S01E01.720p.HDTV.mkv", "tv", "", "", "Cosmos A Spacetime Odyssey", "1", "1"},
    {"Series.S02E05.Episode.Title.tags", "the.wire.s01e01.720p.mkv", "tv", "", "", "the wire", "1", "1"},
    {"Series.S02E05.Episode.Title.tags", "Trailer.Park.Boys.S01E01.mkv", "tv", "", "", "Trailer Park Boys", "1", "1"},
    {"Series.S02E05.Episode.Title.tags", "Brooklyn.Nine-Nine.S01E01.Pilot.720p.mkv", "tv", "Pilot", "", "Brooklyn Nine-Nine", "1", "1"},
    {"Series.S02E05.Episode.Title.tags", "Marvel's.Daredevil.S01E01.Into.the.Ring.mkv", "tv", "Into the Ring", "", "Marvel's Daredevil", "1", "1"},
    {"Series.S02E05.Episode.Title.tags", "The.Walking.Dead.S10E01.Lines.We.Cross.1080p.AMZN.WEB-DL.DDP5.1.H.264-CasStudio.mkv", "tv", "Lines We Cross", "", "The Walking Dead", "10", "1"},
    {"Series.S02E05.Episode.Title.tags", "House.of.the.Dragon.S01E01.The.Heirs.of.the.Dragon.2160p.HMAX.WEB-DL.DDP5.1.Atmos.DV.HDR.H.265-NOSiVID.mkv", "tv", "The Heirs of the Dragon", "", "House of the Dragon", "1", "1"},
    {"Series.S02E05.Episode.Title.tags", "The.Last.of.Us.S01E03.Long.Long.Time.1080p.mkv", "tv", "Long Long Time", "", "The Last of Us", "1", "3"},
    {"Series.S02E05.Episode.Title.tags", "Ted.Lasso.S01E01.Pilot.1080p.ATVP.WEB-DL.mkv", "tv", "Pilot", "", "Ted Lasso", "1", "1"},
    {"Series.S02E05.Episode.Title.tags", "Top.Gear.S22E01.720p.HDTV.x264-FoV.mkv", "tv", "", "", "Top Gear", "22", "1"},
    {"Series.S02E05.Episode.Title.tags", "QI.S12E01.HDTV.x264.mkv", "tv", "", "", "QI", "12", "1"},
    {"Series.S02E05.Episode.Title.tags", "Series.Name.S01E01.HDTV.XviD-LOL.[VTV].avi", "tv", "", "", "Series Name", "1", "1"},
    {"Series.S02E05.Episode.Title.tags", "Series.Name.S01E01.HDTV.x264-LOL[ettv].mkv", "tv", "", "", "Series Name", "1", "1"},
    {"Series.S02E05.Episode.Title.tags", "series.name.s01e01.internal.720p.hdtv.mkv", "tv", "", "", "series name", "1", "1"},
    {"Series.S02E05.Episode.Title.tags", "Series Name S01E01 720p HDTV x264-GRP.mkv", "tv", "", "", "Series Name", "1", "1"},
    {"Series.S02E05.Episode.Title.tags", "Series Name - S01E01 - Episode Name [1080p].mkv", "tv", "Episode Name", "", "Series Name", "1", "1"},
    {"Series.S02E05.Episode.Title.tags", "Series Name S01E01 Episode Name.mkv", "tv", "Episode Name", "", "Series Name", "1", "1"},
    {"Series.S02E05.Episode.Title.tags", "Series.Name.S01.E01.mkv", "tv", "", "", "Series Name", "1", "1"},
    {"Series.S02E05.Episode.Title.tags", "Series.Name.S1E1.mkv", "tv", "", "", "Series Name", "1", "1"},
    {"Series.S02E05.Episode.Title.tags", "Series.Name.1x1.mkv", "tv", "", "", "Series Name", "1", "1"},
    {"Series.S02E05.Episode.Title.tags", "Seinfeld - 3x17 - The Boyfriend (1).avi", "tv", "The Boyfriend (1)", "", "Seinfeld", "3", "17"},
    {"Series.S02E05.Episode.Title.tags", "The Simpsons - S05E12 - Bart Gets Famous.mkv", "tv", "Bart Gets Famous", "", "The Simpsons", "5", "12"},
    {"Series.S02E05.Episode.Title.tags", "Series_-_1x05_-_Title.avi", "tv", "Title", "", "Series", "1", "5"},
    {"Series.S02E05.Episode.Title.tags", "Series.Name.[1x05].Title.avi", "tv", "Title", "", "Series Name", "1", "5"},
    {"Series.S02E05.Episode.Title.tags", "Series (US) - S01E01.mkv", "tv", "", "", "Series (US)", "1", "1"},
    {"Series.S02E05.Episode.Title.tags", "Series.Name.S01E01.1080p.WEB.H264-GRP/series.name.s01e01.1080p.web.h264-grp.mkv", "tv", "", "", "series name", "1", "1"},
    // Series - S02E05 - Title
    {"Series - S02E05 - Title", "The Expanse - S01E01 - Dulcinea.mkv", "tv", "Dulcinea", "", "The Expanse", "1", "1"},
    {"Series - S02E05 - Title", "Westworld - S01E01 - The Original (1080p).mkv", "tv", "The Original", "", "Westworld", "1", "1"},
    {"Series - S02E05 - Title", "Mr. Robot - S01E01.mkv", "tv", "", "", "Mr. Robot", "1", "1"},
    {"Series - S02E05 - Title", "Series Name - s02e05.mkv", "tv", "", "", "Series Name", "2", "5"},
    {"Series - S02E05 - Title", "Planet Earth II - S01E01 - Islands.mkv", "tv", "Islands", "", "Planet Earth II", "1", "1"},
    {"Series - S02E05 - Title", "La Casa de Papel - S01E01 - Efectuar lo acordado.mkv", "tv", "Efectuar lo acordado", "", "La Casa de Papel", "1", "1"},
    {"Series - S02E05 - Title", "Fargo S01 E01 The Crocodile's Dilemma.mkv", "tv", "The Crocodile's Dilemma", "", "Fargo", "1", "1"},
    {"Series - S02E05 - Title", "Office, The - S01E01 - Pilot.mkv", "tv", "Pilot", "", "The Office", "1", "1"},
    // Series 2x05
    {"Series 2x05", "Lost 2x05 And Found.avi", "tv", "And Found", "", "Lost", "2", "5"},
    {"Series 2x05", "Lost - 2x05 - ...And Found.avi", "tv", "And Found", "", "Lost", "2", "5"},
    {"Series 2x05", "Scrubs.1x01.My.First.Day.DVDRip.avi", "tv", "My First Day", "", "Scrubs", "1", "1"},
    {"Series 2x05", "the_simpsons_10x05.avi", "tv", "", "", "the simpsons", "10", "5"},
    {"Series 2x05", "Lost - [1x05] - White Rabbit.avi", "tv", "White Rabbit", "", "Lost", "1", "5"},
    {"Series 2x05", "The 4400 - 1x01 - Pilot.avi", "tv", "Pilot", "", "The 4400", "1", "1"},
    // Series/Season 2/05 - Title
    {"Series/Season 2/05 - Title", "/tv/Breaking Bad/Season 2/05 - Breakage.mkv", "tv", "Breakage", "", "Breaking Bad", "2", "5"},
    {"Series/Season 2/05 - Title", "/tv/Breaking Bad/Season 02/Breaking Bad - S02E05 - Breakage.mkv", "tv", "Breakage", "", "Breaking Bad", "2", "5"},
    {"Series/Season 2/05 - Title", "/tv/The Wire/Season 1/Episode 3.mkv", "tv", "", "", "The Wire", "1", "3"},
    {"Series/Season 2/05 - Title", "/tv/The Wire/S01/E03.mkv", "tv", "", "", "The Wire", "1", "3"},
    {"Series/Season 2/05 - Title", "/tv/Lost/Season 1/S01E05.mkv", "tv", "", "", "Lost", "1", "5"},
    {"Series/Season 2/05 - Title", "/tv/Lost/S01E05.mkv", "tv", "", "", "Lost", "1", "5"},
    {"Series/Season 2/05 - Title", "/tv/Lost (2004)/Season 1/S01E05 - White Rabbit.mkv", "tv", "White Rabbit", "2004", "Lost", "1", "5"},
    {"Series/Season 2/05 - Title", "/tv/Lost/Season 1/1x05 - White Rabbit.mkv", "tv", "White Rabbit", "", "Lost", "1", "5"},
    {"Series/Season 2/05 - Title", "/tv/Lost/Season 1/Lost - 1x05 - White Rabbit.avi", "tv", "White Rabbit", "", "Lost", "1", "5"},
    {"Series/Season 2/05 - Title", "D:\\TV\\Lost\\Season 1\\05 - White Rabbit.avi", "tv", "White Rabbit", "", "Lost", "1", "5"},
    {"Series/Season 2/05 - Title", "/tv/Sherlock/Series 2/01. A Scandal in Belgravia.mkv", "tv", "A Scandal in Belgravia", "", "Sherlock", "2", "1"},
    {"Series/Season 2/05 - Title", "/tv/Dark/Staffel 1/01 - Geheimnisse.mkv", "tv", "Geheimnisse", "", "Dark", "1", "1"},
    {"Series/Season 2/05 - Title", "Series Name/Season 1/Series Name S01E01.mkv", "tv", "", "", "Series Name", "1", "1"},
    {"Series/Season 2/05 - Title", "Series Name/Specials/S00E01.mkv", "tv", "", "", "Series Name", "0", "1"},
    {"Series/Season 2/05 - Title", "/tv/Series (US)/Season 1/01 - Pilot.mkv", "tv", "Pilot", "", "Series (US)", "1", "1"},
    // season-pack folders
    {"season-pack folders", "/dl/Breaking.Bad.S02.1080p.BluRay.x264-ROVERS/Breaking.Bad.S02E05.1080p.BluRay.x264-ROVERS.mkv", "tv", "", "", "Breaking Bad", "2", "5"},
    {"season-pack folders", "/dl/Breaking.Bad.S02.1080p.BluRay.x264-ROVERS/S02E05.mkv", "tv", "", "", "Breaking Bad", "2", "5"},
    {"season-pack folders", "/dl/Breaking Bad Season 2/05 - Breakage.mkv", "tv", "Breakage", "", "Breaking Bad", "2", "5"},
    {"season-pack folders", "/dl/The.Wire.Season.1.Complete.720p/The.Wire.S01E03.The.Buys.720p.mkv", "tv", "The Buys", "", "The Wire", "1", "3"},
    // Season 2 Episode 5
    {"Season 2 Episode 5", "Breaking Bad Season 2 Episode 5 Breakage.mp4", "tv", "Breakage", "", "Breaking Bad", "2", "5"},
    {"Season 2 Episode 5", "Breaking.Bad.Season.2.Episode.5.720p.mkv", "tv", "", "", "Breaking Bad", "2", "5"},
    {"Season 2 Episode 5", "Breaking Bad - Season 2 - Episode 5.mkv", "tv", "", "", "Breaking Bad", "2", "5"},
    // Series.205
    {"Series.205", "lost.205.hdtv-lol.avi", "tv", "", "", "lost", "2", "5"},
    {"Series.205", "the.office.us.711.hdtv-lol.avi", "tv", "", "", "the office us", "7", "11"},
    {"Series.205", "Heroes.123.HDTV.XviD-LOL.avi", "tv", "", "", "Heroes", "1", "23"},
    {"Series.205", "Chuck.312.720p.HDTV.X264-DIMENSION.mkv", "tv", "", "", "Chuck", "3", "12"},
    // [Group] Series - 05 [CRC]
    {"[Group] Series - 05 [CRC]", "[HorribleSubs] Shingeki no Kyojin - 05 [720p].mkv", "tv", "", "", "Shingeki no Kyojin", "", "5"},
    {"[Group] Series - 05 [CRC]", "[SubsPlease] One Piece - 1072 (1080p) [F0E9B7A6].mkv", "tv", "", "", "One Piece", "", "1072"},
    {"[Group] Series - 05 [CRC]", "[Erai-raws] Kimetsu no Yaiba - 19 [1080p][Multiple Subtitle].mkv", "tv", "", "", "Kimetsu no Yaiba", "", "19"},
    {"[Group] Series - 05 [CRC]", "[Group] Mushishi - 01v2 [BD 1080p].mkv", "tv", "", "", "Mushishi", "", "1"},
    {"[Group] Series - 05 [CRC]", "[Judas] Jujutsu Kaisen S2 - 05 [1080p].mkv", "tv", "", "", "Jujutsu Kaisen", "2", "5"},
    {"[Group] Series - 05 [CRC]", "[Group] Kaguya-sama 2nd Season - 05 [720p].mkv", "tv", "", "", "Kaguya-sama", "2", "5"},
    {"[Group] Series - 05 [CRC]", "[Coalgirls]_Clannad_After_Story_05_(1280x720_Blu-Ray_FLAC)_[1A2B3C4D].mkv", "tv", "", "", "Clannad After Story", "", "5"},
    {"[Group] Series - 05 [CRC]", "Naruto Shippuden - 250.mkv", "tv", "", "", "Naruto Shippuden", "", "250"},
    {"[Group] Series - 05 [CRC]", "[Group] Cowboy Bebop - 05 - Ballad of Fallen Angels [DVD].mkv", "tv", "Ballad of Fallen Angels", "", "Cowboy Bebop", "", "5"},
    {"[Group] Series - 05 [CRC]", "Band of Brothers - Episode 5 - Crossroads.mkv", "tv", "Crossroads", "", "Band of Brothers", "", "5"},
    {"[Group] Series - 05 [CRC]", "[Group] Title - 01 [1080p][HEVC].mkv", "tv", "", "", "Title", "", "1"},
    {"[Group] Series - 05 [CRC]", "[Group] Title Ep01 [720p].mkv", "tv", "", "", "Title", "", "1"},
    {"[Group] Series - 05 [CRC]", "[Group] Title - S01E01 [1080p].mkv", "tv", "", "", "Title", "1", "1"},
    {"[Group] Series - 05 [CRC]", "[Group] Title (2019) - 01 (1080p) [ABCD1234].mkv", "tv", "", "2019", "Title", "", "1"},
    {"[Group] Series - 05 [CRC]", "Title - 01 - Episode Name.mkv", "tv", "Episode Name", "", "Title", "", "1"},
    {"[Group] Series - 05 [CRC]", "[Group] Title - 01 (BD 1080p).mkv", "tv", "", "", "Title", "", "1"},
    {"[Group] Series - 05 [CRC]", "[Group] Title The Movie (2019) [1080p].mkv", "movie", "Title The Movie", "2019", "", "", ""},
    {"[Group] Series - 05 [CRC]", "[Group] Title 3 - 05 [720p].mkv", "tv", "", "", "Title 3", "", "5"},
    {"[Group] Series - 05 [CRC]", "/anime/Show Name/Season 1/[Group] Show Name - 01 [1080p].mkv", "tv", "", "", "Show Name", "1", "1"},
    {"[Group] Series - 05 [CRC]", "/anime/Show Name/Season 2/Show Name - 03 - Title.mkv", "tv", "Title", "", "Show Name", "2", "3"},
    {"[Group] Series - 05 [CRC]", "[Group].Show.Name.-.01.[720p].mkv", "tv", "", "", "Show Name", "", "1"},
    {"[Group] Series - 05 [CRC]", "[Group]_Show_Name_-_01_[720p].mkv", "tv", "", "", "Show Name", "", "1"},
    // series names with digits
    {"series names with digits", "24.S08E01.720p.HDTV.mkv", "tv", "", "", "24", "8", "1"},
    {"series names with digits", "9-1-1.S02E03.720p.HDTV.x264-AVS.mkv", "tv", "", "", "9-1-1", "2", "3"},
    {"series names with digits", "The.100.S01E01.Pilot.720p.mkv", "tv", "Pilot", "", "The 100", "1", "1"},
    {"series names with digits", "Catch-22.S01E01.1080p.mkv", "tv", "", "", "Catch-22", "1", "1"},
    {"series names with digits", "1923.S01E01.1080p.WEB.mkv", "tv", "", "", "1923", "1", "1"},
    {"series names with digits", "Room.104.S01E01.mkv", "tv", "", "", "Room 104", "1", "1"},
    {"series names with digits", "11.22.63.S01E01.The.Rabbit.Hole.1080p.mkv", "tv", "The Rabbit Hole", "", "11 22 63", "1", "1"},
    // series names with a year
    {"series names with a year", "Doctor.Who.2005.S01E01.Rose.avi", "tv", "Rose", "2005", "Doctor Who", "1", "1"},
    {"series names with a year", "Doctor Who (2005) - S01E01 - Rose.mkv", "tv", "Rose", "2005", "Doctor Who", "1", "1"},
    {"series names with a year", "The.Flash.2014.S01E01.720p.HDTV.mkv", "tv", "", "2014", "The Flash", "1", "1"},
    {"series names with a year", "Battlestar Galactica (2003) - S01E01 - 33.mkv", "tv", "33", "2003", "Battlestar Galactica", "1", "1"},
    {"series names with a year", "Magnum.P.I.2018.S01E01.mkv", "tv", "", "2018", "Magnum P.I.", "1", "1"},
    // multi-episode files
    {"multi-episode files", "Friends.S01E01E02.DVDRip.avi", "tv", "", "", "Friends", "1", "1"},
    {"multi-episode files", "Friends.S01E01-E02.mkv", "tv", "", "", "Friends", "1", "1"},
    {"multi-episode files", "Friends - 1x01-02 - Pilot.avi", "tv", "Pilot", "", "Friends", "1", "1"},
    // episode without season
    {"episode without season", "Planet.Earth.E01.From.Pole.to.Pole.1080p.BluRay.mkv", "tv", "From Pole to Pole", "", "Planet Earth", "", "1"},
    {"episode without season", "/tv/Planet Earth/Episode 1 - From Pole to Pole.mkv", "tv", "From Pole to Pole", "", "Planet Earth", "", "1"},
    // daily shows
    {"daily shows", "The.Daily.Show.2013.01.15.Jon.Hamm.720p.HDTV.x264.mkv", "tv", "Jon Hamm", "2013", "The Daily Show", "", ""},
    {"daily shows", "Jeopardy.2019-03-14.mkv", "tv", "", "2019", "Jeopardy", "", ""},
    {"daily shows", "Show Name - 2013-01-15 - Guest Name.mkv", "tv", "Guest Name", "2013", "Show Name", "", ""},
    {"daily shows", "show.name.2013.01.15.720p.hdtv.x264-grp.mkv", "tv", "", "2013", "show name", "", ""},
    // samples and trailers
    {"samples and trailers", "/Movies/Heat.1995.1080p/Sample/heat.sample.mkv", "", "", "", "", "", ""},
    {"samples and trailers", "heat-sample.mkv", "", "", "", "", "", ""},
    {"samples and trailers", "Heat (1995)-trailer.mkv", "", "", "", "", "", ""},
    {"samples and trailers", "sample.mkv", "", "", "", "", "", ""},
    {"samples and trailers", "/tv/Lost.S01E01/Sample/lost.s01e01.sample.mkv", "", "", "", "", "", ""},
    {"samples and trailers", "Movies/Heat (1995)/Trailers/Heat Teaser.mkv", "", "", "", "", "", ""},
    {"samples and trailers", "sample-heat.mkv", "", "", "", "", "", ""},
    // Sonarr/Plex TV naming
    {"Sonarr/Plex TV naming", "Show Name (2019) - S01E01 - Pilot [WEBDL-1080p][EAC3 5.1][x264]-GROUP.mkv", "tv", "Pilot", "2019", "Show Name", "1", "1"},
    {"Sonarr/Plex TV naming", "/tv/The Expanse (2015)/Season 02/The Expanse (2015) - S02E05 - Home [Bluray-1080p].mkv", "tv", "Home", "2015", "The Expanse", "2", "5"},
    {"Sonarr/Plex TV naming", "/tv/Show Name/Season 1/Show Name - S01E01-E02 - Pilot.mkv", "tv", "Pilot", "", "Show Name", "1", "1"},
    // Radarr/Plex movie naming
    {"Radarr/Plex movie naming", "Movie Title (2010) [Bluray-1080p].mkv", "movie", "Movie Title", "2010", "", "", ""},
    {"Radarr/Plex movie naming", "/movies/Movie Title (2010)/Movie Title (2010) {imdb-tt1234567} [Bluray-1080p][DTS 5.1][x264]-GROUP.mkv", "movie", "Movie Title", "2010", "", "", ""},
    // DVD and Blu-ray folders
    {"DVD and Blu-ray folders", "/movies/Heat (1995)/VIDEO_TS/VTS_01_1.VOB", "movie", "Heat", "1995", "", "", ""},
    {"DVD and Blu-ray folders", "/movies/Heat (1995)/VIDEO_TS/VIDEO_TS.VOB", "movie", "Heat", "1995", "", "", ""},
    {"DVD and Blu-ray folders", "/movies/Heat.1995.1080p.BluRay.REMUX-GRP/BDMV/STREAM/00001.m2ts", "movie", "Heat", "1995", "", "", ""},
    {"DVD and Blu-ray folders", "/movies/Heat/VIDEO_TS/VTS_02_1.VOB", "movie", "Heat", "", "", "", ""},
    {"DVD and Blu-ray folders", "/movies/Heat (1995).iso", "movie", "Heat", "1995", "", "", ""},
    // season and episode with dashes
    {"season and episode with dashes", "Show Name - Season 1 - 01 - Title.mkv", "tv", "Title", "", "Show Name", "1", "1"},
    {"season and episode with dashes", "Show Name - S01 - E05.mkv", "tv", "", "", "Show Name", "1", "5"},
    {"season and episode with dashes", "Show Name S1 E1.mkv", "tv", "", "", "Show Name", "1", "1"},
    // season folder, file without number
    {"season folder, file without number", "/tv/Show Name/Season 1/Pilot.mkv", "tv", "Pilot", "", "Show Name", "1", ""},
    {"season folder, file without number", "/tv/Show Name/Season 1/The Long Goodbye.720p.mkv", "tv", "The Long Goodbye", "", "Show Name", "1", ""},
    // punctuation
    {"punctuation", "Airplane! (1980).mkv", "movie", "Airplane!", "1980", "", "", ""},
    {"punctuation", "Fast & Furious 6 (2013).mkv", "movie", "Fast & Furious 6", "2013", "", "", ""},
    {"punctuation", "What's Up, Doc (1972).mkv", "movie", "What's Up, Doc", "1972", "", "", ""},
    // more TV
    {"more TV", "The.Simpsons.S27E01.720p.HDTV.x264-KILLERS[ettv]/The.Simpsons.S27E01.720p.HDTV.x264-KILLERS.mkv", "tv", "", "", "The Simpsons", "27", "1"},
    {"more TV", "Show Name/S01/Show Name - S01E01.mkv", "tv", "", "", "Show Name", "1", "1"},
    {"more TV", "Show.Name.S01E01.Episode.Name.720p.WEB-DL.DD5.1.H.264-GRP.mkv", "tv", "Episode Name", "", "Show Name", "1", "1"},
    {"more TV", "Top Gear - 22x01 [HDTV].avi", "tv", "", "", "Top Gear", "22", "1"},
    {"more TV", "Show Name 1x01 (720p).mkv", "tv", "", "", "Show Name", "1", "1"},
    {"more TV", "show_name_s01e01_720p.mkv", "tv", "", "", "show name", "1", "1"},
    {"more TV", "The.X-Files.S01E01.Pilot.DVDRip.mkv", "tv", "Pilot", "", "The X-Files", "1", "1"},
    {"more TV", "The.Office.(US).S01E01.mkv", "tv", "", "", "The Office (US)", "1", "1"},
    {"more TV", "CSI.Crime.Scene.Investigation.S01E01.mkv", "tv", "", "", "CSI Crime Scene Investigation", "1", "1"},
    {"more TV", "NCIS.S10E01.HDTV.x264-LOL.mp4", "tv", "", "", "NCIS", "10", "1"},
    {"more TV", "Grey's.Anatomy.S05E01.mkv", "tv", "", "", "Grey's Anatomy", "5", "1"},
    {"more TV", "Law.and.Order.SVU.S01E01.mkv", "tv", "", "", "Law and Order SVU", "1", "1"},
    {"more TV", "Star.Trek.The.Next.Generation.S03E15.Yesterdays.Enterprise.mkv", "tv", "Yesterdays Enterprise", "", "Star Trek The Next Generation", "3", "15"},
    {"more TV", "Mythbusters.S2010E01.mkv", "tv", "", "", "Mythbusters", "2010", "1"},
    // more movies
    {"more movies", "The.Hunger.Games.Mockingjay.Part.1.2014.1080p.BluRay.x264.mkv", "movie", "The Hunger Games Mockingjay Part 1", "2014", "", "", ""},
    {"more movies", "The Lord of the Rings The Two Towers 2002 EXTENDED 1080p BluRay x264.mkv", "movie", "The Lord of the Rings The Two Towers", "2002", "", "", ""},
    {"more movies", "Movie.Title.2010.1080p.BluRay.x264.DTS-HD.MA.5.1-GROUP.mkv", "movie", "Movie Title", "2010", "", "", ""},
    {"more movies", "movie.title.2010.limited.dvdrip.xvid-grp.avi", "movie", "movie title", "2010", "", "", ""},
    {"more movies", "Title (2010) (Director's Cut).mkv", "movie", "Title", "2010", "", "", ""},
    {"more movies", "Some.Movie.2005.DVDRip.XviD.AC3-GRP/some.movie.cd1.avi", "movie", "Some Movie", "2005", "", "", ""},
    {"more movies", "Movies/Some Movie/Some Movie.avi", "movie", "Some Movie", "", "", "", ""},
    // collections
    {"collections", "/movies/Alien Anthology (1979-1997)/Aliens.mkv", "movie", "Aliens", "", "", "", ""},
    {"collections", "/movies/Alien Anthology (1979-1997)/Aliens (1986).mkv", "movie", "Aliens", "1986", "", "", ""},
    {"collections", "Harry Potter Collection (2001-2011)/Harry.Potter.and.the.Chamber.of.Secrets.1080p.mkv", "movie", "Harry Potter and the Chamber of Secrets", "", "", "", ""},
    {"collections", "/movies/Collection/Alien Anthology/Alien (1979).mkv", "movie", "Alien", "1979", "", "", ""},
    // more names
    {"more TV", "Marvel's Agents of S.H.I.E.L.D. - S01E01 - Pilot.mkv", "tv", "Pilot", "", "Marvel's Agents of S.H.I.E.L.D.", "1", "1"},
    {"more TV", "How.I.Met.Your.Mother.S01E01.Pilot.mkv", "tv", "Pilot", "", "How I Met Your Mother", "1", "1"},
    {"more TV", "Show Name - S01E01 - 1984.mkv", "tv", "1984", "", "Show Name", "1", "1"},
    {"more TV", "Show.Name.Ep.01.mkv", "tv", "", "", "Show Name", "", "1"},
    {"more movies", "Star Wars Episode I - The Phantom Menace (1999).mkv", "movie", "Star Wars Episode I - The Phantom Menace", "1999", "", "", ""},
    {"more movies", "E.T. the Extra-Terrestrial (1982).mkv", "movie", "E.T. the Extra-Terrestrial", "1982", "", "", ""},
    {"more movies", "Room 237 (2012).mkv", "movie", "Room 237", "2012", "", "", ""},
};

// Three families of names that used to go wrong, with names made up for this table. The
// "scheme" column names the family; rows that must keep their reading sit beside those that
// changed.
const char* const kThreeDigit = "three- and four-digit episode codes";
// Separates a sequel number from an episode number behind a bracketed group. "[Ember] Skyline Run
// 3 (2010) [2160p x264].mkv" has a year straight after the number, so 3 belongs to the title.
// "[Ember] Paper Lanterns 03 [720p].mkv" has no year, so 03 is episode 3. With the year before a
// dash and a number, as in "Paper Lanterns (2015) - 04", the file is an episode that keeps its
// year.
const char* const kGroupMovie = "bracket-group movies with a number and a year";
// Words such as Limited, Extended or French can be release tags or the start of an episode title,
// and what follows decides. "2x11 - Limited Time Only.avi" must give the title "Limited Time
// Only", while "S02E07.Limited.720p" must give an empty title. Tags made of two words count as
// tags too: "S01E02.Extended.Cut.1080p" and "3x04.Dual.Audio" both expect no title.
const char* const kCodeAndWords = "episode codes beside release words";
// Read by NameFamilies, which scores each family on its own. In the digit family the last two
// digits are the episode and those before them the season: 305 is season 3 episode 5, 1012 is
// season 10 episode 12, and 1204 is season 12 episode 4. The counterexamples guard the limits of
// that reading: 720 and 2160 stay in a movie title, 1987 becomes a year, and 214 in
// "S03E05.Room.214" belongs to the episode title because a full code comes before it.
const Row kFamilyRows[] = {
    {kThreeDigit, "Harbor.Lights.305.avi", "tv", "", "", "Harbor Lights", "3", "5"},
    {kThreeDigit, "Harbor Lights 305.mkv", "tv", "", "", "Harbor Lights", "3", "5"},
    {kThreeDigit, "harbor_lights_112.avi", "tv", "", "", "harbor lights", "1", "12"},
    {kThreeDigit, "Quiet.Meadow.1012.avi", "tv", "", "", "Quiet Meadow", "10", "12"},
    {kThreeDigit, "Quiet Meadow 1204.mkv", "tv", "", "", "Quiet Meadow", "12", "4"},
    {kThreeDigit, "Harbor.Lights.305.720p.HDTV.x264-GRP.mkv", "tv", "", "", "Harbor Lights", "3", "5"},
    {kThreeDigit, "Harbor.Lights.418.DVDRip.XviD-GRP.avi", "tv", "", "", "Harbor Lights", "4", "18"},
    {kThreeDigit, "Quiet.Meadow.1107.1080p.WEB-DL.mkv", "tv", "", "", "Quiet Meadow", "11", "7"},
    {kThreeDigit, "Copper.Creek.Tales.201.PROPER.avi", "tv", "", "", "Copper Creek Tales", "2", "1"},
    {kThreeDigit, "/tv/Harbor Lights/Harbor.Lights.305.avi", "tv", "", "", "Harbor Lights", "3", "5"},
    // a year, a resolution, a number inside the title, another episode code: no such code
    {kThreeDigit, "Harbor.Lights.2011.avi", "movie", "Harbor Lights", "2011", "", "", ""},
    {kThreeDigit, "Quiet Meadow 1987.mkv", "movie", "Quiet Meadow", "1987", "", "", ""},
    {kThreeDigit, "Harbor.Lights.720.avi", "movie", "Harbor Lights 720", "", "", "", ""},
    {kThreeDigit, "Quiet Meadow 1080.mkv", "movie", "Quiet Meadow 1080", "", "", "", ""},
    {kThreeDigit, "Night Train 480.avi", "movie", "Night Train 480", "", "", "", ""},
    {kThreeDigit, "Long Road 576.mkv", "movie", "Long Road 576", "", "", "", ""},
    {kThreeDigit, "Old.Mill.2160.mkv", "movie", "Old Mill 2160", "", "", "", ""},
    {kThreeDigit, "Station.451.1966.1080p.BluRay.x264.mkv", "movie", "Station 451", "1966", "", "", ""},
    {kThreeDigit, "Station 451 (1966).mkv", "movie", "Station 451", "1966", "", "", ""},
    {kThreeDigit, "Gate 404 Express.mkv", "movie", "Gate 404 Express", "", "", "", ""},
    {kThreeDigit, "Harbor Lights - 2x05 - 101 Lanterns.avi", "tv", "101 Lanterns", "", "Harbor Lights", "2", "5"},
    {kThreeDigit, "Harbor.Lights.S03E05.Room.214.avi", "tv", "Room 214", "", "Harbor Lights", "3", "5"},

    {kGroupMovie, "[Ember] Skyline Run 3 (2010) [2160p x264].mkv", "movie", "Skyline Run 3", "2010", "", "", ""},
    {kGroupMovie, "[Ember] Skyline Run 2 [2012] [1080p].mkv", "movie", "Skyline Run 2", "2012", "", "", ""},
    {kGroupMovie, "[Kestrel] Paper Lanterns 12 (2015) [BD 1080p].mkv", "movie", "Paper Lanterns 12", "2015", "", "", ""},
    {kGroupMovie, "[Kestrel] Iron Harbor 4 (1998).avi", "movie", "Iron Harbor 4", "1998", "", "", ""},
    {kGroupMovie, "[Ember]_Skyline_Run_3_(2010)_[1080p].mkv", "movie", "Skyline Run 3", "2010", "", "", ""},
    // the anime episodes stay episodes
    {kGroupMovie, "[Ember] Paper Lanterns - 03 [1080p][A1B2C3D4].mkv", "tv", "", "", "Paper Lanterns", "", "3"},
    {kGroupMovie, "[Ember] Paper Lanterns 03 [720p].mkv", "tv", "", "", "Paper Lanterns", "", "3"},
    {kGroupMovie, "[Kestrel] Paper Lanterns - 12 (1080p) [0F1E2D3C].mkv", "tv", "", "", "Paper Lanterns", "", "12"},
    {kGroupMovie, "[Kestrel] Paper Lanterns (2015) - 04 [1080p].mkv", "tv", "", "2015", "Paper Lanterns", "", "4"},
    {kGroupMovie, "[Ember] Skyline Run 3 - 07 [720p].mkv", "tv", "", "", "Skyline Run 3", "", "7"},

    {kCodeAndWords, "Harbor Lights - 2x11 - Limited Time Only.avi", "tv", "Limited Time Only", "", "Harbor Lights", "2", "11"},
    {kCodeAndWords, "Harbor Lights 24x08 Extended Family.avi", "tv", "Extended Family", "", "Harbor Lights", "24", "8"},
    {kCodeAndWords, "Harbor Lights - 5x08 - Spanish Lessons.mkv", "tv", "Spanish Lessons", "", "Harbor Lights", "5", "8"},
    {kCodeAndWords, "Harbor Lights - 1x03 - French Connection Blues.avi", "tv", "French Connection Blues", "", "Harbor Lights", "1", "3"},
    {kCodeAndWords, "Harbor Lights - 3x02 - Complete Strangers.mkv", "tv", "Complete Strangers", "", "Harbor Lights", "3", "2"},
    {kCodeAndWords, "Harbor.Lights.S02E07.Internal.Affairs.720p.HDTV.x264-GRP.mkv", "tv", "Internal Affairs", "", "Harbor Lights", "2", "7"},
    {kCodeAndWords, "Harbor.Lights.S01E04.Uncut.Diamonds.avi", "tv", "Uncut Diamonds", "", "Harbor Lights", "1", "4"},
    // words that are tags there stay tags
    {kCodeAndWords, "Harbor.Lights.S02E07.Limited.720p.HDTV.x264-GRP.mkv", "tv", "", "", "Harbor Lights", "2", "7"},
    {kCodeAndWords, "Harbor.Lights.S01E01.French.720p.mkv", "tv", "", "", "Harbor Lights", "1", "1"},
    {kCodeAndWords, "Harbor Lights - 2x11 - Extended [720p].mkv", "tv", "", "", "Harbor Lights", "2", "11"},
    {kCodeAndWords, "Harbor.Lights.3x04.Internal.HDTV.XviD-GRP.avi", "tv", "", "", "Harbor Lights", "3", "4"},
    {kCodeAndWords, "Harbor.Lights.S01E02.Extended.Cut.1080p.BluRay.mkv", "tv", "", "", "Harbor Lights", "1", "2"},
    {kCodeAndWords, "Harbor.Lights.3x04.Dual.Audio.mkv", "tv", "", "", "Harbor Lights", "3", "4"},
};

// Key names asked of the JSON result, in the same order as the last six members of Row. The tests
// pair kFields[i] with expected[i] by position alone, so swapping two names here would compare,
// say, the season with the expected episode. A new field needs an entry here, a column in Row, an
// entry in both expected arrays and a higher bound in both loops.
const char* const kFields[] = {"type", "title", "year", "series", "season", "episode"};

// The three tests share one loaded manager through static members, because googletest creates a
// new fixture object for each test and ordinary members would not survive from one to the next.
// The tests query the manager and leave its settings alone, so none of them depends on another
// having run first.
class ShippedPatterns : public testing::Test {
protected:
    // googletest calls this once, before the first test of the suite, so the pattern files are
    // loaded one time and not again for each test. The order inside matters: the app data exists
    // before the manager, and both settings are made before Initialize.
    static void SetUpTestSuite() {
        // Created first and deleted last, so that it exists for the whole life of the manager.
        appData = new test::TempAppData();
        manager = new PatternManager();
        manager->SetServiceUrl("");
        // Points the manager at the directory that FilesCarryTheirRevisionAndEveryPatternCompiles
        // looks up with the same call, so that test's direct checks of the files and the matching
        // tests concern the same set of patterns. It has to come before Initialize, whose result
        // is what the tests rely on.
        manager->SetShippedPatternDir(PatternManager::FindShippedPatternDir());
        // The outcome is stored here and asserted at the top of each test. A failed load is then
        // reported by each test as one clear failure, instead of as hundreds of rows that do not
        // match.
        loaded = manager->Initialize("ZMediaServer");
    }
    // Runs once after the last test of the suite. Both objects came from plain new and are held by
    // raw pointers, so this is where they are released.
    static void TearDownTestSuite() {
        // The manager goes before the app data, the reverse of how they were made, so that its
        // destructor still runs while the app data object exists.
        delete manager;
        delete appData;
    }

    // Owned by the suite: allocated in SetUpTestSuite and deleted in TearDownTestSuite. The tests
    // do not touch it; it only has to outlive the manager.
    static test::TempAppData* appData;
    // Valid from SetUpTestSuite until TearDownTestSuite. A test must not delete or replace it,
    // since the tests after it use the same object.
    static PatternManager* manager;
    // Tells the tests whether Initialize succeeded. Check it with an ASSERT before using the
    // manager for matching, as the three tests do; a new test in this suite needs the same first
    // line.
    static bool loaded;
};

// Static data members that are only declared in the class need one definition outside it, or the
// program does not link. The null values hold until SetUpTestSuite fills them in.
test::TempAppData* ShippedPatterns::appData = nullptr;
PatternManager* ShippedPatterns::manager = nullptr;
// Starts as false, so the assertion at the top of each test passes only after Initialize has
// really returned true.
bool ShippedPatterns::loaded = false;

// Checks the files on disk apart from any matching. For each of the two files it compares the
// revision, counts the patterns in the raw JSON, loads the same file into a PatternMachine of its
// own and compares the counts, then looks at each normalizer. The last check goes back to the
// shared manager and compares the normalizers of its two pattern sets.
TEST_F(ShippedPatterns, FilesCarryTheirRevisionAndEveryPatternCompiles) {
    // ASSERT leaves the test function at once, where EXPECT would carry on. The check at the end
    // of this test reads patterns from the manager, which are worth comparing only after a
    // successful load.
    ASSERT_TRUE(loaded);
    const std::string folder = PatternManager::FindShippedPatternDir();
    // Expected revision for each file, written out here on purpose: when the revision in a pattern
    // file is raised, the number has to be raised here too, or this test fails. The two files are
    // counted separately, which is why the TV file stands at 3 and the movie file at 2.
    const std::map<std::string, int> revisions = {{PatternManager::kTvFile, 3}, {PatternManager::kMovieFile, 2}};
    // The same checks run on both files. An ASSERT that fails in the loop ends the whole test, so
    // if the TV file fails there, the movie file and the final comparison are not reached in that
    // run. The EXPECT checks let the loop go on.
    for (const char* name : {PatternManager::kTvFile, PatternManager::kMovieFile}) {
        const std::string path = JoinPath(folder, name);
        // LoadPatternFile returns the revision it found, which must equal the number listed above.
        // The lookup uses at() because the map is const, and a file name that has no entry throws
        // instead of quietly comparing with zero.
        EXPECT_EQ(PatternManager::LoadPatternFile(path), revisions.at(name)) << name;
        // Reads the file as plain JSON, without the pattern code. This gives a count that does not
        // depend on how PatternMachine treats the entries, and the comparison below needs exactly
        // that.
        JsonValue file;
        ASSERT_TRUE(file.LoadFromFile(path)) << name;
        // Holds the entries of the "patterns" array. The ASSERT on the next line also fails when
        // the file has no such array, so a damaged file cannot pass by comparing zero with zero.
        JsonArray patterns;
        ASSERT_TRUE(JsonObject::FromValue(file).GetArray("patterns", patterns));
        // A fresh machine for each file, separate from those inside the manager, so the count
        // below covers this file alone.
        PatternMachine machine;
        ASSERT_TRUE(machine.Load(path));
        // This comparison shows that no entry was lost on loading. If the file listed 40 patterns
        // and the machine held only 39, the sizes would differ and the test would name the file.
        // The cast turns the machine's count into an unsigned size, the kind of number that Size()
        // is compared as.
        EXPECT_EQ(static_cast<size_t>(machine.GetPatternCount()), patterns.Size()) << name;
        // Normalizers are looked at one by one because the count above covers the patterns only. A
        // failure here does not stop the loop, so a single run lists all the normalizers that did
        // not compile.
        for (const auto& normalizer : machine.GetNormalizers()) {
            // A normalizer whose action is "boost::trim" is accepted without a compiled
            // expression; for the rest IsCompiled must be true. The order of the two conditions
            // means IsCompiled is not asked for trim entries. The message prints the pattern text,
            // which is what you need to find the entry in the file.
            EXPECT_TRUE(normalizer.action == "boost::trim" || normalizer.IsCompiled()) << normalizer.pattern;
        }
    }
    // Both files rewrite paths alike, so the manager normalizes each path once.
    EXPECT_TRUE(manager->GetMoviePatterns().HasSameNormalizers(manager->GetTvPatterns()));
}

// Runs each row of kRows through Match and compares the six fields one at a time, so a wrong row
// reports exactly which fields differ and may add up to six failures. It also keeps score per
// field and per whole row and prints one summary line at the end. The summary does not decide the
// outcome; the EXPECT in the inner loop does.
TEST_F(ShippedPatterns, NamesByScheme) {
    ASSERT_TRUE(loaded);
    // For each field name, first counts the rows where the field was right and second counts the
    // rows compared. Indexing a std::map creates a new entry as {0, 0}, so nothing has to be set
    // up beforehand.
    std::map<std::string, std::pair<int, int>> fieldScore;
    // Counts rows with all six fields right. It can be lower than the score of every single field:
    // if one row has only a wrong year and another only a wrong title, each field loses at most
    // one row but this count loses two.
    int rowsRight = 0;
    for (const Row& row : kRows) {
        // Declared inside the loop so that each row starts with an empty object. With one object
        // for the whole loop, a season found for one path could still be there when a later movie
        // is compared.
        JsonObject result;
        // The return value is kept and not asserted, because false is the right answer for some
        // rows, such as "sample.mkv". Whether it was right comes out in the field comparison
        // below.
        const bool matched = manager->Match(row.path, result);
        // Built in the order of kFields so that one index serves both arrays. The scheme and path
        // columns are left out, since they are not part of the result.
        const char* expected[] = {row.type, row.title, row.year, row.series, row.season, row.episode};
        bool right = true;
        // The bound 6 is the length of both kFields and expected and must grow with them; a larger
        // bound on its own would read past the end of both arrays.
        for (size_t i = 0; i < 6; ++i) {
            // A new empty string for each field. A member that is not in the result leaves it
            // empty, which is how an absent member comes to equal the "" in the table. If it were
            // declared outside the loop, the title could be taken for the year when the year is
            // absent.
            std::string got;
            // Without a match the result is not read at all, so the six values stay "". For
            // "heat-sample.mkv" that equals the expected row and it counts as right; for a row
            // that expects "movie" the type comparison fails straight away.
            if (matched) result.GetString(kFields[i], got);
            // Compares a std::string with a C string by content, byte for byte. Accents and other
            // scripts therefore have to match exactly as this source spells them, and numbers are
            // compared as text, so "5" and "05" differ.
            const bool same = got == expected[i];
            // EXPECT and not ASSERT, so the remaining fields and rows are still checked and the
            // totals at the end cover the complete table. The scheme and path in the message
            // identify the row, because the line number reported is the same for each of them.
            EXPECT_TRUE(same) << "[" << row.scheme << "] " << row.path << "\n  " << kFields[i] << ": got \"" << got
                              << "\", want \"" << expected[i] << "\"";
            // Adds to the right answers only when the field matched, while the line below counts
            // the field in either case. After the loop, second equals the number of rows for each
            // field.
            fieldScore[kFields[i]].first += same ? 1 : 0;
            fieldScore[kFields[i]].second += 1;
            // Once false, it stays false for the rest of the row. A row with a wrong title and a
            // correct year, for example, still counts as wrong.
            right = right && same;
        }
        rowsRight += right ? 1 : 0;
    }
    // The row count is worked out from the array itself, so adding rows needs no change here. This
    // works because kRows is a real array at this point; on a pointer the same expression would
    // give a meaningless number.
    std::cout << "rows right: " << rowsRight << "/" << sizeof(kRows) / sizeof(kRows[0]);
    // Goes through kFields and not through the map, which would list the names alphabetically from
    // episode to year. The summary therefore keeps the order of the table columns, starting with
    // type.
    for (const char* field : kFields) {
        // Prints right answers over rows compared. With 100 rows and two wrong years, for
        // instance, the entry would read "year 98/100".
        std::cout << ", " << field << " " << fieldScore[field].first << "/" << fieldScore[field].second;
    }
    // The summary is one line built up in pieces, and this ends and flushes it once the last field
    // is written.
    std::cout << std::endl;
}

// Tests kFamilyRows in the same way as NamesByScheme, but joins the six fields of a row into one
// string and compares once. A wrong row therefore gives a single failure that shows the complete
// reading beside the expected one, which suits these families: a misread number usually changes
// type, title and episode together. The score is kept by family and not by field.
TEST_F(ShippedPatterns, NameFamilies) {
    ASSERT_TRUE(loaded);
    // Keyed by the text of the scheme column, so the rows of a family are counted together
    // wherever they stand in the table. A new family gets its own entry, and its own line of
    // output, as soon as a row uses a new label.
    std::map<std::string, std::pair<int, int>> familyScore;
    for (const Row& row : kFamilyRows) {
        // Fresh for each row, for the same reason as in the test above: members of the previous
        // result must not show up in this one.
        JsonObject result;
        // Kept so that the fields are read only after a match. A path that does not match then
        // gives a string of separators with no values, which differs from each row here, as they
        // all expect a type.
        const bool matched = manager->Match(row.path, result);
        // Same order as kFields and as the array in NamesByScheme. The two are written out
        // separately, so a new column has to be added in both.
        const char* expected[] = {row.type, row.title, row.year, row.series, row.season, row.episode};
        // Both strings start empty for each row and grow side by side in the loop below, one field
        // at a time, so that they stay comparable position by position.
        std::string got, want;
        for (size_t i = 0; i < 6; ++i) {
            // Empty at the start of each field, so an absent member adds nothing between its
            // separators and matches the "" in the table.
            std::string value;
            if (matched) result.GetString(kFields[i], value);
            // The separator goes before each field but the first, and it is written even when the
            // value is empty, so a value keeps its position. "Harbor.Lights.305.avi" should give
            // "tv |  |  | Harbor Lights | 3 | 5". If the name landed in the title instead, the
            // string would differ although it holds the same words.
            got += std::string(i ? " | " : "") + value;
            // The std::string around the choice is needed here: both the separator and expected[i]
            // are C strings, and two pointers cannot be added. Whatever is done to the separator
            // above has to be done here too, or no row would compare equal.
            want += std::string(i ? " | " : "") + expected[i];
        }
        // One comparison stands for all six fields. The result is stored because it is used twice,
        // for the test outcome and for the score.
        const bool right = got == want;
        // Prints the two strings under each other with labels of equal width, so the columns line
        // up as far as the values agree and the first difference is easy to spot. As an EXPECT it
        // lets the remaining rows run, which keeps the family totals complete.
        EXPECT_TRUE(right) << "[" << row.scheme << "] " << row.path << "\n  got  " << got << "\n  want " << want;
        // first counts the rows read correctly and second, on the next line, the rows tried. The
        // entry for a family appears with both at zero when its first row is reached.
        familyScore[row.scheme].first += right ? 1 : 0;
        familyScore[row.scheme].second += 1;
    }
    // One line for each family, in the alphabetical order of the labels, since that is how
    // std::map keeps its keys: the bracket-group movies come first and the digit codes last. A
    // drop in one family with the others unchanged points to the kind of name that a pattern
    // change has affected.
    for (const auto& family : familyScore) {
        std::cout << family.first << ": " << family.second.first << "/" << family.second.second << " right" << std::endl;
    }
}

}  // namespace
}  // namespace ZORVA
