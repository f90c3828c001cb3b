// Modal messages: the queue by priority, the texts and buttons of the shown message, device masks
// and the message layer.
#include "MessageWorld.h"

#include "core/objects/CmdBase.h"

#include <sstream>
#include <string>
#include <vector>

using namespace guitest;

namespace {

// Drives the modal message system through its C++ calls and its script commands, and checks which
// message is shown, how many wait and what is reported. The queue test is a table: templates are
// made in order, a list of short operations is run by RunOps, and the end state is compared. The
// later tests look at the device mask and its cursor, the message layer, the button records of a
// template, the texts with their placeholders, and the scripts run for the shown message. Errors
// gather in the world until Take hands them out, so a check covers what was reported since the
// last Take.
struct TEMPLATE {
    const char* name;
    int32_t priority;
    bool inGame;
};

// Runs a program of one-letter operations: "D name", "C", "R name", "L", "X", "G", "U name".
void RunOps(MESSAGEWORLD& w, const std::vector<std::string>& ops)
{
    // An operation is split at white space. One without a name leaves name empty, which the
    // branches for C, L, X and G never read. An unknown letter fails the test instead of being
    // skipped, so a typing mistake in a table cannot pass as an operation without effect.
    for (const std::string& op : ops) {
        std::istringstream in(op);
        std::string code, name;
        in >> code >> name;
        // Messages are displayed with device mask 0 here; the masks have tests of their own
        // further down.
        if (code == "D")
            w.system->DisplayMessage(name.c_str(), 0);
        else if (code == "C")
            w.Run("CloseMessage");
        else if (code == "R")
            w.system->RemoveMessage(name.c_str());
        else if (code == "L")
            w.system->RemoveMessagesWithLowPrio();
        else if (code == "X")
            w.system->RemoveAllMessages();
        else if (code == "G")
            w.system->RemoveInGameMessages();
        else if (code == "U")
            w.messages->UnloadMaster(w.messages->FindMaster(name.c_str()));
        else
            ADD_FAILURE() << "bad op " << op;
    }
}

TEST(GuiMessages, QueueByPriority)
{
    // One scenario: the templates to make, the operations to run, and the state expected after the
    // last of them. A name starting with dots continues the scenario of the row before it with
    // more operations.
    struct CASE {
        const char* what;
        std::vector<TEMPLATE> templates; // made in this order: later ones have larger serials
        std::vector<std::string> ops;
        // Name of the message on display at the end, or "-" when there is none.
        std::string shown;
        // Counts waiting messages only. With A shown and B waiting it is 1, and with A shown alone
        // it is 0.
        size_t queued;
        std::vector<std::string> errors;
    };
    // Reading a row: with A at 9 and B and C at 2, A is shown first and the others wait. Closing A
    // leaves a tie between B and C, which C wins by its larger serial, so C is shown and B is the
    // one still queued. In the low priority row, S at 3 is shown after P4 closes, and L drops P0
    // and P2 but leaves P3, which equals the shown priority.
    const std::vector<CASE> cases = {
        {"higher priority preempts, close brings the first back",
         {{"A", 1, false}, {"B", 5, false}}, {"D A", "D B"}, "B", 1, {}},
        {"... and CloseMessage shows A again",
         {{"A", 1, false}, {"B", 5, false}}, {"D A", "D B", "C"}, "A", 0, {}},
        {"equal priority waits", {{"A", 5, false}, {"B", 5, false}}, {"D A", "D B"}, "A", 1, {}},
        {"equal waiting priorities: the larger serial wins",
         {{"A", 9, false}, {"B", 2, false}, {"C", 2, false}}, {"D A", "D B", "D C", "C"}, "C", 1, {}},
        {"the shown template again changes nothing", {{"A", 1, false}}, {"D A", "D A"}, "A", 0, {}},
        {"waiting twice, one RemoveMessage removes both",
         {{"A", 5, false}, {"B", 1, false}}, {"D A", "D B", "D B", "R B"}, "A", 0, {}},
        {"removing the shown one shows the next", {{"A", 5, false}, {"B", 1, false}}, {"D A", "D B", "R A"}, "B", 0,
         {}},
        {"low priorities under a shown 3",
         {{"P0", 0, false}, {"P2", 2, false}, {"P3", 3, false}, {"P4", 4, false}, {"S", 3, false}},
         {"D P4", "D S", "D P0", "D P2", "D P3", "C", "L"}, "S", 1, {}},
        {"in-game ones dropped, the shown one closed",
         {{"A", 5, true}, {"B", 1, true}, {"C", 1, false}}, {"D A", "D B", "D C", "G"}, "C", 0, {}},
        {"remove all", {{"A", 5, false}, {"B", 1, false}}, {"D A", "D B", "X"}, "-", 0, {}},
        {"unknown name",
         {{"A", 1, false}},
         {"D nope", "R nope"},
         "-",
         0,
         {"GUIMESSAGESYSTEM::DisplayMessage> GUIMESSAGEMASTER nope does not exist",
          "GUIMESSAGESYSTEM::RemoveMessage> GUIMESSAGEMASTER nope does not exist"}},
        // A waiting template that was unloaded is dropped, and the shown message still closes.
        {"unloaded waiting template dropped", {{"A", 5, false}, {"B", 1, false}}, {"D A", "D B", "U B", "C"}, "-", 0,
         {}},
        {"unloading the shown template shows the next", {{"A", 5, false}, {"B", 1, false}}, {"D A", "D B", "U A"}, "B",
         0, {}},
        // Negative priorities wait their turn like any other: the highest of them shows next.
        {"only negative priorities waiting", {{"A", 5, false}, {"N", -1, false}}, {"D A", "D N", "C"}, "N", 0, {}},
        {"negative priorities in order", {{"A", 5, false}, {"M", -3, false}, {"N", -1, false}},
         {"D A", "D M", "D N", "C"}, "N", 1, {}},
        {"... then the lowest", {{"A", 5, false}, {"M", -3, false}, {"N", -1, false}},
         {"D A", "D M", "D N", "C", "C"}, "M", 0, {}},
        {"zero before negative", {{"A", 5, false}, {"N", -1, false}, {"Z", 0, false}},
         {"D A", "D N", "D Z", "C"}, "Z", 1, {}},
        {"low priorities with none shown",
         {{"A", 1, false}},
         {"L"},
         "-",
         0,
         {"GUIMESSAGESYSTEM::RemoveMessagesWithLowPrio> GUIMESSAGEMASTER does not exist"}},
    };
    // Each scenario gets its own world, so no template, queue entry or error is carried over from
    // the row before.
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        MESSAGEWORLD w;
        for (const TEMPLATE& t : c.templates)
            w.Message(t.name, t.priority, t.inGame);
        RunOps(w, c.ops);
        EXPECT_EQ(w.Shown(), c.shown);
        // The group on the message layer has to change together with the shown message. A
        // template's group carries the template's name with "_grp" added, and the layer has no
        // group when nothing is shown.
        EXPECT_EQ(w.LayerGroup(), c.shown == "-" ? "-" : c.shown + "_grp");
        EXPECT_EQ(w.system->QueueSize(), c.queued);
        // The whole list is compared, so a row with no expected errors also fails on an unexpected
        // report.
        EXPECT_EQ(w.errors.Take(), c.errors);
    }
}

