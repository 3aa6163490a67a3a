// The trace console's server tabs: rights, instances, sessions, transactions, databases, threads and the other lists.

#include "dbgsvrtrace.h"
#include "dbgsvrtrace_p.h"

#include "dbgexplorertab.h"
#include "dlgfwright.h"
#include "dbgsqlgrid.h"
#include "xmlhttpcaller.h"
#include "xmltree.h"
#include "xmltreegrid.h"

#include "xmlrpcprs.h"

#include "xmldocument.h"
#include "xmlitem.h"
#include "xmldocstore.h"

#include "utranslate.h"

#include "comctrls.h"
#include "dialogs.h"
#include "menus.h"

#include "format.h"
#include "graphics.h"
#include "strlists.h"
#include "ustring.h"
#include "sysutils.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace dbgsvrtrace_detail;

namespace {

// The "m" of every element below Item, in pre-order.
void CollectMessages(const TxmlItem& Item, TStringList& Lines)
{
    // A stack of pointers replaces recursion, so the depth of the reply does not use up the call
    // stack. Children are pushed last to first so that the first is popped first: with A holding
    // a1, followed by B, the lines come out as A, a1, B. The element passed in contributes no line
    // itself.
    std::vector<const TxmlItem*> Stack;
    for (int I = Item.Count() - 1; I >= 0; --I)
        Stack.push_back(Item.Items(I));
    while (!Stack.empty()) {
        const TxmlItem* Next = Stack.back();
        Stack.pop_back();
        Lines.Add(Next->AttributeValue("m"));
        for (int I = Next->Count() - 1; I >= 0; --I)
            Stack.push_back(Next->Items(I));
    }
}

// Every element named "item" of the document, the top one included, in pre-order.
void ForEachItem(const TxmlDocument& Doc, const std::function<void(const TxmlItem&)>& Visit)
{
    // Starts from the document's own nodes rather than from below its top element, which is how
    // the top one gets visited too.
    std::vector<const TxmlItem*> Stack;
    for (int I = Doc.Count() - 1; I >= 0; --I)
        Stack.push_back(Doc.Items(I));
    while (!Stack.empty()) {
        const TxmlItem* Next = Stack.back();
        Stack.pop_back();
        // An element of another name is passed over, but its children are still pushed, so items
        // are found at whatever depth they lie.
        if (SameText(Next->ItemName(), "item"))
            Visit(*Next);
        for (int I = Next->Count() - 1; I >= 0; --I)
            Stack.push_back(Next->Items(I));
    }
}

std::string Attr(const TxmlItem& Item, std::string_view Name, std::string_view Default = {})
{
    // Default stands in for a missing attribute, not for an empty one. An attribute that is
    // present but empty comes back empty, which IntOf then refuses.
    return Item.HasAttribute(Name) ? Item.AttributeValue(Name) : std::string(Default);
}

// An integer of the whole text, else the conversion error.
std::int64_t IntOf(std::string_view Text)
{
    std::int64_t Value = 0;
    // The empty text is refused before ReadInt64 is asked. Callers that accept a missing number
    // must pass a default such as "0" through Attr.
    if (Text.empty() || !ReadInt64(Text, Value))
        throw EConvertError(Format("'%s' is not a valid integer value", {std::string(Text)}));
    return Value;
}

// For a cell: 0 when the text is no number.
std::int64_t IntOrZero(std::string_view Text)
{
    // The result of ReadInt64 decides, not Value, so whatever a failed reading leaves in Value is
    // never shown.
    std::int64_t Value = 0;
    return ReadInt64(Text, Value) ? Value : 0;
}

// A number of the whole text: an integer or a decimal with a point.
bool ReadNumber(std::string_view Text, long double& Value)
{
    if (Text.empty())
        return false;
    const char* End = Text.data() + Text.size();
    // The fixed format takes no exponent and the whole text must be used up: "2.625" is a number,
    // while "1e3" stops at the "e" and "2,5" at the comma, so both are refused. from_chars also
    // accepts "inf" and "nan"; isfinite turns those away, as a NaN would break the ordering in
    // CompareNumbers.
    const auto [Ptr, Ec] = std::from_chars(Text.data(), End, Value, std::chars_format::fixed);
    return Ec == std::errc() && Ptr == End && std::isfinite(Value);
}

int CompareTextNoCase(std::string_view A, std::string_view B)
{
    // Texts that differ in case alone compare as equal.
    const std::string LA = LowerCase(A), LB = LowerCase(B);
    return LA < LB ? -1 : (LA > LB ? 1 : 0);
}

// Numbers by value, before any text that is no number; those in text order.
int CompareNumbers(std::string_view A, std::string_view B)
{
    long double X = 0, Y = 0;
    const bool NumberA = ReadNumber(A, X), NumberB = ReadNumber(B, Y);
    if (NumberA && NumberB)
        return X < Y ? -1 : (X > Y ? 1 : 0);
    // Exactly one side is a number here. Comparing "n/a" with "11" gives 1, so the text goes last;
    // keeping the two groups apart gives the sort one consistent order, which mixing text and
    // value comparisons would not.
    if (NumberA != NumberB)
        return NumberA ? -1 : 1;
    return CompareTextNoCase(A, B);
}

} // namespace

