#!/usr/bin/env python3
"""Writes movies.patterns and tv.patterns, the pattern files the media server
ships (installed into its conf folder when missing).

The regular expressions share many pieces (release tags, years, separators), so
they are assembled here from named parts instead of being edited by hand in the
JSON files. Run it after a change and commit the three files together:

    python3 data/patterns/generate_patterns.py

tests/recognition/test_shipped_patterns.cpp holds the table of names the files
must recognise; bench/patterns.cpp measures their speed.

How the files work
------------------
Both files carry the same machine normalizers, so a caller that holds both
machines may normalize a path once. They keep the last four elements of a
path, drop the extension, samples and trailers (nothing is left to match),
{ids} and site prefixes, turn underscores (and the dashes of "a-b-c" names)
into blanks, and put the control character GROUP_MARK where a leading
"[Group]" tag was, which the fansub patterns look for. Dots stay: the patterns
count them as separators, and the post-normalizers turn the dots of captured
names into blanks, except in acronyms ("S.H.I.E.L.D.", "E.T.").

The patterns are tried from the highest weight down; the TV weights are set
against the movie weights so that a name with an episode marker is a TV
episode even when it also carries a year, while weaker TV clues (a bare
"E05", a three-digit "205") lose to a movie title with a year.

Speed notes (boost.regex): every pattern is anchored at "^" (a pattern that
can start anywhere is tried at every position), letters are written as [xX]
classes instead of using case-insensitive mode (which is several times
slower), except in the long tag lists, where (?i:...) keeps the files small
and quick to compile; patterns that need a rare feature check it first in a
look-ahead. Write the parts below in lower case; nocase() does the rest.

Groups are written as (?<name>...); the files get plain numbered groups and a
placeholder per group. Several groups may fill the same member ("season" in two
alternatives); a name ending in _2, _3... is the plain name.
"""
import json
import os
import re

# Raised for a file whose content changes, so installed older copies are replaced.
REVISIONS = {"movies.patterns": 2, "tv.patterns": 3}
HERE = os.path.dirname(os.path.abspath(__file__))

GROUP_MARK = "\u0002"    # stands where a leading "[Group]" tag was

S = r"[ .\-\[\]()+,]"     # one separator
YEAR = r"(?:19\d\d|20[0-3]\d)"
END = r"(?=" + S + r"|$)"
LAST = r"^(?:[^/]*+/)*+" + GROUP_MARK + r"?"          # the start of the file name
SOME_FOLDER = r"^(?:[^/]*+/)*?" + GROUP_MARK + r"?"   # the start of any folder name

