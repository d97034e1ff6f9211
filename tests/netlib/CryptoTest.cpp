/*
 * Exercises key agreement, message sealing and the client puzzle directly on the crypto classes,
 * without sockets or interfaces. Each test first shows the good case and then changes one input at
 * a time, so a refusal can be tied to that input. The puzzle test depends on its order: an
 * accepted solution uses up the client nonce, and tick moves the manager on to newer server
 * nonces.
 */
#include "netlib/Crypto.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace TNL;

TEST(Crypto, KeyExchangeAgreesOnBothSides)
{
    RefPtr<AsymmetricKey> a = new AsymmetricKey(20), b = new AsymmetricKey(20);
    ASSERT_TRUE(a->isValid());
    EXPECT_EQ(a->getKeySize(), 20u);
    // Rebuilt from the exported public bytes, as a peer would receive them, so these copies hold
    // no private half.
    RefPtr<AsymmetricKey> aPub = new AsymmetricKey(a->getPublicKey().getPointer());
    RefPtr<AsymmetricKey> bPub = new AsymmetricKey(b->getPublicKey().getPointer());
    ASSERT_TRUE(aPub->isValid());
    EXPECT_FALSE(aPub->hasPrivateKey());
    // Each side combines its own private key with the other's public one and must reach the same
    // 32 bytes.
    ByteBufferPtr s1 = a->computeSharedSecretKey(bPub), s2 = b->computeSharedSecretKey(aPub);
    ASSERT_TRUE(s1.isValid());
    EXPECT_EQ(s1->getBufferSize(), 32u);
    EXPECT_TRUE(*s1 == *s2);

    // A key of size 32 cannot be combined with one of size 20: the result is a null pointer, which
    // callers must check.
    RefPtr<AsymmetricKey> other = new AsymmetricKey(32);
    RefPtr<AsymmetricKey> otherPub = new AsymmetricKey(other->getPublicKey().getPointer());
    EXPECT_TRUE(a->computeSharedSecretKey(otherPub).isNull());

    ByteBufferPtr junk = new ByteBuffer(40);
    EXPECT_FALSE(RefPtr<AsymmetricKey>(new AsymmetricKey(junk.getPointer()))->isValid());
    // A genuine public key short of its last 4 bytes, to show that truncated input yields an
    // invalid key.
    ByteBufferPtr cut = new ByteBuffer(a->getPublicKey()->getBuffer(), a->getPublicKey()->getBufferSize() - 4);
    EXPECT_FALSE(RefPtr<AsymmetricKey>(new AsymmetricKey(cut.getPointer()))->isValid());
}

TEST(Crypto, SealedMessagesFailOnAnyChange)
{
    U8 key[16], iv[16];
    for (int i = 0; i < 16; ++i) {
        key[i] = U8(i);
        iv[i] = U8(100 + i);
    }
    RefPtr<SymmetricCipher> c = new SymmetricCipher(key, iv);
    const char* text = "hello, sealed world";
    U8 aad[5] = {1, 2, 3, 4, 5};
    U8 buf[64], tag[16];
    U32 n = U32(std::strlen(text));
    std::memcpy(buf, text, n);
    // The counter values are part of the sealing. They are set before encrypting and must be the
    // same when the message is opened.
    c->setupCounter(1, 0, 7);
    // Encrypts buf in place and writes the tag separately. The five header bytes stay readable but
    // are covered by the tag.
    ASSERT_TRUE(c->encrypt(aad, 5, buf, n, tag));
    EXPECT_NE(std::memcmp(buf, text, n), 0);

    // An index of -1 leaves that part alone; otherwise one bit of the byte at that index is
    // flipped.
    struct Case {
        const char* what;
        int flipBody, flipAad, flipTag;
        U32 sequence;
        bool ok;
    } cases[] = {
        {"intact", -1, -1, -1, 7, true},  {"body", 3, -1, -1, 7, false}, {"header", -1, 0, -1, 7, false},
        {"tag", -1, -1, 15, 7, false},    {"sequence", -1, -1, -1, 8, false},
    };
    for (const Case& k : cases) {
        // Fresh copies for each case, because decrypt works in place and a flipped bit must not
        // carry over to the next case.
        U8 b[64], a[5], t[16];
        std::memcpy(b, buf, n);
        std::memcpy(a, aad, 5);
        std::memcpy(t, tag, 16);
        if (k.flipBody >= 0)
            b[k.flipBody] ^= 1;
        if (k.flipAad >= 0)
            a[k.flipAad] ^= 1;
        if (k.flipTag >= 0)
            t[k.flipTag] ^= 1;
        // Set again before every message. The sequence case uses 8 for a message sealed with 7 and
        // must fail with all bytes intact.
        c->setupCounter(1, 0, k.sequence);
        EXPECT_EQ(c->decrypt(a, 5, b, n, t), k.ok) << k.what;
        if (k.ok) {
            EXPECT_EQ(std::memcmp(b, text, n), 0);
        }
    }
    ByteBufferPtr shortKey = new ByteBuffer(16);
    EXPECT_FALSE(RefPtr<SymmetricCipher>(new SymmetricCipher(shortKey.getPointer()))->isValid());
}