// Builds a report list that fills the named tab. The form owns the list, so the pointer returned
// must not be deleted by the caller. The first pair of Columns heads the row captions and the
// following ones head SubItems 0, 1 and so on: a refresh method has to add its cells in that same
// order.
TListView* TdbgTraceForm::MakeList(std::string_view Tab, std::initializer_list<std::pair<const char*, int>> Columns)
{
    auto* List = new TListView(this);
    List->SetParent(Sheet(this, Tab));
    List->SetAlign(alClient);
    List->SetViewStyle(vsReport);
    List->SetRowSelect(true);
    List->SetReadOnly(true);
    for (const auto& [Caption, Width] : Columns) {
        TListColumn* Column = List->Columns()->Add();
        Column->SetCaption(Caption);
        Column->SetWidth(Width);
    }
    return List;
}

// As with MakeList, the form is the owner and the tab sheet the parent. The columns and drawing
// handlers are left to the caller.
TxmlTreeGrid* TdbgTraceForm::MakeGrid(std::string_view Tab)
{
    auto* Grid = new TxmlTreeGrid(this);
    Grid->SetParent(Sheet(this, Tab));
    Grid->SetAlign(alClient);
    return Grid;
}

// With the filter asked for, "sessionid" is sent even when no filter is set, then as an empty
// string. Without it the filler is empty and the request carries no parameter from here.
void TdbgTraceForm::CallAndRead(std::string_view Method, bool WithSessionFilter, const TReplyReader& Read)
{
    Call(Method, WithSessionFilter ? StructParam("sessionid", FFilterSessionID) : TRequestFiller(), Read);
}

// The one refresh here that does not go through Call: the tree gets the caller, the address and
// the session filter directly. The status line is emptied beforehand, so no count from another tab
// stays beside the tree.
void TdbgTraceForm::RefreshExplorer()
{
    PageControl1->SetActivePage(Sheet(this, "tsExplorer"));
    ShowStatus(skNone);
    RefreshExplorerTree(*tvExplorer, FHTTP, FServerURL, FFilterSessionID);
}

void TdbgTraceForm::RefreshRights()
{
    PageControl1->SetActivePage(Sheet(this, "tsRights"));
    lvRights->Items()->BeginUpdate();
    // Ends the update when the method is left, also by an exception from the call. Without it a
    // failed call would leave the list frozen.
    struct TUnfreeze {
        TListView* List;
        ~TUnfreeze() { List->Items()->EndUpdate(); }
    } Unfreeze{lvRights};
    // The rows go before the contexts because their Data points into fRights.
    lvRights->Items()->Clear();
    fRights.clear();
    CallAndRead("trace.rights", true, [&](TxmlDocument& Reply) {
        TxmlItem* Top = Reply.DocumentElement();
        if (!Top)
            return;
        auto YesNo = [](bool Value) { return Value ? "Yes" : "No"; };
        // The tree of users and rights becomes a flat list: a user row, directly followed by the
        // rows of its rights. miRightDeleteClick depends on this order to find the owner of a
        // right.
        for (int I = 0; I < Top->Count(); ++I) {
            // The contexts are held by pointer so that they stay where they are when the vector
            // grows. The addresses already stored in earlier rows would otherwise dangle.
            fRights.push_back(std::make_unique<TfwUserContext>(Top->Items(I)));
            TfwUserContext* User = fRights.back().get();
            TListItem* UserRow = lvRights->Items()->Add();
            UserRow->SetCaption(User->UserName());
            // Data loses the type, so what is stored must be a TServerObjectProxy pointer, the
            // type SelectedUser and SelectedRight cast back to before their dynamic_cast. Storing
            // the derived pointer as it is could give a different address.
            UserRow->SetData(static_cast<TServerObjectProxy*>(User));
            for (int R = 0; R < User->Count(); ++R) {
                TfwRight* Right = User->getRight(R);
                TListItem* Row = lvRights->Items()->Add();
                Row->SetCaption(Right->Caption());
                Row->SetData(static_cast<TServerObjectProxy*>(Right));
                Row->SubItems()->Add(YesNo(Right->Enabled()));
                Row->SubItems()->Add(YesNo(Right->Origin()));
                Row->SubItems()->Add(Right->RightTypeText());
                // A right with an address shows it in the cell that otherwise holds the class, and
                // its row ends there. Other rights go on with class, attribute or method, OID and
                // expression.
                if (!Right->URL().empty()) {
                    Row->SubItems()->Add(Right->URL());
                    continue;
                }
                Row->SubItems()->Add(Right->RegClass());
                // One column serves both: the method is shown when the attribute is empty.
                Row->SubItems()->Add(!Right->Attribute().empty() ? Right->Attribute() : Right->Method());
                Row->SubItems()->Add(Right->OID());
                Row->SubItems()->Add(Right->Expression());
            }
        }
    });
}

// ---------------------------------------------------------------- rights

TfwUserContext* TdbgTraceForm::SelectedUser() const
{
    // User rows and right rows share one list, and the dynamic_cast tells them apart. The answer
    // is null both when nothing is selected and when the selected row is a right.
    TListItem* Row = lvRights->Selected();
    return Row ? dynamic_cast<TfwUserContext*>(static_cast<TServerObjectProxy*>(Row->Data())) : nullptr;
}

TfwRight* TdbgTraceForm::SelectedRight() const
{
    // The counterpart of SelectedUser: null when nothing is selected or when the row is a user.
    // The pointer is valid until the next RefreshRights or ForgetRights frees the contexts.
    TListItem* Row = lvRights->Selected();
    return Row ? dynamic_cast<TfwRight*>(static_cast<TServerObjectProxy*>(Row->Data())) : nullptr;
}

