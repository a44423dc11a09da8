// The model classes the program creates by name. Collections are arrays;
// every other object starts empty and gets its members from the program.
.pragma library

function Collection() { return []; }
function MediaCollection() { return []; }
function MediaPlaylist() { return []; }
function MediaFile() {}
function MediaFileMetadata() {}
function ImageHolder() {}
function Profile() {}
function ProfileSettings() {}
function SocialFeedItem() {}
function SystemSettings() {}
function WatchFolder() {}
function ZVDate(year, month, day, hours, minutes, seconds, milliseconds) {
    this.year = year;
    this.month = month;
    this.day = day;
    this.hours = hours;
    this.minutes = minutes;
    this.seconds = seconds;
    this.milliseconds = milliseconds;
}

var classes = {
    "com.zorva.model.Collection": Collection,
    "com.zorva.model.MediaCollection": MediaCollection,
    "com.zorva.model.MediaPlaylist": MediaPlaylist,
    "com.zorva.model.MediaFile": MediaFile,
    "com.zorva.model.MediaFileMetadata": MediaFileMetadata,
    "com.zorva.model.ImageHolder": ImageHolder,
    "com.zorva.model.Profile": Profile,
    "com.zorva.model.ProfileSettings": ProfileSettings,
    "com.zorva.model.SocialFeedItem": SocialFeedItem,
    "com.zorva.model.SystemSettings": SystemSettings,
    "com.zorva.model.WatchFolder": WatchFolder,
    "com.zorva.utils.ZVDate": ZVDate
};
