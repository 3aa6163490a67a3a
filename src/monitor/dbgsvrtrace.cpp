// The trace console: its form, its calls to the server, the server trace, its categories and its message list.

#include "dbgsvrtrace.h"
#include "dbgsvrtrace_p.h"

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

#include "callcancel.h"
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
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace dbgsvrtrace_detail;

namespace {

// The form's stored layout, which the constructor hands to InitializeForm. Three places must agree
// on its names: the object names with the Field list in the constructor and the Sheet calls in
// FormCreate, and the handler names after the On... properties with the strings in TraceMethods.
// The tab sheets are empty here because FormCreate builds the views inside them. An accented
// letter is written as its character number between quotes, so 'R'#233'initialiser' reads
// "Réinitialiser".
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
      Caption = '&Trace'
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

// The item's time stamp in processor ticks. A missing attribute and an unreadable one both count
// as 0, so a difference taken with such an item shows the other item's whole stamp, with its sign.
std::int64_t TimeOf(const TxmlItem* Item)
{
    std::int64_t Value = 0;
    if (!ReadInt64(Item->AttributeValue("time"), Value))
        return 0;  // painting never raises
    return Value;
}

// Turns a difference of ticks, not a moment, into milliseconds with two decimals. The difference
// may be negative when the rows compared are out of time order.
std::string Millis(std::int64_t Ticks)
{
    return FormatFloat("0.00", CpuTicksToMs(Ticks), FrenchFormatSettings());
}

// The system's reverse look-up cannot be aborted and may wait on a name
// server for seconds: it runs on a thread of its own, which a cancel of the
// call leaves to end alone.
std::string LookUpHostName(const std::string& Address)
{
    // What the look-up thread, the cancel hook and the waiting caller share. Lock guards the two
    // flags and Host; Ended is signalled when either flag turns true.
    struct TLookUp
    {
        std::mutex Lock;
        std::condition_variable Ended;
        bool Done = false;
        bool Cancelled = false;
        std::string Host;
    };
    // Held through a shared pointer because the detached thread may outlive this function after a
    // cancel. Its copy keeps the lock and the strings alive until it has stored its late answer,
    // which then nobody reads.
    auto State = std::make_shared<TLookUp>();
    // Address is captured by value: the caller's string may be gone while the thread is still
    // waiting on the name server.
    std::thread([State, Address] {
        // The slow look-up runs before the lock is taken. Held across it, the lock would block
        // both the cancel hook and the caller for as long as the name server stays silent.
        std::string Host = HostNameOfAddress(Address);
        std::scoped_lock Guard(State->Lock);
        State->Host = std::move(Host);
        State->Done = true;
        State->Ended.notify_all();
    }).detach();
    // Declared before Guard, so it is destroyed after it: the lock is already free when the hook
    // goes, and a cancel arriving at that moment can still take the lock and finish.
    const TCancelHook Cancel([State] {
        std::scoped_lock Guard(State->Lock);
        State->Cancelled = true;
        State->Ended.notify_all();
    });
    std::unique_lock Guard(State->Lock);
    // The condition is tested before the first wait, so an answer or a cancel that came before
    // this line is not missed, and a spurious wake-up just waits again.
    State->Ended.wait(Guard, [&] { return State->Done || State->Cancelled; });
    // An answer wins over a cancel when both have come; a cancel alone gives the address back
    // unchanged. The result is copied while Guard still holds the lock, so the thread cannot be
    // writing Host meanwhile.
    return State->Done ? State->Host : Address;
}

} // namespace

