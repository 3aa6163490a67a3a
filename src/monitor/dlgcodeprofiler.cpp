/*
 * Drives the profiler of a remote server over XML-RPC: it picks units, classes and functions in a
 * tree, starts and stops the profiling, lists the measured functions and opens the source line of
 * one. Requests go through the one caller FHTTP, which is cleared around each exchange, so
 * whatever must outlast a call is copied out of the reply first. The results live in fProfiled,
 * with FRootProfiled pointing into it, and the list rows are built from there. ShowCodeProfiler
 * sets the address and the caller before showing the window, because FormShow already calls the
 * server. Once FNoServer is set or the session is gone, requests end in EAbort instead of being
 * sent.
 */
#include "dlgcodeprofiler.h"

#include "configxml.h"
#include "profresults.h"
#include "udoffile.h"
#include "xmlhttpcaller.h"

#include "ueditor.h"

#include "xmlrpcprs.h"

#include "utranslate.h"

#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlitem.h"

#include "callrunner.h"
#include "comctrls.h"
#include "dialogs.h"
#include "extctrls.h"
#include "forms.h"
#include "messages.h"
#include "stdctrls.h"

#include "graphics.h"
#include "imglist.h"

#include "appfolder.h"

#include "fileutil.h"
#include "format.h"
#include "strlists.h"
#include "sysutils.h"
#include "ustring.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

// The window that ShowCodeProfiler uses again. It does not own the form: closing and destroying
// clear it, and only while it still points at the form concerned.
TCodeProfilerForm* GlbCodeProfiler = nullptr;

// The tree, the editor and the image list are absent here because FormCreate makes them. The
// "Address" column has width 0: the user does not see it, but a double-click reads the address
// from it.
constexpr char CodeProfilerFormText[] = R"(object CodeProfilerForm: TCodeProfilerForm
  Left = 0
  Top = 0
  Caption = 'Code profiler'
  Width = 820
  Height = 339
  Position = poScreenCenter
  OnClose = FormClose
  OnCreate = FormCreate
  OnDestroy = FormDestroy
  OnShow = FormShow
  object ToolBar: TToolBar
    Left = 0
    Top = 0
    Width = 820
    Height = 26
    ButtonWidth = 24
    ShowHint = True
    object btnNewProfile: TToolButton
      Left = 0
      Top = 0
      Hint = 'New profile'
      ImageIndex = 0
      ShowHint = True
      OnClick = btnNewProfileClick
    end
    object btnSaveProfiles: TToolButton
      Left = 24
      Top = 0
      Hint = 'Save profile'
      ImageIndex = 1
      ShowHint = True
      OnClick = btnSaveProfilesClick
    end
    object cbProfiles: TComboBox
      Left = 48
      Top = 0
      Width = 145
      Height = 21
      Style = csDropDownList
      OnChange = cbProfilesChange
    end
    object ToolButton1: TToolButton
      Left = 193
      Top = 0
      Style = tbsSeparator
    end
    object btnProfile: TToolButton
      Left = 201
      Top = 0
      Hint = 'Profile '
      ImageIndex = 2
      ShowHint = True
      Style = tbsCheck
      OnClick = btnProfileClick
    end
    object btnViewSource: TToolButton
      Left = 225
      Top = 0
      Hint = 'View source'
      ImageIndex = 3
      ShowHint = True
      Style = tbsCheck
      OnClick = btnViewSourceClick
    end
    object ToolButton2: TToolButton
      Left = 249
      Top = 0
      Style = tbsSeparator
    end
    object btnCheck: TToolButton
      Left = 257
      Top = 0
      Hint = 'Check units like ... '
      ImageIndex = 4
      ShowHint = True
      OnClick = btnCheckClick
    end
    object btnUncheck: TToolButton
      Left = 281
      Top = 0
      Hint = 'Uncheck all'
      ImageIndex = 5
      ShowHint = True
      OnClick = btnUncheckClick
    end
    object ToolButton3: TToolButton
      Left = 305
      Top = 0
      Style = tbsSeparator
    end
    object btnRefreshResult: TToolButton
      Left = 313
      Top = 0
      Hint = 'Refresh results'
      ImageIndex = 6
      ShowHint = True
      OnClick = btnRefreshResultClick
    end
    object miFind: TToolButton
      Left = 337
      Top = 0
      Hint = 'Find text in results ...'
      ImageIndex = 7
      ShowHint = True
      OnClick = miFindClick
    end
    object btnClear: TToolButton
      Left = 361
      Top = 0
      Hint = 'Clear results'
      ImageIndex = 8
      ShowHint = True
      OnClick = btnClearClick
    end
  end
  object StatusBar: TStatusBar
    Left = 0
    Top = 320
    Width = 820
    Height = 19
    SimplePanel = True
  end
  object PanelEditor: TPanel
    Left = 658
    Top = 26
    Width = 162
    Height = 294
    Align = alRight
    BevelOuter = bvNone
    object PanelInfos: TPanel
      Left = 0
      Top = 0
      Width = 162
      Height = 25
      Align = alTop
      Alignment = taLeftJustify
      BevelOuter = bvNone
      Color = clInfoBk
    end
  end
  object SplitterEditor: TSplitter
    Left = 650
    Top = 26
    Width = 8
    Height = 294
    Align = alRight
  end
  object PanelLeft: TPanel
    Left = 0
    Top = 26
    Width = 650
    Height = 294
    Align = alClient
    BevelOuter = bvNone
    object PanelTreeview: TPanel
      Left = 0
      Top = 0
      Width = 650
      Height = 161
      Align = alTop
      BevelOuter = bvNone
    end
    object Splitter1: TSplitter
      Left = 0
      Top = 161
      Width = 650
      Height = 3
      Align = alTop
    end
    object lvResult: TListView
      Left = 0
      Top = 164
      Width = 650
      Height = 130
      Align = alClient
      ViewStyle = vsReport
      ReadOnly = True
      RowSelect = True
      Columns = <
        item
          Caption = 'Name'
          Width = 250
        end
        item
          Alignment = taRightJustify
          Caption = '%'
          Width = 60
        end
        item
          Alignment = taRightJustify
          Caption = 'self (ms)'
          Width = 80
        end
        item
          Alignment = taRightJustify
          Caption = 'Count'
          Width = 80
        end
        item
          Caption = 'ms'
          Width = 80
        end
        item
          Caption = 'Address'
          Width = 0
        end>
      OnColumnClick = lvResultColumnClick
      OnCompare = lvResultCompare
      OnDblClick = lvResultDblClick
    end
  end
  object OpenDialog: TOpenDialog
    Filter = 'dof files (*.dof)|*.dof'
  end
