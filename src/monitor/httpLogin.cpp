#include "httpLogin.h"

#include "configxml.h"
#include "xmlhttpcaller.h"

#include "httptools.h"
#include "xmlrpcprs.h"

#include "encode.h"
#include "utranslate.h"

#include "callrunner.h"
#include "dialogs.h"
#include "extctrls.h"
#include "stdctrls.h"

#include "format.h"
#include "strlists.h"
#include "sysutils.h"
#include "ustring.h"

namespace {

constexpr int MaxHistory = 49;

constexpr char LoginForm[] = R"(object frmHttpLogin: TfrmHttpLogin
  Left = 0
  Top = 0
  BorderStyle = bsDialog
  Caption = 'Authentification'
  Width = 400
  Height = 384
  Position = poScreenCenter
  OnCreate = FormCreate
  OnDestroy = FormDestroy
  object laURL: TLabel
    Left = 12
    Top = 12
    Width = 100
    Height = 13
    Caption = 'Adresse HTTP :'
  end
  object cbURL: TComboBox
    Left = 140
    Top = 8
    Width = 240
    Height = 21
    Style = csSimple
    AutoCloseUp = True
    AutoDropDown = True
    Sorted = True
    TabOrder = 0
    OnChange = cbURLChange
    OnExit = cbURLExit
    OnKeyPress = cbURLKeyPress
  end
  object Label1: TLabel
    Left = 140
    Top = 34
    Width = 240
    Height = 13
    Caption = 'Exemple : http://serveur/service'
  end
  object Label2: TLabel
    Left = 12
    Top = 60
    Width = 120
    Height = 13
    Caption = 'Authentication: '
  end
  object cbAuth: TComboBox
    Left = 140
    Top = 56
    Width = 240
    Height = 21
    Style = csDropDownList
    TabOrder = 1
  end
  object laSociety: TLabel
    Left = 12
    Top = 92
    Width = 120
    Height = 13
    Caption = 'Soci'#233't'#233' :'
  end
  object cbSocieties: TComboBox
    Left = 140
    Top = 88
    Width = 240
    Height = 21
    Style = csDropDownList
    TabOrder = 2
  end
  object Bevel1: TBevel
    Left = 12
    Top = 120
    Width = 368
    Height = 2
  end
  object laUserName: TLabel
    Left = 12
    Top = 136
    Width = 120
    Height = 13
    Caption = 'Nom de l'#39'utilisateur :'
  end
  object edUserName: TEdit
    Left = 140
    Top = 132
    Width = 240
    Height = 21
    TabOrder = 3
    OnEnter = edUserNameEnter
    OnExit = edUserNameExit
  end
  object laPassword: TLabel
    Left = 12
    Top = 168
    Width = 120
    Height = 13
    Caption = 'Mot de passe :'
  end
  object edPassword: TEdit
    Left = 140
    Top = 164
    Width = 240
    Height = 21
    TabOrder = 4
  end
  object Label3: TLabel
    Left = 12
    Top = 200
    Width = 120
    Height = 13
    Caption = 'Groupe :'
  end
  object cbGroup: TComboBox
    Left = 140
    Top = 196
    Width = 240
    Height = 21
    Style = csDropDownList
    TabOrder = 5
  end
  object laMessage: TLabel
    Left = 12
    Top = 228
    Width = 368
    Height = 80
    Font.Color = clRed
    WordWrap = True
  end
  object bbConnect: TButton
    Left = 212
    Top = 316
    Width = 80
    Height = 25
    Caption = 'Connexion'
    Default = True
    Enabled = False
    TabOrder = 6
    OnClick = bbConnectClick
  end
  object bbCancel: TButton
    Left = 300
    Top = 316
    Width = 80
    Height = 25
    Cancel = True
    Caption = 'Annuler'
    ModalResult = 2
    TabOrder = 7
    OnClick = bbCancelClick
  end
end
)";

// The first parameter of the last XML-RPC reply as a struct.
TxmlRpcStruct* ReplyStruct(TXMLRPCHttpRequest& Caller)
{
    auto* Struct = dynamic_cast<TxmlRpcStruct*>(Caller.XMLRPCResponse()->Params()->GetValue(0));
    if (!Struct)
        TxmlRpcItem::CreateFormatException();
    return Struct;
}