// Everything is disabled first and then enabled for the kind of row selected, so an empty
// selection offers nothing: a user row allows adding, a right of a known kind allows changing,
// deleting and switching.
void TdbgTraceForm::pmRightsPopup(TObject*)
{
    TMenuItem* Items = pmRights->Items();
    for (int I = 0; I < Items->Count(); ++I)
        Items->Items(I)->SetEnabled(false);
    if (SelectedUser()) {
        miRightAdd->SetEnabled(true);
        return;
    }
    // A kind this console does not know is never written back.
    const TfwRight* Right = SelectedRight();
    const bool Editable = Right && Right->KnownType();
    miRightModify->SetEnabled(Editable);
    miRightDelete->SetEnabled(Editable);
    miRightEnabled->SetEnabled(Editable);
}

// The common way out for the right commands, which differ in Method alone. If the user cancels,
// the tab is emptied, since the server may have carried the change out. That frees the listed
// rights, so a caller must not use a pointer from SelectedRight or SelectedUser afterwards.
void TdbgTraceForm::RightCall(std::string_view Method, const TfwRight& Right)
{
    Write(Method, [&](TXmlRpcCall& Request) { Right.CreateXMLRPCRequest(Request); }, [this] { ForgetRights(); });
}

void TdbgTraceForm::ForgetRights()
{
    // Rows first, as in RefreshRights: they point into the contexts freed next.
    lvRights->Items()->Clear();
    fRights.clear();
}

void TdbgTraceForm::AddRight(TfwRightType Kind, TfwUserContext* User)
{
    // The new right lives on the stack and is filled in by the modal editor through the pointer
    // given to it. Leaving the editor by anything but "OK" drops it with nothing sent.
    TfwRight Right(0, "TfwRight");
    Right.SetOwner(User);
    Right.SetRightType(Kind);
    auto Editor = std::make_unique<TdlgFwRightItem>(this);
    Editor->SetRight(&Right);
    if (Editor->ShowModal() != mrOk)
        return;
    // The values are in Right by now, so the dialog can go before the request is sent.
    Editor.reset();
    RightCall("trace.createright", Right);
    RefreshRights();
}

void TdbgTraceForm::AddRightForSelected(TfwRightType Kind)
{
    // With no user row selected there is no owner for the right, and the command does nothing.
    if (TfwUserContext* User = SelectedUser())
        AddRight(Kind, User);
}

void TdbgTraceForm::AddNamedRight(TfwRightType Kind, std::string_view Prompt, std::string_view Prefix)
{
    TfwUserContext* User = SelectedUser();
    if (!User)
        return;
    std::string Name;
    // Nothing was asked of the server when the question was dismissed.
    if (!InputQuery(TranslateString("Création de droit"), Prompt, Name) || Trim(Name).empty())
        return;
    TfwRight Right(0, "TfwRight");
    Right.SetOwner(User);
    Right.SetRightType(Kind);
    // The name is trimmed before it is joined: " Clients " with the prefix "frm" gives
    // "frmClients". A name of blanks was already turned away above, so the address is never the
    // bare prefix.
    Right.SetURL(std::string(Prefix) + Trim(Name));
    RightCall("trace.createright", Right);
    RefreshRights();
}

void TdbgTraceForm::miRightModifyClick(TObject*)
{
    TfwRight* Right = SelectedRight();
    // Checked again here and not left to the disabled menu entries, so the rule holds however the
    // handler is called.
    if (!Right || !Right->KnownType())
        return;
    // The editor works on a copy: a change the server refuses, or that is
    // cancelled, leaves the listed right as the server holds it, so that the
    // editor and "Désactiver" never send the refused value later.
    TxmlItem Form(nullptr, "rights");
    // The copy is made through XML: the right is written below Form and read back as its first
    // child, with the same owner. Form is declared before Edited and is therefore destroyed after
    // it.
    Right->SavetoXML(Form);
    TfwRight Edited(Form.Items(0), Right->Owner());
    auto Editor = std::make_unique<TdlgFwRightItem>(this);
    Editor->SetRight(&Edited);
    if (Editor->ShowModal() != mrOk)
        return;
    Editor.reset();
    RightCall("trace.updateright", Edited);
    RefreshRights();
}

void TdbgTraceForm::miRightDeleteClick(TObject*)
{
    TfwRight* Right = SelectedRight();
    if (!Right || !Right->KnownType())
        return;
    // The owner is the nearest user row above the right.
    TfwUserContext* User = nullptr;
    // Searches upwards from the row above the selected one. With the rows user 1, right, right,
    // user 2, right, the last right stops at user 2. If no user row is found, nothing is sent.
    for (int I = lvRights->Selected()->Index() - 1; I >= 0 && !User; --I)
        User = dynamic_cast<TfwUserContext*>(static_cast<TServerObjectProxy*>(lvRights->Items()->Item(I)->Data()));
    if (!User)
        return;
    // Right belongs to a context in fRights, which is freed by a cancelled call or by the refresh
    // that follows: it must not be touched after this line.
    RightCall("trace.deleteright", *Right);
    RefreshRights();
}

void TdbgTraceForm::miRightEnabledClick(TObject*)
{
    TfwRight* Right = SelectedRight();
    if (!Right || !Right->KnownType())
        return;
    // Sent as it is: the server flips the state.
    RightCall("trace.enableright", *Right);
    // The new state is read back from the server, not worked out from the listed right.
    RefreshRights();
}

