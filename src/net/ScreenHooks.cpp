/*
 * Storage for the program-wide screen pointers, which NetworkManager uses where its own hook set
 * is null.
 */
#include "net/ScreenHooks.h"

StartScreenHooks* gStartScreenHooks = nullptr;
LobbyChooserHooks* gLobbyChooserHooks = nullptr;
ChallengeScreenHooks* gChallengeScreenHooks = nullptr;
DetailsDialogHooks* gDetailsDialogHooks = nullptr;
LobbyScreenHooks* gLobbyScreenHooks = nullptr;
MatchScreenHooks* gMatchScreenHooks = nullptr;
