// The editor's line store, its undo log and the row decorations.

#include "ueditor.h"

#include "controls.h"

#include "format.h"
#include "sysutils.h"
#include "lists.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int MaxLogCapacity = 53687091;
// The count limit lies above the capacity limit, so a count between the two passes SetCount's own
// check and is then refused by SetCapacity. A count of 60000000, for example, ends in the capacity
// error.
constexpr int MaxLogCount = 134217727;

// Raised for a bad line index by the access and editing methods that go through
// TedtLines::CheckIndex, and by InsertObject.
[[noreturn]] void LinesIndexError(int Index)
{
    throw EStringListError(Format("Lines index error (%d)", {Index}));
}

// Same text as LinesIndexError but a plain Exception, so a handler that names EStringListError
// alone does not catch it. The undo log and LineToRow report through this one.
[[noreturn]] void PlainIndexError(int Index)
{
    throw Exception(Format("Lines index error (%d)", {Index}));
}

// By a quarter above 64, by 16 from 9 to 64, by 4 below.
int GrowBy(int Capacity)
{
    // Starting from 0 the capacity runs 4, 8, 12, 28, 44, 60, 76, 95; from 1024 the next step is
    // 1280.
    if (Capacity > 64)
        return Capacity / 4;
    if (Capacity > 8)
        return 16;
    return 4;
}

// ToStrings indexes this table with the TLineOperation value itself, so the names must stand in
// the order of that enumeration.
constexpr const char* OperationNames[] = {"loPut", "loInsert", "loDelete", "loToggle", "loToggleAll", "loStart", "loEnd"};

// FFolded counts the lines for which this holds. A collapsed flag without a block start folds
// nothing and is not counted.
bool OpensFoldedBlock(TLineFlags Flags) { return Flags.Contains(lfBlockStart) && Flags.Contains(lfBlockCollapsed); }

