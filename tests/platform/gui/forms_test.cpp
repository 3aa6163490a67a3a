/*
 * Checks that forms built from text descriptions, with their controls, menus, shortcuts, timers
 * and modal loops, behave as expected over real Qt widgets. A form class hands InitializeForm a
 * description and a list tying component names to its members, and handler names in the
 * description are matched through the method table in the class's ClassInfo. Tests then send
 * simulated clicks and keys, or touch the Qt widget directly to act as the user, and compare what
 * the handlers recorded. SampleFormTest gives each of its tests a fresh form; the others build
 * their own. Posted work takes effect only once messages are processed, so the place of each
 * ProcessMessages call matters.
 */
#include "forms.h"

#include "comctrls.h"
#include "extctrls.h"
#include "controls_p.h"
#include "guitest.h"
#include "menus.h"
#include "shellapi.h"
#include "stdctrls.h"

#include "fileutil.h"
#include "streams.h"
#include "sysutils.h"

#include "testfiles.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The sample window: what the trace console's form looks like, with
// handlers that record what reached them.
class TSampleForm : public TForm
{
public:
    // Carries the class name, the parent's information and the handler table. It is defined below
    // the class because the table takes the addresses of the class's members.
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TSampleForm(TComponent* AOwner) : TForm(AOwner)
    {
        // Each Field ties a member to the component of that name in the description. A name the
        // description lacks raises EComponentError, so the list and the fixture have to change
        // together.
        InitializeForm(ReadFixture("sample-form.txt"),
                       {Field(lvMsgs, "lvMsgs"), Field(tvBases, "tvBases"), Field(PageControl1, "PageControl1"),
                        Field(StatusBar1, "StatusBar1"), Field(btnApply, "btnApply"), Field(edFilter, "edFilter"),
                        Field(pmList, "pmList"), Field(Timer1, "Timer1")});
    }

    // These pointers start null and are filled by InitializeForm in the constructor; the form owns
    // the components, so nothing here deletes them.
    TListView* lvMsgs = nullptr;
    TTreeView* tvBases = nullptr;
    TPageControl* PageControl1 = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    TButton* btnApply = nullptr;
    TEdit* edFilter = nullptr;
    TPopupMenu* pmList = nullptr;
    TTimer* Timer1 = nullptr;
    // One entry per recorded event, in call order. Tests compare the whole vector, so an
    // unexpected extra event fails them just as a missing one does.
    std::vector<std::string> Log;
    int Ticks = 0;
    bool RaiseOnApply = false;

    // Reads lvMsgs on purpose: the entry "create:2" can only appear if the members were bound and
    // the list's two columns loaded before OnCreate ran.
    void FormCreate(TObject*) { Log.push_back("create:" + std::to_string(lvMsgs->Columns()->Count())); }
    void FormKeyDown(TObject*, std::uint16_t& Key, TShiftState Shift)
    {
        if (Key == VK_F2 && Shift.Contains(ssShift)) {
            Log.push_back("form-key");
            // Zeroing the key tells the form that it has been dealt with, so the focused control
            // does not get it as well.
            Key = 0;
        }
    }
    void btnApplyClick(TObject*)
    {
        // Logged before the throw, so the entry is there even when the handler fails.
        Log.push_back("apply");
        if (RaiseOnApply)
            throw EConvertError("'abc' is not a valid integer value");
    }
    void miRefreshClick(TObject* Sender)
    {
        // The tool button and the menu item share this handler, and Sender is the only way to tell
        // which of them called it.
        Log.push_back(Sender == FindComponent("tbRefresh") ? "refresh:button" : "refresh:menu");
    }
    void miSaveClick(TObject*) { Log.push_back("save"); }
    // Belongs to the second item with the shared Ctrl+S shortcut. An entry from here would show
    // that the wrong item had taken the key.
    void miSaveAgainClick(TObject*) { Log.push_back("save-again"); }
    void miCopyClick(TObject*) { Log.push_back("copy"); }
    void pmListPopup(TObject*) { Log.push_back("popup"); }
    // The node can be null when nothing is selected; the entry is then "node:" with no text.
    void tvBasesChange(TObject*, TTreeNode* Node) { Log.push_back("node:" + (Node ? Node->Text() : "")); }
    void PageControl1Change(TObject*) { Log.push_back("page:" + PageControl1->ActivePage()->Caption()); }
    // Records the column's Tag rather than its index, so the number comes from the description:
    // the second column, index 1, logs "column:2".
    void lvMsgsColumnClick(TObject*, TListColumn* Column) { Log.push_back("column:" + std::to_string(Column->Tag())); }
    // A positive result puts A after B. For A "10:00" and B "10:02", comparing B's caption with
    // A's gives a positive number, so "10:02" comes first.
    void lvMsgsCompare(TObject*, TListItem* A, TListItem* B, int, int& Compare)
    {
        // Newest first: the reverse of the captions.
        Compare = B->Caption().compare(A->Caption());
    }
    void lvMsgsDblClick(TObject*) { Log.push_back("dblclick"); }
    void edFilterKeyPress(TObject*, char32_t& Key)
    {
        if (Key == U'#')
            Key = 0;  // refused character
    }
    void Timer1Timer(TObject*)
    {
        // Switching the timer off in its first tick keeps Ticks at 1, however long the loop goes
        // on running.
        ++Ticks;
        Timer1->SetEnabled(false);
    }
};

// The strings are the names a description uses, as in "OnClick = miRefreshClick", and must match
// it exactly. A new handler needs a line here before a description can refer to it.
constexpr TMethodEntry SampleMethods[] = {
    PublishedHandler<&TSampleForm::FormCreate>("FormCreate"),
    PublishedHandler<&TSampleForm::FormKeyDown>("FormKeyDown"),
    PublishedHandler<&TSampleForm::btnApplyClick>("btnApplyClick"),
    PublishedHandler<&TSampleForm::miRefreshClick>("miRefreshClick"),
    PublishedHandler<&TSampleForm::miSaveClick>("miSaveClick"),
    PublishedHandler<&TSampleForm::miSaveAgainClick>("miSaveAgainClick"),
    PublishedHandler<&TSampleForm::miCopyClick>("miCopyClick"),
    PublishedHandler<&TSampleForm::pmListPopup>("pmListPopup"),
    PublishedHandler<&TSampleForm::tvBasesChange>("tvBasesChange"),
    PublishedHandler<&TSampleForm::PageControl1Change>("PageControl1Change"),
    PublishedHandler<&TSampleForm::lvMsgsColumnClick>("lvMsgsColumnClick"),
    PublishedHandler<&TSampleForm::lvMsgsCompare>("lvMsgsCompare"),
    PublishedHandler<&TSampleForm::lvMsgsDblClick>("lvMsgsDblClick"),
    PublishedHandler<&TSampleForm::edFilterKeyPress>("edFilterKeyPress"),
    PublishedHandler<&TSampleForm::Timer1Timer>("Timer1Timer"),
};
// With constinit the table is complete before any dynamic initialisation, so no other static
// object can see it half built.
constinit const TClassInfo TSampleForm::ClassInfo =
    MakeClassInfo<TSampleForm>("TSampleForm", &TForm::ClassInfo, {}, SampleMethods);

class SampleFormTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Application owns the form, yet TearDown deletes it explicitly so that no test inherits
        // the previous one's window.
        Form = new TSampleForm(Application);
        Form->Show();
        // Lets the show and layout events run, so tests read final sizes and positions.
        Application->ProcessMessages();
    }
    void TearDown() override
    {
        delete Form;
        // Drains what the deletion left in the queue, so it is not delivered during the next test.
        Application->ProcessMessages();
    }

    void FillList()
    {
        // The captions are neither ascending nor descending, so a sort in either direction has to
        // move rows. Newest first gives 10:02, 10:01, 10:00.
        for (const char* Caption : {"10:00", "10:02", "10:01"}) {
            TListItem* I = Form->lvMsgs->Items()->Add();
            I->SetCaption(Caption);
            I->SubItems()->Add(std::string("message ") + Caption);
        }
    }

    TSampleForm* Form = nullptr;
    // Collects the messages that would go to an error box, so a failing handler can be checked
    // through Errors() without anyone having to answer a dialog.
    TScriptedDialogs Dialogs;
};

TEST_F(SampleFormTest, DescriptionBuildsTheControlTree)
{
    EXPECT_EQ(Form->Log, std::vector<std::string>{"create:2"});
    // The trailing space is part of the caption and must survive the reading of the description.
    EXPECT_EQ(Form->Caption(), "Traces ");
    auto* Left = FindControl<TPanel>(Form, "pnLeft");
    auto* Filter = FindControl<TPanel>(Form, "pnFilter");
    EXPECT_EQ(Filter->Parent(), Left);
    EXPECT_EQ(Form->tvBases->Parent(), Left);
    EXPECT_EQ(FindControl<TCheckBox>(Form, "chkErrors")->Parent(), Filter);
    EXPECT_TRUE(FindControl<TCheckBox>(Form, "chkErrors")->Checked());

    // Aligned controls share the client area: tool bar above, status bar
    // below, the left panel, the splitter, then the pages fill the rest.
    const TRect Client = Form->ClientRect();
    auto* Bar = FindControl<TToolBar>(Form, "ToolBar1");
    EXPECT_EQ(Bar->BoundsRect(), Bounds(0, 0, Client.Width(), 26));
    EXPECT_EQ(Form->StatusBar1->Top(), Client.Height() - 19);
    EXPECT_EQ(Left->BoundsRect(), Rect(0, 26, 160, Client.Height() - 19));
    // The left panel is 160 wide and the pages start at 163, which leaves 3 pixels for the
    // splitter between them.
    EXPECT_EQ(Form->PageControl1->Left(), 163);
    EXPECT_EQ(Form->PageControl1->Width(), Client.Width() - 163);
    // Bounds are relative to the parent, so the tree's bottom is the panel's height and not a form
    // coordinate.
    EXPECT_EQ(Form->tvBases->BoundsRect(), Rect(0, 60, 160, Left->Height()));

    ASSERT_EQ(Form->PageControl1->PageCount(), 3);
    EXPECT_EQ(Form->PageControl1->ActivePage()->Name(), "tsMsgs");
    auto* Tabs = static_cast<QTabWidget*>(Form->PageControl1->Widget());
    // A hidden page still counts in PageCount and keeps its index; only its tab is invisible in
    // Qt.
    EXPECT_FALSE(Tabs->isTabVisible(2));  // "Droits" hidden
    ASSERT_EQ(Form->lvMsgs->Columns()->Count(), 2);
    EXPECT_EQ(Form->lvMsgs->Columns()->Items(1)->Caption(), "Message");
    EXPECT_EQ(Form->lvMsgs->Columns()->Items(0)->Width(), 80);
    EXPECT_EQ(Form->StatusBar1->Panels()->Items(1)->Text(), "http://localhost/");
    EXPECT_EQ(FindControl<TComboBox>(Form, "cbSession")->Items()->Count(), 2);
    EXPECT_EQ(FindControl<TComboBox>(Form, "cbSession")->Parent(), Bar);
    EXPECT_EQ(Form->Menu()->Items()->Items(0)->Caption(), "&Trace");
    EXPECT_EQ(Form->lvMsgs->PopupMenu(), Form->pmList);
}

TEST_F(SampleFormTest, ClicksReachTheirHandlers)
{
    ClickControl(Form->btnApply);
    ClickControl(FindControl<TToolButton>(Form, "tbRefresh"));
    // This button adds nothing to the log, so its Down state is what shows that the click arrived.
    auto* Lock = FindControl<TToolButton>(Form, "tbLock");
    ClickControl(Lock);
    EXPECT_TRUE(Lock->Down());
    ChooseMenuItem(Form->Menu()->FindItemByName("miRefresh"));
    EXPECT_EQ(Form->Log, (std::vector<std::string>{"create:2", "apply", "refresh:button", "refresh:menu"}));

    Form->PageControl1->SetActivePageIndex(1);  // by the program: no event
    // Changing the index on the Qt widget goes round SetActivePageIndex, so the page control takes
    // it for a user's choice and fires OnChange.
    auto* Tabs = static_cast<QTabWidget*>(Form->PageControl1->Widget());
    Tabs->setCurrentIndex(0);                   // by the user
    EXPECT_EQ(Form->Log.back(), "page:Msgs");
}

TEST_F(SampleFormTest, KeysGoThroughShortcutsPreviewAndControls)
{
    // Drops the "create:2" entry, so the comparison below holds only what the keys caused.
    Form->Log.clear();
    PressKey(Form->edFilter, VK_F5);                  // menu shortcut
    PressKey(Form->edFilter, 'S', {ssCtrl});          // shared shortcut: the first item takes it
    PressKey(Form->edFilter, VK_F2, {ssShift});       // the form sees it first (KeyPreview)
    EXPECT_EQ(Form->Log, (std::vector<std::string>{"refresh:menu", "save", "form-key"}));

    // Whatever the description put in the field is removed first, so the text checked below is
    // exactly what was typed.
    Form->edFilter->SetText("");
    TypeText(Form->edFilter, "a#b");
    EXPECT_EQ(Form->edFilter->Text(), "ab");          // the handler refused "#"

    Form->Log.clear();
    PressKey(Form->edFilter, VK_RETURN);              // Enter clicks the default button
    EXPECT_EQ(Form->Log, std::vector<std::string>{"apply"});
}