TxmlRpcArray* MemberArray(TxmlRpcStruct& Struct, std::string_view Name)
{
    auto* Array = dynamic_cast<TxmlRpcArray*>(Struct.GetValue(Name));
    if (!Array)
        TxmlRpcItem::CreateFormatException();
    return Array;
}

std::string NamePart(const std::string& Entry)
{
    return Entry.substr(0, Entry.find('='));
}

std::string ValuePart(const std::string& Entry)
{
    const std::size_t Eq = Entry.find('=');
    return Eq == std::string::npos ? std::string() : Entry.substr(Eq + 1);
}

bool HistoryHolds(const TStringList& History, std::string_view Address)
{
    for (int I = 0; I < History.Count(); ++I)
        if (SameText(History.Strings(I), Address))
            return true;
    return false;
}

// The history as it is kept: no address with its password (a file written
// before may hold some), each address once, the newest MaxHistory of them
// (a file may hold any number). Answers whether it changed.
bool CleanHistory(TStringList& History)
{
    TStringList Clean;
    for (int I = 0; I < History.Count() && Clean.Count() < MaxHistory; ++I) {
        const std::string Address = URLWithoutPassword(History.Strings(I));
        if (!HistoryHolds(Clean, Address))
            Clean.Add(Address);
    }
    if (Clean.Text() == History.Text())
        return false;
    History.Assign(Clean);
    return true;
}

} // namespace

TfrmHttpLogin::TfrmHttpLogin(TComponent* AOwner) : TForm(AOwner)
{
    InitializeForm(LoginForm, {Field(cbURL, "cbURL"), Field(cbAuth, "cbAuth"), Field(cbSocieties, "cbSocieties"),
                               Field(edUserName, "edUserName"), Field(edPassword, "edPassword"),
                               Field(cbGroup, "cbGroup"), Field(laMessage, "laMessage"),
                               Field(bbConnect, "bbConnect"), Field(bbCancel, "bbCancel")});
    // The stored notation keeps characters as numbers; the mask reads better here.
    edPassword->SetPasswordChar('*');
}

TfrmHttpLogin::~TfrmHttpLogin()
{
    BeforeDestruction();
}

void TfrmHttpLogin::FormCreate(TObject*)
{
    FLastURL = std::make_unique<TStringList>();
    GlbXmlConfig->LoadStrings("login\\urls", *FLastURL);
    if (CleanHistory(*FLastURL))
        GlbXmlConfig->SaveStrings("login\\urls", *FLastURL, MaxHistory);
    cbURL->Items()->Assign(*FLastURL);
    const std::string LastURL = GlbXmlConfig->LoadString("login\\lasturl");
    if (URLWithoutPassword(LastURL) != LastURL)
        GlbXmlConfig->SaveString("login\\lasturl", URLWithoutPassword(LastURL));
    cbURL->SetText(URLWithoutPassword(LastURL));
    SetValidURL(false);
    FLoggedOn = false;
    FAuths = std::make_unique<TStringList>();
    FGrps = std::make_unique<TStringList>();
}

void TfrmHttpLogin::FormDestroy(TObject*)
{
    FLastURL.reset();
    FAuths.reset();
    FGrps.reset();
}

void TfrmHttpLogin::SetValidURL(bool Value)
{
    // Bounded as a box's text is: a server's fault may run to megabytes,
    // which the label would take minutes to lay out for its two lines.
    laMessage->SetCaption(BoxText(FLastError));
    FValidUrl = Value;
    bbConnect->SetEnabled(Value);
    if (Value) {
        cbSocieties->SetItemIndex(cbSocieties->Items()->Count() > 0 ? 0 : -1);
        cbAuth->SetItemIndex(cbAuth->Items()->Count() > 0 ? 0 : -1);
        return;
    }
    cbSocieties->Items()->Clear();
    cbSocieties->SetItemIndex(-1);
    cbAuth->Items()->Clear();
    cbAuth->SetItemIndex(-1);
}

void TfrmHttpLogin::cbURLChange(TObject*)
{
    FLastError.clear();
    SetValidURL(false);
    FConnectURL.clear();
}

void TfrmHttpLogin::cbURLExit(TObject*)
{
    CheckURL();
}

void TfrmHttpLogin::cbURLKeyPress(TObject*, char32_t& Key)
{
    if (Key != 13 || cbURL->Text() == FConnectURL)
        return;
    // Enter on an address not yet checked checks it and ends there: the
    // check may just have enabled "Connexion", which this key must not
    // press. Enter on the checked address logs in.
    CheckURL();
    Key = 0;
}

