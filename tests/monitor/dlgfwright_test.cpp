#include "dlgfwright.h"

#include "apptest.h"
#include "cancelledcalls.h"
#include "dbgsvrtrace.h"
#include "monitortest.h"
#include "tracetest.h"
#include "xmlhttpcaller.h"

#include "xmlrpcprs.h"

#include "utranslate.h"

#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlitem.h"

#include "comctrls.h"
#include "guitest.h"
#include "menus.h"
#include "stdctrls.h"

#include "sysutils.h"
#include "ustring.h"

#include <gtest/gtest.h>

namespace {

// Three rights that differ where reading is delicate: 11 has an escaped expression and "yes", 12
// has an address and "YES" in capitals, 13 has a type name that is not known. The saving and
// request tests reuse it, so a changed attribute here changes their expected texts too.
constexpr std::string_view RightsReply =
    "<rights>"
    "<user id=\"7\" class=\"TfwUserContext\" username=\"dupont\">"
    "<right id=\"11\" class=\"TfwRight\" type=\"fwrtUpdate\" enabled=\"yes\" origin=\"no\" classname=\"TClient\" "
    "attribute=\"Solde\" oid=\"{1}\"><expression>Solde &lt; 10</expression></right>"
    "<right id=\"12\" class=\"TfwRight\" type=\"fwrtExecuteURL\" enabled=\"YES\" origin=\"yes\" url=\"frmFactures\"/>"
    "<right id=\"13\" class=\"TfwRight\" type=\"fwrtNothing\" enabled=\"no\"/>"
    "</user>"
    "</rights>";

// Builds the context from the first child of the root. The document is destroyed on return, so the
// context must have taken over all it needs by then. A conversion error in the constructor passes
// through to the caller, which the test of bad ids relies on.
std::unique_ptr<TfwUserContext> FirstUser(std::string_view Text)
{
    TxmlDocument Doc(nullptr);
    LoadfromString(Doc, Text);
    return std::make_unique<TfwUserContext>(Doc.DocumentElement()->Items(0));
}

// Root is created with Doc as its parent and is not deleted here; the saved text shows it as the
// document's root element. The right adds its own element below it.
std::string RightXml(const TfwRight& Right)
{
    TxmlDocument Doc(nullptr);
    auto* Root = new TxmlItem(&Doc, "rights");
    Right.SavetoXML(*Root);
    return SaveToString(Doc);
}

} // namespace

TEST(FwRight, AUserContextReadsItsRightsInOrder)
{
    auto User = FirstUser(RightsReply);
    EXPECT_EQ(User->id(), 7);
    EXPECT_EQ(User->ObjectClassName(), "TfwUserContext");
    EXPECT_EQ(User->UserName(), "dupont");
    ASSERT_EQ(User->Count(), 3);
    // Valid indexes are 0 to 2 here; an index equal to Count gives null and does not throw.
    EXPECT_EQ(User->getRight(3), nullptr);

    TfwRight* R = User->getRight(0);
    EXPECT_EQ(R->Owner(), User.get());
    EXPECT_EQ(R->id(), 11);
    EXPECT_EQ(R->RightType(), fwrtUpdate);
    EXPECT_TRUE(R->KnownType());
    EXPECT_TRUE(R->Enabled());
    EXPECT_FALSE(R->Origin());
    EXPECT_FALSE(R->Generalized());
    EXPECT_EQ(R->RegClass(), "TClient");
    EXPECT_EQ(R->Attribute(), "Solde");
    EXPECT_EQ(R->OID(), "{1}");
    // The entity &lt; of the reply has been decoded, so the expression is kept as plain text.
    EXPECT_EQ(R->Expression(), "Solde < 10");

    // "enabled" is compared exactly: "YES" is not "yes".
    TfwRight* Url = User->getRight(1);
    EXPECT_FALSE(Url->Enabled());
    EXPECT_TRUE(Url->Origin());
    EXPECT_EQ(Url->URL(), "frmFactures");
    EXPECT_EQ(Url->Expression(), "");

    // An unknown type name does not fail the reading: the right is kept, marked as unknown, and
    // still returns the original text for display.
    TfwRight* Unknown = User->getRight(2);
    EXPECT_FALSE(Unknown->KnownType());
    EXPECT_EQ(Unknown->RightTypeText(), "fwrtNothing");
}

TEST(FwRight, ANonNumericIdFailsTheReading)
{
    // The same error comes from both levels: "x" on the user itself, and "1a" on a right inside a
    // user whose own id is valid. So one bad right makes the whole context fail, and digits
    // followed by a letter are not accepted.
    EXPECT_THROW(FirstUser("<rights><user id=\"x\"/></rights>"), EConvertError);
    EXPECT_THROW(FirstUser("<rights><user id=\"1\"><right id=\"1a\"/></user></rights>"), EConvertError);
}

