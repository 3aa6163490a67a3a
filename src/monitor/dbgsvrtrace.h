#pragma once

// The trace console: a window of fourteen tabs over the server's "trace."
// methods, with the message list of the server's trace, its category
// filters, highlighting and search, the start and stop of the server's
// per-session trace, and the files saved from it.

#include "uMainMonitor.h"

#include "dlgfwright.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <memory>
#include <vector>
#include <string>

class TEdit;
class TListColumn;
class TListItem;
class TListView;
class TMemo;
class TTreeView;
class TXmlRpcCall;
class TxmlDocument;
class TxmlItem;
class TMainMenu;
class TMenuItem;
class TPageControl;
class TPopupMenu;
class TStatusBar;
class TExplorerTreeView;
class TStringList;
class TTabSheet;
class TToolButton;
class TXmlTreeNode;
class TBrush;
class TFont;
class TdbgsqlGrid;
class TxmlTreeGrid;

class TdbgTraceForm : public TConsoleForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TdbgTraceForm(TComponent* AOwner);
    ~TdbgTraceForm() override;

    const std::string& ServerURL() const { return FServerURL; }
    void SetServerURL(std::string_view Value) override { FServerURL = Value; }
    TXMLRPCHttpRequest* XMLRPCHttpRequest() const { return FHTTP; }
    // Handed on to the explorer tree at once, so that expanding a node never
    // uses a caller that was freed.
    void SetXMLRPCHttpRequest(TXMLRPCHttpRequest* Value) override;

    std::uint32_t Filter() const { return FFilter; }
    std::uint32_t ShowFilter() const { return FShowFilter; }
    const std::string& TraceSessionID() const { return FTraceSessionID; }
    bool Locked() const { return FLock; }

    TPageControl* PageControl1 = nullptr;
    TMainMenu* MainMenu1 = nullptr;
    TMenuItem* dbTrace1 = nullptr;
    TMenuItem* miStartTrace = nullptr;
    TMenuItem* Arrterlatrace1 = nullptr;
    TMenuItem* miLock = nullptr;
    TPopupMenu* pmFilters = nullptr;
    TPopupMenu* pmShowMe = nullptr;
    TToolButton* btnLock = nullptr;
    TToolButton* btnFilters = nullptr;
    TToolButton* btnFind = nullptr;
    TEdit* edtFind = nullptr;
    TStatusBar* StatusBar = nullptr;
    TxmlTreeGrid* lsMsgs = nullptr;
    TdbgsqlGrid* lsSQL = nullptr;
    TxmlTreeGrid* lsInstances = nullptr;
    TExplorerTreeView* tvExplorer = nullptr;
    TxmlTreeGrid* lsTran = nullptr;
    TxmlTreeGrid* lsExceptions = nullptr;
    TListView* lvSessions = nullptr;
    TListView* lsThreads = nullptr;
    TListView* lvServerSessions = nullptr;
    TListView* lvCriticals = nullptr;
    TListView* lvCodeStats = nullptr;
    TListView* lvRights = nullptr;
    TMemo* MemoDump = nullptr;
    TTreeView* DataBaseTreeView = nullptr;
    TPopupMenu* pmServerSessions = nullptr;
    TMenuItem* miExpire = nullptr;
    TMenuItem* miFiltrer = nullptr;
    TMenuItem* miFilter = nullptr;
    TMenuItem* miunFilter = nullptr;
    TPopupMenu* pmExceptions = nullptr;
    TMenuItem* miStartTE = nullptr;
    TMenuItem* miStopTE = nullptr;
    TPopupMenu* pmPrepQuery = nullptr;
    TPopupMenu* pmRights = nullptr;
    TMenuItem* miRightAdd = nullptr;
    TMenuItem* miRightModify = nullptr;
    TMenuItem* miRightDelete = nullptr;
    TMenuItem* miRightEnabled = nullptr;
    const std::string& FilterSessionID() const { return FFilterSessionID; }

    void FormCreate(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void FormDestroy(TObject* Sender);
    // The keyboard goes to the active tab's view when the window opens and
    // whenever a tab is chosen (by a click or by Ctrl+Tab).
    void FormShow(TObject* Sender);
    void PageControl1Change(TObject* Sender);
    void btnRefreshClick(TObject* Sender);
    void miRefreshClick(TObject* Sender) { btnRefreshClick(Sender); }
    void dbTrace1Click(TObject* Sender);
    void Arrterlatrace1Click(TObject* Sender);
    void miLockClick(TObject* Sender);
    void miClearListClick(TObject* Sender);
    // Empties the server's trace for good after asking (on "Msgs" and
    // "SQL"); on "Dump" empties the text.
    void miRAZdbgMngrClick(TObject* Sender);
    // Ctrl+Z, "Réinitialiser la trace", is an undo to a typist in the
    // message list: there it is no shortcut.
    bool IsShortCut(TShortCut Value) override;
    void miSaveClick(TObject* Sender);
    void miClearCachesClick(TObject* Sender);
    void miDumpMemoryClick(TObject* Sender);
    void miDropSessionsClick(TObject* Sender);
    void miDropFormCacheClick(TObject* Sender);
    void btnFindClick(TObject* Sender);
    void btnFiltersContextPopup(TObject* Sender, TPoint MousePos, bool& Handled);
    void FilterItemClick(TObject* Sender);
    void ShowMeItemClick(TObject* Sender);
    void SessionItemClick(TObject* Sender);

    void RefreshInstances();
    void RefreshExplorer();
    void RefreshRights();
    void RefreshSessions();
    void RefreshTransactions();
    void RefreshDatabases();
    void pmprepReqClick(TObject* Sender);
    void pmServerSessionsPopup(TObject* Sender);
    void miExpireClick(TObject* Sender);
    void miFiltrerClick(TObject* Sender);
    void miunFilterClick(TObject* Sender);
    void pmExceptionsPopup(TObject* Sender);
    void miStartTEClick(TObject* Sender);
    void miStopTEClick(TObject* Sender);
    void RefreshThreads();

    // The rights tab's popup and its entries.
    void pmRightsPopup(TObject* Sender);
    // A new right of Kind for User, through the editor; created on "OK".
    void AddRight(TfwRightType Kind, TfwUserContext* User);
    // A screen or query right of Kind for the selected user, its address
    // Prefix followed by the name asked for.
    void AddNamedRight(TfwRightType Kind, std::string_view Prompt, std::string_view Prefix);
    void miRightModifyClick(TObject* Sender);
    void miRightDeleteClick(TObject* Sender);
    void miRightEnabledClick(TObject* Sender);
    void miRightAddReadClick(TObject* Sender);
    void miRightAddWriteClick(TObject* Sender);
    void miRightAddCreateClick(TObject* Sender);
    void miRightAddDeleteClick(TObject* Sender);
    void miRightAddExecuteClick(TObject* Sender);
    void miAddRightFormClick(TObject* Sender);
    void miAddRightTraceClick(TObject* Sender);
    void miAddTraceCreateClick(TObject* Sender);
    void miAddTraceDeleteClick(TObject* Sender);
    void miAddTraceUpdateClick(TObject* Sender);
    void miAddTraceExecuteClick(TObject* Sender);
    void miAddTraceFormClick(TObject* Sender);
    void miAddTraceRequeteClick(TObject* Sender);
    void RefreshDump();
    void RefreshServerSessions();
    void RefreshCriticals();
    void RefreshExceptions();
    void RefreshCodeStats();
    void lvCriticalsColumnClick(TObject* Sender, TListColumn* Column);
    void lvCriticalsCompare(TObject* Sender, TListItem* Item1, TListItem* Item2, int Data, int& Compare);

    void RefreshMsgs();
    void RefreshSQL();
    void Clear(bool iMngr);
    bool IsTraceStarted();
    void CreateTraceMenuItems();
    // One radio entry per server session of the reply's element.
    void AddTraceMenuItems(TxmlItem* Top);
    void StartTrace();
    void StopTrace();
    void ClearTrace();

    // Message list handlers.
    void MsgsAccept(TObject* Sender, TXmlTreeNode* item, bool& Accept);
    void MsgsHighLight(TObject* Sender, TXmlTreeNode* item, bool& Accept);
    std::string MsgsDrawCell(TXmlTreeNode* item, const std::string& iColumnName, TFont* Font, TBrush* Brush,
                             int aRow);

    // Grid handlers of the server tabs.
    void SessionRowHighLight(TObject* Sender, TXmlTreeNode* item, bool& Accept);
    void ExceptionRowHighLight(TObject* Sender, TXmlTreeNode* item, bool& Accept);
    std::string InstancesDrawCell(TXmlTreeNode* item, const std::string& iColumnName, TFont* Font, TBrush* Brush,
                                  int aRow);
    std::string TranDrawCell(TXmlTreeNode* item, const std::string& iColumnName, TFont* Font, TBrush* Brush,
                             int aRow);
    std::string ExceptionsDrawCell(TXmlTreeNode* item, const std::string& iColumnName, TFont* Font, TBrush* Brush,
                                   int aRow);

protected:
    // Every tab emptied: its rows were the old session's server's.
    void DoSessionEnded() override;
    void DoSessionStarted() override;

private:
    // What the status line shows, held with its text: a note that a later
    // event ends is known by its kind, never read back from the line.
    enum TStatusKind { skNone, skText, skQueryCount, skCommandCancelled, skNoSession };
    // Shows Text as a status of Kind; without a session the line keeps
    // saying why until a login.
    void ShowStatus(TStatusKind Kind, const std::string& Text = {});
    void FocusActivePage();
    // The user context or right of the selected row of the rights tab.
    TfwUserContext* SelectedUser() const;
    TfwRight* SelectedRight() const;
    void AddRightForSelected(TfwRightType Kind);
    using TRequestFiller = std::function<void(TXmlRpcCall&)>;
    using TReplyReader = std::function<void(TxmlDocument&)>;
    // Calls Method with the parameters Fill adds and hands the reply to Read
    // (either may be empty); the shared caller is cleared before and after,
    // also when the call or the reading fails. Apart reads the reply first,
    // on the call's worker thread, while the progress window may show.
    void Call(std::string_view Method, const TRequestFiller& Fill = {}, const TReplyReader& Read = {},
              const TReplyReader& Apart = {});
    // A change made on the server: Method with the parameters Fill adds. One
    // the user cancelled had been sent, and a server that was only slow
    // carries it out all the same: the status line says so, and Forget
    // empties the view that showed what it changes, so that it claims
    // nothing the server may no longer hold.
    void Write(std::string_view Method, const TRequestFiller& Fill = {}, const std::function<void()>& Forget = {});
    // Empties the status line when it still tells of a cancelled command.
    void ForgetNote();
    // The rights tab emptied and its contexts freed, until its next refresh.
    void ForgetRights();
    // A request of one struct holding one string.
    static TRequestFiller StructParam(std::string_view Key, std::string Value);
    // Method with the right's request struct.
    void RightCall(std::string_view Method, const TfwRight& Right);
    void ExplorerError(TObject* Sender, const std::string& Message);
    // Calls Method (with {"sessionid": the filter} when asked) and hands the
    // reply to Read.
    void CallAndRead(std::string_view Method, bool WithSessionFilter, const TReplyReader& Read);
    TListView* MakeList(std::string_view Tab, std::initializer_list<std::pair<const char*, int>> Columns);
    TxmlTreeGrid* MakeGrid(std::string_view Tab);
    // Status (a format of one %d) with the count of List's rows, in the status line.
    void ShowRowCount(TListView& List, std::string_view Status);
    int FSortColumn = 0;
    std::string ChooseSaveFile();

    TStatusKind FStatusKind = skNone;

    TXMLRPCHttpRequest* FHTTP = nullptr;
    std::string FServerURL;
    std::string FFilterSessionID;
    std::string FTraceSessionID;
    std::uint32_t FFilter = 0;
    std::uint32_t FShowFilter = 0;
    bool FLock = false;
    std::unique_ptr<TStringList> fSidList;
    // The user contexts of the rights tab's rows, with their rights.
    std::vector<std::unique_ptr<TfwUserContext>> fRights;
};

// A database's prepared queries, in a window of its own: any number may be
// open, each with its own copy of the reply, each freed when closed.
class TfmShowCursors : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TfmShowCursors(TComponent* AOwner);
    ~TfmShowCursors() override;

    TListView* lvSQL = nullptr;
    TMemo* Memo1 = nullptr;
    TxmlDocument& Items() const { return *FItems; }

    void FormShow(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);

private:
    std::unique_ptr<TxmlDocument> FItems;
};

// Opens a prepared-queries window with a copy of Reply.
TfmShowCursors* ShowPreparedQueries(std::string_view Caption, TxmlDocument& Reply);

// The host name of a server address for the start-trace menu: "%s (%s)" of
// the reverse lookup and the address; empty for an empty address.
std::string ServerHostText(std::string_view Address);

// Reads an event code as the server may write it, signed or not: the low
// 32 bits of a 64-bit integer. Raises EConvertError for a text that is no
// number; AllowFailure answers 0 instead.
std::uint32_t ReadEventCode(std::string_view Text, bool AllowFailure);

// Wires the trace console into the main form's "Trace" entry.
extern const TUnit UnitDbgSvrTrace;
