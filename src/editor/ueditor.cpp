// The code editor control: metrics and layout, caret and scrolling, undo
// groups, bookmarks, folding and the upkeep of tokenizer state and folds.

#include "ueditor.h"

#include "clientedge.h"
#include "forms.h"
#include "imglist.h"
#include "menus.h"
#include "messages.h"

#include "encoding.h"
#include "format.h"
#include "sysutils.h"
#include "typinfo.h"
#include "units.h"
#include "ustring.h"
#include "classes.h"

#include <algorithm>

namespace {

// The lower limit wins when the limits cross: Clamp(5, 1, 0) gives 1.
int Clamp(int V, int Lo, int Hi)
{
    return std::max(Lo, std::min(V, Hi));
}

} // namespace

std::size_t CharLength(std::string_view S)
{
    return CodePointCount(S);
}

// Steps by whole code points, so the cut does not fall inside a UTF-8 sequence. An N beyond the
// end gives the whole text, zero or less an empty one.
std::string_view CharHead(std::string_view S, int N)
{
    std::size_t P = 0;
    for (int I = 0; I < N && P < S.size(); ++I)
        NextCodePoint(S, P);
    return S.substr(0, P);
}

// Column counts from 1. The result 0 stands for no character, before the first column as well as
// past the end.
char32_t CharAt(std::string_view S, int Column)
{
    if (Column < 1)
        return 0;
    std::size_t P = 0;
    for (int I = 1; I < Column && P < S.size(); ++I)
        NextCodePoint(S, P);
    if (P >= S.size())
        return 0;
    return NextCodePoint(S, P);
}

// ---------------------------------------------------------------- TedtSelColor

namespace {
constexpr TTypeInfo SelColorType = MakeOrdinalType(tkInteger, "TColor", INT32_MIN, INT32_MAX);
constexpr TPropInfo SelColorProps[] = {
    Property<&TedtSelColor::BG, &TedtSelColor::SetBG>("BG", SelColorType).WithDefault(clHighlight),
    Property<&TedtSelColor::FG, &TedtSelColor::SetFG>("FG", SelColorType).WithDefault(clHighlightText),
};
} // namespace

constinit const TClassInfo TedtSelColor::ClassInfo =
    MakeClassInfo<TedtSelColor>("TedtSelColor", &TPersistent::ClassInfo, SelColorProps);

// The owner is only notified, not owned, and may be null; both setters test for it.
TedtSelColor::TedtSelColor(TCustomEditor* AOwner) : FOwner(AOwner) {}

void TedtSelColor::SetBG(TColor Value)
{
    if (Value == FBG)
        return;
    FBG = Value;
    if (FOwner)
        FOwner->Invalidate();
}

void TedtSelColor::SetFG(TColor Value)
{
    if (Value == FFG)
        return;
    FFG = Value;
    if (FOwner)
        FOwner->Invalidate();
}

// ---------------------------------------------------------------- TCustomEditor

constinit const TClassInfo TCustomEditor::ClassInfo =
    MakeClassInfo<TCustomEditor>("TCustomEditor", &TCustomControl::ClassInfo);

TCustomEditor::TCustomEditor(TComponent* AOwner) : TCustomControl(AOwner)
{
    SetBounds(Left(), Top(), 200, 150);
    SetColor(clWindow);
    SetCursor(crIBeam);
    SetWantAllKeys(true);
    SetTabStop(true);
    // The store comes first, then its six callbacks. Through them a change of the text reaches the
    // methods that bring tokenizer state, folds, attributes and scroll range up to date.
    fLines = std::make_unique<TedtLines>();
    fLines->FOnAdded = [this](TObject* Sender) { LineAdded(Sender); };
    fLines->FOnDeleted = [this](int I) { LineDeleted(I); };
    fLines->FOnInserted = [this](int I) { LineInserted(I); };
    fLines->FOnLoaded = [this](TObject* Sender) { AfterLoad(Sender); };
    fLines->fOnPutted = [this](int I) { LinePut(I); };
    fLines->FOnUpdateState = [this](bool U) { LinesUpdating(U); };
    fSelectedColor = std::make_unique<TedtSelColor>(this);
    Fattributes = std::make_unique<TedtAttributeList>();
    // Paint copies the whole window from the offscreen bitmap.
    SetOpaquePaint(true);
    fTextBM = std::make_unique<TBitmap>();
    fTextBM->Canvas().Brush().SetColor(clWindow);
    // The tab settings are kept in the parser, so one has to exist before they are set. Later
    // parsers take them over in InstallParser.
    fParser = CreateParserForFile("");
    fParser->SetTabSize(5);
    fParser->SetExpandTabs(true);
    fFontDummy = std::make_unique<TFont>();
    fFontDummy->SetName("Courier New");
    fFontDummy->SetSize(10);
    Font().Assign(fFontDummy.get());
    // A starting value that matches the bounds set above. RecalcLayout does nothing without a
    // window and replaces it once there is one.
    fEditRect = TRect{44, 0, 200, 150};
    // Measures the row height, by which RecalcLayout divides.
    FontChanged();
    SetParentShowHint(true);
    SetParentCtl3D(true);
    Ctl3DChanged();
}

void TCustomEditor::Ctl3DChanged()
{
    TCustomControl::Ctl3DChanged();
    SetClientEdge(*this, Ctl3D() ? ceSunken : ceNone);
}

void TCustomEditor::Notification(TComponent* AComponent, TOperation Operation)
{
    TCustomControl::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    // A component that is going away must leave no pointer behind. The images go through their
    // setter because the gutter loses their width; the other two need no new layout.
    if (AComponent == fImages)
        SetImages(nullptr);
    if (AComponent == fGutterPopupMenu)
        fGutterPopupMenu = nullptr;
    if (AComponent == fTrace)
        fTrace = nullptr;
}

void TCustomEditor::SetGutterPopupMenu(TPopupMenu* Value)
{
    if (Value == fGutterPopupMenu)
        return;
    // The old menu is released from the notification before the new one is registered, so
    // Notification hears of the destruction of the menu held now.
    if (fGutterPopupMenu)
        fGutterPopupMenu->RemoveFreeNotification(this);
    fGutterPopupMenu = Value;
    if (Value)
        Value->FreeNotification(this);
}

void TCustomEditor::SetTrace(TListBox* Value)
{
    if (Value == fTrace)
        return;
    if (fTrace)
        fTrace->RemoveFreeNotification(this);
    fTrace = Value;
    if (Value)
        Value->FreeNotification(this);
}

// The members, the line store among them, are destroyed after this body, when the callbacks would
// otherwise reach an editor already partly gone.
TCustomEditor::~TCustomEditor()
{
    // The store's events reach this object: unbind them before it goes.
    fLines->FOnAdded = nullptr;
    fLines->FOnDeleted = fLines->FOnInserted = fLines->fOnPutted = nullptr;
    fLines->FOnLoaded = nullptr;
    fLines->FOnUpdateState = nullptr;
}

