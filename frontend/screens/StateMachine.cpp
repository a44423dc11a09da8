/*
 * Turns screen names into ids through an XML table, and ids into state objects through the
 * factory. Classes are first collected by name; RegisterStates then looks up the id and creator of
 * each name in the fixed order and registers the pair. After that, ChangeState drives the life of
 * a screen: make the next state, let the old one exit, install the new one and enter it. Calls
 * into states are counted, because a state may change the screen from inside its own handler; its
 * object is then parked in a list until the outermost call has returned.
 */
#include "frontend/screens/StateMachine.h"

#include <cstdlib>
#include <utility>

#include "Logger.h"
#include "XmlToJson.h"

namespace ZORVA {

namespace {

// The screen index table: every screen name of the movie with its id.
const char kScreenIndexXml[] =
    "<ScreenIndexNumber>"
    "<Empty>-1</Empty>"
    "<Intro>0</Intro>"
    "<LogInFirstBoot>10001</LogInFirstBoot>"
    "<LogInSignIn>10002</LogInSignIn>"
    "<LogInWelcome>10003</LogInWelcome>"
    "<LogInProfileCreate>10004</LogInProfileCreate>"
    "<LogInProfileFaceBook>10005</LogInProfileFaceBook>"
    "<LogInChangeProfile>10006</LogInChangeProfile>"
    "<MainMenu>20000</MainMenu>"
    "<MediaTv>30000</MediaTv>"
    "<MediaTvSeason>30001</MediaTvSeason>"
    "<MediaTvEpisode>30002</MediaTvEpisode>"
    "<MediaMovies>40000</MediaMovies>"
    "<MediaMoviesSynopsis>40001</MediaMoviesSynopsis>"
    "<MediaPhotos>50000</MediaPhotos>"
    "<MediaPhotosAlbum>50001</MediaPhotosAlbum>"
    "<MediaMusic>60000</MediaMusic>"
    "<MediaMusicAlbum>60001</MediaMusicAlbum>"
    "<MediaAudioPlayer>60003</MediaAudioPlayer>"
    "<MediaMusicPlaylists>60004</MediaMusicPlaylists>"
    "<MediaMusicPlaylistSave>60041</MediaMusicPlaylistSave>"
    "<MediaMusicPlaylistUpdate>60042</MediaMusicPlaylistUpdate>"
    "<MediaMusicPlaylistView>60043</MediaMusicPlaylistView>"
    "<MediaVideoplayer>70000</MediaVideoplayer>"
    "<SocialFeed>80000</SocialFeed>"
    "<SocialResponse>80001</SocialResponse>"
    "<Settings>90000</Settings>"
    "<SettingsAccount>90001</SettingsAccount>"
    "<SettingsManageProfiles>90011</SettingsManageProfiles>"
    "<SettingsEditProfile>90111</SettingsEditProfile>"
    "<SettingsDeauthoriseAccount>90012</SettingsDeauthoriseAccount>"
    "<SettingsMedia>90002</SettingsMedia>"
    "<SettingsMediaFolders>90021</SettingsMediaFolders>"
    "<SettingsMediaImportDisc>90022</SettingsMediaImportDisc>"
    "<SettingsMediaImportDiscMetadata>90221</SettingsMediaImportDiscMetadata>"
    "<SettingsMediaImportDiscWrongMedia>90222</SettingsMediaImportDiscWrongMedia>"
    "<SettingsMediaImportDiscSearch>90224</SettingsMediaImportDiscSearch>"
    "<SettingsMediaImportDiscImport>90225</SettingsMediaImportDiscImport>"
    "<SettingsMediaImportDiscFormat>90226</SettingsMediaImportDiscFormat>"
    "<SettingsMediaLibrary>90023</SettingsMediaLibrary>"
    "<SettingsMediaLibraryList>90231</SettingsMediaLibraryList>"
    "<SettingsMediaLibraryEditVideo>90232</SettingsMediaLibraryEditVideo>"
    "<SettingsMediaLibraryEditPhoto>90233</SettingsMediaLibraryEditPhoto>"
    "<SettingsMediaLibraryEditMusic>90234</SettingsMediaLibraryEditMusic>"
    "<SettingsMediaLibraryEditTV>90235</SettingsMediaLibraryEditTV>"
    "<SettingsMediaTVEpisodeChoosing>90236</SettingsMediaTVEpisodeChoosing>"
    "<SettingsSystem>90003</SettingsSystem>"
    "<OnlineChannels>100000</OnlineChannels>"
    "<OnlineChannelsLoader>100001</OnlineChannelsLoader>"
    "<Search>110000</Search>"
    "<Store>150000</Store>"
    "<MediaStoreMoviesSynopsis>150001</MediaStoreMoviesSynopsis>"
    "<MediaStoreTvSeason>150002</MediaStoreTvSeason>"
    "<MediaStoreTvSynopsis>150003</MediaStoreTvSynopsis>"
    "<MediaStoreMusicAlbum>150004</MediaStoreMusicAlbum>"
    "<MediaStoreMusicPurchase>150005</MediaStoreMusicPurchase>"
    "<ExternalStore>200000</ExternalStore>"
    "<ExternalStorePurchase>200001</ExternalStorePurchase>"
    "<ExternalAccount>200002</ExternalAccount>"
    "<ExternalBilling>200003</ExternalBilling>"
    "<ExternalRegister>200004</ExternalRegister>"
    "</ScreenIndexNumber>";

// The screens with a class, in the order they are registered.
const char* const kRegistrationOrder[] = {
    "Empty",          "Intro",          "SettingsAccount",      "SettingsDeauthoriseAccount",
    "SettingsEditProfile", "SettingsSystem", "MediaVideoplayer", "MediaAudioPlayer",
    "MediaMovies",    "MediaTv",        "MediaPhotos",          "MediaMusic",
    "OnlineChannels", "OnlineChannelsLoader", "SocialFeed",     "SocialResponse",
    "LogInSignIn",    "LogInProfileCreate", "LogInProfileFaceBook",
};

// A function-local static is built at first use, so classes can be set at any point of program
// start without depending on the order of static initialisers.
std::map<std::string, StateCreator>& ScreenClasses() {
    static std::map<std::string, StateCreator> classes;
    return classes;
}

// Parses the whole XML text on each call. Code that needs many ids, such as RegisterStates,
// fetches the table once and passes it to ScreenIdIn.
bool ScreenTable(JsonObject& table) {
    JsonObject document = XmlStringToJsonObject(kScreenIndexXml);
    return document.GetObject("ScreenIndexNumber", table);
}

// The parser puts an element's text in a string named "data" inside the element's object.
// LogInSignIn holds "10002" there and gives 10002; Empty holds "-1" and gives -1, so a negative
// result is a valid id.
int ScreenIdIn(const JsonObject& table, const std::string& name) {
    JsonObject entry;
    std::string text;
    if (!table.GetObject(name, entry) || !entry.GetString("data", text)) return 0;
    return std::atoi(text.c_str());
}

}  // namespace

void SetScreenClass(const std::string& screenName, StateCreator creator) {
    if (creator) {
        ScreenClasses()[screenName] = creator;
    } else {
        ScreenClasses().erase(screenName);
    }
}

StateCreator GetScreenClass(const std::string& screenName) {
    // Answered before the map is searched, so a class set under this name has no effect and the
    // fallback screen cannot be replaced.
    if (screenName == "Empty") return &CreateState<EmptyState>;
    auto it = ScreenClasses().find(screenName);
    return it == ScreenClasses().end() ? nullptr : it->second;
}

int GetScreenId(const std::string& screenName) {
    JsonObject table;
    if (!ScreenTable(table)) return 0;
    return ScreenIdIn(table, screenName);
}

// --- StateMachine ------------------------------------------------------------------

class StateMachine::DispatchScope {
public:
    // Scopes nest. When a handler changes the screen, the count goes from 1 to 2 around OnExit and
    // back to 1, so the old state is parked; it is deleted when the handler returns and the count
    // reaches 0.
    explicit DispatchScope(StateMachine& machine) : machine_(machine) { ++machine_.dispatchDepth_; }
    ~DispatchScope() {
        if (--machine_.dispatchDepth_ == 0) {
            // Destroying a retired state may itself run code that changes
            // the screen again; take the list first.
            std::vector<std::unique_ptr<State>> retired;
            retired.swap(machine_.retired_);
            retired.clear();
        }
    }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

private:
    StateMachine& machine_;
};

StateMachine::StateMachine() { RegisterEventTypes(); }

// Deletes the states without calling OnExit. A caller that wants the last screen to leave properly
// calls Reset first.
StateMachine::~StateMachine() {
    retired_.clear();
    current_.reset();
}

bool StateMachine::Init() {
    if (!RegisterStates()) {
        Logger::Instance().Log(LogLevelError, "Unable to register states");
        return false;
    }
    // Empty has to be registered by now, since it is both the first state and the fallback for the
    // others.
    return ChangeState(GetScreenId("Empty"));
}

bool StateMachine::RegisterStates() {
    JsonObject table;
    if (!ScreenTable(table)) {
        Logger::Instance().Log(LogLevelError, "Unable to register states");
        return false;
    }
    // A name without a class yields a null creator, which Register refuses. The gap shows only
    // later, when Create finds nothing for that id and CreateOrEmpty supplies the empty state.
    for (const char* name : kRegistrationOrder) Register(ScreenIdIn(table, name), GetScreenClass(name));
    return true;
}

void StateMachine::Retire(std::unique_ptr<State> state) {
    if (!state) return;
    // A count above 0 means some state's handler is still on the stack, perhaps this very state's,
    // and deleting it now would leave that handler running on a destroyed object.
    if (dispatchDepth_ > 0) {
        retired_.push_back(std::move(state));
    } else {
        state.reset();
    }
}

// The fallback carries the id of Empty, not the id asked for, so ScreenId tells which state was
// really made. The result is null only if the Empty state cannot be made either.
State* StateMachine::CreateOrEmpty(int id) {
    if (State* state = Create(id)) return state;
    const int emptyId = GetScreenId("Empty");
    State* empty = Create(emptyId);
    if (!empty) Logger::Instance().Log(LogLevelError, "Cannot find empty default state!");
    return empty;
}

bool StateMachine::ChangeState(int id) {
    // The next state is constructed before the old one gets its OnExit, so for a moment both
    // exist; a constructor must not count on the previous screen having cleaned up.
    std::unique_ptr<State> next(CreateOrEmpty(id));
    if (current_) {
        // Taken out of current_ first, so GetCurrentState returns null while OnExit runs.
        std::unique_ptr<State> old = std::move(current_);
        {
            DispatchScope scope(*this);
            old->OnExit();
        }
        Retire(std::move(old));
    }
    // With neither the wanted nor the empty state available, the machine is left without a current
    // state; OnEvent and Update both check for that.
    if (!next) return false;
    // Kept as a plain pointer because next is empty after the move and current_ may change during
    // OnEnter. Once the scope has closed, the state may already be deleted, so the pointer is only
    // compared, not followed.
    State* entering = next.get();
    current_ = std::move(next);
    bool entered = false;
    {
        DispatchScope scope(*this);
        entered = entering->OnEnter();
    }
    if (entered) return true;
    Logger::Instance().Log(LogLevelError, "Could not enter state '%d' - falling back to default state", id);
    // OnEnter may have changed the screen itself; only the state that failed
    // is replaced.
    if (current_.get() == entering) {
        Retire(std::move(current_));
        // The replacement is installed without OnEnter, which for EmptyState does nothing but
        // return true. The result stays false, although a usable state is now current.
        current_.reset(Create(GetScreenId("Empty")));
    }
    return false;
}

bool StateMachine::OnEvent(Event& event) {
    if (event.GetType() == Event_OnScreenChanged::TypeId) {
        // The event counts as handled even when ChangeState fails, and neither the old nor the new
        // state sees it.
        ChangeState(static_cast<Event_OnScreenChanged&>(event).screenIndex);
        return true;
    }
    // Only lifts the pause on Update; the event still goes on to the current state, which may
    // react to it as well.
    if (event.GetType() == Event_OnErrorDismissed::TypeId) errorScreenShown_ = false;
    if (!current_) return false;
    DispatchScope scope(*this);
    return current_->OnEvent(event);
}

void StateMachine::Update(uint64_t now, uint64_t delta) {
    // Keeps a state that changes the screen from its own Update alive until that Update has
    // returned.
    DispatchScope scope(*this);
    if (current_ && !errorScreenShown_) current_->Update(now, delta);
}

void StateMachine::Reset() { ChangeState(GetScreenId("Empty")); }

}  // namespace ZORVA
