// Edit boxes on a screen: typing rules and limits, selection with the caret and its highlight,
// the editing state, key repeat, the blinking caret, the password box, the commands and the
// clipboard (in memory, including failures).
#include "EditWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace guitest;

namespace {

// MOVE, DOWN and UP are mouse events that go through the router; the rest are key codes that the
// helpers below hand straight to a box.
constexpr int MOVE = INPUTMOUSENOTIFY::MOVE;
constexpr int DOWN = INPUTMOUSENOTIFY::LEFT_DOWN;
constexpr int UP = INPUTMOUSENOTIFY::LEFT_UP;
constexpr int BACK = GUIEDITBOX::KEY_BACK;
constexpr int SHIFT = GUIEDITBOX::KEY_SHIFT;
constexpr int CTRL = GUIEDITBOX::KEY_CONTROL;
constexpr int LEFT = GUIEDITBOX::KEY_LEFT;
constexpr int RIGHT = GUIEDITBOX::KEY_RIGHT;
constexpr int DEL = GUIEDITBOX::KEY_DELETE;

// A captioned box "name" at (0.8, 0.8) of the screen, CtrlSize (0.5, 0.1), and a box "other" of
// the same template at (0.2, 0.2); each box's whole size is its mouse area.
struct BOXWORLD : EDITWORLD {
    // The template is filled before a screen exists, so a test can still change it through t
    // before its first call of Box or Editing. With font false the template gets no font.
    explicit BOXWORLD(bool font = true)
    {
        t = EditTemplate("name");
        t->SetCtrlSize(VECTOR2(0.5f, 0.1f));
        t->SetTexture(Tex("bg"));
        t->SetRolloverTexture(Tex("ro"));
        if (font)
            t->SetFont(Text(TEXTMANAGER::kDefaultFont));
        t->SetTextColor(RGB(1, 2, 3));
        t->SetSelTextColor(RGB(4, 5, 6));
        t->SetOnClick(Script("click name"));
        t->SetMouseAreaSize(VECTOR2(1.0f, 1.0f));
        // The positions are offsets from the middle of the screen: 0.5 + 0.3 = 0.8, where Editing
        // clicks, and 0.5 - 0.3 = 0.2, where Leave puts the pointer. If one of them moves, those
        // helpers must follow.
        Put(0, "GEBX:name", "name", VECTOR2(0.3f, 0.3f));
        Put(1, "GEBX:name", "other", VECTOR2(-0.3f, -0.3f));
    }
    // Shows the screen (after the test has set the template up).
    GUIEDITBOX* Box()
    {
        // The screen is shown on the first call. Later calls return the same box with its text and
        // state, which lets Editing be called again in the middle of a test.
        if (!Screen() || !Find<GUIEDITBOX>("name")) {
            Show();
            Leave(); // the screen focuses its first control on showing
        }
        return Find<GUIEDITBOX>("name");
    }
    // A click on the box through the router: editing starts.
    GUIEDITBOX* Editing()
    {
        GUIEDITBOX* b = Box();
        // The pointer moves onto the box before the press, since the router sends input to the
        // hovered box.
        Mouse(MOVE, 0.8f, 0.8f);
        Mouse(DOWN, 0.8f, 0.8f);
        Mouse(UP, 0.8f, 0.8f);
        return b;
    }
    // The pointer onto the other box.
    void Leave() { Mouse(MOVE, 0.2f, 0.2f); }
    // Characters go to the box itself, not through the router, and the results of OnChar are
    // ignored. A refused character therefore shows up as missing text, not as a failure here.
    void Type(GUIEDITBOX* b, const std::u16string& s)
    {
        for (char16_t c : s)
            b->OnChar(c);
    }
    // Press and release come with no frame between them, so one call is one action and the repeat
    // of a held key never starts.
    void Key(GUIEDITBOX* b, int code)
    {
        b->OnKeyDown(code);
        b->OnKeyUp(code);
    }
    // Control+letter as the window sends it: the Control key is down in the input object.
    void Control(GUIEDITBOX* b, char letter)
    {
        // Control is set both in the input object and as a key event, and both are undone
        // afterwards. Left down, it would make the box drop the characters typed next.
        input.keyDown[CTRL] = true;
        b->OnKeyDown(CTRL);
        b->OnKeyDown(letter);
        b->OnKeyUp(letter);
        b->OnKeyUp(CTRL);
        input.keyDown[CTRL] = false;
    }
    // Shift is pressed before the key and released after it, so the box sees the key as shifted.
    // The input object is not touched.
    void ShiftKey(GUIEDITBOX* b, int code)
    {
        b->OnKeyDown(SHIFT);
        Key(b, code);
        b->OnKeyUp(SHIFT);
    }
    // Update runs first, so the value read reflects the keys sent and the parts changed since the
    // last frame.
    std::u16string Value(GUIEDITBOX* b)
    {
        b->Update();
        return b->GetValue();
    }
    // Update runs first so that the caption is current; the highlight read from the caption after
    // this call is current too. The base class name is needed because this overload hides the
    // inherited Shown.
    std::u16string Shown(GUIEDITBOX* b)
    {
        b->Update();
        return WIDGETWORLD::Shown(Caption(b->caption));
    }

