// Accounts: the first log-in of a name makes it, later ones must give its password, across a
// restart too; names are printable text, and names that look alike are one account.

#include "LobbyServer.h"
#include "Names.h"
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

using namespace TNL;
using servertest::Client;

namespace {

// Each test calls start() itself. The folder and the key belong to the fixture and not to the
// server, so a second start() finds the same database and key, as after a restart.
class Accounts : public ::testing::Test {
protected:
    // With 0 threads passwords are hashed at once; more hand the work to worker threads. A failed
    // assertion in here only returns from start(), it does not stop the calling test.
    void start(int threads = 0)
    {
        lobbyd::LobbyOptions options;
        options.key = key;
        options.databasePath = folder->file("lobbyd.db");
        options.passwordThreads = threads;
        // Cheap hashing: these tests are about who gets in, not about the cost.
        options.passwordCost.passes = 1;
        options.passwordCost.memoryBytes = size_t(1) << 20;
        // Port 0 lets the system pick a free one, so clients must ask server->address() for it.
        server = std::make_unique<lobbyd::LobbyServer>(Address("127.0.0.1:0"), options);
        ASSERT_TRUE(server->isValid()) << server->store().error();
    }
    // Logs in and waits for the server's answer.
    std::unique_ptr<Client> logIn(const std::string& name, const std::string& password)
    {
        auto c = std::make_unique<Client>(server->address(), name, password);
        // Client and server are pumped in turn by this one loop, since neither runs by itself. It
        // ends on an answer, whether accepted or refused, or when the link has ended.
        EXPECT_TRUE(servertest::PumpUntil({c.get()}, [this] { server->tick(); },
                                          [&] { return c->link().answered || !c->link().ended.empty(); }))
            << name;
        EXPECT_TRUE(c->link().answered) << name << ": " << c->link().ended;
        return c;
    }
    // Closes the server before its database folder is removed.
    void TearDown() override { server.reset(); }
    void leave(std::unique_ptr<Client>& c)
    {
        // Read before leaving, to have something to wait for. It is -1 for a client that never got
        // in, and then there is nothing to wait for.
        const S32 id = c->link().playerId;
        c->leave();
        // Waits until the server has forgotten the player. Otherwise the next login of that name
        // could be refused as already logged in, whatever its password.
        EXPECT_TRUE(servertest::PumpUntil({c.get()}, [this] { server->tick(); },
                                          [&] { return id == -1 || !server->player(id); }));
        c.reset();
    }

