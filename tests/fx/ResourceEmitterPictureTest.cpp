// Launch points from pictures made with ImageMagick: which pixels become points, where they
// land, the order they are used in, and what broken or oversized pictures give.
#include "ResourceEmitterWorld.h"

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using namespace vossik;
using namespace vossik_test;

namespace {

// Each test writes small pictures into the art folder, names one in a template, and checks the
// point list the template then holds or the places where a copy of it launches. A pixel at column
// x and row y becomes u = x / (width - 1) and v = y / (height - 1), and the emitter size spreads
// these around the middle. A picture has to be on disk before its template is asked for points.
// Messages gather in a capture shared by the whole test, so a check on one picture's messages
// first empties it.
struct ResourceEmitterPictureTest : ::testing::Test, RESOURCEEMITTERWORLD {
    EMITTERMASTER* WithPicture(const std::string& name, const VECTOR3& size = VECTOR3())
    {
        // The counter gives the templates of one test different names: t1, t2 and so on.
        EMITTERMASTER* t = Template(("t" + std::to_string(++made)).c_str());
        // The size goes in before the picture, so that loading meets it: a zero size becomes (1,
        // 1, 1) once a picture gives points, while one such as (0, 2, 0) stays.
        t->SetEmitterSize(size);
        t->SetPictureFileName(LITESTRING(name.c_str()));
        return t;
    }
    void WriteBytes(const std::string& name, const std::string& bytes)
    {
        // Binary mode keeps newline bytes as they are, and the temporary stream closes at the end
        // of the statement, so the file is complete on return.
        std::ofstream(ArtPath(name), std::ios::binary) << bytes;
    }
    int made = 0;
};

TEST_F(ResourceEmitterPictureTest, OnlyNonBlackPixelsBecomePointsWithTheirColour)
{
    struct CASE {
        const char* file;
        const char* draw;
        RGB color;
    };
    const CASE cases[] = {
        {"white.png", "-fill white -draw 'point 1,0'", RGB(255, 255, 255)},
        {"white.tga", "-fill white -draw 'point 1,0'", RGB(255, 255, 255)},
        {"red.png", "-fill red -draw 'point 1,0'", RGB(255, 0, 0)},
        {"teal.tga", "-fill 'rgb(0,128,255)' -draw 'point 1,0'", RGB(0, 128, 255)},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.file);
        // The drawn pixel is column 1 of 0 to 2 in row 0 of 0 to 1, so u = 1 / 2 and v = 0 / 1.
        // Both file types must agree on which row is the top one.
        MakePicture(std::string("-size 3x2 xc:black ") + c.draw, c.file);
        EMITTERMASTER* t = WithPicture(c.file);
        ASSERT_EQ(t->PointCount(), 1);
        EXPECT_TRUE(t->HasPicture());
        EXPECT_EQ(t->PictureWidth(), 3);
        EXPECT_EQ(t->PictureHeight(), 2);
        EXPECT_FLOAT_EQ(t->Points()[0].u, 0.5f);
        EXPECT_FLOAT_EQ(t->Points()[0].v, 0.0f);
        // The teal case has three different channels, so red and blue read in the wrong order
        // would give (255, 128, 0) and fail.
        EXPECT_EQ(t->Points()[0].color, c.color);
    }
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(ResourceEmitterPictureTest, FourCornersAreEachUsedOncePerPass)
{
    MakePicture("-size 2x2 xc:'rgb(10,20,30)'", "four.png");
    EMITTERMASTER* t = WithPicture("four.png", VECTOR3(2.0f, 0.0f, 2.0f));
    t->SetEmitDirection(EMITTERMASTER::DIRECTION_UP);
    t->SetSpeedRange(VECTOR2(0.0f, 0.0f)); // the items stay where they are launched
    ASSERT_EQ(t->PointCount(), 4);
    EXPECT_EQ(t->GetEmitterSize(), VECTOR3(2.0f, 0.0f, 2.0f));
    EMITTERRESOURCE* e = Copy(t);
    // With a size of 2, u and v of 0 or 1 land 0.5 * 2 = 1 to either side of the middle, and the
    // zero height keeps y at 0. These floats are exact, so comparing them for equality works.
    const std::set<std::tuple<float, float, float>> corners = {
        {-1.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, -1.0f}, {1.0f, 0.0f, -1.0f}};
    for (int pass = 0; pass < 3; ++pass) {
        // A set drops repeats, so four launches fill it with four corners only if no point was
        // picked twice in the pass.
        std::set<std::tuple<float, float, float>> seen;
        for (int i = 0; i < 4; ++i) {
            e->EmitOne();
            // The newest item is at the head of the list, so this reads the launch just made.
            const VECTOR3 p = Launched(e->FirstItem())->GetPosition();
            seen.emplace(p.x, p.y, p.z);
        }
        EXPECT_EQ(seen, corners) << "pass " << pass;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(e->PointFlags()[i], (pass + 1) % 2); // every flag flipped once per pass
    }
}

TEST_F(ResourceEmitterPictureTest, PicturesTooBigMissingOrBrokenGiveNoPoints)
{
    // One side over 256 is enough for a refusal, however small the other is.
    MakePicture("-size 257x10 xc:white", "big.png");
    MakePicture("-size 8x8 xc:white", "whole.png");
    WriteBytes("empty.png", "");
    {
        std::ifstream in(ArtPath("whole.png"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Half a good file still begins as a PNG, so it fails at a later point than a file with no
        // bytes.
        WriteBytes("cut.png", bytes.substr(0, bytes.size() / 2));
    }
    // A TGA header with image type 99 and a zero-width picture.
    WriteBytes("bad.tga", std::string("\0\0\x63\0\0\0\0\0\0\0\0\0\0\0\x02\0\x18\0", 18));
    // This one loads without a complaint, but black pixels are no points, so the template counts
    // as having no picture.
    MakePicture("-size 2x2 xc:black", "dark.png");

    struct CASE {
        const char* name;
        std::vector<std::string> said;
    };
    // Each text has to appear inside some reported message. For the missing file, the path that is
    // opened is in lower case with backslashes, while the second message keeps the name as it was
    // given.
    const CASE cases[] = {
        {"big.png", {"Image: big.png (257,10) bigger than 256 pixels"}},
        {"Sub/Missing.PNG", {"Could not open file data\\art\\sub\\missing.png", "Could not load image: Sub/Missing.PNG"}},
        {"empty.png", {"Could not load image: empty.png"}},
        {"cut.png", {"Could not load image: cut.png"}},
        {"bad.tga", {"Could not load image: bad.tga"}},
        {"dark.png", {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages left by the previous case could otherwise satisfy this one.
        errors.Take();
        EMITTERMASTER* t = WithPicture(c.name);
        EXPECT_EQ(t->PointCount(), 0);
        EXPECT_FALSE(t->HasPicture());
        EXPECT_EQ(t->GetEmitterSize(), VECTOR3()); // only a loaded picture sets a size
        const auto said = errors.Take();
        for (const std::string& text : c.said) {
            bool found = false;
            for (const std::string& m : said)
                found = found || m.find(text) != std::string::npos;
            EXPECT_TRUE(found) << text;
        }
        // With no texts listed the loop above checks nothing, so silence needs its own check.
        if (c.said.empty()) {
            EXPECT_TRUE(said.empty());
        }
        // Such a template launches from its box.
        EMITTERRESOURCE* e = Copy(t);
        e->EmitOne();
        // The size is still zero, so the box shrinks to a single place.
        EXPECT_EQ(Launched(e->FirstItem())->GetPosition(), VECTOR3());
    }
    EMITTERMASTER* big = Template("bigger");
    big->SetPictureFileName(LITESTRING("big.png"));
    // A refused picture still leaves its measured width and height in the template.
    EXPECT_EQ(big->PictureWidth(), 257);
    EXPECT_EQ(big->PictureHeight(), 10);
}

TEST_F(ResourceEmitterPictureTest, ThinPicturesLieAcrossTheMiddle)
{
    struct CASE {
        const char* size;
        int points;
        float u0, v0, uLast, vLast;
    };
    // A side of one pixel would make the division 0 / 0, so that axis takes 0.5 instead: 1x3 gives
    // u = 0.5 throughout and v = 0, 0.5, 1. The last case is the largest square accepted, with 256
    // * 256 = 65536 points.
    const CASE cases[] = {
        {"1x1", 1, 0.5f, 0.5f, 0.5f, 0.5f},
        {"1x3", 3, 0.5f, 0.0f, 0.5f, 1.0f},
        {"3x1", 3, 0.0f, 0.5f, 1.0f, 0.5f},
        {"256x256", 65536, 0.0f, 0.0f, 1.0f, 1.0f},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string file = std::string("thin") + c.size + ".png";
        MakePicture(std::string("-size ") + c.size + " xc:white", file);
        EMITTERMASTER* t = WithPicture(file, VECTOR3(0.0f, 2.0f, 0.0f));
        ASSERT_EQ(t->PointCount(), c.points);
        EXPECT_EQ(t->GetEmitterSize(), VECTOR3(0.0f, 2.0f, 0.0f)); // a set size stays
        EXPECT_FLOAT_EQ(t->Points()[0].u, c.u0);
        EXPECT_FLOAT_EQ(t->Points()[0].v, c.v0);
        // First and last point together pin the order of the list, from the top left pixel to the
        // bottom right one.
        EXPECT_FLOAT_EQ(t->Points()[c.points - 1].u, c.uLast);
        EXPECT_FLOAT_EQ(t->Points()[c.points - 1].v, c.vLast);
        for (int i = 0; i < c.points; ++i)
            ASSERT_TRUE(std::isfinite(t->Points()[i].u) && std::isfinite(t->Points()[i].v)) << i;
    }
    EMITTERMASTER* t = WithPicture("thin1x1.png");
    EXPECT_EQ(t->GetEmitterSize(), VECTOR3(1.0f, 1.0f, 1.0f));
    t->SetPictureFileName(LITESTRING(""));
    EXPECT_FALSE(t->HasPicture());
    EXPECT_EQ(t->PointCount(), 0);
    EXPECT_EQ(t->Points(), nullptr);
}

// Every pixel ImageMagick lists as not black is a point, with the colour it lists.
TEST_F(ResourceEmitterPictureTest, JpegPointsAreTheNonBlackPixelsImageMagickLists)
{
    MakePicture("-size 12x9 gradient:black-orange -fill black -draw 'rectangle 0,0 5,3' -quality 90", "g.jpg");
    // The listing is read back from the JPEG itself, because compression shifts colours away from
    // the ones drawn, also at the edges of the black rectangle.
    const auto listing = testshell::Run("convert '" + ArtPath("g.jpg") + "' -depth 8 txt:-");
    ASSERT_EQ(listing.code, 0);
    std::map<std::pair<int, int>, RGB> expected;
    const std::regex line(R"(^(\d+),(\d+): \((\d+),(\d+),(\d+))");
    std::istringstream in(listing.out);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        // The listing's header line has no pixel in it and is passed over here.
        if (!std::regex_search(text, m, line))
            continue;
        const RGB c(uint8_t(std::stoi(m[3])), uint8_t(std::stoi(m[4])), uint8_t(std::stoi(m[5])));
        // One non-zero channel is enough, so (1, 0, 0) is expected as a point.
        if (c.r || c.g || c.b)
            expected[{std::stoi(m[1]), std::stoi(m[2])}] = c;
    }
    // Of the 12 * 9 = 108 pixels some must be black and more than 20 must not be, or the
    // comparison would prove little.
    ASSERT_GT(expected.size(), 20u);
    ASSERT_LT(expected.size(), 108u);

    EMITTERMASTER* t = WithPicture("g.jpg");
    ASSERT_EQ(t->PointCount(), int32_t(expected.size()));
    for (int i = 0; i < t->PointCount(); ++i) {
        const EMITTERPICTUREPOINT& p = t->Points()[i];
        // Here u is x / 11 and v is y / 8. Rounding recovers the pixel where cutting off 3.9999
        // would name column 3 instead of 4.
        const int x = int(std::lround(p.u * 11.0f));
        const int y = int(std::lround(p.v * 8.0f));
        auto it = expected.find({x, y});
        ASSERT_NE(it, expected.end()) << x << "," << y;
        EXPECT_EQ(p.color, it->second) << x << "," << y;
    }
}

// Launch counts and flags that disagree with the template (births that took no point, a picture
// changed under a live instance) still pick below both counts.
TEST_F(ResourceEmitterPictureTest, PicksStayBelowBothCountsWhateverTheFlagsSay)
{
    MakePicture("-size 2x2 xc:white", "four.png");
    MakePicture("-size 7x1 xc:white", "seven.png");
    MakePicture("-size 2x1 xc:white", "two.png");
    EMITTERMASTER* t = WithPicture("four.png");
    EMITTERRESOURCE* e = Copy(t);
    ASSERT_EQ(e->PointFlagCount(), 4);
    for (const char* picture : {"seven.png", "two.png", "four.png"}) {
        SCOPED_TRACE(picture);
        t->SetPictureFileName(LITESTRING(picture));
        // The copy starts with four flags, so against 7, 2 and 4 points the limits are 4, 2 and 4.
        const int32_t limit = std::min(e->PointFlagCount(), t->PointCount());
        for (int i = 0; i < 10000; ++i) {
            const int32_t index = e->PickPicturePoint();
            ASSERT_GE(index, 0);
            ASSERT_LT(index, limit);
            // About a third of the picks leave their flag unturned, as a birth that used no point
            // would.
            if (Random15() % 3)
                e->FlipPoint(index);
            // The count moves on by 1, or in about a fifth of the rounds by 1 to 7, so it drifts
            // away from what the flags say.
            e->launched += 1 + (Random15() % 5 == 0 ? Random15() % 7 : 0);
        }
    }
    e->OnAcquire(); // an acquisition sizes the flags to the template again
    EXPECT_EQ(e->PointFlagCount(), 4);
}

} // namespace
