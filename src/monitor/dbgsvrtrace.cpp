#include "dbgsvrtrace.h"

#include "dbgexplorertab.h"
#include "dlgfwright.h"
#include "dbgsqlgrid.h"
#include "xmlhttpcaller.h"
#include "xmltree.h"
#include "xmltreegrid.h"

#include "xmlrpcprs.h"

#include "uq7dbg.h"

#include "xmldocument.h"
#include "xmlescape.h"
#include "xmlitem.h"
#include "xmldocstore.h"

#include "cputimer.h"
#include "utranslate.h"

#include "callrunner.h"
#include "comctrls.h"
#include "dialogs.h"
#include "menus.h"
#include "stdctrls.h"
#include "extctrls.h"

#include "idstack.h"

#include "fmtsettings.h"
#include "format.h"
#include "graphics.h"
#include "strlists.h"
#include "ustring.h"
#include "sysutils.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace {

constexpr char TraceFormText[] = R"(
object dbgTraceForm: TdbgTraceForm
  Left = 40
  Top = 40
  Width = 900
  Height = 600
  Caption = 'Traces '
  Menu = MainMenu1
  KeyPreview = True
  OnClose = FormClose
  OnCreate = FormCreate
  OnDestroy = FormDestroy
  OnShow = FormShow
  object ImageList1: TImageList
    Bitmap = {
      4D494C31090000001000000010000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF
      FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF
      FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF89504E470D0A1A0A0000000D49484452
      00000090000000100806000000F9F6F660000001D44944415478DAEDD93B7284
      300C06E03DC9D6D4A9F724A973104EC17152FB067B8DD4699CB8F08CC7A3C76F
      493C06F08C9B05162C7F18091E8FBBA92D4D53BEA3E068F33CE7B65F11108268
      F9FAC8E8BE5A9B3E533E251E0A5119ACA553FFA135EA58E93AADF85B04158586
      A30584EC4FA14162B5767B2EAF4C75331EE4F732C8E5FB07EA54402440ED3609
      90D61040D4C47B0121C7B658FA588D22B2DE3C1C1C33A4114028222E104700C4
      4D74FB9B1710773C85A747348A47FA4D0264DDEE8685205A1B1077DE1140DCE3
      CCB302218F2F4BDC466F7A2E06288E104456405210227220CF0A844EB4B41F05
      6824F7D1002188A4B9A1B6853CAA461351ED4EA682A10DDE93801F0D90B5EAF2
      AE40E5FC68D71099569F12E09492DA9184AC0D0832F828407DE0EB84F780B844
      D90BC853B67B73A072FEDFF74BEDD475A27844443DA0E93F50A56F0948C36B59
      81EAA4D7EBD612E53D0179AAB01E509D3F045045E22AEBCF0AA8452401D01021
      49B4F7E521D7A9474F24A09024FA0C80A42A0C05C255626B03D2DE446B882256
      2057197FF515887A693852554502D212E53501995F241E2189DE2B07D220A193
      BBC5A7060E9127890EF9941155C6B780F6FE66D7E291AAB0A889DD6ABC14226B
      197FB783B42B4ECC1FB7FE20F650A2740E0000000049454E44AE426082}
  end
  object ToolBarMsgs: TToolBar
    Left = 0
    Top = 0
    Width = 900
    Height = 26
    Images = ImageList1
    ShowHint = True
    object btnRefresh: TToolButton
      Left = 0
      Top = 0
      Hint = 'Rafraichir'
      ImageIndex = 8
      OnClick = btnRefreshClick
    end
    object ToolButton1: TToolButton
      Left = 23
      Top = 0
      Style = tbsSeparator
    end
    object btnLock: TToolButton
      Left = 31
      Top = 0
      Hint = 'Verrouiller la liste'
      ImageIndex = 0
      OnClick = miLockClick
    end
    object ToolButton2: TToolButton
      Left = 54
      Top = 0
      Style = tbsSeparator
    end
    object btnFilters: TToolButton
      Left = 62
      Top = 0
      Caption = 'Filtres'
      Hint = 'Filtres de message'
      ImageIndex = 1
      Style = tbsDropDown
      OnContextPopup = btnFiltersContextPopup
    end
    object ToolButton3: TToolButton
      Left = 85
      Top = 0
      Style = tbsSeparator
    end
    object btnSave: TToolButton
      Left = 93
      Top = 0
      Hint = 'Sauvegarder sous...'
      ImageIndex = 2
      OnClick = miSaveClick
    end
    object btnClear: TToolButton
      Left = 116
      Top = 0
      Hint = 'Effacer la liste'
      ImageIndex = 3
      OnClick = miClearListClick
    end
    object btnClearDbgMngr: TToolButton
      Left = 139
      Top = 0
      Hint = 'R'#233'initialiser la trace'
      ImageIndex = 4
      OnClick = miRAZdbgMngrClick
    end
    object ToolButton4: TToolButton
      Left = 162
      Top = 0
      Style = tbsSeparator
    end
    object btnAddMark: TToolButton
      Left = 170
      Top = 0
      Caption = 'Ajouter une marque'
      Hint = 'Ajouter une marque'
      ImageIndex = 5
    end
    object ToolButton5: TToolButton
      Left = 193
      Top = 0
      Style = tbsSeparator
    end
    object edtFind: TEdit
      Left = 201
      Top = 0
      Width = 140
      Height = 21
      OnExit = btnFindClick
    end
    object btnFind: TToolButton
      Left = 346
      Top = 0
      Hint = 'Rechercher un text'
      ImageIndex = 6
      Style = tbsDropDown
      OnClick = btnFindClick
    end
  end
  object StatusBar: TStatusBar
    Left = 0
    Top = 560
    Width = 900
    Height = 19
    Panels = <
      item
        Width = 400
      end>
  end
  object PageControl1: TPageControl
    Left = 0
    Top = 26
    Width = 900
    Height = 534
    Align = alClient
    OnChange = PageControl1Change
    object tsMsgs: TTabSheet
      Caption = 'Msgs'
    end
    object tsSQL: TTabSheet
      Caption = 'SQL'
    end
    object tsInstances: TTabSheet
      Caption = 'Instances'
    end
    object tsExplorer: TTabSheet
      Caption = 'Explorer'
    end
    object tsSessions: TTabSheet
      Caption = 'Sessions'
    end
    object tsTransactions: TTabSheet
      Caption = 'Transactions'
    end
    object tsdatabases: TTabSheet
      Caption = 'Bases de donn'#233'es'
    end
    object tsThreads: TTabSheet
      Caption = 'Threads'
      TabVisible = False
    end
    object tsDump: TTabSheet
      Caption = 'Dump'
    end
    object tsServerSessions: TTabSheet
      Caption = 'Server Sessions'
    end
    object tsRights: TTabSheet
      Caption = 'Droits'
      TabVisible = False
    end
    object tsCriticals: TTabSheet
      Caption = 'Criticals'
      TabVisible = False
    end
    object tsExceptions: TTabSheet
      Caption = 'Exceptions'
    end
    object tsCodeStats: TTabSheet
      Caption = 'Code stats'
    end
  end
  object MainMenu1: TMainMenu
    Images = ImageList1
    object dbTrace1: TMenuItem
      Caption = 'Trace'
      OnClick = dbTrace1Click
      object miRefresh: TMenuItem
        Caption = 'Rafraichir'
        ShortCut = 116
        OnClick = miRefreshClick
      end
      object N3: TMenuItem
        Caption = '-'
      end
      object miStartTrace: TMenuItem
        Caption = 'D'#233'marrer la trace ...'
      end
      object Arrterlatrace1: TMenuItem
        Caption = 'Arr'#234'ter la trace'
        Enabled = False
        OnClick = Arrterlatrace1Click
      end
      object miLock: TMenuItem
        Caption = 'Verrouiller la liste'
        ShortCut = 16460
        OnClick = miLockClick
      end
      object miClearList: TMenuItem
        Caption = '&Effacer la liste'
        ShortCut = 16451
        OnClick = miClearListClick
      end
      object miRAZdbgMngr: TMenuItem
        Caption = 'R'#233'initialiser la trace'
        ShortCut = 16474
        OnClick = miRAZdbgMngrClick
      end
      object miFindText: TMenuItem
        Caption = '&Rechercher'
        ShortCut = 16454
      end
      object miSave: TMenuItem
        Caption = '&Sauvegarder sous...'
        ShortCut = 16467
        OnClick = miSaveClick
      end
      object N1: TMenuItem
        Caption = '-'
      end
      object miClearCaches: TMenuItem
        Caption = 'Vider les caches d'#39'objet'
        OnClick = miClearCachesClick
      end
      object miDumpMemory: TMenuItem
        Caption = 'Dump m'#233'moire'
        OnClick = miDumpMemoryClick
      end
      object N2: TMenuItem
        Caption = '-'
      end
      object miDropSessions: TMenuItem
        Caption = 'Supprimer les sessions  non utilis'#233'es'
        OnClick = miDropSessionsClick
      end
      object miDropFormCache: TMenuItem
        Caption = 'Supprimer le cache des '#233'crans'
        OnClick = miDropFormCacheClick
      end
    end
  end
  object pmFilters: TPopupMenu
  end
  object pmServerSessions: TPopupMenu
    OnPopup = pmServerSessionsPopup
    object miExpire: TMenuItem
      Caption = 'Expire Session'
      OnClick = miExpireClick
    end
    object miFiltrer: TMenuItem
      Caption = 'Filtrer sur cette session'
      OnClick = miFiltrerClick
    end
    object miFilter: TMenuItem
      Caption = 'Filtrer ...'
    end
    object miunFilter: TMenuItem
      Caption = 'D'#233'sactiver le filtre'
      OnClick = miunFilterClick
    end
  end
  object pmExceptions: TPopupMenu
    OnPopup = pmExceptionsPopup
    object miStartTE: TMenuItem
      Caption = 'Start Trace Exceptions'
      OnClick = miStartTEClick
    end
    object miStopTE: TMenuItem
      Caption = 'Stop Trace Exceptions'
      OnClick = miStopTEClick
    end
  end
  object pmPrepQuery: TPopupMenu
    object miPrepReq: TMenuItem
      Caption = 'Afficher les requ'#234'tes pr'#233'par'#233'es'
      OnClick = pmprepReqClick
    end
  end
  object pmShowMe: TPopupMenu
  end
  object pmRights: TPopupMenu
    OnPopup = pmRightsPopup
    object miRightAdd: TMenuItem
      Caption = '&Ajouter'
      object miRightAddRead: TMenuItem
        Caption = 'Droit en lecture'
        OnClick = miRightAddReadClick
      end
      object miRightAddWrite: TMenuItem
        Caption = 'Droit en '#233'criture'
        OnClick = miRightAddWriteClick
      end
      object miRightAddCreate: TMenuItem
        Caption = 'Droit en cr'#233'ation'
        OnClick = miRightAddCreateClick
      end
      object miRightAddDelete: TMenuItem
        Caption = 'Droit en suppression'
        OnClick = miRightAddDeleteClick
      end
      object miRightAddExecute: TMenuItem
        Caption = 'Droit en ex'#233'cution'
        OnClick = miRightAddExecuteClick
      end
      object miAddRightForm: TMenuItem
        Caption = 'Droit sur '#233'cran'
        OnClick = miAddRightFormClick
      end
      object miAddRightTrace: TMenuItem
        Caption = 'Droit sur requ'#234'te'
        OnClick = miAddRightTraceClick
      end
      object miAddTraceCreate: TMenuItem
        Caption = 'Trace de cr'#233'ation'
        OnClick = miAddTraceCreateClick
      end
      object miAddTraceDelete: TMenuItem
        Caption = 'Trace de suppression'
        OnClick = miAddTraceDeleteClick
      end
      object miAddTraceUpdate: TMenuItem
        Caption = 'Trace de mise '#224' jour'
        OnClick = miAddTraceUpdateClick
      end
      object miAddTraceExecute: TMenuItem
        Caption = 'Trace d'#39'ex'#233'cution'
        OnClick = miAddTraceExecuteClick
      end
      object miAddTraceForm: TMenuItem
        Caption = 'Trace d'#39#233'cran'
        OnClick = miAddTraceFormClick
      end
      object miAddTraceRequete: TMenuItem
        Caption = 'Trace de requ'#234'te'
        OnClick = miAddTraceRequeteClick
      end
    end
    object miRightModify: TMenuItem
      Caption = '&Modifier'
      OnClick = miRightModifyClick
    end
    object miRightDelete: TMenuItem
      Caption = '&Supprimer'
      OnClick = miRightDeleteClick
    end
    object miRightEnabled: TMenuItem
      Caption = '&D'#232'sactiver'
      OnClick = miRightEnabledClick
    end
  end