namespace dbgsvrtrace_detail {

// Reads a whole decimal number. Empty text is a valid 0, which is how a missing attribute passes.
// A false result does not promise a zero: "12x" fails with Value already at 12, while "x" or a
// number too large for 64 bits fails with Value at 0. Callers must therefore test the result
// before using Value.
bool ReadInt64(std::string_view Text, std::int64_t& Value)
{
    Value = 0;
    if (Text.empty())
        return true;
    const char* End = Text.data() + Text.size();
    const auto [Ptr, Ec] = std::from_chars(Text.data(), End, Value);
    // Both tests are needed: from_chars reports success on "12x" and merely stops at the "x", so
    // the end pointer is what rejects trailing characters. A leading blank or "+" fails through
    // the error code.
    return Ec == std::errc() && Ptr == End;
}

// Attribute text for display, with its XML entities resolved: "Tom &amp; Co" becomes "Tom & Co".
// Identifiers such as "sid" are read without it, since they are sent back to the server as they
// came.
std::string Decoded(const TxmlItem& Item, std::string_view Name)
{
    return XmlDecodeEntities(Item.AttributeValue(Name));
}

// Finds a tab by its name in the form text. A missing component and one of another class both end
// as a null cast and raise here, so FormCreate can use the result without testing it.
TTabSheet* Sheet(TComponent* Form, std::string_view Name)
{
    auto* Found = dynamic_cast<TTabSheet*>(Form->FindComponent(Name));
    if (!Found)
        throw EComponentError(Format("Component %s not found", {std::string(Name)}));
    return Found;
}

} // namespace dbgsvrtrace_detail

// The event code of an "ev" attribute as a set of 32 bits. Text that is no number gives 0 when
// AllowFailure is true, as painting needs, and raises EConvertError otherwise. Empty text gives 0
// in both cases, because ReadInt64 accepts it.
std::uint32_t ReadEventCode(std::string_view Text, bool AllowFailure)
{
    std::int64_t Value = 0;
    // Keeps the low 32 bits, so a code written as a signed number gives the same bits as its
    // unsigned form: "-1" and "4294967295" both become 0xFFFFFFFF, and "4294967297" becomes 1.
    if (ReadInt64(Text, Value))
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(Value) & 0xFFFFFFFFu);
    if (AllowFailure)
        return 0;
    throw EConvertError(Format("'%s' is not a valid integer value", {std::string(Text)}));
}

// The text "host (address)" for a menu caption, or an empty text for an empty address, which
// starts no look-up. The look-up goes through RunCall, so that the user can cancel a slow one.
std::string ServerHostText(std::string_view Address)
{
    if (Address.empty())
        return {};
    std::string Host;
    const std::string Text(Address);
    // The work writes Host and reads Text by reference. This relies on RunCall not returning while
    // the work still runs; LookUpHostName keeps to that by returning at once on a cancel and
    // leaving only its own thread behind.
    RunCall([&] { Host = LookUpHostName(Text); }, {CallText({}, Text), {}, {}, TranslateString("Appel annulé")});
    return Format("%s (%s)", {Host, Text});
}