// The flags that decide which lines a fold hides.
bool SameFolding(TLineFlags A, TLineFlags B)
{
    for (const TLineFlag F : {lfBlockStart, lfBlockEnd, lfBlockCollapsed})
        if (A.Contains(F) != B.Contains(F))
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------- TLineLogList

TLineLogList::TLineLogList()
{
    SetCapacity(1024);
}

// A capacity below FCount is refused rather than cutting off entries in use. The new slots hold
// default items.
void TLineLogList::SetCapacity(int Value)
{
    if (Value < FCount || Value > MaxLogCapacity)
        throw Exception(Format("Lines capacity error (%d)", {Value}));
    FList.resize(static_cast<std::size_t>(Value));
    FCapacity = Value;
}

void TLineLogList::SetCount(int Value)
{
    if (Value < 0 || Value > MaxLogCount)
        throw Exception(Format("Lines count error (%d)", {Value}));
    if (Value > FCapacity)
        SetCapacity(Value);
    // Slots past FCount are kept as default items by each method that shrinks the log. That frees
    // their strings, and a later larger count exposes empty entries instead of old ones.
    for (int I = Value; I < FCount; ++I)
        FList[static_cast<std::size_t>(I)] = TLogItem();
    FCount = Value;
}

void TLineLogList::Grow()
{
    // An empty capacity jumps straight to 1024; otherwise the log grows by GrowBy, so 1024 becomes
    // 1280.
    SetCapacity(FCapacity == 0 ? 1024 : FCapacity + GrowBy(FCapacity));
}

void TLineLogList::CheckIndex(int Index) const
{
    if (Index < 0 || Index >= FCount)
        PlainIndexError(Index);
}

// Copies the line's text, row, range and flags into the next slot and returns that slot's index.
// The object attached to the line is not copied into the entry.
int TLineLogList::Add(TLineOperation Ope, int Index, const TLineItem& Data)
{
    if (FCount == FCapacity)
        Grow();
    TLogItem& Item = FList[static_cast<std::size_t>(FCount)];
    Item.FOpe = Ope;
    Item.FIndex = Index;
    Item.FString = Data.FString;
    Item.FRow = Data.FRow;
    Item.FRange = Data.FRange;
    Item.FFlags = Data.FFlags;
    return FCount++;
}

int TLineLogList::Add(TLineOperation Ope, int Index, std::string_view S)
{
    if (FCount == FCapacity)
        Grow();
    TLogItem& Item = FList[static_cast<std::size_t>(FCount)];
    // This kind of entry describes no line, so the row, range and flags are put back to their
    // defaults before the given fields are set.
    Item = TLogItem();
    Item.FOpe = Ope;
    Item.FIndex = Index;
    Item.FString = S;
    return FCount++;
}

void TLineLogList::Delete(int Index)
{
    CheckIndex(Index);
    const auto First = FList.begin() + Index;
    // The entries after Index move down by one, which leaves a moved-from item in the last used
    // slot; it is reset below to keep the tail at defaults.
    std::move(First + 1, FList.begin() + FCount, First);
    --FCount;
    FList[static_cast<std::size_t>(FCount)] = TLogItem();
}

void TLineLogList::Clear()
{
    for (int I = 0; I < FCount; ++I)
        FList[static_cast<std::size_t>(I)] = TLogItem();
    FCount = 0;
}

// Takes the newest entry off the log, which is the order Undo needs. On an empty log it answers
// false and leaves Data as it was.
bool TLineLogList::Pop(TLogItem& Data)
{
    if (FCount == 0)
        return false;
    --FCount;
    Data = std::exchange(FList[static_cast<std::size_t>(FCount)], TLogItem());
    return true;
}

TLogItem TLineLogList::getItem(int Index) const
{
    CheckIndex(Index);
    return FList[static_cast<std::size_t>(Index)];
}

void TLineLogList::ToStrings(TStrings& ls) const
{
    // Newest first, so the first string added describes the entry that Undo would take next.
    for (int I = FCount - 1; I >= 0; --I) {
        const TLogItem& Item = FList[static_cast<std::size_t>(I)];
        ls.Add(Format("%s %d %d %s", {OperationNames[Item.FOpe], Item.FIndex, Item.FRow, Item.FString}));
    }
}

// ---------------------------------------------------------------- TedtLines

TedtLines::TedtLines()
{
    // FList's size is the capacity and FCount the number of lines in use, so the two must be
    // changed together. The slots past FCount hold default items.
    FCapacity = 1024;
    FList.resize(static_cast<std::size_t>(FCapacity));
    // The first empty line is no change to undo.
    MakeRoom(0);
}

TedtLines::~TedtLines() = default;

void TedtLines::CheckIndex(int Index) const
{
    if (Index < 0 || Index >= FCount)
        LinesIndexError(Index);
}

void TedtLines::Log(TLineOperation Ope, int Index, const TLineItem& Item)
{
    // The entry records the line's row, so stale rows are renumbered first. Item may refer to an
    // element of FList; this stays valid because the renumbering writes in place and does not
    // resize the list.
    EnsureRows();
    if (!FLogList)
        FLogList = std::make_unique<TLineLogList>();
    FLogList->Add(Ope, Index, Item);
}

// For entries without a line's content, that is toggles and group marks. S holds the caption of a
// group and is empty for a toggle.
void TedtLines::Log(TLineOperation Ope, int Index, std::string_view S)
{
    if (!FLogList)
        FLogList = std::make_unique<TLineLogList>();
    FLogList->Add(Ope, Index, S);
}

std::string TedtLines::Get(int Index) const
{
    CheckIndex(Index);
    return FList[static_cast<std::size_t>(Index)].FString;
}

TObject* TedtLines::GetObject(int Index) const
{
    CheckIndex(Index);
    return FList[static_cast<std::size_t>(Index)].FData;
}

void TedtLines::PutObject(int Index, TObject* AObject)
{
    CheckIndex(Index);
    FList[static_cast<std::size_t>(Index)].FData = AObject;
}

// The old line is logged before anything in it changes, so that Undo can put back its text, range
// and flags, including the state before lfModified was set. A line already marked stays marked.
void TedtLines::Put(int Index, std::string_view S)
{
    CheckIndex(Index);
    TLineItem& Line = FList[static_cast<std::size_t>(Index)];
    if (Logging())
        Log(loPut, Index, Line);
    Line.FString = S;
    SetFlags(Line, TLineFlags(Line.FFlags).Include(lfModified));
    ++FChangeStamp;
    if (Logging() && fOnPutted)
        fOnPutted(Index);
}

int TedtLines::Add(std::string_view S)
{
    return AddObject(S, nullptr);
}

// Appends by inserting at FCount. While logging, InsertItem has already fired FOnInserted by the
// time FOnAdded is called.
int TedtLines::AddObject(std::string_view S, TObject* AObject)
{
    const int Index = FCount;
    InsertItem(Index, S, AObject);
    // Announced even within an update: the editor follows a growing text.
    if (FOnAdded)
        FOnAdded(this);
    return Index;
}

void TedtLines::Insert(int Index, std::string_view S)
{
    InsertObject(Index, S, nullptr);
    // Marks the line as inserted even when nothing is logged; InsertItem does so just while
    // logging. The flag plays no part in folding, so it can be set without SetFlags.
    FList[static_cast<std::size_t>(Index)].FFlags.Include(lfInserted);
}

void TedtLines::InsertObject(int Index, std::string_view S, TObject* AObject)
{
    // Index equal to FCount is allowed and appends, unlike in CheckIndex, where it is an error.
    if (Index < 0 || Index > FCount)
        LinesIndexError(Index);
    InsertItem(Index, S, AObject);
}

void TedtLines::MakeRoom(int Index)
{
    // There must be a free slot past the last line before the shift, because the shift writes to
    // position FCount.
    if (FCount == FCapacity) {
        FCapacity += GrowBy(FCapacity);
        FList.resize(static_cast<std::size_t>(FCapacity));
    }
    // A line inserted among folded ones may be hidden, and lines after it
    // may keep their rows: only the flags tell.
    if (FFolded > 0)
        FRowsStale = true;
    int Row = 0;
    if (Index < FCount) {
        Row = FList[static_cast<std::size_t>(Index)].FRow;
        std::move_backward(FList.begin() + Index, FList.begin() + FCount, FList.begin() + FCount + 1);
        for (int I = Index + 1; I <= FCount; ++I)
            ++FList[static_cast<std::size_t>(I)].FRow;
    } else if (FCount > 0) {
        Row = FList[static_cast<std::size_t>(FCount - 1)].FRow + 1;
    }
    TLineItem& Line = FList[static_cast<std::size_t>(Index)];
    // The slot still holds what the move left behind. Plain assignment is right here, not
    // SetFlags: the line that stood here has moved on with its flags and still counts in FFolded.
    Line = TLineItem();
    Line.FRow = Row;
    ++FCount;
    ++FChangeStamp;
}

void TedtLines::InsertItem(int Index, std::string_view S, TObject* AObject)
{
    MakeRoom(Index);
    TLineItem& Line = FList[static_cast<std::size_t>(Index)];
    Line.FString = S;
    Line.FData = AObject;
    // Logged after the insertion, since undoing it takes the index alone. The flag goes in first,
    // so the logged copy carries it too.
    if (Logging()) {
        Line.FFlags.Include(lfInserted);
        Log(loInsert, Index, Line);
        if (FOnInserted)
            FOnInserted(Index);
    }
}

// Undo's way to bring a deleted line back: the slot comes from MakeRoom, so the insertion is
// neither logged nor announced. SetFlags raises FFolded again when the line headed a folded block.
void TedtLines::InsertLineItem(int Index, const TLogItem& Item)
{
    MakeRoom(Index);
    TLineItem& Line = FList[static_cast<std::size_t>(Index)];
    Line.FString = Item.FString;
    Line.FRange = Item.FRange;
    // The row follows from the flags as they are now, not as when logged.
    SetFlags(Line, Item.FFlags);
}

void TedtLines::Delete(int Index)
{
    CheckIndex(Index);
    // Logged while the line is still in place, because the entry is the copy from which Undo
    // restores it.
    if (Logging())
        Log(loDelete, Index, FList[static_cast<std::size_t>(Index)]);
    // A line that shared its row, or a fold's header, leaves the rows of the
    // lines after it as the flags decide, not one less each.
    if (FFolded > 0)
        FRowsStale = true;
    // Counted down after the stale mark is set. If this was the last folded block, FFolded drops
    // to 0 here, yet the lines it hid still need rows of their own.
    if (OpensFoldedBlock(FList[static_cast<std::size_t>(Index)].FFlags))
        --FFolded;
    std::move(FList.begin() + Index + 1, FList.begin() + FCount, FList.begin() + Index);
    --FCount;
    ++FChangeStamp;
    // The move leaves the old last slot behind; resetting it releases its string and keeps the
    // tail at defaults.
    FList[static_cast<std::size_t>(FCount)] = TLineItem();
    // With no fold each line has its own row, so those after the gap drop by one. Stale rows are
    // left to RenumberAll, which rebuilds them at the next request.
    if (!FRowsStale)
        for (int I = Index; I < FCount; ++I)
            --FList[static_cast<std::size_t>(I)].FRow;
    if (Logging() && FOnDeleted)
        FOnDeleted(Index);
}

void TedtLines::Exchange(int Index1, int Index2)
{
    CheckIndex(Index1);
    CheckIndex(Index2);
    // The rows stay with the positions, as they were numbered before.
    EnsureRows();
    TLineItem& A = FList[static_cast<std::size_t>(Index1)];
    TLineItem& B = FList[static_cast<std::size_t>(Index2)];
    ++FChangeStamp;
    std::swap(A.FString, B.FString);
    std::swap(A.FRange, B.FRange);
    std::swap(A.FFlags, B.FFlags);
    std::swap(A.FData, B.FData);
}

void TedtLines::Clear()
{
    // An empty list returns at once, so FOnLoaded is not fired and the log is left as it is.
    if (FCount == 0)
        return;
    FList.clear();
    FList.shrink_to_fit();
    FCount = 0;
    ++FChangeStamp;
    // The storage is given up as well, so the capacity must follow to 0. The next insertion then
    // makes room for 4 lines.
    FCapacity = 0;
    FFolded = 0;
    FRowsStale = false;
    // The entries hold indexes of lines that are gone, so they cannot be undone any more.
    ClearLog();
    if (FOnLoaded)
        FOnLoaded(this);
}

void TedtLines::SetText(std::string_view Value)
{
    TStrings::SetText(Value);
    // Emptied after the base call, so that entries made while the text was being set go too and
    // Undo cannot step back into the previous text.
    ClearLog();
    if (FOnLoaded)
        FOnLoaded(this);
}

// The encoding passed by the caller is ignored; the list's own Encoding() decides.
void TedtLines::SaveToStream(TStream& Stream, const TEncoding*) const
{
    TStrings::SaveToStream(Stream, Encoding());
}

const TEncoding* TedtLines::Encoding() const
{
    return fEncoding != nullptr ? fEncoding : TStrings::Encoding();
}

void TedtLines::SetUpdateState(bool Updating)
{
    if (FOnUpdateState)
        FOnUpdateState(Updating);
}

// The copy includes the row, hence the renumbering first. The index is not checked, so the caller
// must keep it between 0 and FCount - 1.
void TedtLines::GetLineItem(int aIndex, TLineItem& aItem) const
{
    EnsureRows();
    aItem = FList[static_cast<std::size_t>(aIndex)];
}

int TedtLines::RowCount() const
{
    EnsureRows();
    // Rows do not decrease from line to line, so the last line has the highest one. Five lines
    // with rows 0, 1, 1, 2, 3 make four rows.
    return FCount == 0 ? 0 : FList[static_cast<std::size_t>(FCount - 1)].FRow + 1;
}

// For a folded row these are the flags of its header, because RowToLine gives the first line of a
// row. A row that does not exist has no flags.
TLineFlags TedtLines::getRowFlags(int aRow) const
{
    const int Line = RowToLine(aRow);
    return Line < 0 ? TLineFlags() : FList[static_cast<std::size_t>(Line)].FFlags;
}

void TedtLines::setRowFlags(int aRow, TLineFlags value)
{
    const int Line = RowToLine(aRow);
    if (Line >= 0)
        SetFlags(FList[static_cast<std::size_t>(Line)], value);
}

// An index outside the list gives 0 instead of an exception, and PutRange ignores such an index in
// the same way.
TParserRange TedtLines::GetRange(int Index) const
{
    if (Index < 0 || Index >= FCount)
        return 0;
    return FList[static_cast<std::size_t>(Index)].FRange;
}

void TedtLines::PutRange(int Index, TParserRange AObject)
{
    if (Index >= 0 && Index < FCount)
        FList[static_cast<std::size_t>(Index)].FRange = AObject;
}

int TedtLines::RowToLine(int aRow) const
{
    if (aRow < 0)
        return -1;
    EnsureRows();
    // Without folds this hits at once. With folds a hit is still the row's first line: the line
    // before has an index, and so a row, below aRow.
    if (aRow < FCount && FList[static_cast<std::size_t>(aRow)].FRow == aRow)
        return aRow;
    // A row is never above its line's index, so its lines lie at aRow or after.
    int Lo = aRow;
    int Hi = FCount - 1;
    while (Lo <= Hi) {
        const int Mid = Lo + (Hi - Lo) / 2;
        const int Row = FList[static_cast<std::size_t>(Mid)].FRow;
        if (Row < aRow) {
            Lo = Mid + 1;
        } else if (Row > aRow) {
            Hi = Mid - 1;
        } else {
            // The search may land on any hidden line of a fold, so it steps back to the line that
            // is shown, the fold's header.
            int First = Mid;
            while (First > 0 && FList[static_cast<std::size_t>(First - 1)].FRow == aRow)
                --First;
            return First;
        }
    }
    return -1;
}

// A line hidden by a fold gives the row of the header that hides it.
int TedtLines::LineToRow(int index) const
{
    if (index < 0 || index >= FCount)
        PlainIndexError(index);
    EnsureRows();
    return FList[static_cast<std::size_t>(index)].FRow;
}

// A missing row is answered with a message as the text, not with an exception, so the result alone
// does not tell the two apart.
std::string TedtLines::GetRow(int aRow) const
{
    const int Line = RowToLine(aRow);
    if (Line < 0)
        return Format("No row:%d, Count:%d", {aRow, FCount});
    return FList[static_cast<std::size_t>(Line)].FString;
}

int TedtLines::GetRowNum(int aRow) const
{
    // Gives the row back if it exists and -99 if not.
    return RowToLine(aRow) < 0 ? -99 : aRow;
}

void TedtLines::setRow(int aRowNum, std::string_view value)
{
    const int Line = RowToLine(aRowNum);
    if (Line >= 0)
        Put(Line, value);
}

// Deletes one line, even when the row is a folded block: its header goes and the lines it hid stay
// in the list. A row that does not exist is ignored.
void TedtLines::DeleteRow(int aRow)
{
    const int Line = RowToLine(aRow);
    if (Line >= 0)
        Delete(Line);
}

// Inserts before the row's first line. A row that does not exist, past the end or negative, makes
// the text a new last line.
void TedtLines::InsertRow(int aRow, std::string_view S)
{
    const int Line = RowToLine(aRow);
    if (Line >= 0)
        Insert(Line, S);
    else
        Add(S);
}

// Opens a group of entries that Undo takes back in one step. Each call needs a matching EndGroup;
// groups may be nested. The index is -1 because the mark belongs to no line.
void TedtLines::BeginGroup(std::string_view Caption)
{
    Log(loStart, -1, Caption);
}

void TedtLines::EndGroup(std::string_view Caption)
{
    Log(loEnd, -1, Caption);
}

// Stores the line as it is now, as if it were about to be put. It must be called before the change
// it is meant to cover, and Undo then restores the text, range and flags.
void TedtLines::LogLine(int Index)
{
    CheckIndex(Index);
    if (Logging())
        Log(loPut, Index, FList[static_cast<std::size_t>(Index)]);
}

std::string TedtLines::LastGroupEnd() const
{
    if (!FLogList || FLogList->Count() == 0)
        return {};
    const TLogItem Item = FLogList->getItem(FLogList->Count() - 1);
    // Empty when the newest entry is not a group end, so a single change logged after the group
    // hides the caption.
    return Item.FOpe == loEnd ? Item.FString : std::string();
}

void TedtLines::ClearLog()
{
    if (FLogList)
        FLogList->Clear();
}

void TedtLines::LogToStrings(TStrings& List) const
{
    if (FLogList)
        FLogList->ToStrings(List);
}

// Takes back the newest entry, or a whole group, and returns the caption of the outermost group,
// empty for a single change. For start, put, insert, end it pops the end (Depth 1), deletes the
// line, restores the text, then meets the start (Depth 0) and stops.
std::string TedtLines::Undo()
{
    std::string Result;
    if (!FLogList)
        return Result;
    BeginUpdate();
    try {
        int Depth = 0;
        TLogItem Item;
        do {
            // A log that runs out ends the loop even if a group is still open.
            if (!FLogList->Pop(Item))
                break;
            // Entries are undone newest first, so each index fits the list as it stood right after
            // the change it describes.
            switch (Item.FOpe) {
            case loPut: {
                CheckIndex(Item.FIndex);
                TLineItem& Line = FList[static_cast<std::size_t>(Item.FIndex)];
                // The text can be moved out because Item is filled anew by the next Pop.
                Line.FString = std::move(Item.FString);
                ++FChangeStamp;
                Line.FRange = Item.FRange;
                SetFlags(Line, Item.FFlags);
                break;
            }
            case loInsert:
                Delete(Item.FIndex);
                break;
            case loDelete:
                InsertLineItem(Item.FIndex, Item);
                break;
            // Toggling is its own reverse, so the same call takes it back. The same holds for
            // toggling all blocks.
            case loToggle:
                ToggleBlock(Item.FIndex);
                break;
            case loToggleAll:
                ToggleAllBlocks();
                break;
            case loStart:
                --Depth;
                Result = Item.FString;
                break;
            case loEnd:
                ++Depth;
                break;
            }
        } while (Depth > 0);
    } catch (...) {
        // EndUpdate must match BeginUpdate on this path too, or the list would stay in its
        // updating state.
        EndUpdate();
        throw;
    }
    EndUpdate();
    return Result;
}

// Keeps FFolded in step with the flags. Code that changes the start or collapsed flag of a line in
// the list must come through here, otherwise the count drifts and RenumberAll picks the wrong
// branch.
void TedtLines::SetFlags(TLineItem& Line, TLineFlags Value)
{
    const TLineFlags Old = Line.FFlags;
    Line.FFlags = Value;
    // Unfolding the last folded block takes FFolded from 1 to 0, so the count alone would no
    // longer show that rows must change. Was keeps that fact.
    const bool Was = OpensFoldedBlock(Old);
    const bool Is = OpensFoldedBlock(Value);
    FFolded += static_cast<int>(Is) - static_cast<int>(Was);
    // Without a folded block every line is visible whatever its flags.
    if (!SameFolding(Old, Value) && (Was || FFolded > 0))
        FRowsStale = true;
}

void TedtLines::EnsureRows() const
{
    // The rows are derived from the flags, kept until a change moves them:
    // bringing them up to date changes nothing a reader can tell apart.
    if (FRowsStale)
        const_cast<TedtLines*>(this)->RenumberAll();
}

void TedtLines::RenumberAll()
{
    FRowsStale = false;
    // With nothing folded each line is its own row, whatever its block flags say.
    if (FFolded == 0) {
        for (int I = 0; I < FCount; ++I)
            FList[static_cast<std::size_t>(I)].FRow = I;
        return;
    }
    // Holds one entry for each open block, true if the block is unfolded. For plain, folded start,
    // plain, end, plain the rows come out as 0, 1, 1, 2, 3: the inner line shares its header's row
    // and the closing line is shown.
    TBoolStack Visible;
    bool V = true;
    int Row = -1;
    for (int I = 0; I < FCount; ++I) {
        TLineItem& Line = FList[static_cast<std::size_t>(I)];
        // The block is closed before the line is counted, so a closing line is visible unless an
        // outer fold hides it. A line with both flags closes one block here and opens the next
        // below.
        if (I > 0 && Line.FFlags.Contains(lfBlockEnd))
            V = Visible.Pop();
        if (V || I == 0)
            ++Row;
        Line.FRow = Row;
        if (Line.FFlags.Contains(lfBlockStart))
            V = Visible.Push(!Line.FFlags.Contains(lfBlockCollapsed));
    }
}

void TedtLines::RenumberRows(int Index)
{
    if (Index < 0 || Index >= FCount)
        return;
    EnsureRows();
    int Row = FList[static_cast<std::size_t>(Index)].FRow;
    TBoolStack Visible;
    bool V = Visible.Push(!FList[static_cast<std::size_t>(Index)].FFlags.Contains(lfBlockCollapsed));
    for (int I = Index + 1; I < FCount; ++I) {
        TLineItem& Line = FList[static_cast<std::size_t>(I)];
        if (Line.FFlags.Contains(lfBlockEnd))
            V = Visible.Pop();
        if (V)
            ++Row;
        Line.FRow = Row;
        if (Line.FFlags.Contains(lfBlockStart))
            V = Visible.Push(!Line.FFlags.Contains(lfBlockCollapsed));
    }
}

// Walks back to the first line of the row. For a hidden line that is the header of the outermost
// fold hiding it; a visible line stays where it is. The answer is -1 if the line reached starts no
// block.
int TedtLines::BlockHeaderOf(int Index) const
{
    CheckIndex(Index);
    EnsureRows();
    int I = Index;
    while (I > 0 && FList[static_cast<std::size_t>(I - 1)].FRow == FList[static_cast<std::size_t>(I)].FRow)
        --I;
    return FList[static_cast<std::size_t>(I)].FFlags.Contains(lfBlockStart) ? I : -1;
}

int TedtLines::ExpandToLine(int Index)
{
    int Header = BlockHeaderOf(Index);
    while (Header >= 0 && FList[static_cast<std::size_t>(Header)].FFlags.Contains(lfBlockCollapsed)) {
        ToggleBlock(Header);
        Header = BlockHeaderOf(Index);
    }
    return Header;
}

void TedtLines::ToggleBlock(int Index)
{
    CheckIndex(Index);
    TLineItem& Line = FList[static_cast<std::size_t>(Index)];
    // The change is made on a copy, because SetFlags compares the new flags with those still in
    // the line.
    TLineFlags Flags = Line.FFlags;
    if (!Flags.Contains(lfBlockStart))
        return;
    if (Flags.Contains(lfBlockCollapsed))
        Flags.Exclude(lfBlockCollapsed);
    else
        Flags.Include(lfBlockCollapsed);
    // The rows are renumbered from the first line: a header that an outer
    // fold hides keeps the lines after its block hidden too.
    SetFlags(Line, Flags);
    if (Logging())
        Log(loToggle, Index, "");
}

// The answer tells whether the row exists, not whether anything was toggled: a row that starts no
// block gives true as well.
bool TedtLines::ToggleRow(int aRow)
{
    const int Line = RowToLine(aRow);
    if (Line < 0)
        return false;
    ToggleBlock(Line);
    return true;
}

// Flips each block on its own, so folded and unfolded ones trade places rather than all ending
// alike. That makes a second call an exact reverse. The rows are just marked stale and renumbered
// once, later.
void TedtLines::ToggleAllBlocks()
{
    for (int I = 0; I < FCount; ++I) {
        TLineItem& Line = FList[static_cast<std::size_t>(I)];
        TLineFlags Flags = Line.FFlags;
        if (!Flags.Contains(lfBlockStart))
            continue;
        if (Flags.Contains(lfBlockCollapsed))
            Flags.Exclude(lfBlockCollapsed);
        else
            Flags.Include(lfBlockCollapsed);
        SetFlags(Line, Flags);
    }
    if (Logging())
        Log(loToggleAll, -1, "");
}

bool TedtLines::FlagBlockStart(int Index, bool Collapsed)
{
    if (Index < 0 || Index >= FCount)
        return false;
    TLineItem& Line = FList[static_cast<std::size_t>(Index)];
    TLineFlags Flags = Line.FFlags;
    // A line already marked keeps its present state and reports it, so marking it again does not
    // undo a fold. Collapsed counts just for a new block start.
    if (Flags.Contains(lfBlockStart))
        return Flags.Contains(lfBlockCollapsed);
    Flags.Include(lfBlockStart);
    if (Collapsed)
        Flags.Include(lfBlockCollapsed);
    else
        Flags.Exclude(lfBlockCollapsed);
    SetFlags(Line, Flags);
    return Collapsed;
}

// A line marked as an end gives up being a header. If it headed a folded block, SetFlags lowers
// FFolded and has the rows renumbered.
void TedtLines::FlagBlockEnd(int Index)
{
    if (Index < 0 || Index >= FCount)
        return;
    TLineItem& Line = FList[static_cast<std::size_t>(Index)];
    SetFlags(Line, TLineFlags(Line.FFlags).Include(lfBlockEnd).Exclude(lfBlockStart).Exclude(lfBlockCollapsed));
}

void TedtLines::ClearBlockFlags(int Index)
{
    if (Index < 0 || Index >= FCount)
        return;
    TLineItem& Line = FList[static_cast<std::size_t>(Index)];
    SetFlags(Line, TLineFlags(Line.FFlags).Exclude(lfBlockStart).Exclude(lfBlockEnd).Exclude(lfBlockCollapsed));
}

// ---------------------------------------------------------------- TBoolStack

bool TBoolStack::Push(bool B)
{
    FList.push_back(B);
    // FFalseCount is the number of false entries on the stack. It is kept along with each push and
    // pop, so no scan is needed.
    if (!B)
        ++FFalseCount;
    return Value();
}

bool TBoolStack::Pop()
{
    // A block end without a start finds the stack empty and is ignored, so the count cannot fall
    // below zero.
    if (!FList.empty()) {
        if (!FList.back())
            --FFalseCount;
        FList.pop_back();
    }
    return Value();
}

// ---------------------------------------------------------------- TedtDecoration

void TedtDecoration::Initialize()
{
    Color = clWindowText;
    bkColor = clWindow;
    Styles = TFontStyles();
}

bool TedtDecoration::IsDefault() const
{
    // Must name the same values as Initialize, so that a freshly initialized decoration counts as
    // default.
    return Color == clWindowText && bkColor == clWindow && Styles.Empty();
}

// ---------------------------------------------------------------- TedtLineAttribute

TedtLineAttribute::TedtLineAttribute(TControl* iOwner, int iRow) : FOwner(iOwner), FRow(iRow) {}

void TedtLineAttribute::Repaint()
{
    // An attribute may have no owner; its values are then changed without a repaint.
    if (FOwner != nullptr)
        FOwner->Invalidate();
}

void TedtLineAttribute::SetImageIndex(int Value)
{
    if (Value == FImageIndex)
        return;
    FImageIndex = Value;
    Repaint();
}

void TedtLineAttribute::SetSelectedIndex(int Value)
{
    if (Value == FSelectedIndex)
        return;
    FSelectedIndex = Value;
    Repaint();
}

void TedtLineAttribute::SetColor(TColor Value)
{
    if (Value == FColor)
        return;
    FColor = Value;
    Repaint();
}

void TedtLineAttribute::SetbkColor(TColor Value)
{
    if (Value == FbkColor)
        return;
    FbkColor = Value;
    Repaint();
}

void TedtLineAttribute::SetStyles(TFontStyles Value)
{
    FStyles = Value;
    Repaint();
}

void TedtLineAttribute::SetReversed(bool Value)
{
    if (Value == Reversed())
        return;
    SetTag(ltReversed, Value);
    Repaint();
}

// Changes the tag without repainting; SetReversed does that itself after calling here.
void TedtLineAttribute::SetTag(TedtLineTag Tag, bool Value)
{
    if (Value)
        fTags.Include(Tag);
    else
        fTags.Exclude(Tag);
}

// Sets the fields directly instead of through the setters, so that three changes cost one repaint.
void TedtLineAttribute::SetDecoration(const TedtDecoration& iDecoration)
{
    FColor = iDecoration.Color;
    FbkColor = iDecoration.bkColor;
    FStyles = iDecoration.Styles;
    Repaint();
}

// ---------------------------------------------------------------- TedtSortedList

TedtSortedList::TedtSortedList() = default;

// Index receives the place of the match or, if there is none, the place where obj belongs. The
// list must be in Compare's order. Searching 7 among 2, 5, 5, 9 gives false and index 3.
bool TedtSortedList::Search(void* obj, int& Index) const
{
    bool Found = false;
    int Lo = 0;
    int Hi = Count() - 1;
    while (Lo <= Hi) {
        const int Mid = Lo + (Hi - Lo) / 2;
        const int C = Compare(Items(Mid), obj);
        if (C < 0) {
            Lo = Mid + 1;
            continue;
        }
        Hi = Mid - 1;
        if (C == 0) {
            Found = true;
            // With duplicates accepted the search goes on to the left, so Index ends at the first
            // equal item: 5 among 2, 5, 5, 9 gives 1. Otherwise the first match met will do.
            if (fDuplicates != dupAccept) {
                Lo = Mid;
                break;
            }
        }
    }
    Index = Lo;
    return Found;
}

int TedtSortedList::Add(void* obj)
{
    if (!fSorted)
        return TList::Add(obj);
    int Index = 0;
    if (Search(obj, Index)) {
        // The new object is not stored; the index is that of the equal item already there, so the
        // caller still has to dispose of obj.
        if (fDuplicates == dupIgnore)
            return Index;
        if (fDuplicates == dupError)
            throw Exception("Duplicate Object");
    }
    Insert(Index, obj);
    return Index;
}

// A sorted list matches by Compare, so the item found may be another object with an equal key. An
// unsorted list looks for the pointer itself.
int TedtSortedList::FindItem(void* obj) const
{
    if (!fSorted)
        return IndexOf(obj);
    int Index = 0;
    if (!Search(obj, Index))
        return -1;
    return Index;
}

void TedtSortedList::Sort()
{
    if (fSorted || Count() < 2)
        return;
    QuickSortRange(
        0, Count() - 1, [this](int I, int J) { return Compare(Items(I), Items(J)); },
        [this](int I, int J) { Exchange(I, J); });
}

void TedtSortedList::SetSorted(bool Value)
{
    if (Value == fSorted)
        return;
    // Sort returns at once when fSorted is set, so it has to run before the flag changes.
    if (Value)
        Sort();
    fSorted = Value;
}

// ---------------------------------------------------------------- TedtAttributeList

TedtAttributeList::TedtAttributeList()
{
    SetCapacity(32);
}

TedtAttributeList::~TedtAttributeList()
{
    Clear();
}

// The list owns its attributes: they are deleted before the base class drops the pointers.
// Pointers obtained from Find are invalid afterwards.
void TedtAttributeList::Clear()
{
    for (int I = 0; I < Count(); ++I)
        delete getItem(I);
    TList::Clear();
}

// Needs the items in ascending order of row, the order that Compare defines. Returns null for a
// row without an attribute.
TedtLineAttribute* TedtAttributeList::Find(int aRow) const
{
    int Lo = 0;
    int Hi = Count() - 1;
    while (Lo <= Hi) {
        const int Mid = Lo + (Hi - Lo) / 2;
        TedtLineAttribute* Item = getItem(Mid);
        if (Item->Row() < aRow)
            Lo = Mid + 1;
        else if (Item->Row() > aRow)
            Hi = Mid - 1;
        else
            return Item;
    }
    return nullptr;
}

int TedtAttributeList::Compare(void* Item1, void* Item2) const
{
    return static_cast<TedtLineAttribute*>(Item1)->Row() - static_cast<TedtLineAttribute*>(Item2)->Row();
}