    // The template behind both boxes. Most tests set it up before showing the screen, but
    // HeldActions and CommandsAndEnter change it while the box is shown, and the box follows.
    GUIEDITBOXMASTER* t = nullptr;
};

TEST(GuiEditBox, InitMakesTheCaptionWithoutTagsAndTheSkins)
{
    BOXWORLD w;
    GUIEDITBOX* b = w.Box();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetControlType(), 7);
    EXPECT_TRUE(b->registered);
    TEXTRESOURCE* c = w.Caption(b->caption);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->ParseTags());
    EXPECT_TRUE(c->Active());
    EXPECT_EQ(c->HAlign(), TEXTRESOURCE::HALIGN_LEFT);
    EXPECT_EQ(c->VAlign(), TEXTRESOURCE::VALIGN_CENTER);
    EXPECT_EQ(c->BaseColor(), RGB(1, 2, 3));
    ASSERT_NE(w.Decal(b->backgroundPiece), nullptr);
    ASSERT_NE(w.Decal(b->rolloverPiece), nullptr);
    // Box left the pointer on the other box, so the plain background is active and the rollover is
    // not.
    EXPECT_TRUE(w.Decal(b->backgroundPiece)->Active());
    EXPECT_FALSE(w.Decal(b->rolloverPiece)->Active());
    EXPECT_STREQ(b->GetBackground().name.CStr(), "bg");
    // Not editing: no caret.
    EXPECT_EQ(w.Shown(b), u"");
    EXPECT_EQ(w.errors.Take(), std::vector<std::string>{});
}

TEST(GuiEditBox, TypingRules)
{
    struct CASE {
        const char* what;
        int32_t maxLen;
        std::u16string limit;
        bool noStartSpace;
        std::u16string typed;
        std::u16string expected;
    };
    const std::u16string a35(35, u'a');
    // A refused character is dropped and typing goes on: with digits allowed, "1a2b3" gives "123".
    // With the start space flag, " a b" loses the space typed into the empty box and keeps the one
    // after "a". The last case asks for 100000 but stops at 511 units.
    const CASE cases[] = {
        {"max length stops typing", 30, u"", false, a35, std::u16string(30, u'a')},
        {"limit chars refuses letters", 30, u"0123456789", false, u"1a2b3", u"123"},
        {"leading space refused, later ones kept", 30, u"", true, u" a b", u"a b"},
        {"spaces allowed without the flag", 30, u"", false, u" a", u" a"},
        {"control characters never go in", 30, u"", false, u"\x16\x03\x09\x1f" u"x", u"x"},
        {"above 127 not typed", 30, u"", false, u"\u00e9z", u"z"},
        {"max length above 511 is 511", 100000, u"", false, std::u16string(600, u'q'), std::u16string(511, u'q')},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own world, because the template has to be set before the box is shown
        // and no text may carry over.
        BOXWORLD w;
        w.t->SetMaxLen(c.maxLen);
        w.t->SetLimitChars(LITESTRINGW(c.limit.c_str()));
        w.t->SetDontAllowStartSpaces(c.noStartSpace);
        GUIEDITBOX* b = w.Editing();
        w.Type(b, c.typed);
        EXPECT_EQ(w.Value(b), c.expected);
    }
}