void TCustomEditor::FontChanged()
{
    TCustomControl::FontChanged();
    // A font change can come before the offscreen bitmap exists, and there is nothing to measure
    // with until then.
    if (!fTextBM)
        return;
    TCanvas& C = fTextBM->Canvas();
    C.Font().Assign(&Font());
    const TTextMetric M = C.TextMetrics();
    // At least 1, since the number of rows in the window is the client height divided by this.
    fTextHeight = std::max(1, M.Height + M.ExternalLeading);
    if (!PaintLocked())
        Invalidate();
}

void TCustomEditor::SetParent(TWinControl* Value)
{
    TCustomControl::SetParent(Value);
    if (Value == nullptr)
        return;
    // A parent stands for the window's creation: the layout and scroll bars
    // need it. A control that had a window already is laid out again.
    if (!HandleAllocated()) {
        // Creating the window passes through CreateWnd, which does the steps below itself.
        HandleNeeded();
        return;
    }
    ShowScrollBar(SB_VERT, FScrollBars == ssVertical || FScrollBars == ssBoth);
    ShowScrollBar(SB_HORZ, FScrollBars == ssHorizontal || FScrollBars == ssBoth);
    RecalcLayout();
    UpdateScrollBars();
}

void TCustomEditor::CreateWnd()
{
    TCustomControl::CreateWnd();
    if (Parent() == nullptr)
        return;
    // The order counts: the bars take room from the client area, RecalcLayout measures what is
    // left, and UpdateScrollBars uses the row and column counts found there.
    ShowScrollBar(SB_VERT, FScrollBars == ssVertical || FScrollBars == ssBoth);
    ShowScrollBar(SB_HORZ, FScrollBars == ssHorizontal || FScrollBars == ssBoth);
    RecalcLayout();
    UpdateScrollBars();
}

void TCustomEditor::Resize()
{
    TCustomControl::Resize();
    TraceText(Format("WMSize WxH:%dx%d", {Width(), Height()}));
    RecalcLayout();
    // The bar's page is the window's row count.
    UpdateScrollBars();
}

// The new entry is selected so that the list follows the latest message. Without a list the text
// is dropped.
void TCustomEditor::TraceText(std::string_view S)
{
    if (fTrace == nullptr)
        return;
    fTrace->Items()->Add(S);
    fTrace->SetItemIndex(fTrace->Items()->Count() - 1);
}

// Lays the window out from left to right: gutter with the image width, fold strip, two flag
// widths, text. With a gutter of 31, no images, a strip of 11 and a flag width of 1, the text area
// starts at 31 + 11 + 2 = 44. Whatever changes one of these widths has to call this again.
void TCustomEditor::RecalcLayout()
{
    if (!WindowExists())
        return;
    const TRect Client = ClientRect();
    int GutterRight = fGutterWidth;
    if (fImages != nullptr)
        GutterRight += fImages->Width();
    fGutterRect = TRect{Client.Left, Client.Top, GutterRight, Client.Bottom};
    fCollapseRect = TRect{GutterRight, Client.Top, GutterRight + fCollapseWidth, Client.Bottom};
    fEditRect = TRect{fCollapseRect.Right + 2 * fFlagsWidth, Client.Top, Client.Right, Client.Bottom};
    fLineRect = TRect{fEditRect.Left, 0, Client.Width(), fTextHeight};
    fPixelsInWindow = Client.Width() - GutterRight - fCollapseWidth - 2 * fFlagsWidth - 2;
    fCharsInWindow = std::max(0, fPixelsInWindow / fCharWidth);
    // Whole rows only: a client height of 150 with rows of 16 gives 9, and the part row at the
    // bottom is not counted.
    fLinesInWindow = Client.Height() / fTextHeight;
    fBottomLine = fTopLine + fLinesInWindow;
    // Kept at the client size because Paint copies the whole window from it; the lower limit of 1
    // covers a window shrunk to nothing.
    fTextBM->SetSize(std::max(1, Client.Width()), std::max(1, Client.Height()));
    // Must follow the new fEditRect, from which the offset is taken.
    UpdateTextOffset();
    if (!PaintLocked())
        Invalidate();
}

void TCustomEditor::UpdateTextOffset()
{
    // The x position where column 1 would stand, which turns negative when scrolled. With a text
    // area at 44, characters 8 wide and 10 columns scrolled off, it is 44 + 2 - 80 = -34, and a
    // right edge at 80 is drawn at -34 + 640 = 606.
    fTextOffset = fEditRect.Left + 2 - fLeftChar * fCharWidth;
    fRightEdgeOffset = fTextOffset + fCharWidth * fRightEdge;
}

void TCustomEditor::UpdateGutterWidth()
{
    if (!fGutterLineNumbers)
        return;
    const int N = LineCount();
    // Widths go in steps, so the gutter does not change with each power of ten: 250 lines take 3
    // digits, 1000 take 5. The width is then measured with two more nines as margin.
    fGutterNumberJust = N < 10 ? 1 : N < 1000 ? 3 : N < 100000 ? 5 : 7;
    TCanvas& C = fTextBM->Canvas();
    C.Font().Assign(&Font());
    const int W = C.TextWidth(std::string(static_cast<std::size_t>(fGutterNumberJust + 2), '9'));
    // This method widens the gutter but does not narrow it; it keeps its width when lines are
    // removed.
    if (W > fGutterWidth) {
        fGutterWidth = W;
        RecalcLayout();
    }
    Invalidate();
}

void TCustomEditor::SetShowLineNumber(bool Value)
{
    if (Value == fGutterLineNumbers)
        return;
    // Set before the call, because UpdateGutterWidth returns at once while numbers are off.
    // Switching them off leaves the width as it is.
    fGutterLineNumbers = Value;
    UpdateGutterWidth();
    Invalidate();
}

void TCustomEditor::SetGutterWidth(int Value)
{
    Value = std::max(Value, 0);
    if (Value == fGutterWidth)
        return;
    fGutterWidth = Value;
    RecalcLayout();
}

void TCustomEditor::SetCollapseWidth(int Value)
{
    Value = std::max(Value, 0);
    if (Value == fCollapseWidth)
        return;
    fCollapseWidth = Value;
    RecalcLayout();
}

void TCustomEditor::SetImages(TCustomImageList* Value)
{
    if (Value == fImages)
        return;
    if (fImages)
        fImages->RemoveFreeNotification(this);
    fImages = Value;
    if (Value)
        Value->FreeNotification(this);
    // The image width is part of the gutter, so the text moves when the list changes.
    RecalcLayout();
}

void TCustomEditor::SetScrollBars(TScrollStyle Value)
{
    if (Value == FScrollBars)
        return;
    FScrollBars = Value;
    // Without a window the choice is just kept; CreateWnd applies it.
    if (!WindowExists())
        return;
    ShowScrollBar(SB_VERT, Value == ssVertical || Value == ssBoth);
    ShowScrollBar(SB_HORZ, Value == ssHorizontal || Value == ssBoth);
    RecalcLayout();
    UpdateScrollBars();
    Invalidate();
}

void TCustomEditor::SetLines(TStrings* Value)
{
    if (!WindowExists() || Value == nullptr)
        return;
    fLines->Assign(*Value);
}

