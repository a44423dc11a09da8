// The screens of the movie with the index the program knows each one by.
.pragma library

var table = {
    "Intro": { id: 0, file: "screens/Intro.qml" },
    "LogInFirstBoot": { id: 10001, file: "screens/FirstBoot.qml" },
    "LogInSignIn": { id: 10002, file: "screens/SignIn.qml" },
    "LogInWelcome": { id: 10003, file: "screens/Welcome.qml" },
    "LogInProfileCreate": { id: 10004, file: "screens/ProfileCreate.qml" },
    "LogInProfileFaceBook": { id: 10005, file: "screens/ProfileFacebook.qml" },
    "LogInChangeProfile": { id: 10006, file: "screens/ChangeProfile.qml" },
    "MainMenu": { id: 20000, file: "screens/MainMenu.qml" },
    "MediaTv": { id: 30000, file: "screens/Tv.qml" },
    "MediaTvSeason": { id: 30001, file: "screens/TvSeasons.qml" },
    "MediaTvEpisode": { id: 30002, file: "screens/TvEpisodes.qml" },
    "MediaMovies": { id: 40000, file: "screens/Movies.qml" },
    "MediaMoviesSynopsis": { id: 40001, file: "screens/Synopsis.qml" },
    "MediaPhotos": { id: 50000, file: "screens/Photos.qml" },
    "MediaPhotosAlbum": { id: 50001, file: "screens/PhotoAlbum.qml" },
    "MediaMusic": { id: 60000, file: "screens/Music.qml" },
    "MediaMusicAlbum": { id: 60001, file: "screens/MusicAlbum.qml" },
    "MediaAudioPlayer": { id: 60003, file: "screens/Player.qml" },
    "MediaMusicPlaylists": { id: 60004, file: "screens/Playlists.qml" },
    "MediaMusicPlaylistSave": { id: 60041, file: "screens/PlaylistSave.qml" },
    "MediaMusicPlaylistUpdate": { id: 60042, file: "screens/PlaylistUpdate.qml" },
    "MediaMusicPlaylistView": { id: 60043, file: "screens/PlaylistView.qml" },
    "MediaVideoplayer": { id: 70000, file: "screens/Player.qml" },
    "SocialFeed": { id: 80000, file: "screens/SocialFeed.qml" },
    "SocialResponse": { id: 80001, file: "screens/SocialResponse.qml" },
    "Settings": { id: 90000, file: "screens/Settings.qml" },
    "SettingsAccount": { id: 90001, file: "screens/SettingsAccount.qml" },
    "SettingsManageProfiles": { id: 90011, file: "screens/ManageProfiles.qml" },
    "SettingsEditProfile": { id: 90111, file: "screens/EditProfile.qml" },
    "SettingsDeauthoriseAccount": { id: 90012, file: "screens/Deauthorise.qml" },
    "SettingsMedia": { id: 90002, file: "screens/SettingsMedia.qml" },
    "SettingsMediaFolders": { id: 90021, file: "screens/MediaFolders.qml" },
    "SettingsMediaLibrary": { id: 90023, file: "screens/MediaLibrary.qml" },
    "SettingsMediaLibraryList": { id: 90231, file: "screens/LibraryList.qml" },
    "SettingsMediaLibraryEditVideo": { id: 90232, file: "screens/EditMetadata.qml" },
    "SettingsMediaLibraryEditMusic": { id: 90234, file: "screens/EditMetadata.qml" },
    "SettingsMediaLibraryEditTV": { id: 90235, file: "screens/EditMetadata.qml" },
    "SettingsMediaTVEpisodeChoosing": { id: 90236, file: "screens/EpisodeChoosing.qml" },
    "SettingsSystem": { id: 90003, file: "screens/SettingsSystem.qml" },
    "Search": { id: 110000, file: "screens/Search.qml" }
};

function idOf(name) { return table.hasOwnProperty(name) ? table[name].id : -1; }
function fileOf(name) { return table.hasOwnProperty(name) ? table[name].file : ""; }
