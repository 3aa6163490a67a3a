#pragma once

// The code editor's line store: every line keeps, beside its text, the
// tokenizer state at its end, its change and folding flags, the display row
// it is shown on and an attached object. The store logs each change it makes
// and replays the log backwards to undo. Beside it stand the per-row
// decorations of the editor (colours, styles, gutter images, protection).

#include "uparsers.h"

#include "controls.h"
#include "graphics.h"
#include "lists.h"
#include "sets.h"
#include "stdctrls.h"
#include "strlists.h"
#include "units.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Registers the editor class for stored forms.
extern const TUnit UnitUEditor;

// The number of characters (code points) of a UTF-8 text.
std::size_t CharLength(std::string_view S);
// The first N characters of a UTF-8 text (all of it when shorter).
std::string_view CharHead(std::string_view S, int N);
// The character at the 1-based column; 0 outside the text.
char32_t CharAt(std::string_view S, int Column);

class TBitmap;
class TCustomEditor;
class TCustomImageList;
class TPopupMenu;

enum TLineFlag : std::uint8_t { lfModified, lfInserted, lfBlockStart, lfBlockEnd, lfBlockCollapsed };
using TLineFlags = TSet<TLineFlag, 8>;

// One line. Rows of visible lines are consecutive; a line hidden in a folded
// block carries the row of the line before it, so along the list the row
// never decreases and never exceeds the line's index. The rows follow from
// the lines' folding flags alone.
struct TLineItem
{
    std::string FString;
    int FRow = 0;
    TParserRange FRange = 0;
    TLineFlags FFlags;
    TObject* FData = nullptr;
};

enum TLineOperation : std::uint8_t { loPut, loInsert, loDelete, loToggle, loToggleAll, loStart, loEnd };

// One undo record; made from a text alone it has row -1, no range and no flags.
struct TLogItem
{
    TLineOperation FOpe = loPut;
    int FIndex = -1;
    std::string FString;
    int FRow = -1;
    TParserRange FRange = 0;
    TLineFlags FFlags;
};

class TLineLogList
{
public:
    TLineLogList();
    TLineLogList(const TLineLogList&) = delete;
    TLineLogList& operator=(const TLineLogList&) = delete;

    int Count() const { return FCount; }
    int Capacity() const { return FCapacity; }
    // Outside Count to 53687091 raises "Lines capacity error (%d)".
    void SetCapacity(int Value);
    // Outside 0 to 134217727 raises "Lines count error (%d)".
    void SetCount(int Value);

    int Add(TLineOperation Ope, int Index, const TLineItem& Data);
    int Add(TLineOperation Ope, int Index, std::string_view S);
    void Delete(int Index);
    void Clear();
    // Copies the newest record out and removes it; false on an empty log.
    bool Pop(TLogItem& Data);
    TLogItem getItem(int Index) const;
    // Newest first, one line "operation index row text" per record.
    void ToStrings(TStrings& ls) const;

private:
    void Grow();
    void CheckIndex(int Index) const;

    std::vector<TLogItem> FList;
    int FCount = 0;
    int FCapacity = 0;
};

using TIndexEvent = std::function<void(int Index)>;
using TLinesNotifyEvent = std::function<void(TObject* Sender)>;

class TedtLines : public TStrings
{
public:
    TedtLines();
    ~TedtLines() override;

    int Add(std::string_view S) override;
    int AddObject(std::string_view S, TObject* AObject) override;
    // Marks the new line inserted.
    void Insert(int Index, std::string_view S) override;
    // An index outside 0 to Count raises "Lines index error (%d)".
    void InsertObject(int Index, std::string_view S, TObject* AObject);
    virtual void InsertItem(int Index, std::string_view S, TObject* AObject);
    // Fills a new line from an undo record; neither logged nor announced.
    virtual void InsertLineItem(int Index, const TLogItem& Item);
    void Delete(int Index) override;
    // Swaps texts, ranges, flags and objects; rows stay with the positions.
    void Exchange(int Index1, int Index2) override;
    // Empties the store and its log and fires OnLoaded; an empty store is
    // left alone.
    void Clear() override;
    // Replaces the text, empties the log and fires OnLoaded.
    void SetText(std::string_view Value) override;
    // Always in Encoding, whatever the caller asks.
    void SaveToStream(TStream& Stream, const TEncoding* iEncoding = nullptr) const override;

    // The encoding set here, else the one found by the last load.
    const TEncoding* Encoding() const;
    void SetEncoding(const TEncoding* Value) { fEncoding = Value; }