TEST(FwRight, ANewRightIsEnabledAndEmpty)
{
    TfwRight R(0, "TfwRight");
    EXPECT_TRUE(R.Enabled());
    EXPECT_EQ(R.RightType(), fwrtRead);
    EXPECT_EQ(R.RightTypeText(), "fwrtRead");
    EXPECT_EQ(R.Owner(), nullptr);
    EXPECT_EQ(R.Caption(), "");
}

TEST(FwRight, KindNamesRoundTrip)
{
    for (int I = 0; I < fwRightTypeCount; ++I) {
        // T is set back to fwrtRead on each turn, so for the other kinds the comparison fails if
        // the lookup reports success without writing its result.
        TfwRightType T = fwrtRead;
        ASSERT_TRUE(TryRightTypeOf(RightTypeName(static_cast<TfwRightType>(I)), T));
        EXPECT_EQ(T, static_cast<TfwRightType>(I));
    }
    EXPECT_STREQ(RightTypeName(fwrtTraceURL), "fwrtTraceURL");
    // Starting from fwrtUpdate shows that a failed lookup still writes to T: it comes back as
    // fwrtRead. The name differs from a valid one just in the case of one letter, so the lookup is
    // case-sensitive.
    TfwRightType T = fwrtUpdate;
    EXPECT_FALSE(TryRightTypeOf("fwrtread", T));
    EXPECT_EQ(T, fwrtRead);
}

TEST(FwRight, TheRequestStructHoldsEveryMemberInOrder)
{
    auto User = FirstUser(RightsReply);
    TXmlRpcCall Call(nullptr);
    Call.SetMethodCall("trace.updateright");
    User->getRight(0)->CreateXMLRPCRequest(Call);
    // The comparison is on text, so the order of the members counts as well as their values. Empty
    // members such as "method" and "url" are sent too, unlike in the saved XML, and "usrid" is the
    // id of the owning user, 7.
    EXPECT_EQ(Call.Params()->SaveAsJson(),
              "{\"id\" : 11,\"class\" : \"TfwRight\",\"usrid\" : 7,\"type\" : \"fwrtUpdate\",\"enabled\" : true,"
              "\"origin\" : false,\"oid\" : \"{1}\",\"classname\" : \"TClient\",\"attribute\" : \"Solde\","
              "\"method\" : \"\",\"url\" : \"\",\"expression\" : \"Solde < 10\"}");

    // Without an owner "usrid" is still present, as 0.
    TXmlRpcCall Lone(nullptr);
    TfwRight(0, "TfwRight").CreateXMLRPCRequest(Lone);
    EXPECT_NE(Lone.Params()->SaveAsJson().find("\"usrid\" : 0,"), std::string::npos);
}

TEST(FwRight, SavedAsAnElement)
{
    auto User = FirstUser(RightsReply);
    const std::string Head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<rights>\r\n";
    // Saving leaves out what is false or empty: this right was read with origin="no", and no
    // "origin" is written. The expression is escaped again and becomes a child element, so the
    // right gets a closing tag.
    EXPECT_EQ(RightXml(*User->getRight(0)),
              Head + "<right id=\"11\" class=\"TfwRight\" usrid=\"7\" type=\"fwrtUpdate\" enabled=\"yes\" "
                     "oid=\"{1}\" classname=\"TClient\" attribute=\"Solde\">\r\n"
                     "<expression>Solde &lt; 10</expression>\r\n</right>\r\n</rights>\r\n");
    // "YES" was read as not enabled, so "enabled" is missing here: a read followed by a save does
    // not reproduce the input word for word.
    EXPECT_EQ(RightXml(*User->getRight(1)),
              Head + "<right id=\"12\" class=\"TfwRight\" usrid=\"7\" type=\"fwrtExecuteURL\" origin=\"yes\" "
                     "url=\"frmFactures\"/>\r\n</rights>\r\n");
    // Without owner, flags, expression or address only the three fixed attributes remain.
    TfwRight Bare(0, "TfwRight");
    // A new right starts enabled, so the flag has to be switched off to reach the shortest form.
    Bare.SetEnabled(false);
    EXPECT_EQ(RightXml(Bare), Head + "<right id=\"0\" class=\"TfwRight\" type=\"fwrtRead\"/>\r\n</rights>\r\n");
}

// ------------------------------------------------------------ the rights tab

namespace {

// Fixture with the form open and the rights already listed. Settings and Dialogs are members, so
// they exist before SetUp runs and last until after TearDown; dialogs shown in between can be
// answered and recorded by Dialogs.
class RightsTab : public TraceFormTest
{
protected:
    void SetUp() override
    {
        // A fatal failure in the base SetUp ends just that function, not this one, hence the test
        // before the form is used.
        TraceFormTest::SetUp();
        if (!HasFatalFailure())
            Form->RefreshRights();
    }

