// FastCast must answer exactly as dynamic_cast does, on the first call for a type and on every
// later one: downcasts that succeed and fail, casts across to a second base, bases reached at
// different places of the same most-derived type (where the answer depends on the place), a
// virtual base, more dynamic types than the table holds, and an address reused by an object of
// another type.
#include "core/base/FastCast.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

namespace vossik {
namespace {

struct ROOT {
    virtual ~ROOT() = default;
    int root = 0;
};
struct SIDE {
    virtual ~SIDE() = default;
    int side = 0;
};
struct LEAF : ROOT {
    int leaf = 0;
};
struct BOTH : LEAF, SIDE {
    int both = 0;
};
// ROOT twice, at two places: a cast from either must find the one whole object.
struct LEFT : ROOT {
    int left = 0;
};
struct RIGHT : ROOT {
    int right = 0;
};
struct TWICE : LEFT, RIGHT, SIDE {
    int twice = 0;
};
// MID twice as well: a cast to MID answers the one above the ROOT it starts from.
struct MID : ROOT {
    int mid = 0;
};
struct MIDA : MID {
    int a = 0;
};
struct MIDB : MID {
    int b = 0;
};
struct PAIR : MIDA, MIDB {
    int pair = 0;
};
struct SHARED : virtual ROOT {
    int shared = 0;
};
struct SHAREDBOTH : SHARED, SIDE {
    int sharedBoth = 0;
};
// Enough kinds to share table entries.
template <int N>
struct KIND : LEAF {
    char pad[N + 1] = {};
};

// Every cast FastCast serves, asked twice (the second time from the table) against the library.
template <class T, class S>
void ExpectSame(S* p, const char* what)
{
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(FastCast<T>(p), dynamic_cast<T*>(p)) << what << ", round " << round;
}

TEST(FastCastTest, AnswersAsDynamicCastOverAHierarchy)
{
    LEAF leaf;
    BOTH both;
    TWICE twice;
    SHAREDBOTH shared;
    ROOT root;
    KIND<0> k0;
    KIND<1> k1;
    KIND<2> k2;
    KIND<3> k3;
    KIND<4> k4;
    KIND<5> k5;
    KIND<6> k6;
    KIND<7> k7;
    KIND<8> k8;
    KIND<9> k9;
    ROOT* roots[] = {&root, &leaf, static_cast<LEAF*>(&both), static_cast<LEFT*>(&twice),
                     static_cast<RIGHT*>(&twice), &shared, &k0, &k1, &k2, &k3, &k4, &k5, &k6, &k7, &k8, &k9};
    // Twice over the list, so that entries are filled, hit and pushed out by other kinds.
    for (int pass = 0; pass < 2; ++pass)
        for (ROOT* r : roots) {
            ExpectSame<LEAF>(r, "ROOT to LEAF");
            ExpectSame<BOTH>(r, "ROOT to BOTH");
            ExpectSame<SIDE>(r, "ROOT across to SIDE");
            ExpectSame<TWICE>(r, "ROOT to TWICE");
            ExpectSame<LEFT>(r, "ROOT to LEFT");
            ExpectSame<RIGHT>(r, "ROOT to RIGHT");
            ExpectSame<SHARED>(r, "ROOT to SHARED");
            ExpectSame<KIND<3>>(r, "ROOT to KIND<3>");
            ExpectSame<const LEAF>(static_cast<const ROOT*>(r), "const ROOT to const LEAF");
        }
    SIDE* sides[] = {static_cast<SIDE*>(&both), static_cast<SIDE*>(&twice), static_cast<SIDE*>(&shared)};
    for (SIDE* s : sides) {
        ExpectSame<ROOT>(s, "SIDE across to ROOT");
        ExpectSame<LEAF>(s, "SIDE across to LEAF");
        ExpectSame<TWICE>(s, "SIDE to TWICE");
        ExpectSame<SHAREDBOTH>(s, "SIDE to SHAREDBOTH");
    }
    // The two ROOTs of TWICE lead down to the same object, from two offsets.
    EXPECT_EQ(FastCast<TWICE>(static_cast<ROOT*>(static_cast<LEFT*>(&twice))), &twice);
    EXPECT_EQ(FastCast<TWICE>(static_cast<ROOT*>(static_cast<RIGHT*>(&twice))), &twice);
    PAIR pair;
    ROOT* first = static_cast<MIDA*>(&pair);
    ROOT* second = static_cast<MIDB*>(&pair);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(FastCast<MID>(first), static_cast<MID*>(static_cast<MIDA*>(&pair)));
        EXPECT_EQ(FastCast<MID>(second), static_cast<MID*>(static_cast<MIDB*>(&pair)));
        EXPECT_EQ(FastCast<PAIR>(second), &pair);
    }
    EXPECT_EQ(FastCast<LEAF>(static_cast<ROOT*>(nullptr)), nullptr);
}

// An object freed and another kind made at its address: the answer follows the new object's type.
TEST(FastCastTest, FollowsTheTypeAtAReusedAddress)
{
    alignas(std::max_align_t) unsigned char storage[sizeof(TWICE) + sizeof(BOTH) + sizeof(SHAREDBOTH)];
    ROOT* r = new (storage) BOTH();
    EXPECT_NE(FastCast<SIDE>(r), nullptr);
    EXPECT_EQ(FastCast<SIDE>(r), dynamic_cast<SIDE*>(r));
    r->~ROOT();
    r = new (storage) LEAF();
    EXPECT_EQ(FastCast<SIDE>(r), nullptr);
    EXPECT_EQ(FastCast<BOTH>(r), nullptr);
    r->~ROOT();
    r = new (storage) SHAREDBOTH();
    EXPECT_EQ(FastCast<SIDE>(r), dynamic_cast<SIDE*>(r));
    EXPECT_EQ(FastCast<SHARED>(r), dynamic_cast<SHARED*>(r));
    r->~ROOT();
}

} // namespace
} // namespace vossik
