// SPDX-License-Identifier: GPL-3.0-or-later
#include "transforms/cipher/tavi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "transforms/cipher/sha512.h"

namespace corvane {

// Names for failure messages.
std::ostream& operator<<(std::ostream& out, TaviMode mode) {
    return out << (mode == TaviMode::Cbc ? "CBC" : "ECB");
}
std::ostream& operator<<(std::ostream& out, TaviDirection direction) {
    return out << (direction == TaviDirection::Encrypt ? "encrypt" : "decrypt");
}

namespace {

constexpr uint32_t kStrengths[] = {32, 64, 128, 256, 512};

std::array<uint8_t, 64> digest_of(const char* text) {
    std::array<uint8_t, 64> digest{};
    EXPECT_EQ(
        sha512_digest(reinterpret_cast<const uint8_t*>(text),
                      static_cast<uint32_t>(std::char_traits<char>::length(text)), digest.data()),
        kSha512DigestSize);
    return digest;
}

const std::array<uint8_t, 64> kKeyDigest = digest_of("Corvane key");
const std::array<uint8_t, 64> kIvDigest = digest_of("Corvane IV");

// Runs one cipher over `input` and returns the whole output area (input length + 64 bytes).
std::vector<uint8_t> run(uint32_t strength, TaviMode mode, TaviDirection direction,
                         const std::vector<uint8_t>& input,
                         const std::array<uint8_t, 64>& key = kKeyDigest,
                         const std::array<uint8_t, 64>& iv = kIvDigest) {
    TaviCipherPtr cipher = tavi_create(strength, key.data(), 64, iv.data(), 64, mode, direction);
    EXPECT_TRUE(cipher);
    std::vector<uint8_t> output(input.size() + kTaviOutputSlack, 0);
    if (cipher) {
        EXPECT_TRUE(tavi_process(*cipher, input.data(), output.data(),
                                 static_cast<uint32_t>(input.size()), output.size()));
    }
    return output;
}

uint32_t block_bytes(uint32_t strength) {
    return strength / 8;
}

// One block of Tavi-32, ECB, encrypting; key bytes 10 32 54 76 (equal length: copied), plain
// bytes 01 23 45 67, offset 0 so the offset term is 0xFF, key shift 1. As little-endian words:
//   key K = 0x76543210, plain P = 0x67452301
//   mix bytes: m0 = (0x76 << 1) ^ 0x10 ^ 0xFF = 0x03, m1 = (0x54 << 1) ^ 0x32 ^ 0xFF = 0x65,
//              m2 = (0x32 << 1) ^ 0x54 ^ 0xFF = 0xCF, m3 = (0x10 << 1) ^ 0x76 ^ 0xFF = 0xA9
//              -> M = 0xA9CF6503
//   P ^ inner 0xD8A41EED     = 0xBFE13DEC
//   ^ M                      = 0x162E58EF
//   rotate right 18          = 0x963BC58B
//   ^ outer 0x866BB35E       = 0x105076D5 -> bytes D5 76 50 10
//
// One block of Tavi-128, ECB, encrypting; key bytes 00..0F, plain "Corvane Tavi-128", shift 2.
//   key words  03020100 07060504 0B0A0908 0F0E0D0C
//   mix words  CCC9C6C3 D8DDD2D7 E4E1EEEB F0F5FAFF  (m0 = (0x0F << 2) ^ 0x00 ^ 0xFF = 0xC3 ...)
//   ^ inner    379561BC 6182609E 28916FAB 79D53FD2
//   ^ mix      FB5CA77F B95FB249 CC708140 8920C52D
//   rotr 18    29DFFED7 EC926E57 2050331C 314B6248
//   ^ outer    81B417BB 44F9873B 883BDA70 99208B24
TEST(Tavi, OneBlockKnownAnswers) {
    struct Case {
        uint32_t strength;
        std::vector<uint8_t> key;
        std::vector<uint8_t> plain;
        const char* cipher_hex;
    };
    std::vector<uint8_t> key16(16);
    for (int i = 0; i < 16; ++i)
        key16[i] = static_cast<uint8_t>(i);
    const Case cases[] = {
        {32, {0x10, 0x32, 0x54, 0x76}, {0x01, 0x23, 0x45, 0x67}, "d5765010"},
        {128, key16, test::bytes_of("Corvane Tavi-128"), "bb17b4813b87f94470da3b88248b2099"},
    };
    for (const Case& c : cases) {
        const uint32_t n = block_bytes(c.strength);
        for (TaviDirection direction : {TaviDirection::Encrypt, TaviDirection::Decrypt}) {
            TaviCipherPtr cipher =
                tavi_create(c.strength, c.key.data(), static_cast<uint32_t>(c.key.size()), nullptr,
                            0, TaviMode::Ecb, direction);
            ASSERT_TRUE(cipher);
            std::vector<uint8_t> expected_cipher(n);
            for (uint32_t i = 0; i < n; ++i) {
                expected_cipher[i] =
                    static_cast<uint8_t>(std::stoi(std::string(c.cipher_hex + 2 * i, 2), 0, 16));
            }
            const std::vector<uint8_t>& in =
                direction == TaviDirection::Encrypt ? c.plain : expected_cipher;
            const std::vector<uint8_t>& want =
                direction == TaviDirection::Encrypt ? expected_cipher : c.plain;
            std::vector<uint8_t> out(n + kTaviOutputSlack);
            ASSERT_TRUE(tavi_process(*cipher, in.data(), out.data(), n, out.size()));
            EXPECT_EQ(test::to_hex(out.data(), n), test::to_hex(want))
                << "Tavi-" << c.strength << " direction " << direction;
        }
    }
}

// Digests of the output areas for 1101 bytes (i * 7 + 3 mod 256) processed with the digests of
// "Corvane key" and "Corvane IV": long enough to pass the 256-byte offset cycle and, for every
// strength but Tavi-512, the 16-block key cycle. Derived by working the block steps byte by byte
// in an independent script.
TEST(Tavi, MultiBlockKnownAnswers) {
    struct Case {
        uint32_t strength;
        bool cbc;
        bool encrypt;
        const char* output_digest;
    };
    const Case cases[] = {
        {32, false, true,
         "4ba70c9207300d0f9b529b1270eb7fae95d3113d30086a0ed0652ca6487dd4a336f39eddd8da69a0a9ea81ecf"
         "80e4f1366c18501ef2f61a712fadc779d315810"},
        {32, false, false,
         "c186bb97bb411a8227327ccffe9b5af687aaf2c05ee1d62cc9533778f3bda18ec2dc1980d40def2dd6a1dac51"
         "818a83c393d2c0ef147cf525b41c0bb2a425158"},
        {32, true, true,
         "3e493bc2fb863fe3762a507c0f8980bdbb891e5b8bc30d0859c4e9f91d13b89693349434688822e00b950a8ac"
         "39dd128a14ead3eaa5a60bcaf3d6b25206ba94d"},
        {32, true, false,
         "bef9a4c5ab401e9efa3ba8052863838b5cfb2830ff8b089693abfc96b52f710e0188b938c8f2e5732a3d7aa04"
         "b3f5753aba456643cafa7f8b12b61fd1a8415ff"},
        {64, false, true,
         "7fea91e6c634662c66e98cb3f7c2232aea88fc44eefbebedb23346b2f7624493d53b14931fb2672b797c32ae7"
         "0fb3ad2bcfa00ccfdbe64c37c1279d3225ab2f1"},
        {64, false, false,
         "d3405e8beb1e5314ccce216bfb616c006e1ca678bc33ae83b18ecd50c81c89fa77b455a336e9db32997c329ae"
         "c83665decf8dde6f8e91ebeea6eda2db1118542"},
        {64, true, true,
         "396a51f1335a790f2d9bd79945baec83e76ad725bdd79457e28c989c9619b593dc988ddd2cd3d5f1d83117941"
         "dd76ed1ea874b1f1acd7649099974a17cf46c45"},
        {64, true, false,
         "3f7f8ec24acda6c2f1fe6dd0384b3202d4a80d205da92c0c96bc29507a5cba8a6fbb38610219a542bfb12ce54"
         "4a0f7d2677e7fd0d59a6e5db7322e6fd13366f5"},
        {128, false, true,
         "5e80fb75edd1eaffbdecf1748566caef0e3f86044c41cd0c107a46584d4532132f478ad7bed96fc7a4c38ad25"
         "2b8fca723b071c27ec2dd98aa4f2988169339c2"},
        {128, false, false,
         "61a61d1b992e06f90bef4fe914d102faa3fac6493d4935b12fff6cdb604d6a75cbaeab9e0094cac11226d426f"
         "16d5572e749d55d81841ab1c6449eaf632efdbd"},
        {128, true, true,
         "eb685f2bec53644b3b54b1d71fafe8b0057827c172b2af2a1099608f6ccbb5edd4939eba4a92ce4a190fa666d"
         "c33284b16760d2677c1c269502972420e7f773e"},
        {128, true, false,
         "b7e1ac5486b013b2e2cea558d64f8e600f49b405aa0431723aa4e94ce4ab7e8bc54d2652cf53a9ac2f57c3911"
         "4149c36b83e1a03e60b4e42351863d29a9e9571"},
        {256, false, true,
         "d0d045bea8188cbc11b4d2af3116cedf5eec155878d2350378d485e99612fcbcd488a8c355c0d0c8882f330c4"
         "f807baf86a82eecba90a4517954f980f8338631"},
        {256, false, false,
         "77f1eb8d7cad0c07b39261daf3e227321647dfeddc0e47ece75b1f60096e7dda8a07b8985152d2821f748c8c2"
         "4c850a8f2696506caf1af7ed95dd1538c8e43fc"},
        {256, true, true,
         "a55300c0c8512346be163732a5511cf89f843d1898c36320bf737b007ecb48c279ef96ec951aa74e9882e7bb3"
         "2b9e05e2a161964674277c83312bb061ae02b65"},
        {256, true, false,
         "a99e0dd2bd94ffcfbc53cd24b06d7772e46d1d515dd7fe12d333b8272bb8698d4ec93ee3a502a9de2e6bf425d"
         "2291e4e6b2b317f65bd02d051de9d2cf12f0df9"},
        {512, false, true,
         "1c652a86893bfd297e11ba00d98da2c6ed5c96a1cb9b7b7f28f1cb492992b50f2dea04e6592beb5cd9c3fe3a4"
         "3286545aafb672313b17d01d03e089acdf24c42"},
        {512, false, false,
         "600170b3ab7771f695c03306454afde93b96662a1ad85e68b9e059ffc7dc5fe2b4c0f8f79001cf8932ce3b2b1"
         "8a3823aeba390a43f6d1e8a58f26997199c7625"},
        {512, true, true,
         "730b435e81b118bbbe01326963f0ffafd0d480505ea161c285c6064cbe0cf6365fb47ce11aba291ef18578954"
         "ed7fb76b6e88e4213fd0dfa463a017f622b145d"},
        {512, true, false,
         "4e14dcf61cbddbf7079c42240be3f9a1f9e6f726ab4c081fdd9b8b090d98bc75e060ea4946b871a4b58143fae"
         "781e8cfb989516ee44a2aee10337d60a6316689"},
    };
    std::vector<uint8_t> input(1101);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<uint8_t>(i * 7 + 3);
    for (const Case& c : cases) {
        const std::vector<uint8_t> output =
            run(c.strength, c.cbc ? TaviMode::Cbc : TaviMode::Ecb,
                c.encrypt ? TaviDirection::Encrypt : TaviDirection::Decrypt, input);
        const uint32_t n = block_bytes(c.strength);
        const uint32_t written = (static_cast<uint32_t>(input.size()) + n - 1) / n * n;
        uint8_t digest[64];
        ASSERT_EQ(sha512_digest(output.data(), written, digest), kSha512DigestSize);
        EXPECT_EQ(test::to_hex(digest, 64), c.output_digest)
            << "Tavi-" << c.strength << (c.cbc ? " CBC" : " ECB")
            << (c.encrypt ? " encrypt" : " decrypt");
    }
}

TEST(Tavi, CreateRefusesUnknownStrengthAndCbcWithoutIv) {
    for (uint32_t strength : {0u, 16u, 48u, 1024u}) {
        EXPECT_FALSE(tavi_create(strength, kKeyDigest.data(), 64, nullptr, 0, TaviMode::Ecb,
                                 TaviDirection::Encrypt))
            << strength;
    }
    EXPECT_FALSE(
        tavi_create(128, kKeyDigest.data(), 64, nullptr, 0, TaviMode::Cbc, TaviDirection::Encrypt));
    EXPECT_TRUE(
        tavi_create(128, kKeyDigest.data(), 64, nullptr, 0, TaviMode::Ecb, TaviDirection::Encrypt));

    TaviCipher record;
    EXPECT_FALSE(tavi_init(record, 100, TaviMode::Cbc, TaviDirection::Encrypt));
    EXPECT_EQ(record.block_size, 0u);
    EXPECT_EQ(record.flags, kTaviFlagCbc | kTaviFlagEncrypt);
    // Such a record refuses to process rather than dividing by its zero block size.
    uint8_t out[65] = {};
    const uint8_t in[1] = {7};
    EXPECT_FALSE(tavi_process(record, in, out, 1, sizeof out));
    EXPECT_EQ(out[0], 0);
}

TEST(Tavi, EcbAndDecryptSetNoFlags) {
    TaviCipher record;
    ASSERT_TRUE(tavi_init(record, 64, TaviMode::Ecb, TaviDirection::Decrypt));
    EXPECT_EQ(record.flags, 0);
    ASSERT_TRUE(tavi_init(record, 64, TaviMode::Cbc, TaviDirection::Encrypt));
    EXPECT_EQ(record.flags, kTaviFlagCbc | kTaviFlagEncrypt);
    EXPECT_EQ(record.rotation, 18u);
    EXPECT_EQ(record.key_shift, 4u);
}

TEST(Tavi, ZeroLengthWritesNothingAndKeepsState) {
    TaviCipherPtr cipher = tavi_create(128, kKeyDigest.data(), 64, kIvDigest.data(), 64,
                                       TaviMode::Cbc, TaviDirection::Encrypt);
    ASSERT_TRUE(cipher);
    const TaviCipher before = *cipher;
    std::vector<uint8_t> out(64, 0xAB);
    EXPECT_TRUE(tavi_process(*cipher, nullptr, out.data(), 0, out.size()));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xAB; }));
    EXPECT_EQ(0, std::memcmp(cipher->key, before.key, 64));
    EXPECT_EQ(0, std::memcmp(cipher->chain, before.chain, 64));
}