// These entries differ in the kind they pass on, nothing else. The kind is fixed before the editor
// opens, and the owner is the user row selected at that moment.
void TdbgTraceForm::miRightAddReadClick(TObject*) { AddRightForSelected(fwrtRead); }
void TdbgTraceForm::miRightAddWriteClick(TObject*) { AddRightForSelected(fwrtUpdate); }
void TdbgTraceForm::miRightAddCreateClick(TObject*) { AddRightForSelected(fwrtCreate); }
void TdbgTraceForm::miRightAddDeleteClick(TObject*) { AddRightForSelected(fwrtDelete); }
void TdbgTraceForm::miRightAddExecuteClick(TObject*) { AddRightForSelected(fwrtExecute); }
void TdbgTraceForm::miAddTraceCreateClick(TObject*) { AddRightForSelected(fwrtTraceCreate); }
void TdbgTraceForm::miAddTraceDeleteClick(TObject*) { AddRightForSelected(fwrtTraceDelete); }
void TdbgTraceForm::miAddTraceUpdateClick(TObject*) { AddRightForSelected(fwrtTraceUpdate); }
void TdbgTraceForm::miAddTraceExecuteClick(TObject*) { AddRightForSelected(fwrtTraceExecute); }

// Screens and queries share the kind fwrtExecuteURL; the prefix of the address, "frm" or "rpt", is
// what tells them apart.
void TdbgTraceForm::miAddRightFormClick(TObject*)
{
    AddNamedRight(fwrtExecuteURL, TranslateString("Nom de l'écran"), "frm");
}

void TdbgTraceForm::miAddRightTraceClick(TObject*)
{
    AddNamedRight(fwrtExecuteURL, TranslateString("Nom de la requête"), "rpt");
}

// The same pair of prefixes as for the execute rights, with fwrtTraceURL as the kind.
void TdbgTraceForm::miAddTraceFormClick(TObject*)
{
    AddNamedRight(fwrtTraceURL, TranslateString("Nom de l'écran"), "frm");
}

void TdbgTraceForm::miAddTraceRequeteClick(TObject*)
{
    AddNamedRight(fwrtTraceURL, TranslateString("Nom de la requête"), "rpt");
}

void TdbgTraceForm::RefreshInstances()
{
    PageControl1->SetActivePage(Sheet(this, "tsInstances"));
    // Emptied before the call, so a refresh that fails leaves an empty grid, not the instances of
    // an earlier filter.
    lsInstances->ClearItems();
    CallAndRead("trace.instances", true, [&](TxmlDocument& Reply) {
        TxmlItem* Top = Reply.DocumentElement();
        if (!Top)
            return;
        // The reply lists instances one after another, each naming its session. They are regrouped
        // into a document of their own, with a "session" element above its instances, so that the
        // grid can show them as a tree.
        TxmlDocument Grouped(nullptr);
        auto* Result = new TxmlItem(&Grouped, "result");
        std::unordered_map<std::string, TxmlItem*> Sessions;
        for (int I = 0; I < Top->Count(); ++I) {
            const TxmlItem* Child = Top->Items(I);
            const std::string Sid = Child->AttributeValue("sessionid");
            // The map finds the element of a session already met, so the instances of a session
            // need not be adjacent. Session ids A, B, A give A with two instances and then B with
            // one: sessions keep the order of their first instance.
            auto Found = Sessions.find(Sid);
            if (Found == Sessions.end()) {
                auto* Session = new TxmlItem(Result, "session");
                Session->SetAttribute("sessionid", Sid);
                // Taken from the first instance of the session; later ones are not compared with
                // it.
                Session->SetAttribute("user", Child->AttributeValue("user"));
                Session->SetAttribute("oid", Format(TranslateString("Session: %s"), {Sid}));
                Found = Sessions.emplace(Sid, Session).first;
            }
            // A deep copy, because the original stays in the reply, which is cleared once the call
            // is over.
            auto* Copy = new TxmlItem(Found->second, Child->ItemName());
            Copy->Assign(Child, /*WithChildren=*/true);
        }
        lsInstances->RefreshItems(&Grouped);
    });
}

// The list is emptied inside the reader, once a reply has come, so a refused or cancelled call
// keeps the rows already there. The tab is brought to the front in both cases, and the error still
// reaches the caller.
void TdbgTraceForm::RefreshSessions()
{
    try {
        CallAndRead("trace.databasesessions", false, [&](TxmlDocument& Reply) {
            lvSessions->Items()->Clear();
            ForEachItem(Reply, [&](const TxmlItem& Item) {
                TListItem* Row = lvSessions->Items()->Add();
                Row->SetCaption(Decoded(Item, "provider"));
                Row->SubItems()->Add(Decoded(Item, "url"));
                Row->SubItems()->Add(Item.AttributeValue("ref"));
                Row->SubItems()->Add(Item.AttributeValue("inuse"));
                Row->SubItems()->Add(Item.AttributeValue("cache"));
            });
        });
    } catch (...) {
        PageControl1->SetActivePage(Sheet(this, "tsSessions"));
        throw;
    }
    PageControl1->SetActivePage(Sheet(this, "tsSessions"));
}

// Unlike the sessions list, this grid is emptied before the call and stays empty if it fails. The
// reply goes to the grid as it is; TranDrawCell makes the texts.
void TdbgTraceForm::RefreshTransactions()
{
    PageControl1->SetActivePage(Sheet(this, "tsTransactions"));
    lsTran->ClearItems();
    CallAndRead("trace.transactions", true, [&](TxmlDocument& Reply) { lsTran->RefreshItems(&Reply); });
}