end
)";

// The strip holds GlyphCount square pictures side by side, and their positions 0 to 8 are the
// ImageIndex values of the form text. A new button picture needs a higher count and its own
// drawing at the matching index.
constexpr int GlyphSize = 16;
constexpr int GlyphCount = 9;

// The tool bar's pictures, drawn rather than shipped: new, save, profile,
// source, check, uncheck, refresh, find, clear.
void DrawGlyphs(TBitmap& Strip)
{
    Strip.SetSize(GlyphSize * GlyphCount, GlyphSize);
    TCanvas& C = Strip.Canvas();
    // Fuchsia is the mask colour that FormCreate passes to AddMasked, so whatever stays unpainted
    // becomes transparent. No picture may use it as a visible colour.
    C.Brush().SetColor(clFuchsia);
    C.FillRect(TRect{0, 0, GlyphSize * GlyphCount, GlyphSize});
    // Coordinates are relative to one picture and moved right by its index: Box(2, 2, 2, 14, 14,
    // ...) starts at x = 2 * 16 + 2 = 34 and ends at 46.
    auto Box = [&](int Index, int L, int T, int R, int B, TColor Fill) {
        const int X = Index * GlyphSize;
        C.Pen().SetColor(clBlack);
        C.Brush().SetColor(Fill);
        C.Rectangle(X + L, T, X + R, B);
    };
    auto Line = [&](int Index, int X1, int Y1, int X2, int Y2, TColor Colour) {
        const int X = Index * GlyphSize;
        C.Pen().SetColor(Colour);
        C.MoveTo(X + X1, Y1);
        C.LineTo(X + X2, Y2);
    };
    Box(0, 3, 1, 13, 15, clWhite);
    Line(0, 5, 5, 11, 5, clGray);
    Line(0, 5, 8, 11, 8, clGray);
    Box(1, 1, 1, 15, 15, clNavy);
    Box(1, 4, 2, 12, 7, clWhite);
    Box(2, 2, 2, 14, 14, clLime);
    Line(2, 5, 11, 8, 5, clGreen);
    Line(2, 8, 5, 11, 11, clGreen);
    Box(3, 2, 1, 14, 15, clWhite);
    // Text lines at y = 4, 6, 8, 10 and 12, the middle one in maroon like the line that
    // ShowSourceLine marks.
    for (int Y = 4; Y <= 12; Y += 2)
        Line(3, 4, Y, 12, Y, Y == 8 ? clMaroon : clBlue);
    Box(4, 2, 2, 14, 14, clWhite);
    Line(4, 4, 8, 7, 11, clGreen);
    Line(4, 7, 11, 12, 4, clGreen);
    Box(5, 2, 2, 14, 14, clWhite);
    Line(5, 4, 4, 12, 12, clRed);
    Line(5, 12, 4, 4, 12, clRed);
    Box(6, 3, 3, 13, 13, clAqua);
    Line(6, 5, 8, 11, 8, clBlue);
    Line(6, 9, 6, 11, 8, clBlue);
    Box(7, 2, 2, 11, 11, clWhite);
    Line(7, 10, 10, 14, 14, clBlack);
    Box(8, 2, 2, 14, 14, clWhite);
    Line(8, 4, 12, 12, 4, clGray);
}