// An output area below length + 64 bytes is refused before anything is written or the key and
// chain move on; exactly length + 64 is enough.
TEST(Tavi, OutputCapacityIsChecked) {
    for (uint32_t length : {1u, 63u, 64u, 200u}) {
        TaviCipherPtr cipher = tavi_create(512, kKeyDigest.data(), 64, kIvDigest.data(), 64,
                                           TaviMode::Cbc, TaviDirection::Encrypt);
        ASSERT_TRUE(cipher);
        const TaviCipher before = *cipher;
        const std::vector<uint8_t> in(length, 0x33);
        std::vector<uint8_t> out(length + 64, 0xAB);
        EXPECT_FALSE(tavi_process(*cipher, in.data(), out.data(), length, length + 63)) << length;
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xAB; }));
        EXPECT_EQ(0, std::memcmp(cipher->key, before.key, 64));
        EXPECT_EQ(0, std::memcmp(cipher->chain, before.chain, 64));
        EXPECT_TRUE(tavi_process(*cipher, in.data(), out.data(), length, length + 64)) << length;
    }
}

// A short last block is zero-padded and written whole; the 64 bytes from its start are cleared
// first, nothing past them is touched.
TEST(Tavi, OutputAreaAroundTheLastBlock) {
    for (uint32_t strength : kStrengths) {
        const uint32_t n = block_bytes(strength);
        for (uint32_t length : {1u, n - 1, n, n + 1, 3 * n + 2}) {
            if (length == 0)
                continue;
            TaviCipherPtr cipher = tavi_create(strength, kKeyDigest.data(), 64, nullptr, 0,
                                               TaviMode::Ecb, TaviDirection::Encrypt);
            std::vector<uint8_t> in(length, 0x5C);
            std::vector<uint8_t> out(length + kTaviOutputSlack + 16, 0xEE);
            ASSERT_TRUE(tavi_process(*cipher, in.data(), out.data(), length, out.size()));
            const uint32_t last_start = (length - 1) / n * n;
            for (uint32_t i = last_start + n; i < last_start + 64; ++i) {
                ASSERT_EQ(out[i], 0) << "Tavi-" << strength << " L " << length << " byte " << i;
            }
            for (size_t i = last_start + 64; i < out.size(); ++i) {
                ASSERT_EQ(out[i], 0xEE) << "Tavi-" << strength << " L " << length << " byte " << i;
            }
            EXPECT_EQ(cipher->current_block, out.data() + last_start);
        }
    }
    // L = 1 with Tavi-32: the byte and three zero pad bytes, transformed as one block.
    const std::vector<uint8_t> one = run(32, TaviMode::Ecb, TaviDirection::Encrypt, {0x42});
    const std::vector<uint8_t> padded =
        run(32, TaviMode::Ecb, TaviDirection::Encrypt, {0x42, 0, 0, 0});
    EXPECT_TRUE(std::equal(one.begin(), one.begin() + 4, padded.begin()));
}