# Release tags that never belong to a title.
STRONG_TAGS = [
    r"(?:2160|1440|1080|720|576|540|480|360|240)[pi]", r"\d{3,4}x\d{3,4}",
    r"[48]k(?:[ .\-]?uhd)?", r"uhd",
    r"blu[ .\-]?ray(?:[ .\-]?rip)?", r"bd[ .\-]?(?:rip|remux|r|25|50|5|9|mv)", r"b[dr][ .\-]?rip", r"remux",
    r"web[ .\-]?(?:dl|rip|hd|cap|mux)", r"hdtv(?:rip)?", r"pdtv", r"sdtv", r"hd[ .\-]?rip", r"dsr(?:ip)?",
    r"dvb(?:rip)?", r"tv[ .\-]?rip", r"sat[ .\-]?rip", r"hd[ .\-]?dvd(?:rip)?",
    r"dvd[ .\-]?(?:rip|scr|r|5|9|mux|full)", r"vhs[ .\-]?rip", r"vod[ .\-]?rip", r"ppv[ .\-]?rip",
    r"hd[ .\-]?(?:cam|ts|tc)", r"cam[ .\-]?rip", r"telesync", r"telecine", r"dvd[ .\-]?screener", r"workprint",
    r"[xh][ .]?26[45]", r"hevc", r"xvid", r"divx", r"vc[ .\-]?1", r"mpeg[ .\-]?[24]", r"av1",
    r"10[ .\-]?bits?", r"8[ .\-]?bits?", r"hi10p?", r"hdr10(?:plus|\+)?", r"dolby[ .\-]?vision", r"dovi",
    r"aac(?:[ .]?[1-7][ .][01])?", r"e?-?ac-?3(?:[ .]?[1-7][ .][01])?", r"ddp?\+?[ .]?[1-7][ .][01]", r"ddp", r"dd\+",
    r"dts(?:[ .\-]?(?:hd(?:[ .\-]?ma)?|x|es|ma))?", r"truehd", r"atmos", r"flac(?:[ .]?[1-7][ .][01])?",
    r"lpcm", r"mp3", r"opus",
    r"amzn", r"dsnp", r"hmax", r"atvp", r"pcok", r"pmtp", r"nflx",
    r"repack\d?", r"rerip", r"nfofix", r"readnfo", r"dirfix", r"proper",
    r"cd[ .]?[1-9]", r"dis[ck][ .]?[1-9]",
    r"dubbed", r"subbed", r"vostfr", r"truefrench", r"multi[ .\-]?subs?", r"hc[ .\-]?subs?", r"hardsubs?",
]
# Words that are release tags after a title but may also be part of one
# ("The Darjeeling Limited"): they end a title only when a strong tag follows.
WEAK_TAGS = [
    r"internal", r"limited", r"extended(?:[ .\-]?(?:cut|edition))?", r"unrated", r"uncut", r"uncensored",
    r"remastered", r"restored", r"theatrical(?:[ .\-]?cut)?", r"directors?'?s?[ .\-]?cut", r"dc",
    r"imax(?:[ .\-]?edition)?", r"criterion(?:[ .\-]?collection)?",
    r"(?:special|anniversary|ultimate|collectors?|deluxe)[ .\-]?edition",
    r"final[ .\-]?cut", r"open[ .\-]?matte", r"complete", r"real",
    r"multi", r"dual(?:[ .\-]?audio)?", r"subs?", r"eng(?:lish)?", r"french", r"german", r"spanish", r"castellano",
    r"latino", r"italian", r"ita", r"rus(?:sian)?", r"hindi", r"japanese", r"jap", r"korean", r"chinese",
    r"nordic", r"swedish", r"danish", r"norwegian", r"finnish", r"dutch", r"polish", r"vf[fq]?", r"vost",
    r"web", r"dvd", r"hdr", r"sdr", r"dv", r"cam", r"ts", r"tc", r"scr", r"screener", r"r[56]", r"ws", r"fs",
    r"widescreen", r"fullscreen", r"3d", r"h?sbs", r"h?ou", r"[1-7][ .][01]", r"nf", r"hulu", r"hd", r"hq",
    r"rip", r"retail", r"ntsc", r"pal", r"x?264", r"x?265", r"bd",
]

# The tag lists are long: they keep boost's case-insensitive mode, which
# keeps the files (and their compile time) small; nocase() leaves them alone.
STRONG = "(?i:" + "|".join(STRONG_TAGS) + ")"
WEAK = "(?i:" + "|".join(WEAK_TAGS) + ")"

# Where the release tags of a name begin: separators, then (weak tags and) a
# strong tag, an opening square bracket, or a parenthesis that holds tags or a
# year. Every branch starts by consuming a separator or bracket, so the engine
# skips the letters of a name quickly.
TAG_OR_YEAR = r"(?:" + STRONG + r"|" + WEAK + r"|" + YEAR + r")" + END
TAGS_FROM_HERE = (r"(?:" + S + r"*\((?=" + TAG_OR_YEAR + r")|" + S + r"+(?:(?:" + WEAK + S + r"+)*" + STRONG + END
                  + r"|(?<=\[)))")