    // Flattens the list to text, one line for each row: the caption, then the subitems, each with
    // "|" before it. A user row has a caption and no subitems, giving "admin"; a right has an
    // empty caption, so its line starts with "|".
    std::string Rows() const
    {
        std::string R;
        for (int I = 0; I < Form->lvRights->Items()->Count(); ++I) {
            TListItem* Row = Form->lvRights->Items()->Item(I);
            R += Row->Caption();
            for (int C = 0; C < Row->SubItems()->Count(); ++C)
                R += "|" + Row->SubItems()->Strings(C);
            R += "\n";
        }
        return R;
    }
    // Selects row Index and opens the popup, as a right click does.
    void PopupOn(int Index)
    {
        // A negative index clears the selection. The popup handler is called directly because it
        // sets which entries are enabled for the row, so it must run after the selection and
        // before an entry is chosen.
        Form->lvRights->SetSelected(Index < 0 ? nullptr : Form->lvRights->Items()->Item(Index));
        Form->pmRightsPopup(Form->pmRights);
    }
    TMenuItem* Entry(std::string_view Name) { return FindControl<TMenuItem>(Form.get(), Name); }
    // Looks the editor up by name below the form, so call it while the editor is open, in practice
    // from a RunInNextLoop callback. Once the editor is closed the lookup throws EComponentError.
    TdlgFwRightItem* Editor() { return FindControl<TdlgFwRightItem>(Form.get(), "dlgFwRightItem"); }
    // The methods called since the last reset of the log, and the body of
    // the last call of Method.
    std::vector<std::string> Methods()
    {
        std::vector<std::string> M;
        // Entries whose "method" is not a string are skipped, since get<std::string> would throw
        // on them.
        for (const auto& E : StandIn().Log())
            if (E["method"].is_string())
                M.push_back(E["method"].get<std::string>());
        return M;
    }
    std::string BodyOf(std::string_view Method)
    {
        // Later matches overwrite earlier ones, so the last call wins; without a match the result
        // is empty.
        std::string Body;
        for (const auto& E : StandIn().Log())
            if (E["method"] == Method)
                Body = E["body"].get<std::string>();
        return Body;
    }
    void ClearLog() { StandIn().Control("DELETE", "/_control/log"); }

    TSettingsScope Settings;
    TScriptedDialogs Dialogs;
};

// The rows after a plain refresh, and the source of the indexes used below: 0 admin, 1 dupont, 2
// to 4 his rights, 5 martin, 6 his right. Among the subitems, 0 is enabled, 1 generalised, 2 the
// kind, 3 the class or address and 6 the expression; the address right in row 4 stops after 3. A
// change in the demo data shifts the row numbers in the tests.
constexpr std::string_view DemoRows = "admin\n"
                                      "dupont\n"
                                      "|Yes|Yes|fwrtRead|TClient|||\n"
                                      "|Yes|No|fwrtUpdate|TClient|Adresse||Self.Societe = 'Dupont & Fils'\n"
                                      "|No|No|fwrtExecuteURL|frmFactures\n"
                                      "martin\n"
                                      "|Yes|No|fwrtTraceExecute|TFacture|Valider||\n";

} // namespace

TEST_F(RightsTab, ThePopupFollowsTheSelectedRow)
{
    ASSERT_EQ(Rows(), DemoRows);
    // No selection allows nothing, a user row (1) allows adding, and a right (3) allows changing:
    // a right is added to a user, never to another right.
    const struct { int Row; bool Add, Edit; } Cases[] = {{-1, false, false}, {1, true, false}, {3, false, true}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Row);
        PopupOn(C.Row);
        EXPECT_EQ(Form->miRightAdd->Enabled(), C.Add);
        for (TMenuItem* Item : {Form->miRightModify, Form->miRightDelete, Form->miRightEnabled})
            EXPECT_EQ(Item->Enabled(), C.Edit);
    }
    // The thirteen add entries, in order.
    const std::vector<std::string> Captions = {
        "Droit en lecture", "Droit en écriture", "Droit en création", "Droit en suppression", "Droit en exécution",
        "Droit sur écran", "Droit sur requête", "Trace de création", "Trace de suppression",
        "Trace de mise à jour", "Trace d'exécution", "Trace d'écran", "Trace de requête"};
    // Fatal on purpose: with another count the loop below would index past the entries or leave
    // some unchecked.
    ASSERT_EQ(Form->miRightAdd->Count(), 13);
    for (int I = 0; I < 13; ++I)
        EXPECT_EQ(Form->miRightAdd->Items(I)->Caption(), Captions[static_cast<std::size_t>(I)]);
    EXPECT_EQ(Form->miRightEnabled->Caption(), "&Dèsactiver");
    EXPECT_EQ(Form->lvRights->PopupMenu(), Form->pmRights);
}