// The encode side keeps L + 4 bytes of ciphertext; decrypting exactly those gives the data back,
// for lengths at and around block multiples, in both modes, at every strength.
TEST(Tavi, RoundTripKeepingFourExtraBytes) {
    auto rng = test::seeded_rng("tavi_round_trip");
    for (uint32_t strength : kStrengths) {
        const uint32_t n = block_bytes(strength);
        std::vector<uint32_t> lengths;
        for (uint32_t k = 0; k <= 4; ++k) {
            for (uint32_t delta : {n * k - 1, n * k, n * k + 1}) {
                if (delta >= 1 && delta < 1u << 30)
                    lengths.push_back(delta);
            }
        }
        for (uint32_t length : {1u, 2u, 3u, 255u, 256u, 257u, 1023u, 1024u, 1025u, 4099u}) {
            lengths.push_back(length);
        }
        for (int i = 0; i < 5; ++i)
            lengths.push_back(1 + static_cast<uint32_t>(rng() % 3000));
        for (TaviMode mode : {TaviMode::Ecb, TaviMode::Cbc}) {
            for (uint32_t length : lengths) {
                const std::vector<uint8_t> plain = test::random_bytes(rng, length);
                std::vector<uint8_t> cipher_text =
                    run(strength, mode, TaviDirection::Encrypt, plain);
                cipher_text.resize(length + kEncryptedLayerExtra);
                const std::vector<uint8_t> back =
                    run(strength, mode, TaviDirection::Decrypt, cipher_text);
                ASSERT_TRUE(std::equal(plain.begin(), plain.end(), back.begin()))
                    << "Tavi-" << strength << " mode " << mode << " L " << length;
            }
        }
    }
}

