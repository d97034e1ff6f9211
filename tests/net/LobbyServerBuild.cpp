// The test lobby server, built into this test program as well as into korvana-lobbyd.
#include "../lobbyd/LobbyServer.cpp"
#include "../lobbyd/KeyFile.cpp"