# What may follow the interesting part of a name: nothing, or tags and a group.
TAIL = r"(?:" + TAGS_FROM_HERE + r"[^/]*|(?:" + S + r"+" + WEAK + r")+(?:-[a-z0-9]+)?|" + S + r"*)$"
# A name keeps a closing parenthesis ("Series (US)") and the last dot of an
# acronym ("Magnum P.I.") although both also count as separators.
NAME_END = r"(?:\([^()/]*\)|(?<=\.[a-z])\.)?"
TITLE_START = r"[^\s\-\[\]{}()/.,+]"
NOT_A_TAG = r"(?!(?:" + WEAK + r"|" + STRONG + r")" + END + r")"
# After an episode code, words that can be release tags ("Limited", "Extended",
# "Spanish") begin the episode title when a word that is no tag follows them
# ("Limited Time Only"); followed by tags or nothing they stay tags.
# The run of tags is taken whole (atomic), so "Extended.Cut.1080p" or "Dual.Audio" never
# reads as a tag followed by a title word.
TITLE_AFTER_CODE = (r"(?:" + NOT_A_TAG + r"|(?=(?>(?:" + WEAK + r"(?:" + S + r"+|$))+)" + NOT_A_TAG + TITLE_START
                    + r"))")
# An episode title: text up to the tags.
EPISODE_TITLE = (r"(?:" + S + r"+(?<![\[(])" + TITLE_AFTER_CODE + r"(?<title>" + TITLE_START + r"[^/\[{]*?" + NAME_END
                 + r"))?" + TAIL)
# A number that a year in brackets follows belongs to a title: "[Group] Title 3 (2010)"
# is a movie, not episode 3.
NO_YEAR_AFTER = r"(?!" + S + r"*[(\[]" + YEAR + r"[)\]])"

SERIES = r"(?<series>[^/]+?" + NAME_END + r")"
SERIES_YEAR = r"(?:" + S + r"+[(\[]?(?<![0-9]-)(?<year>" + YEAR + r")[)\]]?)?"
SEASON_WORD = r"(?:season|series|saison|staffel|temporada|stagione|seizoen|sezon|s)"
SEASON_DIR = SEASON_WORD + r"[ .]*(?<season>\d{1,3})(?:" + S + r"[^/]*)?"
EPISODE_WORD = r"(?:episode|ep|e|#)[ .]*"
DASH = r"[ .]+-[ .]+"                                  # " - " (also ".-." in dotted names)

# S02E05, s2e5, S02 E05, S02xE05, S02Ep05, with further episodes (S02E05E06, S02E05-06).
SXXEYY = (r"s(?<season>\d{1,4})(?:[ .]?x?[ .]?|" + DASH + r")ep?[ .]?(?<episode>\d{1,4})"
          r"(?:[ .\-]*e\d{1,4}|-\d{1,4}(?=" + S + r"|$))*(?![0-9])")
NXNN = r"(?<season>\d{1,2})x(?<episode>\d{1,3})(?:[x\-]\d{2,3})?(?![0-9])"
SEASON_EPISODE = (r"season[ .]*(?<season>\d{1,3})" + S + r"*(?:episode|ep|e)[ .]*(?<episode>\d{1,4})(?![0-9])")
DATE = r"(?<year>" + YEAR + r")[ .\-](?:0[1-9]|1[0-2])[ .\-](?:0[1-9]|[12]\d|3[01])(?![0-9])"
# "Series S2 - 05", "Series 2nd Season - 05 - Title"
FANSUB = (r"(?:" + S + r"+[(\[]?(?<![0-9]-)(?<year>" + YEAR + r")[)\]]?)?"
          r"(?:(?:" + DASH + r"|[ .]+)(?:s|season[ .]*)(?<season>\d{1,2})|[ .]+(?<season_2>\d{1,2})(?:st|nd|rd|th)[ .]+season)?"
          + DASH + r"(?:" + EPISODE_WORD + r")?(?!" + YEAR + r"(?![0-9]))(?<episode>\d{1,4})(?:v\d)?(?![0-9])")