TEST_F(RightsTab, AWriteRightIsMadeInTheEditorAndCreated)
{
    PopupOn(1);
    // Cleared after the refresh in SetUp, so that the log holds just the calls this action makes.
    ClearLog();
    bool Shown = false;
    // Queued first because choosing the entry blocks until the editor closes. Capturing locals by
    // reference works for the same reason: the callback has run before ChooseMenuItem returns.
    // Shown proves that it did run.
    RunInNextLoop([&] {
        TdlgFwRightItem* D = Editor();
        Shown = true;
        EXPECT_EQ(D->Caption(), "Droit");
        EXPECT_EQ(D->cbRightTypes->Text(), "fwrtUpdate");
        // The menu entry fixes the kind, so the box shows it but cannot be changed.
        EXPECT_FALSE(D->cbRightTypes->Enabled());
        EXPECT_EQ(D->cbRightTypes->Items()->Count(), 12);
        EXPECT_TRUE(D->chkEnabled->Checked());
        EXPECT_FALSE(D->chkGeneralized->Checked());
        // A right without expression is shown as one blank and a line end, not as empty text; the
        // blank has to be trimmed off again on OK.
        EXPECT_EQ(D->edtCode->Lines()->Text(), " \r\n");
        EXPECT_TRUE(D->btnOK->Enabled());
        D->edtRightClass->SetText("TFacture");
        D->edtattribute->SetText("Montant");
        // Tab, blanks and line end around the text test the trimming: "Montant > 1000" is what
        // must reach the server.
        D->edtCode->Lines()->SetText("\t Montant > 1000 \r\n");
        Painted(D, "rights-editor.png");
        ClickControl(D->btnOK);
    });
    ChooseMenuItem(Entry("miRightAddWrite"));
    EXPECT_TRUE(Shown);
    EXPECT_TRUE(Dialogs.Errors().empty());
    // The change is followed by a fresh read of the rights, so the new row below comes from the
    // server's answer.
    EXPECT_EQ(Methods(), (std::vector<std::string>{"trace.createright", "trace.rights"}));
    // The id is 0 because the right is new, and usrid 2 is dupont, the selected user row.
    EXPECT_EQ(BodyOf("trace.createright"),
              "{\"id\" : 0,\"class\" : \"TfwRight\",\"usrid\" : 2,\"type\" : \"fwrtUpdate\",\"enabled\" : true,"
              "\"origin\" : false,\"oid\" : \"\",\"classname\" : \"TFacture\",\"attribute\" : \"Montant\","
              "\"method\" : \"\",\"url\" : \"\",\"expression\" : \"Montant > 1000\"}");
    EXPECT_NE(Rows().find("|Yes|No|fwrtUpdate|TFacture|Montant||Montant > 1000\n"), std::string::npos);
    EXPECT_THROW(Editor(), EComponentError);  // freed once closed
}

TEST_F(RightsTab, CancelSendsNothing)
{
    PopupOn(1);
    ClearLog();
    // Not even trace.rights may follow a cancel, so the log stays empty.
    RunInNextLoop([&] { ClickControl(Editor()->btnCancel); });
    ChooseMenuItem(Entry("miRightAddRead"));
    EXPECT_TRUE(Methods().empty());
    EXPECT_EQ(Rows(), DemoRows);
}

TEST_F(RightsTab, ModifyDeleteAndSwitch)
{
    // Modify: the edited fields and the trimmed expression; method and
    // address stay; the box "Droit généralisé" is the "origin" flag.
    PopupOn(3);
    ClearLog();
    RunInNextLoop([&] {
        TdlgFwRightItem* D = Editor();
        EXPECT_EQ(D->cbRightTypes->Text(), "fwrtUpdate");
        EXPECT_EQ(D->edtRightClass->Text(), "TClient");
        EXPECT_EQ(D->edtattribute->Text(), "Adresse");
        EXPECT_EQ(Trim(D->edtCode->Lines()->Text()), "Self.Societe = 'Dupont & Fils'");
        // These fields are replaced while class and attribute are left alone; the body below shows
        // both kinds side by side, still under the right's own id, 102.
        D->edtRightOID->SetText("{6B1E0A52-0001}");
        D->chkGeneralized->SetChecked(true);
        D->edtCode->Lines()->SetText("  Self.Solde > 0  ");
        ClickControl(D->btnOK);
    });
    ChooseMenuItem(Form->miRightModify);
    EXPECT_EQ(Methods(), (std::vector<std::string>{"trace.updateright", "trace.rights"}));
    EXPECT_EQ(BodyOf("trace.updateright"),
              "{\"id\" : 102,\"class\" : \"TfwRight\",\"usrid\" : 2,\"type\" : \"fwrtUpdate\",\"enabled\" : true,"
              "\"origin\" : true,\"oid\" : \"{6B1E0A52-0001}\",\"classname\" : \"TClient\",\"attribute\" : "
              "\"Adresse\",\"method\" : \"\",\"url\" : \"\",\"expression\" : \"Self.Solde > 0\"}");
    EXPECT_EQ(Form->lvRights->Items()->Item(3)->SubItems()->Strings(1), "Yes");
    EXPECT_EQ(Form->lvRights->Items()->Item(3)->SubItems()->Strings(6), "Self.Solde > 0");

    // Switch: the struct unchanged, the refreshed row shows the server's state.
    PopupOn(4);
    ClearLog();
    ChooseMenuItem(Form->miRightEnabled);
    EXPECT_EQ(Methods(), (std::vector<std::string>{"trace.enableright", "trace.rights"}));
    EXPECT_NE(BodyOf("trace.enableright").find("\"id\" : 103,"), std::string::npos);
    // The request carries the state before the switch: row 4 shows "No" and false is sent. The
    // server turns it round, and after the refresh the row shows "Yes".
    EXPECT_NE(BodyOf("trace.enableright").find("\"enabled\" : false,"), std::string::npos);
    EXPECT_EQ(Form->lvRights->Items()->Item(4)->SubItems()->Strings(0), "Yes");

    // Delete, without confirmation: the owner is the user row above.
    PopupOn(6);
    ClearLog();
    ChooseMenuItem(Form->miRightDelete);
    EXPECT_EQ(Methods(), (std::vector<std::string>{"trace.deleteright", "trace.rights"}));
    // The owner's id goes with the request: row 6 belongs to martin, whose id is 3.
    EXPECT_NE(BodyOf("trace.deleteright").find("\"id\" : 104,\"class\" : \"TfwRight\",\"usrid\" : 3,"),
              std::string::npos);
    // The text from "martin" to the end is now his name alone, so his one right is gone and no row
    // follows it.
    EXPECT_EQ(Rows().substr(Rows().find("martin")), "martin\n");
    EXPECT_TRUE(Dialogs.Errors().empty());
    Painted(Form.get(), "rights-tab.png");
}