// Key evolution and chaining carry over between calls. With a first call of a multiple of 256
// bytes the restarting offset term lines up too, so two calls equal one.
TEST(Tavi, StateCarriesAcrossCalls) {
    auto rng = test::seeded_rng("tavi_calls");
    const std::vector<uint8_t> plain = test::random_bytes(rng, 512 + 300);
    for (uint32_t strength : kStrengths) {
        for (TaviMode mode : {TaviMode::Ecb, TaviMode::Cbc}) {
            for (TaviDirection direction : {TaviDirection::Encrypt, TaviDirection::Decrypt}) {
                const std::vector<uint8_t> whole = run(strength, mode, direction, plain);
                TaviCipherPtr cipher = tavi_create(strength, kKeyDigest.data(), 64,
                                                   kIvDigest.data(), 64, mode, direction);
                std::vector<uint8_t> split(plain.size() + kTaviOutputSlack);
                ASSERT_TRUE(tavi_process(*cipher, plain.data(), split.data(), 512, split.size()));
                ASSERT_TRUE(tavi_process(*cipher, plain.data() + 512, split.data() + 512, 300,
                                         split.size() - 512));
                ASSERT_TRUE(std::equal(split.begin(), split.begin() + plain.size(), whole.begin()))
                    << "Tavi-" << strength << " mode " << mode << " direction " << direction;
            }
        }
    }
}