# A file name that starts with an episode marker.
LEADING_MARKER = r"[(\[]?(?:" + SXXEYY + r"|" + NXNN + r")[)\]]?"


def alt(*parts):
    """Alternatives; their groups may fill the same members (see numbered())."""
    return "(?:" + "|".join(parts) + ")"


TV_PATTERNS = [
    # Series/Season 2/S02E05 - Title; Series.S02.1080p.BluRay-GRP/S02E05; Series/S02E05
    (107, "episode marker first in the file name; series from the folders",
     r"^(?=(?:[^/]*+/)++" + GROUP_MARK + r"?" + S + r"*[(\[]?(?:s\d|\d{1,2}x\d))(?:[^/]*+/)*?" + GROUP_MARK + r"?"
     + alt(SERIES + SERIES_YEAR + r"/(?:" + SEASON_WORD + r"[ .]*\d{1,3}(?:" + S + r"[^/]*)?|specials|extras)/",
           SERIES + SERIES_YEAR + S + r"+" + SEASON_WORD + r"[ .]*\d{1,3}(?:" + S + r"[^/]*)?/",
           SERIES + SERIES_YEAR + r"/")
     + GROUP_MARK + r"?" + S + r"*" + LEADING_MARKER + EPISODE_TITLE),
    # Series/Season 1/[Group] Series - 05 [1080p]
    (101, "season folder, series - episode number in the file name",
     r"^(?=(?:[^/]*+/)++[^/]*?" + DASH + r"(?:" + EPISODE_WORD + r")?\d)(?:[^/]*+/)*?" + GROUP_MARK + r"?"
     + SERIES + SERIES_YEAR + r"/" + SEASON_DIR + r"/" + GROUP_MARK + r"?" + SERIES + r"(?:" + S + r"+[(\[]?" + YEAR
     + r"[)\]]?)?" + DASH + r"(?:" + EPISODE_WORD + r")?(?!" + YEAR + r"(?![0-9]))(?<episode>\d{1,4})(?:v\d)?(?![0-9])"
     + r"(?:" + DASH + TITLE_AFTER_CODE + r"(?<title>" + TITLE_START + r"[^/\[{]*?" + NAME_END + r"))?"
     + TAIL),
    # Series.Name.S02E05.Episode.Title.720p.HDTV.x264-GRP, Series - 2x05 - Title,
    # Series Season 2 Episode 5, The.Daily.Show.2013.01.15.Guest, [Group] Series - 05 [1080p]
    (100, "series and an episode marker in the file name",
     LAST + r"(?=[^/]*?(?:" + S + r"(?:s\d|season|\d{1,2}x\d|" + YEAR + r"[ .\-][01]\d[ .\-])|\s-\s))" + SERIES
     + alt(SERIES_YEAR + S + r"+" + alt(r"[(\[]?" + SXXEYY + r"[)\]]?", SEASON_EPISODE, r"[(\[]?" + NXNN + r"[)\]]?"),
           S + r"+" + DATE,
           FANSUB)
     + EPISODE_TITLE),
    # Series/Season 2/05 - Title, Series/S02/E05, Series Season 2/05, Series/Episode 5 - Title
    (95, "episode number first in the file name; series and season from the folders",
     r"^(?=(?:[^/]*+/)++" + GROUP_MARK + r"?" + S + r"*(?:" + EPISODE_WORD + r")?\d)(?:[^/]*+/)*?" + GROUP_MARK + r"?"
     + alt(alt(SERIES + SERIES_YEAR + r"/" + SEASON_DIR, SERIES + SERIES_YEAR + S + r"+" + SEASON_DIR)
           + r"/" + GROUP_MARK + r"?" + S + r"*(?:" + EPISODE_WORD + r")?",
           SERIES + SERIES_YEAR + r"/" + GROUP_MARK + r"?" + S + r"*(?:episode|ep|e)[ .]*")
     + r"(?<episode>\d{1,4})(?![0-9])(?:" + S + r"*-)?" + EPISODE_TITLE),
    # Series/Season 1/Pilot.mkv
    (92, "season folder, a file name without episode number",
     r"^(?=(?:[^/]*+/)*?" + SEASON_WORD + r"[ .]*\d{1,3}(?:" + S + r"[^/]*)?/[^/]*$)(?:[^/]*+/)*?" + GROUP_MARK + r"?"
     + SERIES + SERIES_YEAR + r"/" + SEASON_DIR + r"/" + GROUP_MARK + r"?" + S + r"*" + NOT_A_TAG + r"(?<title>"
     + TITLE_START + r"[^/]*?" + NAME_END + r")" + TAIL),
    # [Group] Series Name 05 [1080p]
    (84, "group tag, series, episode number",
     r"^(?:[^/]*+/)*+" + GROUP_MARK + r"(?<series>[^/\[\](){}]+?)(?:[ .]+(?:s|season[ .]*)(?<season>\d{1,2}))?[ .]+(?:"
     + EPISODE_WORD + r")?(?!" + YEAR + r"(?![0-9]))(?<episode>\d{1,4})(?:v\d)?(?![0-9])" + NO_YEAR_AFTER
     + r"(?:\s*[\[({][^/]*|" + TAIL + r")"),
    # Series.Name.E05.Title, Series Name Ep05
    (75, "series, Episode 5 or E05 without a season",
     LAST + r"(?=[^/]*?[ .\-](?:ep?|episode)[ .]*\d)" + SERIES + SERIES_YEAR + S + r"+(?:episode[ .]*|ep[ .]*|e)"
     + r"(?<episode>\d{1,4})(?![0-9])" + EPISODE_TITLE),
    # lost.205.hdtv-lol, Show.Name.305, Show Name 1012 720p: the last number before the
    # extension or the release tags, read as season and episode; never a year, a
    # resolution, a number before a year, nor beside another episode code.
    (60, "series, three- or four-digit season and episode code",
     LAST + r"(?=[^/]*?" + S + r"[1-9]\d{2,3}(?:" + S + r"|$))"
     + r"(?![^/]*?(?:^|" + S + r")(?:s\d{1,4}[ .]?x?[ .]?ep?[ .]?\d|\d{1,2}x\d{1,3}(?![0-9])))"
     + SERIES + S + r"+(?!(?:19|20)\d\d(?![0-9])|(?:480|576|720|1080|2160)(?![0-9]))"
     + r"(?<season>[1-9]\d?)(?<episode>\d{2})(?![0-9])(?!" + S + r"*[(\[]?" + YEAR + r"[)\]]?" + END + r")" + TAIL),
]

