#pragma once
// Every function the UI movie can call in the program, as command classes
// registered on the UI host's command manager with their exact argument
// kinds. Three shapes: event commands hand an event to the installed
// handler and answer with its result; direct commands call a manager (the
// media player, the playlists, the metadata manager, the watch folders);
// query commands give a value back to the running call.
namespace ZORVA {

class ASCommandManager;

// Registers the whole table in the order of its groups: system, sign-in
// and profiles, media player, media and playlists, account and profile
// settings, social, watch folders and media status. A name already
// registered keeps its first command.
void RegisterUICommands(ASCommandManager& manager);

}  // namespace ZORVA
