/*
 * Checks that a transfer syntax UID, with or without padding, yields the right answer for VR
 * encoding, byte order, encapsulation and lossless JPEG together.
 */
#include "dicom/TransferSyntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(TransferSyntax, OneUIDDecidesEveryEncodingFact) {
    struct Case {
        std::string uid;
        bool implicitVR, bigEndian, encapsulated, jpegLossless;
    };
    // Explicit lengths keep the trailing zero byte in the string: the 17 characters of
    // 1.2.840.10008.1.2 plus the pad make 18. A zero or space pad must not change the result. The
    // UID ending in 4.701 guards against matching 4.70 as a prefix: it is encapsulated but not
    // lossless JPEG. An empty UID gives false for all four.
    const std::vector<Case> cases = {
        {std::string("1.2.840.10008.1.2\0", 18), true, false, false, false},
        {"1.2.840.10008.1.2", true, false, false, false},
        {std::string("1.2.840.10008.1.2.1\0", 20), false, false, false, false},
        {"1.2.840.10008.1.2.2", false, true, false, false},
        {std::string("1.2.840.10008.1.2.4.50", 22), false, false, true, false},
        {std::string("1.2.840.10008.1.2.4.57", 22), false, false, true, true},
        {std::string("1.2.840.10008.1.2.4.70", 22), false, false, true, true},
        {std::string("1.2.840.10008.1.2.4.70 ", 23), false, false, true, true},
        {std::string("1.2.840.10008.1.2.4.70\0", 23), false, false, true, true},
        {"1.2.840.10008.1.2.4.701", false, false, true, false},
        {"1.2.840.10008.1.2.4.90", false, false, true, false},
        {"", false, false, false, false},
    };
    for (const auto& c : cases) {
        const auto syntax = TransferSyntax::fromUID(c.uid);
        EXPECT_EQ(syntax.implicitVR(), c.implicitVR) << c.uid;
        EXPECT_EQ(syntax.bigEndian(), c.bigEndian) << c.uid;
        EXPECT_EQ(syntax.encapsulated(), c.encapsulated) << c.uid;
        EXPECT_EQ(syntax.jpegLossless(), c.jpegLossless) << c.uid;
    }
    // A default-constructed syntax equals explicit little endian.
    EXPECT_EQ(TransferSyntax::fromUID(TransferSyntax::explicitLittleEndianUID), TransferSyntax());
    EXPECT_EQ(TransferSyntax::implicitLittleEndian(), TransferSyntax::fromUID("1.2.840.10008.1.2"));
}