TdbgTraceForm::TdbgTraceForm(TComponent* AOwner) : TConsoleForm(AOwner)
{
    // Builds the components from the form text and ties the members to them by name. The tab
    // sheets are not in this list and are looked up with Sheet instead; the grids, lists and trees
    // are not in the text at all and stay unset until FormCreate makes them.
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

// Called while the object is still a whole TdbgTraceForm. Once a base destructor runs, this
// class's members are gone, and a handler such as FormDestroy, which uses fSidList, could no
// longer run.
TdbgTraceForm::~TdbgTraceForm()
{
    BeforeDestruction();
}

// Builds the views inside the tabs and the two category menus, and sets both filters to match the
// menus' ticks. The other methods of the form use these views without testing them, apart from
// tvExplorer in SetXMLRPCHttpRequest.
void TdbgTraceForm::FormCreate(TObject*)
{
    // The status line is one text over the whole bar; its stored panel
    // would hide it.
    StatusBar->SetSimplePanel(true);
    // The session ids behind the entries of the start menu: an entry's tag is an index into this
    // list.
    fSidList = std::make_unique<TStringList>();
    PageControl1->SetActivePageIndex(0);

    // The form is the owner and frees the grid; the tab sheet is the parent and shows it. The
    // views below are set up the same way.
    lsMsgs = new TxmlTreeGrid(this);
    lsMsgs->SetParent(Sheet(this, "tsMsgs"));
    lsMsgs->SetAlign(alClient);
    // MsgsAccept decides by FFilter which messages are listed, and MsgsHighLight by FShowFilter
    // which ones stand out. Both filters get their first values at the end of this method, before
    // a refresh can ask for them.
    lsMsgs->OnAccept = MakeMethod(this, &TdbgTraceForm::MsgsAccept);
    lsMsgs->OnHighLight = MakeMethod(this, &TdbgTraceForm::MsgsHighLight);
    lsMsgs->OnGridDrawCell = MakeMethod(this, &TdbgTraceForm::MsgsDrawCell);
    // The first argument is the key that MsgsDrawCell compares. "diff", "tot" and "Type" are
    // worked out there; "s" and "m" fall through to the grid's default text. Renaming a key in one
    // place only would silently turn its column over to the default.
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
    // The first entry spells out the tuple type and the others take theirs from it, so a new
    // column may be added as a plain braced triple anywhere but in first place.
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
    // A literal is cut in two after an escaped letter when the next character is a hexadecimal
    // digit: in "\xC3\xA9es" the "e" would be read as part of the escape. "Société" below needs no
    // cut after its first accent, because "t" is no such digit.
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
    // One pair of handlers sorts both lists, so a change to the comparison made for one of them
    // must also suit the columns of the other.
    for (TListView* Sorted : {lvCriticals, lvCodeStats}) {
        Sorted->OnColumnClick = MakeMethod(this, &TdbgTraceForm::lvCriticalsColumnClick);
        Sorted->OnCompare = MakeMethod(this, &TdbgTraceForm::lvCriticalsCompare);
    }
    lvRights = MakeList("tsRights", {{"User", 100}, {"Enabled", 80}, {"Generalization", 80}, {"Type", 70},
                                     {"Class", 130}, {"Attribute", 130}, {"OID", 200}, {"URL", 200}});
    // The tree gets the caller known at this moment, and SetXMLRPCHttpRequest passes on later
    // ones. Its errors arrive at ExplorerError, which writes them to the status line instead of
    // raising.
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
    // Without wrapping and with a fixed-pitch font, the columns of a dump stay aligned; long lines
    // are reached with the horizontal scroll bar.
    MemoDump->SetWordWrap(false);
    MemoDump->Font().SetName("Courier New");

    // These three tabs are stored with TabVisible off in the form text and are shown here, so the
    // stored value alone does not tell what the user sees.
    for (const char* Name : {"tsRights", "tsCriticals", "tsThreads"})
        Sheet(this, Name)->SetTabVisible(true);

    // The category names give two menus in the same order: pmFilters chooses what is listed and
    // pmShowMe what is highlighted.
    TStringList Categories;
    FillDbgSourceNames(Categories);
    FFilter = 0;
    for (int I = 0; I < Categories.Count(); ++I) {
        const std::uint32_t Bits = DbgSourceBits(Categories, I);
        auto* Filter = new TMenuItem(this);
        Filter->SetCaption(Categories.Strings(I));
        // The tag carries the category's bits between the menu and the filters. Readers cast it
        // back to 32 unsigned bits, which restores the same value even where a pointer-sized
        // integer has 32 bits and the top bit makes the tag negative.
        Filter->SetTag(static_cast<std::intptr_t>(Bits));
        Filter->SetChecked(true);
        Filter->OnClick = MakeMethod(this, &TdbgTraceForm::FilterItemClick);
        pmFilters->Items()->Add(Filter);
        auto* Show = new TMenuItem(this);
        Show->SetCaption(Categories.Strings(I));
        Show->SetTag(static_cast<std::intptr_t>(Bits));
        Show->OnClick = MakeMethod(this, &TdbgTraceForm::ShowMeItemClick);
        pmShowMe->Items()->Add(Show);
        // Gathers the bits of the entries, all of them ticked at the start, so that FFilter equals
        // what CheckedTags would compute. With bits 1, 2 and 4 it ends at 7. FilterItemClick
        // relies on this match to see whether a click changed anything.
        FFilter |= Bits;
    }
    // No pmShowMe entry has been ticked, so nothing is highlighted at first and this filter too
    // agrees with its menu.
    FShowFilter = 0;
    btnFilters->SetDropdownMenu(pmFilters);
    btnFind->SetDropdownMenu(pmShowMe);
}

// Closing the window destroys the form instead of hiding it, so its lists and filters do not
// survive until the next opening.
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
    // The status line speaks of the tab it was written for.
    ShowStatus(skNone);
    FocusActivePage();
}

