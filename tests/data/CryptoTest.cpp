/*
 * Tests the wrappers around OpenSSL, and compares the key derivation with OpenSSL's own as the
 * reference. OpenSSL keeps errors in a queue for each thread, so one that is left behind would
 * turn up in the text of a later, unrelated failure. The tests therefore check the queue as well
 * as the results.
 */
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "data/OpenSsl.h"
#include "data/Sha256.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestData.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {
namespace {

TEST(OpenSsl, ErrorTextJoinsAndEmptiesTheQueue) {
    InitializeOpenSsl();
    ERR_raise(ERR_LIB_EVP, EVP_R_BAD_DECRYPT);
    ERR_raise(ERR_LIB_EVP, EVP_R_DECODE_ERROR);

    const Failure failure = OpenSslErrorText();
    EXPECT_THAT(std::string(failure.Message()), testing::MatchesRegex("error:.*bad decrypt\\|error:.*decode error"));
    // The messages are joined, but the code is that of the oldest error.
    EXPECT_EQ(static_cast<uint32_t>(failure.GetCode()), ERR_PACK(ERR_LIB_EVP, 0, EVP_R_BAD_DECRYPT));
    EXPECT_EQ(OpenSslErrorText().Message(), "unknown error");
}

TEST(OpenSsl, ReadsAPublicKeyOrLeavesNoErrorBehind) {
    const std::string der = ReadTestFile(TestDataPath("samples/public-key.der"));
    const EvpPkeyPtr key = ReadDerPublicKey(der);
    ASSERT_TRUE(key);
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 2048);

    for (const std::string& bad : {der.substr(0, der.size() - 1), RandomBytes(270, 1), std::string()}) {
        EXPECT_FALSE(ReadDerPublicKey(bad));
        EXPECT_EQ(ERR_peek_error(), 0U);
    }
}

TEST(OpenSsl, ReadsAnEcKey) {
    InitializeOpenSsl();
    const EvpPkeyPtr pair(EVP_EC_gen("P-256"));
    // With a null output i2d_PUBKEY only returns the length. The second call moves the pointer it
    // is given past the written bytes, which is why it gets a copy.
    std::string der(i2d_PUBKEY(pair.get(), nullptr), '\0');
    auto* position = reinterpret_cast<uint8_t*>(der.data());
    i2d_PUBKEY(pair.get(), &position);

    const EvpPkeyPtr key = ReadDerPublicKey(der);
    ASSERT_TRUE(key);
    EXPECT_EQ(EVP_PKEY_eq(key.get(), pair.get()), 1);
    EXPECT_EQ(ERR_peek_error(), 0U);
}

TEST(Pbkdf2, AgreesWithOpenSsl) {
    InitializeOpenSsl();
    // The sizes lie around the limits of SHA-256. A password above 64 bytes is hashed first. A
    // salt of 51 bytes, the 4-byte block number and 9 bytes of padding fill one 64-byte block, and
    // 52 need another. An output of 33 bytes needs a second 32-byte digest.
    const struct {
        size_t password, salt;
        int iterations;
        size_t output;
    } cases[] = {{32, 0, 32, 8}, {0, 0, 1, 32}, {64, 51, 2, 33}, {65, 52, 3, 64}, {200, 200, 5, 100}, {8, 8, 0, 32}};
    for (const auto& test : cases) {
        const std::string password = RandomBytes(test.password, 1);
        const std::string salt = RandomBytes(test.salt, 2);
        std::string expected(test.output, '\0');
        // OpenSSL is asked for at least one iteration, so the case with 0 requires that
        // Pbkdf2HmacSha256 treats 0 as 1.
        ASSERT_TRUE(PKCS5_PBKDF2_HMAC(password.data(), password.size(), reinterpret_cast<const uint8_t*>(salt.data()),
                                      salt.size(), std::max(test.iterations, 1), EVP_sha256(), expected.size(),
                                      reinterpret_cast<uint8_t*>(expected.data())));
        std::string actual(test.output, '\0');
        Pbkdf2HmacSha256(password, salt, test.iterations, actual);
        EXPECT_EQ(actual, expected) << "password of " << test.password;
    }
}

}  // namespace
}  // namespace Tarn::Testing