namespace {

// One level of elements becomes one level of nodes. The names of the elements are not looked at,
// just their "name" attribute, and a null Parent puts the nodes at the root.
void AddDatabaseNodes(TTreeView& Tree, TTreeNode* Parent, const TxmlItem& Element)
{
    for (int I = 0; I < Element.Count(); ++I) {
        const TxmlItem* Child = Element.Items(I);
        TTreeNode* Node = Tree.Items()->AddChild(Parent, Decoded(*Child, "name"));
        AddDatabaseNodes(Tree, Node, *Child);
    }
}

} // namespace

void TdbgTraceForm::RefreshDatabases()
{
    // Emptied before the call: a failed refresh shows an empty tree, with the tab still brought to
    // the front.
    DataBaseTreeView->Items()->Clear();
    try {
        CallAndRead("trace.databases", false, [&](TxmlDocument& Reply) {
            if (TxmlItem* Top = Reply.DocumentElement())
                AddDatabaseNodes(*DataBaseTreeView, nullptr, *Top);
        });
    } catch (...) {
        PageControl1->SetActivePage(Sheet(this, "tsdatabases"));
        throw;
    }
    PageControl1->SetActivePage(Sheet(this, "tsdatabases"));
}

void TdbgTraceForm::pmprepReqClick(TObject*)
{
    TTreeNode* Node = DataBaseTreeView->Selected();
    if (!Node)
        return;
    // A copy of the text, used both as the request's value and as the caption of the window. The
    // node's depth is not checked: whichever node is selected has its text sent. The reply is
    // cleared after Call, which is why the window takes its own copy of it.
    const std::string Database = Node->Text();
    Call("trace.queries", StructParam("value", Database),
         [&](TxmlDocument& Reply) { ShowPreparedQueries(Database, Reply); });
}

void TdbgTraceForm::pmServerSessionsPopup(TObject*)
{
    TListItem* Row = lvServerSessions->Selected();
    // The caption is the session id, so a row without one counts as no session: there is nothing
    // to expire or to filter by.
    const bool HasSession = Row && !Row->Caption().empty();
    miExpire->SetEnabled(HasSession);
    miFiltrer->SetEnabled(HasSession);
    miFilter->SetEnabled(true);
    miunFilter->SetEnabled(!FFilterSessionID.empty());
}

void TdbgTraceForm::miExpireClick(TObject*)
{
    TListItem* Row = lvServerSessions->Selected();
    if (!Row)
        return;
    // A cancelled command empties the list, as the session may or may not still exist on the
    // server.
    Write("trace.deletesession", StructParam("value", Row->Caption()), [this] { lvServerSessions->Items()->Clear(); });
    // The server drops the session just after its reply.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    RefreshServerSessions();
}

void TdbgTraceForm::miFiltrerClick(TObject*)
{
    TListItem* Row = lvServerSessions->Selected();
    if (!Row)
        return;
    // Nothing is fetched again here: the new filter counts from the next call that sends it.
    FFilterSessionID = Row->Caption();
    // A trace bound to another session follows the filter. With a trace on session A and B
    // selected, it is started again for B; with no trace session, or with B already traced, only
    // the filter changes.
    if (!FTraceSessionID.empty() && FTraceSessionID != FFilterSessionID) {
        FTraceSessionID = FFilterSessionID;
        StartTrace();
    }
}

void TdbgTraceForm::miunFilterClick(TObject*)
{
    // Only the filter goes; FTraceSessionID and a trace in progress are left alone.
    FFilterSessionID.clear();
}

void TdbgTraceForm::pmExceptionsPopup(TObject*)
{
    // Without a session it is not asked, and neither entry is offered.
    if (!HasSession()) {
        miStartTE->SetEnabled(false);
        miStopTE->SetEnabled(false);
        return;
    }
    // The server is asked each time the menu opens with a session, as no local flag is kept. A
    // reply without a top element counts as not running, which offers the start entry.
    bool Running = false;
    try {
        CallAndRead("trace.traceexceptionsstarted", false, [&](TxmlDocument& Reply) {
            TxmlItem* Top = Reply.DocumentElement();
            Running = Top && Top->Text() == "1";
        });
    } catch (...) {
        // Whether the exception trace runs is not known: the entries of the
        // last opening would tell what the server may no longer hold.
        miStartTE->SetEnabled(true);
        miStopTE->SetEnabled(true);
        throw;
    }
    // After an answer exactly one of the two entries is enabled; after a failed call both are.
    miStartTE->SetEnabled(!Running);
    miStopTE->SetEnabled(Running);
}

void TdbgTraceForm::miStartTEClick(TObject*)
{
    // No view is emptied if the user cancels, here or when stopping: the state appears in the
    // popup alone, which asks the server again when it opens.
    Write("trace.startexceptions");
}

void TdbgTraceForm::miStopTEClick(TObject*)
{
    Write("trace.stopexceptions");
}

void TdbgTraceForm::ShowRowCount(TListView& List, std::string_view Status)
{
    // The rows shown, which a refused refresh keeps: the line never says
    // what they contradict.
    ShowStatus(skText, Format(Status, {List.Items()->Count()}));
}

void TdbgTraceForm::RefreshThreads()
{
    try {
        CallAndRead("trace.threads", false, [&](TxmlDocument& Reply) {
            // Emptied when the reply is there, so a failed call keeps the old rows, and the count
            // shown in the catch block is that of those rows.
            lsThreads->Items()->Clear();
            ForEachItem(Reply, [&](const TxmlItem& Item) {
                TListItem* Row = lsThreads->Items()->Add();
                Row->SetCaption(Item.AttributeValue("id"));
                Row->SubItems()->Add(Item.AttributeValue("priority"));
                Row->SubItems()->Add(Item.AttributeValue("usage"));
            });
        });
    } catch (...) {
        ShowRowCount(*lsThreads, TranslateString("Nombre de thread :%d"));
        PageControl1->SetActivePage(Sheet(this, "tsThreads"));
        throw;
    }
    ShowRowCount(*lsThreads, TranslateString("Nombre de thread :%d"));
    PageControl1->SetActivePage(Sheet(this, "tsThreads"));
}