// Calls of 100 and then 60 bytes: the key evolution and the chain go on from the first call,
// the offset term starts again at 0 (the first call's length is no multiple of 256, so carrying
// the offset on would show). Leading 16 bytes of the digest of both calls' written blocks,
// worked out by an independent script.
TEST(Tavi, SecondCallRestartsTheOffsetOnly) {
    struct Case {
        uint32_t strength;
        bool cbc;
        bool encrypt;
        const char* digest_head;
    };
    const Case cases[] = {
        {32, false, true, "29a558a27d60a7519944360412d9d801"},
        {32, false, false, "9aad2296382b851be2d5993b3d70802d"},
        {32, true, true, "2f38ef5722d30011032e778883a5a0fc"},
        {32, true, false, "608ed29ed5a67b49bda28539fc1ca5b5"},
        {64, false, true, "516e93dbe749a4916c1042f0339e167d"},
        {64, false, false, "e03854a52a3dac2d323a3a3e3233e94a"},
        {64, true, true, "b77261ee2d351c6ed6abbb0c6b9cfcc9"},
        {64, true, false, "db0840bff1eb9e764947cb3dd6515472"},
        {128, false, true, "4934fafc9cf8c5aa0e3042b274ccf014"},
        {128, false, false, "f37ffbee99ad7bce9c3b68ceff4b7e26"},
        {128, true, true, "65dc9d4ee15b4dcddc4960fba2fd30f0"},
        {128, true, false, "371f059ca82521cb6b5ec55762070914"},
        {256, false, true, "7e61e9e5741dc4cc868583fccba50a2b"},
        {256, false, false, "9edaad1ccfb2ca722e2d97b5244c5c7f"},
        {256, true, true, "777393f0a0a5ce64201c3f6965b557d8"},
        {256, true, false, "e1cac43d205b1b18933d170e10ce2821"},
        {512, false, true, "0f0c3d70765323d69f666a87c313b096"},
        {512, false, false, "2f93e70dd023bbf9709070c371ffa012"},
        {512, true, true, "5425d6563de8a8af8e89196da4f69553"},
        {512, true, false, "e51da5babc00e48142dccd1abae4876a"},
    };
    std::vector<uint8_t> input(160);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<uint8_t>(i * 7 + 3);
    for (const Case& c : cases) {
        TaviCipherPtr cipher =
            tavi_create(c.strength, kKeyDigest.data(), 64, kIvDigest.data(), 64,
                        c.cbc ? TaviMode::Cbc : TaviMode::Ecb,
                        c.encrypt ? TaviDirection::Encrypt : TaviDirection::Decrypt);
        ASSERT_TRUE(cipher);
        const uint32_t n = block_bytes(c.strength);
        std::vector<uint8_t> first(100 + kTaviOutputSlack), second(60 + kTaviOutputSlack);
        ASSERT_TRUE(tavi_process(*cipher, input.data(), first.data(), 100, first.size()));
        ASSERT_TRUE(tavi_process(*cipher, input.data() + 100, second.data(), 60, second.size()));
        std::vector<uint8_t> written(first.begin(), first.begin() + (100 + n - 1) / n * n);
        written.insert(written.end(), second.begin(), second.begin() + (60 + n - 1) / n * n);
        uint8_t digest[64];
        ASSERT_EQ(sha512_digest(written.data(), static_cast<uint32_t>(written.size()), digest),
                  kSha512DigestSize);
        EXPECT_EQ(test::to_hex(digest, 16), c.digest_head)
            << "Tavi-" << c.strength << (c.cbc ? " CBC" : " ECB")
            << (c.encrypt ? " encrypt" : " decrypt");
    }
}