    // No checks.
    void GetLineItem(int aIndex, TLineItem& aItem) const;
    TLineFlags getLineFlags(int index) const { return FList[index].FFlags; }
    void setLineFlags(int index, TLineFlags value) { SetFlags(FList[index], value); }
    // The flags of the row's first line; none for a missing row.
    TLineFlags getRowFlags(int aRow) const;
    void setRowFlags(int aRow, TLineFlags value);

    TParserRange GetRange(int Index) const;
    void PutRange(int Index, TParserRange AObject);
    TParserRange GetRowRange(int aRow) const { return GetRange(RowToLine(aRow)); }
    void PutRowRange(int aRow, TParserRange AObject) { PutRange(RowToLine(aRow), AObject); }

    // The first line shown on the row, -1 when none.
    int RowToLine(int aRow) const;
    // Outside the list raises a plain "Lines index error (%d)".
    int LineToRow(int index) const;
    // The row's first line's text, or "No row:%d, Count:%d" without error.
    std::string GetRow(int aRow) const;
    // aRow when the row exists, else -99.
    int GetRowNum(int aRow) const;
    void setRow(int aRowNum, std::string_view value);
    void DeleteRow(int aRow);
    void InsertRow(int aRow, std::string_view S);
    // The number of display rows.
    int RowCount() const;

    void BeginGroup(std::string_view Caption);
    void EndGroup(std::string_view Caption);
    // The caption the newest record ended its group with; "" when the newest
    // record ends no group.
    std::string LastGroupEnd() const;
    // Logs line Index as it stands (a put of its own text), so that undoing
    // brings its flags back.
    void LogLine(int Index);
    int LogCount() const { return FLogList ? FLogList->Count() : 0; }
    void ClearLog();
    // Undoes the newest change, or the newest group whole; answers the
    // group's caption, or "" for a single change.
    std::string Undo();
    void LogToStrings(TStrings& List) const;

    // Renumbers from Index on, as when Index is visible; the store itself
    // keeps every row in step with the folding flags.
    void RenumberRows(int Index);
    int BlockHeaderOf(int Index) const;
    int ExpandToLine(int Index);
    void ToggleBlock(int Index);
    bool ToggleRow(int aRow);
    void ToggleAllBlocks();
    bool FlagBlockStart(int Index, bool Collapsed);
    void FlagBlockEnd(int Index);
    void ClearBlockFlags(int Index);
    bool FlagBlockStartRow(int aRow, bool Collapsed) { return FlagBlockStart(RowToLine(aRow), Collapsed); }
    void FlagBlockEndRow(int aRow) { FlagBlockEnd(RowToLine(aRow)); }
    void ClearBlockFlagsRow(int aRow) { ClearBlockFlags(RowToLine(aRow)); }

    int Capacity() const { return FCapacity; }
    // Grows with every change of a text or of the line count, logged or
    // not, so that what is derived from the text can be kept until then.
    std::uint64_t ChangeStamp() const { return FChangeStamp; }
    // Whether changes are logged and announced now (no update in progress).
    bool Logging() const { return UpdateCount() == 0; }

    TLinesNotifyEvent FOnAdded;
    TIndexEvent FOnDeleted;
    TIndexEvent FOnInserted;
    TLinesNotifyEvent FOnLoaded;
    TIndexEvent fOnPutted;
    // Called with true by the first begin-update and false by the last
    // end-update (the editor tokenizes what an update added at its end).
    std::function<void(bool Updating)> FOnUpdateState;

protected:
    std::string Get(int Index) const override;
    int GetCount() const override { return FCount; }
    TObject* GetObject(int Index) const override;
    void Put(int Index, std::string_view S) override;
    void PutObject(int Index, TObject* AObject) override;
    void SetUpdateState(bool Updating) override;

private:
    void CheckIndex(int Index) const;
    void MakeRoom(int Index);
    void Log(TLineOperation Ope, int Index, const TLineItem& Item);
    void Log(TLineOperation Ope, int Index, std::string_view S);
    // Every change of a line's flags goes through here: it counts the folded
    // blocks and notes when the rows no longer follow the flags.
    void SetFlags(TLineItem& Line, TLineFlags Value);
    // Renumbers every row from the flags when a change left them behind.
    void EnsureRows() const;
    void RenumberAll();

