/*
 * Parses two generated documents one after the other for reference dumps, then parses both four
 * times on two threads and compares the results.
 */
#include "Resources/files/XmlNode.h"
#include "XmlDump.h"
#include "XmlGenerator.h"
#include "platform/Utf.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace vossik;

// Two parses at once: each has its own state, so both trees equal the one parsed alone.
TEST(XmlThreads, TwoParsesAtOnce)
{
    test::XMLGENERATOR generator(7);
    const std::u16string a = FromUtf8(generator.Big(400000));
    const std::u16string b = FromUtf8(generator.Big(300000));
    const std::string dumpA = test::DumpXml(XMLNODE::Parse(a));
    const std::string dumpB = test::DumpXml(XMLNODE::Parse(b));
    // Equal dumps would hide a mix-up between the two parses.
    ASSERT_NE(dumpA, dumpB);

    std::string gotA[4];
    std::string gotB[4];
    // The thread writes gotB and the main thread gotA; the join comes before either is compared.
    std::thread other([&] {
        for (std::string& g : gotB)
            g = test::DumpXml(XMLNODE::Parse(b));
    });
    for (std::string& g : gotA)
        g = test::DumpXml(XMLNODE::Parse(a));
    other.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(gotA[i], dumpA);
        EXPECT_EQ(gotB[i], dumpB);
    }
}
