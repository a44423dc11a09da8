/*
 * Maps free genre text to small numeric music genre ids, and maps ids back to display names. Two
 * constant arrays hold the data: genre names indexed by id, and comma-separated sub-genre lists
 * indexed by id minus one. The music normalizer flattens both into one map from lower-case name to
 * id, built on the first lookup and kept for later ones. Keys and looked-up text pass through the
 * same trimming and lower-casing, so a lookup is one exact map search. The map and its built flag
 * are shared between calls and guarded by the object's mutex; the name and list getters read
 * constant data and take no lock.
 */
#include "GenreNormalizer.h"

#include <cctype>

namespace ZORVA {

namespace {

// The position in this array is the genre id, so the order must match the numbering in GenreId:
// "Pop" sits at 1, "Compilations" at 20, "Action" at 21 and "Other" at 46. Inserting or moving an
// entry renumbers those after it, which changes the meaning of ids already stored.
const char* const kGenreNames[] = {
    "",          "Pop",       "Rock",      "Indie",       "Electronic", "Dance",     "Jazz",
    "Hip-Hop",   "Comedy",    "Blues",     "R&B",         "Metal",      "World",     "Latin",
    "Folk",      "Country",   "Classical", "Reggae",      "Soundtracks", "Children", "Compilations",
    "Action",    "Adventure", "Animation", "Biography",   "Crime",      "Documentary", "Drama",
    "Family",    "Fantasy",   "Film-Noir", "Game-Show",   "History",    "Horror",    "Music",
    "Musical",   "Mystery",   "News",      "Reality-TV",  "Romance",    "Sci-Fi",    "Sport",
    "Talk-Show", "Thriller",  "War",       "Western",     "Other",
};
// Held as an int so that the range check in GetGenreName compares signed values with signed
// values.
constexpr int kGenreCount = static_cast<int>(sizeof(kGenreNames) / sizeof(kGenreNames[0]));
// Catches an added or dropped name at compile time: the last id is 46, so 47 entries are needed,
// counting the empty one for id 0. Two swapped names keep the count and would still compile.
static_assert(kGenreCount == kGenreOther + 1, "one name per genre id");

// Sub-genre names of the music genres 1 to 20, comma-separated.
const char* const kSubGenres[] = {
    /*  1 Pop */ "Arabic pop, Axe, Bajourou, Banda, Bend-skin, Benga, Brill Building Pop, Britfunk, Britpop, British Invasion, Bubblegum pop, Canto popular, Cantopop, Canzone napoletana, Chamber pop, Chamber music, Chutney, Chutney-bhangra, Chutney-soca, Country pop, Dance-pop, Dark pop, Disney pop, Downtempo, Drag, Dream pop, Electropop, Emo pop, Enka, Ethereal pop, Europop, Experimental pop, Folk pop, Forro, Group Sounds, J-Pop, Jangle Pop, Japanese Pop, K-pop, Kamba pop, Kikuyu pop, Mandarin pop, Manding swing, Mariachi, Marimba, Nederpop, New Pop, Noise Pop, Norteno (Tex-Mex), Operatic Pop, Pinoy Pop, P-Pop, Pop folk, Pop-makossa, Pop melayu, Pop mop, Pop music, Pop Progressive, Pop punk, Pop rai, Pop rap, Pop rock, Pop sunda, Power Pop, Ppongtchak, Psych-pop, Ranchera, Shoegaze, Space age pop, Sunshine pop, Surf pop, Swamp pop, Synthpop, Taiwanese pop, Teen pop, Tibetan pop, Traditional pop music, Twee pop, Yo-pop",
    /*  2 Rock */ "Acid Rock, Alternative rock, Argentine rock, Art Rock, Australian pub rock, Batcave (club), Canrock, Cello rock, Celtic rock, Chinese rock, Christian rock, Classic rock, Country rock, Dance-rock, Death rock, Dunedin Sound, Electronic rock, Experimental rock, Folk rock, Folk punk, Funk rock, Garage rock, Girl group, Glam rock, Glitter rock, Gothic rock, Grunge, Hard rock, Heartland rock, Indo rock, Industrial rock (coldwave), Instrumental rock, J-Rock, Jam rock, Kiwi rock, Light rock, Lovers rock, Mathcore, Math rock, Medieval folk rock, Mexican Rock, Modern Rock, Noise Rock, Norae Undong, Pagan rock, Piano rock, Pinoy Rock, Pleng phua cheewit, Post-rock, Progressive rock, Psychedelic rock, Punk Rock, Punta Rock, Raga rock, Rock opera, Rock en espanol, Rock sureno, Roots rock, Roots rock reggae, Samba-rock, Shock rock, Soft rock, Son-bata, Southern rock, Space rock, Stoner rock, Suomirock, Surf rock, Swamp rock, Symphonic rock, Techno rock, Trip rock, Trock, UK pub rock, Urban rock, Wizard rock, Xian rock",
    /*  3 Indie */ "Alternative dance, Funky house, Furniture music, G-funk, Glam punk, Glitch, Grupera, Hardstyle, Indietronica, Indie music, Indie pop, Indie rock",
    /*  4 Electronic */ "2-step garage, 2 tone, 4-beat, 4x4 Garage (Bassline), 8-bit, Berlin School of electronic music, Big Beat, Black ambient, Bitpop, Bossa nova, Breakbeat, Breakcore, Broken beat, Chip music, Christian electronic music, Cybergrind, Darkcore (hardcore techno), Darkcore (drum & bass), Digital hardcore, Dub, Dub house, Dubtronica, Dubstep, Electro, Electro Backbeat, Electro-maximal, Electro-industrial, Electro punk, Electro-swing, Electroclash, Electrofunk, Electronic art music, Electronic body music (EBM or industrial dance), Electronic music, Electronica, Filk, Frenchcore, Grime, Grindcore, Guitarra Baiana, Hardcore techno, Hard bop, Hard house, Hard trance, Industrial dance (EBM or electronic body music), Minimalist trance, Minimal techno, Nortec, Power electronics, Progressive electronic music,  Trance, Travesty, Tribal house, Trip-hop",
    /*  5 Dance */ "Acid House, Baila, Baile Funk, Baisha xiyue, Bass music, Bata-rumba, Batucada, Bolero, Bomba, Bouncy techno, Breakbeat hardcore, Bubblegum dance, Capoeira music, Carimbo, Cha-cha-cha, Chakacha, Chau van, Chemical breaks, Congo, Couple de sonneurs, Cumbia, Cumbia villera, Dabka, Dance music, Dance-punk, Dancehall, Dangdut, Darkstep, Darkwave, Deep house, Deep soul, Detroit techno, Disco, Disco house, Disco polo, Diva house, Dronology, Drum and bass (DNB), Electronic dance, Electronic luk thung, Eurobeat, Eurodance, Euro disco, Eurourban, Eurotrance, Fandango, Farruca, Flamenco, Freestyle house, Freetekno, Fricote, Go-go, Goa trance, Heavy beat, House music, Huaynos, Hula, Humppa, Ibiza music, Intelligent dance music (IDM), Italo dance, Italo disco, Italo house, Melodic trance, Oriental Foxtrot, Pow-wow, Progressive house, Progressive trance, Psychedelic trance, Rock and roll, Rumba, African Rumba, Cuban Rumba, Flamenco Rumba, Rumba gitana, Salsa, Salsa erotica, Salsa romantica, Samba, Samba-reggae, Set dance, Square dance, Super Eurobeat, Surf ballads, Surf instrumental, Surf music, Tango, Techno, Technoid, Techstep, Techtonik, Toeshey, Twist, UK Garage, Waltz, Zeibekiko, Zouk, Zouk chouv",
    /*  6 Jazz */ "Acid Jazz, Avant-garde jazz, Bebop, Brazilian jazz, Chamber jazz, Chicago jazz (Dixieland jazz), Cool jazz, Dixieland jazz, Dutch jazz, Free jazz, Fusion jazz, Gypsy jazz, Gypsybilly, Indo jazz, J-Fusion, Jazz, Jazz blues, Jazz-funk, Jazz fusion, Jazz metal, Jazz rap, Malawian jazz, Mini-jazz, Carribean jazz, Mushroom Jazz, New Orleans jazz, Nu jazz, Organ trio, Punk jazz, Smooth jazz, Soul jazz, Urban jazz, Vocal jazz",
    /*  7 Hip-Hop */ "Alternative hip hop, Australian hip hop, Christian hip hop, Chutney-hip hop, Dirty rap, Dirty South, East Coast hip hop, Electro hop, Emo rap, European hip-hop, Gangsta rap, Hardcore hip hop, Hip hop, Hip house, Horrorcore rap, Industrial hip-hop, Mafioso rap, Memphis rap, Memphis soul, New school hip-hop, Old school hip hop, Rap, Southern hip hop",
    /*  8 Comedy */ "Chastushki, Comedy rap, Comedy rock, Comic opera, Gypsy punk",
    /*  9 Blues */ "Blue-eyed soul, Blues, Blues ballad, Blues-rock, Boogie woogie, British blues, Chicago blues, Classic female blues, Country blues, Delta blues, Detroit blues, East Coast blues, Electric blues, Harmonica blues, Juke joint blues, Jump blues, Jumpstyle, Kansas City blues, Louisiana blues, Memphis blues, New Orleans blues, New York blues, Piano blues, Piedmont blues, Punk blues, Soul blues, St. Louis blues, Swamp blues, Texas blues, Western blues",
    /* 10 R&B */ "Bajo la, Brown-eyed soul, Christian R&B, Contemporary R&B, Country R&B, Crunk&B, New Jack Swing, Rhythm and blues (R&B), Swingbeat, Swing music",
    /* 11 Metal */ "Alternative metal, Avant-garde metal, Blackened death metal, Black metal, Celtic metal, Christian black metal (Unblack metal), Christian Hardcore, Christian metal, Deathcore, Deathgrind, Death industrial, Death metal, Death/Doom, Doom metal, Doomcore, Drone doom (Drone metal), Drone music, Emo metal, Emocore, Extreme Metal, Folk metal, Funeral doom, Funk metal, Glam metal, Gothic metal, Groove metal, Hardcore metal, Hardcore punk, Heavy metal, Industrial Death Metal, Industrial metal, Medieval metal, Melodic black metal, Melodic death metal, Melodic hardcore, Melodic metalcore, Melodic music, Metalcore, Metallic hardcore, National Socialist Black Metal, Neo-classical metal, New Wave of British heavy metal (NWOBHM), Nu metal, Oriental metal, Pagan metal, Post-metal, Power metal, Progressive metal, Sludge metal, Southern metal, Speed metal, Stoner metal, Symphonic black metal, Symphonic metal, Technical death metal, Technical metal, Techno metal, Trash metal, Unblack metal, Viking metal",
    /* 12 World */ "Acoustic Music, Afrobeat, Ambient music, Ars antiqua, Ars nova, Bal-musette, Balakadri, Balinese Gamelan, Ballad, Ballata, Bamboo band, Bangsawan, Beiguan, Bel canto, Bhajan, Big band music, Bongo, Breton Music, Brukdown, Burgundian School, Byzantine Chant, Cai luong, Cajun music, Calgia, Calipso, Cantiga, Canto livre, CCM (Contemporary Christian Music), Champeta, Chimurenga, Chinese music, Chongak, Christian music, Christian punk, Christian ska, Coimbra fado, Coladeira, Colombianas, Corrido, Corsican polyphonic song, Cothoza mfana, Crunk, Dhrupad, Dhun, Easy listening, Fado, Foaie verde, Fuji, Fulia, Gagaku, Gaikyoku, Gaita, Galant, Gamelan, Gamelan angklung, Gamelan bebonangan, Gamelan degung, Gamelan degung, Gamelan buh, Gamelan gede, Gamelan kebyar, Gamelan salendro, Gamelan selunding, Gamelan semar pegulingan, Gandrung, Gar, Gnawa, Goombay, Gospel music, Gunka, Guoyue, Gwo ka, Gwo ka moderne, Habanera, Hajnali, Harepa, Hasaposerviko, Hat cheo, Hat cai luong, Hat chau van, Hat tuong, Hornpipes, Jaipongan, Jegog, Jenkka, Jesus music, Luk grung, Lullaby, Lundu, Lundum, Lelio, Murga, Punjabi thumri, Ruem trosh, Tinku, Toadas, World music",
    /* 13 Latin */ "International Latin, Island, Mambo",
    /* 14 Folk */ "Americana, Arabesque, Ashiq, Bakshy, Bambuco, Bhangra, Bhangra-wine, Bhangragga, Bhangramuffin, Biguine, Bihu, Boi, Bothy ballad, Ca tru, Calenda, Calentanos, Calypso, Calypso-style baila, Campursari, Canto nuevo, Celtic, Celtic fusion, Celtic punk, Celtic reggae, Chamame, Chouval bwa, Chowtal, Cho-kantrum, Choro, Combined Rhythm, Cuarteto, Daina (Latvia), Daina (Lithuania), Desi, Dhamar, Dhimotika, Dondang sayang, Dondang sayang, Dongjing, Dunun, Electric folk, Falak, Fjatpangarri, Folk hop, Folk music, Folktronica, Freak-folk, Frevo, Gaana, Gabber, Gamad, Gambang kromong, Gender wayang, Gending, German Folk Music, Gharbi, Gharnati, Ghazal, Ghazal-song, Goregrind, Goshu ondo, Hapa haole, Huasteco, Hyangak, Hymn, Hypshy, Irish folk, Irish Rebel music, Itsmenos, Izvorna bosanska muzika, Inang rhythm, Jaliscienses, Jarana, Jariang, Jarochos, Jawaiian, Kaseko, Kachashi, Katajjaq, Kawachi ondo, Kayokyoku, Ke-kwe, Kebyar, Kecak, Kecapi suling, Kele, Kertok, Khaleeji, Khelimaski djili, Khene, Krung sai, Khyal, Khoomei, Khorovodi, Kochare, Kulning, Kumina, Kundere, Kundiman, Kussunde, Kutubma wake, Kvaedi, Kveding, Kwaito, Llanto, Lu, Lubbock sound, Lucknavi thumri, Luhya omutibo, Maloya, Manaschi, Medieval music, Mexican son, Narodna muzika, Neofolk, Neo-medieval, Nisiotika, Nongak, Nordic folk music, Nordic folk dance music, Novokomponovana narodna muzika, Orovela, Orgel, Pansori, Pelimanni music, Plachi, Plainchant, Plunk-Folk, Progressive folk music, Psychedelic folk, Rimur, Ronggeng, Runolaulu, Runo-song, Sabar, Sacred Harp, Sanjo, Scrumpy and Western, Shan`ge, Son montuno, Sri lankan folk music, Sufi music, Thumri, Timbila, Urban folk, Vallenato",
    /* 15 Country */ "Acousticana, Alternative country, Australian country music, Bachata, Bakersfield sound, Bluegrass, Classic country, Country Gospel (Christian Country), Country music, Country-rap, Countrypolitan, Franco-country, Hillybilly music, Hiplife, Old time country, Outlaw country, Psychobilly, Truck-driving country",
    /* 16 Classical */ "Acapella, Barbershop music, Baroque music, Carnatic music, Classical music, Classical music era, Concert overture, Concerto, Concerto grosso, Hindustani classical music, Marga, Modern classical music, Mugam, Musiqi-e assil",
    /* 17 Reggae */ "",
    /* 18 Soundtracks */ "Filmi, Filmi-ghazal, Soundtrack",
    /* 19 Children */ "Disney",
    /* 20 Compilations */ "Bohemian Dub, De ascultat la servici, De codru, De dragoste, De jale, De pahar, Pagode, Paisley Underground, Palm wine, Palos, Panambih, Panchai baja, Panchavadyam",
};
// There is no entry for id 0, so the list of genre id sits at index id - 1. A genre without
// sub-genres still needs its empty string, as Reggae (17) has; leaving it out would move the
// Soundtracks list onto Reggae's id. This check notices such a missing entry, but not a wrong
// order.
static_assert(sizeof(kSubGenres) / sizeof(kSubGenres[0]) == kGenreLastMusic, "one list per music genre");

// Plain ASCII rules, whatever the process locale says.
std::string TrimLower(const std::string& text) {
    // The text kept is the half-open range from begin to end. The two loops narrow it from both
    // sides and stop when they meet, so blank text yields an empty string. The casts matter
    // because isspace is undefined for negative char values, which bytes above 127 become where
    // char is signed.
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    // White space inside the text stays as it is: "  Hard ROCK " becomes "hard rock", while "hard
    // rock" with two inner spaces keeps both and matches no key.
    std::string out = text.substr(begin, end - begin);
    for (char& c : out) {
        // Bytes outside A to Z pass through unchanged, so multi-byte UTF-8 characters are not
        // damaged, but accented capitals are not folded to their small forms either.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::string GetGenreName(int id) {
    // Both bounds are needed because the id is a plain int that may come from anywhere. The result
    // for such an id is the same empty text that id 0 has, so a caller cannot tell the two apart
    // by the name.
    if (id < 0 || id >= kGenreCount) return "";
    return kGenreNames[id];
}

GenreNormalizer::~GenreNormalizer() = default;

// Construction leaves the table empty; the cost of filling it falls on the first Normalize call,
// or on BuildTable when a caller wants to pay it earlier.
MusicGenreNormalizer::MusicGenreNormalizer() = default;
MusicGenreNormalizer::~MusicGenreNormalizer() = default;

// Returns a pointer to a string literal, valid for the whole run and not to be freed. The text is
// the raw list, with its original capitals and spacing, not the keys used for matching. An empty
// result does not prove that the id is out of range, since 17 has an empty list too.
const char* MusicGenreNormalizer::GetSubGenreList(int id) {
    if (id < kGenreFirstMusic || id > kGenreLastMusic) return "";
    return kSubGenres[id - 1];
}

// Rebuilds the table from scratch on each call, even when it is already built. The work is in
// BuildTableLocked because Normalize needs it while already holding the mutex; std::mutex is not
// recursive, so calling this method from there would lock it twice.
void MusicGenreNormalizer::BuildTable() {
    std::lock_guard<std::mutex> guard(lock);
    BuildTableLocked();
}

// The caller must hold the mutex. Genres are handled in ascending id order and later assignments
// overwrite earlier ones, so a name placed in two lists would end up with the higher id. A name
// repeated within one list, such as "Gamelan degung" under World, simply gives one key.
void MusicGenreNormalizer::BuildTableLocked() {
    table.clear();
    for (int id = kGenreFirstMusic; id <= kGenreLastMusic; ++id) {
        const std::string list = kSubGenres[id - 1];
        size_t start = 0;
        // With "<=" an empty list still makes one pass: no comma is found, the piece is empty and
        // is skipped, and start becomes 1, which ends the loop. The last name of a list ends the
        // same way, as comma is set to the list's size and start moves one past it.
        while (start <= list.size()) {
            size_t comma = list.find(',', start);
            if (comma == std::string::npos) comma = list.size();
            // Trimming removes the space after each comma, and the double space in front of
            // "Trance" as well. Parentheses are part of the key, so "Grime" matches as it stands
            // but "Rhythm and blues (R&B)" must be given in full.
            const std::string name = TrimLower(list.substr(start, comma - start));
            if (!name.empty()) table[name] = id;
            start = comma + 1;
        }
        // The genre's own name becomes a key too. For Reggae it is the sole key, and for Hip-Hop
        // it adds "hip-hop" beside the list's "hip hop", both giving 7.
        table[TrimLower(kGenreNames[id])] = id;
    }
    // Set last, so if an allocation throws during the first build the flag stays false and the
    // next Normalize starts over from a cleared table.
    built = true;
}

// Counts distinct keys, genre names included, and does not trigger a build itself.
size_t MusicGenreNormalizer::TableSize() {
    std::lock_guard<std::mutex> guard(lock);
    return table.size();
}

// The mutex is held for the whole call, so simultaneous first calls build the table once and no
// lookup sees it half filled. Lookups on one object therefore run one after another.
int MusicGenreNormalizer::Normalize(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock);
    // Comes before the blank test, so even a blank first text fills the table.
    if (!built) BuildTableLocked();
    const std::string name = TrimLower(text);
    if (name.empty()) return kGenreNone;
    const auto found = table.find(name);
    // Uses find rather than operator[], which would insert each unknown name with id 0, growing
    // the table and answering "none" instead of "Other". For example " BRITPOP " is looked up as
    // "britpop" and gives 1.
    return found == table.end() ? kGenreOther : found->second;
}

}  // namespace ZORVA