end
)";

// A 64-bit integer of the whole text; false when it is none.
bool ReadInt64(std::string_view Text, std::int64_t& Value)
{
    Value = 0;
    if (Text.empty())
        return true;
    const char* End = Text.data() + Text.size();
    const auto [Ptr, Ec] = std::from_chars(Text.data(), End, Value);
    return Ec == std::errc() && Ptr == End;
}

std::int64_t TimeOf(const TxmlItem* Item)
{
    std::int64_t Value = 0;
    if (!ReadInt64(Item->AttributeValue("time"), Value))
        return 0;  // painting never raises
    return Value;
}

std::string Millis(std::int64_t Ticks)
{
    return FormatFloat("0.00", CpuTicksToMs(Ticks), FrenchFormatSettings());
}

// The "m" of every element below Item, in pre-order.
void CollectMessages(const TxmlItem& Item, TStringList& Lines)
{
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

bool SameName(std::string_view A, std::string_view B)
{
    if (A.size() != B.size())
        return false;
    for (std::size_t I = 0; I < A.size(); ++I)
        if (std::tolower(static_cast<unsigned char>(A[I])) != std::tolower(static_cast<unsigned char>(B[I])))
            return false;
    return true;
}

// Every element named "item" of the document, the top one included, in pre-order.
void ForEachItem(const TxmlDocument& Doc, const std::function<void(const TxmlItem&)>& Visit)
{
    std::vector<const TxmlItem*> Stack;
    for (int I = Doc.Count() - 1; I >= 0; --I)
        Stack.push_back(Doc.Items(I));
    while (!Stack.empty()) {
        const TxmlItem* Next = Stack.back();
        Stack.pop_back();
        if (SameName(Next->ItemName(), "item"))
            Visit(*Next);
        for (int I = Next->Count() - 1; I >= 0; --I)
            Stack.push_back(Next->Items(I));
    }
}

std::string Attr(const TxmlItem& Item, std::string_view Name, std::string_view Default = {})
{
    return Item.HasAttribute(Name) ? Item.AttributeValue(Name) : std::string(Default);
}

std::string Decoded(const TxmlItem& Item, std::string_view Name)
{
    return XmlDecodeEntities(Item.AttributeValue(Name));
}

// An integer of the whole text, else the conversion error.
std::int64_t IntOf(std::string_view Text)
{
    std::int64_t Value = 0;
    if (Text.empty() || !ReadInt64(Text, Value))
        throw EConvertError(Format("'%s' is not a valid integer value", {std::string(Text)}));
    return Value;
}

// For a cell: 0 when the text is no number.
std::int64_t IntOrZero(std::string_view Text)
{
    std::int64_t Value = 0;
    return ReadInt64(Text, Value) ? Value : 0;
}

// A number of the whole text: an integer or a decimal with a point.
bool ReadNumber(std::string_view Text, long double& Value)
{
    if (Text.empty())
        return false;
    const char* End = Text.data() + Text.size();
    const auto [Ptr, Ec] = std::from_chars(Text.data(), End, Value, std::chars_format::fixed);
    return Ec == std::errc() && Ptr == End && std::isfinite(Value);
}

int CompareTextNoCase(std::string_view A, std::string_view B)
{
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
    if (NumberA != NumberB)
        return NumberA ? -1 : 1;
    return CompareTextNoCase(A, B);
}

TTabSheet* Sheet(TComponent* Form, std::string_view Name)
{
    auto* Found = dynamic_cast<TTabSheet*>(Form->FindComponent(Name));
    if (!Found)
        throw EComponentError(Format("Component %s not found", {std::string(Name)}));
    return Found;
}

} // namespace