// The text of a result row in a column; empty past the row's texts.
std::string ColumnText(const TListItem& Item, TProfilerColumn Column)
{
    if (Column == pcName)
        return Item.Caption();
    // The caption is column 0, so the sub-items start one lower: column 1 is sub-item 0. The upper
    // bound is inclusive for the same reason.
    if (Column < 1 || Column > Item.SubItems()->Count())
        return {};
    return Item.SubItems()->Strings(Column - 1);
}

} // namespace

TCodeProfilerForm::TCodeProfilerForm(TComponent* AOwner) : TConsoleForm(AOwner)
{
    // Ties the members to the components by name. A name that differs from the form text would
    // leave its pointer without the component.
    InitializeForm(CodeProfilerFormText,
                   {Field(ToolBar, "ToolBar"), Field(btnNewProfile, "btnNewProfile"),
                    Field(btnSaveProfiles, "btnSaveProfiles"), Field(cbProfiles, "cbProfiles"),
                    Field(btnProfile, "btnProfile"), Field(btnViewSource, "btnViewSource"),
                    Field(btnCheck, "btnCheck"), Field(btnUncheck, "btnUncheck"),
                    Field(btnRefreshResult, "btnRefreshResult"), Field(miFind, "miFind"),
                    Field(btnClear, "btnClear"), Field(PanelLeft, "PanelLeft"),
                    Field(PanelTreeview, "PanelTreeview"), Field(lvResult, "lvResult"),
                    Field(SplitterEditor, "SplitterEditor"), Field(PanelEditor, "PanelEditor"),
                    Field(PanelInfos, "PanelInfos"), Field(StatusBar, "StatusBar"),
                    Field(OpenDialog, "OpenDialog")});
}

TCodeProfilerForm::~TCodeProfilerForm()
{
    BeforeDestruction();
    // Compared first, since NewCodeProfiler may have made another window the current one in the
    // meantime.
    if (GlbCodeProfiler == this)
        GlbCodeProfiler = nullptr;
}

void TCodeProfilerForm::FormCreate(TObject*)
{
    FNoServer = false;
    // Owned by the form, like the editor below, so neither is deleted by hand here.
    ImageList = new TCustomImageList(this, GlyphSize, GlyphSize);
    TBitmap Strip;
    DrawGlyphs(Strip);
    ImageList->AddMasked(&Strip, clFuchsia);
    ToolBar->SetImages(ImageList);

    // The tree starts empty: FormShow adds the units, and the children of a node are fetched when
    // it is expanded.
    Treeview = NewSelectionTree(this, PanelTreeview, MakeMethod(this, &TCodeProfilerForm::TreeViewExpanding));

    Editor = new TCusEditor(this);
    Editor->SetParent(PanelEditor);
    Editor->SetAlign(alClient);
    Editor->SetReadOnly(true);
    // These two handlers are attached in code, so they need no entry in CodeProfilerMethods.
    OnResize = MakeMethod(this, &TCodeProfilerForm::FormResize);
    SplitterEditor->OnMoved = MakeMethod(this, &TCodeProfilerForm::SplitterEditorMoved);

    // Holds the window's own copy of the last results. FRootProfiled points into it and has to be
    // dropped before the document is cleared or freed.
    fProfiled = std::make_unique<TxmlDocument>(nullptr);
    FRootProfiled = nullptr;
}

void TCodeProfilerForm::FormShow(TObject*)
{
    // Every call of the opening: a window without its units or its hooked
    // functions would claim a server with none.
    try {
        // Drops the profiling state the server still holds, so that the hooked functions read two
        // lines below are not those of an earlier use.
        CallServer("profiler.clear");
        AddUnitNodes(*Treeview, FetchNames("profiler.units", {}));
        LoadHookedFunctions();
    } catch (const EAbort&) {
        // The cancel is turned into an ordinary exception, because EAbort is by convention silent
        // and the window would vanish without a word.
        NoProfiler();
        throw Exception(TranslateString(CommandCancelledText));
    } catch (...) {
        NoProfiler();
        throw;
    }
    // Reached only when the three calls succeeded; the rest is local work.
    LoadProfileNames();
    // Called directly to bring the source panel and its splitter in line with the button's initial
    // state.
    btnViewSourceClick(btnViewSource);
}

