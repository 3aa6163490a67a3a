#include "treeprim.h"

#include "controls_p.h"
#include "dialogs.h"
#include "forms.h"

#include "imglist.h"
#include "ustring.h"

#include <QLineEdit>
#include <QPalette>

#include <algorithm>
#include <cstdlib>

namespace {

// Space for the expand button and the lines left of an item's images.
constexpr int ImageGap = 3;

} // namespace

constinit const TClassInfo TNativeTreeView::ClassInfo =
    MakeClassInfo<TNativeTreeView>("TNativeTreeView", &TCustomControl::ClassInfo);

TNativeTreeView::TNativeTreeView(TComponent* AOwner) : TCustomControl(AOwner), FEditCanvas(std::make_unique<TCanvas>())
{
    SetColor(clWindow);
    SetBounds(0, 0, 121, 97);
    SetTabStop(true);
    SetWantAllKeys(false);
}

TNativeTreeView::~TNativeTreeView()
{
    DetachWidget();
    FEditor = nullptr;
}

void TNativeTreeView::SetStyle(unsigned Value)
{
    FStyle = Value;
    Invalidate();
}

void TNativeTreeView::SetExStyle(unsigned Value)
{
    if (Value == FExStyle)
        return;
    FExStyle = Value;
    EndEditLabelNow(true);
    Invalidate();
}

TRect TNativeTreeView::MirrorRect(const TRect& R) const
{
    if (!Mirrored())
        return R;
    const int W = ClientWidth();
    return Rect(W - R.Right, R.Top, W - R.Left, R.Bottom);
}

TNativeTreeView::TItem* TNativeTreeView::Find(HTREEITEM Item)
{
    auto It = FItems.find(Item);
    return It == FItems.end() ? nullptr : &It->second;
}

const TNativeTreeView::TItem* TNativeTreeView::Find(HTREEITEM Item) const
{
    auto It = FItems.find(Item);
    return It == FItems.end() ? nullptr : &It->second;
}

std::vector<HTREEITEM>& TNativeTreeView::ChildList(HTREEITEM Parent)
{
    return Parent == TVI_ROOT || Parent == 0 ? FRoots : FItems.at(Parent).Children;
}

const std::vector<HTREEITEM>& TNativeTreeView::ChildList(HTREEITEM Parent) const
{
    return Parent == TVI_ROOT || Parent == 0 ? FRoots : FItems.at(Parent).Children;
}

int TNativeTreeView::Level(HTREEITEM Item) const
{
    int L = 0;
    for (const TItem* I = Find(Item); I && I->Parent; I = Find(I->Parent))
        ++L;
    return L;
}

// ---------------------------------------------------------------- items

HTREEITEM TNativeTreeView::InsertItem(HTREEITEM Parent, HTREEITEM InsertAfter, const TTVItem& Item)
{
    if (Parent != TVI_ROOT && Parent != 0 && !Find(Parent))
        return 0;
    std::vector<HTREEITEM>& List = ChildList(Parent);
    TItem New;
    New.Parent = Parent == TVI_ROOT ? 0 : Parent;
    New.Text = Item.Text;
    New.TextCallback = Item.TextCallback;
    New.Image = Item.Image;
    New.SelectedImage = Item.SelectedImage;
    New.Children_ = Item.Children;
    New.Param = Item.Param;
    New.State = Item.State & Item.StateMask & ~(TVIS_SELECTED | TVIS_FOCUSED);

    std::size_t Pos = List.size();
    if (InsertAfter == TVI_FIRST) {
        Pos = 0;
    } else if (InsertAfter != TVI_LAST && InsertAfter != TVI_SORT) {
        auto It = std::find(List.begin(), List.end(), InsertAfter);
        if (It == List.end())
            return 0;
        Pos = static_cast<std::size_t>(It - List.begin()) + 1;
    }
    const HTREEITEM Handle = ++FLastHandle;
    FItems.emplace(Handle, std::move(New));
    if (InsertAfter == TVI_SORT) {
        // The platform's own order: by text, ignoring case, after equal ones;
        // a text given on demand is asked for once the item exists.
        const std::string Text = GetItemText(Handle);
        std::vector<HTREEITEM>& Siblings = ChildList(Parent);
        Pos = 0;
        while (Pos < Siblings.size() && AnsiCompareText(GetItemText(Siblings[Pos]), Text) <= 0)
            ++Pos;
    }
    ChildList(Parent).insert(ChildList(Parent).begin() + static_cast<std::ptrdiff_t>(Pos), Handle);
    // A child gives its parent the expand button, as on the platform; taking
    // the button away again is the owner's choice (SetItemChildren).
    if (TItem* P = Find(Parent); P && P->Children_ != I_CHILDRENCALLBACK)
        P->Children_ = 1;
    UpdateScrollBar();
    Invalidate();
    return Handle;
}