TEST(Crypto, PuzzleSolutionsAreCheckedOnce)
{
    ClientPuzzleManager m;
    m.setDifficulty(8);
    Nonce client;
    client.getRandom();
    U32 solution = 0;
    ASSERT_TRUE(ClientPuzzleManager::solvePuzzle(&solution, client, m.getCurrentNonce(), 8, 1234, 5000));
    EXPECT_TRUE(ClientPuzzleManager::checkOneSolution(solution, client, m.getCurrentNonce(), 8, 1234));
    // The solution itself is good; it is refused because the stated difficulty 7 differs from the
    // manager's 8.
    EXPECT_EQ(m.checkSolution(solution, client, m.getCurrentNonce(), 7, 1234), ClientPuzzleManager::InvalidPuzzleDifficulty);
    Nonce stranger;
    stranger.getRandom();
    EXPECT_EQ(m.checkSolution(solution, client, stranger, 8, 1234), ClientPuzzleManager::InvalidServerNonce);
    // At difficulty 8 one solution in 256 also fits another token: take one it does not fit.
    U32 otherToken = 1235;
    while (ClientPuzzleManager::checkOneSolution(solution, client, m.getCurrentNonce(), 8, otherToken))
        ++otherToken;
    EXPECT_EQ(m.checkSolution(solution, client, m.getCurrentNonce(), 8, otherToken), ClientPuzzleManager::InvalidSolution);
    // Succeeds after three refusals with the same client nonce, so a failed check does not use the
    // nonce up. The repeat on the next line is refused because this success did.
    EXPECT_EQ(m.checkSolution(solution, client, m.getCurrentNonce(), 8, 1234), ClientPuzzleManager::Success);
    EXPECT_EQ(m.checkSolution(solution, client, m.getCurrentNonce(), 8, 1234), ClientPuzzleManager::InvalidClientNonce);

    // The previous nonce stays good for one refresh, then goes.
    Nonce old = m.getCurrentNonce();
    m.tick(0);
    // tick takes a point in time, not a step. This call and the later one each lie more than one
    // refresh period after the call before, so each brings a new nonce.
    m.tick(ClientPuzzleManager::NonceRefreshMs + 1);
    // A new client nonce, so that the refusal of reused nonces cannot affect the result.
    Nonce client2;
    client2.getRandom();
    U32 s2 = 0;
    ASSERT_TRUE(ClientPuzzleManager::solvePuzzle(&s2, client2, old, 8, 1, 5000));
    EXPECT_EQ(m.checkSolution(s2, client2, old, 8, 1), ClientPuzzleManager::Success);
    m.tick(2 * ClientPuzzleManager::NonceRefreshMs + 2);
    Nonce client3;
    client3.getRandom();
    U32 s3 = 0;
    // Solving needs no manager and still works with the expired nonce; the refusal below comes
    // from checkSolution alone.
    ASSERT_TRUE(ClientPuzzleManager::solvePuzzle(&s3, client3, old, 8, 1, 5000));
    EXPECT_EQ(m.checkSolution(s3, client3, old, 8, 1), ClientPuzzleManager::InvalidServerNonce);
}
