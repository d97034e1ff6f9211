// Every record's wire decoder: the first byte picks the record, the rest is its bits.
#include "net/RecordCodecs.h"

#include <cstdint>
#include <vector>

using namespace TNL;

namespace {

template <typename T>
void Read(BitStream& s)
{
    // Value-initialized, so that a plain field the decoder leaves alone holds zero instead of
    // leftover stack contents. The decoded value is dropped; only the decoding itself matters.
    T value{};
    Codec<T>::read(s, &value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The selector byte must exist; with nothing after it the decoder runs on an empty stream.
    if (size < 1)
        return 0;
    std::vector<U8> bytes(data + 1, data + size);
    BitStream s(bytes.data(), U32(bytes.size()));
    // The modulus must equal the number of branches, default included, or a record becomes
    // unreachable: 16 picks PlayerState, 29 gives 14 and falls to the wide string.
    switch (data[0] % 15) {
    case 0: Read<Coin>(s); break;
    case 1: Read<PlayerState>(s); break;
    case 2: Read<PlayerStatus>(s); break;
    case 3: Read<PlayerWindow>(s); break;
    case 4: Read<TopScoreData::Type>(s); break;
    case 5: Read<PlayerData>(s); break;
    case 6: Read<InviteData>(s); break;
    case 7: Read<PlayerGameData>(s); break;
    case 8: Read<SpectatorWager>(s); break;
    case 9: Read<TournamentData>(s); break;
    case 10: Read<LobbyData>(s); break;
    case 11: Read<TopScoreData>(s); break;
    case 12: Read<CourtRotation>(s); break;
    case 13: Read<std::string>(s); break;
    default: Read<std::wstring>(s); break;
    }
    return 0;
}