TEST(GuiMessages, IsDisplayedCoversShownAndWaiting)
{
    MESSAGEWORLD w;
    w.Message("A", 5);
    w.Message("B", 1);
    w.Message("C", 1);
    // A is shown and B, with the lower priority, waits behind it. C has a template but was never
    // displayed, and "none" has no template at all; both count as not displayed.
    w.system->DisplayMessage("A", 0);
    w.system->DisplayMessage("B", 0);
    EXPECT_TRUE(w.Run("IsMessageDisplayed", {Str("A")}).GetBool());
    EXPECT_TRUE(w.Run("IsMessageDisplayed", {Str("B")}).GetBool());
    EXPECT_FALSE(w.Run("IsMessageDisplayed", {Str("C")}).GetBool());
    EXPECT_FALSE(w.Run("IsMessageDisplayed", {Str("none")}).GetBool());
    EXPECT_TRUE(w.Run("IsAnyMessageDisplayed").GetBool());
    // Drops the waiting B together with the shown A; were B left behind, it would be shown next
    // and the last check would fail.
    w.Run("RemoveAllMessages");
    EXPECT_FALSE(w.Run("IsAnyMessageDisplayed").GetBool());
}

TEST(GuiMessages, PreemptedMessageKeepsItsOwnDevices)
{
    MESSAGEWORLD w;
    w.Message("A", 1);
    w.Message("B", 5);
    // The masks differ on purpose: A gets 2 and B gets 4, so the value read back tells whose mask
    // is in force.
    w.system->DisplayMessage("A", 2);
    w.system->DisplayMessage("B", 4);
    EXPECT_EQ(w.system->CurrentDeviceMask(), 4);
    // A comes back from the queue here, not through a new DisplayMessage, so its mask 2 must have
    // waited in the queue with it.
    w.Run("CloseMessage");
    EXPECT_EQ(w.Shown(), "A");
    EXPECT_EQ(w.system->CurrentDeviceMask(), 2);
    // The custom cursor has to follow as well, not only the mask the system reports.
    EXPECT_EQ(CURSORMANAGER::FindCursor(GUIMESSAGESYSTEM::kCursorName)->GetInputDevices(), 2);
}