std::uint32_t ReadEventCode(std::string_view Text, bool AllowFailure)
{
    std::int64_t Value = 0;
    if (ReadInt64(Text, Value))
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(Value) & 0xFFFFFFFFu);
    if (AllowFailure)
        return 0;
    throw EConvertError(Format("'%s' is not a valid integer value", {std::string(Text)}));
}

std::string ServerHostText(std::string_view Address)
{
    if (Address.empty())
        return {};
    std::string Host;
    const std::string Text(Address);
    RunCall([&] { Host = HostNameOfAddress(Text); }, {CallText({}, Text), {}, {}, TranslateString("Appel annulé")});
    return Format("%s (%s)", {Host, Text});
}

TdbgTraceForm::TdbgTraceForm(TComponent* AOwner) : TConsoleForm(AOwner)
{
    InitializeForm(TraceFormText,
                   {Field(PageControl1, "PageControl1"), Field(MainMenu1, "MainMenu1"), Field(dbTrace1, "dbTrace1"),
                    Field(miStartTrace, "miStartTrace"), Field(Arrterlatrace1, "Arrterlatrace1"),
                    Field(miLock, "miLock"), Field(pmFilters, "pmFilters"), Field(pmShowMe, "pmShowMe"),
                    Field(btnLock, "btnLock"), Field(btnFilters, "btnFilters"), Field(btnFind, "btnFind"),
                    Field(edtFind, "edtFind"), Field(StatusBar, "StatusBar"),
                    Field(pmServerSessions, "pmServerSessions"), Field(miExpire, "miExpire"),
                    Field(miFiltrer, "miFiltrer"), Field(miFilter, "miFilter"), Field(miunFilter, "miunFilter"),
                    Field(pmExceptions, "pmExceptions"), Field(miStartTE, "miStartTE"),
                    Field(miStopTE, "miStopTE"), Field(pmPrepQuery, "pmPrepQuery"), Field(pmRights, "pmRights"),
                    Field(miRightAdd, "miRightAdd"), Field(miRightModify, "miRightModify"),
                    Field(miRightDelete, "miRightDelete"), Field(miRightEnabled, "miRightEnabled")});
}

TdbgTraceForm::~TdbgTraceForm()
{
    BeforeDestruction();
}

void TdbgTraceForm::FormCreate(TObject*)
{
    // The status line is one text over the whole bar; its stored panel
    // would hide it.
    StatusBar->SetSimplePanel(true);
    fSidList = std::make_unique<TStringList>();
    PageControl1->SetActivePageIndex(0);

    lsMsgs = new TxmlTreeGrid(this);
    lsMsgs->SetParent(Sheet(this, "tsMsgs"));
    lsMsgs->SetAlign(alClient);
    lsMsgs->OnAccept = MakeMethod(this, &TdbgTraceForm::MsgsAccept);
    lsMsgs->OnHighLight = MakeMethod(this, &TdbgTraceForm::MsgsHighLight);
    lsMsgs->OnGridDrawCell = MakeMethod(this, &TdbgTraceForm::MsgsDrawCell);
    lsMsgs->AddColumn("diff", " dif.ms", 50);
    lsMsgs->AddColumn("tot", "  tot.ms", 50);
    lsMsgs->AddColumn("Type", "  Type", 80);
    lsMsgs->AddColumn("s", "  Source", 120);
    lsMsgs->AddColumn("m", "  Message", 300);
    lsMsgs->SetColumnTextName("m");

    lsSQL = new TdbgsqlGrid(this);
    lsSQL->SetParent(Sheet(this, "tsSQL"));
    lsSQL->SetAlign(alClient);

    lsInstances = MakeGrid("tsInstances");
    lsInstances->OnHighLight = MakeMethod(this, &TdbgTraceForm::SessionRowHighLight);
    lsInstances->OnGridDrawCell = MakeMethod(this, &TdbgTraceForm::InstancesDrawCell);
    for (const auto& [Attribute, Header, Width] :
         {std::tuple{"user", " Utilisateur", 60}, {"id", "  Instance", 70}, {"oid", "  OID", 210},
          {"ClassName", "  Classe", 130}, {"ref", "  Ref/Tech", 70}, {"tran", "  Transaction", 80},
          {"TranContext", "  TranContext", 80}, {"caption", "  Libell\xC3\xA9", 300},
          {"DataBaseURL", "  Base de donn\xC3\xA9" "es", 200}})
        lsInstances->AddColumn(Attribute, Header, Width);
    lsTran = MakeGrid("tsTransactions");
    lsTran->OnHighLight = MakeMethod(this, &TdbgTraceForm::SessionRowHighLight);
    lsTran->OnGridDrawCell = MakeMethod(this, &TdbgTraceForm::TranDrawCell);
    lsTran->AddColumn("user", " Utilisateur", 60);
    lsTran->AddColumn("transaction", "  Transaction", 70);
    lsTran->AddColumn("instance", "  Instance", 70);
    lsTran->AddColumn("info", "  Description", 100);
    lsExceptions = MakeGrid("tsExceptions");
    lsExceptions->OnHighLight = MakeMethod(this, &TdbgTraceForm::ExceptionRowHighLight);
    lsExceptions->OnGridDrawCell = MakeMethod(this, &TdbgTraceForm::ExceptionsDrawCell);
    lsExceptions->AddColumn("exception", " Exception", 150);
    lsExceptions->AddColumn("sc", "  Text", 1500);
    lvSessions = MakeList("tsSessions", {{"Driver", 150}, {"Base de donn\xC3\xA9" "es", 300}, {"R\xC3\xA9" "f\xC3\xA9rences", 100},
                                         {"Utilis\xC3\xA9" "es", 50}, {"En cache", 50}});
    lsThreads = MakeList("tsThreads", {{"ThreadID", 120}, {"Priority", 100}, {"Usage", 80}});
    lvServerSessions = MakeList("tsServerSessions", {{"Session ID", 90}, {"Utilisateur", 60}, {"Context", 50},
                                                     {"Etat", 70}, {"Soci\xC3\xA9t\xC3\xA9", 165},
                                                     {"Application", 140}, {"Adresse IP", 250}});
    lvCriticals = MakeList("tsCriticals", {{"OwnerClass", 100}, {"OwnerInfo", 100}, {"OwnerId", 80}, {"Thread", 80},
                                           {"LockCount", 80}, {"RecursionCount", 80}, {"EntryCount", 80},
                                           {"ContentsionCount", 80}});
    lvCodeStats = MakeList("tsCodeStats", {{"Code", 200}, {"Hit", 100}, {"Time", 100}, {"Average", 100}});
    for (TListView* Sorted : {lvCriticals, lvCodeStats}) {
        Sorted->OnColumnClick = MakeMethod(this, &TdbgTraceForm::lvCriticalsColumnClick);
        Sorted->OnCompare = MakeMethod(this, &TdbgTraceForm::lvCriticalsCompare);
    }
    lvRights = MakeList("tsRights", {{"User", 100}, {"Enabled", 80}, {"Generalization", 80}, {"Type", 70},
                                     {"Class", 130}, {"Attribute", 130}, {"OID", 200}, {"URL", 200}});
    tvExplorer = NewExplorerTree(this, Sheet(this, "tsExplorer"), FHTTP,
                                 MakeMethod(this, &TdbgTraceForm::ExplorerError));
    lvRights->SetPopupMenu(pmRights);
    lvServerSessions->SetPopupMenu(pmServerSessions);
    lsExceptions->SetPopupMenu(pmExceptions);
    DataBaseTreeView = new TTreeView(this);
    DataBaseTreeView->SetParent(Sheet(this, "tsdatabases"));
    DataBaseTreeView->SetAlign(alClient);
    DataBaseTreeView->SetReadOnly(true);
    DataBaseTreeView->SetPopupMenu(pmPrepQuery);
    MemoDump = new TMemo(this);
    MemoDump->SetParent(Sheet(this, "tsDump"));
    MemoDump->SetAlign(alClient);
    MemoDump->SetScrollBars(ssBoth);
    MemoDump->SetWordWrap(false);
    MemoDump->Font().SetName("Courier New");

    for (const char* Name : {"tsRights", "tsCriticals", "tsThreads"})
        Sheet(this, Name)->SetTabVisible(true);

    TStringList Categories;
    FillDbgSourceNames(Categories);
    FFilter = 0;
    for (int I = 0; I < Categories.Count(); ++I) {
        const std::uint32_t Bits = DbgSourceBits(Categories, I);
        auto* Filter = new TMenuItem(this);
        Filter->SetCaption(Categories.Strings(I));
        Filter->SetTag(static_cast<std::intptr_t>(Bits));
        Filter->SetChecked(true);
        Filter->OnClick = MakeMethod(this, &TdbgTraceForm::FilterItemClick);
        pmFilters->Items()->Add(Filter);
        auto* Show = new TMenuItem(this);
        Show->SetCaption(Categories.Strings(I));
        Show->SetTag(static_cast<std::intptr_t>(Bits));
        Show->OnClick = MakeMethod(this, &TdbgTraceForm::ShowMeItemClick);
        pmShowMe->Items()->Add(Show);
        FFilter |= Bits;
    }
    FShowFilter = 0;
    btnFilters->SetDropdownMenu(pmFilters);
    btnFind->SetDropdownMenu(pmShowMe);
}

