/*
 * Writes generated XML documents to disk, parses the same bytes with XMLNODE::Parse, and compares
 * the dump of each tree with the text a Python script prints for the same file. The first loop
 * collects our dumps and the quoted file list. xmllint then has to accept all the files before the
 * script runs, and its output is cut at separator lines and matched to our dumps by position.
 */
#include "Resources/files/XmlNode.h"
#include "XmlDump.h"
#include "XmlGenerator.h"
#include "platform/Utf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace vossik;

namespace {

std::string RunAndCapture(const std::string& command, int& status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        out.append(buffer, n);
    // pclose gives the wait status of the shell, so zero means that the command ended with exit
    // code 0.
    status = pclose(pipe);
    return out;
}

} // namespace

// Generated documents: xmllint accepts each, and our tree equals ElementTree's from the same bytes.
TEST(XmlOracle, MatchesElementTree)
{
    const int kDocuments = 150;
    const std::filesystem::path dir = std::filesystem::path(VOSSIK_BINARY_DIR) / "tests" / "xml_oracle";
    std::filesystem::create_directories(dir);
    test::XMLGENERATOR generator(20261212);
    std::vector<std::string> ours;
    std::string files;
    for (int i = 0; i < kDocuments; ++i) {
        const std::string doc = generator.Document();
        const std::filesystem::path path = dir / ("doc" + std::to_string(i) + ".xml");
        std::ofstream(path, std::ios::binary) << doc;
        files += " '" + path.string() + "'";

        XMLRESULTS r;
        XMLNODE root = XMLNODE::Parse(FromUtf8(doc), nullptr, &r);
        ASSERT_EQ(r.error, 0) << doc;
        ours.push_back(test::DumpXml(root, false));
    }

    int status = 0;
    RunAndCapture("xmllint --noout" + files + " 2>&1", status);
    ASSERT_EQ(status, 0) << "xmllint refused a generated document";

    const std::string script = std::string(VOSSIK_SOURCE_DIR) + "/tests/Resources/xml_etree_dump.py";
    const std::string theirs = RunAndCapture("python3 '" + script + "'" + files, status);
    ASSERT_EQ(status, 0);
    std::istringstream in(theirs);
    std::string line;
    std::string current;
    int index = 0;
    while (std::getline(in, line)) {
        // A separator ends a document: the text gathered so far belongs to index. The bound is
        // asserted first because ours holds kDocuments entries.
        if (line == "=====") {
            ASSERT_LT(index, kDocuments);
            EXPECT_EQ(ours[size_t(index)], current) << "document " << index;
            current.clear();
            ++index;
        } else {
            current += line + "\n";
        }
    }
    // The loop compares just the documents whose separator arrived, so a short output shows up
    // here.
    EXPECT_EQ(index, kDocuments);
}
