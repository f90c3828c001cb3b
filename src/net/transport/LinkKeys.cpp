// Link keys: libsodium's crypto_kx for the key exchange, OpenSSL's AES-256-GCM over an empty
// message (GMAC) as the keyed MAC of a datagram.
#include "net/transport/LinkKeys.h"

#include "net/transport/Datagram.h"
#include "platform/ByteOrder.h"

#include <openssl/evp.h>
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

// A context keyed for one direction; null when the library fails.
CIPHERCONTEXT Keyed(const uint8_t* key, bool sealing)
{
    CIPHERCONTEXT context(EVP_CIPHER_CTX_new());
    if (!context)
        return nullptr;
    const int keyed = sealing ? EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key, nullptr)
                              : EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key, nullptr);
    return keyed == 1 ? std::move(context) : nullptr;
}

} // namespace

void CIPHERCONTEXTFREE::operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }

LINKKEYPAIR::~LINKKEYPAIR() { sodium_memzero(secretKey.data(), secretKey.size()); }

bool LINKKEYPAIR::Draw()
{
    if (sodium_init() < 0)
        return false;
    return crypto_kx_keypair(publicKey.data(), secretKey.data()) == 0;
}

bool LINKKEYS::Derive(const LINKKEYPAIR& own, const LINKPUBLICKEY& other, bool serverSide)
{
    uint8_t receiveKey[kLinkKeyBytes], sendKey[kLinkKeyBytes];
    const auto derive = serverSide ? crypto_kx_server_session_keys : crypto_kx_client_session_keys;
    LINKKEYS fresh;
    if (derive(receiveKey, sendKey, own.publicKey.data(), own.secretKey.data(), other.data()) == 0) {
        fresh.send = Keyed(sendKey, true);
        fresh.receive = Keyed(receiveKey, false);
    }
    // The contexts hold the key schedules; the keys themselves are not kept.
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
    const uint64_t counter = nextCounter++;
    StoreLE64(datagram + kCounterAt, counter);
    uint8_t nonce[kNonceBytes];
    Nonce(counter, nonce);
    uint8_t* tag = datagram + size;
    int written = 0;
    // A new nonce on the kept key; the header and payload are associated data, nothing is encrypted.
    if (!send || EVP_EncryptInit_ex(send.get(), nullptr, nullptr, nullptr, nonce) != 1 ||
        EVP_EncryptUpdate(send.get(), nullptr, &written, datagram, int(size)) != 1 ||
        EVP_EncryptFinal_ex(send.get(), tag, &written) != 1 ||
        EVP_CIPHER_CTX_ctrl(send.get(), EVP_CTRL_GCM_GET_TAG, int(kDatagramTag), tag) != 1)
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
    uint8_t tag[kDatagramTag];
    for (size_t i = 0; i < kDatagramTag; ++i)
        tag[i] = datagram[body + i];
    int written = 0;
    uint8_t none[16];
    if (EVP_DecryptInit_ex(receive.get(), nullptr, nullptr, nullptr, nonce) != 1 ||
        EVP_DecryptUpdate(receive.get(), nullptr, &written, datagram, int(body)) != 1 ||
        EVP_CIPHER_CTX_ctrl(receive.get(), EVP_CTRL_GCM_SET_TAG, int(kDatagramTag), tag) != 1 ||
        EVP_DecryptFinal_ex(receive.get(), none, &written) != 1)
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