// A waiting message whose priority a script raised preempts the shown one and leaves the queue:
// taken away, it does not come back from its old place in the queue.
TEST(GuiMessages, AWaitingMessageRaisedAndShownWaitsNoMore)
{
    MESSAGEWORLD w;
    w.Message("A", 5);
    GUIMESSAGEMASTER* b = w.Message("B", 1);
    // B, at 1, waits behind A, at 5.
    RunOps(w, {"D A", "D B"});
    ASSERT_EQ(w.system->QueueSize(), 1u);
    // Raising the priority of a waiting message does not show it by itself; the next
    // DisplayMessage compares 9 with 5 and preempts A.
    b->SetPriority(9);
    RunOps(w, {"D B"});
    EXPECT_EQ(w.Shown(), "B");
    EXPECT_EQ(w.system->QueueSize(), 1u); // A alone
    // With B gone, A is shown and the queue must be empty. An old entry for B would leave the size
    // at 1 and bring B back at the close below.
    RunOps(w, {"R B"});
    EXPECT_EQ(w.Shown(), "A");
    EXPECT_EQ(w.system->QueueSize(), 0u);
    RunOps(w, {"C"});
    EXPECT_EQ(w.Shown(), "-");
    EXPECT_TRUE(w.errors.Take().empty());
}

// ---- layer, cursor, device mask ----

TEST(GuiMessages, InitMakesLayerAndCursorAndTheLayerRefusesScripts)
{
    MESSAGEWORLD w;
    ASSERT_NE(w.system, nullptr);
    GUILAYER* layer = w.gui->FindLayer("message");
    ASSERT_NE(layer, nullptr);
    // The layer found by name and the one the system holds must be the same object, not two layers
    // for the same use.
    EXPECT_EQ(layer, w.system->Layer());
    EXPECT_EQ(layer->zSort, 235);
    // This flag goes with the refusal below: DisplayGroup fails on the layer although the layer
    // and the group A_grp both exist.
    EXPECT_FALSE(layer->scriptable);
    EXPECT_EQ(layer->renderMask, w.gui->mainRenderMask);
    CURSORMASTER* cursor = CURSORMANAGER::FindCursor(GUIMESSAGESYSTEM::kCursorName);
    ASSERT_NE(cursor, nullptr);
    // The system keeps the cursor's id, which must name the cursor registered under kCursorName.
    EXPECT_EQ(cursor->id, w.system->CustomCursorId());
    w.Message("A");
    EXPECT_FALSE(Command(*w.gui, GUI::s_commands, "DisplayGroup", {Str("message"), Str("A_grp")}).GetBool());
    EXPECT_EQ(w.errors.Take(),
              std::vector<std::string>{"The layer message is not accesible by scripting or does not exist"});
    EXPECT_EQ(w.gui->GetMessageSystem(), w.system);
}