    std::unique_ptr<servertest::TempFolder> folder = std::make_unique<servertest::TempFolder>();
    RefPtr<AsymmetricKey> key = new AsymmetricKey(20);
    std::unique_ptr<lobbyd::LobbyServer> server;
};

TEST_F(Accounts, AWrongPasswordIsRefusedAlsoAfterARestart)
{
    for (int threads : {0, 2}) {
        SCOPED_TRACE(threads ? "hashed on worker threads" : "hashed at once");
        // A new folder gives the second round an empty database, so alice is a new name again.
        folder = std::make_unique<servertest::TempFolder>();
        start(threads);
        auto first = logIn("alice", "right horse");
        ASSERT_TRUE(first->link().loggedIn);
        const S32 id = first->link().playerId;
        // She must be out first, so that the next refusal can only be about the password.
        leave(first);

        auto wrong = logIn("alice", "wrong horse");
        EXPECT_FALSE(wrong->link().loggedIn);
        EXPECT_EQ(wrong->link().refusal, L"Wrong password for that name.");
        EXPECT_EQ(server->player(id), nullptr);

        // The old server has to go before start(), which builds the new one before it replaces the
        // pointer. Both would otherwise have the same database open.
        server.reset();
        start(threads);
        auto again = logIn("alice", "wrong horse");
        EXPECT_FALSE(again->link().loggedIn) << "the account must outlive the server";
        EXPECT_EQ(again->link().refusal, L"Wrong password for that name.");
        auto right = logIn("alice", "right horse");
        EXPECT_TRUE(right->link().loggedIn);
        // The same id shows that the stored account was found, not a new one made.
        EXPECT_EQ(right->link().playerId, id);
        leave(right);
        server.reset();
    }
}

TEST_F(Accounts, OnlyASaltedSlowHashOfThePasswordIsKept)
{
    start();
    auto a = logIn("carol", "secret-of-carol");
    auto b = logIn("dave", "secret-of-carol");
    ASSERT_TRUE(a->link().loggedIn && b->link().loggedIn);
    lobbyd::StoredAccount carol, dave;
    ASSERT_TRUE(server->store().findAccount(lobbyd::NameKey("carol"), &carol));
    ASSERT_TRUE(server->store().findAccount(lobbyd::NameKey("dave"), &dave));
    // rfind with position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(carol.passwordHash.rfind("$argon2id$", 0), 0u) << carol.passwordHash;
    EXPECT_NE(carol.passwordHash, dave.passwordHash) << "the same password hashes differently: salted";
    leave(a);
    leave(b);
    // Closes the database before its files are read.
    server.reset();
    // The write-ahead log can hold data that is not yet in the main file, so both are searched. A
    // file that does not exist reads as empty and passes.
    for (const char* file : {"lobbyd.db", "lobbyd.db-wal"}) {
        std::ifstream in(folder->file(file), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find("secret-of-carol"), std::string::npos) << file;
    }
}

TEST_F(Accounts, NamesWithControlCharactersAreRefused)
{
    start();
    // Besides the ASCII controls, the list has a byte with no printable character in the code page
    // (0x81) and the invisible soft hyphen (0xAD).
    const std::string names[] = {
        "line\nbreak", "cr\rname", "esc\x1b[31mred", "tab\there", "del\x7f", "nul\x01", "c1\x81name", "soft\xADhyphen",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        auto c = logIn(name, "pw");
        EXPECT_FALSE(c->link().loggedIn);
        EXPECT_EQ(c->link().refusal, L"Names may hold only printable characters.");
    }
    // A refused name must not leave an account behind either.
    lobbyd::StoredAccount none;
    for (const std::string& name : names)
        EXPECT_FALSE(server->store().findAccount(lobbyd::NameKey(name), &none)) << name;
    // Printable letters of the code page beyond ASCII are names like any other.
    auto accented = logIn("Jos\xE9 \x8Ark", "pw");
    EXPECT_TRUE(accented->link().loggedIn);
}

TEST_F(Accounts, NamesThatDifferInCaseOrSpacesAreOneAccount)
{
    start();
    auto first = logIn("Alice Smith", "pw-alice");
    ASSERT_TRUE(first->link().loggedIn);
    const S32 id = first->link().playerId;
    // Taken while its owner is in.
    auto twin = logIn("alice smith", "pw-alice");
    EXPECT_FALSE(twin->link().loggedIn);
    EXPECT_EQ(twin->link().refusal, L"That player is already logged in.");
    // Must happen before the loop, where every look-alike would otherwise be refused as already
    // logged in.
    leave(first);
    // Different case, spaces at the ends, doubled spaces, and the no-break space 0xA0 in place of
    // a space or at the end.
    const std::string lookAlikes[] = {
        "alice smith", "ALICE SMITH", " Alice Smith ", "Alice  Smith", "Alice\xA0Smith", "Alice Smith\xA0",
    };
    for (const std::string& name : lookAlikes) {
        SCOPED_TRACE(name);
        // A name without an account would be accepted with any password, so the refusal proves
        // that this one leads to Alice's.
        auto other = logIn(name, "another password");
        EXPECT_FALSE(other->link().loggedIn) << "a look-alike name must not make a new account";
        auto owner = logIn(name, "pw-alice");
        EXPECT_TRUE(owner->link().loggedIn);
        EXPECT_EQ(owner->link().playerId, id);
        ASSERT_NE(server->player(id), nullptr);
        EXPECT_EQ(server->player(id)->name, "Alice Smith") << "shown as first given";
        leave(owner);
    }
    // Accented capitals of the code page fold too.
    auto e1 = logIn("\xC9MILE \x8A", "pw-e");
    ASSERT_TRUE(e1->link().loggedIn);
    const S32 emile = e1->link().playerId;
    leave(e1);
    auto e2 = logIn("\xE9mile \x9A", "pw-e");
    EXPECT_EQ(e2->link().playerId, emile);
}

} // namespace