    std::vector<TLineItem> FList;
    std::unique_ptr<TLineLogList> FLogList;
    int FCount = 0;
    int FCapacity = 0;
    // Lines that open a folded block; without any, each row is its line's
    // index and inserting or deleting a line keeps it so.
    int FFolded = 0;
    // A change of the lines or their flags moved rows; the next look-up at a
    // row renumbers the whole text once, however many lines changed.
    bool FRowsStale = false;
    const TEncoding* fEncoding = nullptr;
    std::uint64_t FChangeStamp = 0;
};

// A stack of booleans whose value is true when every entry is.
class TBoolStack
{
public:
    bool Push(bool B);
    bool Pop();
    bool Value() const { return FFalseCount == 0; }
    int Count() const { return static_cast<int>(FList.size()); }

private:
    std::vector<bool> FList;
    int FFalseCount = 0;
};

struct TedtDecoration
{
    TColor Color = clWindowText;
    TColor bkColor = clWindow;
    TFontStyles Styles;

    void Initialize();
    void Finalize() {}
    bool IsDefault() const;
};

enum TedtLineTag : std::uint8_t { ltReversed, ltMustClear, ltAReadOnly, ltLReadOnly };
using TedtLineTags = TSet<TedtLineTag, 8>;

// The decoration of one row (1-based). The owner is the editor, repainted
// when a visible property changes; the attribute does not own it.
class TedtLineAttribute : public TObject
{
public:
    TedtLineAttribute(TControl* iOwner, int iRow);

    int Row() const { return FRow; }
    void SetRow(int Value) { FRow = Value; }
    TObject* Data() const { return fData; }
    void SetData(TObject* Value) { fData = Value; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value);
    int SelectedIndex() const { return FSelectedIndex; }
    void SetSelectedIndex(int Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    TColor bkColor() const { return FbkColor; }
    void SetbkColor(TColor Value);
    TFontStyles Styles() const { return FStyles; }
    void SetStyles(TFontStyles Value);
    const std::string& GutterHint() const { return fGutterHint; }
    void SetGutterHint(std::string_view Value) { fGutterHint = Value; }
    bool Reversed() const { return fTags.Contains(ltReversed); }
    void SetReversed(bool Value);
    bool MustClear() const { return fTags.Contains(ltMustClear); }
    void SetMustClear(bool Value) { SetTag(ltMustClear, Value); }
    bool AReadOnly() const { return fTags.Contains(ltAReadOnly); }
    void SetAReadOnly(bool Value) { SetTag(ltAReadOnly, Value); }
    bool LReadOnly() const { return fTags.Contains(ltLReadOnly); }
    void SetLReadOnly(bool Value) { SetTag(ltLReadOnly, Value); }

    void SetDecoration(const TedtDecoration& iDecoration);

private:
    void SetTag(TedtLineTag Tag, bool Value);
    void Repaint();

    TControl* FOwner;
    TedtLineTags fTags;
    TObject* fData = nullptr;
    int FRow;
    int FImageIndex = -1;
    int FSelectedIndex = -1;
    TColor FColor = clDefault;
    TColor FbkColor = clDefault;
    TFontStyles FStyles;
    std::string fGutterHint;
};

// A list of objects kept in the order of a comparison.
class TedtSortedList : public TList
{
public:
    TedtSortedList();

    int Add(void* obj);
    int FindItem(void* obj) const;
    void Sort();
    bool Sorted() const { return fSorted; }
    void SetSorted(bool Value);
    TDuplicates Duplicates() const { return fDuplicates; }
    void SetDuplicates(TDuplicates Value) { fDuplicates = Value; }

protected:
    virtual int Compare(void* Item1, void* Item2) const = 0;
    // Halving search: true on an equal item. With dupAccept, Index is the
    // point before all equal items.
    bool Search(void* obj, int& Index) const;

private:
    TDuplicates fDuplicates = dupAccept;
    bool fSorted = true;
};

// The line attributes ordered by row; owns them.
class TedtAttributeList : public TedtSortedList
{
public:
    TedtAttributeList();
    ~TedtAttributeList() override;

    void Clear() override;
    TedtLineAttribute* Find(int aRow) const;
    TedtLineAttribute* getItem(int index) const { return static_cast<TedtLineAttribute*>(Items(index)); }

protected:
    int Compare(void* Item1, void* Item2) const override;
};

// The selection colours of an editor.
class TedtSelColor : public TPersistent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TedtSelColor(TCustomEditor* AOwner);
    TColor BG() const { return FBG; }
    void SetBG(TColor Value);
    TColor FG() const { return FFG; }
    void SetFG(TColor Value);

private:
    TColor FBG = clHighlight;
    TColor FFG = clHighlightText;
    TCustomEditor* FOwner;
};