MOVIE_PATTERNS = [
    # Title.Year.tags-GROUP, Title (Year), Title [Year], [Group] Title (Year) [tags]
    (80, "title and year in the file name",
     LAST + r"(?<title>[^/]+)" + S + r"+[(\[]?(?<![0-9]-)(?<year>" + YEAR + r")[)\]]?(?!-\d)" + END + r"[^/]*$"),
    # Title (Year)/VIDEO_TS/VTS_01_1.VOB, Title/BDMV/STREAM/00001.m2ts
    (75, "title and year of a DVD or Blu-ray folder",
     SOME_FOLDER + r"(?<title>[^/]+?" + NAME_END + r")(?:" + S + r"+[(\[]?(?<![0-9]-)(?<year>" + YEAR + r")[)\]]?(?!-\d))?(?:"
     + TAGS_FROM_HERE + r"[^/]*|" + S + r"+" + WEAK + r"(?:" + S + r"+" + WEAK + r")*|" + S
     + r"*)/(?:video[ _]ts|bdmv(?:/stream)?)/[^/]*$"),
    # Title (Year)/anything.mkv
    (70, "title and year in the folder name",
     SOME_FOLDER + r"(?<title>[^/]+)" + S + r"+[(\[]?(?<![0-9]-)(?<year>" + YEAR + r")[)\]]?(?!-\d)(?:" + S + r"[^/]*)?/[^/]*$"),
    # Title.1080p.BluRay.x264-GROUP
    (50, "title before release tags",
     LAST + r"(?<title>[^/]+?" + NAME_END + r")(?=" + TAGS_FROM_HERE + r")"),
    # Title.mkv
    (10, "the whole file name",
     LAST + r"(?<title>[^/]+)$"),
]