// A window whose menu binds the standard editing keys, as the trace
// console's does ("Effacer la liste" on Ctrl+C), beside text fields.
class TEditKeysForm : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TEditKeysForm(TComponent* AOwner) : TForm(AOwner)
    {
        // A ShortCut value is the key code plus 16384 for Ctrl: 16474 is 16384 + 90, Ctrl+Z, while
        // 116 alone is plain F5. Each item's caption names its key, which lets miKeyClick record
        // keys by caption.
        InitializeForm(R"(object EditKeysForm: TEditKeysForm
  Width = 300
  Height = 200
  Menu = MainMenu1
  object edText: TEdit
    Left = 8
    Top = 8
    Width = 120
    Height = 21
  end
  object edReadOnly: TEdit
    Left = 8
    Top = 36
    Width = 120
    Height = 21
    ReadOnly = True
  end
  object cbText: TComboBox
    Left = 8
    Top = 64
    Width = 120
    Height = 21
    Style = csDropDown
  end
  object cbList: TComboBox
    Left = 8
    Top = 92
    Width = 120
    Height = 21
    Style = csDropDownList
  end
  object btnGo: TButton
    Left = 8
    Top = 120
    Width = 80
    Height = 25
    Caption = 'Go'
  end
  object MainMenu1: TMainMenu
    object miEdit: TMenuItem
      Caption = 'Trace'
      object miUndo: TMenuItem
        Caption = 'Z'
        ShortCut = 16474
        OnClick = miKeyClick
      end
      object miCopy: TMenuItem
        Caption = 'C'
        ShortCut = 16451
        OnClick = miKeyClick
      end
      object miCut: TMenuItem
        Caption = 'X'
        ShortCut = 16472
        OnClick = miKeyClick
      end
      object miPaste: TMenuItem
        Caption = 'V'
        ShortCut = 16470
        OnClick = miKeyClick
      end
      object miAll: TMenuItem
        Caption = 'A'
        ShortCut = 16449
        OnClick = miKeyClick
      end
      object miRefresh: TMenuItem
        Caption = 'F5'
        ShortCut = 116
        OnClick = miKeyClick
      end
    end
  end
end
)",
                       {Field(edText, "edText"), Field(edReadOnly, "edReadOnly"), Field(cbText, "cbText"),
                        Field(cbList, "cbList"), Field(btnGo, "btnGo")});
    }
    TEdit* edText = nullptr;
    TEdit* edReadOnly = nullptr;
    TComboBox* cbText = nullptr;
    TComboBox* cbList = nullptr;
    TButton* btnGo = nullptr;
    std::string Run;  // the menu items the keys ran
    // The cast relies on the description naming this handler on menu items only. Captions are
    // joined without a separator, so Ctrl+Z followed by F5 reads "ZF5".
    void miKeyClick(TObject* Sender) { Run += static_cast<TMenuItem*>(Sender)->Caption(); }
};

constexpr TMethodEntry EditKeysMethods[] = {PublishedHandler<&TEditKeysForm::miKeyClick>("miKeyClick")};
constinit const TClassInfo TEditKeysForm::ClassInfo =
    MakeClassInfo<TEditKeysForm>("TEditKeysForm", &TForm::ClassInfo, {}, EditKeysMethods);

TEST(FormShortcuts, ATextFieldKeepsItsEditingKeysAndTheMenuHasThemElsewhere)
{
    // With no owner, the form lives on the stack and goes at the end of the test, even after a
    // failed expectation.
    TEditKeysForm Form(nullptr);
    Form.Show();
    Application->ProcessMessages();
    // Ctrl+Z, C, X, V, A then F5 pressed in each control: the menu items
    // they ran.
    const struct { const char* Name; TWinControl* Control; const char* Run; } Cases[] = {
        {"a text field", Form.edText, "F5"},
        {"a read-only field: copy and select all only", Form.edReadOnly, "ZXVF5"},
        {"a box one types in", Form.cbText, "F5"},
        {"a drop-down list", Form.cbList, "ZCXVAF5"},
        {"a button", Form.btnGo, "ZCXVAF5"},
    };
    // For the read-only field the keys arrive as Z, C, X, V, A, F5; the field keeps C and A, so
    // the menu runs the rest and Run reads "ZXVF5". A drop-down list has no text to edit, so it
    // keeps none of them.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Form.Run.clear();
        // The order of the keys fixes the order of letters in the expected strings; changing it
        // means changing the table too.
        for (const std::uint16_t Key : {'Z', 'C', 'X', 'V', 'A'})
            PressKey(C.Control, Key, {ssCtrl});
        PressKey(C.Control, VK_F5);
        EXPECT_EQ(Form.Run, C.Run);
    }
    // The keys do their editing in the field.
    Form.Run.clear();
    Form.edText->SetText("");
    TypeText(Form.edText, "abc");
    // One undo must take back all three typed characters, since the field is expected to be empty
    // after a single key press.
    PressKey(Form.edText, 'Z', {ssCtrl});
    EXPECT_EQ(Form.edText->Text(), "");
    TypeText(Form.edText, "abc");
    PressKey(Form.edText, 'A', {ssCtrl});
    // Asks the QLineEdit itself, because selecting all leaves the text unchanged and so shows
    // nowhere else.
    EXPECT_EQ(static_cast<QLineEdit*>(Form.edText->Widget())->selectedText(), "abc");
    // Still empty after Ctrl+Z and Ctrl+A: the field did the editing and the menu items stayed out
    // of it.
    EXPECT_EQ(Form.Run, "");
}

TEST_F(SampleFormTest, CtrlTabAndCtrlPageKeysTurnThePages)
{
    // From a control inside the pages, the hidden "Droits" skipped, round
    // both ends, as a click on the tab: OnChange follows.
    const struct { std::uint16_t Key; TShiftState Shift; const char* Page; } Steps[] = {
        {VK_TAB, {ssCtrl}, "SQL"},   {VK_TAB, {ssCtrl}, "Msgs"},          {VK_TAB, {ssCtrl, ssShift}, "SQL"},
        {VK_NEXT, {ssCtrl}, "Msgs"}, {VK_PRIOR, {ssCtrl}, "SQL"},
    };
    // Each step starts on the page the last one left, so their order matters. From Msgs, Ctrl+Tab
    // goes to SQL; the next one passes the hidden page and wraps to Msgs; Ctrl+Shift+Tab then
    // wraps backwards to SQL.
    for (const auto& S : Steps) {
        SCOPED_TRACE(S.Page);
        Form->Log.clear();
        // The key has to come from a control on the page being shown: the list on the first page,
        // the edit on the second. The cast gives both branches a common pointer type.
        PressKey(Form->PageControl1->ActivePageIndex() == 0 ? static_cast<TWinControl*>(Form->lvMsgs)
                                                            : Form->edFilter,
                 S.Key, S.Shift);
        EXPECT_EQ(Form->PageControl1->ActivePage()->Caption(), S.Page);
        // Exactly one entry per turn: a second OnChange for the same key would fail here.
        EXPECT_EQ(Form->Log, std::vector<std::string>{std::string("page:") + S.Page});
    }
    // Outside the pages, and without Ctrl, the keys do not turn them.
    Form->Log.clear();
    // The tree sits in the left panel, so Ctrl+Tab there has no page control above it to turn.
    PressKey(Form->tvBases, VK_TAB, {ssCtrl});
    PressKey(Form->edFilter, VK_NEXT);
    EXPECT_EQ(Form->PageControl1->ActivePage()->Caption(), "SQL");
    EXPECT_TRUE(Form->Log.empty());
}

