#pragma once

// The login dialog: the user names the server, picks a society, a
// directory and a group, and logs in; on success the shared caller holds
// the session id and the settings file the address history.

#include "forms.h"

#include <exception>
#include <memory>
#include <string>

class TBevel;
class TButton;
class TComboBox;
class TEdit;
class TLabel;
class TStringList;
class TXMLRPCHttpRequest;

class TfrmHttpLogin : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TfrmHttpLogin(TComponent* AOwner);
    ~TfrmHttpLogin() override;

    TXMLRPCHttpRequest* XMLRPCHttpRequest() const { return FCaller; }
    void SetXMLRPCHttpRequest(TXMLRPCHttpRequest* Value) { FCaller = Value; }
    bool ValidURL() const { return FValidUrl; }
    void SetValidURL(bool Value);
    bool LoggedOn() const { return FLoggedOn; }
    // The base service address built from the typed one.
    const std::string& Url() const { return FUrl; }
    const TStringList& LastURL() const { return *FLastURL; }

    TComboBox* cbURL = nullptr;
    TComboBox* cbAuth = nullptr;
    TComboBox* cbSocieties = nullptr;
    TEdit* edUserName = nullptr;
    TEdit* edPassword = nullptr;
    TComboBox* cbGroup = nullptr;
    TLabel* laMessage = nullptr;
    TButton* bbConnect = nullptr;
    TButton* bbCancel = nullptr;

    void FormCreate(TObject* Sender);
    void FormDestroy(TObject* Sender);
    void cbURLChange(TObject* Sender);
    void cbURLExit(TObject* Sender);
    void cbURLKeyPress(TObject* Sender, char32_t& Key);
    void edUserNameEnter(TObject* Sender);
    void edUserNameExit(TObject* Sender);
    void bbConnectClick(TObject* Sender);
    void bbCancelClick(TObject* Sender);

    // The address check: once per typed address until it is edited.
    void CheckURL();

private:
    void Login();
    // Saves the settings; a damaged settings file shows in the message line.
    void SaveSettings();

    std::unique_ptr<TStringList> FLastURL;
    std::string FUrl;
    std::string FConnectURL;
    TXMLRPCHttpRequest* FCaller = nullptr;
    bool FValidUrl = false;
    std::string FLastError;
    bool FLoggedOn = false;
    std::unique_ptr<TStringList> FAuths;
    std::unique_ptr<TStringList> FGrps;
    std::string FOldValue;
    // The groups of FOldValue were not had: their call was cancelled or failed.
    bool FGroupsUnread = false;
};

// Runs the dialog modally with the shared caller; on success answers true
// and the base service address in URL.
bool ExecuteHttpLogin(TXMLRPCHttpRequest* Caller, std::string& URL);