void TdbgTraceForm::RefreshDump()
{
    // A failed call or a reply without a top element leaves the text empty. This refresh does not
    // change the active tab.
    MemoDump->Lines()->Clear();
    CallAndRead("trace.dump", false, [&](TxmlDocument& Reply) {
        if (TxmlItem* Top = Reply.DocumentElement())
            MemoDump->Lines()->SetText(Top->Text());
    });
}

void TdbgTraceForm::RefreshServerSessions()
{
    try {
        CallAndRead("trace.serversessions", false, [&](TxmlDocument& Reply) {
            lvServerSessions->Items()->Clear();
            // Names already looked up for this reply. The reverse lookup can be slow, so it is
            // made once per address: twenty sessions from one address cost one lookup. The map
            // ends with the reply, so the next refresh asks again.
            std::unordered_map<std::string, std::string> Hosts;
            ForEachItem(Reply, [&](const TxmlItem& Item) {
                TListItem* Row = lvServerSessions->Items()->Add();
                Row->SetCaption(Item.AttributeValue("sid"));
                Row->SubItems()->Add(Decoded(Item, "user"));
                Row->SubItems()->Add(Item.AttributeValue("trancontext"));
                Row->SubItems()->Add(Item.AttributeValue("state"));
                Row->SubItems()->Add(Decoded(Item, "society"));
                Row->SubItems()->Add(Decoded(Item, "application"));
                const std::string Address = Item.AttributeValue("address");
                auto Known = Hosts.find(Address);
                if (Known == Hosts.end())
                    Known = Hosts.emplace(Address, ServerHostText(Address)).first;
                Row->SubItems()->Add(Known->second);
            });
        });
    } catch (...) {
        ShowRowCount(*lvServerSessions, TranslateString("Nombre de session serveur :%d"));
        PageControl1->SetActivePage(Sheet(this, "tsServerSessions"));
        throw;
    }
    ShowRowCount(*lvServerSessions, TranslateString("Nombre de session serveur :%d"));
    PageControl1->SetActivePage(Sheet(this, "tsServerSessions"));
}

void TdbgTraceForm::RefreshCriticals()
{
    CallAndRead("trace.criticals", false, [&](TxmlDocument& Reply) {
        lvCriticals->Items()->Clear();
        ForEachItem(Reply, [&](const TxmlItem& Item) {
            // Keeps the low 32 bits and pads to eight digits: 255 becomes 000000FF and 4294967297
            // becomes 00000001. lvCriticalsCompare sorts these cells as text and relies on the
            // fixed width.
            const auto Hex = [](std::int64_t V) {
                return Format("%.8X", {static_cast<int>(static_cast<std::uint32_t>(V))});
            };
            // Both conversions come before the row is added. A text that is no number raises here
            // and ends the reading, without leaving a row that is half filled.
            const std::string Owner = Hex(IntOf(Attr(Item, "ownerid", "0")));
            const std::string Thread = Hex(IntOf(Attr(Item, "owningthread", "0")));
            TListItem* Row = lvCriticals->Items()->Add();
            Row->SetCaption(Item.AttributeValue("ownerclass"));
            Row->SubItems()->Add(Item.AttributeValue("ownerinfo"));
            Row->SubItems()->Add(Owner);
            Row->SubItems()->Add(Thread);
            // A missing counter shows as "0", which keeps the cell a number for sorting.
            for (const char* Name : {"lockcount", "recursioncount", "entrycount", "contentioncount"})
                Row->SubItems()->Add(Attr(Item, Name, "0"));
        });
    });
}

void TdbgTraceForm::RefreshExceptions()
{
    PageControl1->SetActivePage(Sheet(this, "tsExceptions"));
    // Emptied before the call, like the instances and transactions, so a failure leaves no older
    // exceptions on view.
    lsExceptions->ClearItems();
    CallAndRead("trace.exceptions", false, [&](TxmlDocument& Reply) { lsExceptions->RefreshItems(&Reply); });
}

void TdbgTraceForm::RefreshCodeStats()
{
    try {
        CallAndRead("trace.codestats", false, [&](TxmlDocument& Reply) {
            lvCodeStats->Items()->Clear();
            ForEachItem(Reply, [&](const TxmlItem& Item) {
                // The figures stay as the server wrote them; lvCriticalsCompare reads their values
                // when it sorts.
                TListItem* Row = lvCodeStats->Items()->Add();
                Row->SetCaption(Item.AttributeValue("name"));
                Row->SubItems()->Add(Item.AttributeValue("hit"));
                Row->SubItems()->Add(Item.AttributeValue("time"));
                Row->SubItems()->Add(Item.AttributeValue("average"));
            });
        });
    } catch (...) {
        PageControl1->SetActivePage(Sheet(this, "tsCodeStats"));
        throw;
    }
    PageControl1->SetActivePage(Sheet(this, "tsCodeStats"));
}

void TdbgTraceForm::lvCriticalsColumnClick(TObject* Sender, TListColumn* Column)
{
    auto* List = dynamic_cast<TListView*>(Sender);
    if (!List || !Column)
        return;
    // Must be set before AlphaSort, whose comparisons read it. There is one field for whichever
    // lists use this handler, so it tells the column of the last click and not one per list.
    FSortColumn = Column->Index();
    // The tag holds the column's own direction, 0 ascending and 1 descending. It is flipped before
    // the sort, so a column whose tag is still 0 sorts descending on its first click, and coming
    // back to a column reverses the order it last had.
    Column->SetTag(Column->Tag() ? 0 : 1);
    List->AlphaSort();
}