TEST_F(RightsTab, EscapeCancelsAndEnterAcceptsTheEditor)
{
    using TTarget = TWinControl* (*)(TdlgFwRightItem*);
    // The editor does not exist yet when the table is built, so each case holds a function that
    // picks the control later. The lambdas spell out TWinControl* as return type because without
    // it they would return the control's own pointer type and not convert to TTarget.
    const struct { const char* Name; TTarget Target; std::uint16_t Key; bool Accepted; } Cases[] = {
        {"Escape in a field", [](TdlgFwRightItem* D) -> TWinControl* { return D->edtRightClass; }, VK_ESCAPE, false},
        {"Escape in the expression", [](TdlgFwRightItem* D) -> TWinControl* { return D->edtCode; }, VK_ESCAPE, false},
        {"Enter in a field", [](TdlgFwRightItem* D) -> TWinControl* { return D->edtRightOID; }, VK_RETURN, true},
        {"Enter on a box", [](TdlgFwRightItem* D) -> TWinControl* { return D->chkEnabled; }, VK_RETURN, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        PopupOn(3);
        ClearLog();
        bool Closed = false;
        RunInNextLoop([&] {
            TdlgFwRightItem* D = Editor();
            PressKey(C.Target(D), C.Key);
            // Read straight after the key and before the fallback click, which would itself set a
            // result and hide a key that did nothing.
            Closed = D->ModalResult() != mrNone;
            if (!Closed)
                ClickControl(D->btnCancel);  // the loop ends either way
        });
        ChooseMenuItem(Form->miRightModify);
        EXPECT_TRUE(Closed);
        const std::vector<std::string> Sent = {"trace.updateright", "trace.rights"};
        EXPECT_EQ(Methods(), C.Accepted ? Sent : std::vector<std::string>());
        // The accepted cases send the right unchanged, so the rows stay equal and row 3 is a valid
        // start for the next case.
        EXPECT_EQ(Rows(), DemoRows);
    }

    // In the expression Enter starts a new line; the editor stays open.
    PopupOn(3);
    ClearLog();
    bool Open = false;
    int Lines = 0;
    RunInNextLoop([&] {
        TdlgFwRightItem* D = Editor();
        PressKey(D->edtCode, VK_RETURN);
        Open = D->ModalResult() == mrNone;
        // The demo expression is a single line, so one Enter makes two.
        Lines = D->edtCode->Lines()->Count();
        Painted(D, "rights-editor-enter-in-expression.png");
        PressKey(D->edtCode, VK_ESCAPE);
        if (D->ModalResult() == mrNone)
            ClickControl(D->btnCancel);
    });
    ChooseMenuItem(Form->miRightModify);
    EXPECT_TRUE(Open);
    EXPECT_EQ(Lines, 2);
    EXPECT_TRUE(Methods().empty());
}

TEST_F(RightsTab, AnUnchangedRightGoesBackAsItWasRead)
{
    // A right whose expression spans two lines joins the demo's.
    TServerObjectProxy Martin(3, "TfwUserContext");
    // The owner supplies the id for "usrid", so a bare proxy with martin's id 3 is enough. Made is
    // declared after Martin and destroyed before it, so its owner pointer stays valid.
    TfwRight Made(0, "TfwRight");
    Made.SetOwner(&Martin);
    Made.SetRegClass("TFacture");
    Made.SetExpression("Self.Montant > 0\nor Self.Avoir");
    // The right is created through the caller directly, not through the form, so the form must be
    // refreshed afterwards to list it. Clearing before and after keeps this request apart from the
    // calls around it.
    Caller.Clear();
    Caller.Request()->SetMethodCall("trace.createright");
    Made.CreateXMLRPCRequest(*Caller.Request());
    Caller.XMLCall(Form->ServerURL());
    Caller.Clear();
    Form->RefreshRights();

    // Asks the server itself and returns its whole reply as text. Comparing this before and after
    // the loop also covers fields that the rows do not show.
    const auto ServerRights = [&] {
        Caller.Clear();
        Caller.Request()->SetMethodCall("trace.rights");
        Caller.Request()->Params()->AddStruct()->AddString("sessionid", "");
        Caller.XMLCall(Form->ServerURL());
        std::string Text = SaveToString(*Caller.XMLResponse());
        Caller.Clear();
        return Text;
    };
    const std::string Before = ServerRights();
    // martin is the last user, so the right just added to him is the last row.
    const int Last = Form->lvRights->Items()->Count() - 1;
    auto* Two = dynamic_cast<TfwRight*>(static_cast<TServerObjectProxy*>(Form->lvRights->Items()->Item(Last)->Data()));
    ASSERT_NE(Two, nullptr);
    ASSERT_EQ(Two->Expression(), "Self.Montant > 0\nor Self.Avoir");
    int Rights = 0;
    for (int I = 0; I < Form->lvRights->Items()->Count(); ++I) {
        // Row data is read as the common proxy type first; the dynamic cast then tells rights from
        // users, for which it gives null.
        auto* Right = dynamic_cast<TfwRight*>(
            static_cast<TServerObjectProxy*>(Form->lvRights->Items()->Item(I)->Data()));
        if (!Right)
            continue;
        SCOPED_TRACE(I);
        ++Rights;
        // The expected body is built before the menu entry is chosen: OK leads to a refresh of the
        // list, and Right is not used after that.
        TXmlRpcCall AsRead(nullptr);
        Right->CreateXMLRPCRequest(AsRead);
        PopupOn(I);
        ClearLog();
        RunInNextLoop([&] { ClickControl(Editor()->btnOK); });
        ChooseMenuItem(Form->miRightModify);
        // Equal text for the added right means that its line break survives the editor as "\n",
        // although the edit box ends its lines with "\r\n".
        EXPECT_EQ(BodyOf("trace.updateright"), AsRead.Params()->SaveAsJson());
    }
    // Four rights from the demo and the added one. Without this count the loop would also pass if
    // it skipped all rows.
    EXPECT_EQ(Rights, 5);
    EXPECT_EQ(ServerRights(), Before);
    EXPECT_TRUE(Dialogs.Errors().empty());
}

TEST_F(RightsTab, TheGeneralizedBoxIsTheGeneralizationColumn)
{
    // dupont's read right is generalised, his write right is not.
    const struct { int Row; bool Shown; } Cases[] = {{2, true}, {3, false}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Row);
        ASSERT_EQ(Form->lvRights->Items()->Item(C.Row)->SubItems()->Strings(1), C.Shown ? "Yes" : "No");
        PopupOn(C.Row);
        ClearLog();
        bool Ticked = false;
        RunInNextLoop([&] {
            TdlgFwRightItem* D = Editor();
            // The state is noted before the click turns it over. Row 2 goes from ticked to false
            // in the request and "No" in the list, row 3 the other way.
            Ticked = D->chkGeneralized->Checked();
            ClickControl(D->chkGeneralized);
            Painted(D, std::string("rights-editor-generalized-") + std::to_string(C.Row) + ".png");
            PressKey(D->edtRightClass, VK_RETURN);
            if (D->ModalResult() == mrNone)
                ClickControl(D->btnCancel);
        });
        ChooseMenuItem(Form->miRightModify);
        EXPECT_EQ(Ticked, C.Shown);
        // Parsing throws on an empty body, so a change that was never sent fails here.
        const auto Sent = nlohmann::json::parse(BodyOf("trace.updateright"));
        EXPECT_EQ(Sent["origin"], !C.Shown);
        EXPECT_EQ(Form->lvRights->Items()->Item(C.Row)->SubItems()->Strings(1), C.Shown ? "No" : "Yes");
    }
    EXPECT_TRUE(Dialogs.Errors().empty());
}

