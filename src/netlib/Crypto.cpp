/*
 * Wraps libtomcrypt for hashing, elliptic-curve key agreement and AES-GCM, and runs the puzzles
 * that clients solve before a server spends work on them. Key pairs yield a shared secret, whose
 * hash is the 32-byte result; a cipher takes its key and initial vector separately and needs
 * setupCounter before each message. The puzzle manager rotates server nonces and adjusts the
 * difficulty to the key agreement time reported to it. The library refers to its algorithms by
 * table index, so cryptoInit must run before those indices are used. The define must precede the
 * include so that ltm_desc is declared.
 */
#define LTM_DESC
#include <tomcrypt.h>

#include "netlib/Crypto.h"

#include "netlib/Log.h"

#include <sys/mman.h>

#include <chrono>
#include <cstring>
#include <new>

namespace TNL {

namespace {
// Constant initialization makes the flag false before dynamic initializers run, so a static
// object's constructor may already call cryptoInit without the flag being reset afterwards.
constinit bool gCryptoReady = false;
int gAesIndex = -1;
int gShaIndex = -1;
int gPrngIndex = -1;

// libtomcrypt wants a PRNG for key generation: feed it from our random source.
int prngStart(prng_state*) { return CRYPT_OK; }
// The callbacks ignore the state because Random keeps its own; seeding and importing therefore
// only report success.
int prngAddEntropy(const unsigned char*, unsigned long, prng_state*) { return CRYPT_OK; }
int prngReady(prng_state*) { return CRYPT_OK; }
// The library compares the returned count with the amount it asked for, so the full length must be
// reported.
unsigned long prngRead(unsigned char* out, unsigned long outlen, prng_state*)
{
    Random::read(out, U32(outlen));
    return outlen;
}
int prngDone(prng_state*) { return CRYPT_OK; }
int prngExport(unsigned char*, unsigned long* outlen, prng_state*)
{
    *outlen = 0;
    return CRYPT_OK;
}
int prngImport(const unsigned char*, unsigned long, prng_state*) { return CRYPT_OK; }
int prngTest() { return CRYPT_OK; }

const ltc_prng_descriptor gRandomPrng = {
    "tnlrandom", 0, prngStart, prngAddEntropy, prngReady, prngRead, prngDone, prngExport, prngImport, prngTest,
};
} // namespace

void cryptoInit()
{
    if (gCryptoReady)
        return;
    // The math provider must be set before elliptic-curve calls, and the algorithms registered
    // before they can be looked up by name.
    ltc_mp = ltm_desc;
    register_cipher(&aes_desc);
    register_hash(&sha256_desc);
    register_prng(&gRandomPrng);
    gAesIndex = find_cipher("aes");
    gShaIndex = find_hash("sha256");
    gPrngIndex = find_prng("tnlrandom");
    gCryptoReady = true;
}

// Calls the hash directly rather than through its index, so it works without cryptoInit.
void sha256(const U8* data, U32 size, U8 out[32])
{
    hash_state md;
    sha256_init(&md);
    sha256_process(&md, data, size);
    sha256_done(&md, out);
}

void hmacSha256(const U8* key, U32 keySize, const U8* data, U32 size, U8 out[32])
{
    // gShaIndex is -1 until the hash has been registered.
    cryptoInit();
    unsigned long outLen = 32;
    if (hmac_memory(gShaIndex, key, keySize, data, size, out, &outLen) != CRYPT_OK)
        std::memset(out, 0, 32);
}

// The ecc_key inside owns big numbers allocated by the library, and this struct does not free
// them. A non-null mKey outside the set-up steps therefore means a key that ecc_free must release.
struct AsymmetricKey::KeyState {
    ecc_key key;
};

namespace {
enum { KeyTypePublic = 0, KeyTypePrivate = 1 };

// Writes the 5-byte header of an exported key: the type, then the size with its low byte first. A
// size of 32 gives 32, 0, 0, 0 after the type. The library's own encoding follows at byte 5.
void PutKeyHeader(U8* p, U8 type, U32 keySize)
{
    p[0] = type;
    p[1] = U8(keySize);
    p[2] = U8(keySize >> 8);
    p[3] = U8(keySize >> 16);
    p[4] = U8(keySize >> 24);
}
}

AsymmetricKey::AsymmetricKey(U32 keySize) : mKey(new KeyState)
{
    cryptoInit();
    mKeySize = keySize;
    // The null state is allowed because the registered generator does not use it. When generation
    // fails the library has released its numbers, so only mKey is dropped; later failures need
    // ecc_free first.
    if (ecc_make_key(nullptr, gPrngIndex, int(keySize), &mKey->key) != CRYPT_OK) {
        mKey.reset();
        return;
    }
    if (!exportPublic()) {
        ecc_free(&mKey->key);
        mKey.reset();
        return;
    }
    mValid = true;
    mHasPrivate = true;
}

bool AsymmetricKey::exportPublic()
{
    U8 buf[512];
    unsigned long len = sizeof buf;
    if (ecc_export(buf, &len, PK_PUBLIC, &mKey->key) != CRYPT_OK)
        return false;
    mPublicKey = new ByteBuffer(U32(len) + 5);
    PutKeyHeader(mPublicKey->getBuffer(), KeyTypePublic, mKeySize);
    std::memcpy(mPublicKey->getBuffer() + 5, buf, len);
    return true;
}

// Returns an object even for bad input, so callers must check its validity rather than test for
// null.
RefPtr<AsymmetricKey> AsymmetricKey::fromPrivateKey(const ByteBuffer* data)
{
    cryptoInit();
    RefPtr<AsymmetricKey> k = new AsymmetricKey();
    // Six bytes are the 5-byte header and at least one byte of key. The size test must come before
    // the type byte is read.
    if (!data || data->getBufferSize() < 6 || data->getBuffer()[0] != KeyTypePrivate)
        return k;
    const U8* p = data->getBuffer();
    k->mKeySize = U32(p[1]) | (U32(p[2]) << 8) | (U32(p[3]) << 16) | (U32(p[4]) << 24);
    k->mKey.reset(new KeyState);
    if (ecc_import(p + 5, data->getBufferSize() - 5, &k->mKey->key) != CRYPT_OK) {
        k->mKey.reset();
        return k;
    }
    // The import accepts public keys as well, so the type is checked again on the parsed key, and
    // the size in the header must match the real one. The public form is rebuilt from the key
    // here, not taken from the input.
    if (k->mKey->key.type != PK_PRIVATE || ecc_get_size(&k->mKey->key) != int(k->mKeySize) || !k->exportPublic()) {
        ecc_free(&k->mKey->key);
        k->mKey.reset();
        return k;
    }
    k->mValid = true;
    k->mHasPrivate = true;
    return k;
}

ByteBufferPtr AsymmetricKey::getPrivateKey() const
{
    if (!mValid || !mHasPrivate)
        return ByteBufferPtr();
    U8 buf[512];
    unsigned long len = sizeof buf;
    if (ecc_export(buf, &len, PK_PRIVATE, &mKey->key) != CRYPT_OK)
        return ByteBufferPtr();
    ByteBufferPtr out = new ByteBuffer(U32(len) + 5);
    PutKeyHeader(out->getBuffer(), KeyTypePrivate, mKeySize);
    std::memcpy(out->getBuffer() + 5, buf, len);
    std::memset(buf, 0, sizeof buf);
    return out;
}

AsymmetricKey::AsymmetricKey(const ByteBuffer* publicKey) : mKey(new KeyState)
{
    cryptoInit();
    if (!publicKey || publicKey->getBufferSize() < 6 || publicKey->getBuffer()[0] != KeyTypePublic) {
        mKey.reset();
        return;
    }
    const U8* p = publicKey->getBuffer();
    mKeySize = U32(p[1]) | (U32(p[2]) << 8) | (U32(p[3]) << 16) | (U32(p[4]) << 24);
    if (ecc_import(p + 5, publicKey->getBufferSize() - 5, &mKey->key) != CRYPT_OK) {
        mKey.reset();
        return;
    }
    // The exported size must agree with the stated one, and the point must be a public key.
    if (mKey->key.type != PK_PUBLIC || ecc_get_size(&mKey->key) != int(mKeySize)) {
        ecc_free(&mKey->key);
        mKey.reset();
        return;
    }
    // Keeps a copy of the input, header included, so the caller's buffer need not outlive the key.
    mPublicKey = new ByteBuffer(publicKey->getBuffer(), publicKey->getBufferSize());
    mValid = true;
}

// mKey is null after a failed construction, and then there is nothing to free.
AsymmetricKey::~AsymmetricKey()
{
    if (mKey)
        ecc_free(&mKey->key);
}

// Needs a private key on this side and the same key size on both. Each end combines its private
// key with the other's public key and arrives at the same bytes. Returns null on failure.
ByteBufferPtr AsymmetricKey::computeSharedSecretKey(const AsymmetricKey* publicKey) const
{
    if (!mValid || !mHasPrivate || !publicKey || !publicKey->mValid || publicKey->mKeySize != mKeySize)
        return nullptr;
    U8 secret[256];
    unsigned long len = sizeof secret;
    if (ecc_shared_secret(&mKey->key, &publicKey->mKey->key, secret, &len) != CRYPT_OK)
        return nullptr;
    ByteBufferPtr out = new ByteBuffer(32);
    // Hashing turns a secret whose length depends on the curve into a fixed 32 bytes.
    sha256(secret, U32(len), out->getBuffer());
    std::memset(secret, 0, sizeof secret);
    return out;
}

// A GCM state carries 64 KB of tables. Each is mapped from the system on its own, so a
// server's memory goes back when its clients leave instead of staying in the heap among
// smaller, longer-lived allocations.
struct SymmetricCipher::GcmState {
    gcm_state gcm;