void TdbgTraceForm::lvCriticalsCompare(TObject* Sender, TListItem* Item1, TListItem* Item2, int, int& Compare)
{
    auto* List = dynamic_cast<TListView*>(Sender);
    const auto Text = [&](TListItem* Item) {
        // Column 0 is the row's caption and the others are shifted by one: column 3 is SubItems 2.
        // A row with too few cells yields an empty text, which sorts after the numbers.
        if (FSortColumn == 0)
            return Item->Caption();
        const int Sub = FSortColumn - 1;
        return Sub < Item->SubItems()->Count() ? Item->SubItems()->Strings(Sub) : std::string();
    };
    const std::string A = Text(Item1), B = Text(Item2);
    // Names are text, and so are the criticals' owner and thread columns:
    // fixed-width hexadecimal, whose text order is its numeric order.
    const bool AsText = FSortColumn == 0 || (List == lvCriticals && FSortColumn <= 3);
    // Counts, times and averages order by value ("11" after "2", "2.625"
    // after "2"); a cell that is no number ("n/a") goes after the numbers
    // rather than failing the sort.
    Compare = AsText ? CompareTextNoCase(A, B) : CompareNumbers(A, B);
    // The sign is turned for the whole result, so in descending order the cells that are no number
    // come first.
    if (List && List->Columns()->Items(FSortColumn)->Tag())
        Compare = -Compare;
}

void TdbgTraceForm::SessionRowHighLight(TObject*, TXmlTreeNode* item, bool& Accept)
{
    Accept = SameText(item->ItemName(), "session");
}

void TdbgTraceForm::ExceptionRowHighLight(TObject*, TXmlTreeNode* item, bool& Accept)
{
    Accept = SameText(item->ItemName(), "exception");
}

std::string TdbgTraceForm::InstancesDrawCell(TXmlTreeNode* item, const std::string& iColumnName, TFont*, TBrush*,
                                             int)
{
    if (SameText(item->ItemName(), "instance")) {
        if (iColumnName == "tran") {
            const std::string Tran = item->AttributeValue("Transaction");
            // An empty or zero transaction is returned as it stands, not written in hexadecimal,
            // so an empty cell does not turn into "0".
            if (Tran.empty() || Tran == "0")
                return Tran;
            return Format("%x", {static_cast<int>(IntOrZero(Tran))});
        }
        // Padded with spaces to eight characters: an id of 255 shows as six spaces and "ff". A
        // text that is no number shows as 0 and does not stop the painting.
        if (iColumnName == "id")
            return Format("%8x", {static_cast<int>(IntOrZero(item->AttributeValue("id")))});
        if (iColumnName == "ref")
            return Format("%s/%s", {item->AttributeValue("RefCount"), item->AttributeValue("RefTech")});
    }
    // Session rows, and the instance columns not handled above, are left to the grid's own text.
    return lsInstances->DefaultOnGridDrawCell(item, iColumnName);
}

std::string TdbgTraceForm::TranDrawCell(TXmlTreeNode* item, const std::string& iColumnName, TFont*, TBrush*, int)
{
    const std::string& Name = item->ItemName();
    if (iColumnName == "user" && SameText(Name, "session"))
        return item->AttributeValue("user");
    if (iColumnName == "instance" && SameText(Name, "instance"))
        return Format("%8x", {static_cast<int>(IntOrZero(item->AttributeValue("id")))});
    if (iColumnName == "transaction" && SameText(Name, "transaction"))
        return item->AttributeValue("id");
    // Of the columns handled above, a row of the wrong kind falls through to here and stays blank.
    // Past this line the column is "info", whose text depends on the kind of row. There is no
    // fallback to the grid's default text, unlike in the other two drawing methods.
    if (iColumnName != "info")
        return {};
    if (SameText(Name, "session"))
        return Format(TranslateString("Session: %s"), {item->AttributeValue("sessionid")});
    if (SameText(Name, "transaction"))
        return Format(TranslateString("Transaction Context:  %s, Niveau: %s"),
                      {item->AttributeValue("trancontext"), item->AttributeValue("trancount")});
    if (SameText(Name, "instance"))
        return Format(TranslateString("ClassName:  %s, oid: %s, Caption: %s, DataBaseURL: %s"),
                      {Decoded(*item, "ClassName"), item->AttributeValue("oid"), Decoded(*item, "Caption"),
                       Decoded(*item, "DataBaseURL")});
    return {};
}

std::string TdbgTraceForm::ExceptionsDrawCell(TXmlTreeNode* item, const std::string& iColumnName, TFont*, TBrush*,
                                              int)
{
    const bool IsException = SameText(item->ItemName(), "exception");
    if (iColumnName == "exception") {
        if (!IsException)
            return {};
        const std::string Caption = Decoded(*item, "caption");
        // The class name is what stands before the first bracket: "EAbort [stopped]" gives
        // "EAbort". A caption without a bracket names no class and shows the general "EException".
        const std::size_t Bracket = Caption.find('[');
        if (Bracket == std::string::npos)
            return "EException";
        return Trim(Caption.substr(0, Bracket));
    }
    if (iColumnName == "sc") {
        // The exception row shows its whole caption here, bracket included, and the "sc" rows show
        // their own text. Other rows and columns take the default text.
        if (IsException)
            return Decoded(*item, "caption");
        if (SameText(item->ItemName(), "sc"))
            return item->Text();
    }
    return lsExceptions->DefaultOnGridDrawCell(item, iColumnName);
}