// In ECB equal plaintext blocks give equal ciphertext exactly when the key rotation (16 blocks)
// and the offset's low byte (256 bytes) have both come round.
TEST(Tavi, EcbRepeatsOnlyAtTheKeyAndOffsetCycle) {
    struct Case {
        uint32_t strength;
        uint32_t distance;  // in blocks
    };
    const Case cases[] = {{32, 64}, {64, 32}, {128, 16}, {256, 16}, {512, 16}};
    for (const Case& c : cases) {
        const uint32_t n = block_bytes(c.strength);
        const uint32_t blocks = 2 * c.distance + 3;
        const std::vector<uint8_t> plain(blocks * n, 0x3D);  // every block equal
        const std::vector<uint8_t> out =
            run(c.strength, TaviMode::Ecb, TaviDirection::Encrypt, plain);
        auto block = [&](uint32_t k) {
            return std::vector<uint8_t>(out.begin() + k * n, out.begin() + (k + 1) * n);
        };
        for (uint32_t d = 1; d <= c.distance; ++d) {
            for (uint32_t first : {0u, 1u, 2u}) {
                if (d == c.distance) {
                    EXPECT_EQ(block(first), block(first + d)) << "Tavi-" << c.strength;
                } else {
                    EXPECT_NE(block(first), block(first + d))
                        << "Tavi-" << c.strength << " distance " << d;
                }
            }
        }
    }
}