VIDEO_EXTENSIONS = ("mkv|mk3d|avi|mp4|m4v|mov|qt|wmv|asf|mpe?g|mpe|m1v|m2v|ts|m2ts|mts|tp|trp|vob|iso|img|flv|f4v|"
                    "webm|ogm|ogv|ogg|divx|xvid|rm|rmvb|3gp|3g2|wtv|dvr-ms|nsv|strm|mxf|evo|srt|sub|idx|ass|ssa|nfo|"
                    "mp3|flac|m4a|aac|wav|wma|opus")
SITES = "com|org|net|to|me|cc|cd|ws|tv|io|ru|info|xyz|se|in|co|lol|vip|club|link|pw|biz|fm|nl|li|mx|lt|one|cx"
DASH_PART = r"([^/ .\-]*)"
SITE = r"www\.[^ /\])]+?\.(?:" + SITES + r")(?![a-z0-9])"

# Applied in this order to every path before any pattern is tried.
NORMALIZERS = [
    (r"(\\)|/+$", "(?1/)"),                                  # Windows separators; no trailing "/"
    (r"\.(?=[^./]{2,5}$)(?:" + VIDEO_EXTENSIONS + r")$", ""),  # the extension
    (r"^.*/(?=[^/]*/[^/]*/[^/]*/[^/]*$)", ""),               # the last four path elements are enough
    # Samples and trailers are no titles: nothing is left to match.
    (r"^(?=.*?(?:sample|trailer))(?:(?:.*/)?(?:samples?|trailers?)/[^/]*"
     r"|(?:.*/)?[^/]*[ ._\-\[(](?:sample|trailer)s?(?:[ ._\-\])][^/]*)?"
     r"|(?:.*/)?(?:sample|trailer)s?(?:[_\-][^/]*)?)$", ""),
    # {imdb-tt0133093}, {edition-Director's Cut}, [tmdbid-603]
    (r"\{[^}/]*\}|\[(?:imdb|tmdb|tvdb)(?:id)?[\-=: ][^\]/]*\]", " "),
    # www.Site.com - Title, [ www.Site.com ] Title
    (r"[\[(][ ._]*" + SITE + r"[ ._]*[\])]?[ ._\-]*|" + SITE + r"[ ._]*[\])]?[ ._\-]*", ""),
    # leading [Group] tags
    (r"\[(?<![^/]\[)[^\]/]*\](?:[ ._\-]*\[[^\]/]*\])*[ ._\-]*", GROUP_MARK),
    # the-matrix-1999-1080p: dashes separate the words of a file name without blanks or dots
    (r"^((?:[^/]*/)*)(?=[^/ .]*-[^/ .]*-[^/ .]*$)(?=[^/]*[a-z])" + DASH_PART + "-" + DASH_PART + "-" + DASH_PART
     + "".join("(?:-" + DASH_PART + ")?" for _ in range(5)) + r"$",
     "$1$2 $3 $4(?5 $5)(?6 $6)(?7 $7)(?8 $8)(?9 $9)"),
    (r"_", " "),
    None,                                                    # boost::trim
]
# Sort titles: "Matrix, The (1999)" -> "The Matrix (1999)"; two passes, for the folder and the file.
SORT_TITLE = (r"^(?=.*?, (?:the|an?)(?![a-z]))((?:[^/]*/)*?)(" + GROUP_MARK + r"?)([^/]+?), (the|an?)(?=" + S
              + r"*[\[(]|\s+" + YEAR + END + r"|\s*$|/|" + DASH + r")")