void TCustomEditor::SetText(std::string_view Value)
{
    // The group makes the replacement one undo step and holds painting back until it is complete.
    BeginUndoGroup();
    try {
        ClearAttributes();
        fLines->SetText(Value);
    } catch (...) {
        // The group must be closed on failure too, or the paint lock would stay and the window
        // would no longer refresh.
        EndUndoGroup();
        throw;
    }
    EndUndoGroup();
}

std::string TCustomEditor::LineText() const
{
    // The caret counts rows, and a row may stand for no line. The result is then empty; otherwise
    // it has its tabs expanded, so its columns match those on screen.
    if (fCaretY >= LineCount() || fLines->RowToLine(fCaretY) < 0)
        return {};
    return ExpandLine(fLines->GetRow(fCaretY));
}

void TCustomEditor::SetLineText(std::string_view Value)
{
    // An empty document has no line to replace, so the text becomes its first one.
    if (LineCount() == 0) {
        fLines->Add(CompressLine(Value));
        return;
    }
    if (fLines->RowToLine(fCaretY) < 0)
        return;
    // Attributes count rows from 1, the caret field from 0. An attribute marked to be cleared goes
    // when its line is edited, unless it is read-only, in which case the edit is refused. Remove
    // just takes it off the list, so it is freed here.
    if (TedtLineAttribute* A = FindAttribute(fCaretY + 1); A != nullptr && A->MustClear()) {
        if (A->AReadOnly())
            return;
        Fattributes->Remove(A);
        delete A;
    }
    fLines->setRow(fCaretY, CompressLine(Value));
}

void TCustomEditor::SetReadOnly(bool Value)
{
    if (Value == fReadOnly)
        return;
    // Set before the caret is touched, because ShowTheCaret refuses to show one in a read-only
    // editor.
    fReadOnly = Value;
    if (Value)
        HideTheCaret();
    else if (Focused())
        UpdateCaret();
}

void TCustomEditor::SetModified(bool Value)
{
    // A read-only editor cannot become modified, but the mark can still be taken away.
    if (fReadOnly && Value)
        return;
    fModified = Value;
    ModifiedChanged();
}

// A change of the modified mark is reported through the selection event, so one handler can
// refresh a whole status line.
void TCustomEditor::ModifiedChanged()
{
    OnSelectionChange(this);
}

void TCustomEditor::SetInserting(bool Value)
{
    if (Value == fInserting)
        return;
    fInserting = Value;
    if (HandleAllocated() && Focused()) {
        // The caret's width is fixed when it is created, so a change of mode makes a new one: 2
        // pixels for inserting, one character for overwriting. It is shown again if it was visible
        // before.
        const bool WasVisible = fCaretVisible;
        DestroyCaret();
        fCaretVisible = false;
        CreateCaret(fInserting ? 2 : fCharWidth, fTextHeight - 2);
        if (WasVisible)
            UpdateCaret();
    }
    OnSelectionChange(this);
}

void TCustomEditor::SetTabSize(int Value)
{
    if (fParser)
        fParser->SetTabSize(Value);
}

void TCustomEditor::SetExpandTabs(bool Value)
{
    if (fParser)
        fParser->SetExpandTabs(Value);
}

void TCustomEditor::SetDefParser(TKnownParser Value)
{
    if (Value == FdefParser)
        return;
    FdefParser = Value;
    // prsUnknown leads to the same parser that the constructor installs.
    SetParser(Value == prsUnknown ? CreateParserForFile("") : CreateParser(Value));
}

void TCustomEditor::InstallParser(std::unique_ptr<TAbstractParser> Value)
{
    // The tab settings belong to the editor's user, not to the language, so the new parser takes
    // them from the old one.
    if (fParser && Value) {
        Value->SetTabSize(fParser->TabSize());
        // Whatever the tab size, this comes out as the old parser's own setting: true stays true
        // and false stays false.
        Value->SetExpandTabs(fParser->ExpandTabs() || fParser->TabSize() == 0 ? fParser->ExpandTabs() : false);
    }
    fParser = std::move(Value);
}

// Forces the scan to the last line. Without that Rescan could stop at a line whose end state
// happens to compare equal and leave the old folds below it.
void TCustomEditor::SetParser(std::unique_ptr<TAbstractParser> Value)
{
    InstallParser(std::move(Value));
    // The stored ranges and folds belong to the old language.
    if (fParser && LineCount() > 0)
        Rescan(0, LineCount() - 1);
    Invalidate();
}

void TCustomEditor::SetEncoding(const TEncoding* Value)
{
    if (Value == fLines->Encoding())
        return;
    // The text stays, but it would be written differently, so the document counts as modified.
    fLines->SetEncoding(Value);
    SetModified(true);
}

std::string TCustomEditor::EncodingName() const
{
    const TEncoding* E = fLines->Encoding();
    return E == nullptr ? std::string() : E->EncodingName();
}

void TCustomEditor::Clear()
{
    fLines->Clear();
    ClearAttributes();
}

// Looking up a row without an attribute creates one. Use FindAttribute, as IsRowReadOnly does,
// when a mere question must not add anything.
TedtLineAttribute* TCustomEditor::getLineAttribute(int Row)
{
    if (TedtLineAttribute* A = Fattributes->Find(Row))
        return A;
    auto* A = new TedtLineAttribute(this, Row);
    Fattributes->Add(A);
    return A;
}

// Index is a position in the list, not a row; outside the list the result is null.
TedtLineAttribute* TCustomEditor::getAttribute(int Index) const
{
    if (Index < 0 || Index >= Fattributes->Count())
        return nullptr;
    return Fattributes->getItem(Index);
}

void TCustomEditor::ClearAttributes()
{
    Fattributes->Clear();
    Invalidate();
}

void TCustomEditor::ClearAttributes(TObject* iData)
{
    // Runs backwards because deleting an entry moves the ones after it down. Delete takes the
    // entry off the list and the object is freed separately.
    for (int I = Fattributes->Count() - 1; I >= 0; --I) {
        TedtLineAttribute* A = Fattributes->getItem(I);
        if (A->Data() != iData)
            continue;
        Fattributes->Delete(I);
        delete A;
    }
    Invalidate();
}

bool TCustomEditor::IsRowReadOnly(int Row) const
{
    if (fReadOnly)
        return true;
    const TedtLineAttribute* A = FindAttribute(Row);
    return A != nullptr && A->LReadOnly();
}

void TCustomEditor::CaretAtBegining()
{
    SetCaretX(1);
    SetCaretY(1);
    SetTopLine(1);
}

// ---------------------------------------------------------------- tabs

std::string TCustomEditor::ExpandLine(std::string_view Text) const
{
    // A tab runs to the next multiple of the tab size. With a size of 5, "a", tab, "b" becomes
    // "a", four blanks, "b". Text without tabs, or with expansion off, is returned unchanged.
    if (!ExpandTabs() || Text.find('\t') == std::string_view::npos)
        return std::string(Text);
    // Tabs at the end of the line are dropped, not turned into blanks.
    std::size_t End = Text.size();
    while (End > 0 && Text[End - 1] == '\t')
        --End;
    const int Tab = TabSize();
    std::string Result;
    Result.reserve(End + 16);
    int Column = 0;
    for (std::size_t I = 0; I < End; ++I) {
        const char C = Text[I];
        if (C == '\t') {
            const int Next = (Column / Tab + 1) * Tab;
            Result.append(static_cast<std::size_t>(Next - Column), ' ');
            Column = Next;
            continue;
        }
        Result += C;
        // UTF-8 continuation bytes have the form 10xxxxxx and share the column of their lead byte,
        // so an accented letter takes one column.
        if ((static_cast<unsigned char>(C) & 0xC0) != 0x80)
            ++Column;
    }
    return Result;
}

