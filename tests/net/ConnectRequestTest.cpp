// What the connection classes put into a connect request and how the lobby side checks it.

#include "net/NetworkClasses.h"
#include "net/PeerConnection.h"
#include "net/ServerConnection.h"
#include "net/ServerInterface.h"

#include "netlib/BitStream.h"
#include "netlib/NetClassRep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TNL;

namespace {

// Builds connect requests with ServerConnection and PeerConnection, reads them back as 32-bit
// words, and feeds hand-made word lists into the reading side to see which are accepted and with
// what reason. Payload turns a word list into a stream ready to read, and Words does the reverse
// for a written one. The suite setup has to run first, because the class counts in the requests
// come from the ids that NetClassRep::initialize() hands out to registered classes.
class ConnectRequest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        LinkNetworkClasses();
        NetClassRep::initialize();
    }
};

std::vector<U32> Words(BitStream& s, U32 count)
{
    // Reads through a second stream over the same buffer, so the position of s stays where the
    // writer left it.
    BitStream in(s.getBuffer(), s.getBytePosition());
    std::vector<U32> words;
    for (U32 i = 0; i < count; ++i)
        words.push_back(in.readInt(32));
    return words;
}

// A payload of 32-bit words, as a requesting side would write it.
struct Payload {
    BitStream stream;
    explicit Payload(const std::vector<U32>& words)
    {
        for (U32 w : words)
            stream.writeInt(w, 32);
        // The length must be taken before the rewind. As the read limit it makes {2, 0, 41} end
        // after 96 bits, so reading a fourth word fails instead of running on into unwritten
        // buffer.
        U32 bits = stream.getBitPosition();
        stream.setBitPosition(0);
        stream.setMaxBitSizes(bits, 0);
    }
};

} // namespace

TEST_F(ConnectRequest, LobbyPayloadIs128Bits)
{
    ServerConnection connection;
    BitStream s;
    connection.writeConnectRequest(&s);
    EXPECT_EQ(s.getBitPosition(), 128u);
    EXPECT_EQ(Words(s, 4), (std::vector<U32>{2, 0, 41, 6}));
}

TEST_F(ConnectRequest, MatchPayloadIs96Bits)
{
    PeerConnection connection;
    BitStream s;
    connection.writeConnectRequest(&s);
    EXPECT_EQ(s.getBitPosition(), 96u);
    EXPECT_EQ(Words(s, 3), (std::vector<U32>{0, 0xFFFFFFFFu, 10}));
}

TEST_F(ConnectRequest, ReleaseCheckAtTheLobbySide)
{
    // Payloads that fail before a release is accepted as read report rel0, even {2, 0, 0, 6},
    // which does carry a 6.
    const std::string rel0 = "UPDATE_REQUIRED: this server supports rel6 clients only. you appear to be running rel0";
    struct Case {
        std::vector<U32> words;
        bool accepted;
        std::string reason;
        const char* what;
    } cases[] = {
        {{2, 0, 41, 6}, true, "", "this release"},
        {{2, 0, 42, 6}, true, "", "more classes than ours: ours are used"},
        {{2, 0, 41, 7},
         false,
         "UPDATE_REQUIRED: this server supports rel6 clients only. you appear to be running rel7",
         "release 7"},
        {{2, 0, 41, 5},
         false,
         "UPDATE_REQUIRED: this server supports rel6 clients only. you appear to be running rel5",
         "release 5"},
        {{0, 0xFFFFFFFFu, 10, 6}, false, rel0, "game group"},
        {{2, 1, 41, 6}, false, rel0, "wrong check value"},
        {{2, 0, 0, 6}, false, rel0, "no classes"},
        {{2, 0, 40, 6}, false, rel0, "40 classes of version 0 is no version border"},
        {{2, 0, 41}, false, rel0, "release missing"},
        {{2}, false, rel0, "cut short"},
    };
    for (const Case& c : cases) {
        ServerConnection accepting;
        Payload p(c.words);
        const char* reason = nullptr;
        bool accepted = accepting.readConnectRequest(&p.stream, &reason);
        EXPECT_EQ(accepted, c.accepted) << c.what;
        if (accepted) {
            // Offering 42 classes still gives 41, the smaller of the two counts.
            EXPECT_EQ(accepting.getEventClassCount(), 41u) << c.what;
        } else {
            ASSERT_NE(reason, nullptr) << c.what;
            EXPECT_EQ(std::string(reason), c.reason) << c.what;
            EXPECT_NE(std::string(reason).find(UpdateRequiredText()), std::string::npos);
        }
    }
}

TEST_F(ConnectRequest, RejectTextFitsTheBuffer)
{
    EXPECT_EQ(ReleaseRejectText(6, 0xFFFFFFFFu),
              "UPDATE_REQUIRED: this server supports rel6 clients only. you appear to be running rel-1");
    // Numbers print as signed, so this pair gives 10 and 11 characters and a text of 105.
    EXPECT_LE(ReleaseRejectText(0x7FFFFFFF, 0x80000000u).size(), 255u);
    EXPECT_EQ(GetProtocolRelease(), 6u);
}

TEST_F(ConnectRequest, ConnectAcceptCountMustBeUsable)
{
    // Unlike a request, an accept naming 42 classes is refused: the requesting side cannot use
    // more than its own 41.
    struct Case {
        U32 count;
        bool ok;
    } cases[] = {{41, true}, {40, false}, {42, false}, {0, false}, {1, false}};
    for (const Case& c : cases) {
        ServerConnection requesting;
        Payload p({c.count});
        const char* reason = nullptr;
        EXPECT_EQ(requesting.readConnectAccept(&p.stream, &reason), c.ok) << c.count;
    }
    PeerConnection peer;
    Payload p({10});
    const char* reason = nullptr;
    EXPECT_TRUE(peer.readConnectAccept(&p.stream, &reason));
    EXPECT_EQ(peer.getEventClassCount(), 10u);
}