void TNativeTreeView::DeleteTree(HTREEITEM Item)
{
    TItem* I = Find(Item);
    if (!I)
        return;
    // The item is told before its children, as the platform does.
    DeleteItemNotify(Item, I->Param);
    const std::vector<HTREEITEM> Children = Find(Item)->Children;
    for (HTREEITEM C : Children)
        DeleteTree(C);
    if (FCaret == Item)
        FCaret = 0;
    if (FDropHilite == Item)
        FDropHilite = 0;
    if (FEditItem == Item)
        EndEditLabelNow(true);
    FItems.erase(Item);
}

bool TNativeTreeView::DeleteItem(HTREEITEM Item)
{
    if (Item == TVI_ROOT || Item == 0) {
        const std::vector<HTREEITEM> Roots = FRoots;
        for (HTREEITEM R : Roots)
            DeleteItem(R);
        return true;
    }
    TItem* I = Find(Item);
    if (!I)
        return false;
    const HTREEITEM Parent = I->Parent;
    const HTREEITEM OldCaret = FCaret;
    std::erase(ChildList(Parent), Item);
    DeleteTree(Item);
    if (OldCaret && !FCaret)
        SelChanged(OldCaret, 0, TVC_UNKNOWN);
    FTopRow = std::clamp(FTopRow, 0, std::max(GetVisibleCount() - 1, 0));
    UpdateScrollBar();
    Invalidate();
    return true;
}

HTREEITEM TNativeTreeView::GetNextItem(HTREEITEM Item, unsigned Code) const
{
    switch (Code) {
    case TVGN_ROOT:
        return FRoots.empty() ? 0 : FRoots.front();
    case TVGN_CARET:
        return FCaret;
    case TVGN_DROPHILITE:
        return FDropHilite;
    case TVGN_FIRSTVISIBLE: {
        const auto Rows = VisibleRows();
        return FTopRow < static_cast<int>(Rows.size()) ? Rows[static_cast<std::size_t>(FTopRow)] : 0;
    }
    case TVGN_LASTVISIBLE: {
        const auto Rows = VisibleRows();
        return Rows.empty() ? 0 : Rows.back();
    }
    default:
        break;
    }
    const TItem* I = Find(Item);
    if (!I)
        return 0;
    switch (Code) {
    case TVGN_PARENT:
        return I->Parent;
    case TVGN_CHILD:
        return I->Children.empty() ? 0 : I->Children.front();
    case TVGN_NEXT:
    case TVGN_PREVIOUS: {
        const auto& List = ChildList(I->Parent);
        auto It = std::find(List.begin(), List.end(), Item);
        if (Code == TVGN_NEXT)
            return It + 1 < List.end() ? *(It + 1) : 0;
        return It > List.begin() ? *(It - 1) : 0;
    }
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
        const auto Rows = VisibleRows();
        auto It = std::find(Rows.begin(), Rows.end(), Item);
        if (It == Rows.end())
            return 0;
        if (Code == TVGN_NEXTVISIBLE)
            return It + 1 < Rows.end() ? *(It + 1) : 0;
        return It > Rows.begin() ? *(It - 1) : 0;
    }
    default:
        return 0;
    }
}

HTREEITEM TNativeTreeView::GetLastChildItem(HTREEITEM Parent) const
{
    if (Parent != TVI_ROOT && Parent != 0 && !Find(Parent))
        return 0;
    const auto& List = ChildList(Parent);
    return List.empty() ? 0 : List.back();
}

std::vector<HTREEITEM> TNativeTreeView::VisibleRows() const
{
    std::vector<HTREEITEM> Rows;
    std::vector<std::pair<const std::vector<HTREEITEM>*, std::size_t>> Stack{{&FRoots, 0}};
    while (!Stack.empty()) {
        auto& [List, Index] = Stack.back();
        if (Index >= List->size()) {
            Stack.pop_back();
            continue;
        }
        const HTREEITEM H = (*List)[Index++];
        Rows.push_back(H);
        const TItem& I = FItems.at(H);
        if ((I.State & TVIS_EXPANDED) && !I.Children.empty())
            Stack.emplace_back(&I.Children, 0);
    }
    return Rows;
}

int TNativeTreeView::GetVisibleCount() const
{
    return static_cast<int>(VisibleRows().size());
}

int TNativeTreeView::RowOf(HTREEITEM Item) const
{
    const auto Rows = VisibleRows();
    auto It = std::find(Rows.begin(), Rows.end(), Item);
    return It == Rows.end() ? -1 : static_cast<int>(It - Rows.begin());
}