void TCodeProfilerForm::DoSessionEnded()
{
    // Its units, results and profiling were the ended session's server's,
    // and it can do nothing without a session: it goes, asking nothing more,
    // as when its opening fails.
    NoProfiler();
}

void TCodeProfilerForm::NoProfiler()
{
    // The window goes once the user action that opened it has ended, and the
    // error that action reports says why (the server's refusal, the failure,
    // or the cancel). Closed from here, the window would be freed while its
    // error box is still up, under its own code.
    CloseAfterAction();
    // From here on CallServer raises instead of sending, and FormDestroy leaves out its closing
    // "profiler.clear".
    FNoServer = true;
}

void TCodeProfilerForm::FormClose(TObject*, TCloseAction& Action)
{
    // The form is freed after closing, so the global pointer is dropped at once and the next
    // ShowCodeProfiler builds a new window.
    Action = caFree;
    if (GlbCodeProfiler == this)
        GlbCodeProfiler = nullptr;
}

void TCodeProfilerForm::FormDestroy(TObject*)
{
    // Dropped before the document it points into.
    FRootProfiled = nullptr;
    fProfiled.reset();
    if (!FNoServer && FHTTP && HasSession()) {
        // The profiling state is the server's; it may be gone already.
        const TUntoldCallFailures Untold;
        // A failure is swallowed: the window is going anyway, and an exception must not interrupt
        // its destruction.
        try {
            CallServer("profiler.clear");
        } catch (const std::exception&) {
        }
    }
    fDofFile.reset();
    if (GlbCodeProfiler == this)
        GlbCodeProfiler = nullptr;
}

// Sends one request and hands the reply's root to Read while the reply still exists. Params travel
// as the string members of a single struct; with none, no parameter is added at all. Root belongs
// to the shared caller and is gone after the final Clear, so Read has to copy what it wants to
// keep.
void TCodeProfilerForm::CallServer(std::string_view Method, const TParams& Params,
                                   const std::function<void(const TxmlItem* Root)>& Read)
{
    // With a session still open the abort carries no text, since NoProfiler's cause is reported
    // elsewhere; without one it carries the reason.
    if (FNoServer || !HasSession())
        throw EAbort(HasSession() ? std::string() : NoSessionNote());
    if (!FHTTP)
        throw Exception(TranslateString("Aucune connexion au serveur."));
    // A reply that cannot be read fails the call as a refusal does.
    const TCallScope Scope;
    // Also removes what an earlier call left behind when it threw before reaching its own last
    // Clear.
    FHTTP->Clear();
    FHTTP->Request()->SetMethodCall(Method);
    if (!Params.empty()) {
        TxmlRpcStruct* Struct = FHTTP->Request()->Params()->AddStruct();
        for (const auto& [Name, Value] : Params)
            Struct->AddString(Name, Value);
    }
    FHTTP->XMLCall(FServerURL);
    if (Read)
        Read(FHTTP->XMLResponse()->DocumentElement());
    FHTTP->Clear();
}

// Returns the names by value, so they survive the clearing of the reply. A failed call raises and
// gives no partial list.
std::vector<std::string> TCodeProfilerForm::FetchNames(std::string_view Method, const TParams& Params)
{
    std::vector<std::string> Names;
    CallServer(Method, Params, [&](const TxmlItem* Root) { Names = ProfilerReplyNames(Root); });
    return Names;
}

void TCodeProfilerForm::TreeViewExpanding(TObject*, TdbTreeNode* Node, bool&)
{
    // The tree code decides which method and parameters fit the node, and this window only
    // supplies the transport. The unnamed last argument of the handler is left as it came.
    LoadSelectionChildren(Node,
                          [this](std::string_view Method, const TParams& Params) { return FetchNames(Method, Params); });
}

void TCodeProfilerForm::LoadHookedFunctions()
{
    // A call that fails before the reply is read leaves the previous results in place. Once
    // reading has begun they are gone, and a copy that fails leaves FRootProfiled null instead of
    // dangling.
    CallServer("profiler.hookedfunctions", {}, [this](const TxmlItem* Root) {
        FRootProfiled = nullptr;
        fProfiled->Clear();
        // A copy of its own, so that the next call through the shared caller
        // leaves the results alone.
        if (Root)
            LoadfromString(*fProfiled, SaveToString(*FHTTP->XMLResponse()));
    });
    // Set only after the whole call has succeeded.
    FRootProfiled = fProfiled->DocumentElement();
}