NORMALIZERS += [(SORT_TITLE, "$1$2$4 $3"), (SORT_TITLE, "$1$2$4 $3")]

# Cleaning of captured names: dots between words become blanks (acronyms such
# as S.H.I.E.L.D. and E.T. keep theirs), the separators left at either end go,
# blanks are squeezed. One expression per member, so the cases are
# alternatives and the formatter tells them apart by their empty groups.
DOTS = (r"\.(?:(?<=(?<![^ .])[a-z]\.)(?:(?=[a-z](?:\.|$|[^a-z0-9]))()|(?<=(?<![^ .])[a-z]\.[a-z]\.)(?=[^\s])())"
        r"|(?=[^\s])(?<=[^\s]\.)())|$(?<=(?<![^ .])[a-z]\.[a-z])()")
JUNK_LEFT = r"^[\s\-_.,:;~+*#=" + GROUP_MARK + r"]+"
JUNK_RIGHT = r"[\s\-_,:;~+*#=(\[" + GROUP_MARK + r"]+$|\.+$(?<![ .][a-z]\.)"
CLEAN_FORMAT = "(?1.:(?2. :(?3 :(?4.:(?5 )))))"
TITLE_CLEAN = DOTS + r"|\s*\[.*$|" + JUNK_LEFT + r"|" + JUNK_RIGHT + r"|(\s)\s+"
SERIES_CLEAN = (DOTS + r"|\s*\[.*$|" + S + r"+(?:s\d{1,3}|season\s*\d{1,3})(?:" + S + r".*)?$|"
                + S + r"+[(\[]?" + YEAR + r"[)\]]?$|" + JUNK_LEFT + r"|" + JUNK_RIGHT + r"|(\s)\s+")
NUMBER_CLEAN = r"^0+(?=\d)"


def nocase(regex):
    """Writes every letter as a class of both cases (boost's case-insensitive
    mode is much slower). Escapes, group syntax and group names stay."""
    out = []
    i = 0
    in_class = False
    while i < len(regex):
        c = regex[i]
        if c == "\\":
            out.append(regex[i:i + 2])
            i += 2
            continue
        if in_class:
            if c == "]":
                in_class = False
                out.append(c)
                i += 1
                continue
            if c.isalpha() and regex[i + 1:i + 2] == "-" and regex[i + 2:i + 3].isalpha():
                lo, hi = c, regex[i + 2]
                out.append(lo + "-" + hi)
                if lo.swapcase() != lo:
                    out.append(lo.swapcase() + "-" + hi.swapcase())
                i += 3
                continue
            out.append(c)
            if c.isascii() and c.isalpha():
                out.append(c.swapcase())
            i += 1
            continue
        if c == "[":
            in_class = True
            out.append(c)
            j = i + 1
            if regex[j:j + 1] == "^":
                out.append("^")
                j += 1
            if regex[j:j + 1] == "]":
                out.append("]")
                j += 1
            i = j
            continue
        if regex.startswith("(?i:", i):
            depth, j = 0, i
            while True:
                if regex[j] == "\\":
                    j += 2
                    continue
                if regex[j] == "[":
                    j = regex.index("]", j + 2 if regex[j + 1:j + 2] in "^]" else j + 1) + 1
                    continue
                if regex[j] == "(":
                    depth += 1
                elif regex[j] == ")":
                    depth -= 1
                    if depth == 0:
                        break
                j += 1
            out.append(regex[i:j + 1])
            i = j + 1
            continue
        if c == "(" and regex[i + 1:i + 2] == "?":
            named = re.match(r"\(\?<([A-Za-z_][A-Za-z0-9_]*)>", regex[i:])
            if named:
                out.append(named.group(0))
                i += len(named.group(0))
                continue
            out.append("(?")
            i += 2
            continue
        if c.isascii() and c.isalpha():
            out.append("[" + c.lower() + c.upper() + "]")
        else:
            out.append(c)
        i += 1
    return "".join(out)