void TNativeTreeView::SetCaret(HTREEITEM Item, unsigned Action)
{
    if (Item == FCaret)
        return;
    if (!SelChanging(FCaret, Item, Action))
        return;
    const HTREEITEM Old = FCaret;
    if (TItem* O = Find(Old))
        O->State &= ~(TVIS_SELECTED | TVIS_FOCUSED);
    FCaret = Item;
    if (TItem* N = Find(Item))
        N->State |= TVIS_SELECTED | TVIS_FOCUSED;
    EnsureVisible(Item);
    Invalidate();
    SelChanged(Old, Item, Action);
}

bool TNativeTreeView::SelectItem(unsigned Code, HTREEITEM Item)
{
    if (Item && !Find(Item))
        return false;
    switch (Code) {
    case TVGN_CARET:
        SetCaret(Item, TVC_UNKNOWN);
        return true;
    case TVGN_DROPHILITE:
        if (TItem* O = Find(FDropHilite))
            O->State &= ~TVIS_DROPHILITED;
        FDropHilite = Item;
        if (TItem* N = Find(Item))
            N->State |= TVIS_DROPHILITED;
        Invalidate();
        return true;
    case TVGN_FIRSTVISIBLE: {
        const int Row = RowOf(Item);
        if (Row < 0)
            return false;
        ScrollTo(Row);
        return true;
    }
    default:
        return false;
    }
}

bool TNativeTreeView::Expand(HTREEITEM Item, unsigned Code)
{
    TItem* I = Find(Item);
    if (!I)
        return false;
    const bool Expanded = I->State & TVIS_EXPANDED;
    bool Want = Expanded;
    switch (Code & 0x3) {
    case TVE_EXPAND: Want = true; break;
    case TVE_COLLAPSE: Want = false; break;
    case TVE_TOGGLE: Want = !Expanded; break;
    default: return false;
    }
    if (Want == Expanded)
        return false;
    const unsigned Action = Want ? TVE_EXPAND : TVE_COLLAPSE;
    if (!ItemExpanding(Item, Action))
        return false;
    I = Find(Item);  // the handler may have added children
    if (!I)
        return false;
    if (Want)
        I->State |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    else
        I->State &= ~TVIS_EXPANDED;
    ItemExpanded(Item, Action);
    FTopRow = std::clamp(FTopRow, 0, std::max(GetVisibleCount() - 1, 0));
    UpdateScrollBar();
    Invalidate();
    return true;
}

bool TNativeTreeView::EnsureVisible(HTREEITEM Item)
{
    if (!Find(Item))
        return false;
    for (HTREEITEM P = Find(Item)->Parent; P; P = Find(P)->Parent)
        if (!(Find(P)->State & TVIS_EXPANDED))
            Expand(P, TVE_EXPAND);
    const int Row = RowOf(Item);
    if (Row < FTopRow)
        ScrollTo(Row);
    else if (Row >= FTopRow + RowsInWindow())
        ScrollTo(Row - RowsInWindow() + 1);
    return true;
}

unsigned TNativeTreeView::GetItemState(HTREEITEM Item, unsigned Mask) const
{
    const TItem* I = Find(Item);
    return I ? I->State & Mask : 0;
}

void TNativeTreeView::SetItemState(HTREEITEM Item, unsigned State, unsigned Mask)
{
    TItem* I = Find(Item);
    if (!I)
        return;
    if (Mask & TVIS_SELECTED) {
        // Selecting through the state moves the caret, as on the platform.
        if (State & TVIS_SELECTED)
            SetCaret(Item, TVC_UNKNOWN);
        else if (FCaret == Item)
            SetCaret(0, TVC_UNKNOWN);
        Mask &= ~(TVIS_SELECTED | TVIS_FOCUSED);
        I = Find(Item);
    }
    if (Mask & TVIS_EXPANDED) {
        Expand(Item, State & TVIS_EXPANDED ? TVE_EXPAND : TVE_COLLAPSE);
        Mask &= ~TVIS_EXPANDED;
        I = Find(Item);
    }
    if (Mask & TVIS_DROPHILITED) {
        if (State & TVIS_DROPHILITED)
            SelectItem(TVGN_DROPHILITE, Item);
        else if (FDropHilite == Item)
            SelectItem(TVGN_DROPHILITE, 0);
        Mask &= ~TVIS_DROPHILITED;
        I = Find(Item);
    }
    if (!I)
        return;
    I->State = (I->State & ~Mask) | (State & Mask);
    Invalidate();
}

void TNativeTreeView::SetItemSelectedBit(HTREEITEM Item, bool Value)
{
    TItem* I = Find(Item);
    if (!I)
        return;
    if (Value)
        I->State |= TVIS_SELECTED;
    else
        I->State &= ~TVIS_SELECTED;
    Invalidate();
}

