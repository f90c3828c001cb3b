// Link keys: libsodium's crypto_kx for the key exchange, OpenSSL's AES-256-GCM over an empty
// message (GMAC) as the keyed MAC of a datagram, by its GCM128 mode functions on an AES block
// context keyed once per direction.
#include "net/transport/LinkKeys.h"

#include "net/transport/Datagram.h"
#include "platform/Assert.h"
#include "platform/ByteOrder.h"

#include <openssl/evp.h>
#include <openssl/modes.h>
#include <sodium.h>

namespace vossik {

static_assert(kLinkKeyBytes == crypto_kx_PUBLICKEYBYTES && kLinkKeyBytes == crypto_kx_SECRETKEYBYTES);
static_assert(kLinkKeyBytes == crypto_kx_SESSIONKEYBYTES);

namespace {

constexpr size_t kCounterAt = 8;
constexpr uint64_t kWindow = 64;
constexpr size_t kNonceBytes = 12;

// The counter as the nonce: eight bytes little-endian, four zero bytes. Each direction of a link
// has its own key, so a counter never repeats under one key.
void Nonce(uint64_t counter, uint8_t (&nonce)[kNonceBytes])
{
    StoreLE64(nonce, counter);
    for (size_t i = 8; i < sizeof nonce; ++i)
        nonce[i] = 0;
}

// GCM's block function: the context is AES-256-ECB without padding, one block in and one out. A
// failure is recorded, so no tag is made from a block the library left unwritten.
void EncryptBlock(const unsigned char in[16], unsigned char out[16], const void* key)
{
    LINKMAC& mac = *static_cast<LINKMAC*>(const_cast<void*>(key));
    if (EVP_Cipher(mac.block, out, in, 16) <= 0)
        mac.blockFailed = true;
}

} // namespace

LINKMAC::~LINKMAC()
{
    // Both free their key material cleared.
    if (gcm)
        CRYPTO_gcm128_release(gcm);
    EVP_CIPHER_CTX_free(block);
}

bool LINKMAC::Key(const uint8_t* key)
{
    if (block || gcm)
        return false;
    block = EVP_CIPHER_CTX_new();
    if (!block || EVP_EncryptInit_ex(block, EVP_aes_256_ecb(), nullptr, key, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(block, 0) != 1)
        return false;
    blockFailed = false;
    // Encrypts the zero block into the hash key.
    gcm = CRYPTO_gcm128_new(this, EncryptBlock);
    return gcm && !blockFailed;
}

bool LINKMAC::Tag(const uint8_t* nonce, const uint8_t* bytes, size_t size, uint8_t* tag)
{
    VSK_ASSERT(gcm && block, "a datagram MAC used before its key was set");
    blockFailed = false;
    CRYPTO_gcm128_setiv(gcm, nonce, kNonceBytes);
    const bool hashed = CRYPTO_gcm128_aad(gcm, bytes, size) == 0;
    CRYPTO_gcm128_tag(gcm, tag, kDatagramTag);
    return hashed && !blockFailed;
}

bool LINKMAC::Check(const uint8_t* nonce, const uint8_t* bytes, size_t size, const uint8_t* tag)
{
    VSK_ASSERT(gcm && block, "a datagram MAC used before its key was set");
    blockFailed = false;
    CRYPTO_gcm128_setiv(gcm, nonce, kNonceBytes);
    const bool hashed = CRYPTO_gcm128_aad(gcm, bytes, size) == 0;
    const bool equal = CRYPTO_gcm128_finish(gcm, tag, kDatagramTag) == 0;
    return hashed && equal && !blockFailed;
}

LINKKEYPAIR::~LINKKEYPAIR() { sodium_memzero(secretKey.data(), secretKey.size()); }

bool LINKKEYPAIR::Draw()
{
    if (sodium_init() < 0)
        return false;
    return crypto_kx_keypair(publicKey.data(), secretKey.data()) == 0;
}

LINKCOOKIES::~LINKCOOKIES() { sodium_memzero(key.data(), key.size()); }

bool LINKCOOKIES::Draw()
{
    if (sodium_init() < 0)
        return false;
    randombytes_buf(key.data(), key.size());
    set = true;
    return true;
}

static_assert(kCookieBytes == 4 + crypto_shorthash_siphashx24_BYTES);

LINKCOOKIE LINKCOOKIES::Make(uint32_t period, uint32_t session, uint32_t ip, uint16_t port) const
{
    uint8_t in[14];
    StoreLE32(in, period);
    StoreLE32(in + 4, session);
    StoreLE32(in + 8, ip);
    StoreLE16(in + 12, port);
    LINKCOOKIE cookie{};
    StoreLE32(cookie.data(), period);
    crypto_shorthash_siphashx24(cookie.data() + 4, in, sizeof in, key.data());
    return cookie;
}

LINKCOOKIES::CHECK LINKCOOKIES::Check(const LINKCOOKIE& cookie, uint32_t period, uint32_t session, uint32_t ip,
                                      uint16_t port) const
{
    const uint32_t made = LoadLE32(cookie.data());
    if (!set || made > period)
        return FORGED;
    const LINKCOOKIE expected = Make(made, session, ip, port);
    if (sodium_memcmp(expected.data() + 4, cookie.data() + 4, kCookieBytes - 4) != 0)
        return FORGED;
    return period - made <= 1 ? GOOD : STALE;
}

bool LINKKEYS::Derive(const LINKKEYPAIR& own, const LINKPUBLICKEY& other, bool serverSide)
{
    uint8_t receiveKey[kLinkKeyBytes], sendKey[kLinkKeyBytes];
    const auto derive = serverSide ? crypto_kx_server_session_keys : crypto_kx_client_session_keys;
    LINKKEYS fresh;
    if (derive(receiveKey, sendKey, own.publicKey.data(), own.secretKey.data(), other.data()) == 0) {
        fresh.send = std::make_unique<LINKMAC>();
        fresh.receive = std::make_unique<LINKMAC>();
        if (!fresh.send->Key(sendKey) || !fresh.receive->Key(receiveKey)) {
            fresh.send = nullptr;
            fresh.receive = nullptr;
        }
    }
    // The MACs hold the key schedules; the keys themselves are not kept.
    sodium_memzero(receiveKey, sizeof receiveKey);
    sodium_memzero(sendKey, sizeof sendKey);
    if (!fresh.send || !fresh.receive)
        return false;
    fresh.set = true;
    *this = std::move(fresh);
    return true;
}

void LINKKEYS::Seal(uint8_t* datagram, size_t size)
{
    VSK_ASSERT(size >= kDatagramHeader, "a datagram sealed without room for its header");
    const uint64_t counter = nextCounter++;
    StoreLE64(datagram + kCounterAt, counter);
    uint8_t nonce[kNonceBytes];
    Nonce(counter, nonce);
    uint8_t* tag = datagram + size;
    // The header and payload as GCM's associated data, nothing encrypted.
    if (!send || !send->Tag(nonce, datagram, size, tag))
        // A tag no receiver takes, rather than one left from an earlier datagram.
        for (size_t i = 0; i < kDatagramTag; ++i)
            tag[i] = 0;
}

LINKKEYS::RESULT LINKKEYS::Open(const uint8_t* datagram, size_t size)
{
    if (!set || !receive || size < kDatagramHeader + kDatagramTag)
        return FORGED;
    // The counter is checked before the tag, so old datagrams cost no MAC; it is taken only after.
    const uint64_t counter = LoadLE64(datagram + kCounterAt);
    if (counter == 0 || (counter <= newestCounter &&
                         (newestCounter - counter >= kWindow || (seen & (1ull << (newestCounter - counter))))))
        return REPLAYED;
    uint8_t nonce[kNonceBytes];
    Nonce(counter, nonce);
    const size_t body = size - kDatagramTag;
    if (!receive->Check(nonce, datagram, body, datagram + body))
        return FORGED;
    if (counter > newestCounter) {
        const uint64_t shift = counter - newestCounter;
        seen = shift >= kWindow ? 0 : seen << shift;
        newestCounter = counter;
    }
    seen |= 1ull << (newestCounter - counter);
    VSK_ASSERT(seen & 1u, "the newest counter taken is not marked in the window");
    return OK;
}

} // namespace vossik