TEST_F(SampleFormTest, EnterInAMemoStartsANewLine)
{
    // The form owns the memo and frees it with itself, so the test does not delete it.
    auto* Memo = new TMemo(Form);
    Memo->SetParent(Form->PageControl1->Pages(1));
    Memo->SetBounds(8, 40, 200, 80);
    Memo->Lines()->SetText("one");
    Form->Log.clear();
    PressKey(Memo, VK_RETURN);
    EXPECT_TRUE(Form->Log.empty());  // the default button is not pressed
    EXPECT_EQ(Memo->Lines()->Count(), 2);

    // Without WantReturns the memo gives Enter up: it reaches the default button, and the line
    // count stays at 2.
    Memo->SetWantReturns(false);
    PressKey(Memo, VK_RETURN);
    EXPECT_EQ(Form->Log, std::vector<std::string>{"apply"});
    EXPECT_EQ(Memo->Lines()->Count(), 2);
}

TEST_F(SampleFormTest, ListViewSortsSelectsAndReportsColumns)
{
    FillList();
    TListView* L = Form->lvMsgs;
    ASSERT_EQ(L->Items()->Count(), 3);
    // Runs lvMsgsCompare through OnCompare, so the row captioned 10:02 moves from second place to
    // first.
    L->AlphaSort();
    EXPECT_EQ(L->Items()->Item(0)->Caption(), "10:02");
    EXPECT_EQ(L->Items()->Item(2)->Caption(), "10:00");
    // The Qt row must have moved along with the wrapper. The caption is in column 0, so the first
    // sub-item is in column 1.
    EXPECT_EQ(L->Items()->Item(0)->QtItem()->text(1).toStdString(), "message 10:02");

    L->SetSelected(L->Items()->Item(1));
    EXPECT_EQ(L->Selected()->Caption(), "10:01");
    EXPECT_EQ(L->ItemFocused(), L->Items()->Item(1));

    auto* Tree = static_cast<QTreeWidget*>(L->Widget());
    // Emitting the header's signal stands for a click on the second title without having to work
    // out where it is drawn.
    emit Tree->header()->sectionClicked(1);
    EXPECT_EQ(Form->Log.back(), "column:2");
}

// A comparison that fails part-way abandons the sort whole: every row stays,
// in its order, and the list sorts again afterwards.
TEST_F(SampleFormTest, ListViewSortThatThrowsKeepsEveryRow)
{
    FillList();
    TListView* L = Form->lvMsgs;
    const auto Captions = [&] {
        std::string Text;
        for (int I = 0; I < L->Items()->Count(); ++I)
            Text += L->Items()->Item(I)->Caption() + ";";
        return Text;
    };
    const std::string Before = Captions();
    // The handler bound by the description is kept so the same list can be sorted properly after
    // the failure.
    const TLVCompareEvent Kept = L->OnCompare;
    int Calls = 0;
    struct TThrower {
        // A local struct cannot reach the test's variables, so the counter is handed in by
        // pointer.
        int* Calls;
        void Compare(TObject*, TListItem*, TListItem*, int, int&)
        {
            // Ordering three rows takes at least two comparisons, so the second call is sure to
            // come, and by then the sort is already under way.
            if (++*Calls == 2)
                throw EConvertError("'n/a' is not a valid integer value");
        }
    } Thrower{&Calls};
    L->OnCompare = MakeMethod(&Thrower, &TThrower::Compare);
    EXPECT_THROW(L->AlphaSort(), EConvertError);
    EXPECT_EQ(Captions(), Before);
    // Counts the Qt rows separately, since the wrapper's list could be intact while the widget had
    // lost some.
    EXPECT_EQ(static_cast<QTreeWidget*>(L->Widget())->topLevelItemCount(), 3);

    L->OnCompare = Kept;
    L->AlphaSort();
    EXPECT_EQ(L->Items()->Item(0)->Caption(), "10:02");
    // Each caption adds five characters and a semicolon, 18 in all for three rows; another length
    // would mean a row lost or doubled.
    EXPECT_EQ(Captions().size(), Before.size());
}

TEST_F(SampleFormTest, ListViewColumnsAddedByTheProgram)
{
    TListView* L = Form->lvMsgs;
    // The old count is also the index of the column about to be added, and is used below to find
    // it in the Qt header.
    const int Before = L->Columns()->Count();
    TListColumn* Column = L->Columns()->Add();
    EXPECT_EQ(L->Columns()->Count(), Before + 1);
    Column->SetCaption("Extra");
    Column->SetWidth(70);
    auto* Tree = static_cast<QTreeWidget*>(L->Widget());
    EXPECT_EQ(Tree->headerItem()->text(Before).toStdString(), "Extra");
    EXPECT_EQ(Tree->columnWidth(Before), 70);
}

TEST_F(SampleFormTest, ListViewItemsGoWhileSelected)
{
    TListView* L = Form->lvMsgs;
    FillList();
    L->SetSelected(L->Items()->Item(2));
    L->Items()->Delete(2);
    EXPECT_EQ(L->Items()->Count(), 2);
    // After the deletion the selection may be empty or have moved to a remaining row. Both are
    // accepted; a pointer to the deleted row is not.
    EXPECT_TRUE(!L->Selected() || L->Items()->IndexOf(L->Selected()) >= 0);

    L->SetSelected(L->Items()->Item(1));
    L->Items()->Clear();
    EXPECT_EQ(L->Items()->Count(), 0);
    EXPECT_EQ(L->Selected(), nullptr);
    // Filling the list again shows that clearing it with a row selected left it usable.
    FillList();
    EXPECT_EQ(L->Items()->Count(), 3);
}