TEST(GuiMessages, DeviceMaskMovesGroupAndClickablesToTheCustomCursor)
{
    MESSAGEWORLD w;
    w.Message("A");
    GUIGROUPMASTER* box = w.Template("A_grp");
    w.Button("ok");
    // Puts a button made from the template "ok" into the message's group under the name
    // "okButton", so there is a clickable control to follow.
    CLICKWORLD::Place(box, 0, "ok", "okButton", VECTOR2(0.0f, 0.0f));
    // The mask has to reach three places: the custom cursor's input devices, the group's cursor
    // and the cursor of the clickable inside the group. With a part of this left out, the message
    // would listen to one cursor and its button to another.
    w.Run("DisplayMessage", {Str("A"), Int(2)});
    CURSORMASTER* cursor = CURSORMANAGER::FindCursor(GUIMESSAGESYSTEM::kCursorName);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->GetInputDevices(), 2);
    GUIGROUP* group = w.system->Layer()->group;
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->cursor, cursor);
    auto* ok = dynamic_cast<GUICLICKABLE*>(group->FindControl("okButton"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->cursor, cursor);

    // Without a mask the cursor is left as it is.
    w.Message("B");
    w.Run("RemoveAllMessages");
    w.Run("DisplayMessage", {Str("B")});
    // B is shown with no mask, so its group is not tied to the custom cursor even though A used
    // that cursor just before.
    EXPECT_NE(w.system->Layer()->group->cursor, cursor);
}

// ---- template: buttons ----

TEST(GuiMessages, ButtonRecordsAndRepeatedTypes)
{
    MESSAGEWORLD w;
    GUIMESSAGEMASTER* m = w.Message("A");
    EXPECT_EQ(m->ButtonCount(), 0);
    // Reading a record from a template that has none gives BUTTON_NONE rather than running past
    // the end.
    EXPECT_EQ(m->GetButtonType(2), GUIMESSAGEMASTER::BUTTON_NONE);
    const ATTINFO* row = m->FindAttribute("ButtonText", m->GetTypeId());
    ASSERT_NE(row, nullptr);
    // Writing the text of record 1 in a template without records makes all four at once. The
    // others must come out as BUTTON_NONE, since an untouched record may not look like a real
    // button.
    CMDBASE::SetAttributeFromText(m, *row, 1, 0, "str_yes");
    ASSERT_EQ(m->ButtonCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m->GetButtonType(i), GUIMESSAGEMASTER::BUTTON_NONE) << i;
    EXPECT_STREQ(m->GetButtonText(1).CStr(), "str_yes");

    const ATTINFO* type = m->FindAttribute("ButtonType", m->GetTypeId());
    ASSERT_NE(type, nullptr);
    // Button names are read without regard to case, so "ok" here and "OK" below are the same type.
    CMDBASE::SetAttributeFromText(m, *type, 0, 0, "ok");
    EXPECT_EQ(m->GetButtonType(0), GUIMESSAGEMASTER::BUTTON_OK);
    // Record 0 already holds BUTTON_OK, so record 1 refuses it, keeps BUTTON_NONE and reports the
    // repetition. A type may stand in one record only, because the script commands find a button
    // by its type.
    CMDBASE::SetAttributeFromText(m, *type, 1, 0, "OK");
    EXPECT_EQ(m->GetButtonType(1), GUIMESSAGEMASTER::BUTTON_NONE);
    CMDBASE::SetAttributeFromText(m, *type, 1, 0, "aux2");
    EXPECT_EQ(m->GetButtonType(1), GUIMESSAGEMASTER::BUTTON_AUX2);
    EXPECT_EQ(w.errors.Take(), std::vector<std::string>{"The button OK was already selected"});
    // Setting a record to its own type again is no repetition.
    m->SetButtonType(1, GUIMESSAGEMASTER::BUTTON_AUX2);
    EXPECT_TRUE(w.errors.Take().empty());
}

TEST(GuiMessages, CopyFromCarriesEveryAttribute)
{
    MESSAGEWORLD w;
    GUIMESSAGEMASTER* a = w.Message("A", 7, true);
    a->SetTitle(WIDGETWORLD::Text("t"));
    a->SetMainText(WIDGETWORLD::Text("m"));
    a->SetStepScript(w.Script("step"));
    a->SetButtonType(0, GUIMESSAGEMASTER::BUTTON_BACK);
    a->SetButtonText(0, WIDGETWORLD::Text("back"));
    a->SetButtonAction(0, w.Script("go back"));
    GUIMESSAGEMASTER* b = w.Message("B");
    // BUTTON_BACK sits in record 2 here but in record 0 of the source. If the old records stayed
    // during the copy, setting record 0 would count as a repeated type and be reported, which the
    // last check of this test would catch.
    b->SetButtonType(2, GUIMESSAGEMASTER::BUTTON_BACK); // emptied before the copy
    ASSERT_TRUE(b->CopyFrom(a));
    EXPECT_EQ(b->priority, 7);
    EXPECT_TRUE(b->GetInGame());
    // The group name comes from A as well: a copy shows A's group and no longer B_grp.
    EXPECT_STREQ(b->base.CStr(), "A_grp");
    EXPECT_STREQ(b->title.CStr(), "t");
    EXPECT_STREQ(b->mainText.CStr(), "m");
    EXPECT_STREQ(b->stepScript.source.CStr(), "step");
    EXPECT_EQ(b->GetButtonType(0), GUIMESSAGEMASTER::BUTTON_BACK);
    EXPECT_EQ(b->GetButtonType(2), GUIMESSAGEMASTER::BUTTON_NONE);
    EXPECT_STREQ(b->GetButtonText(0).CStr(), "back");
    EXPECT_STREQ(b->GetButtonAction(0).source.CStr(), "go back");
    EXPECT_TRUE(w.errors.Take().empty());
}