void TCodeProfilerForm::btnProfileClick(TObject*)
{
    Screen->SetCursor(crHourGlass);
    try {
        // The button is a check button, so Down is already the state the click asks for: pressed
        // means start, released means stop.
        const bool Pressed = btnProfile->Down();
        if (Pressed) {
            // No profiling runs that the window may claim: the button comes
            // up, and the count of the earlier run goes.
            const auto NotStarted = [this](const std::string& Status) {
                btnProfile->SetDown(false);
                StatusBar->SetSimpleText(Status);
            };
            try {
                // The order is clear, add, start: functions chosen for an earlier run must be gone
                // before the new ones are added, and all of them must be known before the
                // profiling begins. An exception in any of the calls ends the start through
                // NotStarted.
                CallServer("profiler.clear");
                AddCheckedNodes(*Treeview, [this](const std::string& Unit, const std::string& Class,
                                                  const std::string& Function) {
                    CallServer("profiler.add", {{"unit", Unit}, {"class", Class}, {"function", Function}});
                });
                CallServer("profiler.start");
            } catch (const EAbort&) {
                // The cancelled call had been sent all the same.
                NotStarted(TranslateString(CommandCancelledText));
                throw;
            } catch (...) {
                NotStarted({});
                throw;
            }
            // Emptied only after the start succeeded, so a refused start leaves the earlier rows
            // readable.
            lvResult->Items()->Clear();
        } else {
            try {
                CallServer("profiler.stop");
            } catch (const EAbort&) {
                // Unlike a refusal, a cancel leaves the button released, because the request may
                // have been carried out.
                StatusBar->SetSimpleText(TranslateString(CommandCancelledText));
                throw;
            } catch (...) {
                // A refused stop leaves the server profiling: so says the
                // button, the error tells why, and the status line keeps
                // what it said of the profiling that goes on.
                btnProfile->SetDown(true);
                throw;
            }
        }
        // Tells whether the count in the status line can be trusted. A failed read is tolerated
        // after a start, and the line then stays empty.
        bool Counted = true;
        try {
            // The results are read again on "Refresh results".
            const TUntoldCallFailures Untold;
            LoadHookedFunctions();
        } catch (const std::exception&) {
            // The count of an earlier reply is not that of the functions
            // now hooked.
            Counted = false;
        }
        if (!Pressed) {
            try {
                // After a stop the results are the purpose of the click, so this read reports its
                // failure, where the one above is silent.
                FillResults();
            } catch (...) {
                StatusBar->SetSimpleText({});
                throw;
            }
            // FillResults has just read the functions itself, so the count holds even if the first
            // read failed.
            Counted = true;
        }
        // The count is the number of children under the reply's root: three hooked functions give
        // "3 procedures profiled", and a null root gives 0.
        StatusBar->SetSimpleText(
            Counted ? Format("%d procedures profiled", {FRootProfiled ? FRootProfiled->Count() : 0}) : std::string());
    } catch (...) {
        // The hourglass has to be taken back on the failing path too, or it would stay after the
        // error.
        Screen->SetCursor(crDefault);
        throw;
    }
    Screen->SetCursor(crDefault);
}

void TCodeProfilerForm::btnRefreshResultClick(TObject*)
{
    FillResults();
}

// Reads the results anew and rebuilds the rows. The old rows go before the call, so a failure
// leaves an empty list and not figures that look current.
void TCodeProfilerForm::FillResults()
{
    TListItems& Rows = *lvResult->Items();
    Rows.BeginUpdate();
    try {
        Rows.Clear();
        LoadHookedFunctions();
        for (const TProfiledRow& R : MakeProfiledRows(FRootProfiled)) {
            TListItem* Row = Rows.Add();
            Row->SetCaption(R.Caption);
            // The order of these texts is the order of the columns in the form text. ColumnText
            // finds a text by position, so sorting and the address lookup break if one is moved.
            Row->SubItems()->Add(R.Percent);
            Row->SubItems()->Add(R.SelfMs);
            Row->SubItems()->Add(R.Count);
            Row->SubItems()->Add(R.Ms);
            Row->SubItems()->Add(R.Address);
        }
    } catch (...) {
        // BeginUpdate and EndUpdate must balance on every path, or the list would stay frozen
        // after an error.
        Rows.EndUpdate();
        throw;
    }
    Rows.EndUpdate();
}

void TCodeProfilerForm::btnClearClick(TObject*)
{
    // The rows go before the server is asked, so they stay gone even if it refuses.
    lvResult->Items()->Clear();
    CallServer("profiler.clearresult");
    // The local copy is not read again here, so the root remains that of the last reply;
    // FillResults brings newer figures.
    FRootProfiled = fProfiled->DocumentElement();
}