TEST_F(RightsTab, ScreenAndQueryRightsAreNamedByTheUser)
{
    PopupOn(1);
    ClearLog();
    // Queues the answer for the name box. These entries ask for a name and do not open the editor,
    // so nothing is queued with RunInNextLoop.
    Dialogs.Queries.push_back("Clients");
    ChooseMenuItem(Entry("miAddRightForm"));
    ASSERT_FALSE(Dialogs.Shown().empty());
    EXPECT_EQ(Dialogs.Shown().back().Kind, "query");
    EXPECT_EQ(Dialogs.Shown().back().Title, "Création de droit");
    EXPECT_EQ(Dialogs.Shown().back().Text, "Nom de l'écran");
    EXPECT_EQ(Methods(), (std::vector<std::string>{"trace.createright", "trace.rights"}));
    // The typed name becomes the address with a prefix: "Clients" gives "frmClients" for a screen,
    // and below "Ventes" gives "rptVentes" for a query. Class and attribute stay empty.
    EXPECT_EQ(BodyOf("trace.createright"),
              "{\"id\" : 0,\"class\" : \"TfwRight\",\"usrid\" : 2,\"type\" : \"fwrtExecuteURL\",\"enabled\" : true,"
              "\"origin\" : false,\"oid\" : \"\",\"classname\" : \"\",\"attribute\" : \"\","
              "\"method\" : \"\",\"url\" : \"frmClients\",\"expression\" : \"\"}");
    EXPECT_NE(Rows().find("|Yes|No|fwrtExecuteURL|frmClients\n"), std::string::npos);

    // Prefix and kind vary independently: the prompt decides between frm and rpt, the right or
    // trace entry between fwrtExecuteURL and fwrtTraceURL. Note that miAddRightTrace makes a query
    // right, not a trace.
    const struct { const char* Entry; const char* Prompt; const char* Kind; const char* Url; } Cases[] = {
        {"miAddRightTrace", "Nom de la requête", "fwrtExecuteURL", "rptVentes"},
        {"miAddTraceForm", "Nom de l'écran", "fwrtTraceURL", "frmVentes"},
        {"miAddTraceRequete", "Nom de la requête", "fwrtTraceURL", "rptVentes"}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Entry);
        // admin is the first row, so the rights added by earlier cases, which go below a user, do
        // not move it; his id is the 1 expected in "usrid".
        PopupOn(0);
        ClearLog();
        Dialogs.Queries.push_back("Ventes");
        ChooseMenuItem(Entry(C.Entry));
        EXPECT_EQ(Dialogs.Shown().back().Text, C.Prompt);
        EXPECT_NE(BodyOf("trace.createright").find(std::string("\"usrid\" : 1,\"type\" : \"") + C.Kind),
                  std::string::npos);
        EXPECT_NE(BodyOf("trace.createright").find(std::string("\"url\" : \"") + C.Url + "\""), std::string::npos);
    }

    // A cancelled or empty name asks nothing of the server.
    for (bool Cancel : {true, false}) {
        SCOPED_TRACE(Cancel);
        PopupOn(0);
        ClearLog();
        // With no answer queued the box counts as cancelled; two blanks stand for a name that is
        // empty once trimmed.
        if (!Cancel)
            Dialogs.Queries.push_back("  ");
        ChooseMenuItem(Entry("miAddRightForm"));
        EXPECT_TRUE(Methods().empty());
        EXPECT_NE(Rows().find("|Yes|No|fwrtExecuteURL|frmClients\n"), std::string::npos);
    }
    EXPECT_TRUE(Dialogs.Errors().empty());
}

