// Link keys over libsodium: crypto_kx for the key exchange, ChaCha20-Poly1305 (IETF) with an empty
// message as the keyed MAC of a datagram.
#include "net/transport/LinkKeys.h"

#include "net/transport/Datagram.h"
#include "platform/ByteOrder.h"

#include <sodium.h>

namespace vossik {

static_assert(kLinkKeyBytes == crypto_kx_PUBLICKEYBYTES && kLinkKeyBytes == crypto_kx_SECRETKEYBYTES);
static_assert(kLinkKeyBytes == crypto_kx_SESSIONKEYBYTES);
static_assert(kLinkKeyBytes == crypto_aead_chacha20poly1305_ietf_KEYBYTES);
static_assert(kDatagramTag == crypto_aead_chacha20poly1305_ietf_ABYTES);

namespace {

constexpr size_t kCounterAt = 8;
constexpr uint64_t kWindow = 64;

// The counter as the nonce: eight bytes little-endian, four zero bytes. Each direction of a link
// has its own key, so a counter never repeats under one key.
void Nonce(uint64_t counter, uint8_t (&nonce)[crypto_aead_chacha20poly1305_ietf_NPUBBYTES])
{
    StoreLE64(nonce, counter);
    for (size_t i = 8; i < sizeof nonce; ++i)
        nonce[i] = 0;
}

} // namespace

LINKKEYPAIR::~LINKKEYPAIR() { sodium_memzero(secretKey.data(), secretKey.size()); }

bool LINKKEYPAIR::Draw()
{
    if (sodium_init() < 0)
        return false;
    return crypto_kx_keypair(publicKey.data(), secretKey.data()) == 0;
}

LINKKEYS::~LINKKEYS()
{
    sodium_memzero(sendKey.data(), sendKey.size());
    sodium_memzero(receiveKey.data(), receiveKey.size());
}

bool LINKKEYS::Derive(const LINKKEYPAIR& own, const LINKPUBLICKEY& other, bool serverSide)
{
    LINKKEYS fresh;
    const auto derive = serverSide ? crypto_kx_server_session_keys : crypto_kx_client_session_keys;
    if (derive(fresh.receiveKey.data(), fresh.sendKey.data(), own.publicKey.data(), own.secretKey.data(),
               other.data()) != 0)
        return false;
    fresh.set = true;
    *this = fresh;
    return true;
}

void LINKKEYS::Seal(uint8_t* datagram, size_t size)
{
    const uint64_t counter = nextCounter++;
    StoreLE64(datagram + kCounterAt, counter);
    uint8_t nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES];
    Nonce(counter, nonce);
    unsigned long long tagBytes = 0;
    // Nothing is encrypted, but the library's declaration wants a place for the ciphertext: the
    // tag's, which zero bytes of ciphertext leave as they are.
    uint8_t* tag = datagram + size;
    crypto_aead_chacha20poly1305_ietf_encrypt_detached(tag, tag, &tagBytes, nullptr, 0, datagram, size, nullptr, nonce,
                                                       sendKey.data());
}

LINKKEYS::RESULT LINKKEYS::Open(const uint8_t* datagram, size_t size)
{
    if (!set || size < kDatagramHeader + kDatagramTag)
        return FORGED;
    // The counter is checked before the tag, so old datagrams cost no MAC; it is taken only after.
    const uint64_t counter = LoadLE64(datagram + kCounterAt);
    if (counter == 0 || (counter <= newestCounter &&
                         (newestCounter - counter >= kWindow || (seen & (1ull << (newestCounter - counter))))))
        return REPLAYED;
    uint8_t nonce[crypto_aead_chacha20poly1305_ietf_NPUBBYTES];
    Nonce(counter, nonce);
    const size_t body = size - kDatagramTag;
    // Zero bytes of ciphertext, at the tag (the library's declaration wants a place).
    const uint8_t* tag = datagram + body;
    if (crypto_aead_chacha20poly1305_ietf_decrypt_detached(nullptr, nullptr, tag, 0, tag, datagram, body, nonce,
                                                           receiveKey.data()) != 0)
        return FORGED;
    if (counter > newestCounter) {
        const uint64_t shift = counter - newestCounter;
        seen = shift >= kWindow ? 0 : seen << shift;
        newestCounter = counter;
    }
    seen |= 1ull << (newestCounter - counter);
    return OK;
}

} // namespace vossik