// Writes the status line and remembers the kind of text, so that ForgetNote and DoSessionStarted
// can remove their own note without wiping another. With skNone the line is emptied whatever Text
// holds.
void TdbgTraceForm::ShowStatus(TStatusKind Kind, const std::string& Text)
{
    // Without a session, only the note that says so may be written. A later message, or an attempt
    // to clear the line, is dropped so that the reason stays in view.
    if (!HasSession() && Kind != skNoSession)
        return;
    FStatusKind = Kind;
    StatusBar->SetSimpleText(Kind == skNone ? std::string() : Text);
}

void TdbgTraceForm::FocusActivePage()
{
    TTabSheet* Active = PageControl1->ActivePage();
    if (!Active)
        return;
    // Each tab holds one view: its list, grid, tree or text.
    for (int I = 0; I < Active->ControlCount(); ++I)
        if (auto* View = dynamic_cast<TWinControl*>(Active->Controls(I)); View && View->CanFocus()) {
            // The first child able to take the focus gets it and the search ends. If none can, the
            // focus stays where it was.
            SetActiveControl(View);
            return;
        }
}

// ---------------------------------------------------------------- calls

void TdbgTraceForm::Call(std::string_view Method, const TRequestFiller& Fill, const TReplyReader& Read,
                         const TReplyReader& Apart)
{
    // Without a session nothing is asked, whichever command asks: the status
    // line says why, and the command ends without a word.
    if (!HasSession())
        throw EAbort(NoSessionNote());
    // A reply that cannot be shown fails the call as a refusal does.
    const TCallScope Scope;
    // The caller object is shared by the form's calls, so what an earlier one left is dropped
    // before the new request is built. For the same reason neither Fill nor Read may start another
    // Call: it would clear the request being built or the reply being read.
    FHTTP->Clear();
    try {
        FHTTP->Request()->SetMethodCall(Method);
        if (Fill)
            Fill(*FHTTP->Request());
        // Apart is handed the reply within the call itself; Read gets it only once XMLCall has
        // returned without raising. RefreshMsgs uses the pair to split slow copying from the quick
        // change of the grid.
        FHTTP->XMLCall(FServerURL, Apart);
        if (Read)
            Read(*FHTTP->XMLResponse());
    } catch (...) {
        // Reached from Fill, the transfer, or either reader. The exchange is cleared and the same
        // exception goes on, so Write can still tell an EAbort from a real error.
        FHTTP->Clear();
        throw;
    }
    // Read has finished with the reply by now, so it can go; what a reader wants to keep, it must
    // have copied. Only a call that came this far removes the note of an earlier cancelled
    // command.
    FHTTP->Clear();
    ForgetNote();
}

void TdbgTraceForm::ForgetNote()
{
    // The note of a cancelled command speaks of that command only: a later
    // command that went through, or a new session, ends it.
    if (FStatusKind == skCommandCancelled)
        ShowStatus(skNone);
}

// Call for commands that change something on the server and need no reply. An EAbort lets Forget
// undo what the caller had noted beforehand, leaves the cancelled note and goes on upwards. Other
// exceptions pass through untouched, without running Forget.
void TdbgTraceForm::Write(std::string_view Method, const TRequestFiller& Fill, const std::function<void()>& Forget)
{
    try {
        Call(Method, Fill);
    } catch (const EAbort&) {
        if (Forget)
            Forget();
        // An EAbort raised for want of a session comes this way too, but ShowStatus then refuses
        // this text and the line keeps saying that there is no session.
        ShowStatus(skCommandCancelled, TranslateString(CommandCancelledText));
        // Raised again so that the steps a handler has after its Write are not carried out for a
        // command that did not go through.
        throw;
    }
}