TEST_F(RightsTab, AFailingCreateReachesTheErrorBoxAndTheTabStays)
{
    PopupOn(1);
    ClearLog();
    StandIn().Inject(
        {{"kind", "error-status"}, {"status", 5}, {"method", "trace.createright"}, {"message", "Droit refusé"}});
    RunInNextLoop([&] { ClickControl(Editor()->btnOK); });
    ChooseMenuItem(Entry("miRightAddRead"));
    ASSERT_EQ(Dialogs.Errors().size(), 1u);
    EXPECT_EQ(Dialogs.Errors().front(), "Droit refusé");
    // After a refused creation no refresh follows, so the list keeps the rows it had.
    EXPECT_EQ(Methods(), (std::vector<std::string>{"trace.createright"}));
    EXPECT_EQ(Rows(), DemoRows);
    // The caller was cleared: the next call works.
    Form->RefreshRights();
    EXPECT_EQ(Rows(), DemoRows);
}

TEST_F(RightsTab, OddReplies)
{
    const std::string Reply =
        "<rights><user id=\"5\" class=\"TfwUserContext\" username=\"durand\">"
        "<right id=\"50\" class=\"TfwRight\" type=\"fwrtRead\" enabled=\"YES\" classname=\"TClient\"/>"
        "<right id=\"51\" class=\"TfwRight\" type=\"fwrtAudit\" enabled=\"yes\" classname=\"TClient\"/>"
        "</user></rights>";
    // Replaces the reply to trace.rights for one call, with status 200 so that the body is read as
    // a normal answer.
    StandIn().Inject({{"kind", "http-status"}, {"status", 200}, {"method", "trace.rights"}, {"body", Reply}});
    Form->RefreshRights();
    EXPECT_EQ(Rows(), "durand\n|No|No|fwrtRead|TClient|||\n|Yes|No|fwrtAudit|TClient|||\n");
    // A kind outside the twelve is shown, never written back.
    PopupOn(2);
    for (TMenuItem* Item : {Form->miRightAdd, Form->miRightModify, Form->miRightDelete, Form->miRightEnabled})
        EXPECT_FALSE(Item->Enabled());
    ClearLog();
    // The handlers are called directly, past the disabled entries, to show that they check the
    // kind themselves and send nothing.
    Form->miRightEnabledClick(Form->miRightEnabled);
    Form->miRightDeleteClick(Form->miRightDelete);
    EXPECT_TRUE(Methods().empty());

    // An "id" that is no integer: the conversion error, once.
    const std::string Bad =
        "<rights><user id=\"5a\" class=\"TfwUserContext\" username=\"durand\"/></rights>";
    StandIn().Inject({{"kind", "http-status"}, {"status", 200}, {"method", "trace.rights"}, {"body", Bad}});
    // The rights tab is put in front before the refresh entry is chosen, so that the refresh
    // concerns the rights. Dialogs are cleared afterwards, so the one error counted below belongs
    // to this refresh.
    Form->PageControl1->SetActivePage(FindControl<TTabSheet>(Form.get(), "tsRights"));
    Dialogs.Clear();
    ChooseMenuItem(Entry("miRefresh"));
    ASSERT_EQ(Dialogs.Errors().size(), 1u);
    EXPECT_EQ(Dialogs.Errors().front(), "'5a' is not a valid integer value");
    // A failed reading leaves the list empty and does not keep the earlier rows. The next refresh
    // gets the normal reply and fills it again.
    EXPECT_EQ(Form->lvRights->Items()->Count(), 0);
    Form->RefreshRights();
    EXPECT_EQ(Rows(), DemoRows);
}

