// The link keys' seal and open. The tag a peer puts on the wire is AES-256-GCM's over the header
// and payload with nothing encrypted, under the key crypto_kx gives the sender's direction and the
// counter as the nonce: OpenSSL's whole AES-256-GCM cipher, run here on its own, is the judge, so
// peers built another way still agree. Open takes each real datagram once and nothing changed.
#include "net/transport/Datagram.h"
#include "net/transport/LinkKeys.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <array>
#include <vector>

namespace {

using namespace vossik;

// Two peers' ends of one link, and the raw key of the host's sending direction.
struct LINK {
    LINK()
    {
        EXPECT_TRUE(host.Draw() && client.Draw());
        EXPECT_TRUE(hostEnd.Derive(host, client.publicKey, true));
        EXPECT_TRUE(clientEnd.Derive(client, host.publicKey, false));
        std::array<uint8_t, kLinkKeyBytes> receiveKey{};
        EXPECT_EQ(crypto_kx_server_session_keys(receiveKey.data(), hostSendKey.data(), host.publicKey.data(),
                                                host.secretKey.data(), client.publicKey.data()),
                  0);
    }
    LINKKEYPAIR host, client;
    LINKKEYS hostEnd, clientEnd;
    std::array<uint8_t, kLinkKeyBytes> hostSendKey{};
};

// A DATA datagram with `payload` bytes and room for its tag.
std::vector<uint8_t> Datagram(size_t payload, uint32_t sequence = 7)
{
    std::vector<uint8_t> d(kDatagramHeader + payload + kDatagramTag);
    DATAGRAMHEADER h;
    h.kind = DGK_DATA;
    h.session = 0x12345678;
    h.sequence = sequence;
    h.Write(d.data());
    for (size_t i = 0; i < payload; ++i)
        d[kDatagramHeader + i] = uint8_t(i * 37 + 11);
    return d;
}

// AES-256-GCM's tag over `size` bytes as associated data, nothing encrypted, nonce = counter
// little-endian and four zero bytes.
std::array<uint8_t, kDatagramTag> ReferenceTag(const std::array<uint8_t, kLinkKeyBytes>& key, uint64_t counter,
                                               const uint8_t* bytes, size_t size)
{
    uint8_t nonce[12] = {};
    StoreLE64(nonce, counter);
    std::array<uint8_t, kDatagramTag> tag{};
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int n = 0;
    uint8_t none[16];
    EXPECT_EQ(EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr), 1);
    EXPECT_EQ(EVP_EncryptInit_ex(c, nullptr, nullptr, key.data(), nonce), 1);
    EXPECT_EQ(EVP_EncryptUpdate(c, nullptr, &n, bytes, int(size)), 1);
    EXPECT_EQ(EVP_EncryptFinal_ex(c, none, &n), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, int(kDatagramTag), tag.data()), 1);
    EVP_CIPHER_CTX_free(c);
    return tag;
}

// Payloads across GCM's block edges (16 bytes; the header alone is 25) up to a full datagram.
TEST(LinkKeys, TheTagIsAes256GcmOverHeaderAndPayloadAndTheOtherEndOpensIt)
{
    LINK link;
    uint64_t counter = 0;
    for (size_t payload : {size_t(0), size_t(1), size_t(6), size_t(7), size_t(8), size_t(23), size_t(39),
                           size_t(100), size_t(1000), kDatagramPayload - 1, kDatagramPayload}) {
        SCOPED_TRACE(payload);
        std::vector<uint8_t> d = Datagram(payload);
        const size_t size = kDatagramHeader + payload;
        link.hostEnd.Seal(d.data(), size);
        ++counter;
        EXPECT_EQ(LoadLE64(d.data() + 8), counter);
        const auto want = ReferenceTag(link.hostSendKey, counter, d.data(), size);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), d.begin() + long(size)));
        EXPECT_EQ(link.clientEnd.Open(d.data(), d.size()), LINKKEYS::OK);
    }
}

// One bit changed anywhere (header, counter, payload, tag) and the datagram is forged (a counter
// changed to 0 is refused as replayed); a forged copy does not take the counter, so the real
// datagram still opens, once.
TEST(LinkKeys, AChangedBitIsForgedAndARealDatagramOpensOnce)
{
    LINK link;
    std::vector<uint8_t> d = Datagram(kDatagramPayload);
    link.hostEnd.Seal(d.data(), d.size() - kDatagramTag);
    for (size_t at : {size_t(0), size_t(3), size_t(8), size_t(15), size_t(20), kDatagramHeader,
                      kDatagramHeader + 599, d.size() - kDatagramTag - 1, d.size() - kDatagramTag, d.size() - 1}) {
        for (uint8_t bit : {uint8_t(0x01), uint8_t(0x80)}) {
            std::vector<uint8_t> changed = d;
            changed[at] ^= bit;
            const LINKKEYS::RESULT want = at == 8 && bit == 0x01 ? LINKKEYS::REPLAYED : LINKKEYS::FORGED;
            EXPECT_EQ(link.clientEnd.Open(changed.data(), changed.size()), want) << at << " " << int(bit);
        }
    }
    // Cut short by a byte: the tag's last byte moved into the body.
    EXPECT_EQ(link.clientEnd.Open(d.data(), d.size() - 1), LINKKEYS::FORGED);
    // Not the other direction's key, nor another link's: the host does not take its own datagram.
    EXPECT_EQ(link.hostEnd.Open(d.data(), d.size()), LINKKEYS::FORGED);
    LINK other;
    std::vector<uint8_t> e = Datagram(50);
    other.hostEnd.Seal(e.data(), e.size() - kDatagramTag);
    EXPECT_EQ(link.clientEnd.Open(e.data(), e.size()), LINKKEYS::FORGED);
    EXPECT_EQ(link.clientEnd.Open(d.data(), d.size()), LINKKEYS::OK);
    EXPECT_EQ(link.clientEnd.Open(d.data(), d.size()), LINKKEYS::REPLAYED);
}

// Datagrams arriving out of order open within the 64 below the newest, each once; older ones are
// refused before any MAC.
TEST(LinkKeys, CountersOpenOutOfOrderWithinTheWindowAndOnce)
{
    LINK link;
    std::vector<std::vector<uint8_t>> sent;
    for (int i = 0; i < 100; ++i) {
        sent.push_back(Datagram(size_t(i), uint32_t(i)));
        link.hostEnd.Seal(sent.back().data(), sent.back().size() - kDatagramTag);
    }
    const auto open = [&](int i) { return link.clientEnd.Open(sent[size_t(i)].data(), sent[size_t(i)].size()); };
    EXPECT_EQ(open(99), LINKKEYS::OK);    // counter 100
    EXPECT_EQ(open(36), LINKKEYS::OK);    // counter 37: 63 below the newest
    EXPECT_EQ(open(35), LINKKEYS::REPLAYED); // counter 36: 64 below
    EXPECT_EQ(open(36), LINKKEYS::REPLAYED);
    EXPECT_EQ(open(98), LINKKEYS::OK);
    EXPECT_EQ(open(98), LINKKEYS::REPLAYED);
    EXPECT_EQ(open(0), LINKKEYS::REPLAYED);
}

} // namespace