TEST(GuiEditBox, ControlHeldAndTabAreNotTyped)
{
    BOXWORLD w;
    GUIEDITBOX* b = w.Editing();
    b->OnKeyDown(CTRL);
    // The result says whether the box took the event, not whether text changed: 'a' returns true
    // and is still missing from the value. Control is known here from the key event alone, as the
    // input object is not set.
    EXPECT_TRUE(b->OnChar('a'));
    b->OnKeyUp(CTRL);
    EXPECT_TRUE(b->OnChar('b'));
    EXPECT_EQ(w.Value(b), u"b");
    EXPECT_FALSE(b->OnKeyDown(GUIEDITBOX::KEY_TAB)); // the router moves the focus
    // While editing, the box takes a letter key too, although the text itself comes through
    // OnChar.
    EXPECT_TRUE(b->OnKeyDown('Q'));
}

TEST(GuiEditBox, PasteIsCutToTheLengthButSkipsTheCharacterRules)
{
    struct CASE {
        const char* what;
        std::u16string typed;
        int lefts; // Left presses after typing
        std::u16string clip;
        std::u16string expected;
    };
    // The room left is the length limit minus the whole text: 30 - 25 = 5, so "abcde" goes in and
    // the rest is dropped. With 30 typed the room is 0 wherever the caret stands. Two Left presses
    // in "1234" put the caret between 2 and 3, which gives "12ab34".
    const CASE cases[] = {
        {"25 typed + 10 pasted adds 5", std::u16string(25, u'1'), 0, u"abcdefghij", std::u16string(25, u'1') + u"abcde"},
        {"full with the caret inside: nothing", std::u16string(30, u'1'), 3, u"abc", std::u16string(30, u'1')},
        {"letters pass the digit limit", u"12", 0, u"abc", u"12abc"},
        {"pasted at the caret", u"1234", 2, u"ab", u"12ab34"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        BOXWORLD w;
        // The digit limit holds for every case, while the length limit stays at the template's
        // default, which the cases take to be 30.
        w.t->SetLimitChars(LITESTRINGW(u"0123456789"));
        GUIEDITBOX* b = w.Editing();
        w.Type(b, c.typed);
        for (int i = 0; i < c.lefts; ++i)
            w.Key(b, LEFT);
        w.clipboard.text = c.clip;
        w.Control(b, 'V');
        EXPECT_EQ(w.Value(b), c.expected);
    }
}

TEST(GuiEditBox, ShiftLeftSelectsAndTheCaptionHighlightsCaretAndSelection)
{
    BOXWORLD w;
    // With blinking off the caret is in the caption at any time, so the texts and counts below do
    // not depend on the clock.
    w.t->SetCaretBlink(false);
    GUIEDITBOX* b = w.Editing();
    w.Type(b, u"abc");
    w.ShiftKey(b, LEFT);
    EXPECT_EQ(b->leftText, u"ab");
    EXPECT_EQ(b->selectedText, u"c");
    EXPECT_EQ(w.Shown(b), u"ab|c");
    TEXTRESOURCE* c = w.Caption(b->caption);
    // The highlight covers the caret and the selection together. In "ab|c" the caret is at 2 and
    // the selected c at 3, so it starts at 2 and spans 2.
    EXPECT_EQ(c->HighlightFirst(), 2u);
    EXPECT_EQ(c->HighlightCount(), 2u);
    EXPECT_EQ(c->HighlightColor(), RGB(4, 5, 6));
    EXPECT_EQ(c->BaseColor(), RGB(1, 2, 3));

    w.ShiftKey(b, RIGHT); // deselects
    EXPECT_EQ(b->selectedText, u"");
    EXPECT_EQ(w.Shown(b), u"abc|");
    // With nothing selected the highlight is the caret alone, here at 3 after "abc".
    EXPECT_EQ(c->HighlightFirst(), 3u);
    EXPECT_EQ(c->HighlightCount(), 1u);

    // A selection made rightwards has the caret after it.
    w.Key(b, LEFT);
    w.ShiftKey(b, RIGHT);
    EXPECT_EQ(w.Shown(b), u"abc|");
    // The range is the same as for the leftward selection, but now c is at 2 and the caret at 3.
    EXPECT_EQ(c->HighlightFirst(), 2u);
    EXPECT_EQ(c->HighlightCount(), 2u);
}

TEST(GuiEditBox, MovesAroundASelection)
{
    struct CASE {
        const char* what;
        std::vector<std::pair<bool, int>> keys; // (shift, key)
        std::u16string left, selected, right;
    };
    // All cases start from "abcd" with the caret at the end. In the first, two shifted Lefts
    // select "cd", then a plain Left drops the selection and steps once more, leaving "a" before
    // the caret. In the fourth, Left and two shifted Lefts select "bc" and the shifted Right takes
    // b out again, so c stays selected.
    const CASE cases[] = {
        {"left without shift: one left of the selection's start", {{true, LEFT}, {true, LEFT}, {false, LEFT}},
         u"a", u"", u"bcd"},
        {"right without shift: at the selection's end", {{true, LEFT}, {true, LEFT}, {false, RIGHT}}, u"abcd", u"", u""},
        {"shift right from inside selects rightwards", {{false, LEFT}, {false, LEFT}, {true, RIGHT}}, u"ab", u"c",
         u"d"},
        {"shift left then shift right back", {{false, LEFT}, {true, LEFT}, {true, LEFT}, {true, RIGHT}}, u"ab", u"c",
         u"d"},
        {"moves past the ends do nothing", {{false, RIGHT}, {true, RIGHT}}, u"abcd", u"", u""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        BOXWORLD w;
        GUIEDITBOX* b = w.Editing();
        w.Type(b, u"abcd");
        for (auto [shift, key] : c.keys)
            shift ? w.ShiftKey(b, key) : w.Key(b, key);
        EXPECT_EQ(b->leftText, c.left);
        EXPECT_EQ(b->selectedText, c.selected);
        EXPECT_EQ(b->rightText, c.right);
        // Moving and selecting shift text between the three parts but never change it, so joined
        // they still give "abcd".
        EXPECT_EQ(w.Value(b), u"abcd");
    }
}

TEST(GuiEditBox, SetValuePutsTheCaretAtTheEndAndCopiesAtMost511Units)
{
    BOXWORLD w;
    GUIEDITBOX* b = w.Editing();
    w.Type(b, u"abcd");
    // A selection is left open so that the checks below show SetValue dropping it along with the
    // old text.
    w.ShiftKey(b, LEFT);
    b->SetValue(u"xyz");
    EXPECT_EQ(b->leftText, u"xyz");
    EXPECT_EQ(b->selectedText, u"");
    EXPECT_EQ(b->rightText, u"");
    // The typed character lands after "xyz", which shows that the caret went to the end.
    w.Type(b, u"!");
    EXPECT_EQ(w.Value(b), u"xyz!");
    const std::u16string longText(600, u'k');
    b->SetValue(longText.c_str());
    EXPECT_EQ(w.Value(b), std::u16string(511, u'k'));
    // SetText and GetText are a separate pair from SetValue and GetValue, and are held to the same
    // 511 units.
    b->SetText(longText.c_str());
    EXPECT_EQ(std::u16string(b->GetText()), std::u16string(511, u'k'));
}

TEST(GuiEditBox, KeysAreTakenOnlyWhileEditingEnabledAndVisible)
{
    BOXWORLD w;
    GUIEDITBOX* b = w.Box();
    EXPECT_FALSE(b->OnChar('a')); // not clicked yet
    EXPECT_FALSE(b->OnKeyDown(BACK));
    w.Editing();
    EXPECT_EQ(w.Runs("click"), std::vector<std::string>{"name"});
    EXPECT_TRUE(b->editing);
    // Through the router to the hovered box.
    EXPECT_TRUE(w.Router().OnChar('a'));
    EXPECT_EQ(w.Value(b), u"a");

    // Disabling or hiding the box refuses characters but does not end editing: once it is enabled
    // and visible again, 'd' is taken without another click.
    b->SetEnabled(false);
    EXPECT_FALSE(b->OnChar('b'));
    b->SetEnabled(true);
    b->SetVisible(false);
    EXPECT_FALSE(b->OnChar('c'));
    b->SetVisible(true);
    EXPECT_TRUE(b->OnChar('d'));

    w.Leave(); // editing ends
    EXPECT_FALSE(b->editing);
    EXPECT_FALSE(b->OnChar('e'));
    EXPECT_FALSE(b->OnKeyDown(BACK));
    EXPECT_EQ(w.Value(b), u"ad");
    // A new click resumes editing with the text kept, so 'f' is added after "ad".
    w.Editing();
    EXPECT_TRUE(b->OnChar('f'));
    EXPECT_EQ(w.Value(b), u"adf");
}

// Frames of 0.01 s: the frame numbers (from the press) at which a held key acted.
std::vector<int> HeldActions(BOXWORLD& w, GUIEDITBOX* b, int key, int frames)
{
    // With 100 characters typed and 50 Left presses, 50 stand on each side of the caret. Both
    // Backspace and Delete then have enough to remove, and a frame without a change means that the
    // key did not act.
    w.t->SetMaxLen(100);
    w.Type(b, std::u16string(100, u'x'));
    for (int i = 0; i < 50; ++i)
        w.Key(b, LEFT); // Delete needs text on the right
    std::vector<int> at;
    size_t length = w.Value(b).size();
    b->OnKeyDown(key);
    // Pass 0 updates the box without advancing a frame and so catches the action of the press
    // itself; every later pass is one frame.
    for (int f = 0; f <= frames; ++f) {
        if (f > 0)
            w.Frame(0.0f, 0.01f);
        else
            w.Value(b);
        const size_t now = std::u16string(b->GetValue()).size();
        // An action is recognised by the change of length since the previous pass, which is why
        // length is renewed each time.
        if (now != length)
            at.push_back(f);
        length = now;
    }
    b->OnKeyUp(key);
    return at;
}

TEST(GuiEditBox, HeldBackspaceRepeatsAfterHalfASecondThenEvery50ms)
{
    BOXWORLD w;
    GUIEDITBOX* b = w.Editing();
    const std::vector<int> at = HeldActions(w, b, BACK, 70);
    // The press, then 0.5 s (frame 50, or 51 with the float sum), then every 5 frames.
    ASSERT_GE(at.size(), 5u);
    EXPECT_EQ(at[0], 0);
    EXPECT_NEAR(at[1], 50, 1);
    for (size_t i = 2; i < at.size(); ++i)
        EXPECT_NEAR(at[i] - at[i - 1], 5, 1) << i;
    // The expected count is the press, the first repeat and one more for every 5 frames left. With
    // the first repeat at 50 that is 2 + 20 / 5 = 6: frames 0, 50, 55, 60, 65 and 70. At 51 it is
    // 5 actions against 5.8, within the tolerance.
    EXPECT_NEAR(double(at.size()), 2.0 + (70 - at[1]) / 5.0, 1.0);

    // Released: the timer starts again from 0.5 s.
    EXPECT_FLOAT_EQ(b->repeatTimer, 0.5f);
}

TEST(GuiEditBox, HeldDeleteDoesNotRepeat)
{
    BOXWORLD w;
    GUIEDITBOX* b = w.Editing();
    // 100 frames are twice the wait after which Backspace repeats, yet the press at frame 0 stays
    // the one action.
    EXPECT_EQ(HeldActions(w, b, DEL, 100), std::vector<int>{0});
}

TEST(GuiEditBox, CaretBlinksOnOddHalfSeconds)
{
    struct CASE {
        const char* what;
        bool editing;
        bool blink;
        std::u16string caretChar;
        float time;
        std::u16string caret;
    };
    // The number of whole half seconds decides: 1.2 / 0.5 gives 2, even, so blank; 1.7 / 0.5 gives
    // 3, odd, so shown. The blank caret is a space, so the caption keeps its length while
    // blinking. Without editing there is no caret at all, not even the space.
    const CASE cases[] = {
        {"even half second: blank", true, true, u"", 1.2f, u" "},
        {"odd half second: shown", true, true, u"", 1.7f, u"|"},
        {"own caret char", true, true, u"_", 1.7f, u"_"},
        {"no blink: always shown", true, false, u"", 1.2f, u"|"},
        {"not editing: none", false, true, u"", 1.7f, u""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        BOXWORLD w;
        w.t->SetCaretBlink(c.blink);
        w.t->SetCaretChar(LITESTRINGW(c.caretChar.c_str()));
        GUIEDITBOX* b = c.editing ? w.Editing() : w.Box();
        b->SetValue(u"ab");
        // The clock is set after the clicks and before the caret is read, so both checks below see
        // the same moment.
        w.kernel.realTime = c.time;
        EXPECT_EQ(b->CaretString(), c.caret);
        EXPECT_EQ(w.Shown(b), u"ab" + c.caret);
    }
}

TEST(GuiEditBox, PasswordShowsAsterisksAndRefusesCopyAndCut)
{
    BOXWORLD w;
    w.t->SetIsPassword(true);
    w.t->SetCaretBlink(false);
    GUIEDITBOX* b = w.Editing();
    w.Type(b, u"abc");
    w.ShiftKey(b, LEFT);
    // Each part is masked by itself and the caret is left as it is: "ab" gives two asterisks, then
    // the caret, then one for the selected c.
    EXPECT_EQ(w.Shown(b), u"**|*");
    w.clipboard.text = u"keep";
    w.Control(b, 'C');
    w.Control(b, 'X');
    EXPECT_EQ(w.clipboard.text, u"keep");
    // No write was even tried, so copy and cut are refused before they reach the clipboard. The
    // unchanged value shows that the cut deleted nothing either.
    EXPECT_EQ(w.clipboard.writes, 0);
    EXPECT_EQ(w.Value(b), u"abc");
    w.Control(b, 'V'); // replaces the selection
    EXPECT_EQ(w.Value(b), u"abkeep");
    EXPECT_EQ(w.Shown(b), u"******|");
}

// The caption from parts set as they stand: a surrogate pair masks as one asterisk, the caption
// stops at 511 units (the caret and what follows it may be cut) or at an end mark inside a part,
// and the highlight counts the parts as shown, before the cut. The value stops the same way.
TEST(GuiEditBox, TheCaptionIsCutAt511UnitsOrAnEndMarkAndAPairMasksAsOneAsterisk)
{
    const std::u16string pair = u"\xD83D\xDE00";
    struct CAPTIONCASE {
        const char* name;
        bool password;
        std::u16string left, selected, right;
        // 1 puts the caret after the selection, 0 before it.
        uint8_t caretAfter;
        std::u16string shown, value;
        uint32_t first, count;
    };
    // In the pairs case the left part is 3 units but 2 asterisks, so the highlight starts at 2 and
    // spans 2 asterisks and the caret. In the right part case 500 units, the caret and 10 more
    // make 511, while the value, which has no caret, keeps 11. The masked 600 units put the
    // highlight at 600, past the cut. An end mark cuts the plain caption to "ab", but masking
    // turns it into an asterisk like the other units, giving five.
    const CAPTIONCASE cases[] = {
        {"plain", false, u"ab", u"c", u"d", 1, u"abc|d", u"abcd", 2, 2},
        {"caret before the selection", false, u"ab", u"c", u"d", 0, u"ab|cd", u"abcd", 2, 2},
        {"pairs mask as one", true, u"a" + pair, pair + u"b", pair, 1, u"**" u"**" u"|" u"*", u"a" + pair + pair + u"b" + pair, 2, 3},
        {"a lone half masks alone", true, u"\xDE00\xD83D", u"", u"", 1, u"**|", u"\xDE00\xD83D", 2, 1},
        {"cut before the caret", false, std::u16string(511, u'x'), u"", u"yz", 1, std::u16string(511, u'x'), std::u16string(511, u'x'), 511, 1},
        {"cut inside the right part", false, std::u16string(500, u'x'), u"", std::u16string(20, u'r'),
         1, std::u16string(500, u'x') + u"|" + std::u16string(10, u'r'), std::u16string(500, u'x') + std::u16string(11, u'r'), 500, 1},
        {"masked and cut", true, std::u16string(600, u'x'), u"", u"", 1, std::u16string(511, u'*'), std::u16string(511, u'x'), 600, 1},
        {"an end mark stops both", false, std::u16string(u"ab\0cd", 5), u"e", u"f", 1, u"ab", u"ab", 5, 2},
        {"an end mark masks", true, std::u16string(u"ab\0cd", 5), u"", u"", 1, u"*****|", u"ab", 5, 1},
    };
    for (const CAPTIONCASE& c : cases) {
        SCOPED_TRACE(c.name);
        BOXWORLD w;
        w.t->SetCaretBlink(false);
        w.t->SetIsPassword(c.password);
        GUIEDITBOX* b = w.Editing();
        // The parts are written directly, past the typing rules, so they can hold lone halves, end
        // marks and more than the length limit. This comes after the click, because a caret needs
        // editing.
        b->leftText = c.left;
        b->selectedText = c.selected;
        b->rightText = c.right;
        b->caretAfterSelection = c.caretAfter;
        EXPECT_EQ(w.Shown(b), c.shown);
        EXPECT_EQ(w.Value(b), c.value);
        TEXTRESOURCE* caption = w.Caption(b->caption);
        EXPECT_EQ(caption->HighlightFirst(), c.first);
        EXPECT_EQ(caption->HighlightCount(), c.count);
        // Shown again unchanged: the caption keeps its text.
        EXPECT_EQ(w.Shown(b), c.shown);
    }
}

TEST(GuiEditBox, CommandsAndEnter)
{
    BOXWORLD w;
    GUIEDITBOX* b = w.Editing();
    EXPECT_TRUE(Command(*b, GUIEDITBOX::s_commands, "DoneInput", {}).GetBool()); // no script
    EXPECT_TRUE(Command(*b, GUIEDITBOX::s_commands, "IsEmpty", {}).GetBool());
    w.Type(b, u"hello");
    b->Update();
    EXPECT_EQ(Command(*b, GUIEDITBOX::s_commands, "Length", {}).GetInt(), 5);
    EXPECT_FALSE(Command(*b, GUIEDITBOX::s_commands, "IsEmpty", {}).GetBool());

    w.t->SetOnEnterKey(GUIWORLD::Script("enter name"));
    // This takes away the click script's run from Editing, so that the list below holds just the
    // Enter runs.
    w.Runs();
    EXPECT_TRUE(Command(*b, GUIEDITBOX::s_commands, "DoneInput", {}).GetBool());
    w.Key(b, GUIEDITBOX::KEY_RETURN);
    const std::vector<RECORDINGINTERPRETER::RUN> runs = w.interpreter->runs;
    // One run comes from the DoneInput command and one from the Return key; both run the same
    // script with the box's id as context.
    ASSERT_EQ(runs.size(), 2u);
    for (const auto& r : runs) {
        EXPECT_EQ(r.text, "enter name");
        EXPECT_EQ(r.context, b->id);
    }
}

TEST(GuiEditBox, CopyAndPasteThroughTheClipboard)
{
    BOXWORLD w;
    GUIEDITBOX* b = w.Editing();
    w.Type(b, u"hello");
    w.ShiftKey(b, LEFT);
    w.ShiftKey(b, LEFT);
    w.Control(b, 'C');
    EXPECT_EQ(w.clipboard.text, u"lo");
    EXPECT_EQ(b->clipboardBuffer[0], 0); // emptied once written
    EXPECT_EQ(w.Value(b), u"hello");

    // UTF-16 as given, surrogate pair included.
    const std::u16string wide = u"\u00e9\u4e2d\U0001F600";
    w.clipboard.text = wide;
    w.Control(b, 'V');
    EXPECT_EQ(w.Value(b), u"hel" + wide);
    w.Key(b, BACK); // Backspace removes units
    // Backspace took the second half of the pair and left the first half standing alone.
    EXPECT_EQ(w.Value(b), u"hel\u00e9\u4e2d\xD83D");
}

TEST(GuiEditBox, AFailedReadPastesWhatTheBufferLastHeld)
{
    BOXWORLD w;
    GUIEDITBOX* b = w.Editing();
    w.clipboard.text = u"first";
    // This paste leaves "first" in the box's buffer. The failed read that follows does not change
    // it, so "first" goes in again and "second" never appears.
    w.Control(b, 'V');
    w.clipboard.text = u"second";
    w.clipboard.failReads = true;
    w.Control(b, 'V');
    EXPECT_EQ(w.Value(b), u"firstfirst");

    // A failed write keeps the copied selection in the buffer: a failed read pastes it.
    w.clipboard.failWrites = true;
    w.ShiftKey(b, LEFT);
    w.Control(b, 'C');
    // Right drops the selection and puts the caret at the end. Otherwise the paste would replace
    // the selected t with the same t, and the value would not show it.
    w.Key(b, RIGHT);
    w.Control(b, 'V');
    EXPECT_EQ(w.Value(b), u"firstfirstt");
}

TEST(GuiEditBox, CutWritesTheClipboardBeforeDeleting)
{
    struct CASE {
        bool failWrites;
        std::u16string value, clip;
    };
    // After a good write "cd" is deleted. After a failed one the text, the selection and the old
    // clipboard all stay, so nothing is lost.
    for (const CASE& c : {CASE{false, u"ab", u"cd"}, CASE{true, u"abcd", u"old"}}) {
        SCOPED_TRACE(c.failWrites);
        BOXWORLD w;
        GUIEDITBOX* b = w.Editing();
        w.Type(b, u"abcd");
        w.ShiftKey(b, LEFT);
        w.ShiftKey(b, LEFT);
        w.clipboard.text = u"old";
        w.clipboard.failWrites = c.failWrites;
        w.Control(b, 'X');
        EXPECT_EQ(w.Value(b), c.value);
        EXPECT_EQ(w.clipboard.text, c.clip);
        EXPECT_EQ(b->selectedText, c.failWrites ? u"cd" : u"");
    }
}

TEST(GuiEditBox, ClipboardHelpersLimitAndTerminate)
{
    BOXWORLD w;
    char16_t buffer[512];
    // Filled without a single zero, so the end mark found after the read must have been written by
    // GetClipboardText.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    w.clipboard.text = std::u16string(4000, u'z');
    GetClipboardText(buffer);
    EXPECT_EQ(std::u16string(buffer), std::u16string(511, u'z'));

    // An unterminated 512-unit buffer sends 511 units, not 513.
    std::fill(std::begin(buffer), std::end(buffer), u'y');
    EXPECT_TRUE(SetClipboardText(buffer));
    EXPECT_EQ(w.clipboard.text, std::u16string(511, u'y'));
    // A successful write empties the buffer, as the copy test sees on the box's own buffer.
    EXPECT_EQ(buffer[0], 0);

    w.clipboard.text.clear(); // no text: the buffer stays
    buffer[0] = u'q';
    buffer[1] = 0;
    GetClipboardText(buffer);
    EXPECT_EQ(std::u16string(buffer), u"q");
}

} // namespace