// Makes the filler for a request whose single parameter is a structure with one text member. The
// closure owns Value but keeps Key as a view, so Key must outlive the closure; the callers here
// pass a literal.
TdbgTraceForm::TRequestFiller TdbgTraceForm::StructParam(std::string_view Key, std::string Value)
{
    return [Key, Value = std::move(Value)](TXmlRpcCall& Request) {
        Request.Params()->AddStruct()->AddString(Key, Value);
    };
}

void TdbgTraceForm::RefreshMsgs()
{
    // The grid's copy of a long trace is made with the reading of the reply,
    // not after the progress window has gone.
    std::unique_ptr<TxmlTreeGridCopy> Copy;
    // Of the two readers, the last one runs first: it fills Copy, which the other then moves into
    // the grid. A call that fails before ShowItems leaves the old rows in place, and
    // FilterItemClick counts on that when it restores the old filter.
    Call(
        "trace.refreshtrace", {}, [&](TxmlDocument&) { lsMsgs->ShowItems(std::move(Copy)); },
        [&](TxmlDocument& Reply) { Copy = TxmlTreeGrid::CopyItems(&Reply); });
}

void TdbgTraceForm::RefreshSQL()
{
    // Asks for the same trace as RefreshMsgs but groups it by query; the status line then gives
    // the number of blocks, as in "SQL:3". The ForgetNote at the end of Call leaves this text
    // alone, as it is of another kind.
    Call("trace.refreshtrace", {},
         [&](TxmlDocument& Reply) { ShowStatus(skQueryCount, Format("SQL:%d", {lsSQL->RefreshItems(&Reply)})); });
}

void TdbgTraceForm::SetXMLRPCHttpRequest(TXMLRPCHttpRequest* Value)
{
    // Another caller: another session.
    if (Value != FHTTP)
        ForgetNote();
    // This may be called before FormCreate has made the tree, hence the test below; FormCreate
    // then hands the stored caller to the tree itself.
    FHTTP = Value;
    if (tvExplorer)
        SetExplorerCaller(*tvExplorer, Value);
}

// Empties the views, since their rows describe a server that is no longer there, then drops the
// session ids and puts up the note. A view added to the form has to be emptied here as well.
void TdbgTraceForm::DoSessionEnded()
{
    lsMsgs->ClearItems();
    // Without a document there are no queries, so this rebuild leaves the SQL grid empty.
    lsSQL->RefreshItems(nullptr);
    lsInstances->ClearItems();
    // Without a caller the tree empties and asks nothing; it keeps the new one.
    RefreshExplorerTree(*tvExplorer, nullptr, "", "");
    SetExplorerCaller(*tvExplorer, FHTTP);
    ForgetRights();
    lvSessions->Items()->Clear();
    lsTran->ClearItems();
    DataBaseTreeView->Items()->Clear();
    lsThreads->Items()->Clear();
    MemoDump->Lines()->Clear();
    lvServerSessions->Items()->Clear();
    lvCriticals->Items()->Clear();
    lsExceptions->ClearItems();
    lvCodeStats->Items()->Clear();
    // The sessions named were the old server's.
    FTraceSessionID.clear();
    FFilterSessionID.clear();
    // Must be of kind skNoSession, the one kind ShowStatus lets through when there is no session,
    // and the one DoSessionStarted later removes.
    ShowStatus(skNoSession, NoSessionNote());
}

// Takes away the no-session note only; another text on the line stays. The session must already
// count as present when this runs, or ShowStatus would drop the request to clear the line.
void TdbgTraceForm::DoSessionStarted()
{
    if (FStatusKind == skNoSession)
        ShowStatus(skNone);
}

void TdbgTraceForm::btnFiltersContextPopup(TObject*, TPoint, bool&)
{
    ShowMessage("context popup de filtre");
}

// Written as plain text of kind skText, so a later successful call does not remove it; changing
// the tab does.
void TdbgTraceForm::ExplorerError(TObject*, const std::string& Message) { ShowStatus(skText, Message); }