// Gives the number of columns the first N characters fill. For "a", tab, "b" with a tab size of 5,
// N = 2 gives 5. Characters past the end count one column each: N = 5 gives 6 + 2 = 8. Unlike
// ExpandLine it also counts tabs at the end.
int TCustomEditor::ExpandedLength(std::string_view Text, int N) const
{
    if (!ExpandTabs())
        return N;
    const int Tab = TabSize();
    int Column = 0;
    int Chars = 0;
    for (std::size_t I = 0; I < Text.size() && Chars < N; ++I) {
        const unsigned char C = static_cast<unsigned char>(Text[I]);
        if ((C & 0xC0) == 0x80)
            continue;
        ++Chars;
        Column = C == '\t' ? (Column / Tab + 1) * Tab : Column + 1;
    }
    return Column + (N - Chars);
}

// ---------------------------------------------------------------- caret

int TCustomEditor::CaretPixelX()
{
    if (CaretX() < 2)
        return fTextOffset;
    std::string Row = LineText();
    const int Chars = static_cast<int>(CharLength(Row));
    // The caret may stand beyond the end of the line. Blanks fill the gap so that it can be
    // measured: "ab" with four columns before the caret is measured as "ab" and two blanks.
    if (Chars < fCaretX)
        Row.append(static_cast<std::size_t>(fCaretX - Chars), ' ');
    TCanvas& C = fTextBM->Canvas();
    C.Font().Assign(&Font());
    return fTextOffset + RowTextWidth(C, CharHead(Row, fCaretX));
}

int TCustomEditor::CaretPixelY()
{
    // Relative to the top row, both counted from 0. With rows of 16, a caret on row 7 and a top
    // row of 5 it gives 33; a caret above the window gives a negative value.
    fCaretYPix = fTextHeight * (fCaretY - fTopLine) + 1;
    return fCaretYPix;
}

void TCustomEditor::UpdateCaret()
{
    if (!HandleAllocated())
        return;
    SetCaretPos(CaretPixelX(), CaretPixelY());
    ShowTheCaret();
}

void TCustomEditor::ShowTheCaret()
{
    if (!HandleAllocated() || fReadOnly)
        return;
    ShowCaret();
    fCaretVisible = true;
}

void TCustomEditor::HideTheCaret()
{
    // On Windows hiding adds up, so a second HideCaret would need a second ShowCaret. The flag
    // keeps the hides from piling up.
    if (!fCaretVisible || !HandleAllocated())
        return;
    HideCaret();
    fCaretVisible = false;
}

void TCustomEditor::DoEnter()
{
    TCustomControl::DoEnter();
    // The caret exists only while the editor has the focus, since on Windows a message queue has a
    // single caret. DoExit destroys it.
    CreateCaret(fInserting ? 2 : fCharWidth, fTextHeight - 2);
    UpdateCaret();
    FocusReceived();
    Invalidate();
}

void TCustomEditor::DoExit()
{
    TCustomControl::DoExit();
    HideTheCaret();
    DestroyCaret();
    fCaretVisible = false;
    FocusLost();
    Invalidate();
}

void TCustomEditor::SelectionChanged()
{
    OnSelectionChange(this);
}

// Takes a column from 1 and stores it from 0. There is no upper limit, so the caret may stand past
// the end of the line.
void TCustomEditor::SetCaretX(int Value)
{
    Value = std::max(Value, 1);
    fCaretX = Value - 1;
    // A column left of the view becomes its first column. The opposite side is handled by
    // EnsureColumnVisible, which is put off while painting is locked.
    if (fCaretX < fLeftChar)
        SetLeftChar(Value);
    UpdateBracketMatch();
    if (!PaintLocked()) {
        EnsureColumnVisible(fCaretX);
        UpdateCaret();
    }
    SelectionChanged();
}

void TCustomEditor::SetCaretY(int Value)
{
    // A row past the last one holds no line: what is typed there would be lost.
    const int V = Clamp(Value - 1, 0, std::max(RowCount() - 1, 0));
    if (V == fCaretY)
        return;
    fCaretY = V;
    if (!PaintLocked())
        Invalidate();
    UpdateBracketMatch();
    UpdateCaret();
    SelectionChanged();
}

void TCustomEditor::EnsureColumnVisible(int Column)
{
    // Scrolls to the right just far enough. With 80 columns shown from column 1 and a wanted
    // column of 100, 81 is less than 100 and the view moves to start at 20.
    if (LeftChar() + CharsInWindow() < Column)
        SetLeftChar(Column - CharsInWindow());
}

// Finds the first character whose right edge lies beyond X. With an offset of 46 and characters 8
// wide, X = 60 is past the first edge at 54 and before the second at 62, so the result is 2. A
// point behind the text gives the column after the last character.
int TCustomEditor::ColumnAtX(int X)
{
    TCanvas& C = fTextBM->Canvas();
    C.Font().Assign(&Font());
    const std::string Row = LineText();
    const int Length = static_cast<int>(CharLength(Row));
    for (int I = LeftChar(); I <= Length; ++I)
        if (X < fTextOffset + RowTextWidth(C, CharHead(Row, I)))
            return I;
    return Length + 1;
}

void TCustomEditor::MoveCaretToPoint(int X, int Y)
{
    // The row has to be set first, because ColumnAtX measures the text of the caret's row.
    SetCaretY(RowAtY(Y));
    SetCaretX(ColumnAtX(X));
}

// ---------------------------------------------------------------- scrolling

void TCustomEditor::SetTopLine(int Value)
{
    if (Value == TopLine())
        return;
    // Rows, not lines: a top row past the last one would show an empty window.
    Value = Clamp(Value, 1, std::max(RowCount(), 1));
    // The argument counts from 1, the field from 0. The bottom row comes out as the new top plus
    // the rows in the window, the same as in RecalcLayout.
    fTopLine = Value - 1;
    fBottomLine = Value + fLinesInWindow - 1;
    UpdateScrollBars();
    if (WindowExists() && !PaintLocked())
        Invalidate();
}

// Returns how far the view really moved, which can be less than asked: from top row 3, N = -10
// stops at row 1 and gives -2.
int TCustomEditor::ScrollLines(int N)
{
    if (N == 0)
        return 0;
    const int Old = TopLine();
    const int Value = Clamp(Old + N, 1, std::max(RowCount(), 1));
    fTopLine = Value - 1;
    fBottomLine = Value + fLinesInWindow - 1;
    UpdateScrollBars();
    if (!PaintLocked())
        Invalidate();
    if (HandleAllocated())
        SetScrollPos(SB_VERT, TopLine());
    return Value - Old;
}