TEST(Tavi, SecondKeyOrIvLoadIsIgnored) {
    const std::array<uint8_t, 64> other = digest_of("another text");
    for (uint32_t strength : kStrengths) {
        TaviCipherPtr cipher = tavi_create(strength, kKeyDigest.data(), 64, kIvDigest.data(), 64,
                                           TaviMode::Cbc, TaviDirection::Encrypt);
        const TaviCipher before = *cipher;
        tavi_set_key(*cipher, other.data(), 64);
        tavi_set_iv(*cipher, other.data(), 64);
        EXPECT_EQ(0, std::memcmp(cipher->key, before.key, 64));
        EXPECT_EQ(0, std::memcmp(cipher->chain, before.chain, 64));
    }
}

TEST(Tavi, KeyMaterialFolding) {
    struct Case {
        const char* what;
        std::vector<uint8_t> source;
        uint32_t n;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"longer is XOR-folded",
         {0x01, 0x02, 0x03, 0x04, 0x10, 0x20, 0x30, 0x40, 0xFF},
         4,
         {0x01 ^ 0x10 ^ 0xFF, 0x02 ^ 0x20, 0x03 ^ 0x30, 0x04 ^ 0x40}},
        {"shorter is repeated",
         {0xA1, 0xB2, 0xC3},
         8,
         {0xA1, 0xB2, 0xC3, 0xA1, 0xB2, 0xC3, 0xA1, 0xB2}},
        {"equal is copied", {9, 8, 7, 6}, 4, {9, 8, 7, 6}},
        {"one byte fills all", {0x77}, 4, {0x77, 0x77, 0x77, 0x77}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> destination(c.n, 0);
        fold_key_material(destination.data(), c.n, c.source.data(),
                          static_cast<uint32_t>(c.source.size()));
        EXPECT_EQ(destination, c.expected) << c.what;
    }
    // Empty material leaves the zeroed destination instead of dividing by zero.
    std::vector<uint8_t> destination(8, 0);
    fold_key_material(destination.data(), 8, nullptr, 0);
    EXPECT_EQ(destination, std::vector<uint8_t>(8, 0));

    // Tavi-512 takes the 64-byte digest unchanged; Tavi-32 XORs 16 digest bytes into each byte.
    TaviCipherPtr wide =
        tavi_create(512, kKeyDigest.data(), 64, nullptr, 0, TaviMode::Ecb, TaviDirection::Encrypt);
    EXPECT_EQ(0, std::memcmp(wide->key, kKeyDigest.data(), 64));
    TaviCipherPtr narrow =
        tavi_create(32, kKeyDigest.data(), 64, nullptr, 0, TaviMode::Ecb, TaviDirection::Encrypt);
    for (int i = 0; i < 4; ++i) {
        uint8_t folded = 0;
        for (int j = i; j < 64; j += 4)
            folded ^= kKeyDigest[j];
        EXPECT_EQ(narrow->key[i], folded);
    }
}