// ---- texts ----

TEST(GuiMessages, TextsOfTheShownMessage)
{
    MESSAGEWORLD w;
    w.Localised("str_title", u"Hello");
    w.Localised("str_ok", u"Fine");
    GUIMESSAGEMASTER* m = w.Message("A");
    // Two of the names have a translation, str_title and str_ok. The other two, str_missing and
    // str_gone, have none, which is what tells the placeholder cases from the plain ones.
    m->SetTitle(WIDGETWORLD::Text("str_title"));
    m->SetMainText(WIDGETWORLD::Text("str_missing"));
    m->SetButtonType(0, GUIMESSAGEMASTER::BUTTON_OK);
    m->SetButtonText(0, WIDGETWORLD::Text("str_ok"));
    m->SetButtonType(1, GUIMESSAGEMASTER::BUTTON_BACK);
    m->SetButtonText(1, WIDGETWORLD::Text("str_gone"));

    struct CASE {
        const char* command;
        const char* arg; // null: no argument
        std::u16string wide;
    };
    // With no message shown each of these commands returns its placeholder and reports one error,
    // and this holds for the Res forms too.
    const CASE none[] = {
        {"GetMessageTitle", nullptr, u"Placeholder Title"},
        {"GetMessageTitleRes", nullptr, u"Placeholder Title"},
        {"GetMessageMainText", nullptr, u"Placeholder Main Text"},
        {"GetMessageMainTextRes", nullptr, u"Placeholder Main Text"},
        {"GetButtonText", "ok", u"Placeholder Button Text"},
    };
    for (const CASE& c : none) {
        SCOPED_TRACE(c.command);
        SRESULT r = c.arg ? w.Run(c.command, {Str(c.arg)}) : w.Run(c.command);
        EXPECT_EQ(std::u16string(r.GetUnicodeString()), c.wide);
        EXPECT_EQ(w.errors.Take(), std::vector<std::string>{"There is no message being displayed"});
    }

    w.system->DisplayMessage("A", 0);
    // With a message shown the Res commands return the name as stored, while the plain ones look
    // it up and fall back to the placeholder. "Back" has a button whose text is not translated and
    // "AUX1" has no button; both give the placeholder, and neither is reported.
    const CASE shown[] = {
        {"GetMessageTitle", nullptr, u"Hello"},
        {"GetMessageTitleRes", nullptr, u"str_title"},
        {"GetMessageMainText", nullptr, u"Placeholder Main Text"},
        {"GetMessageMainTextRes", nullptr, u"str_missing"},
        {"GetButtonText", "ok", u"Fine"},  // any case
        {"GetButtonText", "Back", u"Placeholder Button Text"},
        {"GetButtonText", "AUX1", u"Placeholder Button Text"},
    };
    for (const CASE& c : shown) {
        SCOPED_TRACE(std::string(c.command) + " " + (c.arg ? c.arg : ""));
        SRESULT r = c.arg ? w.Run(c.command, {Str(c.arg)}) : w.Run(c.command);
        EXPECT_EQ(std::u16string(r.GetUnicodeString()), c.wide);
    }
    EXPECT_STREQ(w.Run("GetButtonTextRes", {Str("OK")}).GetString(), "str_ok");
    // A type without a button gives an empty name here, not a placeholder as GetButtonText does.
    EXPECT_STREQ(w.Run("GetButtonTextRes", {Str("aux2")}).GetString(), "");
    EXPECT_TRUE(w.errors.Take().empty());

    // A word that is no button type fails while the argument is read, so the result is false and
    // the error speaks of the enum, not of the message.
    SRESULT bad = w.Run("GetButtonText", {Str("NOPE")});
    EXPECT_FALSE(bad.GetBool());
    EXPECT_EQ(w.errors.Take(), std::vector<std::string>{"Invalid code NOPE in enum"});
}