LPARAM TNativeTreeView::GetItemParam(HTREEITEM Item) const
{
    const TItem* I = Find(Item);
    return I ? I->Param : 0;
}

void TNativeTreeView::SetItemParam(HTREEITEM Item, LPARAM Param)
{
    if (TItem* I = Find(Item))
        I->Param = Param;
}

void TNativeTreeView::SetItemText(HTREEITEM Item, std::string_view Text, bool TextCallback)
{
    TItem* I = Find(Item);
    if (!I)
        return;
    I->Text = Text;
    I->TextCallback = TextCallback;
    Invalidate();
}

std::string TNativeTreeView::GetItemText(HTREEITEM Item)
{
    const TItem* I = Find(Item);
    if (!I)
        return {};
    if (!I->TextCallback)
        return I->Text;
    TTVItem Info;
    Info.Mask = TVIF_TEXT;
    Info.Item = Item;
    Info.Param = I->Param;
    Info.State = I->State;
    GetDispInfo(Info);
    return Info.Text;
}

void TNativeTreeView::SetItemImages(HTREEITEM Item, int Image, int SelectedImage)
{
    if (TItem* I = Find(Item)) {
        I->Image = Image;
        I->SelectedImage = SelectedImage;
        Invalidate();
    }
}

void TNativeTreeView::SetItemChildren(HTREEITEM Item, int Children)
{
    if (TItem* I = Find(Item)) {
        I->Children_ = Children;
        Invalidate();
    }
}

bool TNativeTreeView::ItemHasChildren(HTREEITEM Item)
{
    const TItem* I = Find(Item);
    if (!I)
        return false;
    if (I->Children_ != I_CHILDRENCALLBACK)
        return I->Children_ > 0;
    TTVItem Info;
    Info.Mask = TVIF_CHILDREN;
    Info.Item = Item;
    Info.Param = I->Param;
    GetDispInfo(Info);
    return Info.Children > 0;
}

// ---------------------------------------------------------------- geometry

int TNativeTreeView::RowsInWindow() const
{
    return std::max(ClientHeight() / std::max(FItemHeight, 1), 1);
}

int TNativeTreeView::LabelLeft(HTREEITEM Item) const
{
    const bool AtRoot = FStyle & (TVS_LINESATROOT | TVS_HASLINES);
    int X = (Level(Item) + (AtRoot ? 1 : 0)) * FIndent;
    if (FStateImages && GetItemState(Item, TVIS_STATEIMAGEMASK))
        X += FStateImages->Width();
    if (FImages)
        X += FImages->Width() + ImageGap;
    return X;
}

int TNativeTreeView::LabelWidth(HTREEITEM Item)
{
    TCanvas Measure;
    QImage Device(1, 1, QImage::Format_RGB32);
    Measure.SetDevice(&Device);
    Measure.Font().Assign(&Font());
    if (GetItemState(Item, TVIS_BOLD))
        Measure.Font().SetStyle({fsBold});
    const int W = Measure.TextWidth(BoxText(GetItemText(Item))) + 4;
    Measure.SetDevice(nullptr);
    return W;
}

bool TNativeTreeView::GetItemRect(HTREEITEM Item, bool TextOnly, TRect& R)
{
    const int Row = RowOf(Item);
    if (Row < 0)
        return false;
    const int Top = (Row - FTopRow) * FItemHeight;
    R = Rect(0, Top, ClientWidth(), Top + FItemHeight);
    if (TextOnly) {
        R.Left = LabelLeft(Item);
        R.Right = R.Left + LabelWidth(Item);
    }
    return true;
}

HTREEITEM TNativeTreeView::HitTest(TPoint P, unsigned& Flags)
{
    Flags = 0;
    if (P.Y < 0) Flags |= TVHT_ABOVE;
    if (P.Y >= ClientHeight()) Flags |= TVHT_BELOW;
    if (P.X < 0) Flags |= TVHT_TOLEFT;
    if (P.X >= ClientWidth()) Flags |= TVHT_TORIGHT;
    if (Flags)
        return 0;
    const auto Rows = VisibleRows();
    const int Row = FTopRow + P.Y / std::max(FItemHeight, 1);
    if (Row >= static_cast<int>(Rows.size())) {
        Flags = TVHT_NOWHERE;
        return 0;
    }
    const HTREEITEM Item = Rows[static_cast<std::size_t>(Row)];
    const bool AtRoot = FStyle & (TVS_LINESATROOT | TVS_HASLINES);
    const int Indent = (Level(Item) + (AtRoot ? 1 : 0)) * FIndent;
    int X = Indent;
    if (P.X < Indent) {
        // The last indent step holds the expand button.
        const bool OnButton = (FStyle & TVS_HASBUTTONS) && AtRoot && P.X >= Indent - FIndent && ItemHasChildren(Item);
        Flags = OnButton ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
        return Item;
    }
    if (FStateImages && GetItemState(Item, TVIS_STATEIMAGEMASK)) {
        if (P.X < X + FStateImages->Width()) {
            Flags = TVHT_ONITEMSTATEICON;
            return Item;
        }
        X += FStateImages->Width();
    }
    if (FImages) {
        if (P.X < X + FImages->Width() + ImageGap) {
            Flags = TVHT_ONITEMICON;
            return Item;
        }
        X += FImages->Width() + ImageGap;
    }
    Flags = P.X < X + LabelWidth(Item) ? TVHT_ONITEMLABEL : TVHT_ONITEMRIGHT;
    return Item;
}

