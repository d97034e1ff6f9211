#pragma once
// Key exchange, sealing and hashing on libtomcrypt, and the client puzzles.

#include "netlib/ByteBuffer.h"
#include "netlib/Nonce.h"
#include "netlib/Types.h"

#include <memory>
#include <set>

namespace TNL {

// Registers AES, SHA-256 and the big-number library with libtomcrypt; safe to call often.
void cryptoInit();

void sha256(const U8* data, U32 size, U8 out[32]);
void hmacSha256(const U8* key, U32 keySize, const U8* data, U32 size, U8 out[32]);

// An elliptic-curve key pair (or a public key alone) for Diffie-Hellman key exchange.
class AsymmetricKey : public Object {
public:
    // A new private key; keySize is in bytes (20 is the 160-bit curve).
    explicit AsymmetricKey(U32 keySize);
    // A public key as getPublicKey wrote it; check isValid.
    explicit AsymmetricKey(const ByteBuffer* publicKey);
    ~AsymmetricKey() override;

    bool isValid() const { return mValid; }
    bool hasPrivateKey() const { return mHasPrivate; }
    U32 getKeySize() const { return mKeySize; }
    // 1 type byte, U32 key size (little-endian), then the exported public key.
    ByteBufferPtr getPublicKey() const { return mPublicKey; }
    // SHA-256 of the shared point (32 bytes); null when the sizes differ or a key is unusable.
    ByteBufferPtr computeSharedSecretKey(const AsymmetricKey* publicKey) const;

private:
    struct KeyState;
    std::unique_ptr<KeyState> mKey;
    ByteBufferPtr mPublicKey;
    U32 mKeySize = 0;
    bool mValid = false;
    bool mHasPrivate = false;
};

// AES-128 in GCM mode: every sealed message carries a 16-byte tag and is refused when the
// tag does not match. The 16-byte initial vector is mixed into every per-message nonce.
class SymmetricCipher : public Object {
public:
    static constexpr U32 KeySize = 16, BlockSize = 16, TagSize = 16, NonceBytes = 12;

    SymmetricCipher(const U8 key[KeySize], const U8 initVector[BlockSize]);
    // key || initial vector, 32 bytes.
    explicit SymmetricCipher(const ByteBuffer* keyAndIV);
    ~SymmetricCipher() override;

    bool isValid() const { return mValid; }
    // The per-message counter: purpose, direction and sequence make each nonce unique.
    void setupCounter(U32 purpose, U32 direction, U32 sequence);
    // Enciphers data in place and writes the tag; the additional data is authenticated only.
    bool encrypt(const U8* aad, U32 aadSize, U8* data, U32 size, U8 tag[TagSize]);
    // Deciphers in place; false (data unusable) when the tag fails.
    bool decrypt(const U8* aad, U32 aadSize, U8* data, U32 size, const U8 tag[TagSize]);

private:
    struct GcmState;
    std::unique_ptr<GcmState> mState;
    U8 mInitVector[BlockSize];
    U8 mNonce[NonceBytes];
    bool mValid = false;
};

// Client puzzles: find s so that SHA-256(s | token | client nonce | server nonce) starts with
// `difficulty` zero bits. The server keeps the current and previous server nonce.
class ClientPuzzleManager {
public:
    enum {
        DefaultDifficulty = 17,
        MaxDifficulty = 26,
        NonceRefreshMs = 30000,
    };
    enum Result { Success, InvalidSolution, InvalidServerNonce, InvalidClientNonce, InvalidPuzzleDifficulty };

    ClientPuzzleManager();
    void tick(U32 currentTime);
    const Nonce& getCurrentNonce() const { return mCurrentNonce; }
    U32 getCurrentDifficulty() const { return mDifficulty; }
    // The difficulty asked for while the server keeps up; load raises it for a while.
    void setDifficulty(U32 d);
    U32 getBaseDifficulty() const { return mBaseDifficulty; }

    // Server load: the real time one connect request's key agreement took. Each second in
    // which these add up to more than a quarter of it raises the difficulty asked for by two
    // (up to LoadMaxDifficulty), so a lasting flood soon costs its senders more than it costs
    // us, while a burst of genuine clients meets only a few more hashes; a quiet second
    // lowers it one step again.
    void noteKeyAgreement(U32 microseconds);
    enum { LoadWindowMs = 1000, LoadBusyMicros = 250000, LoadQuietMicros = 50000, LoadStep = 2, LoadMaxDifficulty = 22 };

    // Checks a solution and, when it holds, marks the client nonce used.
    Result checkSolution(U32 solution, const Nonce& clientNonce, const Nonce& serverNonce, U32 difficulty, U32 identity);

    static bool checkOneSolution(U32 solution, const Nonce& clientNonce, const Nonce& serverNonce, U32 difficulty, U32 identity);
    // Tries candidates from *solution on for about maxMs of real time; true when found.
    static bool solvePuzzle(U32* solution, const Nonce& clientNonce, const Nonce& serverNonce, U32 difficulty, U32 identity, U32 maxMs);

private:
    Nonce mCurrentNonce, mLastNonce;
    std::set<U64> mCurrentUsed, mLastUsed;
    U32 mLastUpdateTime = 0;
    bool mStarted = false;
    U32 mDifficulty = DefaultDifficulty;
    U32 mBaseDifficulty = DefaultDifficulty;
    // Solutions of the difficulty asked for a moment ago still count after a raise.
    U32 mAcceptFloor = DefaultDifficulty;
    U32 mWindowStart = 0;
    U32 mWindowBusy = 0; // microseconds of key agreement in this window
    bool mRaisedThisWindow = false;
};

} // namespace TNL
