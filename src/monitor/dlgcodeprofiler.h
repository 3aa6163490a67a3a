#pragma once

// The code profiler window: the user checks units, classes and functions of
// the server's code in a tree, has the server hook them while a scenario
// runs, reads back per-function counts and times, shows a function's source
// line in a read-only editor and keeps named selections in the settings
// file. Every server call goes through the shared caller, so its transfer
// runs under the call runner and the window keeps painting.

#include "uMainMonitor.h"

#include "profselection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TComboBox;
class TCusEditor;
class TCustomImageList;
class TdbTreeNode;
class TdofFile;
class TExtTreeView;
class TListColumn;
class TListItem;
class TListView;
class TOpenDialog;
class TPanel;
class TSplitter;
class TStatusBar;
class TToolBar;
class TToolButton;
class TxmlDocument;
class TxmlItem;
class TXMLRPCHttpRequest;

class TCodeProfilerForm : public TConsoleForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCodeProfilerForm(TComponent* AOwner);
    ~TCodeProfilerForm() override;

    // Both are read afresh for every call; the caller is never owned.
    const std::string& ServerURL() const { return FServerURL; }
    void SetServerURL(std::string_view Value) override { FServerURL = Value; }
    TXMLRPCHttpRequest* XMLRPCHttpRequest() const { return FHTTP; }
    void SetXMLRPCHttpRequest(TXMLRPCHttpRequest* Value) override { FHTTP = Value; }

    // Set when the first call at showing failed: the window is closing and
    // calls nothing more.
    bool NoServer() const { return FNoServer; }
    const TdofFile* DofFile() const { return fDofFile.get(); }
    const std::string& SearchText() const { return fSearchText; }
    // The root of the last hooked-functions reply, nullptr when it was empty.
    const TxmlItem* RootProfiled() const { return FRootProfiled; }

    TExtTreeView* Treeview = nullptr;
    TCusEditor* Editor = nullptr;
    TCustomImageList* ImageList = nullptr;

    TToolBar* ToolBar = nullptr;
    TToolButton* btnNewProfile = nullptr;
    TToolButton* btnSaveProfiles = nullptr;
    TComboBox* cbProfiles = nullptr;
    TToolButton* btnProfile = nullptr;
    TToolButton* btnViewSource = nullptr;
    TToolButton* btnCheck = nullptr;
    TToolButton* btnUncheck = nullptr;
    TToolButton* btnRefreshResult = nullptr;
    TToolButton* miFind = nullptr;
    TToolButton* btnClear = nullptr;
    TPanel* PanelLeft = nullptr;
    TPanel* PanelTreeview = nullptr;
    TListView* lvResult = nullptr;
    TSplitter* SplitterEditor = nullptr;
    TPanel* PanelEditor = nullptr;
    TPanel* PanelInfos = nullptr;
    TStatusBar* StatusBar = nullptr;
    TOpenDialog* OpenDialog = nullptr;

    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void FormClose(TObject* Sender, TCloseAction& Action);
    void FormDestroy(TObject* Sender);
    void TreeViewExpanding(TObject* Sender, TdbTreeNode* Node, bool& AllowExpansion);
    void btnAddClick(TObject*) {}
    void btnProfileClick(TObject* Sender);
    void btnRefreshResultClick(TObject* Sender);
    void btnClearClick(TObject* Sender);
    void lvResultColumnClick(TObject* Sender, TListColumn* Column);
    void lvResultCompare(TObject* Sender, TListItem* Item1, TListItem* Item2, int Data, int& Compare);
    void lvResultDblClick(TObject* Sender);
    void miFindClick(TObject* Sender);
    void btnCheckClick(TObject* Sender);
    void btnUncheckClick(TObject* Sender);
    void btnViewSourceClick(TObject* Sender);
    void btnNewProfileClick(TObject* Sender);
    void btnSaveProfilesClick(TObject* Sender);
    void cbProfilesChange(TObject* Sender);
    // The source panel keeps its share of the window's width (the share the
    // user last gave it with the splitter) as the window is sized.
    void FormResize(TObject* Sender);
    void SplitterEditorMoved(TObject* Sender);

    void LoadProfileNames();
    void SaveProfile();
    void LoadProfile();

    // Loads a source file into the editor with its line marked white on
    // maroon and the caret on it, the line shown at the top when it is one
    // of the first ten, else ten lines below the top.
    void ShowSourceLine(const std::string& FileName, int Line);

protected:
    // Closes the window, as a failed opening does.
    void DoSessionEnded() override;

private:
    using TParams = std::vector<std::pair<std::string, std::string>>;
    // One "profiler." call: the caller cleared, the method set, the string
    // parameters as one struct, the plain XML reply read and handed to Read
    // (its root, nullptr for an empty reply), the caller cleared again. A
    // failed call leaves the caller as it was; the next one clears it. A
    // window that is closing for want of a server or of a session asks
    // nothing: the command ends without a word.
    void CallServer(std::string_view Method, const TParams& Params = {},
                    const std::function<void(const TxmlItem* Root)>& Read = nullptr);
    void LoadHookedFunctions();
    // No profiler behind the address: the window asks to be closed.
    void NoProfiler();
    // The "name" attributes of the reply's items.
    std::vector<std::string> FetchNames(std::string_view Method, const TParams& Params);
    bool FindSourceLine(std::int32_t Address, std::string& Unit, int& Line);
    void FillResults();
    void FitSourcePanel();

    bool FNoServer = false;
    double FSourceShare = 0.45;
    std::unique_ptr<TxmlDocument> fProfiled;
    TxmlItem* FRootProfiled = nullptr;
    std::unique_ptr<TdofFile> fDofFile;
    std::string fSearchText;
    TXMLRPCHttpRequest* FHTTP = nullptr;
    std::string FServerURL;
};

// The open profiler window, or nullptr.
TCodeProfilerForm* CodeProfilerForm();

// Makes the window when none is open (owned by the application's main
// form), binds it to the address and caller, and shows it (modally when
// Modal is set).
void ShowCodeProfiler(std::string_view URL, TXMLRPCHttpRequest* Caller, bool Modal);

extern const TUnit UnitDlgCodeProfiler;