TEST_F(SampleFormTest, ContextRequestOpensThePopupMenu)
{
    FillList();
    Form->Log.clear();
    QContextMenuEvent Request(QContextMenuEvent::Mouse, QPoint(10, 10), QPoint(10, 10));
    // Sent to the viewport, since that is the part of a Qt item view that receives mouse events.
    // sendEvent returns after handling, so the menu must open without blocking for the next lines
    // to run.
    QApplication::sendEvent(static_cast<QTreeWidget*>(Form->lvMsgs->Widget())->viewport(), &Request);
    EXPECT_EQ(Form->Log, std::vector<std::string>{"popup"});
    EXPECT_TRUE(Form->pmList->IsOpen());
    // PopupComponent tells a handler which control the menu was opened for, which matters when
    // several controls share one menu.
    EXPECT_EQ(Form->pmList->PopupComponent(), Form->lvMsgs);
    ChooseMenuItem(Form->pmList->Items()->Items(0));
    // Closed explicitly so the menu does not stay up over whatever runs next.
    Form->pmList->CloseMenu();
    EXPECT_EQ(Form->Log.back(), "copy");
}

TEST_F(SampleFormTest, TreeViewReportsTheChosenNode)
{
    TTreeNodes* Nodes = Form->tvBases->Items();
    TTreeNode* Base = Nodes->AddChild(nullptr, "BASE1");
    Nodes->AddChild(Base, "Tables");
    Nodes->AddChild(nullptr, "BASE2");
    // Count takes in nodes at every level: two roots and one child.
    EXPECT_EQ(Nodes->Count(), 3);
    // A child row has a place on screen only once its parent is expanded and the layout has run,
    // so both come before the rectangle is asked for.
    Base->Expand(false);
    Application->ProcessMessages();
    Form->Log.clear();
    auto* Tree = static_cast<QTreeWidget*>(Form->tvBases->Widget());
    const QRect R = Tree->visualItemRect(Base->Item(0)->QtItem());
    // visualItemRect answers in viewport coordinates, while the click is given in those of the
    // whole control, so the viewport's own top is added. With a viewport at 2, a row centred on 30
    // is clicked at 32.
    ClickControlAt(Form->tvBases, R.center().x(), R.center().y() + Tree->viewport()->y());
    EXPECT_EQ(Form->Log, std::vector<std::string>{"node:Tables"});
    EXPECT_EQ(Form->tvBases->Selected(), Base->Item(0));
}

TEST_F(SampleFormTest, ExceptionInAClickHandlerReachesTheErrorBox)
{
    Form->RaiseOnApply = true;
    ClickControl(Form->btnApply);
    // The exception must stop at the control's event handling instead of passing on through Qt's
    // event loop. Its message arrives unchanged and the form stays open.
    EXPECT_EQ(Dialogs.Errors(), std::vector<std::string>{"'abc' is not a valid integer value"});
    EXPECT_TRUE(Form->Visible());
}

TEST_F(SampleFormTest, TimerFiresOnceEnabled)
{
    QEventLoop Wait;
    QTimer Guard;
    QObject::connect(&Guard, &QTimer::timeout, &Wait, [&Wait] { Wait.quit(); });
    // Ends the wait after five seconds if the timer stays silent, so the test fails on Ticks
    // instead of hanging.
    Guard.start(5000);
    QTimer Poll;
    QObject::connect(&Poll, &QTimer::timeout, &Wait, [&] {
        if (Form->Ticks > 0)
            Wait.quit();
    });
    // A zero interval fires on each pass of the loop, so the wait ends soon after the first tick.
    Poll.start(0);
    Form->Timer1->SetEnabled(true);
    Wait.exec();
    EXPECT_EQ(Form->Ticks, 1);
    EXPECT_FALSE(Form->Timer1->Enabled());
}

TEST_F(SampleFormTest, ScreenshotOfTheSampleForm)
{
    FillList();
    Form->tvBases->Items()->AddChild(nullptr, "BASE1");
    Form->StatusBar1->Panels()->Items(0)->SetText("Messages : 3");
    Application->ProcessMessages();
    std::filesystem::create_directories(GUI_ARTEFACTS_DIR);
    const std::string File = std::string(GUI_ARTEFACTS_DIR) + "/sample-form.png";
    ASSERT_TRUE(GrabToPng(Form, File));
    // A size threshold rules out an empty or cut-off picture without tying the test to exact
    // pixels, which vary with fonts and style.
    EXPECT_GT(std::filesystem::file_size(File), 1000u);
    Form->PageControl1->SetActivePageIndex(1);
    Application->ProcessMessages();
    ASSERT_TRUE(GrabToPng(Form, std::string(GUI_ARTEFACTS_DIR) + "/sample-form-sql.png"));
}

// ---------------------------------------------------------------- modal forms

class TAskForm : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TAskForm(TComponent* AOwner) : TForm(AOwner)
    {
        // ModalResult 1 is mrOk and 2 is mrCancel. Default makes a button answer Enter, and Cancel
        // makes it answer Escape.
        InitializeForm(R"(object AskForm: TAskForm
  Width = 240
  Height = 120
  BorderStyle = bsDialog
  Position = poScreenCenter
  Caption = 'Authentification'
  OnCloseQuery = FormCloseQuery
  OnShow = FormShow
  object bbConnect: TButton
    Left = 40
    Top = 60
    Caption = 'Connexion'
    Default = True
    ModalResult = 1
  end
  object bbCancel: TButton
    Left = 130
    Top = 60
    Caption = 'Annuler'
    Cancel = True
    ModalResult = 2
  end
end
)",
                       {Field(bbConnect, "bbConnect"), Field(bbCancel, "bbCancel")});
    }
    TButton* bbConnect = nullptr;
    TButton* bbCancel = nullptr;
    bool AllowClose = true;
    int Shows = 0;
    int Queries = 0;
    void FormCloseQuery(TObject*, bool& CanClose)
    {
        // Counted before the answer is given, so refused attempts are included.
        ++Queries;
        CanClose = AllowClose;
    }
    void FormShow(TObject*) { ++Shows; }
};

constexpr TMethodEntry AskMethods[] = {
    PublishedHandler<&TAskForm::FormCloseQuery>("FormCloseQuery"),
    PublishedHandler<&TAskForm::FormShow>("FormShow"),
};
constinit const TClassInfo TAskForm::ClassInfo = MakeClassInfo<TAskForm>("TAskForm", &TForm::ClassInfo, {}, AskMethods);