void TfrmHttpLogin::CheckURL()
{
    if (cbURL->Text() == FConnectURL)
        return;
    FConnectURL = cbURL->Text();
    FLastError.clear();
    FUrl = cbURL->Text();
    if (FUrl.empty())
        return;
    if (FUrl.back() != '/')
        FUrl += '/';
    FUrl += "server/rpc.vexa/";
    try {
        // A reply the dialog cannot use (no societies) fails its call as a
        // refusal does.
        const TCallScope Call;
        FCaller->Clear();
        FCaller->Request()->SetMethodCall("info.configuration");
        FCaller->XMLRPCCall(FUrl);
        TStringList Societies;
        MemberArray(*ReplyStruct(*FCaller), "societies")->SaveToStrings(Societies);
        cbSocieties->Items()->Assign(Societies);

        FCaller->Clear();
        FCaller->Request()->SetMethodCall("portal.showlogin");
        FCaller->XMLRPCCall(FUrl);
        TStringList Auths;
        MemberArray(*ReplyStruct(*FCaller), "auth_list")->SaveToStrings(Auths);
        FAuths->Assign(Auths);
        cbAuth->Items()->Clear();
        for (int I = 0; I < FAuths->Count(); ++I)
            cbAuth->Items()->Add(ValuePart(FAuths->Strings(I)));
        FCaller->Clear();

        SaveSettings();
        SetValidURL(true);
    } catch (const std::exception& E) {
        FCaller->Clear();
        FLastError = E.what();
        SetValidURL(false);
        // Only an answered address counts as checked: after a failure or a
        // cancel, Enter or leaving the box asks the server again.
        FConnectURL.clear();
    }
}

void TfrmHttpLogin::edUserNameEnter(TObject*)
{
    FOldValue = edUserName->Text();
}

void TfrmHttpLogin::edUserNameExit(TObject*)
{
    const std::string UserName = edUserName->Text();
    if (UserName.empty()) {
        FGrps->Clear();
        cbGroup->Items()->Clear();
        cbGroup->SetItemIndex(-1);
        FGroupsUnread = false;
        return;
    }
    // A name whose groups call was cancelled or failed is asked again.
    if (UserName == FOldValue && !FGroupsUnread)
        return;
    FGrps->Clear();
    cbGroup->Items()->Clear();
    cbGroup->SetItemIndex(-1);
    FOldValue = UserName;
    FGroupsUnread = false;

    FCaller->Clear();
    try {
        // A reply without the groups fails its call as a refusal does.
        const TCallScope Call;
        FCaller->Request()->SetMethodCall("info.usergroups");
        TxmlRpcStruct* Params = FCaller->Request()->Params()->AddStruct();
        Params->AddString("username", UserName);
        Params->AddString("society", cbSocieties->Text());
        FCaller->XMLRPCCall(FUrl);
        auto* Groups = dynamic_cast<TxmlRpcArray*>(FCaller->XMLRPCResponse()->Params()->GetValue(0));
        if (!Groups)
            TxmlRpcItem::CreateFormatException();
        for (int I = 0; I < Groups->ValueCount(); ++I) {
            auto* Group = dynamic_cast<TxmlRpcStruct*>(Groups->GetValue(I));
            cbGroup->Items()->Add(Group ? Group->GetValuesAsString("caption") : std::string());
            FGrps->Add(Group ? Group->GetValuesAsString("name") : std::string());
        }
        cbGroup->SetItemIndex(cbGroup->Items()->Count() > 0 ? 0 : -1);
    } catch (const std::exception& E) {
        FCaller->Clear();
        // Without a word under the fields the user would log in without a
        // group unawares, once the error box of a failure is closed.
        cbGroup->Items()->Clear();
        cbGroup->SetItemIndex(-1);
        FGrps->Clear();
        FGroupsUnread = true;
        laMessage->SetCaption(
            BoxText(Format(TranslateString("Les groupes de l'utilisateur n'ont pas été lus : %s"), {E.what()})));
        throw;
    }
    FCaller->Clear();
    laMessage->SetCaption(BoxText(FLastError));
}