TEST(GuiMessages, ResolvedNameStopsAt511Characters)
{
    MESSAGEWORLD w;
    GUIMESSAGEMASTER* m = w.Message("A");
    const std::string longName(700, 'n');
    m->SetTitle(WIDGETWORLD::Text(longName.c_str()));
    w.system->DisplayMessage("A", 0);
    // The name is 700 characters long and is cut to 511 without being refused.
    EXPECT_EQ(std::u16string(w.Run("GetMessageTitleRes").GetUnicodeString()), std::u16string(511, u'n'));
}

// ---- buttons and scripts ----

TEST(GuiMessages, ButtonActionsRunWithTheMessageGroupAsContext)
{
    MESSAGEWORLD w;
    GUIMESSAGEMASTER* m = w.Message("A");
    m->SetButtonType(0, GUIMESSAGEMASTER::BUTTON_OK);
    m->SetButtonAction(0, w.Script("pressed ok"));
    m->SetButtonType(1, GUIMESSAGEMASTER::BUTTON_AUX1); // no script: true
    m->SetActivateScript(w.Script("activate"));
    m->SetDeactivateScript(w.Script("deactivate"));
    m->SetStepScript(w.Script("step"));

    // Without a shown message there is no template to take scripts from: each of the three
    // commands returns false and reports the same error once.
    EXPECT_FALSE(w.Run("DoButtonAction", {Str("OK")}).GetBool());
    EXPECT_FALSE(w.Run("ExcecuteStepScript").GetBool());
    EXPECT_FALSE(w.Run("ExistAction", {Str("OK")}).GetBool());
    EXPECT_EQ(w.errors.Take(), std::vector<std::string>(3, "There is no message being displayed"));

    w.system->DisplayMessage("A", 0);
    // The id of the group on display; each script run below must name it as its context.
    const SAFEID group = static_cast<GUICONTROL*>(w.system->Layer()->group)->id;
    ASSERT_TRUE(group.IsSet());
    // Forgets what ran while the message was being shown, so the loop sees only the runs its own
    // commands cause.
    w.interpreter->runs.clear();
    struct CASE {
        const char* command;
        const char* arg;
        bool result;
        std::vector<std::string> runs;
    };
    // The result tells whether the button exists, not whether a script ran: AUX1 has no script and
    // gives true with no run, while "back" has no button and gives false. ExistAction answers the
    // same question and must run nothing.
    const CASE cases[] = {
        {"DoButtonAction", "ok", true, {"pressed ok"}},
        {"DoButtonAction", "AUX1", true, {}},
        {"DoButtonAction", "back", false, {}},
        {"ExistAction", "ok", true, {}},
        {"ExistAction", "aux1", true, {}},
        {"ExistAction", "aux2", false, {}},
        {"ExcecuteActivateScript", nullptr, true, {"activate"}},
        {"ExcecuteDeactivateScript", nullptr, true, {"deactivate"}},
        {"ExcecuteStepScript", nullptr, true, {"step"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + (c.arg ? c.arg : ""));
        SRESULT r = c.arg ? w.Run(c.command, {Str(c.arg)}) : w.Run(c.command);
        EXPECT_EQ(r.GetBool(), c.result);
        std::vector<std::string> texts;
        for (const auto& run : w.interpreter->runs) {
            texts.push_back(run.text);
            EXPECT_EQ(run.context, group);
        }
        // Emptied after each command, so a script is counted for the command that ran it.
        w.interpreter->runs.clear();
        EXPECT_EQ(texts, c.runs);
    }
    EXPECT_FALSE(w.Run("DoButtonAction", {Str("NOPE")}).GetBool());
    EXPECT_FALSE(w.Run("ExistAction", {Str("cancel")}).GetBool());
    EXPECT_EQ(w.errors.Take(), (std::vector<std::string>{"Invalid code NOPE in enum", "Invalid code cancel in enum"}));
}

} // namespace