TEST(ModalForm, EndsWithTheModalResultOfTheButtonClicked)
{
    // Act runs inside the modal loop, with the form already shown. In the third case Enter goes to
    // the focused bbCancel although bbConnect is the default button, so the result is mrCancel and
    // not mrOk.
    const struct { const char* Name; std::function<void(TAskForm&)> Act; TModalResult Result; } Cases[] = {
        {"default button", [](TAskForm& F) { ClickControl(F.bbConnect); }, mrOk},
        {"cancel by Escape", [](TAskForm& F) { PressKey(F.bbConnect, VK_ESCAPE); }, mrCancel},
        {"a focused button takes Enter", [](TAskForm& F) { PressKey(F.bbCancel, VK_RETURN); }, mrCancel},
        {"set by the program", [](TAskForm& F) { F.SetModalResult(mrYes); }, mrYes},
        {"window closed", [](TAskForm& F) { F.Widget()->close(); }, mrCancel},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A fresh form per case, so Shows starts from zero and no earlier modal result is carried
        // over.
        TAskForm Form(nullptr);
        EXPECT_EQ(RunModal(Form, [&] { C.Act(Form); }), C.Result);
        EXPECT_FALSE(Form.Visible());
        EXPECT_EQ(Form.Shows, 1);
    }
}

TEST(ModalForm, CloseQueryCanKeepItOpen)
{
    TAskForm Form(nullptr);
    Form.AllowClose = false;
    bool StillOpen = false;
    // Starts at a value the test does not expect, so finding mrNone later proves that the inner
    // step really ran.
    TModalResult Between = mrYes;
    const TModalResult R = RunModal(Form, [&] {
        ClickControl(Form.bbConnect);  // asked after this returns, and refused
        // The zero-delay step runs after the loop has asked and been refused. By then the result
        // is back to mrNone; allowing the close and clicking Cancel makes the second query and
        // ends the loop with mrCancel.
        QTimer::singleShot(0, Form.Widget(), [&] {
            StillOpen = Form.Visible();
            Between = Form.ModalResult();
            Form.AllowClose = true;
            ClickControl(Form.bbCancel);
        });
    });
    EXPECT_TRUE(StillOpen);
    EXPECT_EQ(Between, mrNone);
    EXPECT_EQ(R, mrCancel);
    EXPECT_EQ(Form.Queries, 2);
}

TEST(ModalForm, ShowRunsOnShowOnlyWhenItBecomesVisible)
{
    TAskForm Form(nullptr);
    Form.Show();
    Form.Show();
    Form.SetWindowState(wsMinimized);
    Form.SetWindowState(wsNormal);
    // Neither a second Show nor minimising and restoring counts, because the form was visible
    // throughout. Only the Show after Close adds to the count.
    EXPECT_EQ(Form.Shows, 1);
    Form.Close();
    EXPECT_FALSE(Form.Visible());
    Form.Show();
    EXPECT_EQ(Form.Shows, 2);
}

TEST(ModalForm, ReleaseFreesTheFormFromTheLoop)
{
    // Owned by Application so that its component count shows whether the form still exists.
    auto* Form = new TAskForm(Application);
    const int Before = Application->ComponentCount();
    Form->Release();
    // Release only queues the deletion, so a handler can release its own form and still return
    // into it. The pointer is dead once messages have been processed.
    EXPECT_EQ(Application->ComponentCount(), Before);
    Application->ProcessMessages();
    EXPECT_EQ(Application->ComponentCount(), Before - 1);
}

TEST(ModalForm, AFormModalAboveModalHearsClicksOverAModalWindow)
{
    // Clicks take the window system's path, where a modal window blocks
    // every window but itself and those modal above it.
    for (const bool Above : {false, true}) {
        SCOPED_TRACE(Above ? "modal above modal" : "modeless");
        TAskForm Below(nullptr);
        TAskForm Over(nullptr);
        // Set before Show, because modality is decided when the window is shown.
        Over.SetModalAboveModal(Above);
        bool Modal = false;
        TModalResult Heard = mrNone;
        RunModal(Below, [&] {
            Over.Show();
            Modal = Over.Widget()->isModal();
            // ClickControl would not do here: this click is subject to modal blocking. A modeless
            // Over is blocked by Below and its result stays mrNone, while a modal one hears the
            // click and gets mrOk.
            ClickFromMouse(Over.bbConnect);
            Heard = Over.ModalResult();
            // The upper window is closed before the lower one is told to end its loop, which lets
            // RunModal return.
            Over.Close();
            Below.SetModalResult(mrCancel);
        });
        EXPECT_EQ(Modal, Above);
        EXPECT_EQ(Heard, Above ? mrOk : mrNone);
    }
    // With no modal window up it shows modeless: the others hear their clicks.
    TAskForm Other(nullptr);
    TAskForm Over(nullptr);
    Over.SetModalAboveModal(true);
    Other.Show();
    Over.Show();
    EXPECT_FALSE(Over.Widget()->isModal());
    ClickFromMouse(Other.bbConnect);
    EXPECT_EQ(Other.ModalResult(), mrOk);
}

// Kept outside the class because it is read after the form has gone.
int LoopingFormsFreed = 0;

// OnDestroy waits in a local loop, as a form ending a server call does.
class TLoopingForm : public TForm
{
public:
    explicit TLoopingForm(TComponent* AOwner) : TForm(AOwner) { InitializeForm("object LoopingForm: TForm\nend\n"); }
    ~TLoopingForm() override
    {
        // The handler is set and BeforeDestruction called in this destructor, while the derived
        // part still exists. In the base destructor, Destroying would be called on an object that
        // is no longer a TLoopingForm.
        OnDestroy = MakeMethod(this, &TLoopingForm::Destroying);
        BeforeDestruction();
        ++LoopingFormsFreed;
    }
    // Processing messages here gives the pending release a chance to arrive in the middle of the
    // destruction.
    void Destroying(TObject*) { Application->ProcessMessages(); }
};

TEST(ModalForm, ReleasePendingWhileOnDestroyRunsALoopFreesNothingTwice)
{
    auto* Form = new TLoopingForm(nullptr);
    Form->Release();
    // Two deletions compete: this one and the one queued by Release. The queued one comes up
    // inside Destroying and again in the loop below, and the count of 1 shows that it was dropped.
    delete Form;
    Application->ProcessMessages();
    EXPECT_EQ(LoopingFormsFreed, 1);
}

TEST(ModalForm, MissingFieldIsReported)
{
    class TBadForm : public TForm
    {
    public:
        explicit TBadForm(TComponent* AOwner) : TForm(AOwner)
        {
            // The description has no components at all, so the lookup for edMissing fails inside
            // the constructor and the exception leaves through it.
            InitializeForm("object BadForm: TForm\nend\n", {Field(Missing, "edMissing")});
        }
        TEdit* Missing = nullptr;
    };
    try {
        TBadForm Form(nullptr);
        // Reached only if the constructor returned normally. The message is checked as well, since
        // the component's name in it is what leads to the wrong field.
        FAIL() << "no exception";
    } catch (const EComponentError& E) {
        EXPECT_EQ(E.Message(), "Component edMissing not found");
    }
}

} // namespace