using TGutterEvent = TMethod<void(TObject* Sender, TMouseButton Button, int iNumLine)>;
using TCompletionCodeEvent = TMethod<void(TObject* Sender, int X, int Y, const std::string& aWord, std::string& aResult)>;
using TMouseOnWordEvent = TMethod<void(TObject* Sender, TShiftState Shift, int X, int Y, const std::string& iWord)>;
using TEditorBeforePasteEvent = TMethod<void(TObject* Sender, std::string& aText)>;
using TEditorCtrlKeyEvent = TMethod<void(TCustomEditor* Sender, std::uint16_t& key, TShiftState Shift, int X, int Y)>;

// Characters up to 255; a set for word searches.
using TEditorCharSet = std::bitset<256>;
const TEditorCharSet& IdentifierChars();
const TEditorCharSet& MouseWordBackChars();
const TEditorCharSet& CompletionBackChars();

enum TSearchOption : std::uint8_t {
    stWholeWord, stMatchCase, stBackward, stMatchOneOf, stReplaceText, stConfirmReplace
};
using TSearchOptions = TSet<TSearchOption, 8>;

// The message the mouse-on-word delay posts to the editor's window.
constexpr unsigned WM_MOUSEONWORD = 0x0401;

// The source-code editor: a self-drawn window over a TedtLines store, with
// syntax colouring by a line tokenizer, a gutter, folding, bookmarks, a
// selection and undo. Rows and columns are 1-based in properties and
// 0-based in the fields behind CaretX, CaretY, TopLine and LeftChar.
class TCustomEditor : public TCustomControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCustomEditor(TComponent* AOwner);
    ~TCustomEditor() override;

    TStrings* Lines() const { return fLines.get(); }
    // Copies Value into the store once the window exists; ignored before.
    void SetLines(TStrings* Value);
    TedtLines& Lines_() const { return *fLines; }
    // Every line followed by CR LF.
    std::string Text() const { return fLines->Text(); }
    void SetText(std::string_view Value);
    std::string LineText() const;
    void SetLineText(std::string_view Value);
    int LineCount() const { return fLines->Count(); }
    // The number of display rows: the lines less those folded blocks hide.
    int RowCount() const { return fLines->RowCount(); }

    int CaretX() const { return fCaretX + 1; }
    void SetCaretX(int Value);
    int CaretY() const { return fCaretY + 1; }
    void SetCaretY(int Value);
    int TopLine() const { return fTopLine + 1; }
    void SetTopLine(int Value);
    int LeftChar() const { return fLeftChar + 1; }
    void SetLeftChar(int Value);
    int CharsInWindow() const { return fCharsInWindow; }
    int LinesInWindow() const { return fLinesInWindow; }
    int TextHeight() const { return fTextHeight; }
    int TextOffset() const { return fTextOffset; }
    int CharWidth() const { return fCharWidth; }
    const TRect& GutterRect() const { return fGutterRect; }
    const TRect& CollapseRect() const { return fCollapseRect; }
    const TRect& EditRect() const { return fEditRect; }

    TPoint BlockBegin() const;
    void SetBlockBegin(TPoint Value);
    TPoint BlockEnd() const;
    void SetBlockEnd(TPoint Value);
    int SelStart() const;
    void SetSelStart(int Value);
    int SelLength() const { return static_cast<int>(CharLength(SelText())); }
    void SetSelLength(int Value);
    std::string SelText() const;

    void SetFont(const TFont& Value) { Font().Assign(&Value); }
    bool ReadOnly() const { return fReadOnly; }
    void SetReadOnly(bool Value);
    bool Modified() const { return fModified; }
    void SetModified(bool Value);
    bool Inserting() const { return fInserting; }
    void SetInserting(bool Value);
    int RightEdge() const { return fRightEdge; }
    void SetRightEdge(int Value) { fRightEdge = Value; }
    bool ShowLineNumber() const { return fGutterLineNumbers; }
    void SetShowLineNumber(bool Value);
    TColor GutterColor() const { return fGutterColor; }
    void SetGutterColor(TColor Value) { fGutterColor = Value; }
    int GutterWidth() const { return fGutterWidth; }
    void SetGutterWidth(int Value);
    TColor CollapseColor() const { return fCollapseColor; }
    void SetCollapseColor(TColor Value) { fCollapseColor = Value; }
    int CollapseWidth() const { return fCollapseWidth; }
    void SetCollapseWidth(int Value);
    TCustomImageList* Images() const { return fImages; }
    void SetImages(TCustomImageList* Value);
    TPopupMenu* GutterPopupMenu() const { return fGutterPopupMenu; }
    void SetGutterPopupMenu(TPopupMenu* Value);
    TScrollStyle ScrollBars() const { return FScrollBars; }
    void SetScrollBars(TScrollStyle Value);
    TedtSelColor* SelectedColor() const { return fSelectedColor.get(); }
    int TabSize() const { return fParser ? fParser->TabSize() : 0; }
    void SetTabSize(int Value);
    bool ExpandTabs() const { return fParser && fParser->ExpandTabs(); }
    void SetExpandTabs(bool Value);
    bool InsertTabs() const { return fInsertTabs; }
    void SetInsertTabs(bool Value) { fInsertTabs = Value; }
    TKnownParser DefParser() const { return FdefParser; }
    void SetDefParser(TKnownParser Value);
    TAbstractParser* Parser() const { return fParser.get(); }
    // Takes over the tab settings of the tokenizer it replaces and rescans
    // the text, whose stored ranges belong to the old tokenizer.
    void SetParser(std::unique_ptr<TAbstractParser> Value);
    bool CanUndo() const { return fLines->LogCount() > 0; }
    const TEncoding* Encoding() const { return fLines->Encoding(); }
    void SetEncoding(const TEncoding* Value);
    std::string EncodingName() const;
    const std::string& FileName() const { return fFileName; }
    int AttributeCount() const { return Fattributes->Count(); }
    TedtAttributeList& Attributes_() const { return *Fattributes; }
    TListBox* Trace() const { return fTrace; }
    void SetTrace(TListBox* Value);
    TControl* ToolbarControl() const { return fToolbar; }
    void SetToolbarControl(TControl* Value) { fToolbar = Value; }
    TControl* StatusBarControl() const { return fStatusBar; }
    void SetStatusBarControl(TControl* Value) { fStatusBar = Value; }
    int Bookmark(int Slot) const { return fCaretSignets[static_cast<std::size_t>(Slot)]; }
    // Column and row of the bracket at the caret, then of its partner; 0s when none.
    const std::array<int, 4>& CaretHighlight() const { return fCaretHighlight; }
    bool CollapseInitialState() const { return fCollapseInitialState; }
    // The menu chosen at the last context request; none in the fold column.
    TPopupMenu* NextPopupMenu() const { return fNextPopupMenu; }

    void Clear();
    std::string getRow(int aRow) const { return fLines->GetRow(aRow); }
    void setRow(int index, std::string_view value) { fLines->setRow(index, value); }
    // Made on demand.
    TedtLineAttribute* getLineAttribute(int Row);
    TedtLineAttribute* getAttribute(int Index) const;
    void ClearAttributes();
    void ClearAttributes(TObject* iData);
    TedtLineAttribute* FindAttribute(int Row) const { return Fattributes->Find(Row); }
    bool IsRowReadOnly(int Row) const;
    void CaretAtBegining();
    void CaretInView();
    void ClearModified() { fModified = false; }
    bool HasSelection() const { return fBlockBegin != fBlockEnd; }
    void SelectAll();
    void UnSelect() { SetBlockBegin(BlockEnd()); }
    TPoint ClampPoint(TPoint P) const;
    int PointToOffset(int Column, int Row) const;
    void OffsetToLineCol(int Position, int& Line, int& Column) const;
    std::string WordAt(int Column, int Row, const TEditorCharSet& BackSet, const TEditorCharSet& ForwardSet,
                       bool Select);
    std::string WordAtCaret(int CX, int CY, const TEditorCharSet& BackSet, const TEditorCharSet& ForwardSet);
    std::string WordAtCaret(int CX, int CY);
    std::string WordAtCaret(const TEditorCharSet& BackSet, const TEditorCharSet& ForwardSet);
    std::string WordAtCaret();
    std::string SelectWordAtCaret(int CX, int CY);
    std::string SelectWordAtCaret();
    std::string WordAtPoint(int X, int Y, const TEditorCharSet& BackSet, const TEditorCharSet& ForwardSet);
    void UpdateBracketMatch();
    bool MatchBracket(char32_t Open, char32_t Close);
    int getTextLen() const { return static_cast<int>(Text().size()); }

    // Loading and saving: the tokenizer follows the language; form files
    // are converted from and to their binary resource form, XML is shown as
    // the XML writer writes it.
    void LoadFromFile(std::string_view aFileName, TKnownParser aParser);
    void LoadFromFile(std::string_view aFileName);
    void LoadFromStream(TStream& aStream, TKnownParser prs);
    void SaveToFile(std::string_view aFileName);
    void SaveToStream(TStream& s);
    // Cut at CR LF, lone CR and lone LF; a break at the very end adds no line.
    void SetLinesFromText(std::string_view Text);
    // Appends the text's lines (split at CR); a decoration other than the
    // default decorates their rows. Answers the first new line's index, -1
    // when none was added.
    int AddText(std::string_view iText, const TedtDecoration& iDecoration);
    int AddText(std::string_view iText);
    // Opens the print preview of the text modally, with that title.
    void Print(std::string_view iTitle);

    // Editing commands; each runs in one undo group and does nothing on a
    // read-only caret row.
    void SetSelText(std::string_view Value);
    void DeleteSelection();
    void InsertText(std::string_view aText, bool iIden, char32_t iGotoChar);
    void DeleteLine(int aRow);
    void DeleteEndOfLine(int aRow, int aCol);
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();
    void Undo();
    void ShiftSelection(bool Left);
    static std::string ToggleComment(std::string_view Text);
    void CompleteCode();
    void SmartTab();
    // 1-based starts of the words of Text between delimiters, then the
    // position after the text.
    static void WordStarts(const std::u32string& Text, std::vector<int>& List, bool (*IsDelimiter)(char32_t));
    void ShowUndoLog();
    static void KeyHints(TStrings& ls);

    virtual void KeyF9(TShiftState) {}
    virtual void KeyTab(TShiftState Shift);
    virtual void KeyBackspace(TShiftState Shift);
    virtual void KeyDelete(TShiftState Shift);
    virtual void KeyArrowDown(TShiftState Shift);
    virtual void KeyEnd(TShiftState Shift);
    virtual void KeyHome(TShiftState Shift);
    virtual void KeyInsert(TShiftState Shift);
    virtual void KeyArrowLeft(TShiftState Shift);
    virtual void KeyPageDown(TShiftState Shift);
    virtual void KeyPageUp(TShiftState Shift);
    virtual void KeyEnter(TShiftState Shift);
    virtual void KeyArrowRight(TShiftState Shift);
    virtual void KeyArrowUp(TShiftState Shift);

    // Find and replace. Positions are 1-based characters of Text; -1 as a
    // range bound stands for the text's own.
    int FindText(std::string_view SearchStr, int StartPos, TSearchOptions Options, int iRangeStart, int iRangeEnd);
    // Selects the match and moves the caret to it; aPos moves past it.
    bool FindText(int& aPos, std::string_view aText, TSearchOptions iOptions, int iRangeStart, int iRangeEnd);
    int FindLine(int StartLine, const std::vector<std::string>& Words, TSearchOptions Options);
    void doFindDialog(bool iReplace);
    void FindNext(bool Backward);
    bool AskReplace();
    // The last search, as the find dialog or a host sets it.
    void SetSearch(std::string_view SearchText, std::string_view ReplaceText, TSearchOptions Options);
    TSearchOptions SearchOptions() const { return fSearchOptions; }

    std::string CaretState() const;
    void RestoreCaretState(std::string_view State);
    void BeginUndoGroup();
    void EndUndoGroup();
    void ToggleBookmark(int Key);
    void GotoBookmark(int Key);
    void ClearBookmarks();
    void ToggleFold(int Row);
    void ToggleLineNumbers() { SetShowLineNumber(!fGutterLineNumbers); }
    void LockPaint() { ++fPaintLock; }
    void UnlockPaint();
    bool PaintLocked() const { return fPaintLock > 0; }

    std::string ExpandLine(std::string_view Text) const;
    int ExpandedLength(std::string_view Text, int N) const;
    std::string CompressLine(std::string_view Text) const { return std::string(Text); }
    int CaretPixelX();
    int CaretPixelY();
    int RowAtY(int Y) const { return TopLine() + Y / fTextHeight; }
    int ColumnAtX(int X);
    void MoveCaretToPoint(int X, int Y);
    // Scrolls by N rows; answers how many rows were scrolled.
    int ScrollLines(int N);
    void EnsureColumnVisible(int Column);
    void RecalcLayout();
    void UpdateGutterWidth();
    void UpdateScrollBars();
    // Tokenizer state and fold flags of lines I on; lines up to ForceTo are
    // recomputed whatever their stored state (their state was not written by
    // a scan). Stops after the first later line whose end state is as stored.
    void Rescan(int I, int ForceTo = -1);
    void ScanFolds(int I);
    bool NoteBlockStart(int Row);
    void NoteBlockEnd(int Row);
    void NoteNoBlock(int Row) { fLines->ClearBlockFlagsRow(Row); }

    virtual bool IsLinesStored() const { return true; }
    virtual void BeforeLoad();
    virtual void AfterLoad(TObject* Sender);
    virtual void DoCompleteCode(int X, int Y, const std::string& Word, std::string& Result);
    virtual void ModifiedChanged();
    virtual void FocusReceived() {}
    virtual void FocusLost() {}
    virtual void DoGutterClick(TMouseButton Button, int X, int Y, int Row);
    virtual void PaintGutter(TCanvas& ACanvas);

    TNotifyEvent OnSelectionChange;
    TGutterEvent OnGutterClick;
    TMouseOnWordEvent OnMouseOnWord;
    TCompletionCodeEvent OnCompleteCode;
    TEditorBeforePasteEvent OnBeforePaste;
    TEditorCtrlKeyEvent OnCtrlKeyDown;
    TNotifyEvent OnCollapse;
    TNotifyEvent OnLinesChange;

    // The pixel checks of painting read what one pass drew.
    TBitmap& TextBitmap() const { return *fTextBM; }
    void Paint() override;

    void SetParent(TWinControl* Value) override;