void TNativeTreeView::SetItemHeight(int Value)
{
    FItemHeight = std::max(Value, 1);
    UpdateScrollBar();
    Invalidate();
}

void TNativeTreeView::SetIndent(int Value)
{
    FIndent = std::max(Value, 0);
    Invalidate();
}

void TNativeTreeView::SetImages(TCustomImageList* Value)
{
    FImages = Value;
    Invalidate();
}

void TNativeTreeView::SetStateImages(TCustomImageList* Value)
{
    FStateImages = Value;
    Invalidate();
}

void TNativeTreeView::SetRedraw(bool Value)
{
    FRedraw = Value;
    Widget()->setUpdatesEnabled(Value);
    if (Value) {
        UpdateScrollBar();
        Invalidate();
    }
}

std::unique_ptr<TBitmap> TNativeTreeView::CreateDragImage(HTREEITEM Item)
{
    const TItem* I = Find(Item);
    if (!I)
        return nullptr;
    const std::string Text = BoxText(GetItemText(Item));
    const int ImageWidth = FImages ? FImages->Width() + ImageGap : 0;
    auto Image = std::make_unique<TBitmap>(ImageWidth + LabelWidth(Item), FItemHeight);
    TCanvas& C = Image->Canvas();
    C.Brush().SetColor(Color());
    C.FillRect(Rect(0, 0, Image->Width(), Image->Height()));
    int Index = I->Image;
    if (Index == I_IMAGECALLBACK) {
        TTVItem Info;
        Info.Mask = TVIF_IMAGE;
        Info.Item = Item;
        Info.Param = I->Param;
        Info.State = I->State;
        GetDispInfo(Info);
        Index = Info.Image;
    }
    if (FImages && Index >= 0)
        FImages->Draw(C, 0, (FItemHeight - FImages->Height()) / 2, Index);
    C.Font().Assign(&Font());
    C.Brush().SetStyle(bsClear);
    TRect TextRect = Rect(ImageWidth + 2, 0, Image->Width(), FItemHeight);
    C.DrawText(Text, TextRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    return Image;
}

// ---------------------------------------------------------------- sorting

void TNativeTreeView::SortList(std::vector<HTREEITEM>& List, const std::function<bool(HTREEITEM, HTREEITEM)>& Less,
                               bool Recurse)
{
    std::stable_sort(List.begin(), List.end(), Less);
    if (!Recurse)
        return;
    for (HTREEITEM H : List)
        SortList(FItems.at(H).Children, Less, true);
}

bool TNativeTreeView::SortChildren(HTREEITEM Parent, bool Recurse)
{
    if (Parent != TVI_ROOT && Parent != 0 && !Find(Parent))
        return false;
    SortList(ChildList(Parent),
             [this](HTREEITEM A, HTREEITEM B) { return AnsiCompareText(GetItemText(A), GetItemText(B)) < 0; }, Recurse);
    Invalidate();
    return true;
}

bool TNativeTreeView::SortChildrenCB(HTREEITEM Parent, const TTVCompareProc& Compare, LPARAM Sort, bool Recurse)
{
    if ((Parent != TVI_ROOT && Parent != 0 && !Find(Parent)) || !Compare)
        return false;
    SortList(ChildList(Parent),
             [&](HTREEITEM A, HTREEITEM B) { return Compare(FItems.at(A).Param, FItems.at(B).Param, Sort) < 0; },
             Recurse);
    Invalidate();
    return true;
}

// ---------------------------------------------------------------- label editing

namespace {

// Sends the editor's keys to the tree's own key handling first.
class TEditorKeys final : public QObject
{
public:
    explicit TEditorKeys(TNativeTreeView* Tree) : FTree(Tree) {}
    bool eventFilter(QObject*, QEvent* Event) override
    {
        if (Event->type() == QEvent::Paint) {
            RunEvent(FTree, [&] { FTree->EditColorRequest(); });
            return false;
        }
        if (Event->type() != QEvent::KeyPress)
            return false;
        auto* K = static_cast<QKeyEvent*>(Event);
        bool Consumed = false;
        RunEvent(FTree, [&] {
            if (K->key() == Qt::Key_Return || K->key() == Qt::Key_Enter) {
                FTree->EndEditLabelNow(false);
                Consumed = true;
                return;
            }
            if (K->key() == Qt::Key_Escape) {
                FTree->EndEditLabelNow(true);
                Consumed = true;
                return;
            }
        });
        // The tree's own handling, once: the editor's parents see the key
        // as already handled.
        return Consumed || DeliverKey(FTree, K);
    }

private:
    TNativeTreeView* FTree;
};

} // namespace

QLineEdit* TNativeTreeView::EditLabel(HTREEITEM Item)
{
    if (!Find(Item) || !(FStyle & TVS_EDITLABELS))
        return nullptr;
    EndEditLabelNow(false);
    if (!BeginLabelEdit(Item))
        return nullptr;
    EnsureVisible(Item);
    TRect R;
    if (!GetItemRect(Item, true, R))
        return nullptr;
    FEditItem = Item;
    FEditor = new QLineEdit(Widget());
    FEditor->setText(ToQString(GetItemText(Item)));
    FEditor->selectAll();
    const int EditWidth = std::max(R.Width() + 40, 60);
    R = MirrorRect(R);
    // The editor grows away from the item's images, to the left when mirrored.
    FEditor->setGeometry(Mirrored() ? R.Right - EditWidth : R.Left, R.Top, EditWidth, R.Height());
    auto* Keys = new TEditorKeys(this);
    Keys->setParent(FEditor);
    FEditor->installEventFilter(Keys);
    FEditor->show();
    FEditor->setFocus();
    return FEditor;
}

void TNativeTreeView::EditColorRequest()
{
    if (!FEditor)
        return;
    // A fresh context for every request, as the platform's editor gets.
    TCanvas& C = *FEditCanvas;
    C.Font().Assign(&Font());
    C.Brush().SetColor(Color());
    Perform(CN_CTLCOLOREDIT, reinterpret_cast<WPARAM>(&C), 0);
    QPalette Colors = FEditor->palette();
    const QColor Base = QtColorOf(C.Brush().Color());
    const QColor Text = QtColorOf(C.Font().Color());
    // Set only on a change: a new palette repaints the editor.
    if (Colors.color(QPalette::Base) == Base && Colors.color(QPalette::Text) == Text)
        return;
    Colors.setColor(QPalette::Base, Base);
    Colors.setColor(QPalette::Text, Text);
    FEditor->setPalette(Colors);
}

bool TNativeTreeView::EndEditLabelNow(bool Cancel)
{
    if (!FEditor)
        return false;
    QLineEdit* Editor = std::exchange(FEditor, nullptr);
    const HTREEITEM Item = std::exchange(FEditItem, 0);
    const std::string Text = FromQString(Editor->text());
    Editor->hide();
    Editor->deleteLater();
    if (Find(Item))
        EndLabelEdit(Item, Cancel ? nullptr : &Text);
    SetFocus();
    return true;
}

// ---------------------------------------------------------------- notifications

void TNativeTreeView::GetDispInfo(TTVItem&) {}

bool TNativeTreeView::SelChanging(HTREEITEM, HTREEITEM, unsigned)
{
    return true;
}

void TNativeTreeView::SelChanged(HTREEITEM, HTREEITEM, unsigned) {}

bool TNativeTreeView::ItemExpanding(HTREEITEM, unsigned)
{
    return true;
}

void TNativeTreeView::ItemExpanded(HTREEITEM, unsigned) {}

void TNativeTreeView::DeleteItemNotify(HTREEITEM, LPARAM) {}

bool TNativeTreeView::BeginLabelEdit(HTREEITEM)
{
    return true;
}

void TNativeTreeView::EndLabelEdit(HTREEITEM Item, const std::string* Text)
{
    if (Text)
        SetItemText(Item, *Text);
}

void TNativeTreeView::ClickNotify() {}

void TNativeTreeView::DblClickNotify() {}

void TNativeTreeView::BeginDragNotify(HTREEITEM) {}

bool TNativeTreeView::RClickNotify()
{
    return false;
}

void TNativeTreeView::CustomDraw(unsigned, HTREEITEM, TCanvas&) {}

// ---------------------------------------------------------------- painting and input

void TNativeTreeView::Paint()
{
    TCanvas& C = Canvas();
    CustomDraw(CDDS_PREPAINT, 0, C);
    const auto Rows = VisibleRows();
    const bool AtRoot = FStyle & (TVS_LINESATROOT | TVS_HASLINES);
    for (int Row = FTopRow; Row < static_cast<int>(Rows.size()); ++Row) {
        const int Top = (Row - FTopRow) * FItemHeight;
        if (Top >= ClientHeight())
            break;
        const HTREEITEM H = Rows[static_cast<std::size_t>(Row)];
        const TItem& I = FItems.at(H);
        const bool Selected = (I.State & TVIS_SELECTED) && (Focused() || (FStyle & TVS_SHOWSELALWAYS));
        const bool Hilite = Selected || (I.State & TVIS_DROPHILITED);
        C.Font().Assign(&Font());
        if (I.State & TVIS_BOLD)
            C.Font().SetStyle({fsBold});
        C.Font().SetColor(Hilite ? clHighlightText : Font().Color());
        C.Brush().SetColor(Hilite ? clHighlight : Color());
        C.Brush().SetStyle(bsSolid);
        CustomDraw(CDDS_ITEMPREPAINT, H, C);
        // Asking may set the canvas's colours and font; a row shows a bounded text.
        const std::string Text = BoxText(GetItemText(H));
        const int Indent = (Level(H) + (AtRoot ? 1 : 0)) * FIndent;
        int X = Indent;
        if ((FStyle & TVS_HASBUTTONS) && AtRoot && ItemHasChildren(H)) {
            // A small box with a minus or plus sign, the same both ways round.
            const int CX = MirrorX(Indent - FIndent / 2);
            const int CY = Top + FItemHeight / 2;
            TPen Saved;
            Saved.Assign(&C.Pen());
            C.Pen().SetColor(clGray);
            const TColor BrushColor = C.Brush().Color();
            C.Brush().SetColor(Color());
            C.Rectangle(CX - 4, CY - 4, CX + 5, CY + 5);
            C.Pen().SetColor(clBlack);
            C.MoveTo(CX - 2, CY);
            C.LineTo(CX + 3, CY);
            if (!(I.State & TVIS_EXPANDED)) {
                C.MoveTo(CX, CY - 2);
                C.LineTo(CX, CY + 3);
            }
            C.Pen().Assign(&Saved);
            C.Brush().SetColor(BrushColor);
        }
        const unsigned StateImage = (I.State & TVIS_STATEIMAGEMASK) >> 12;
        if (FStateImages && StateImage) {
            FStateImages->Draw(C, MirrorRect(Rect(X, 0, X + FStateImages->Width(), 0)).Left,
                               Top + (FItemHeight - FStateImages->Height()) / 2, static_cast<int>(StateImage));
            X += FStateImages->Width();
        }
        if (FImages) {
            int Image = Selected ? I.SelectedImage : I.Image;
            if (Image == I_IMAGECALLBACK) {
                TTVItem Info;
                Info.Mask = Selected ? TVIF_SELECTEDIMAGE : TVIF_IMAGE;
                Info.Item = H;
                Info.Param = I.Param;
                Info.State = I.State;
                GetDispInfo(Info);
                Image = Selected ? Info.SelectedImage : Info.Image;
            }
            const int ImageX = MirrorRect(Rect(X, 0, X + FImages->Width(), 0)).Left;
            if (Image >= 0)
                FImages->Draw(C, ImageX, Top + (FItemHeight - FImages->Height()) / 2, Image, Enabled());
            const unsigned Overlay = (I.State & TVIS_OVERLAYMASK) >> 8;
            if (Overlay && Image >= 0)
                FImages->DrawOverlay(C, ImageX, Top + (FItemHeight - FImages->Height()) / 2, Image,
                                     static_cast<TOverlay>(Overlay - 1));
            X += FImages->Width() + ImageGap;
        }
        const int W = C.TextWidth(Text) + 4;
        TRect Label = MirrorRect((FStyle & TVS_FULLROWSELECT) ? Rect(X, Top, ClientWidth(), Top + FItemHeight)
                                                              : Rect(X, Top, X + W, Top + FItemHeight));
        C.FillRect(Label);
        C.Brush().SetStyle(bsClear);
        TRect TextRect = MirrorRect(Rect(X + 2, Top, X + W, Top + FItemHeight));
        unsigned Format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
        if (FStyle & TVS_RTLREADING)
            Format |= DT_RTLREADING;
        C.DrawText(Text, TextRect, Format);
        if (H == FCaret && Focused())
            C.FrameRect(Label);
    }
}

void TNativeTreeView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (!Focused())
        SetFocus();
    unsigned Flags = 0;
    const HTREEITEM Item = HitTest({MirrorX(X), Y}, Flags);
    FPressedItem = 0;
    if (Button == mbLeft && !Shift.Contains(ssDouble) && Item && (Flags & TVHT_ONITEM)) {
        FPressedItem = Item;
        FPressPoint = {X, Y};
    }
    if (Button == mbLeft && !Shift.Contains(ssDouble)) {
        if (Item && (Flags & TVHT_ONITEMBUTTON))
            Expand(Item, TVE_TOGGLE);
        else if (Item && (Flags & (TVHT_ONITEM | TVHT_ONITEMRIGHT)))
            SetCaret(Item, TVC_BYMOUSE);
    }
    PressHandled(Button, Shift, X, Y);
    TCustomControl::MouseDown(Button, Shift, X, Y);
    if (Shift.Contains(ssDouble))
        return;
    if (Button == mbLeft)
        ClickNotify();
    if (Button == mbRight && !RClickNotify()) {
        bool Handled = false;
        DoContextPopup({X, Y}, Handled);
    }
}