namespace {

TEST(FormSystemCommand, MaximizeSetsTheWindowState)
{
    TForm Shown(nullptr);
    Shown.Show();
    PostMessage(Shown.Handle(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_EQ(Shown.WindowState(), wsNormal);  // posted: nothing before the loop runs
    Application->ProcessMessages();
    EXPECT_EQ(Shown.WindowState(), wsMaximized);
    EXPECT_TRUE(Shown.Widget()->isMaximized());

    // A form told before it is shown opens maximised.
    TForm Hidden(nullptr);
    // The message works through the handle of a form not yet shown: the state is stored, the
    // window stays hidden, and Show then applies it.
    PostMessage(Hidden.Handle(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    Application->ProcessMessages();
    EXPECT_EQ(Hidden.WindowState(), wsMaximized);
    EXPECT_FALSE(Hidden.Widget()->isVisible());
    Hidden.Show();
    EXPECT_TRUE(Hidden.Widget()->isMaximized());
    Hidden.SetWindowState(wsNormal);
    EXPECT_FALSE(Hidden.Widget()->isMaximized());
}

TEST(FormSystemCommand, OtherCommandsLeaveTheState)
{
    TForm Form(nullptr);
    Form.Show();
    // Another system command sent by the same route. It changes neither the state nor the
    // visibility, so only the handled command has an effect.
    constexpr unsigned ScClose = 0xF060;
    PostMessage(Form.Handle(), WM_SYSCOMMAND, ScClose, 0);
    Application->ProcessMessages();
    EXPECT_EQ(Form.WindowState(), wsNormal);
    EXPECT_TRUE(Form.Visible());
}

TEST(FormMeasures, PixelsPerInchAndScrollBarsFollowThePlatform)
{
    TForm Form(nullptr);
    EXPECT_EQ(Form.PixelsPerInch(), Form.Widget()->logicalDpiY());
    EXPECT_GT(Form.PixelsPerInch(), 0);
    // The current Qt style is the yardstick, since the thickness of a scroll bar differs from one
    // style to another.
    const int Extent = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    EXPECT_GT(Extent, 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), Extent);
    EXPECT_EQ(GetSystemMetrics(SM_CYHSCROLL), Extent);
    EXPECT_EQ(GetSystemMetrics(0), 0);
}

// The progress dialog's bar as a stored description gives it.
TEST(ProgressBar, StepsFromItsDescriptionAndStartsOverPastTheEnd)
{
    class TBarForm : public TForm
    {
    public:
        explicit TBarForm(TComponent* AOwner) : TForm(AOwner)
        {
            InitializeForm("object BarForm: TForm\n"
                           "  object ProgBar: TProgressBar\n"
                           "    Left = 8\n    Top = 76\n    Width = 277\n    Height = 13\n"
                           "    Max = 3\n    Step = 1\n"
                           "  end\nend\n",
                           {Field(ProgBar, "ProgBar")});
        }
        TProgressBar* ProgBar = nullptr;
    };
    TBarForm Form(nullptr);
    TProgressBar& Bar = *Form.ProgBar;
    auto* Q = static_cast<QProgressBar*>(Bar.Widget());
    EXPECT_EQ(Bar.Max(), 3);
    EXPECT_EQ(Bar.Step(), 1);
    EXPECT_EQ(Bar.Width(), 277);
    // With Max 3 and Step 1, the fourth step would reach 4, past the end, so the bar starts over
    // at 0.
    const int Expected[] = {1, 2, 3, 0};
    for (int E : Expected) {
        Bar.StepIt();
        EXPECT_EQ(Bar.Position(), E);
        EXPECT_EQ(Q->value(), E);
        EXPECT_EQ(Q->maximum(), 3);
    }
    // Setting a position behaves differently from stepping: 99 is cut down to the maximum instead
    // of starting over.
    Bar.SetPosition(99);
    EXPECT_EQ(Bar.Position(), 3);
    // Lowering the maximum pulls the position along, from 3 to 2, and the Qt bar follows.
    Bar.SetMax(2);
    EXPECT_EQ(Bar.Position(), 2);
    EXPECT_EQ(Q->value(), 2);
}

} // namespace

namespace {

struct TComboRecorder
{
    TComboBox* Combo = nullptr;
    std::vector<std::string> Seen;
    // Recording the index at the moment of the event shows that ItemIndex already holds the new
    // choice when OnClick runs.
    void Click(TObject*) { Seen.push_back("click " + std::to_string(Combo->ItemIndex())); }
    void Select(TObject*) { Seen.push_back("select"); }
};

TEST(ComboBoxChoice, ChoosingAnEntryClicksTheComboBox)
{
    TForm Form(nullptr);
    auto* Combo = new TComboBox(&Form);
    Combo->SetParent(&Form);
    Combo->Items()->Add("150 %");
    Combo->Items()->Add("125 %");
    TComboRecorder R{Combo, {}};
    Combo->OnClick = TNotifyEvent(&R, &TComboRecorder::Click);
    Combo->OnSelect = TNotifyEvent(&R, &TComboRecorder::Select);
    Form.Show();
    Combo->SetItemIndex(0);
    EXPECT_TRUE(R.Seen.empty());  // set by the program: no click
    // The arrow key moves the choice from entry 0 to entry 1, as a user would. OnClick comes first
    // and OnSelect after it, once each.
    PressKey(Combo, VK_DOWN);
    EXPECT_EQ(R.Seen, (std::vector<std::string>{"click 1", "select"}));
}

} // namespace

namespace {

// A dialog read hidden keeps its designed client size and title-bar buttons.
TEST(FormDescription, ClientSizeAndBorderIconsHoldBeforeItIsShown)
{
    class TSizedForm : public TForm
    {
    public:
        explicit TSizedForm(TComponent* AOwner) : TForm(AOwner)
        {
            // The size is given for the client area, without the frame, and has to read back
            // exactly before any window is on screen.
            InitializeForm("object SizedForm: TForm\n  BorderIcons = []\n  BorderStyle = bsDialog\n"
                           "  ClientHeight = 133\n  ClientWidth = 293\nend\n");
        }
    };
    TSizedForm Form(nullptr);
    EXPECT_EQ(Form.ClientWidth(), 293);
    EXPECT_EQ(Form.ClientHeight(), 133);
    EXPECT_TRUE(Form.BorderIcons().Empty());
    EXPECT_FALSE(Form.Widget()->windowFlags() & Qt::WindowCloseButtonHint);
    // A height set while hidden must outlast the first show, which is when the window receives its
    // frame.
    Form.SetClientHeight(98);
    EXPECT_EQ(Form.ClientHeight(), 98);
    Form.Show();
    EXPECT_EQ(Form.ClientHeight(), 98);
    EXPECT_EQ(Form.ClientWidth(), 293);

    TForm Plain(nullptr);
    // A plain form has the system menu icon by default, so the empty set above did come from the
    // description.
    EXPECT_TRUE(Plain.BorderIcons().Contains(biSystemMenu));
}

} // namespace
TEST(FormPosition, ReadsBackAsWrittenWhileShown)
{
    TForm Form(nullptr);
    Form.SetBounds(100, 80, 300, 200);
    Form.Show();
    // Written again from what it reads, a shown window does not creep by
    // its frame.
    for (int I = 0; I < 3; ++I) {
        // If reading and writing disagreed about the frame, each round would shift the window
        // further: with a 4-pixel border, to 104 and then 108.
        EXPECT_EQ(Form.Left(), 100);
        EXPECT_EQ(Form.Top(), 80);
        Form.SetBounds(Form.Left(), Form.Top(), Form.Width(), Form.Height());
    }
    // Moving one edge alone must also read back as written.
    Form.SetLeft(140);
    EXPECT_EQ(Form.Left(), 140);
}

namespace {

TEST(FormTitleBar, AFixedWindowShowsItsTitleWholeAndNoMaximiseButton)
{
    const struct { TFormBorderStyle Style; bool Fixed; } Cases[] = {
        {bsDialog, true}, {bsSingle, true}, {bsToolWindow, true}, {bsSizeable, false},
    };
    const std::string Title = "Création d'un droit sur un objet du serveur";
    for (const auto& C : Cases) {
        SCOPED_TRACE(static_cast<int>(C.Style));
        TForm Form(nullptr);
        Form.SetBorderStyle(C.Style);
        Form.SetCaption(Title);
        Form.SetBounds(0, 0, 120, 80);
        Form.Show();
        const Qt::WindowFlags Flags = Form.Widget()->windowFlags();
        // Without CustomizeWindowHint Qt leaves the title-bar buttons to the platform, so a
        // missing button hint then proves nothing and counts as present. A fixed window must
        // therefore have the customise flag set and the maximise hint clear.
        EXPECT_EQ(!C.Fixed, Flags.testFlag(Qt::WindowMaximizeButtonHint) || !Flags.testFlag(Qt::CustomizeWindowHint));
        EXPECT_TRUE(Flags.testFlag(Qt::WindowCloseButtonHint) || !Flags.testFlag(Qt::CustomizeWindowHint));
        if (C.Fixed) {
            // The title needs more than the 120 pixels asked for, so a fixed window is widened to
            // hold it. Equal minimum and maximum widths then keep the user from resizing it.
            EXPECT_GE(Form.Width(), WindowTitleWidth(Title));
            EXPECT_EQ(Form.Widget()->minimumWidth(), Form.Width());
            EXPECT_EQ(Form.Widget()->maximumWidth(), Form.Width());
        } else {
            EXPECT_EQ(Form.Width(), 120) << "a window the user sizes keeps its size";
        }
    }
    // A title that fits leaves the width as designed.
    TForm Small(nullptr);
    Small.SetBorderStyle(bsDialog);
    Small.SetCaption("Droit");
    Small.SetBounds(0, 0, 420, 200);
    Small.Show();
    EXPECT_EQ(Small.Width(), 420);
    // Makes sure the measure depends on the text; a constant width could satisfy the checks above.
    EXPECT_GT(WindowTitleWidth("Création de droit"), WindowTitleWidth("Droit"));
}

TEST(FormPlace, ASecondProgramsWindowsStandApartFromTheFirstOnes)
{
    TTempFolder Places;
    // Keeps the lock files in a temporary folder, so programs really running on this display
    // cannot affect the result.
    SetStandInPlaceFolder(Places.Path());
    ASSERT_EQ(ProgramPlace(), 0) << "the first program on the display";
    QDir Folder(QString::fromStdString(Places.Path()));
    // Asking for the place created its lock file. The pattern ends in the place number, 0, and
    // exactly one file may match.
    const QStringList Locks = Folder.entryList({"program-*-0.lock"}, QDir::Files);
    ASSERT_EQ(Locks.size(), 1);

    // Alone, and as a second program while another holds the first place.
    const auto Placed = [](TPosition Position) {
        // Shows a form, notes where it landed, then hides and shows it again: the offset for the
        // program's place must be applied once and not added at each show.
        auto Form = std::make_unique<TForm>(nullptr);
        Form->SetBorderStyle(bsDialog);
        Form->SetPosition(Position);
        Form->SetBounds(40, 40, 300, 200);
        Form->Show();
        const TPoint At{Form->Left(), Form->Top()};
        Form->Hide();
        Form->Show();
        EXPECT_EQ(Form->Left(), At.X) << "the same place at the next show";
        EXPECT_EQ(Form->Top(), At.Y);
        return At;
    };
    const TPoint CentredAlone = Placed(poScreenCenter);
    const TPoint DesignedAlone = Placed(poDesigned);
    EXPECT_EQ(DesignedAlone.X, 40);
    // Without an owner on screen to centre on, the screen stands in.
    EXPECT_EQ(Placed(poOwnerFormCenter), CentredAlone);
    EXPECT_EQ(Placed(poMainFormCenter), CentredAlone);

    // Setting the folder again gives up the place held so far. Without that, the non-blocking lock
    // below would fail, because flock treats a second open of the same file as another holder even
    // within one process.
    SetStandInPlaceFolder(Places.Path());
    const int Other = ::open(Folder.filePath(Locks[0]).toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(Other, 0);
    ASSERT_EQ(::flock(Other, LOCK_EX | LOCK_NB), 0);
    // Place 0 is locked through the other descriptor, so this program settles for the next one.
    EXPECT_EQ(ProgramPlace(), 1);
    const TPoint CentredSecond = Placed(poScreenCenter);
    EXPECT_EQ(Placed(poOwnerFormCenter), CentredSecond);
    const TPoint DesignedSecond = Placed(poDesigned);
    // Place 1 moves a window one step right and one step down. The designed position gets the same
    // shift as the centred one, going from 40 to 40 + ProgramPlaceStep.
    EXPECT_EQ(CentredSecond.X, CentredAlone.X + ProgramPlaceStep);
    EXPECT_EQ(CentredSecond.Y, CentredAlone.Y + ProgramPlaceStep);
    EXPECT_EQ(DesignedSecond.X, 40 + ProgramPlaceStep);
    EXPECT_EQ(DesignedSecond.Y, 40 + ProgramPlaceStep);
    ::close(Other);
    SetStandInPlaceFolder("");
    EXPECT_EQ(ProgramPlace(), 0);
}

} // namespace