void TCodeProfilerForm::lvResultColumnClick(TObject*, TListColumn* Column)
{
    if (!Column)
        return;
    // The cast relies on the columns of the form text standing in the order of TProfilerColumn.
    // The sort column and direction are kept outside the window, and AlphaSort then reaches them
    // through lvResultCompare.
    ProfilerColumnClicked(static_cast<TProfilerColumn>(Column->Index()));
    lvResult->AlphaSort();
}

void TCodeProfilerForm::lvResultCompare(TObject*, TListItem* Item1, TListItem* Item2, int, int& Compare)
{
    const TProfilerColumn Column = ProfilerSortColumn();
    Compare = CompareProfiledTexts(Column, ColumnText(*Item1, Column), ColumnText(*Item2, Column));
    // Descending order only flips the sign, so equal texts stay equal.
    if (ProfilerSortDescending(Column))
        Compare = -Compare;
}

// Asks the server which unit and line an address belongs to. It builds its own request because the
// address goes as an integer, while CallServer sends its parameters as strings. It returns false
// when there is no connection or the reply names no place, and raises when the call fails.
bool TCodeProfilerForm::FindSourceLine(std::int32_t Address, std::string& Unit, int& Line)
{
    // Reset first, so that an early return or an exception leaves no place from an earlier lookup.
    Unit.clear();
    Line = 0;
    if (!FHTTP)
        return false;
    if (FNoServer || !HasSession())
        throw EAbort(HasSession() ? std::string() : NoSessionNote());
    // A server that answers without a unit and line does not know the
    // address; one that refuses or fails says why, which is no "not found".
    FHTTP->Clear();
    FHTTP->Request()->SetMethodCall("profiler.find");
    FHTTP->Request()->Params()->AddStruct()->AddInt("address", Address);
    FHTTP->XMLCall(FServerURL);
    const bool Found = ReadSourceLine(FHTTP->XMLResponse()->DocumentElement(), Unit, Line);
    FHTTP->Clear();
    return Found;
}

void TCodeProfilerForm::lvResultDblClick(TObject*)
{
    // The project file is asked for once and kept until the window is destroyed. Cancelling the
    // dialog ends the double-click, and the next one asks again.
    if (!fDofFile) {
        OpenDialog->SetInitialDir(ApplicationFolder());
        if (!OpenDialog->Execute())
            return;
        fDofFile = std::make_unique<TdofFile>(OpenDialog->FileName());
    }
    TListItem* Row = lvResult->Selected();
    if (!Row)
        return;
    int Address = 0;
    // A row without a readable number is looked up as address 0.
    if (!TryStrToInt(ColumnText(*Row, pcAddress), Address))
        Address = 0;
    std::string Unit;
    int Line = 0;
    // Only a bare file name is looked up in the source folders: a server
    // naming a path could otherwise have any local file opened.
    bool Placed = false;
    // On either failure the panel is rewritten, so it does not go on naming the place of an
    // earlier row.
    try {
        Placed = FindSourceLine(Address, Unit, Line);
    } catch (const EAbort&) {
        PanelInfos->SetCaption("  " + TranslateString(CommandCancelledText));
        throw;
    } catch (...) {
        PanelInfos->SetCaption("");
        throw;
    }
    if (!Placed || !TdofFile::IsBareUnitName(Unit)) {
        // Shown in hexadecimal: address 4096 reads "1000".
        PanelInfos->SetCaption(Format("  Address %x not found", {Address}));
        return;
    }
    bool Found = false;
    const std::string FileName = fDofFile->FindUnit(Unit, &Found);
    // Written before the check on Found, so the panel names the file and line even when the file
    // turns out to be missing.
    PanelInfos->SetCaption(Format("  File:%s Line:%d", {FileName, Line}));
    // Never opened from the working folder: a unit no listed folder holds
    // is a missing file.
    if (!Found)
        throw EFOpenError("Cannot open file \"" + FileName + "\". " + SysErrorMessage(ENOENT), ENOENT);
    ShowSourceLine(FileName, Line);
}

void TCodeProfilerForm::ShowSourceLine(const std::string& FileName, int Line)
{
    // Loaded first: the caret, the top line and the attribute all refer to lines of the new text.
    Editor->LoadFromFile(FileName);
    Editor->SetCaretY(Line);
    Editor->SetTopLine(Line <= 10 ? Line : Line - 10);
    // Removes earlier marks, so that one line at most is highlighted.
    Editor->ClearAttributes();
    TedtLineAttribute* Attribute = Editor->getLineAttribute(Line);
    Attribute->SetColor(clWhite);
    Attribute->SetbkColor(clMaroon);
}