void TCustomEditor::SetLeftChar(int Value)
{
    if (Value == LeftChar())
        return;
    Value = std::max(Value, 1);
    fLeftChar = Value - 1;
    // The offset depends on the first column and must be renewed before text is drawn or measured
    // again.
    UpdateTextOffset();
    UpdateScrollBars();
    if (!PaintLocked())
        Invalidate();
}

void TCustomEditor::CaretInView()
{
    const int Half = fLinesInWindow / 2;
    // A caret out of view is brought to about the middle. With 20 rows shown from row 1 and the
    // caret on row 100, the new top row is 100 - 10 + 1 = 91.
    if (CaretY() < TopLine() - 1)
        SetTopLine(std::max(CaretY() - Half + 1, 1));
    else if (CaretY() > TopLine() + LinesInWindow())
        SetTopLine(CaretY() - Half + 1);
}

void TCustomEditor::UpdateScrollBars()
{
    // Calls made while painting is locked are not lost: the last UnlockPaint calls this again.
    if (!WindowExists() || PaintLocked())
        return;
    if (FScrollBars == ssVertical || FScrollBars == ssBoth) {
        TScrollInfo Info;
        Info.Min = 0;
        // The bar scrolls the rows: the lines folded blocks hide take no room.
        Info.Max = RowCount();
        Info.Page = static_cast<unsigned>(std::max(fLinesInWindow, 0));
        Info.Pos = fTopLine;
        SetScrollInfo(SB_VERT, Info);
        // When the rows fit in the window the bar is disabled, not hidden, so the client width
        // does not change with the length of the text.
        EnableScrollBar(SB_VERT, RowCount() > fLinesInWindow);
        ShowScrollBar(SB_VERT, true);
    }
    if (FScrollBars == ssHorizontal || FScrollBars == ssBoth) {
        TScrollInfo Info;
        Info.Min = 1;
        Info.Max = 1024 - fLinesInWindow;
        Info.Page = static_cast<unsigned>(std::max(fCharsInWindow, 0));
        Info.Pos = fLeftChar;
        SetScrollInfo(SB_HORZ, Info);
        ShowScrollBar(SB_HORZ, true);
    }
}

void TCustomEditor::SetVerticalRange()
{
    if (!WindowExists() || FScrollBars == ssNone || FScrollBars == ssHorizontal)
        return;
    // The present settings are read back so that the page size survives; the range and position
    // are what change.
    TScrollInfo Info = GetScrollInfo(SB_VERT);
    Info.Min = 1;
    Info.Max = RowCount();
    // Rows that went take the top row, and the position, with them.
    Info.Pos = std::min(Info.Pos, std::max(Info.Max, Info.Min));
    SetScrollInfo(SB_VERT, Info);
}

// Turns each request into a relative move and leaves the limits to ScrollLines. A thumb position
// is absolute, so the present top row is taken off. SB_TOP asks for one row too many and is
// stopped at row 1.
void TCustomEditor::VScroll(unsigned Request, int Pos)
{
    int N = 0;
    switch (Request) {
    case SB_LINEUP: N = -1; break;
    case SB_LINEDOWN: N = 1; break;
    case SB_PAGEUP: N = -LinesInWindow(); break;
    case SB_PAGEDOWN: N = LinesInWindow(); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: N = Pos - TopLine(); break;
    case SB_TOP: N = -TopLine(); break;
    case SB_BOTTOM: N = RowCount() - TopLine(); break;
    default: break;
    }
    ScrollLines(N);
}

void TCustomEditor::HScroll(unsigned Request, int Pos)
{
    int N = 0;
    switch (Request) {
    case SB_LINELEFT: N = -1; break;
    case SB_LINERIGHT: N = 1; break;
    case SB_PAGELEFT: N = -CharsInWindow(); break;
    case SB_PAGERIGHT: N = CharsInWindow(); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: N = Pos - LeftChar(); break;
    // LeftChar is fLeftChar + 1, so this returns to column 1. SetLeftChar also stops the other
    // moves there.
    case SB_LEFT: N = -fLeftChar; break;
    // No column limit is ever set, so the right end has nowhere to go.
    default: break;
    }
    if (N != 0)
        SetLeftChar(LeftChar() + N);
}

bool TCustomEditor::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos)
{
    // The inherited handling goes first and may use the movement up. Otherwise the view moves one
    // row per call, whatever the size of WheelDelta.
    if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos))
        return true;
    if (WheelDelta < 0 && TopLine() < RowCount())
        ScrollLines(1);
    else if (WheelDelta > 0 && TopLine() > 1)
        ScrollLines(-1);
    Invalidate();
    return true;
}

void TCustomEditor::WndProc(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_VSCROLL:
        // The low 16 bits of WParam hold the request, the next 16 the thumb position.
        VScroll(static_cast<unsigned>(Message.WParam & 0xFFFF), static_cast<int>((Message.WParam >> 16) & 0xFFFF));
        return;
    case WM_HSCROLL:
        HScroll(static_cast<unsigned>(Message.WParam & 0xFFFF), static_cast<int>((Message.WParam >> 16) & 0xFFFF));
        return;
    case WM_MOUSEONWORD: {
        const int X = static_cast<int>(Message.WParam);
        const int Y = static_cast<int>(Message.LParam);
        // The message carries the point it was sent for. If the mouse has been noted elsewhere
        // since, the point no longer matches and nothing is reported.
        if (OnMouseOnWord && X == FMouseX && Y == FMouseY) {
            const std::string Word = WordAtPoint(FMouseX, FMouseY, MouseWordBackChars(), IdentifierChars());
            if (!Word.empty()) {
                const TPoint OnScreen = ClientToScreen(TPoint{FMouseX, FMouseY});
                OnMouseOnWord(this, FMouseShift, OnScreen.X, OnScreen.Y, Word);
            }
        }
        FMouseX = 0;
        FMouseY = 0;
        return;
    }
    default:
        TCustomControl::WndProc(Message);
    }
}

// ---------------------------------------------------------------- undo groups

std::string TCustomEditor::CaretState() const
{
    // The numbers count from 1, for example "3:12:5:" for column 3, row 12, top row 5. The last
    // colon is needed: RestoreCaretState looks for one after each number.
    return Format("%d:%d:%d:", {CaretX(), CaretY(), TopLine()});
}

void TCustomEditor::RestoreCaretState(std::string_view State)
{
    int Values[3];
    std::size_t P = 0;
    // The three numbers are read before the first is applied, so a malformed state leaves the
    // caret where it was. "3:12" fails at its second number, which has no colon behind it.
    for (int& V : Values) {
        const std::size_t Colon = State.find(':', P);
        if (Colon == std::string_view::npos)
            throw EConvertError(Format("'%s' is not a valid integer value", {std::string(State.substr(P))}));
        V = StrToInt(State.substr(P, Colon - P));
        P = Colon + 1;
    }
    SetCaretX(Values[0]);
    SetCaretY(Values[1]);
    SetTopLine(Values[2]);
}

void TCustomEditor::BeginUndoGroup()
{
    // The caret is recorded before the first edit here and after the last one in EndUndoGroup.
    // Groups may nest, and each needs its EndUndoGroup, after an exception too, because this also
    // locks painting.
    fLines->BeginGroup(CaretState());
    ++fUndoGroups;
    LockPaint();
}