void TdbgTraceForm::FormClose(TObject*, TCloseAction& Action)
{
    Action = caFree;
}

void TdbgTraceForm::FormDestroy(TObject*)
{
    fSidList.reset();
}

void TdbgTraceForm::FormShow(TObject*)
{
    FocusActivePage();
}

void TdbgTraceForm::PageControl1Change(TObject*)
{
    FocusActivePage();
}

void TdbgTraceForm::FocusActivePage()
{
    TTabSheet* Active = PageControl1->ActivePage();
    if (!Active)
        return;
    // Each tab holds one view: its list, grid, tree or text.
    for (int I = 0; I < Active->ControlCount(); ++I)
        if (auto* View = dynamic_cast<TWinControl*>(Active->Controls(I)); View && View->CanFocus()) {
            SetActiveControl(View);
            return;
        }
}

// ---------------------------------------------------------------- calls

void TdbgTraceForm::Call(std::string_view Method, const TRequestFiller& Fill, const TReplyReader& Read)
{
    FHTTP->Clear();
    try {
        FHTTP->Request()->SetMethodCall(Method);
        if (Fill)
            Fill(*FHTTP->Request());
        FHTTP->XMLCall(FServerURL);
        if (Read)
            Read(*FHTTP->XMLResponse());
    } catch (...) {
        FHTTP->Clear();
        throw;
    }
    FHTTP->Clear();
}

TdbgTraceForm::TRequestFiller TdbgTraceForm::StructParam(std::string_view Key, std::string Value)
{
    return [Key, Value = std::move(Value)](TXmlRpcCall& Request) {
        Request.Params()->AddStruct()->AddString(Key, Value);
    };
}

void TdbgTraceForm::RefreshMsgs()
{
    Call("trace.refreshtrace", {}, [&](TxmlDocument& Reply) { lsMsgs->RefreshItems(&Reply); });
}

void TdbgTraceForm::RefreshSQL()
{
    Call("trace.refreshtrace", {}, [&](TxmlDocument& Reply) {
        StatusBar->SetSimpleText(Format("SQL:%d", {lsSQL->RefreshItems(&Reply)}));
    });
}

void TdbgTraceForm::SetXMLRPCHttpRequest(TXMLRPCHttpRequest* Value)
{
    FHTTP = Value;
    if (tvExplorer)
        SetExplorerCaller(*tvExplorer, Value);
}

void TdbgTraceForm::btnFiltersContextPopup(TObject*, TPoint, bool&)
{
    ShowMessage("context popup de filtre");
}

void TdbgTraceForm::ExplorerError(TObject*, const std::string& Message)
{
    StatusBar->SetSimpleText(Message);
}

void TdbgTraceForm::btnRefreshClick(TObject*)
{
    TTabSheet* Active = PageControl1->ActivePage();
    if (!Active)
        return;
    const std::string& Name = Active->Name();
    if (Name == "tsMsgs")
        RefreshMsgs();
    else if (Name == "tsSQL")
        RefreshSQL();
    else if (Name == "tsInstances")
        RefreshInstances();
    else if (Name == "tsExplorer")
        RefreshExplorer();
    else if (Name == "tsRights")
        RefreshRights();
    else if (Name == "tsSessions")
        RefreshSessions();
    else if (Name == "tsTransactions")
        RefreshTransactions();
    else if (Name == "tsThreads")
        RefreshThreads();
    else if (Name == "tsdatabases")
        RefreshDatabases();
    else if (Name == "tsDump")
        RefreshDump();
    else if (Name == "tsServerSessions")
        RefreshServerSessions();
    else if (Name == "tsCriticals")
        RefreshCriticals();
    else if (Name == "tsExceptions")
        RefreshExceptions();
    else if (Name == "tsCodeStats")
        RefreshCodeStats();
}

// ---------------------------------------------------------------- server tabs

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

TxmlTreeGrid* TdbgTraceForm::MakeGrid(std::string_view Tab)
{
    auto* Grid = new TxmlTreeGrid(this);
    Grid->SetParent(Sheet(this, Tab));
    Grid->SetAlign(alClient);
    return Grid;
}

void TdbgTraceForm::CallAndRead(std::string_view Method, bool WithSessionFilter, const TReplyReader& Read)
{
    Call(Method, WithSessionFilter ? StructParam("sessionid", FFilterSessionID) : TRequestFiller(), Read);
}

void TdbgTraceForm::RefreshExplorer()
{
    PageControl1->SetActivePage(Sheet(this, "tsExplorer"));
    StatusBar->SetSimpleText("");
    RefreshExplorerTree(*tvExplorer, FHTTP, FServerURL, FFilterSessionID);
}