void TdbgTraceForm::ClearTrace()
{
    Write("trace.cleartrace");
}

void TdbgTraceForm::Clear(bool iMngr)
{
    lsMsgs->ClearItems();
    // The count of queries the status line shows goes with them.
    const int Left = lsSQL->RefreshItems(nullptr);
    // Another status, such as the note of a cancelled command, is left on the line; the count
    // alone is rewritten.
    if (FStatusKind == skQueryCount)
        ShowStatus(skQueryCount, Format("SQL:%d", {Left}));
    // The server comes last: the two lists are already empty, whatever becomes of the call.
    if (iMngr)
        ClearTrace();
}

void TdbgTraceForm::miClearListClick(TObject*)
{
    Clear(false);
}

void TdbgTraceForm::miRAZdbgMngrClick(TObject*)
{
    TTabSheet* Active = PageControl1->ActivePage();
    if (!Active)
        return;
    // The message list and the SQL list are emptied together by Clear, so either tab leads to the
    // same question. On "tsDump" the text goes without a question, as nothing is changed on the
    // server.
    if (Active->Name() == "tsMsgs" || Active->Name() == "tsSQL") {
        // Without a session the server's trace is not asked to go.
        if (!HasSession())
            return;
        if (MessageDlg(TranslateString("Réinitialiser la trace du serveur ? Ses messages seront perdus."),
                       mtConfirmation, {mbYes, mbNo}) != mrYes)
            return;
        Clear(true);
    } else if (Active->Name() == "tsDump") {
        MemoDump->Lines()->Clear();
    }
}

bool TdbgTraceForm::IsShortCut(TShortCut Value)
{
    // The key is compared with the menu item's own shortcut, so the exception follows if that is
    // changed. Without such an item the inherited rule decides.
    const auto* Reset = dynamic_cast<const TMenuItem*>(FindComponent("miRAZdbgMngr"));
    if (Reset && Value == Reset->ShortCut() && lsMsgs->Focused())
        return false;
    return TConsoleForm::IsShortCut(Value);
}

void TdbgTraceForm::miLockClick(TObject*)
{
    // The menu item's check mark is what gets flipped; the field, both images and the button are
    // then set from the result. A new control for the lock has to be updated here too, or the two
    // would disagree.
    FLock = !miLock->Checked();
    miLock->SetChecked(FLock);
    miLock->SetImageIndex(FLock ? 7 : 0);
    btnLock->SetImageIndex(FLock ? 7 : 0);
    btnLock->SetDown(FLock);
}

void TdbgTraceForm::miClearCachesClick(TObject*)
{
    Write("trace.clearcaches");
}

void TdbgTraceForm::miDropFormCacheClick(TObject*)
{
    Write("trace.clearformcaches");
}

void TdbgTraceForm::miDropSessionsClick(TObject*)
{
    // The database sessions are what this command changes, so their list is the one emptied when
    // it is cancelled.
    Write("trace.cleardbcaches", {}, [this] { lvSessions->Items()->Clear(); });
    PageControl1->SetActivePage(Sheet(this, "tsSessions"));
    btnRefreshClick(this);
}

void TdbgTraceForm::btnFindClick(TObject*)
{
    // The search runs in the message list, whichever tab is active.
    lsMsgs->Find(edtFind->Text());
}

// Returns an empty name when the dialog is dismissed, which callers must take as "do not save".
// The question about overwriting is asked by the dialog, so they write without asking again.
std::string TdbgTraceForm::ChooseSaveFile()
{
    TSaveDialog Dialog(nullptr);
    Dialog.SetDefaultExt("txt");
    Dialog.SetFilter("Fichier text (*.txt)|*.txt|Tous les fichiers (*.*)|*.*");
    Dialog.SetOptions({ofOverwritePrompt, ofHideReadOnly});
    if (!Dialog.Execute())
        return {};
    return Dialog.FileName();
}

void TdbgTraceForm::miSaveClick(TObject*)
{
    // Without a session no file is asked for: nothing would fill it.
    if (!HasSession())
        return;
    const std::string FileName = ChooseSaveFile();
    if (FileName.empty())
        return;
    TStringList Lines;
    // The reader has run by the time Call returns, so Lines is complete below. An exception from
    // the call leaves the method before the file is touched.
    Call("trace.refreshtrace", {}, [&](TxmlDocument& Reply) {
        if (TxmlItem* Top = Reply.DocumentElement())
            CollectMessages(*Top, Lines);
    });
    // With no messages nothing is written, and a file chosen for overwriting keeps its contents.
    if (Lines.Count() > 0)
        Lines.SaveToFile(FileName);
}

void TdbgTraceForm::miDumpMemoryClick(TObject*)
{
    if (!HasSession())
        return;
    const std::string FileName = ChooseSaveFile();
    if (FileName.empty())
        return;
    TStringList Lines;
    // Tells an empty dump from a missing one. A reply with a top element is saved even when its
    // text is empty, whereas miSaveClick writes nothing without lines; with no top element the
    // chosen file is left as it was.
    bool HasTop = false;
    Call("trace.dump", {}, [&](TxmlDocument& Reply) {
        if (TxmlItem* Top = Reply.DocumentElement()) {
            HasTop = true;
            Lines.SetText(Top->Text());
        }
    });
    if (HasTop)
        Lines.SaveToFile(FileName);
}