void TfrmHttpLogin::bbConnectClick(TObject*)
{
    if (cbURL->Text().empty())
        return;
    // Groups whose call was cancelled or failed are asked now: the login
    // goes with one of them, or not at all.
    if (FGroupsUnread)
        edUserNameExit(edUserName);
    // A session id left from an earlier attempt would go to this server
    // (perhaps another one) with the login itself.
    FCaller->SetSessionID("");
    try {
        // A reply without a session id fails its call as a refusal does.
        const TCallScope Call;
        Login();
    } catch (...) {
        FCaller->SetSessionID("");
        FCaller->Clear();
        throw;
    }
    FLoggedOn = true;
    SetModalResult(mrOk);
}

void TfrmHttpLogin::Login()
{
    FCaller->Clear();
    FCaller->Request()->SetMethodCall("info.login");
    TxmlRpcStruct* Params = FCaller->Request()->Params()->AddStruct();
    Params->AddString("username", edUserName->Text());
    Params->AddString("password", edPassword->Text());
    Params->AddString("society", cbSocieties->Text());
    const int Auth = cbAuth->ItemIndex();
    Params->AddString("authdirectory",
                      Auth >= 0 && Auth < FAuths->Count() ? NamePart(FAuths->Strings(Auth)) : std::string());
    const int Group = cbGroup->ItemIndex();
    Params->AddString("group", Group >= 0 && Group < FGrps->Count() ? FGrps->Strings(Group) : std::string());
    Params->AddInt("expireinterval", 0);
    FCaller->XMLRPCCall(FUrl);

    // The same parameters again: the server answers the session context.
    FCaller->Request()->SetMethodCall("info.context?returnSID=1");
    FCaller->XMLRPCCall(FUrl);
    TxmlItem* SIDC = FCaller->XMLRPCResponse()->FindItem("SIDC");
    if (!SIDC)
        throw Exception("could not find SID in response");
    FCaller->SetSessionID(TSIDEncode::DecryptSID(SIDC->Text(), LoadSIDKey()));
    FCaller->Clear();

    // The password typed in the address stays out of the settings file.
    const std::string Typed = URLWithoutPassword(cbURL->Text());
    if (!HistoryHolds(*FLastURL, Typed)) {
        FLastURL->Insert(0, Typed);
        while (FLastURL->Count() > MaxHistory)
            FLastURL->Delete(FLastURL->Count() - 1);
    }
    GlbXmlConfig->SaveStrings("login\\urls", *FLastURL, MaxHistory, Typed);
    GlbXmlConfig->SaveString("login\\lasturl", Typed);
    SaveSettings();
}

void TfrmHttpLogin::SaveSettings()
{
    // A damaged settings file, kept as it is, costs the history, not the
    // login: the message shows instead. Other failures fail as they did.
    try {
        GlbXmlConfig->Save();
    } catch (const ESettingsFileDamaged& E) {
        FLastError = E.Message();
        laMessage->SetCaption(BoxText(FLastError));
    }
}

void TfrmHttpLogin::bbCancelClick(TObject*)
{
    SetModalResult(mrCancel);
}

bool ExecuteHttpLogin(TXMLRPCHttpRequest* Caller, std::string& URL)
{
    auto Dialog = std::make_unique<TfrmHttpLogin>(nullptr);
    Dialog->SetXMLRPCHttpRequest(Caller);
    Dialog->ShowModal();
    const bool LoggedOn = Dialog->LoggedOn();
    if (LoggedOn)
        URL = Dialog->Url();
    return LoggedOn;
}

constexpr TMethodEntry LoginMethods[] = {
    PublishedHandler<&TfrmHttpLogin::FormCreate>("FormCreate"),
    PublishedHandler<&TfrmHttpLogin::FormDestroy>("FormDestroy"),
    PublishedHandler<&TfrmHttpLogin::cbURLChange>("cbURLChange"),
    PublishedHandler<&TfrmHttpLogin::cbURLExit>("cbURLExit"),
    PublishedHandler<&TfrmHttpLogin::cbURLKeyPress>("cbURLKeyPress"),
    PublishedHandler<&TfrmHttpLogin::edUserNameEnter>("edUserNameEnter"),
    PublishedHandler<&TfrmHttpLogin::edUserNameExit>("edUserNameExit"),
    PublishedHandler<&TfrmHttpLogin::bbConnectClick>("bbConnectClick"),
    PublishedHandler<&TfrmHttpLogin::bbCancelClick>("bbCancelClick"),
};
constinit const TClassInfo TfrmHttpLogin::ClassInfo =
    MakeClassInfo<TfrmHttpLogin>("TfrmHttpLogin", &TForm::ClassInfo, {}, LoginMethods);
