// The screens of the movie with the index the program knows each one by.
// A screen's file is named after it: screens/<name>.qml.
.pragma library

var table = {
    "Intro": 0,
    "LogInFirstBoot": 10001,
    "LogInSignIn": 10002,
    "LogInWelcome": 10003,
    "LogInProfileCreate": 10004,
    "LogInProfileFaceBook": 10005,
    "LogInChangeProfile": 10006,
    "MainMenu": 20000,
    "MediaTv": 30000,
    "MediaTvSeason": 30001,
    "MediaTvEpisode": 30002,
    "MediaMovies": 40000,
    "MediaMoviesSynopsis": 40001,
    "MediaPhotos": 50000,
    "MediaPhotosAlbum": 50001,
    "MediaMusic": 60000,
    "MediaMusicAlbum": 60001,
    "MediaAudioPlayer": 60003,
    "MediaMusicPlaylists": 60004,
    "MediaMusicPlaylistSave": 60041,
    "MediaMusicPlaylistUpdate": 60042,
    "MediaMusicPlaylistView": 60043,
    "MediaVideoplayer": 70000,
    "SocialFeed": 80000,
    "SocialResponse": 80001,
    "Settings": 90000,
    "SettingsAccount": 90001,
    "SettingsManageProfiles": 90011,
    "SettingsEditProfile": 90111,
    "SettingsDeauthoriseAccount": 90012,
    "SettingsMedia": 90002,
    "SettingsMediaFolders": 90021,
    "SettingsMediaLibrary": 90023,
    "SettingsMediaLibraryList": 90231,
    "SettingsMediaLibraryEditVideo": 90232,
    "SettingsMediaLibraryEditMusic": 90234,
    "SettingsMediaLibraryEditTV": 90235,
    "SettingsMediaTVEpisodeChoosing": 90236,
    "SettingsSystem": 90003,
    "Search": 110000
};

function idOf(name) { return table.hasOwnProperty(name) ? table[name] : -1; }
function fileOf(name) { return table.hasOwnProperty(name) ? "screens/" + name + ".qml" : ""; }