void TdbgTraceForm::btnRefreshClick(TObject*)
{
    // Without a session no tab is refreshed, nor emptied: the status line
    // says why.
    TTabSheet* Active = PageControl1->ActivePage();
    if (!Active || !HasSession())
        return;
    // The choice goes by the component name in the form text, compared exactly, so captions can
    // change freely. A new tab needs its own branch here, or refreshing it does nothing.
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

// ---------------------------------------------------------------- server trace

bool TdbgTraceForm::IsTraceStarted()
{
    // Emptied before asking, so a failed call cannot leave an old id that would pass for a running
    // trace.
    FTraceSessionID.clear();
    // Said nowhere: the keys typed meanwhile go on through the menu.
    const TUntoldCallFailures Untold;
    try {
        // The text of the reply's root element is the id of the traced session, and an empty text
        // means that no trace runs. The id is kept for StopTrace and for the tick in the start
        // menu.
        Call("trace.tracestarted", {}, [&](TxmlDocument& Reply) {
            if (TxmlItem* Top = Reply.DocumentElement())
                FTraceSessionID = Top->Text();
        });
    } catch (const std::exception&) {
        return false;
    }
    return !FTraceSessionID.empty();
}

// Runs each time the Trace menu is opened. The order matters: IsTraceStarted stores the traced
// session's id, which AddTraceMenuItems compares to set its tick, and CreateTraceMenuItems reads
// the enabled state set just before it.
void TdbgTraceForm::dbTrace1Click(TObject*)
{
    // Without a session the menu asks nothing and offers neither.
    Arrterlatrace1->SetEnabled(HasSession() && IsTraceStarted());
    miStartTrace->SetEnabled(HasSession());
    CreateTraceMenuItems();
}

void TdbgTraceForm::CreateTraceMenuItems()
{
    // Cleared ahead of the test, so that a disabled entry keeps no sessions from an earlier
    // opening.
    miStartTrace->Clear();
    if (!miStartTrace->Enabled())
        return;
    // Emptied together with the menu, because the tags of the removed entries were indexes into
    // this list.
    fSidList->Clear();
    // Without the server's sessions the menu offers none, and says nothing
    // of it.
    const TUntoldCallFailures Untold;
    try {
        Call("trace.serversessions", {}, [&](TxmlDocument& Reply) { AddTraceMenuItems(Reply.DocumentElement()); });
    } catch (const std::exception&) {
    }
}

// Adds one radio entry per session of the reply. A reply without a root element adds nothing.
void TdbgTraceForm::AddTraceMenuItems(TxmlItem* Top)
{
    // One look-up per address of this reply.
    std::unordered_map<std::string, std::string> Hosts;
    for (int I = 0; Top && I < Top->Count(); ++I) {
        TxmlItem* Session = Top->Items(I);
        const std::string Sid = Session->AttributeValue("sid");
        // A session without an id could not be named in trace.starttrace, so it gets no entry.
        if (Sid.empty())
            continue;
        const std::string Address = Session->AttributeValue("address");
        // The host text is remembered per address, since a look-up may take seconds: ten sessions
        // from two addresses cost two look-ups. The empty address is remembered like any other.
        auto Known = Hosts.find(Address);
        if (Known == Hosts.end())
            Known = Hosts.emplace(Address, ServerHostText(Address)).first;
        auto* Item = new TMenuItem(this);
        Item->SetRadioItem(true);
        Item->SetChecked(Sid == FTraceSessionID);
        // User, the first ten characters of the id and the host. The id "0123456789ABCDEF" shows
        // as "0123456789..."; a shorter one is shown whole, with the dots all the same.
        Item->SetCaption(Format("%s %s %s", {Decoded(*Session, "user"),
                                             Format("%s...", {Sid.substr(0, 10)}), Known->second}));
        // The tag holds the position of the full id, which the shortened caption could not give
        // back. SessionItemClick reads it from there.
        Item->SetTag(fSidList->Add(Sid));
        Item->OnClick = MakeMethod(this, &TdbgTraceForm::SessionItemClick);
        miStartTrace->Add(Item);
    }
}

void TdbgTraceForm::SessionItemClick(TObject* Sender)
{
    const auto* Item = dynamic_cast<TMenuItem*>(Sender);
    // A sender that is no menu entry, or whose tag lies outside the present list, starts nothing.
    if (!Item || Item->Tag() < 0 || Item->Tag() >= fSidList->Count())
        return;
    // Set first, as StartTrace sends this member. If the command fails, nothing is undone here:
    // the next opening of the menu in a session asks the server again and overwrites it.
    FTraceSessionID = fSidList->Strings(static_cast<int>(Item->Tag()));
    StartTrace();
}

void TdbgTraceForm::StartTrace()
{
    Write("trace.starttrace", StructParam("sessionid", FTraceSessionID));
}

// Stops the trace of the session that IsTraceStarted found when the menu was opened. The menu
// entry is enabled only when that id is not empty.
void TdbgTraceForm::StopTrace()
{
    Write("trace.stoptrace", StructParam("sessionid", FTraceSessionID));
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
    // The bits are joined with "or", not added, so categories that share a bit do not disturb each
    // other: 1 and 3 give 3. No tick at all gives 0.
    for (int I = 0; I < Items.Count(); ++I)
        if (Items.Items(I)->Checked())
            Tags |= static_cast<std::uint32_t>(Items.Items(I)->Tag());
    return Tags;
}

} // namespace