void TCustomEditor::EndUndoGroup()
{
    fLines->EndGroup(CaretState());
    fUndoGroups = std::max(fUndoGroups - 1, 0);
    SetModified(true);
    // Unlocked last, so the scroll bars and the repaint see the finished state. The document is
    // marked modified even if the group changed nothing.
    UnlockPaint();
}

void TCustomEditor::UnlockPaint()
{
    // One unlock too many is ignored. In nested locks just the outermost unlock refreshes the
    // window.
    if (fPaintLock == 0)
        return;
    if (--fPaintLock == 0) {
        UpdateScrollBars();
        Invalidate();
    }
}

// ---------------------------------------------------------------- bookmarks and folds

void TCustomEditor::ToggleBookmark(int Key)
{
    if (Key < 0 || Key > 9)
        return;
    // A slot holds a row counted from 1, and 0 means free. Setting a bookmark first clears other
    // slots on the same row, so a row has one bookmark at most.
    int& Slot = fCaretSignets[static_cast<std::size_t>(Key)];
    if (Slot != 0) {
        Slot = 0;
    } else {
        for (int& Other : fCaretSignets)
            if (Other == CaretY())
                Other = 0;
        Slot = CaretY();
    }
    Invalidate();
}

void TCustomEditor::GotoBookmark(int Key)
{
    if (Key < 0 || Key > 9)
        return;
    const int Row = fCaretSignets[static_cast<std::size_t>(Key)];
    if (Row == 0)
        return;
    // SetCaretY limits the row, so a bookmark beyond the present last row leads to the last row.
    SetCaretY(Row);
    CaretInView();
}

void TCustomEditor::ClearBookmarks()
{
    fCaretSignets.fill(0);
}

void TCustomEditor::ToggleFold(int Row)
{
    // The caret stays on its line, which the rows below a fold no longer show.
    const TPointLines Points = PointLines();
    // -1 stands for the whole document. The initial state is turned over with it, so that blocks
    // found later start folded or open like the rest.
    if (Row == -1) {
        fCollapseInitialState = !fCollapseInitialState;
        fLines->ToggleAllBlocks();
    } else if (!fLines->ToggleRow(Row - 1)) {
        // No block was toggled on that row, so no point has moved and nothing needs repainting.
        return;
    }
    PutPointsOnLines(Points);
    UpdateScrollBars();
    Invalidate();
}

bool TCustomEditor::NoteBlockStart(int Row)
{
    // A block found folded (all blocks fold as they are found after a fold
    // of all) moves the rows below it.
    const TPointLines Points = PointLines();
    const int Rows = RowCount();
    const bool Folded = fLines->FlagBlockStartRow(Row, fCollapseInitialState);
    PutPointsOnLines(Points);
    if (RowCount() != Rows)
        UpdateScrollBars();
    OnCollapse(this);
    return Folded;
}

void TCustomEditor::NoteBlockEnd(int Row)
{
    fLines->FlagBlockEndRow(Row);
    OnCollapse(this);
}

// ---------------------------------------------------------------- tokenizer state and folds

void TCustomEditor::ScanFolds(int I)
{
    // The caller must have set the parser to the state in which this line starts. The walk to the
    // end of the line leaves it in the end state, which the callers then store for the next line.
    const std::string Line = fLines->Strings(I);
    fParser->SetLine(Line);
    // The sum of openings and closings decides: a block opened and closed on the same line gives 0
    // and no flag, one opening and two closings give -1 and a block end. Two openings still flag
    // one start.
    int Total = 0;
    while (!fParser->GetEol()) {
        switch (fParser->Collapsable()) {
        case CollapseBegin: ++Total; break;
        case CollapseEnd:
        case CollapseCancel: --Total; break;
        default: break;
        }
        fParser->Next();
    }
    // An edit that makes a folded block's header no header (a comment
    // opened above it) takes its fold away: undoing the edit brings it back.
    const TLineFlags Flags = fLines->getLineFlags(I);
    // Logged before the flags change below, and only inside an undo group. Flags is a copy from
    // before the change.
    if (Total < 1 && fUndoGroups > 0 && Flags.Contains(lfBlockStart) && Flags.Contains(lfBlockCollapsed))
        fLines->LogLine(I);
    if (Total >= 1)
        fLines->FlagBlockStart(I, false);
    else if (Total < 0)
        fLines->FlagBlockEnd(I);
    else
        fLines->ClearBlockFlags(I);
}

void TCustomEditor::Rescan(int I, int ForceTo)
{
    if (!fParser || I < 0)
        return;
    const int N = LineCount();
    if (I >= N)
        return;
    // A folded block that gains or loses its end moves the rows after it:
    // the caret, the selection and the window's top stay on their lines.
    const TPointLines Points = PointLines();
    const int Rows = RowCount();
    // The end state stored for the line above is the start state of this one. The first line has
    // none above it and starts from the parser's reset state.
    if (I == 0)
        fParser->ReSetRange();
    else
        fParser->SetRange(fLines->GetRange(I - 1));
    for (int J = I; J < N; ++J) {
        ScanFolds(J);
        const TParserRange Range = fParser->GetRange();
        const bool Same = Range == fLines->GetRange(J);
        fLines->PutRange(J, Range);
        // Every later line starts as before, so nothing after it changes.
        if (Same && J >= ForceTo)
            break;
    }
    PutPointsOnLines(Points);
    // A point whose line no longer exists was not moved by the step above and may lie past the
    // last row.
    ClampPointsToRows();
    if (RowCount() != Rows)
        UpdateScrollBars();
}

void TCustomEditor::BeforeLoad()
{
    ClearAttributes();
    ClearBookmarks();
    SetModified(false);
}

void TCustomEditor::AfterLoad(TObject*)
{
    if (fLines->UpdateCount() > 0) {
        // Clear within a text assignment: the lines come next and are
        // tokenized when the update ends.
        fPendingAdded = 0;
    }
    fTopLine = 0;
    SetTopLine(1);
    SetCaretX(1);
    SetCaretY(1);
    fCaretY = 0;
    // The ranges and folds of the former text are worthless now, so scanning starts at the first
    // line.
    Rescan(0);
    UpdateGutterWidth();
    if (WindowExists() && (FScrollBars == ssVertical || FScrollBars == ssBoth)) {
        TScrollInfo Info = GetScrollInfo(SB_VERT);
        Info.Min = 1;
        Info.Max = RowCount();
        Info.Pos = 1;
        SetScrollInfo(SB_VERT, Info);
    }
    Invalidate();
}

void TCustomEditor::LinesUpdating(bool Updating)
{
    // Works at the end of an update. fPendingAdded is the first line added meanwhile, or negative
    // when there was none.
    if (Updating || fPendingAdded < 0)
        return;
    const int First = fPendingAdded;
    fPendingAdded = -1;
    // Tokenize once what the update added, as the per-line calls would.
    if (fParser && First < LineCount())
        Rescan(First, LineCount() - 1);
    if (WindowExists() && !PaintLocked()) {
        SetVerticalRange();
        // Appended text is followed to its end: with 100 rows and 20 in the window the top row
        // becomes 81, which shows rows 81 to 100.
        if (RowCount() > fTopLine + fLinesInWindow)
            SetTopLine(RowCount() - fLinesInWindow + 1);
    } else {
        Invalidate();
    }
}