void TdbgTraceForm::RefreshRights()
{
    PageControl1->SetActivePage(Sheet(this, "tsRights"));
    lvRights->Items()->BeginUpdate();
    struct TUnfreeze {
        TListView* List;
        ~TUnfreeze() { List->Items()->EndUpdate(); }
    } Unfreeze{lvRights};
    lvRights->Items()->Clear();
    fRights.clear();
    CallAndRead("trace.rights", true, [&](TxmlDocument& Reply) {
        TxmlItem* Top = Reply.DocumentElement();
        if (!Top)
            return;
        auto YesNo = [](bool Value) { return Value ? "Yes" : "No"; };
        for (int I = 0; I < Top->Count(); ++I) {
            fRights.push_back(std::make_unique<TfwUserContext>(Top->Items(I)));
            TfwUserContext* User = fRights.back().get();
            TListItem* UserRow = lvRights->Items()->Add();
            UserRow->SetCaption(User->UserName());
            UserRow->SetData(static_cast<TServerObjectProxy*>(User));
            for (int R = 0; R < User->Count(); ++R) {
                TfwRight* Right = User->getRight(R);
                TListItem* Row = lvRights->Items()->Add();
                Row->SetCaption(Right->Caption());
                Row->SetData(static_cast<TServerObjectProxy*>(Right));
                Row->SubItems()->Add(YesNo(Right->Enabled()));
                Row->SubItems()->Add(YesNo(Right->Origin()));
                Row->SubItems()->Add(Right->RightTypeText());
                if (!Right->URL().empty()) {
                    Row->SubItems()->Add(Right->URL());
                    continue;
                }
                Row->SubItems()->Add(Right->RegClass());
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
    TListItem* Row = lvRights->Selected();
    return Row ? dynamic_cast<TfwUserContext*>(static_cast<TServerObjectProxy*>(Row->Data())) : nullptr;
}

TfwRight* TdbgTraceForm::SelectedRight() const
{
    TListItem* Row = lvRights->Selected();
    return Row ? dynamic_cast<TfwRight*>(static_cast<TServerObjectProxy*>(Row->Data())) : nullptr;
}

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

void TdbgTraceForm::RightCall(std::string_view Method, const TfwRight& Right)
{
    Call(Method, [&](TXmlRpcCall& Request) { Right.CreateXMLRPCRequest(Request); });
}

void TdbgTraceForm::AddRight(TfwRightType Kind, TfwUserContext* User)
{
    TfwRight Right(0, "TfwRight");
    Right.SetOwner(User);
    Right.SetRightType(Kind);
    auto Editor = std::make_unique<TdlgFwRightItem>(this);
    Editor->SetRight(&Right);
    if (Editor->ShowModal() != mrOk)
        return;
    Editor.reset();
    RightCall("trace.createright", Right);
    RefreshRights();
}

void TdbgTraceForm::AddRightForSelected(TfwRightType Kind)
{
    if (TfwUserContext* User = SelectedUser())
        AddRight(Kind, User);
}

void TdbgTraceForm::AddNamedRight(TfwRightType Kind, std::string_view Prompt, std::string_view Prefix)
{
    TfwUserContext* User = SelectedUser();
    if (!User)
        return;
    std::string Name;
    if (InputQuery(TranslateString("Création de droit"), Prompt, Name) && !Trim(Name).empty()) {
        TfwRight Right(0, "TfwRight");
        Right.SetOwner(User);
        Right.SetRightType(Kind);
        Right.SetURL(std::string(Prefix) + Trim(Name));
        RightCall("trace.createright", Right);
    }
    RefreshRights();
}

void TdbgTraceForm::miRightModifyClick(TObject*)
{
    TfwRight* Right = SelectedRight();
    if (!Right || !Right->KnownType())
        return;
    auto Editor = std::make_unique<TdlgFwRightItem>(this);
    Editor->SetRight(Right);
    if (Editor->ShowModal() != mrOk)
        return;
    Editor.reset();
    RightCall("trace.updateright", *Right);
    RefreshRights();
}

void TdbgTraceForm::miRightDeleteClick(TObject*)
{
    TfwRight* Right = SelectedRight();
    if (!Right || !Right->KnownType())
        return;
    // The owner is the nearest user row above the right.
    TfwUserContext* User = nullptr;
    for (int I = lvRights->Selected()->Index() - 1; I >= 0 && !User; --I)
        User = dynamic_cast<TfwUserContext*>(static_cast<TServerObjectProxy*>(lvRights->Items()->Item(I)->Data()));
    if (!User)
        return;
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
    RefreshRights();
}

void TdbgTraceForm::miRightAddReadClick(TObject*) { AddRightForSelected(fwrtRead); }
void TdbgTraceForm::miRightAddWriteClick(TObject*) { AddRightForSelected(fwrtUpdate); }
void TdbgTraceForm::miRightAddCreateClick(TObject*) { AddRightForSelected(fwrtCreate); }
void TdbgTraceForm::miRightAddDeleteClick(TObject*) { AddRightForSelected(fwrtDelete); }
void TdbgTraceForm::miRightAddExecuteClick(TObject*) { AddRightForSelected(fwrtExecute); }
void TdbgTraceForm::miAddTraceCreateClick(TObject*) { AddRightForSelected(fwrtTraceCreate); }
void TdbgTraceForm::miAddTraceDeleteClick(TObject*) { AddRightForSelected(fwrtTraceDelete); }
void TdbgTraceForm::miAddTraceUpdateClick(TObject*) { AddRightForSelected(fwrtTraceUpdate); }
void TdbgTraceForm::miAddTraceExecuteClick(TObject*) { AddRightForSelected(fwrtTraceExecute); }

void TdbgTraceForm::miAddRightFormClick(TObject*)
{
    AddNamedRight(fwrtExecuteURL, TranslateString("Nom de l'écran"), "frm");
}

void TdbgTraceForm::miAddRightTraceClick(TObject*)
{
    AddNamedRight(fwrtExecuteURL, TranslateString("Nom de la requête"), "rpt");
}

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
    lsInstances->ClearItems();
    CallAndRead("trace.instances", true, [&](TxmlDocument& Reply) {
        TxmlItem* Top = Reply.DocumentElement();
        if (!Top)
            return;
        TxmlDocument Grouped(nullptr);
        auto* Result = new TxmlItem(&Grouped, "result");
        std::unordered_map<std::string, TxmlItem*> Sessions;
        for (int I = 0; I < Top->Count(); ++I) {
            const TxmlItem* Child = Top->Items(I);
            const std::string Sid = Child->AttributeValue("sessionid");
            auto Found = Sessions.find(Sid);
            if (Found == Sessions.end()) {
                auto* Session = new TxmlItem(Result, "session");
                Session->SetAttribute("sessionid", Sid);
                Session->SetAttribute("user", Child->AttributeValue("user"));
                Session->SetAttribute("oid", Format(TranslateString("Session: %s"), {Sid}));
                Found = Sessions.emplace(Sid, Session).first;
            }
            auto* Copy = new TxmlItem(Found->second, Child->ItemName());
            Copy->Assign(Child, /*WithChildren=*/true);
        }
        lsInstances->RefreshItems(&Grouped);
    });
}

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

void TdbgTraceForm::RefreshTransactions()
{
    PageControl1->SetActivePage(Sheet(this, "tsTransactions"));
    lsTran->ClearItems();
    CallAndRead("trace.transactions", true, [&](TxmlDocument& Reply) { lsTran->RefreshItems(&Reply); });
}

namespace {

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
    const std::string Database = Node->Text();
    Call("trace.queries", StructParam("value", Database),
         [&](TxmlDocument& Reply) { ShowPreparedQueries(Database, Reply); });
}

void TdbgTraceForm::pmServerSessionsPopup(TObject*)
{
    TListItem* Row = lvServerSessions->Selected();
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
    Call("trace.deletesession", StructParam("value", Row->Caption()));
    // The server drops the session just after its reply.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    RefreshServerSessions();
}

void TdbgTraceForm::miFiltrerClick(TObject*)
{
    TListItem* Row = lvServerSessions->Selected();
    if (!Row)
        return;
    FFilterSessionID = Row->Caption();
    if (!FTraceSessionID.empty() && FTraceSessionID != FFilterSessionID) {
        FTraceSessionID = FFilterSessionID;
        StartTrace();
    }
}

void TdbgTraceForm::miunFilterClick(TObject*)
{
    FFilterSessionID.clear();
}

void TdbgTraceForm::pmExceptionsPopup(TObject*)
{
    bool Running = false;
    CallAndRead("trace.traceexceptionsstarted", false, [&](TxmlDocument& Reply) {
        TxmlItem* Top = Reply.DocumentElement();
        Running = Top && Top->Text() == "1";
    });
    miStartTE->SetEnabled(!Running);
    miStopTE->SetEnabled(Running);
}

void TdbgTraceForm::miStartTEClick(TObject*)
{
    Call("trace.startexceptions");
}

void TdbgTraceForm::miStopTEClick(TObject*)
{
    Call("trace.stopexceptions");
}

void TdbgTraceForm::RefreshThreads()
{
    const std::string Status = TranslateString("Nombre de thread :%d");
    StatusBar->SetSimpleText(Format(Status, {0}));
    try {
        CallAndRead("trace.threads", false, [&](TxmlDocument& Reply) {
            lsThreads->Items()->Clear();
            ForEachItem(Reply, [&](const TxmlItem& Item) {
                TListItem* Row = lsThreads->Items()->Add();
                Row->SetCaption(Item.AttributeValue("id"));
                Row->SubItems()->Add(Item.AttributeValue("priority"));
                Row->SubItems()->Add(Item.AttributeValue("usage"));
            });
            StatusBar->SetSimpleText(Format(Status, {lsThreads->Items()->Count()}));
        });
    } catch (...) {
        PageControl1->SetActivePage(Sheet(this, "tsThreads"));
        throw;
    }
    PageControl1->SetActivePage(Sheet(this, "tsThreads"));
}

void TdbgTraceForm::RefreshDump()
{
    MemoDump->Lines()->Clear();
    CallAndRead("trace.dump", false, [&](TxmlDocument& Reply) {
        if (TxmlItem* Top = Reply.DocumentElement())
            MemoDump->Lines()->SetText(Top->Text());
    });
}

void TdbgTraceForm::RefreshServerSessions()
{
    const std::string Status = TranslateString("Nombre de session serveur :%d");
    StatusBar->SetSimpleText(Format(Status, {0}));
    try {
        CallAndRead("trace.serversessions", false, [&](TxmlDocument& Reply) {
            lvServerSessions->Items()->Clear();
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
            StatusBar->SetSimpleText(Format(Status, {lvServerSessions->Items()->Count()}));
        });
    } catch (...) {
        PageControl1->SetActivePage(Sheet(this, "tsServerSessions"));
        throw;
    }
    PageControl1->SetActivePage(Sheet(this, "tsServerSessions"));
}

void TdbgTraceForm::RefreshCriticals()
{
    CallAndRead("trace.criticals", false, [&](TxmlDocument& Reply) {
        lvCriticals->Items()->Clear();
        ForEachItem(Reply, [&](const TxmlItem& Item) {
            const auto Hex = [](std::int64_t V) {
                return Format("%.8X", {static_cast<int>(static_cast<std::uint32_t>(V))});
            };
            const std::string Owner = Hex(IntOf(Attr(Item, "ownerid", "0")));
            const std::string Thread = Hex(IntOf(Attr(Item, "owningthread", "0")));
            TListItem* Row = lvCriticals->Items()->Add();
            Row->SetCaption(Item.AttributeValue("ownerclass"));
            Row->SubItems()->Add(Item.AttributeValue("ownerinfo"));
            Row->SubItems()->Add(Owner);
            Row->SubItems()->Add(Thread);
            for (const char* Name : {"lockcount", "recursioncount", "entrycount", "contentioncount"})
                Row->SubItems()->Add(Attr(Item, Name, "0"));
        });
    });
}

void TdbgTraceForm::RefreshExceptions()
{
    PageControl1->SetActivePage(Sheet(this, "tsExceptions"));
    lsExceptions->ClearItems();
    CallAndRead("trace.exceptions", false, [&](TxmlDocument& Reply) { lsExceptions->RefreshItems(&Reply); });
}

void TdbgTraceForm::RefreshCodeStats()
{
    try {
        CallAndRead("trace.codestats", false, [&](TxmlDocument& Reply) {
            lvCodeStats->Items()->Clear();
            ForEachItem(Reply, [&](const TxmlItem& Item) {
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
    FSortColumn = Column->Index();
    Column->SetTag(Column->Tag() ? 0 : 1);
    List->AlphaSort();
}

void TdbgTraceForm::lvCriticalsCompare(TObject* Sender, TListItem* Item1, TListItem* Item2, int, int& Compare)
{
    auto* List = dynamic_cast<TListView*>(Sender);
    const auto Text = [&](TListItem* Item) {
        if (FSortColumn == 0)
            return Item->Caption();
        const int Sub = FSortColumn - 1;
        return Sub < Item->SubItems()->Count() ? Item->SubItems()->Strings(Sub) : std::string();
    };
    const std::string A = Text(Item1), B = Text(Item2);
    // The thread column of the criticals holds fixed-width hexadecimal:
    // its text order is its numeric order.
    const bool AsText = FSortColumn < 3 || (List == lvCriticals && FSortColumn == 3);
    // Hits and times are counts: "11" comes after "2".
    const bool AsNumbers = List == lvCodeStats && (FSortColumn == 1 || FSortColumn == 2);
    if (AsNumbers) {
        Compare = CompareNumbers(A, B);
    } else if (AsText) {
        Compare = CompareTextNoCase(A, B);
    } else {
        const std::int64_t D = IntOf(A) - IntOf(B);
        Compare = D < 0 ? -1 : (D > 0 ? 1 : 0);
    }
    if (List && List->Columns()->Items(FSortColumn)->Tag())
        Compare = -Compare;
}

void TdbgTraceForm::SessionRowHighLight(TObject*, TXmlTreeNode* item, bool& Accept)
{
    Accept = SameName(item->ItemName(), "session");
}

void TdbgTraceForm::ExceptionRowHighLight(TObject*, TXmlTreeNode* item, bool& Accept)
{
    Accept = SameName(item->ItemName(), "exception");
}

std::string TdbgTraceForm::InstancesDrawCell(TXmlTreeNode* item, const std::string& iColumnName, TFont*, TBrush*,
                                             int)
{
    if (SameName(item->ItemName(), "instance")) {
        if (iColumnName == "tran") {
            const std::string Tran = item->AttributeValue("Transaction");
            if (Tran.empty() || Tran == "0")
                return Tran;
            return Format("%x", {static_cast<int>(IntOrZero(Tran))});
        }
        if (iColumnName == "id")
            return Format("%8x", {static_cast<int>(IntOrZero(item->AttributeValue("id")))});
        if (iColumnName == "ref")
            return Format("%s/%s", {item->AttributeValue("RefCount"), item->AttributeValue("RefTech")});
    }
    return lsInstances->DefaultOnGridDrawCell(item, iColumnName);
}

std::string TdbgTraceForm::TranDrawCell(TXmlTreeNode* item, const std::string& iColumnName, TFont*, TBrush*, int)
{
    const std::string& Name = item->ItemName();
    if (iColumnName == "user" && SameName(Name, "session"))
        return item->AttributeValue("user");
    if (iColumnName == "instance" && SameName(Name, "instance"))
        return Format("%8x", {static_cast<int>(IntOrZero(item->AttributeValue("id")))});
    if (iColumnName == "transaction" && SameName(Name, "transaction"))
        return item->AttributeValue("id");
    if (iColumnName != "info")
        return {};
    if (SameName(Name, "session"))
        return Format(TranslateString("Session: %s"), {item->AttributeValue("sessionid")});
    if (SameName(Name, "transaction"))
        return Format(TranslateString("Transaction Context:  %s, Niveau: %s"),
                      {item->AttributeValue("trancontext"), item->AttributeValue("trancount")});
    if (SameName(Name, "instance"))
        return Format(TranslateString("ClassName:  %s, oid: %s, Caption: %s, DataBaseURL: %s"),
                      {Decoded(*item, "ClassName"), item->AttributeValue("oid"), Decoded(*item, "Caption"),
                       Decoded(*item, "DataBaseURL")});
    return {};
}

std::string TdbgTraceForm::ExceptionsDrawCell(TXmlTreeNode* item, const std::string& iColumnName, TFont*, TBrush*,
                                              int)
{
    const bool IsException = SameName(item->ItemName(), "exception");
    if (iColumnName == "exception") {
        if (!IsException)
            return {};
        const std::string Caption = Decoded(*item, "caption");
        const std::size_t Bracket = Caption.find('[');
        if (Bracket == std::string::npos)
            return "EException";
        return Trim(Caption.substr(0, Bracket));
    }
    if (iColumnName == "sc") {
        if (IsException)
            return Decoded(*item, "caption");
        if (SameName(item->ItemName(), "sc"))
            return item->Text();
    }
    return lsExceptions->DefaultOnGridDrawCell(item, iColumnName);
}

void TdbgTraceForm::ClearTrace()
{
    Call("trace.cleartrace");
}

void TdbgTraceForm::Clear(bool iMngr)
{
    lsMsgs->ClearItems();
    lsSQL->RefreshItems(nullptr);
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
    if (Active->Name() == "tsMsgs" || Active->Name() == "tsSQL")
        Clear(true);
    else if (Active->Name() == "tsDump")
        MemoDump->Lines()->Clear();
}

void TdbgTraceForm::miLockClick(TObject*)
{
    FLock = !miLock->Checked();
    miLock->SetChecked(FLock);
    miLock->SetImageIndex(FLock ? 7 : 0);
    btnLock->SetImageIndex(FLock ? 7 : 0);
    btnLock->SetDown(FLock);
}

void TdbgTraceForm::miClearCachesClick(TObject*)
{
    Call("trace.clearcaches");
}

void TdbgTraceForm::miDropFormCacheClick(TObject*)
{
    Call("trace.clearformcaches");
}

void TdbgTraceForm::miDropSessionsClick(TObject*)
{
    Call("trace.cleardbcaches");
    PageControl1->SetActivePage(Sheet(this, "tsSessions"));
    btnRefreshClick(this);
}

void TdbgTraceForm::btnFindClick(TObject*)
{
    lsMsgs->Find(edtFind->Text());
}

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
    const std::string FileName = ChooseSaveFile();
    if (FileName.empty())
        return;
    TStringList Lines;
    Call("trace.refreshtrace", {}, [&](TxmlDocument& Reply) {
        if (TxmlItem* Top = Reply.DocumentElement())
            CollectMessages(*Top, Lines);
    });
    if (Lines.Count() > 0)
        Lines.SaveToFile(FileName);
}

void TdbgTraceForm::miDumpMemoryClick(TObject*)
{
    const std::string FileName = ChooseSaveFile();
    if (FileName.empty())
        return;
    TStringList Lines;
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

// ---------------------------------------------------------------- server trace

bool TdbgTraceForm::IsTraceStarted()
{
    FTraceSessionID.clear();
    try {
        Call("trace.tracestarted", {}, [&](TxmlDocument& Reply) {
            if (TxmlItem* Top = Reply.DocumentElement())
                FTraceSessionID = Top->Text();
        });
    } catch (const std::exception&) {
        return false;
    }
    return !FTraceSessionID.empty();
}

void TdbgTraceForm::dbTrace1Click(TObject*)
{
    Arrterlatrace1->SetEnabled(IsTraceStarted());
    miStartTrace->SetEnabled(true);
    CreateTraceMenuItems();
}

void TdbgTraceForm::CreateTraceMenuItems()
{
    miStartTrace->Clear();
    if (!miStartTrace->Enabled())
        return;
    fSidList->Clear();
    try {
        Call("trace.serversessions", {}, [&](TxmlDocument& Reply) { AddTraceMenuItems(Reply.DocumentElement()); });
    } catch (const std::exception&) {
        // Without the server's sessions the menu offers none.
    }
}

void TdbgTraceForm::AddTraceMenuItems(TxmlItem* Top)
{
    // One look-up per address of this reply.
    std::unordered_map<std::string, std::string> Hosts;
    for (int I = 0; Top && I < Top->Count(); ++I) {
        TxmlItem* Session = Top->Items(I);
        const std::string Sid = Session->AttributeValue("sid");
        if (Sid.empty())
            continue;
        const std::string Address = Session->AttributeValue("address");
        auto Known = Hosts.find(Address);
        if (Known == Hosts.end())
            Known = Hosts.emplace(Address, ServerHostText(Address)).first;
        auto* Item = new TMenuItem(this);
        Item->SetRadioItem(true);
        Item->SetChecked(Sid == FTraceSessionID);
        Item->SetCaption(Format("%s %s %s", {Decoded(*Session, "user"),
                                             Format("%s...", {Sid.substr(0, 10)}), Known->second}));
        Item->SetTag(fSidList->Add(Sid));
        Item->OnClick = MakeMethod(this, &TdbgTraceForm::SessionItemClick);
        miStartTrace->Add(Item);
    }
}

void TdbgTraceForm::SessionItemClick(TObject* Sender)
{
    const auto* Item = dynamic_cast<TMenuItem*>(Sender);
    if (!Item || Item->Tag() < 0 || Item->Tag() >= fSidList->Count())
        return;
    FTraceSessionID = fSidList->Strings(static_cast<int>(Item->Tag()));
    StartTrace();
}

void TdbgTraceForm::StartTrace()
{
    Call("trace.starttrace", StructParam("sessionid", FTraceSessionID));
}

void TdbgTraceForm::StopTrace()
{
    Call("trace.stoptrace", StructParam("sessionid", FTraceSessionID));
}

void TdbgTraceForm::Arrterlatrace1Click(TObject*)
{
    StopTrace();
}

// ---------------------------------------------------------------- categories

namespace {

// The categories of the checked entries: each entry's tag is its bit.
std::uint32_t CheckedTags(TMenuItem& Items)
{
    std::uint32_t Tags = 0;
    for (int I = 0; I < Items.Count(); ++I)
        if (Items.Items(I)->Checked())
            Tags |= static_cast<std::uint32_t>(Items.Items(I)->Tag());
    return Tags;
}

} // namespace

void TdbgTraceForm::FilterItemClick(TObject* Sender)
{
    auto* Clicked = dynamic_cast<TMenuItem*>(Sender);
    if (Clicked)
        Clicked->SetChecked(!Clicked->Checked());
    TMenuItem* Items = pmFilters->Items();
    const std::uint32_t New = CheckedTags(*Items);
    if (New == FFilter)
        return;
    FFilter = New;
    for (int I = 0; I < Items->Count(); ++I)
        Items->Items(I)->SetChecked((static_cast<std::uint32_t>(Items->Items(I)->Tag()) & FFilter) != 0);
    RefreshMsgs();
}

void TdbgTraceForm::ShowMeItemClick(TObject* Sender)
{
    auto* Clicked = dynamic_cast<TMenuItem*>(Sender);
    if (Clicked)
        Clicked->SetChecked(!Clicked->Checked());
    const std::uint32_t New = CheckedTags(*pmShowMe->Items());
    if (New != FShowFilter) {
        FShowFilter = New;
        RefreshMsgs();
    }
    lsMsgs->Invalidate();
}

// ---------------------------------------------------------------- message list

void TdbgTraceForm::MsgsAccept(TObject*, TXmlTreeNode* item, bool& Accept)
{
    Accept = (ReadEventCode(item->AttributeValue("ev"), /*AllowFailure=*/false) & FFilter) != 0;
}

void TdbgTraceForm::MsgsHighLight(TObject*, TXmlTreeNode* item, bool& Accept)
{
    Accept = (ReadEventCode(item->AttributeValue("ev"), /*AllowFailure=*/true) & FShowFilter) != 0;
}

std::string TdbgTraceForm::MsgsDrawCell(TXmlTreeNode* item, const std::string& iColumnName, TFont* Font,
                                        TBrush* Brush, int aRow)
{
    const std::uint32_t Event = ReadEventCode(item->AttributeValue("ev"), /*AllowFailure=*/true);
    const bool Error = item->AttributeValue("err") == "1";
    Font->SetStyle({});
    switch (DbgEventKind(Event)) {
    case 0:
        if (Event & FShowFilter) {
            Font->SetColor(clWindowText);
            Brush->SetColor(clYellow);
        } else if (item->GetParentNodeNoRoot()) {
            Font->SetColor(clBlack);
            Brush->SetColor(clSilver);
        } else {
            Font->SetColor(Error ? clRed : clWindowText);
            Brush->SetColor(clWindow);
        }
        break;
    case 1:
        Font->SetColor(clRed);
        Brush->SetColor(clWindow);
        break;
    case 2:
        Font->SetColor(clWhite);
        Brush->SetColor(clRed);
        break;
    default:
        Font->SetStyle({fsBold});
        Font->SetColor(Error ? clRed : clWindowText);
        Brush->SetColor(clWindow);
        break;
    }
    std::int64_t Tag = 0;
    if (ReadInt64(item->AttributeValue("tag"), Tag) && Tag != 0) {
        Font->SetStyle({});
        Font->SetColor(clHighlightText);
        Brush->SetColor(clHighlight);
    }

    if (iColumnName == "Type")
        return std::string(DbgSourceName(Event));
    if (iColumnName == "diff") {
        const auto& Listed = lsMsgs->Items();
        if (aRow <= 0 || aRow > static_cast<int>(Listed.size()))
            return "?";
        return Millis(TimeOf(item) - TimeOf(Listed[static_cast<std::size_t>(aRow - 1)]));
    }
    if (iColumnName == "tot") {
        TxmlItem* Next = item->NextSibling();
        if (!Next)
            return {};
        return Millis(TimeOf(Next) - TimeOf(item));
    }
    return lsMsgs->DefaultOnGridDrawCell(item, iColumnName);
}

namespace {

constexpr TMethodEntry TraceMethods[] = {
    PublishedHandler<&TdbgTraceForm::FormCreate>("FormCreate"),
    PublishedHandler<&TdbgTraceForm::FormClose>("FormClose"),
    PublishedHandler<&TdbgTraceForm::FormDestroy>("FormDestroy"),
    PublishedHandler<&TdbgTraceForm::FormShow>("FormShow"),
    PublishedHandler<&TdbgTraceForm::PageControl1Change>("PageControl1Change"),
    PublishedHandler<&TdbgTraceForm::btnRefreshClick>("btnRefreshClick"),
    PublishedHandler<&TdbgTraceForm::miRefreshClick>("miRefreshClick"),
    PublishedHandler<&TdbgTraceForm::dbTrace1Click>("dbTrace1Click"),
    PublishedHandler<&TdbgTraceForm::Arrterlatrace1Click>("Arrterlatrace1Click"),
    PublishedHandler<&TdbgTraceForm::miLockClick>("miLockClick"),
    PublishedHandler<&TdbgTraceForm::miClearListClick>("miClearListClick"),
    PublishedHandler<&TdbgTraceForm::miRAZdbgMngrClick>("miRAZdbgMngrClick"),
    PublishedHandler<&TdbgTraceForm::miSaveClick>("miSaveClick"),
    PublishedHandler<&TdbgTraceForm::miClearCachesClick>("miClearCachesClick"),
    PublishedHandler<&TdbgTraceForm::miDumpMemoryClick>("miDumpMemoryClick"),
    PublishedHandler<&TdbgTraceForm::miDropSessionsClick>("miDropSessionsClick"),
    PublishedHandler<&TdbgTraceForm::miDropFormCacheClick>("miDropFormCacheClick"),
    PublishedHandler<&TdbgTraceForm::btnFindClick>("btnFindClick"),
    PublishedHandler<&TdbgTraceForm::pmprepReqClick>("pmprepReqClick"),
    PublishedHandler<&TdbgTraceForm::pmServerSessionsPopup>("pmServerSessionsPopup"),
    PublishedHandler<&TdbgTraceForm::miExpireClick>("miExpireClick"),
    PublishedHandler<&TdbgTraceForm::miFiltrerClick>("miFiltrerClick"),
    PublishedHandler<&TdbgTraceForm::miunFilterClick>("miunFilterClick"),
    PublishedHandler<&TdbgTraceForm::pmExceptionsPopup>("pmExceptionsPopup"),
    PublishedHandler<&TdbgTraceForm::miStartTEClick>("miStartTEClick"),
    PublishedHandler<&TdbgTraceForm::miStopTEClick>("miStopTEClick"),
    PublishedHandler<&TdbgTraceForm::btnFiltersContextPopup>("btnFiltersContextPopup"),
    PublishedHandler<&TdbgTraceForm::pmRightsPopup>("pmRightsPopup"),
    PublishedHandler<&TdbgTraceForm::miRightModifyClick>("miRightModifyClick"),
    PublishedHandler<&TdbgTraceForm::miRightDeleteClick>("miRightDeleteClick"),
    PublishedHandler<&TdbgTraceForm::miRightEnabledClick>("miRightEnabledClick"),
    PublishedHandler<&TdbgTraceForm::miRightAddReadClick>("miRightAddReadClick"),
    PublishedHandler<&TdbgTraceForm::miRightAddWriteClick>("miRightAddWriteClick"),
    PublishedHandler<&TdbgTraceForm::miRightAddCreateClick>("miRightAddCreateClick"),
    PublishedHandler<&TdbgTraceForm::miRightAddDeleteClick>("miRightAddDeleteClick"),
    PublishedHandler<&TdbgTraceForm::miRightAddExecuteClick>("miRightAddExecuteClick"),
    PublishedHandler<&TdbgTraceForm::miAddRightFormClick>("miAddRightFormClick"),
    PublishedHandler<&TdbgTraceForm::miAddRightTraceClick>("miAddRightTraceClick"),
    PublishedHandler<&TdbgTraceForm::miAddTraceCreateClick>("miAddTraceCreateClick"),
    PublishedHandler<&TdbgTraceForm::miAddTraceDeleteClick>("miAddTraceDeleteClick"),
    PublishedHandler<&TdbgTraceForm::miAddTraceUpdateClick>("miAddTraceUpdateClick"),
    PublishedHandler<&TdbgTraceForm::miAddTraceExecuteClick>("miAddTraceExecuteClick"),
    PublishedHandler<&TdbgTraceForm::miAddTraceFormClick>("miAddTraceFormClick"),
    PublishedHandler<&TdbgTraceForm::miAddTraceRequeteClick>("miAddTraceRequeteClick"),
};

constexpr char ShowCursorsText[] = R"(object fmShowCursors: TfmShowCursors
  Left = 60
  Top = 60
  Width = 700
  Height = 420
  OnClose = FormClose
  OnShow = FormShow
  object Memo1: TMemo
    Left = 0
    Top = 262
    Width = 700
    Height = 129
    Align = alBottom
    ScrollBars = ssBoth
    Lines.Strings = (
      'Requ'#234'tes dupliqu'#233'es :')
  end
  object Splitter1: TSplitter
    Left = 0
    Top = 259
    Width = 700
    Height = 3
    Align = alBottom
  end
  object lvSQL: TListView
    Left = 0
    Top = 0
    Width = 700
    Height = 259
    Align = alClient
    ViewStyle = vsReport
    Columns = <
      item
        Caption = 'Session'
        Width = 90
      end
      item
        Caption = 'Prepar'#233
      end
      item
        Caption = 'SQL'
        Width = 1000
      end>
  end
end
)";

constexpr TMethodEntry ShowCursorsMethods[] = {
    PublishedHandler<&TfmShowCursors::FormShow>("FormShow"),
    PublishedHandler<&TfmShowCursors::FormClose>("FormClose"),
};

TConsoleForm* MakeTraceForm(TComponent* Owner)
{
    return new TdbgTraceForm(Owner);
}

void InitializeDbgSvrTrace()
{
    ConsoleFactories[ckTrace] = &MakeTraceForm;
}

void FinalizeDbgSvrTrace()
{
    ConsoleFactories[ckTrace] = nullptr;
}

} // namespace

TfmShowCursors::TfmShowCursors(TComponent* AOwner)
    : TForm(AOwner), FItems(std::make_unique<TxmlDocument>(nullptr))
{
    InitializeForm(ShowCursorsText, {Field(lvSQL, "lvSQL"), Field(Memo1, "Memo1")});
}

TfmShowCursors::~TfmShowCursors()
{
    BeforeDestruction();
}

void TfmShowCursors::FormShow(TObject*)
{
    lvSQL->Items()->Clear();
    TxmlItem* Top = FItems->DocumentElement();
    for (int I = 0; Top && I < Top->Count(); ++I) {
        const TxmlItem* Query = Top->Items(I);
        TListItem* Row = lvSQL->Items()->Add();
        Row->SetCaption(Query->AttributeValue("session"));
        Row->SubItems()->Add(Query->AttributeValue("prepared"));
        Row->SubItems()->Add(Decoded(*Query, "sql"));
    }
}

void TfmShowCursors::FormClose(TObject*, TCloseAction& Action)
{
    Action = caFree;
}

TfmShowCursors* ShowPreparedQueries(std::string_view Caption, TxmlDocument& Reply)
{
    auto* Window = new TfmShowCursors(nullptr);
    Window->SetCaption(Caption);
    try {
        LoadfromString(Window->Items(), SaveToString(Reply));
    } catch (...) {
        delete Window;
        throw;
    }
    Window->Show();
    return Window;
}

constinit const TClassInfo TfmShowCursors::ClassInfo =
    MakeClassInfo<TfmShowCursors>("TfmShowCursors", &TForm::ClassInfo, {}, ShowCursorsMethods);

constinit const TClassInfo TdbgTraceForm::ClassInfo =
    MakeClassInfo<TdbgTraceForm>("TdbgTraceForm", &TConsoleForm::ClassInfo, {}, TraceMethods);

const TUnit UnitDbgSvrTrace = {"dbgsvrtrace", &InitializeDbgSvrTrace, &FinalizeDbgSvrTrace};