// Looks for the text in the "Name" column, ignoring case, and brings the first row that holds it
// into view. The search starts at the first row on each click, an empty text matches the first
// row, and without a match the list stays as it is.
void TCodeProfilerForm::miFindClick(TObject*)
{
    std::string Text = fSearchText;
    if (!InputQuery("Find in result", "Text to search", Text))
        return;
    // Kept in lower case for the comparison, and offered again in that form by the next search.
    fSearchText = LowerCase(Text);
    TListItems& Rows = *lvResult->Items();
    for (int I = 0; I < Rows.Count(); ++I) {
        TListItem* Row = Rows.Item(I);
        if (LowerCase(Row->Caption()).find(fSearchText) == std::string::npos)
            continue;
        lvResult->SetItemFocused(Row);
        Row->MakeVisible();
        return;
    }
}

void TCodeProfilerForm::btnCheckClick(TObject*)
{
    std::string Pattern;
    // A cancelled question changes no check marks; the "%" in the pattern is left to
    // CheckUnitsLike.
    if (!InputQuery("Check units", "Units like (use %):", Pattern))
        return;
    CheckUnitsLike(*Treeview, Pattern);
}

void TCodeProfilerForm::btnUncheckClick(TObject*)
{
    UncheckAllUnits(*Treeview);
}

void TCodeProfilerForm::btnViewSourceClick(TObject*)
{
    const bool Shown = btnViewSource->Down();
    // Fitted before it is shown, because FormResize passes over a hidden panel and the window may
    // have changed size since.
    if (Shown)
        FitSourcePanel();
    PanelEditor->SetVisible(Shown);
    SplitterEditor->SetVisible(Shown);
    // Puts the splitter on the results side of the panel: with the panel at 658 and a splitter 8
    // wide, it goes to 658 - 8 - 1 = 649.
    if (Shown)
        SplitterEditor->SetLeft(PanelEditor->Left() - SplitterEditor->Width() - 1);
}

// Derives the panel's width from its share of the window, rounded to the nearest pixel. With 820
// pixels and a share of 0.25 this gives 205, within the limits 100 and 620. In a window of 250
// pixels the upper limit would be 50; the inner max lifts it to 100, since std::clamp requires
// that its upper bound is not below its lower one.
void TCodeProfilerForm::FitSourcePanel()
{
    const int Width = static_cast<int>(ClientWidth() * FSourceShare + 0.5);
    // Enough of both sides stays to read a line and a result.
    PanelEditor->SetWidth(std::clamp(Width, 100, std::max(100, ClientWidth() - 200)));
}

void TCodeProfilerForm::FormResize(TObject*)
{
    if (PanelEditor && PanelEditor->Visible())
        FitSourcePanel();
}

// Remembers the dragged width as a share, so that later resizes keep the proportion: 205 of 820
// pixels is 0.25, which becomes 250 in a window of 1000. The test avoids a division by zero.
void TCodeProfilerForm::SplitterEditorMoved(TObject*)
{
    if (ClientWidth() > 0)
        FSourceShare = static_cast<double>(PanelEditor->Width()) / ClientWidth();
}

// ---------------------------------------------------------------- profiles

void TCodeProfilerForm::LoadProfileNames()
{
    // The section names under "profiler" are the profile names, which is why SaveProfile uses the
    // name as part of its key.
    GlbXmlConfig->ReadSections("profiler", *cbProfiles->Items());
}

void TCodeProfilerForm::btnNewProfileClick(TObject*)
{
    std::string Name;
    if (!InputQuery("Profiles", "New profile", Name))
        return;
    // The name becomes an element of the settings file: one it cannot hold
    // would leave a file that no longer loads.
    if (!IsValidProfileName(Name))
        throw Exception(Format(TranslateString("Nom de profil invalide : %s"), {Name}));
    cbProfiles->Items()->Add(Name);
    // Selected before saving, because SaveProfile takes the name from the combo box. The new
    // profile thus starts with what is checked in the tree now.
    cbProfiles->SetItemIndex(cbProfiles->Items()->Count() - 1);
    SaveProfile();
}

void TCodeProfilerForm::btnSaveProfilesClick(TObject*)
{
    SaveProfile();
}

void TCodeProfilerForm::cbProfilesChange(TObject*)
{
    LoadProfile();
}

void TCodeProfilerForm::SaveProfile()
{
    const std::string Name = cbProfiles->Text();
    // No profile is selected, so there is no key to save under.
    if (Name.empty())
        return;
    const TProfileTexts Texts = ProfileTextsOf(*Treeview);
    const std::string Key = "profiler\\" + Name;
    GlbXmlConfig->SaveString(Key + "\\units", Texts.Units);
    GlbXmlConfig->SaveString(Key + "\\classes", Texts.Classes);
    GlbXmlConfig->SaveString(Key + "\\procedures", Texts.Procedures);
    // Written to the file once, after all three texts are set.
    GlbXmlConfig->Save();
}