// In CBC a different IV changes every block, in the word positions where the folded IVs
// differ and only there; in ECB the IV is not even loaded.
TEST(Tavi, IvAffectsCbcOnlyInItsWords) {
    std::array<uint8_t, 64> iv_b = kIvDigest;
    iv_b[5] ^= 0x40;  // folds onto byte 5 of a 16-byte block: word 1 of Tavi-128
    auto rng = test::seeded_rng("tavi_iv");
    const std::vector<uint8_t> plain = test::random_bytes(rng, 16 * 40);
    const std::vector<uint8_t> a =
        run(128, TaviMode::Cbc, TaviDirection::Encrypt, plain, kKeyDigest, kIvDigest);
    const std::vector<uint8_t> b =
        run(128, TaviMode::Cbc, TaviDirection::Encrypt, plain, kKeyDigest, iv_b);
    for (size_t block = 0; block < 40; ++block) {
        for (size_t word = 0; word < 4; ++word) {
            const bool same =
                std::equal(a.begin() + block * 16 + word * 4, a.begin() + block * 16 + word * 4 + 4,
                           b.begin() + block * 16 + word * 4);
            EXPECT_EQ(same, word != 1) << "block " << block << " word " << word;
        }
    }
    for (uint32_t strength : kStrengths) {
        EXPECT_EQ(
            run(strength, TaviMode::Ecb, TaviDirection::Encrypt, plain, kKeyDigest, kIvDigest),
            run(strength, TaviMode::Ecb, TaviDirection::Encrypt, plain, kKeyDigest, iv_b));
        TaviCipherPtr ecb = tavi_create(strength, kKeyDigest.data(), 64, kIvDigest.data(), 64,
                                        TaviMode::Ecb, TaviDirection::Encrypt);
        EXPECT_TRUE(std::all_of(ecb->chain, ecb->chain + 64, [](uint8_t v) { return v == 0; }));
    }
}

// A wrong key decrypts to garbage of the same length; nothing detects it.
TEST(Tavi, WrongKeyGivesGarbageSilently) {
    const std::vector<uint8_t> plain = test::bytes_of("a secret worth hiding in the pixels");
    std::vector<uint8_t> cipher_text = run(256, TaviMode::Cbc, TaviDirection::Encrypt, plain);
    cipher_text.resize(plain.size() + kEncryptedLayerExtra);
    const std::vector<uint8_t> back = run(256, TaviMode::Cbc, TaviDirection::Decrypt, cipher_text,
                                          digest_of("wrong key"), kIvDigest);
    EXPECT_FALSE(std::equal(plain.begin(), plain.end(), back.begin()));
}

}  // namespace
}  // namespace corvane