def numbered(regex):
    """Replaces (?<name>...) by plain groups; returns the text and {group: member}."""
    out = []
    names = {}
    group = 0
    i = 0
    in_class = False
    while i < len(regex):
        c = regex[i]
        if c == "\\":
            out.append(regex[i:i + 2])
            i += 2
            continue
        if in_class:
            if c == "]":
                in_class = False
            out.append(c)
            i += 1
            continue
        if c == "[":
            in_class = True
            out.append(c)
            j = i + 1
            if regex[j:j + 1] == "^":
                out.append("^")
                j += 1
            if regex[j:j + 1] == "]":
                out.append("]")
                j += 1
            i = j
            continue
        if c == "(":
            named = re.match(r"\(\?<([A-Za-z_][A-Za-z0-9_]*)>", regex[i:])
            if named:
                group += 1
                names[group] = re.sub(r"_\d+$", "", named.group(1))
                out.append("(")
                i += len(named.group(0))
                continue
            if regex[i + 1:i + 2] != "?":
                group += 1
        out.append(c)
        i += 1
    return "".join(out), names, group


def shared_tag_lists(text, groups):
    """Writes each tag list that the pattern uses more than once a single time,
    as a group in a (?(DEFINE)...) at the end, and calls that group where the
    list stood: boost compiles every copy of a list on its own (about 90 KiB
    each), and a call backtracks into the list as the list itself would."""
    defined = []
    for tags in (STRONG, WEAK):
        if text.count(tags) > 1:
            groups += 1
            text = text.replace(tags, "(?%d)" % groups)
            defined.append("(" + tags + ")")
    if defined:
        text += "(?(DEFINE)" + "".join(defined) + ")"
    return text


def normalizer(pattern, formatter):
    return {"action": "replace", "pattern": nocase(pattern), "formatter": formatter}


def pattern_file(revision, patterns, post):
    items = []
    for weight, description, regex in sorted(patterns, key=lambda p: -p[0]):
        text, names, groups = numbered(nocase(regex))
        items.append({
            "description": description,
            "pattern": shared_tag_lists(text, groups),
            "placeholders": [{"idx": idx, "name": name} for idx, name in sorted(names.items())],
            "weight": weight,
        })
    steps = []
    for step in NORMALIZERS:
        if step is None:
            steps.append({"action": "boost::trim", "pattern": "", "formatter": ""})
        else:
            steps.append(normalizer(*step))
    return {
        "revision": revision,
        "normalizers": steps,
        "post-normalizers": [{"key": key, "normalizer": normalizer(p, f)} for key, p, f in post],
        "patterns": items,
    }


def write(name, content):
    path = os.path.join(HERE, name)
    with open(path + ".tmp", "w", encoding="utf-8") as out:
        json.dump(content, out, indent=2, ensure_ascii=True)
        out.write("\n")
    os.replace(path + ".tmp", path)


def main():
    write("movies.patterns", pattern_file(REVISIONS["movies.patterns"], MOVIE_PATTERNS, [
        ("title", TITLE_CLEAN, CLEAN_FORMAT),
    ]))
    write("tv.patterns", pattern_file(REVISIONS["tv.patterns"], TV_PATTERNS, [
        ("series", SERIES_CLEAN, CLEAN_FORMAT),
        ("title", TITLE_CLEAN, CLEAN_FORMAT),
        ("season", NUMBER_CLEAN, ""),
        ("episode", NUMBER_CLEAN, ""),
    ]))


if __name__ == "__main__":
    main()