// Turns one category on or off in the message list. The tick, FFilter and the rows must tell the
// same story, so a failed refresh takes back the first two.
void TdbgTraceForm::FilterItemClick(TObject* Sender)
{
    auto* Clicked = dynamic_cast<TMenuItem*>(Sender);
    if (Clicked)
        Clicked->SetChecked(!Clicked->Checked());
    TMenuItem* Items = pmFilters->Items();
    const std::uint32_t New = CheckedTags(*Items);
    if (New == FFilter)
        return;
    // The new filter has to be in place before RefreshMsgs, because MsgsAccept reads it while the
    // grid is filled; the old one is kept for a failure.
    const std::uint32_t Old = std::exchange(FFilter, New);
    // Sets the ticks from FFilter rather than the reverse. An entry is ticked when it shares at
    // least one bit with the filter: with FFilter at 3, an entry of 2 is ticked and one of 4 is
    // not. Categories with common bits therefore change together.
    const auto Tick = [&] {
        for (int I = 0; I < Items->Count(); ++I)
            Items->Items(I)->SetChecked((static_cast<std::uint32_t>(Items->Items(I)->Tag()) & FFilter) != 0);
    };
    Tick();
    try {
        RefreshMsgs();
    } catch (...) {
        // The list still shows what the old categories let through: so do
        // the ticks.
        FFilter = Old;
        Tick();
        // The failure is still reported in the usual way once the menu and the filter agree with
        // the list again.
        throw;
    }
}

// Chooses which categories stand out, without hiding the others. Unlike FilterItemClick it never
// recomputes the whole menu, so after a failure turning the one clicked entry back is enough.
void TdbgTraceForm::ShowMeItemClick(TObject* Sender)
{
    auto* Clicked = dynamic_cast<TMenuItem*>(Sender);
    if (Clicked)
        Clicked->SetChecked(!Clicked->Checked());
    const std::uint32_t New = CheckedTags(*pmShowMe->Items());
    if (New != FShowFilter) {
        // Changed before the refresh because both MsgsHighLight and MsgsDrawCell read it.
        const std::uint32_t Old = std::exchange(FShowFilter, New);
        try {
            RefreshMsgs();
        } catch (...) {
            FShowFilter = Old;
            if (Clicked)
                Clicked->SetChecked(!Clicked->Checked());
            throw;
        }
    }
    // Repaints even when the filter did not change, so the colours agree with FShowFilter in
    // either case.
    lsMsgs->Invalidate();
}

// ---------------------------------------------------------------- message list

void TdbgTraceForm::MsgsAccept(TObject*, TXmlTreeNode* item, bool& Accept)
{
    // One common bit is enough: a code of 5 passes a filter of 4. A message without a code counts
    // as 0 and is never listed, even with every category ticked. An unreadable code raises instead
    // of quietly losing the message.
    Accept = (ReadEventCode(item->AttributeValue("ev"), /*AllowFailure=*/false) & FFilter) != 0;
}