void TNativeTreeView::MouseMove(TShiftState Shift, int X, int Y)
{
    if (FPressedItem && Shift.Contains(ssLeft) &&
        (std::abs(X - FPressPoint.X) > DragThreshold || std::abs(Y - FPressPoint.Y) > DragThreshold)) {
        const HTREEITEM Item = std::exchange(FPressedItem, 0);
        if (!(FStyle & TVS_DISABLEDRAGDROP) && Find(Item))
            BeginDragNotify(Item);
    }
    TCustomControl::MouseMove(Shift, X, Y);
}

void TNativeTreeView::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    if (Button == mbLeft)
        FPressedItem = 0;
    TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TNativeTreeView::DblClick()
{
    DblClickNotify();
    TCustomControl::DblClick();
    if (FCaret)
        Expand(FCaret, TVE_TOGGLE);
}

void TNativeTreeView::KeyDown(std::uint16_t& Key, TShiftState Shift)
{
    TCustomControl::KeyDown(Key, Shift);
    if (!Key || FEditor)
        return;
    const HTREEITEM Current = FCaret ? FCaret : GetNextItem(0, TVGN_ROOT);
    HTREEITEM Target = 0;
    switch (Key) {
    case VK_UP: Target = GetNextItem(Current, TVGN_PREVIOUSVISIBLE); break;
    case VK_DOWN: Target = FCaret ? GetNextItem(Current, TVGN_NEXTVISIBLE) : Current; break;
    case VK_HOME: Target = GetNextItem(0, TVGN_ROOT); break;
    case VK_END: Target = GetNextItem(0, TVGN_LASTVISIBLE); break;
    case VK_RIGHT:
        if (Current && !GetItemState(Current, TVIS_EXPANDED) && ItemHasChildren(Current))
            Expand(Current, TVE_EXPAND);
        else
            Target = GetNextItem(Current, TVGN_CHILD);
        break;
    case VK_LEFT:
        if (Current && GetItemState(Current, TVIS_EXPANDED))
            Expand(Current, TVE_COLLAPSE);
        else
            Target = GetNextItem(Current, TVGN_PARENT);
        break;
    case VK_F2:
        if (FCaret)
            EditLabel(FCaret);
        Key = 0;
        return;
    default:
        return;
    }
    if (Target)
        SetCaret(Target, TVC_BYKEYBOARD);
    Key = 0;
}