    static void* operator new(std::size_t size)
    {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        return p;
    }
    // munmap needs the length, which is why the sized form of delete is used.
    static void operator delete(void* p, std::size_t size) { munmap(p, size); }
};

SymmetricCipher::SymmetricCipher(const U8 key[KeySize], const U8 initVector[BlockSize]) : mState(new GcmState)
{
    cryptoInit();
    std::memcpy(mInitVector, initVector, BlockSize);
    std::memset(mNonce, 0, NonceBytes);
    mValid = gcm_init(&mState->gcm, gAesIndex, key, KeySize) == CRYPT_OK;
}

SymmetricCipher::SymmetricCipher(const ByteBuffer* keyAndIV) : mState(new GcmState)
{
    cryptoInit();
    std::memset(mNonce, 0, NonceBytes);
    std::memset(mInitVector, 0, BlockSize);
    // The buffer must hold exactly the key followed by the initial vector; otherwise gcm_init is
    // not called.
    if (!keyAndIV || keyAndIV->getBufferSize() != KeySize + BlockSize)
        return;
    std::memcpy(mInitVector, keyAndIV->getBuffer() + KeySize, BlockSize);
    mValid = gcm_init(&mState->gcm, gAesIndex, keyAndIV->getBuffer(), KeySize) == CRYPT_OK;
}

SymmetricCipher::~SymmetricCipher()
{
    std::memset(&mState->gcm, 0, sizeof mState->gcm);
    std::memset(mInitVector, 0, sizeof mInitVector);
}

// Builds the nonce for the next message by XORing the initial vector with purpose, direction and
// sequence. Sequence 0x0102 puts 2 in byte 8 and 1 in byte 9. GCM loses its protection when a
// nonce repeats under one key, so the combination must differ for each message encrypted. Only the
// low 8 bits of purpose and direction count.
void SymmetricCipher::setupCounter(U32 purpose, U32 direction, U32 sequence)
{
    U8 c[NonceBytes] = {U8(purpose), U8(direction), 0, 0, 0, 0, 0, 0, U8(sequence), U8(sequence >> 8), U8(sequence >> 16), U8(sequence >> 24)};
    for (U32 i = 0; i < NonceBytes; ++i)
        mNonce[i] = U8(mInitVector[i] ^ c[i]);
}

// Encrypts data in place and authenticates aad without changing it. GCM requires this order:
// nonce, additional data, text, tag. gcm_reset keeps the key tables, so one state serves many
// messages.
bool SymmetricCipher::encrypt(const U8* aad, U32 aadSize, U8* data, U32 size, U8 tag[TagSize])
{
    if (!mValid)
        return false;
    gcm_state* g = &mState->gcm;
    unsigned long tagLen = TagSize;
    if (gcm_reset(g) != CRYPT_OK || gcm_add_iv(g, mNonce, NonceBytes) != CRYPT_OK)
        return false;
    if (aadSize && gcm_add_aad(g, aad, aadSize) != CRYPT_OK)
        return false;
    if (size && gcm_process(g, data, size, data, GCM_ENCRYPT) != CRYPT_OK)
        return false;
    return gcm_done(g, tag, &tagLen) == CRYPT_OK;
}

// The data is decrypted in place before the tag is known to match, so on false the caller must
// discard the contents. Nonce and aad must equal those used for encryption.
bool SymmetricCipher::decrypt(const U8* aad, U32 aadSize, U8* data, U32 size, const U8 tag[TagSize])
{
    if (!mValid)
        return false;
    gcm_state* g = &mState->gcm;
    U8 computed[TagSize];
    unsigned long tagLen = TagSize;
    if (gcm_reset(g) != CRYPT_OK || gcm_add_iv(g, mNonce, NonceBytes) != CRYPT_OK)
        return false;
    if (aadSize && gcm_add_aad(g, aad, aadSize) != CRYPT_OK)
        return false;
    if (size && gcm_process(g, data, size, data, GCM_DECRYPT) != CRYPT_OK)
        return false;
    if (gcm_done(g, computed, &tagLen) != CRYPT_OK)
        return false;
    // Differences are collected over the whole tag instead of stopping at the first, so the time
    // taken does not show how many bytes matched.
    U8 diff = 0;
    for (U32 i = 0; i < TagSize; ++i)
        diff |= U8(computed[i] ^ tag[i]);
    return diff == 0;
}

ClientPuzzleManager::ClientPuzzleManager()
{
    // Both nonces start random, so the previous one is not a predictable value before the first
    // rotation.
    mCurrentNonce.getRandom();
    mLastNonce.getRandom();
}

void ClientPuzzleManager::tick(U32 currentTime)
{
    if (!mStarted) {
        mStarted = true;
        mLastUpdateTime = currentTime;
        mWindowStart = currentTime;
        return;
    }
    // Unsigned subtraction stays right when the clock wraps: 5 minus 0xFFFFFFFB is 10.
    if (currentTime - mWindowStart >= LoadWindowMs) {
        // A quiet window steps the difficulty back towards the base.
        if (!mRaisedThisWindow && mWindowBusy < LoadQuietMicros && mDifficulty > mBaseDifficulty)
            --mDifficulty;
        // The floor follows the difficulty only after a window without a raise. Clients already
        // working on an easier puzzle thus have until the end of a later window to hand it in.
        if (!mRaisedThisWindow)
            mAcceptFloor = mDifficulty;
        mRaisedThisWindow = false;
        mWindowBusy = 0;
        mWindowStart = currentTime;
    }
    if (currentTime - mLastUpdateTime > NonceRefreshMs) {
        // The previous nonce stays acceptable for one more period, so a client that got it just
        // before a rotation can still answer. Each set of used client nonces moves along with its
        // server nonce; the oldest set ends up in mCurrentUsed and is cleared.
        mLastNonce = mCurrentNonce;
        mLastUsed.swap(mCurrentUsed);
        mCurrentUsed.clear();
        mCurrentNonce.getRandom();
        mLastUpdateTime = currentTime;
    }
}

namespace {
// The number serves only as a set key within this process, so the host's byte order does not
// matter.
U64 nonceKey(const Nonce& n)
{
    U64 v = 0;
    std::memcpy(&v, n.data, 8);
    return v;
}
} // namespace

void ClientPuzzleManager::setDifficulty(U32 d)
{
    // Raising the floor at once means that solutions to easier puzzles are refused from now on,
    // unlike after a raise caused by load.
    mBaseDifficulty = mDifficulty = mAcceptFloor = d > MaxDifficulty ? U32(MaxDifficulty) : d;
}

void ClientPuzzleManager::noteKeyAgreement(U32 microseconds)
{
    mWindowBusy += microseconds;
    // Allows one raise per window, so a single burst cannot drive the difficulty straight to its
    // limit.
    if (mWindowBusy < LoadBusyMicros || mRaisedThisWindow || mDifficulty >= LoadMaxDifficulty)
        return;
    // Keeps the old difficulty acceptable before the new one takes effect.
    mAcceptFloor = getMin(mAcceptFloor, mDifficulty);
    mDifficulty = getMin(mDifficulty + U32(LoadStep), U32(LoadMaxDifficulty));
    mRaisedThisWindow = true;
}

// Hashes 24 bytes, made of solution, identity and both nonces, and requires the first difficulty
// bits of the hash to be zero. The integers are stored high byte first, so client and server agree
// on any host.
bool ClientPuzzleManager::checkOneSolution(U32 solution, const Nonce& clientNonce, const Nonce& serverNonce, U32 difficulty, U32 identity)
{
    U8 buf[24] = {U8(solution >> 24), U8(solution >> 16), U8(solution >> 8), U8(solution),
                  U8(identity >> 24), U8(identity >> 16), U8(identity >> 8), U8(identity)};
    std::memcpy(buf + 8, clientNonce.data, 8);
    std::memcpy(buf + 16, serverNonce.data, 8);
    U8 hash[32];
    sha256(buf, sizeof buf, hash);
    U32 index = 0;
    // Whole bytes are checked first, then the rest by mask. Difficulty 20 needs bytes 0 and 1 to
    // be zero and tests byte 2 with 0xF0; difficulty 0 gives mask 0 and accepts any hash.
    while (difficulty > 8) {
        if (hash[index])
            return false;
        ++index;
        difficulty -= 8;
    }
    U8 mask = U8(0xFF << (8 - difficulty));
    return (hash[index] & mask) == 0;
}

// Searches upwards from *solution. On timeout it stores the next untried value there, so calling
// again with the same arguments resumes the search.
bool ClientPuzzleManager::solvePuzzle(U32* solution, const Nonce& clientNonce, const Nonce& serverNonce, U32 difficulty, U32 identity, U32 maxMs)
{
    auto start = std::chrono::steady_clock::now();
    U32 s = *solution;
    for (;;) {
        // The clock is read once per 1024 tries to keep its cost low, so even a limit of 0 tries
        // one batch.
        for (U32 i = 0; i < 1024; ++i, ++s) {
            if (checkOneSolution(s, clientNonce, serverNonce, difficulty, identity)) {
                *solution = s;
                return true;
            }
        }
        auto elapsed = std::chrono::steady_clock::now() - start;
        if (std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() >= maxMs) {
            *solution = s;
            return false;
        }
    }
}

ClientPuzzleManager::Result ClientPuzzleManager::checkSolution(U32 solution, const Nonce& clientNonce, const Nonce& serverNonce, U32 difficulty, U32 identity)
{
    // The cheap checks come before the hash, so stale or repeated requests cost little. A
    // difficulty above the current one is accepted up to MaxDifficulty.
    if (difficulty < mAcceptFloor || difficulty > MaxDifficulty)
        return InvalidPuzzleDifficulty;
    std::set<U64>* used = nullptr;
    if (serverNonce == mCurrentNonce)
        used = &mCurrentUsed;
    else if (serverNonce == mLastNonce)
        used = &mLastUsed;
    else
        return InvalidServerNonce;
    if (used->count(nonceKey(clientNonce)))
        return InvalidClientNonce;
    if (!checkOneSolution(solution, clientNonce, serverNonce, difficulty, identity))
        return InvalidSolution;
    // The client nonce is recorded only after a correct solution, so a wrong answer does not use
    // it up.
    used->insert(nonceKey(clientNonce));
    return Success;
}

} // namespace TNL