TEST_F(RightsTab, ACancelledChangeSaysTheServerMayStillMakeItAndListsNoRightAsFact)
{
    // Creation last: the right it adds moves the rows below it.
    const struct { const char* Name; const char* Method; int Row; const char* Entry; bool Edited; } Cases[] = {
        {"&Modifier", "trace.updateright", 3, "miRightModify", true},
        {"&Dèsactiver", "trace.enableright", 4, "miRightEnabled", false},
        {"&Supprimer", "trace.deleteright", 6, "miRightDelete", false},
        {"Droit en lecture", "trace.createright", 1, "miRightAddRead", true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A new action: the event loop's turn ends the last case's cancel.
        Application->ProcessMessages();
        Form->RefreshRights();
        PopupOn(C.Row);
        ClearLog();
        {
            // The frozen server cannot answer, so the call is still pending when Cancel ends it.
            // The block matters: leaving it thaws the server, without which the wait for the
            // logged call below could not succeed.
            TFrozenStandIn Frozen;
            TCancelProgress Cancel;
            if (C.Edited)
                RunInNextLoop([&] { ClickControl(Editor()->btnOK); });
            ChooseMenuItem(Entry(C.Entry));
            EXPECT_EQ(Cancel.Texts.size(), 1u);
        }
        EXPECT_EQ(Form->StatusBar->SimpleText(),
                  TranslateString("Annulé : le serveur peut encore exécuter la commande"));
        // After a cancel the list is emptied and not refreshed: whether the change took place is
        // unknown, so neither the old nor the new rows can be shown as true.
        EXPECT_EQ(Rows(), "") << "no right the server may no longer hold";
        EXPECT_TRUE(Dialogs.Errors().empty()) << "a cancel is no error";
        // Thawed, the server makes the change, as the status line said.
        EXPECT_TRUE(ProcessUntil([&] { return Methods() == std::vector<std::string>{C.Method}; }));
    }
    // The rows are still empty from the last cancel, so a refresh is needed to see what the server
    // did.
    Form->RefreshRights();
    EXPECT_NE(Rows(), DemoRows) << "the server made the changes";
}

// A change the server refuses is not kept in the list: the editor reopens on
// what the server holds, and "Désactiver" sends that.
TEST_F(RightsTab, ARefusedChangeStaysOutOfTheRight)
{
    PopupOn(3);
    ClearLog();
    StandIn().Inject({{"method", "trace.updateright"}, {"kind", "error-status"}, {"status", 5},
                      {"message", "Droit verrouillé"}});
    RunInNextLoop([&] {
        Editor()->edtRightOID->SetText("{REFUSED}");
        ClickControl(Editor()->btnOK);
    });
    ChooseMenuItem(Form->miRightModify);
    EXPECT_EQ(Dialogs.Errors(), std::vector<std::string>{"Droit verrouillé"});
    // A refusal triggers no refresh, so the right opened next is the one already in the list. That
    // is why the refused value must not have been written into it.
    EXPECT_EQ(Methods(), std::vector<std::string>{"trace.updateright"});

    PopupOn(3);
    // Starts as "?" so that a callback that never ran cannot pass for the empty field expected
    // below.
    std::string Shown = "?";
    RunInNextLoop([&] {
        Shown = Editor()->edtRightOID->Text();
        ClickControl(Editor()->btnCancel);
    });
    ChooseMenuItem(Form->miRightModify);
    EXPECT_EQ(Shown, "");

    PopupOn(3);
    ClearLog();
    // Enabling sends the whole right, so a refused value left in it would reach the server by this
    // way.
    ChooseMenuItem(Form->miRightEnabled);
    EXPECT_EQ(BodyOf("trace.enableright").find("REFUSED"), std::string::npos) << BodyOf("trace.enableright");
}
