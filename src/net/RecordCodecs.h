#pragma once
// Argument codecs of the program's records, enumerations and strings for the remote calls:
// each argument type picks its codec by exact type. Include after netlib/RPC.h, before any
// TNL_IMPLEMENT_RPC that carries these types.

#include "match/Records.h"

#include "netlib/RPC.h"

#include <string>

namespace TNL {

// One codec per record, through the record's own read and write.
#define KORVANA_RECORD_CODEC(Type, Read, Write)                                                                        \
    template <> struct Codec<Type> {                                                                                   \
        static void write(BitStream& s, const Type& v) { Write(&s, v); }                                               \
        static void read(BitStream& s, Type* v) { Read(&s, *v); }                                                      \
    }

KORVANA_RECORD_CODEC(Coin, ReadCoin, WriteCoin);
KORVANA_RECORD_CODEC(PlayerState, ReadPlayerState, WritePlayerState);
KORVANA_RECORD_CODEC(PlayerStatus, ReadPlayerStatus, WritePlayerStatus);
KORVANA_RECORD_CODEC(PlayerWindow, ReadPlayerWindow, WritePlayerWindow);
KORVANA_RECORD_CODEC(TopScoreData::Type, ReadTopScoreType, WriteTopScoreType);
KORVANA_RECORD_CODEC(PlayerData, ReadPlayerData, WritePlayerData);
KORVANA_RECORD_CODEC(InviteData, ReadInviteData, WriteInviteData);
KORVANA_RECORD_CODEC(PlayerGameData, ReadPlayerGameData, WritePlayerGameData);
KORVANA_RECORD_CODEC(SpectatorWager, ReadSpectatorWager, WriteSpectatorWager);
KORVANA_RECORD_CODEC(TournamentData, ReadTournamentData, WriteTournamentData);
KORVANA_RECORD_CODEC(LobbyData, ReadLobbyData, WriteLobbyData);
KORVANA_RECORD_CODEC(TopScoreData, ReadTopScoreData, WriteTopScoreData);
KORVANA_RECORD_CODEC(CourtRotation, ReadCourtRotation, WriteCourtRotation);
// Narrow text (Windows-1252, at most 255 characters) and wide text (UTF-16 on the wire).
KORVANA_RECORD_CODEC(std::string, ReadNarrowString, WriteNarrowString);
KORVANA_RECORD_CODEC(std::wstring, ReadWideString, WriteWideString);

#undef KORVANA_RECORD_CODEC

} // namespace TNL