protected:
    void CreateWnd() override;
    void WndProc(TMessage& Message) override;
    void Resize() override;
    void FontChanged() override;
    // With the three-dimensional look the window has a sunken edge.
    void Ctl3DChanged() override;
    // The image list, gutter menu and trace list are not owned: one that
    // goes is taken off the editor.
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void DblClick() override;
    bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) override;
    void DoContextPopup(TPoint MousePos, bool& Handled) override;
    void DoEnter() override;
    void DoExit() override;
    void KeyDown(std::uint16_t& Key, TShiftState Shift) override;
    void KeyUp(std::uint16_t& Key, TShiftState Shift) override;
    void KeyPress(char32_t& Key) override;

    void TraceText(std::string_view S);
    void UpdateCaret();
    void ShowTheCaret();
    void HideTheCaret();
    void UpdateTextOffset();
    void SelectionChanged();
    bool WindowExists() const { return Parent() != nullptr && HandleAllocated(); }

    std::unique_ptr<TedtLines> fLines;
    TListBox* fTrace = nullptr;
    TPoint fBlockBegin{0, 0};
    TPoint fBlockEnd{0, 0};
    int fBottomLine = 10;
    int fCaretX = 0;
    int fCaretY = 0;
    int fCaretYPix = 0;
    bool fCaretVisible = false;
    int fPixelsInWindow = 80;
    int fCharWidth = 8;
    int fCharsInWindow = 10;
    bool fDblClicked = false;
    TRect fEditRect;
    std::unique_ptr<TFont> fFontDummy;
    TColor fGutterColor = 0xE7E7E7;
    TRect fGutterRect{0, 0, 31, 150};
    int fGutterWidth = 31;
    TColor fCollapseColor = 0xEFEBEF;
    TRect fCollapseRect{31, 0, 42, 150};
    int fCollapseWidth = 11;
    int fFlagsWidth = 2;
    bool fInEditRect = false;
    bool fInserting = true;
    TRect fLineRect;
    int fLinesInWindow = 10;
    int fLeftChar = 0;
    int fMaxLeftChar = -1;
    int fPaintLock = 0;
    bool fReadOnly = false;
    int fRightEdge = 80;
    int fRightEdgeOffset = 0;
    TScrollStyle FScrollBars = ssBoth;
    int fTextHeight = 16;
    int fTextOffset = 48;
    int fTopLine = 0;
    std::unique_ptr<TAbstractParser> fParser;
    std::unique_ptr<TedtSelColor> fSelectedColor;
    std::unique_ptr<TBitmap> fTextBM;
    bool fModified = false;
    bool fCtrK = false;
    bool fCtrQ = false;
    bool fIgnoreNextPress = false;
    TShiftState fKeyShift;
    bool fCollapseInitialState = false;
    std::unique_ptr<TedtAttributeList> Fattributes;
    TCustomImageList* fImages = nullptr;
    TKnownParser FdefParser = prsUnknown;
    int FMouseX = 0;
    int FMouseY = 0;
    TShiftState FMouseShift;
    TPopupMenu* fNextPopupMenu = nullptr;
    TPopupMenu* fGutterPopupMenu = nullptr;
    bool fGutterLineNumbers = false;
    int fGutterNumberJust = 0;
    std::array<int, 10> fCaretSignets{};
    std::array<int, 4> fCaretHighlight{};
    std::string FSearchText;
    std::string fReplaceText;
    int fSearchRangeStart = -1;
    int fSearchRangeEnd = -1;
    TSearchOptions fSearchOptions;
    std::string fFileName;
    bool fInsertTabs = true;
    TControl* fToolbar = nullptr;
    TControl* fStatusBar = nullptr;