void TCodeProfilerForm::LoadProfile()
{
    const std::string Name = cbProfiles->Text();
    if (Name.empty())
        return;
    const std::string Key = "profiler\\" + Name;
    TProfileTexts Texts;
    Texts.Units = GlbXmlConfig->LoadString(Key + "\\units");
    Texts.Classes = GlbXmlConfig->LoadString(Key + "\\classes");
    Texts.Procedures = GlbXmlConfig->LoadString(Key + "\\procedures");
    // All three texts are read before the tree is touched, and the tree is restored from them in
    // one step.
    RestoreProfile(*Treeview, Texts);
}

// ---------------------------------------------------------------- window

TCodeProfilerForm* CodeProfilerForm()
{
    return GlbCodeProfiler;
}

// Uses the open window again or creates one, with the main form as owner when there is an
// application. A modal call returns once the window is closed; otherwise it returns at once.
void ShowCodeProfiler(std::string_view URL, TXMLRPCHttpRequest* Caller, bool Modal)
{
    if (!GlbCodeProfiler)
        GlbCodeProfiler = new TCodeProfilerForm(Application ? Application->MainForm() : nullptr);
    // The address and the caller have to be set before the window is shown, since FormShow calls
    // the server straight away and CallServer raises without a caller.
    GlbCodeProfiler->SetServerURL(URL);
    GlbCodeProfiler->SetXMLRPCHttpRequest(Caller);
    if (Modal) {
        GlbCodeProfiler->ShowModal();
        return;
    }
    GlbCodeProfiler->Show();
}

namespace {

// Maps the handler names in the form text to methods. A handler newly named in the form text needs
// an entry here as well.
constexpr TMethodEntry CodeProfilerMethods[] = {
    PublishedHandler<&TCodeProfilerForm::FormCreate>("FormCreate"),
    PublishedHandler<&TCodeProfilerForm::FormShow>("FormShow"),
    PublishedHandler<&TCodeProfilerForm::FormClose>("FormClose"),
    PublishedHandler<&TCodeProfilerForm::FormDestroy>("FormDestroy"),
    PublishedHandler<&TCodeProfilerForm::btnAddClick>("btnAddClick"),
    PublishedHandler<&TCodeProfilerForm::btnProfileClick>("btnProfileClick"),
    PublishedHandler<&TCodeProfilerForm::btnRefreshResultClick>("btnRefreshResultClick"),
    PublishedHandler<&TCodeProfilerForm::btnClearClick>("btnClearClick"),
    PublishedHandler<&TCodeProfilerForm::lvResultColumnClick>("lvResultColumnClick"),
    PublishedHandler<&TCodeProfilerForm::lvResultCompare>("lvResultCompare"),
    PublishedHandler<&TCodeProfilerForm::lvResultDblClick>("lvResultDblClick"),
    PublishedHandler<&TCodeProfilerForm::miFindClick>("miFindClick"),
    PublishedHandler<&TCodeProfilerForm::btnCheckClick>("btnCheckClick"),
    PublishedHandler<&TCodeProfilerForm::btnUncheckClick>("btnUncheckClick"),
    PublishedHandler<&TCodeProfilerForm::btnViewSourceClick>("btnViewSourceClick"),
    PublishedHandler<&TCodeProfilerForm::btnNewProfileClick>("btnNewProfileClick"),
    PublishedHandler<&TCodeProfilerForm::btnSaveProfilesClick>("btnSaveProfilesClick"),
    PublishedHandler<&TCodeProfilerForm::cbProfilesChange>("cbProfilesChange"),
};

// Creates the window for the console factory table and makes it the current one, so
// CodeProfilerForm finds it whichever way it was opened.
TConsoleForm* NewCodeProfiler(TComponent* Owner)
{
    auto* Form = new TCodeProfilerForm(Owner);
    GlbCodeProfiler = Form;
    return Form;
}

void InitializeDlgCodeProfiler() { ConsoleFactories[ckProfiler] = &NewCodeProfiler; }

// Undoes the registration, so the table keeps no pointer to this factory after the unit has been
// finalized.
void FinalizeDlgCodeProfiler() { ConsoleFactories[ckProfiler] = nullptr; }

} // namespace

constinit const TClassInfo TCodeProfilerForm::ClassInfo =
    MakeClassInfo<TCodeProfilerForm>("TCodeProfilerForm", &TConsoleForm::ClassInfo, {}, CodeProfilerMethods);

const TUnit UnitDlgCodeProfiler = {"dlgcodeprofiler", &InitializeDlgCodeProfiler, &FinalizeDlgCodeProfiler};