void TdbgTraceForm::MsgsHighLight(TObject*, TXmlTreeNode* item, bool& Accept)
{
    // The same test against the other filter, but an unreadable code counts as 0 and merely gives
    // no highlight. While FShowFilter is 0 nothing matches.
    Accept = (ReadEventCode(item->AttributeValue("ev"), /*AllowFailure=*/true) & FShowFilter) != 0;
}

std::string TdbgTraceForm::MsgsDrawCell(TXmlTreeNode* item, const std::string& iColumnName, TFont* Font,
                                        TBrush* Brush, int aRow)
{
    // The colours are settled first, from the event code, the error mark and the tag, and are the
    // same for every column; only then does the column name choose the text.
    const std::uint32_t Event = ReadEventCode(item->AttributeValue("ev"), /*AllowFailure=*/true);
    const bool Error = item->AttributeValue("err") == "1";
    Font->SetStyle({});
    switch (DbgEventKind(Event)) {
    case 0:
        // The first match wins: a chosen category is yellow, else a nested message is silver, else
        // a top-level one is plain, in red on an error. An error in either of the first two cases
        // does not change their colours.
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
    // A message with a nonzero tag is drawn in the selection colours whatever was chosen above,
    // losing its bold and its error red. A missing tag reads as 0 and an unreadable one fails the
    // first test, so both keep their colours.
    if (ReadInt64(item->AttributeValue("tag"), Tag) && Tag != 0) {
        Font->SetStyle({});
        Font->SetColor(clHighlightText);
        Brush->SetColor(clHighlight);
    }

    if (iColumnName == "Type")
        return std::string(DbgSourceName(Event));
    if (iColumnName == "diff") {
        const auto& Listed = lsMsgs->Items();
        // Row 0 has no entry before it, and a row past the list could not be looked up; both show
        // "?" instead of indexing outside it.
        if (aRow <= 0 || aRow > static_cast<int>(Listed.size()))
            return "?";
        // Time elapsed since the entry at aRow - 1 in the grid's list: row 3 is measured against
        // entry 2. The entries are those the filter let through, so hiding a category changes
        // these figures.
        return Millis(TimeOf(item) - TimeOf(Listed[static_cast<std::size_t>(aRow - 1)]));
    }
    if (iColumnName == "tot") {
        // Time until the next message of the same level. Nested messages are not siblings, so
        // their time is included; the last message of a level has no end to measure and stays
        // blank.
        TxmlItem* Next = item->NextSibling();
        if (!Next)
            return {};
        return Millis(TimeOf(Next) - TimeOf(item));
    }
    return lsMsgs->DefaultOnGridDrawCell(item, iColumnName);
}

namespace {

// The handlers that the form text can name. A handler named there needs an entry with the same
// spelling; those attached with MakeMethod, such as MsgsAccept or SessionItemClick, need none.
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

// Matches the signature of the console factories, so that the form can be made by code that does
// not know its class. Owner becomes the owner of the new form.
TConsoleForm* MakeTraceForm(TComponent* Owner)
{
    return new TdbgTraceForm(Owner);
}

void InitializeDbgSvrTrace()
{
    ConsoleFactories[ckTrace] = &MakeTraceForm;
}

// Takes back what the initialization stored, so that the table keeps no pointer to this unit's
// factory after it has been closed down.
void FinalizeDbgSvrTrace()
{
    ConsoleFactories[ckTrace] = nullptr;
}

} // namespace

// Must be computed at compile time, which constinit enforces: the description is then ready before
// the start-up code of other units, in whatever order that runs. TraceMethods is constexpr for
// this reason.
constinit const TClassInfo TdbgTraceForm::ClassInfo =
    MakeClassInfo<TdbgTraceForm>("TdbgTraceForm", &TConsoleForm::ClassInfo, {}, TraceMethods);

// Ties the unit's name to its start and end routines. The factory is registered only when the
// first of them is run, not by loading the code.
const TUnit UnitDbgSvrTrace = {"dbgsvrtrace", &InitializeDbgSvrTrace, &FinalizeDbgSvrTrace};