private:
    // Store events.
    void LineAdded(TObject* Sender);
    void LineDeleted(int Index);
    void LineInserted(int Index);
    void LinePut(int Index);
    void LinesUpdating(bool Updating);
    void InstallParser(std::unique_ptr<TAbstractParser> Value);
    void SaveFormFile(std::string_view FileName);
    void SaveFormStream(TStream& Stream);
    bool IsFormParser() const;
    bool IsXmlParser() const;
    // Runs Body in one undo group.
    template <class F>
    void Grouped(F&& Body);
    int CaretLine() const { return fLines->RowToLine(fCaretY); }
    // Undoes the newest step of the store's log, the caret following.
    void UndoStep();
    // Opens the folded blocks that hide line Index, so that a line an edit
    // writes, inserts or joins stays in view.
    void ShowLine(int Index);
    // The lines the caret, the selection's points and the window's top row
    // stand on, and back to their rows after folds moved them; a point whose
    // line was folded away goes to its block's row.
    struct TPointLines
    {
        int Caret, Begin, End, Top;
    };
    TPointLines PointLines() const;
    void PutPointsOnLines(const TPointLines& Lines);
    // Brings the caret, the selection's points and the top row back onto the
    // rows that exist, after lines went or folds closed.
    void ClampPointsToRows();
    void PutRowText(int Row, const std::u32string& Text);
    void Anchor(TShiftState Shift);
    void Extend(TShiftState Shift);
    void VScroll(unsigned Request, int Pos);
    void HScroll(unsigned Request, int Pos);
    void SetVerticalRange();
    void UpdateGutterHint(int Y);
    void PaintRows(TCanvas& C);
    void PaintRow(TCanvas& C, int Row, const std::string& Text, struct TPaintState& State);
    void PaintFoldColumn(TCanvas& C);
    void DrawSelectedChar(TCanvas& C, const std::string& Text, int Column, int Y);
    void DrawFoldLine(TCanvas& C, int Y1, int Y2);
    void DrawFoldEnd(TCanvas& C, int Y1, int Y2, bool Last);
    TColor CurrentRowColor();
    // The tokenizer that paints: the installed one, else the plain one.
    TAbstractParser& PaintParser();
    std::unique_ptr<TAbstractParser> fPlainParser;
    // Text of the rows in the canvas's font: drawn and measured by counting
    // characters when the font is fixed-pitch, through the canvas otherwise.
    // Both answer the text's width.
    int RowTextOut(TCanvas& C, int X, int Y, std::string_view Text);
    int RowTextWidth(TCanvas& C, std::string_view Text);
    struct TTextCell;
    struct TTextCells;
    struct TTextCellsDeleter
    {
        void operator()(TTextCells* Cells) const;
    };
    const TTextCell* TextCell(TCanvas& C);
    std::unique_ptr<TTextCells, TTextCellsDeleter> fTextCells;
    // Where loading within an update began adding lines; -1 when none.
    int fPendingAdded = -1;
    // The undo groups open: the edits of the user's commands.
    int fUndoGroups = 0;
    // The joined text as characters (and in capitals) and each line's start
    // in it, kept while the store does not change.
    struct TTextCache
    {
        std::uint64_t Stamp = ~std::uint64_t(0);
        std::u32string Text;
        std::u32string Upper;
        std::vector<int> Starts;  // one per line, then the end
    };
    const TTextCache& TextCache() const;
    mutable TTextCache fTextCache;
};

template <class F>
void TCustomEditor::Grouped(F&& Body)
{
    BeginUndoGroup();
    try {
        Body();
    } catch (...) {
        EndUndoGroup();
        throw;
    }
    EndUndoGroup();
}

// The editor with its properties published for stored forms.
class TCusEditor : public TCustomEditor
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TCustomEditor::TCustomEditor;
};