void TCustomEditor::LineAdded(TObject*)
{
    const int Last = LineCount() - 1;
    if (fLines->UpdateCount() > 0) {
        // Keeps the lowest new index. One that lies past the present last line dates from text
        // removed since and is replaced.
        if (fPendingAdded < 0 || fPendingAdded > Last)
            fPendingAdded = Last;
        return;
    }
    if (fParser) {
        // A line added at the end has none below it to affect, so it is scanned alone instead of
        // through Rescan.
        if (Last == 0)
            fParser->ReSetRange();
        else
            fParser->SetRange(fLines->GetRange(Last - 1));
        ScanFolds(Last);
        fLines->PutRange(Last, fParser->GetRange());
    }
    if (WindowExists() && !PaintLocked()) {
        SetVerticalRange();
        if (RowCount() > fTopLine + fLinesInWindow)
            SetTopLine(RowCount() - fLinesInWindow + 1);
    } else {
        Invalidate();
    }
}

void TCustomEditor::ShowLine(int Index)
{
    const TPointLines Points = PointLines();
    bool Opened = false;
    // A line on the same row as the one before it is hidden in a fold. Opening its block may
    // reveal that an outer one is folded as well, hence the loop. It ends when there is no folded
    // header left to open, which also keeps it from running forever.
    while (Index > 0 && Index < LineCount() && fLines->LineToRow(Index) == fLines->LineToRow(Index - 1)) {
        const int Header = fLines->BlockHeaderOf(Index);
        if (Header < 0 || !fLines->getLineFlags(Header).Contains(lfBlockCollapsed))
            break;
        fLines->ToggleBlock(Header);
        Opened = true;
    }
    if (!Opened)
        return;
    PutPointsOnLines(Points);
    UpdateScrollBars();
}

TCustomEditor::TPointLines TCustomEditor::PointLines() const
{
    // Turns rows into line indexes, which stay the same when blocks fold or open. The selection
    // rows count from 1, the caret and top rows from 0. Take these before a fold changes and hand
    // them to PutPointsOnLines afterwards.
    return {fLines->RowToLine(fCaretY), fLines->RowToLine(fBlockBegin.Y - 1), fLines->RowToLine(fBlockEnd.Y - 1),
            fLines->RowToLine(fTopLine)};
}

void TCustomEditor::ClampPointsToRows()
{
    // An empty document counts as one row. The caret and the top row count from 0 and stop at Rows
    // - 1, the selection ends count from 1 and stop at Rows.
    const int Rows = std::max(RowCount(), 1);
    fCaretY = std::min(fCaretY, Rows - 1);
    fBlockBegin.Y = std::min(fBlockBegin.Y, Rows);
    fBlockEnd.Y = std::min(fBlockEnd.Y, Rows);
    fTopLine = std::min(fTopLine, Rows - 1);
    fBottomLine = fTopLine + fLinesInWindow;
}

void TCustomEditor::PutPointsOnLines(const TPointLines& Lines)
{
    // A line index outside the document gives -1 and leaves its point alone. The fields are
    // written directly, so no repaint or selection event comes from the middle of a scan.
    const auto RowOf = [this](int Line) { return Line >= 0 && Line < LineCount() ? fLines->LineToRow(Line) : -1; };
    if (const int Row = RowOf(Lines.Caret); Row >= 0)
        fCaretY = Row;
    if (const int Row = RowOf(Lines.Begin); Row >= 0)
        fBlockBegin.Y = Row + 1;
    if (const int Row = RowOf(Lines.End); Row >= 0)
        fBlockEnd.Y = Row + 1;
    // The window keeps the line it showed at its top, or its block's row.
    if (const int Row = RowOf(Lines.Top); Row >= 0) {
        fTopLine = Row;
        fBottomLine = fTopLine + fLinesInWindow;
    }
}

void TCustomEditor::LinePut(int Index)
{
    // A line that loses the end of a folded block above it would fold away
    // under the caret: it stays in view, and the caret on it.
    const bool CaretOn = CaretLine() == Index;
    // The scan comes first, since it is what can hide the line. ShowLine then opens the blocks
    // around it, and the caret's row is read after that, when the rows are final.
    Rescan(Index);
    ShowLine(Index);
    if (CaretOn)
        fCaretY = fLines->LineToRow(Index);
}

void TCustomEditor::LineInserted(int Index)
{
    // The new line's state was never scanned: it counts as changed.
    Rescan(Index, Index + 1);
    ShowLine(Index);
    for (int I = 0; I < Fattributes->Count(); ++I) {
        TedtLineAttribute* A = Fattributes->getItem(I);
        // Index counts from 0, attribute rows from 1. A line inserted at index 4 becomes row 5, so
        // the attributes from row 5 on move down by one.
        if (A->Row() > Index)
            A->SetRow(A->Row() + 1);
    }
    // One row more, as a deleted line makes one less.
    if (WindowExists() && !PaintLocked())
        SetVerticalRange();
}

void TCustomEditor::LineDeleted(int Index)
{
    // Index now names the line that followed the deleted one. If the last line went, Rescan
    // returns at once without limiting the points, so that is done separately below.
    Rescan(Index);
    ClampPointsToRows();
    // The deleted line's own attribute must go before the others move up. After deleting index 4,
    // row 6 becomes row 5 and would otherwise be taken for the deleted one.
    if (TedtLineAttribute* A = Fattributes->Find(Index + 1)) {
        Fattributes->Remove(A);
        delete A;
    }
    for (int I = 0; I < Fattributes->Count(); ++I) {
        TedtLineAttribute* A = Fattributes->getItem(I);
        if (A->Row() > Index + 1)
            A->SetRow(A->Row() - 1);
    }
    if (WindowExists() && !PaintLocked())
        SetVerticalRange();
}

void TCustomEditor::DoCompleteCode(int X, int Y, const std::string& Word, std::string& Result)
{
    OnCompleteCode(this, X, Y, Word, Result);
}

void TCustomEditor::DoGutterClick(TMouseButton Button, int, int, int Row)
{
    // The coordinates are left out; the handler gets the button and the row.
    OnGutterClick(this, Button, Row);
}

// ---------------------------------------------------------------- TCusEditor

