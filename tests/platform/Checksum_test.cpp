/*
 * Compares Checksum::getSHA1Hash with known digests, from empty input up to a million bytes. The
 * single zero byte has a digest of its own, so input must be hashed by length and not as a C
 * string.
 */
#include "platform/Checksum.h"

#include <gtest/gtest.h>

using tarnwick::Checksum;

TEST(Checksum, Sha1OfKnownInputsAsLowerCaseHex)
{
    struct Case {
        QByteArray input;
        const char* expected;
    };
    const Case cases[] = {
        {QByteArray(), "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {QByteArray("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {QByteArray("The quick brown fox jumps over the lazy dog"), "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
        {QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"), "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {QByteArray(1, '\0'), "5ba93c9db0cff93f52b521d7420e43f6eda2784f"},
        {QByteArray(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        // Cut to 60 bytes so that the million-byte case does not flood a failure message.
        SCOPED_TRACE(c.input.left(60).toStdString());
        EXPECT_EQ(Checksum::getSHA1Hash(c.input), QString::fromLatin1(c.expected));
    }
}