void TNativeTreeView::WndProc(TMessage& Message)
{
    if (Message.Msg != WM_VSCROLL) {
        TCustomControl::WndProc(Message);
        return;
    }
    const int Page = RowsInWindow();
    int Top = FTopRow;
    switch (LoWord(Message.WParam)) {
    case SB_LINEUP: --Top; break;
    case SB_LINEDOWN: ++Top; break;
    case SB_PAGEUP: Top -= Page; break;
    case SB_PAGEDOWN: Top += Page; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: Top = static_cast<int>(HiWord(Message.WParam)); break;
    case SB_TOP: Top = 0; break;
    case SB_BOTTOM: Top = GetVisibleCount(); break;
    default: return;
    }
    ScrollTo(Top);
}

bool TNativeTreeView::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos)
{
    if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos))
        return true;
    ScrollTo(FTopRow - WheelDelta / 40);
    return true;
}

void TNativeTreeView::Resize()
{
    TCustomControl::Resize();
    UpdateScrollBar();
}

void TNativeTreeView::ScrollTo(int Top)
{
    const int Max = std::max(GetVisibleCount() - RowsInWindow(), 0);
    Top = std::clamp(Top, 0, Max);
    if (Top == FTopRow)
        return;
    FTopRow = Top;
    UpdateScrollBar();
    Invalidate();
}

void TNativeTreeView::UpdateScrollBar()
{
    if (!FRedraw)
        return;
    const int Count = GetVisibleCount();
    const int Page = RowsInWindow();
    if (Count <= Page) {
        if (ScrollBarVisible(SB_VERT))
            ShowScrollBar(SB_VERT, false);
        FTopRow = 0;
        return;
    }
    SetScrollInfo(SB_VERT, {0, Count - 1, static_cast<unsigned>(Page), FTopRow});
}