namespace {

constexpr TTypeInfo EditorStringsType = MakeClassType("TStrings", nullptr);
constexpr const char* EditorScrollStyleNames[] = {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"};
constexpr TTypeInfo EditorScrollStyleType = MakeEnumType("TScrollStyle", EditorScrollStyleNames);
// A name stands for its position, so the order has to follow the values of the enumeration.
constexpr const char* KnownParserNames[] = {"prsUnknown", "prsPAS", "prsJava", "prsJS",  "prsCPP", "prsDFM",
                                            "prsDFMB",    "prsSQL", "prsVB",   "prsHTML", "prsXML", "prsQRExpr"};
constexpr TTypeInfo KnownParserType = MakeEnumType("TKnownParser", KnownParserNames);
constexpr TTypeInfo EditorColorType = MakeOrdinalType(tkInteger, "TColor", INT32_MIN, INT32_MAX);
constexpr TTypeInfo EditorImageListType = MakeClassType("TCustomImageList", &TCustomImageList::ClassInfo);
constexpr TTypeInfo EditorPopupMenuType = MakeClassType("TPopupMenu", &TPopupMenu::ClassInfo);
constexpr TTypeInfo EditorListBoxType = MakeClassType("TListBox", &TListBox::ClassInfo);
constexpr TTypeInfo EditorSelColorType = MakeClassType("TedtSelColor", &TedtSelColor::ClassInfo);
constexpr TTypeInfo GutterEventType = MakeMethodType("TGutterEvent");
constexpr TTypeInfo MouseOnWordEventType = MakeMethodType("TMouseOnWordEvent");
constexpr TTypeInfo CompletionCodeEventType = MakeMethodType("TCompletionCodeEvent");
constexpr TTypeInfo BeforePasteEventType = MakeMethodType("TEditorBeforePasteEvent");
constexpr TTypeInfo CtrlKeyEventType = MakeMethodType("TEditorCtrlKeyEvent");

// Read only: shown, never stored.
bool NeverStored(const TObject*)
{
    return false;
}

// A default given here must equal the value a new editor starts with, such as the tab size of 5
// and the expanded tabs set in the constructor. Change both together. Entries with nullptr as
// setter can be read but not assigned.
constexpr TPropInfo CusEditorProps[] = {
    Property<&TCustomEditor::Lines, nullptr>("Lines", EditorStringsType)
        .StoredWhen<&TCustomEditor::IsLinesStored>(),
    Property<&TCustomEditor::LineText, &TCustomEditor::SetLineText>("LineText", TypeInfoString),
    Property<&TCustomEditor::LineCount, nullptr>("LineCount", TypeInfoInteger).StoredBy(&NeverStored),
    Property<&TCustomEditor::TopLine, &TCustomEditor::SetTopLine>("TopLine", TypeInfoInteger).WithDefault(1),
    Property<&TCustomEditor::LeftChar, &TCustomEditor::SetLeftChar>("LeftChar", TypeInfoInteger).WithDefault(1),
    Property<&TCustomEditor::ReadOnly, &TCustomEditor::SetReadOnly>("ReadOnly", TypeInfoBoolean).WithDefault(0),
    Property<&TCustomEditor::Modified, &TCustomEditor::SetModified>("Modified", TypeInfoBoolean).WithDefault(0),
    Property<&TCustomEditor::Inserting, &TCustomEditor::SetInserting>("Inserting", TypeInfoBoolean).WithDefault(1),
    Property<&TCustomEditor::RightEdge, &TCustomEditor::SetRightEdge>("RightEdge", TypeInfoInteger).WithDefault(80),
    Property<&TCustomEditor::ShowLineNumber, &TCustomEditor::SetShowLineNumber>("ShowLineNumber", TypeInfoBoolean)
        .WithDefault(0),
    Property<&TCustomEditor::GutterColor, &TCustomEditor::SetGutterColor>("GutterColor", EditorColorType)
        .WithDefault(0xE7E7E7),
    Property<&TCustomEditor::GutterWidth, &TCustomEditor::SetGutterWidth>("GutterWidth", TypeInfoInteger)
        .WithDefault(31),
    Property<&TCustomEditor::CollapseColor, &TCustomEditor::SetCollapseColor>("CollapseColor", EditorColorType)
        .WithDefault(0xEFEBEF),
    Property<&TCustomEditor::CollapseWidth, &TCustomEditor::SetCollapseWidth>("CollapseWidth", TypeInfoInteger)
        .WithDefault(11),
    Property<&TCustomEditor::Images, &TCustomEditor::SetImages>("Images", EditorImageListType),
    Property<&TCustomEditor::GutterPopupMenu, &TCustomEditor::SetGutterPopupMenu>("GutterPopupMenu",
                                                                                 EditorPopupMenuType),
    Property<&TCustomEditor::ScrollBars, &TCustomEditor::SetScrollBars>("ScrollBars", EditorScrollStyleType)
        .WithDefault(ssBoth),
    Property<&TCustomEditor::SelectedColor, nullptr>("SelectedColor", EditorSelColorType),
    Property<&TCustomEditor::TabSize, &TCustomEditor::SetTabSize>("TabSize", TypeInfoInteger).WithDefault(5),
    Property<&TCustomEditor::ExpandTabs, &TCustomEditor::SetExpandTabs>("ExpandTabs", TypeInfoBoolean)
        .WithDefault(1),
    Property<&TCustomEditor::InsertTabs, &TCustomEditor::SetInsertTabs>("InsertTabs", TypeInfoBoolean)
        .WithDefault(1),
    Property<&TCustomEditor::DefParser, &TCustomEditor::SetDefParser>("DefParser", KnownParserType)
        .WithDefault(prsUnknown),
    Property<&TCustomEditor::CanUndo, nullptr>("CanUndo", TypeInfoBoolean).StoredBy(&NeverStored),
    Property<&TCustomEditor::Trace, &TCustomEditor::SetTrace>("Trace", EditorListBoxType),
    Property<&TControl::ParentColor, &TControl::SetParentColor>("ParentColor", TypeInfoBoolean).WithDefault(1),
    Property<&TWinControl::Ctl3D, &TWinControl::SetCtl3D>("Ctl3D", TypeInfoBoolean)
        .WithDefault(1)
        .StoredBy(&Ctl3DStored),
    Property<&TControl::ParentFont, &TControl::SetParentFont>("ParentFont", TypeInfoBoolean).WithDefault(1),
    Property<&TControl::ParentShowHint, &TControl::SetParentShowHint>("ParentShowHint", TypeInfoBoolean)
        .WithDefault(1),
    EventProperty<&TCustomEditor::OnSelectionChange>("OnSelectionChange", TypeInfoNotifyEvent),
    EventProperty<&TCustomEditor::OnGutterClick>("OnGutterClick", GutterEventType),
    EventProperty<&TCustomEditor::OnMouseOnWord>("OnMouseOnWord", MouseOnWordEventType),
    EventProperty<&TCustomEditor::OnCompleteCode>("OnCompleteCode", CompletionCodeEventType),
    EventProperty<&TCustomEditor::OnBeforePaste>("OnBeforePaste", BeforePasteEventType),
    EventProperty<&TCustomEditor::OnCtrlKeyDown>("OnCtrlKeyDown", CtrlKeyEventType),
    EventProperty<&TCustomEditor::OnLinesChange>("OnLinesChange", TypeInfoNotifyEvent),
};

void InitializeUEditor()
{
    // Makes the class known by name, so that a form text can create the editor. FinalizeUEditor
    // takes the entry back.
    RegisterClass(&TCusEditor::ClassInfo);
}

void FinalizeUEditor()
{
    UnRegisterClass(&TCusEditor::ClassInfo);
}

} // namespace

constinit const TClassInfo TCusEditor::ClassInfo =
    MakeClassInfo<TCusEditor>("TCusEditor", &TCustomEditor::ClassInfo, CusEditorProps);

const TUnit UnitUEditor = {"ueditor", &InitializeUEditor, &FinalizeUEditor, {&UnitClasses}};
